// Campaign eligibility: the lenient-but-exact reading of the offers, the request, and the cache
// per order and promo flag with its refetch triggers (shop, campaign data version, 120 s), over
// real HTTP against the fake server.

#include "campaigns/campaign_eligibility.h"
#include "campaigns/campaign_eligibility_provider.h"
#include "campaigns/campaign_service.h"
#include "core/clock.h"
#include "core/data_version.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "server/format_error.h"
#include "testkit/fake_server.h"
#include "tests/core/run_task.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using fake::FakeResponse;
using fake::FakeServer;
using fake::RecordedRequest;

namespace {

// An empty id still gives a shop that is set and has the name 店, which lets a test tell "shop
// without id" apart from "no shop at all".
Shop shopWithId(const QString &id)
{
    Shop s;
    s.id = id;
    s.name = QStringLiteral("店") + id;
    return s;
}

// Builds one element of the server's answer. The two amounts are fixed because the tests tell
// offers apart by campaign_id alone.
Json offer(const char *id, const char *name, bool eligible = true)
{
    return {{"campaign_id", id}, {"name", name}, {"eligible", eligible}, {"discount", 20}, {"payable_delta", -20}};
}

// Keeps the list's order and its length, so comparing the result also catches a reordered, missing
// or doubled offer.
QStringList idsOf(const std::vector<CampaignEligibility> &list)
{
    QStringList ids;
    for (const auto &c : list)
        ids << c.campaignId;
    return ids;
}

// The manual clock counts microseconds: 120 * kSecond is 120,000,000.
constexpr qint64 kSecond = 1'000'000;

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row, so every
// test gets its own server, client, shop, versions and provider. Requests travel from a provider
// entry through the client to the fake server, and the tests read the outcome from the entry's
// state and from the server's record of requests.
class TestCampaignEligibility : public QObject {
    Q_OBJECT
private:
    FakeServer *server = nullptr;
    ApiClient *client = nullptr;
    CurrentShopProvider *shop = nullptr;
    DataVersionProvider *versions = nullptr;
    CampaignEligibilityProvider *provider = nullptr;
    // Lives as long as the test object and is not set back between tests, so a test has to move it
    // relative to nowMicros(). Declared before scopedClock, which uses it and must be destroyed
    // first.
    ManualClock clock{1'750'000'000'000'000};
    std::optional<ScopedClock> scopedClock;
    // Counts answers of the handler set in init(). Answers queued with answerNext() bypass that
    // handler and leave the number alone.
    int answers = 0;

    // Counts requests however they were answered, so it can run ahead of answers.
    int eligibleRequests() const { return server->count(QStringLiteral("/campaigns/eligible")); }
    // Needs at least one recorded request, because last() on an empty list is not allowed.
    RecordedRequest lastEligibleRequest() const { return server->requestsTo(QStringLiteral("/campaigns/eligible")).last(); }
    // Drives the event loop until the entry's running fetch is over. Tests also call it on entries
    // that sent no request.
    void settle(CampaignEligibilityEntry *entry) { runTask(entry->settled()); }

private slots:
    void init()
    {
        // Installed before the provider exists, so the fetch times it notes can be moved by hand.
        scopedClock.emplace(clock);
        server = new FakeServer(this);
        QVERIFY(server->listen());
        answers = 0;
        // Each answer names the order, the flag and how many answers came before it.
        server->on("GET", QStringLiteral("/campaigns/eligible"), [this](const RecordedRequest &r) {
            // Raised before the id is built, so numbering starts at 1: the first answer for order
            // O1 without a code is "O1/0/1".
            ++answers;
            const QString id = r.queryValue(QStringLiteral("order_id")) + QLatin1Char('/')
                + r.queryValue(QStringLiteral("coupon_selected")) + QLatin1Char('/') + QString::number(answers);
            // The temporary from toUtf8() lives to the end of this full expression, long enough
            // for offer() to read its characters.
            return FakeResponse::data(Json::array({offer(id.toUtf8().constData(), "满100减20")}));
        });
        shop = new CurrentShopProvider(this);
        // Set before the provider is built, so entries start out with shop s1 and watch
        // "campaign:s1".
        shop->set(shopWithId(QStringLiteral("s1")));
        // Needs a listening server for its address. The shop id is asked through a function, so
        // the client follows a later shop switch without being rebuilt.
        client = new ApiClient(server->apiBase(), nullptr, [this] { return shop->shopId(); }, {}, this);
        versions = new DataVersionProvider(this);
        provider = new CampaignEligibilityProvider([this] { return client; }, shop, versions, this);
    }

    void cleanup()
    {
        // Users go before what they use: the provider holds the client, shop and versions, and the
        // client's function reads the shop. The deletes are explicit because the parent, this
        // object, outlives the single test.
        delete provider;
        delete client;
        delete versions;
        delete shop;
        delete server;
        scopedClock.reset();
    }

    void readsEachField_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("campaignId");
        QTest::addColumn<QString>("reasonText");
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("payableDelta");
        QTest::addColumn<bool>("cardPathBetter");
        QTest::addColumn<bool>("selected");

        QTest::newRow("all fields") << QByteArray(R"({"campaign_id":"c1","name":"满100减20","eligible":true,
            "reason":"","reason_text":"","rule_label":"满100减20","explanation":"订单满100元减20元","discount":20,
            "payable_delta":-20.5,"card_path_better":true,"card_path_discount":24.5,"selected":true})")
                                    << "c1" << "" << true << 20.0 << -20.5 << true << true;
        // A number id becomes its text, but texts are not turned into flags or amounts: "true"
        // reads as false and "5" as 0.
        QTest::newRow("number id, text flag and amount") << QByteArray(R"({"campaign_id":12,"eligible":"true","discount":"5"})")
                                                         << "12" << "" << false << 0.0 << 0.0 << false << false;
        // The id keeps the form it has in the JSON, 12.0 and not 12. The number 1 is not taken for
        // true either.
        QTest::newRow("real id keeps its point, 1 is no flag") << QByteArray(R"({"campaign_id":12.0,"eligible":1,"selected":1,"card_path_better":"true"})")
                                                              << "12.0" << "" << false << 0.0 << 0.0 << false << false;
        // A null id gives an empty string, not the word null.
        QTest::newRow("nulls read as defaults") << QByteArray(R"({"campaign_id":null,"reason_text":null,"discount":null,"eligible":null})")
                                                << "" << "" << false << 0.0 << 0.0 << false << false;
        QTest::newRow("empty object") << QByteArray("{}") << "" << "" << false << 0.0 << 0.0 << false << false;
        // The text for the user comes from reason_text, not from the code in reason.
        QTest::newRow("not eligible with reason") << QByteArray(R"({"campaign_id":"c3","eligible":false,"reason":"NOT_NEW","reason_text":"仅限新客","payable_delta":0})")
                                                  << "c3" << "仅限新客" << false << 0.0 << 0.0 << false << false;
    }

