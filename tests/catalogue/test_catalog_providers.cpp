// The catalogue held in memory: loads over real HTTP from the fake server, reloads on a shop
// change, on a raised data version and, when a picker asks, after 30 minutes.

#include "catalogue/catalog_providers.h"
#include "core/clock.h"
#include "core/data_version.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

using fake::FakeResponse;
using fake::FakeServer;

namespace {

// Leaves out adv_price, updated_at and is_virtual, so the loads also run through the defaults for
// missing fields.
Json productJson(const QString &id, const QString &name)
{
    return {{"id", id.toStdString()}, {"name", name.toStdString()}, {"code", "C"}, {"pccode", "P"},
            {"style", "上衣"}, {"stuff", "衬衫"}, {"price", 10}, {"cost", 1}, {"od", 0},
            {"unit", "件"}, {"created_at", "2025-01-01T00:00:00.000"}, {"status", "active"},
            {"eta_hours", 24}};
}

Shop shopWithId(const QString &id)
{
    Shop s;
    s.id = id;
    s.name = QStringLiteral("店") + id;
    return s;
}

// One minute in microseconds, the unit of the manual clock.
constexpr qint64 kMinute = 60'000'000;

} // namespace

// Drives the providers end to end and judges them mostly by how many requests reached the server.
// Qt Test calls `init` and `cleanup` around each test, so request counts and versions start
// afresh, and a first load happens when a test asks for a value.
class TestCatalogProviders : public QObject {
    Q_OBJECT
private:
    FakeServer *server = nullptr;
    ApiClient *client = nullptr;
    CurrentShopProvider *shop = nullptr;
    DataVersionProvider *versions = nullptr;
    CatalogProviders *providers = nullptr;
    // Time stands still unless a test moves it, which makes the limit testable to the microsecond.
    // Declared before `scopedClock`, it also outlives it.
    ManualClock clock{1'750'000'000'000'000};
    std::optional<ScopedClock> scopedClock;
    // Goes into the product name, so "衬衫 v2" proves that the value comes from a second load.
    int productAnswers = 0;

    template <class T>
    T wait(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

    // QCoro's waitFor does not carry exceptions out; this does.
    struct Failure {
        // Null when the task finished without throwing.
        std::exception_ptr error;
    };
    // Takes the task by value so that the coroutine owns it while waiting. The exception leaves as
    // an ordinary return value, which `wait` can hand to the test.
    template <class T>
    static QCoro::Task<Failure> failureOf(QCoro::Task<T> task)
    {
        try {
            co_await task;
        } catch (...) {
            co_return Failure{std::current_exception()};
        }
        co_return Failure{};
    }

    // Call this before comparing request counts: a reload that has been triggered may still be
    // under way, and its request would be missing from the count.
    void settleAll()
    {
        QCoro::waitFor(providers->catalogProvider().settled());
        QCoro::waitFor(providers->productsProvider().settled());
        QCoro::waitFor(providers->brandsProvider().settled());
    }

private slots:
    void init()
    {
        // Installed before the providers exist, so that their load times come from the manual
        // clock.
        scopedClock.emplace(clock);
        server = new FakeServer(this);
        QVERIFY(server->listen());
        productAnswers = 0;
        server->on("GET", QStringLiteral("/products"), [this](const fake::RecordedRequest &) {
            ++productAnswers;
            return FakeResponse::data(
                {{"products", Json::array({productJson(QStringLiteral("p1"), QStringLiteral("衬衫 v%1").arg(productAnswers))})}});
        });
        server->on("GET", QStringLiteral("/catalog"),
                   FakeResponse::data({{"categories", Json::array({{{"id", 1}, {"name", "上衣"}}})},
                                       {"colors", Json::array({{{"id", 9}, {"name", "红"}, {"extra", {{"price", 5}}}}})}}));
        server->on("GET", QStringLiteral("/product-brands"),
                   FakeResponse::data({{"brands", Json::array({{{"name", "古驰"}, {"price_min", 1000}}})}}));
        // The callback reads the `shop` member when it is called, so the client can be built
        // before the shop as long as no request goes out before the next line has run.
        client = new ApiClient(server->apiBase(), nullptr, [this] { return shop->shopId(); }, {}, this);
        shop = new CurrentShopProvider(this);
        // Set before the providers are built, so the first shop does not reach them as a change
        // that would trigger a reload.
        shop->set(shopWithId(QStringLiteral("s1")));
        versions = new DataVersionProvider(this);
        providers = new CatalogProviders([this] { return client; }, shop, versions, this);
    }

    void cleanup()
    {
        // The providers use the client, shop and versions, so they go first. Although the test
        // object is the parent, it lives through all the tests, so the deletes have to be explicit
        // to give each one a fresh set.
        delete providers;
        delete client;
        delete versions;
        delete shop;
        delete server;
        // Restored last, so the objects above are still destroyed under the manual clock.
        scopedClock.reset();
    }

    void loadsAndConverts()
    {
        // The picker list is derived from the products provider, whose single request serves both;
        // the request count further down confirms it.
        const auto picker = wait(providers->pickerProductsProvider().future());
        QCOMPARE(picker.size(), size_t(1));
        QCOMPARE(picker[0].name, QStringLiteral("衬衫 v1"));
        const auto maps = wait(providers->catalogAttributeMapsProvider().future());
        QCOMPARE(maps.colors.size(), size_t(1));
        // The served colour has an `extra` with a price, but the attribute maps drop it.
        QVERIFY(!maps.colors[0].contains("extra"));
        const auto brands = wait(providers->brandsProvider().future());
        QCOMPARE(brands.size(), 1);
        // Each request is a plain GET of the path, with the shop added by the client.
        const auto requests = server->requestsTo(QStringLiteral("/products"));
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].query.isEmpty() || requests[0].query.hasQueryItem(QStringLiteral("shop_id")));
        QVERIFY(requests[0].body.isEmpty());
    }