    void readsEachField()
    {
        QFETCH(QByteArray, element);
        const auto c = CampaignEligibility::fromJson(Json::parse(element.toStdString()));
        // QTEST compares with the column of that name in the current data row.
        QTEST(c.campaignId, "campaignId");
        QTEST(c.reasonText, "reasonText");
        QTEST(c.eligible, "eligible");
        QTEST(c.discount, "discount");
        QTEST(c.payableDelta, "payableDelta");
        QTEST(c.cardPathBetter, "cardPathBetter");
        QTEST(c.selected, "selected");
        // Fields without a column are checked for the one row that fills them. The tag is a plain
        // char pointer, so it is wrapped to compare the characters instead of the addresses.
        if (QByteArray(QTest::currentDataTag()) == "all fields") {
            QCOMPARE(c.name, QStringLiteral("满100减20"));
            QCOMPARE(c.ruleLabel, QStringLiteral("满100减20"));
            QCOMPARE(c.explanation, QStringLiteral("订单满100元减20元"));
            QCOMPARE(c.cardPathDiscount, 24.5);
        }
    }

    void keysAndVersionKey()
    {
        // The key is the order id, a bar, and 1 or 0 for the flag. Later tests write such keys by
        // hand and rely on this form.
        QCOMPARE(campaignEligibilityKey(QStringLiteral("O1"), true), QStringLiteral("O1|1"));
        QCOMPARE(campaignEligibilityKey(QStringLiteral("O1"), false), QStringLiteral("O1|0"));
        QCOMPARE(campaignVersionKey(*shop).value_or(QString()), QStringLiteral("campaign:s1"));
        shop->set(shopWithId(QString()));
        // Without a shop id there is no version key, rather than a bare "campaign:" that shops
        // could share.
        QVERIFY(!campaignVersionKey(*shop));
        shop->set(std::nullopt);
        QVERIFY(!campaignVersionKey(*shop));
    }