    void staleAfterThirtyMinutes()
    {
        wait(providers->pickerProductsProvider().future());
        wait(providers->catalogAttributeMapsProvider().future());
        wait(providers->brandsProvider().future());
        // Repeats the freshness check for products and catalogue. Brands are not part of it, which
        // is why their count stays at 1 after the limit has passed.
        auto openPicker = [&] {
            refreshCatalogIfStale(providers->productsProvider());
            refreshCatalogIfStale(providers->catalogProvider());
            settleAll();
        };
        // The clock has not moved since the first loads, so their age is now exactly 29 minutes.
        clock.setMicros(clock.nowMicros() + 29 * kMinute);
        openPicker();
        QCOMPARE(server->count(QStringLiteral("/products")), 1);
        clock.setMicros(clock.nowMicros() + 1 * kMinute); // exactly 30 minutes: still fresh
        openPicker();
        QCOMPARE(server->count(QStringLiteral("/products")), 1);
        // One microsecond past the limit: the age has to exceed 30 minutes, not just reach it.
        clock.setMicros(clock.nowMicros() + 1);
        openPicker();
        QCOMPARE(server->count(QStringLiteral("/products")), 2);
        QCOMPARE(server->count(QStringLiteral("/catalog")), 2);
        QCOMPARE(server->count(QStringLiteral("/product-brands")), 1);
        // The derived picker list follows the reload without being refreshed itself.
        QCOMPARE(wait(providers->pickerProductsProvider().future())[0].name, QStringLiteral("衬衫 v2"));
    }

    // All three lists belong to a shop, so one change takes each request count from 1 to 2,
    // whatever the age of the data.
    void shopChangeReloadsEverything()
    {
        wait(providers->pickerProductsProvider().future());
        wait(providers->catalogAttributeMapsProvider().future());
        wait(providers->brandsProvider().future());
        shop->set(shopWithId(QStringLiteral("s2")));
        settleAll();
        QCOMPARE(server->count(QStringLiteral("/products")), 2);
        QCOMPARE(server->count(QStringLiteral("/catalog")), 2);
        QCOMPARE(server->count(QStringLiteral("/product-brands")), 2);
    }

    void dataVersionReloadsOnlyItsKind()
    {
        wait(providers->pickerProductsProvider().future());
        wait(providers->catalogAttributeMapsProvider().future());
        wait(providers->brandsProvider().future());
        QSignalSpy pickerChanged(&providers->pickerProductsProvider(), &PickerProductsNotifier::changed);
        // Neither another shop's key nor "s1x", which merely begins with the current id, may cause
        // a reload: keys have to match as a whole.
        versions->bumpRefreshTick(scopeKey(QStringLiteral("products"), QStringLiteral("other-shop")));
        versions->bumpRefreshTick(QStringLiteral("products:s1x"));
        settleAll();
        QCOMPARE(server->count(QStringLiteral("/products")), 1);
        versions->bumpRefreshTick(scopeKey(QStringLiteral("products"), QStringLiteral("s1")));
        // Checked before the event loop runs again, so the loading state has to be set within the
        // bump itself. The old list stays readable and the picker need not go blank.
        QVERIFY(providers->pickerProductsProvider().state().loading); // previous value kept meanwhile
        QCOMPARE(providers->pickerProductsProvider().state().value->at(0).name, QStringLiteral("衬衫 v1"));
        settleAll();
        QCOMPARE(server->count(QStringLiteral("/products")), 2);
        QCOMPARE(server->count(QStringLiteral("/catalog")), 1);
        QCOMPARE(server->count(QStringLiteral("/product-brands")), 1);
        QCOMPARE(providers->pickerProductsProvider().state().value->at(0).name, QStringLiteral("衬衫 v2"));
        // At least two signals: one for the loading state and one for the new list.
        QVERIFY(pickerChanged.count() >= 2);
        // Spells the key out as kind, colon and shop id, which pins the format that `scopeKey` has
        // to produce.
        versions->bumpRefreshTick(QStringLiteral("catalog:s1"));
        settleAll();
        QCOMPARE(server->count(QStringLiteral("/catalog")), 2);
    }

    void withoutShopNoVersionIsWatched()
    {
        // Without a shop the products can still be loaded, but there is no key to watch: neither
        // the bare "products:" nor the former shop's key adds a request.
        shop->set(std::nullopt);
        QCOMPARE(wait(providers->productsProvider().future()).size(), 1);
        versions->bumpRefreshTick(QStringLiteral("products:"));
        versions->bumpRefreshTick(QStringLiteral("products:s1"));
        settleAll();
        QCOMPARE(server->count(QStringLiteral("/products")), 1);
    }

    void failuresBecomeErrorStates()
    {
        // Affects one answer only; the reload further down gets the regular one again.
        server->failNext(QStringLiteral("/products"), 500);
        // The HTTP error passes through the derived provider with its type intact, and both
        // providers end up in an error state.
        const std::exception_ptr failure = wait(failureOf(providers->pickerProductsProvider().future())).error;
        QVERIFY_THROWS_EXCEPTION(ApiError, std::rethrow_exception(failure));
        QVERIFY(providers->pickerProductsProvider().state().hasError());
        QVERIFY(providers->productsProvider().state().hasError());
        // A failed load still counts as fresh.
        refreshCatalogIfStale(providers->productsProvider());
        QCOMPARE(server->count(QStringLiteral("/products")), 1);
        // The manual reload loads regardless and never throws.
        wait(providers->pickerProductsProvider().reloadPickerProducts());
        QVERIFY(providers->pickerProductsProvider().state().hasData());

        // A field of the wrong type fails the whole list; nothing partial is kept.
        server->answerNext(QStringLiteral("/products"),
                           FakeResponse::data({{"products", Json::array({productJson("ok", "a"), {{"id", 5}}})}}));
        // Returns normally although the load fails; the failure shows in the state alone.
        wait(providers->pickerProductsProvider().reloadPickerProducts());
        const auto &state = providers->pickerProductsProvider().state();
        QVERIFY(state.hasError());
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError, std::rethrow_exception(state.error));

        // An empty product list is a valid answer: the state holds data with no entries, not an
        // error.
        server->answerNext(QStringLiteral("/products"), FakeResponse::data({{"products", Json::array()}}));
        wait(providers->pickerProductsProvider().reloadPickerProducts());
        QVERIFY(providers->pickerProductsProvider().state().hasData());
        QVERIFY(providers->pickerProductsProvider().state().value->empty());
    }

    void laterBuildSupersedesFetchInFlight()
    {
        // The first shop's answer is slow and the second shop's slower still, so the stale one
        // arrives first: had it been taken, the load would end with it.
        server->answerNext(QStringLiteral("/products"),
                           FakeResponse::data({{"products", Json::array({productJson("old", "旧店")})}}).after(300));
        // Starts the load without waiting for it, so the shop can change while the request is
        // open.
        providers->productsProvider().ensureBuilt();
        // Waits until the server has the first request. Otherwise the shop could change too early,
        // and the slow answer meant for the first shop could go to the second.
        QTRY_COMPARE(server->count(QStringLiteral("/products")), 1);
        server->answerNext(QStringLiteral("/products"),
                           FakeResponse::data({{"products", Json::array({productJson("new", "新店")})}}).after(600));
        // Created after the first load has begun, so the signals counted are those from the shop
        // change onwards.
        QSignalSpy changes(&providers->productsProvider(), &CatalogLoader::changed);
        shop->set(shopWithId(QStringLiteral("s2")));
        const auto products = wait(providers->productsProvider().future());
        QCOMPARE(products.size(), 1);
        // The old answer arrives after about 300 ms, while the new one is still on its way, and
        // has to be dropped; the future resolves with the second shop's list.
        QCOMPARE(products[0].id, QStringLiteral("new"));
        QCOMPARE(server->count(QStringLiteral("/products")), 2);
        QCOMPARE(changes.count(), 2); // loading, then the answer that counts
    }
};

// Needs no window system, but the core application it creates supplies the event loop that the
// HTTP traffic and the coroutines run on.
QTEST_GUILESS_MAIN(TestCatalogProviders)
#include "test_catalog_providers.moc"