    // The request's query key by key, the server's order kept, and the shapes that fail the call.
    void requestAndAnswerShapes()
    {
        server->answerNext(QStringLiteral("/campaigns/eligible"),
                           FakeResponse::data(Json::array({offer("b", "二"), offer("a", "一", false)})));
        // The service is called directly, without the provider's cache, so each call below sends a
        // request and uses up one queued answer.
        const CampaignService service([this] { return client; });
        // The blank and the & in the id prove the encoding: an unescaped & would cut the query
        // into "O 7" and a second parameter x.
        const auto list = runTask(service.requestEligibleCampaigns(QStringLiteral("O 7&x"), true));
        QCOMPARE(idsOf(list), QStringList({QStringLiteral("b"), QStringLiteral("a")}));
        // An offer that is not eligible stays in the list with its flag off. It is not filtered
        // out.
        QVERIFY(!list[1].eligible);
        const auto request = lastEligibleRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        // Comparing the whole list also fails on an extra parameter. The outer parentheses keep
        // the macro from splitting the braces at their commas.
        QCOMPARE(request.query.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>>{{QStringLiteral("order_id"), QStringLiteral("O 7&x")},
                                                 {QStringLiteral("coupon_selected"), QStringLiteral("1")}}));

        // An object around the list is refused, even when the list inside it is empty.
        server->answerNext(QStringLiteral("/campaigns/eligible"), FakeResponse::data(Json{{"items", Json::array()}}));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(service.requestEligibleCampaigns(QStringLiteral("O1"), false)));
        // One element that is not an object fails the whole call. The good offer before it is not
        // returned.
        server->answerNext(QStringLiteral("/campaigns/eligible"), FakeResponse::data(Json::array({offer("a", "一"), 5})));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(service.requestEligibleCampaigns(QStringLiteral("O1"), false)));
        // A refusal by the server arrives as ApiError, so callers can tell it from an unreadable
        // answer.
        server->answerNext(QStringLiteral("/campaigns/eligible"), FakeResponse::error(400, QStringLiteral("BAD"), QStringLiteral("订单不存在")));
        QVERIFY_THROWS_EXCEPTION(ApiError, runTask(service.requestEligibleCampaigns(QStringLiteral("O1"), false)));
    }

    void emptyOrderIdOrNoShopSendsNothing()
    {
        // This key has an empty order id and flag 0. The entry ends with a known, empty list,
        // which hasList() tells apart from one not loaded yet.
        auto *empty = provider->entry(QStringLiteral("|0"));
        settle(empty);
        QVERIFY(empty->hasList());
        QVERIFY(empty->list().empty());

        shop->set(std::nullopt);
        // Built while no shop is set, so it gets an empty list just as the entry without an order
        // id does.
        auto *noShop = provider->entry(QStringLiteral("O1|0"));
        settle(noShop);
        QVERIFY(noShop->hasList());
        QVERIFY(noShop->list().empty());
        shop->set(shopWithId(QString())); // a shop without id counts as none
        settle(noShop);
        QCOMPARE(eligibleRequests(), 0);

        // Choosing a shop rebuilds the watched entries; only the one with an order id asks.
        shop->set(shopWithId(QStringLiteral("s1")));
        settle(noShop);
        settle(empty);
        QCOMPARE(eligibleRequests(), 1);
        // Number 1 in the id shows that this was the first answer the handler gave.
        QCOMPARE(idsOf(noShop->list()), QStringList{QStringLiteral("O1/0/1")});
        QVERIFY(empty->list().empty());
    }

    // Two promo flags of one order are two entries, each fetched once and then served from cache.
    void twoKeysFetchedSeparately()
    {
        // Both entries are made before either is settled, so their two requests may reach the
        // server in any order. That is why the flags are sorted and the ids compared by prefix,
        // without the answer number.
        auto *withCode = provider->entry(campaignEligibilityKey(QStringLiteral("O1"), true));
        auto *without = provider->entry(campaignEligibilityKey(QStringLiteral("O1"), false));
        QVERIFY(withCode != without);
        settle(withCode);
        settle(without);
        QCOMPARE(eligibleRequests(), 2);
        QStringList flags;
        for (const auto &r : server->requestsTo(QStringLiteral("/campaigns/eligible")))
            flags << r.queryValue(QStringLiteral("coupon_selected"));
        flags.sort();
        QCOMPARE(flags, QStringList({QStringLiteral("0"), QStringLiteral("1")}));
        QVERIFY(idsOf(withCode->list()).first().startsWith(QStringLiteral("O1/1/")));
        QVERIFY(idsOf(without->list()).first().startsWith(QStringLiteral("O1/0/")));

        // The handwritten key finds the same entry, and asking for it starts no fetch.
        QCOMPARE(provider->entry(QStringLiteral("O1|1")), withCode);
        QVERIFY(!withCode->isLoading());
        QCOMPARE(eligibleRequests(), 2);
    }

    // A day of orders: the entries of orders paid long ago go, unless a dialog still watches
    // one; the recent ones stay and answer at once.
    void oldUnwatchedEntriesGo()
    {
        // A QPointer turns null when its object is deleted, which shows whether an entry was
        // dropped.
        QPointer<CampaignEligibilityEntry> watched = provider->entry(campaignEligibilityKey(QStringLiteral("W"), false));
        QObject dialog;
        // A connection to stateChanged is what counts as watching. It does nothing and lasts until
        // dialog goes out of scope.
        connect(watched.data(), &CampaignEligibilityEntry::stateChanged, &dialog, [] {});
        settle(watched);
        QPointer<CampaignEligibilityEntry> oldest = provider->entry(campaignEligibilityKey(QStringLiteral("O0"), false));
        settle(oldest);
        QPointer<CampaignEligibilityEntry> newest;
        // Together with W and O0 this makes kCampaignEntriesKept + 12 entries, enough to force
        // some out. Each one is settled before the next is made.
        for (int i = 1; i <= int(kCampaignEntriesKept) + 10; ++i) {
            newest = provider->entry(campaignEligibilityKey(QStringLiteral("O%1").arg(i), false));
            settle(newest);
        }
        QVERIFY(provider->entryCount() <= kCampaignEntriesKept + 1);
        QVERIFY(!oldest);
        QVERIFY(watched);
        const int requests = eligibleRequests();
        QCOMPARE(provider->entry(campaignEligibilityKey(QStringLiteral("W"), false)), watched.data());
        QCOMPARE(provider->entry(newest->key()), newest.data());
        QCOMPARE(eligibleRequests(), requests);
        // A forgotten order asks again.
        settle(provider->entry(campaignEligibilityKey(QStringLiteral("O0"), false)));
        QCOMPARE(eligibleRequests(), requests + 1);
    }

    void shopSwitchAndVersionBump()
    {
        auto *a = provider->entry(QStringLiteral("O1|0"));
        auto *b = provider->entry(QStringLiteral("O2|1"));
        settle(a);
        settle(b);
        QCOMPARE(eligibleRequests(), 2);

        // Another shop's campaign version, or another scope of this shop: nothing happens.
        versions->bumpRefreshTick(QStringLiteral("campaign:s2"));
        versions->bumpRefreshTick(QStringLiteral("catalog:s1"));
        // Can be checked without waiting, since a bump that matters sets the loading state at
        // once, as the next bump shows.
        QVERIFY(!a->isLoading());
        QVERIFY(!b->isLoading());

        versions->bumpRefreshTick(scopeKey(QStringLiteral("campaign"), QStringLiteral("s1")));
        QVERIFY(a->isLoading());
        settle(a);
        settle(b);
        QCOMPARE(eligibleRequests(), 4);

        // After a switch every entry fetches once, and now watches the new shop's version.
        shop->set(shopWithId(QStringLiteral("s2")));
        settle(a);
        settle(b);
        QCOMPARE(eligibleRequests(), 6);
        // The old shop's version no longer triggers anything, so the total moves from 6 to 8
        // through the s2 bump alone.
        versions->bumpRefreshTick(QStringLiteral("campaign:s1"));
        QVERIFY(!a->isLoading());
        versions->bumpRefreshTick(QStringLiteral("campaign:s2"));
        settle(a);
        settle(b);
        QCOMPARE(eligibleRequests(), 8);
    }

    void staleAfter120Seconds()
    {
        // Never built: refreshing builds it (a fetch now) and finds it fresh.
        QVERIFY(provider->isStale(QStringLiteral("O1|0")));
        provider->refreshIfStale(QStringLiteral("O1|0"));
        // Returns the entry that refreshIfStale() built. The single request below shows that
        // building and refreshing did not fetch twice.
        auto *e = provider->entry(QStringLiteral("O1|0"));
        settle(e);
        QCOMPARE(eligibleRequests(), 1);

        // The fetch time is when the fetch started, not when it ended.
        clock.setMicros(clock.nowMicros() + 120 * kSecond);
        // Exactly 120 s is still fresh. The limit has to be passed, and one more millisecond does
        // that.
        QVERIFY(!provider->isStale(QStringLiteral("O1|0")));
        provider->refreshIfStale(QStringLiteral("O1|0"));
        QVERIFY(!e->isLoading());
        QCOMPARE(eligibleRequests(), 1);

        clock.advanceMillis(1);
        QVERIFY(provider->isStale(QStringLiteral("O1|0")));
        provider->refreshIfStale(QStringLiteral("O1|0"));
        settle(e);
        QCOMPARE(eligibleRequests(), 2);
        QVERIFY(!provider->isStale(QStringLiteral("O1|0")));
        QCOMPARE(idsOf(e->list()), QStringList{QStringLiteral("O1/0/2")});
    }

    // A refetch keeps the last list readable, and an answer of a superseded fetch is dropped even
    // when it comes back first.
    void newestFetchDecides()
    {
        auto *e = provider->entry(QStringLiteral("O1|0"));
        settle(e);
        const QStringList first = idsOf(e->list());

        // Answers are handed out in the order queued: the first refetch gets "stale" after 100 ms,
        // the second "newest" after 400 ms. The superseded answer therefore arrives about 300 ms
        // earlier.
        server->answerNext(QStringLiteral("/campaigns/eligible"),
                           FakeResponse::data(Json::array({offer("stale", "旧")})).after(100));
        server->answerNext(QStringLiteral("/campaigns/eligible"),
                           FakeResponse::data(Json::array({offer("newest", "新")})).after(400));
        // Created after the first load has settled, so it counts just the changes caused below.
        QSignalSpy changes(e, &CampaignEligibilityEntry::stateChanged);
        versions->bumpRefreshTick(QStringLiteral("campaign:s1"));
        QVERIFY(e->isLoading());
        QCOMPARE(idsOf(e->list()), first);
        // Setting a shop with the same id still rebuilds the entry.
        shop->set(shopWithId(QStringLiteral("s1"))); // a second rebuild while the first is in flight
        // Waits until both refetches have reached the server, so each has taken its own queued
        // answer.
        QTRY_COMPARE(eligibleRequests(), 3);
        settle(e);
        QCOMPARE(idsOf(e->list()), QStringList{QStringLiteral("newest")});
        // A fourth change would mean that the superseded answer was announced too.
        QCOMPARE(changes.count(), 3); // loading, loading, the newest list
    }

    void errorKeepsTheLastListUntilNextFetch()
    {
        auto *e = provider->entry(QStringLiteral("O1|0"));
        settle(e);
        // QCOMPARE needs the same type on both sides, and size() is not an int.
        QCOMPARE(e->list().size(), size_t(1));
        QVERIFY(!e->error());

        server->answerNext(QStringLiteral("/campaigns/eligible"),
                           FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("活动服务不可用")));
        versions->bumpRefreshTick(QStringLiteral("campaign:s1"));
        settle(e);
        QCOMPARE(e->error().value_or(QString()), QStringLiteral("活动服务不可用"));
        // The failed fetch sets the error beside the old list and does not replace it.
        QCOMPARE(idsOf(e->list()), QStringList{QStringLiteral("O1/0/1")});
        QVERIFY(e->hasList());
        // Nothing retries by itself; the next trigger fetches and clears the error.
        QCOMPARE(eligibleRequests(), 2);
        // The clock stood still during the failed fetch, so 121 s from now is past the 120 s
        // limit.
        clock.setMicros(clock.nowMicros() + 121 * kSecond);
        provider->refreshIfStale(QStringLiteral("O1|0"));
        settle(e);
        QVERIFY(!e->error());
        // This is the third request but the handler's second answer, because the queued error
        // bypassed the handler.
        QCOMPARE(idsOf(e->list()), QStringList{QStringLiteral("O1/0/2")});
    }

    void firstFetchFailingHasNoList()
    {
        server->answerNext(QStringLiteral("/campaigns/eligible"), FakeResponse::data(Json{{"campaigns", Json::array()}}));
        auto *e = provider->entry(QStringLiteral("O1|0"));
        settle(e);
        // After a failed first fetch list() can still be read and is empty, so callers need
        // hasList() or error() to tell this from "no offers".
        QVERIFY(!e->hasList());
        QVERIFY(e->list().empty());
        QVERIFY(e->error().has_value());
    }
};

// Provides an event loop without a window system, which the HTTP traffic needs.
QTEST_GUILESS_MAIN(TestCampaignEligibility)
#include "test_campaign_eligibility.moc"
