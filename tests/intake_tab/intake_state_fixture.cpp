/*
 * Builds the surroundings an IntakeTabState runs in and offers helpers that drive it from a test.
 * The constructor sets up the stores, the fake server, the window and the recorders, then fills
 * env with pointers and callbacks back into the fixture; makeState must run before state, search
 * or selectWithCart. Operations go through run, which spins the event loop until they end, while
 * page openings are answered from garmentsAnswer and groupAnswer and recorded. The stores, the
 * screen size and the window handlers are process-wide, so the order of setup and teardown
 * matters.
 */
#include "intake_state_fixture.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "customer_display/pole_display.h"
#include "embedding/multi_window.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QLineEdit>

using fake::FakeResponse;

namespace {
// A window id of each fixture's own: a message still queued for an earlier test's window goes
// nowhere instead of into this test's record.
qint64 nextWindowId()
{
    // Counts up for the whole test process, so the first fixture gets 41, the next 42, and no id
    // comes back.
    static qint64 id = 40;
    return ++id;
}
}

Json storedValueCard(const char *id, const char *createdAt)
{
    return {{"id", id}, {"number", std::string("N-") + id}, {"card_number", std::string("N-") + id},
            {"name", "金卡"}, {"type", "标准卡"}, {"discount", 0.85}, {"funds", 860.5}, {"bonus_funds", 40},
            {"password", "secret-4711"}, {"shop_name", "演示店"}, {"created_at", createdAt},
            {"client", {{"name", "王女士"}, {"phone", "13800000001"}}}, {"client_phone", "13800000001"}};
}

Json countCard(const char *id, const char *createdAt)
{
    return {{"id", id}, {"number", std::string("N-") + id}, {"type", "计次卡"}, {"name", "衬衫次卡"},
            {"password", ""}, {"created_at", createdAt}, {"client", {{"name", "李先生"}, {"phone", "13800000002"}}}};
}

Json groupCard(const char *id, const char *orgId)
{
    return {{"id", id}, {"number", std::string("N-") + id}, {"name", "蓝天物业团卡"}, {"type", "标准卡"},
            {"discount", 1}, {"funds", 5000}, {"organization_id", orgId}, {"created_at", "2025-03-01 10:00:00"},
            {"client", {{"name", "蓝天物业"}, {"phone", "02088880000"}, {"id", "cl-9"}}},
            {"client_phone", "02088880000"}};
}

Json orgContextReply(const char *orgId, const char *holderPhone)
{
    return {{"context",
             {{"organization_id", orgId}, {"organization_name", "蓝天物业"}, {"billing_mode", "org_account"},
              {"card_phone", holderPhone}}},
            {"products", Json::array({{{"id", "og-1"}, {"name", "保安制服外套"}, {"price", 35}}})}};
}

// Ids run p0, p1 and so on, and each line is undiscounted, so actualAmount equals tagAmount. A
// count of 0 gives an empty cart, which as an answer still differs from no answer at all.
CartLines cartOf(int count, double amount)
{
    CartLines lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(Json{{"id", "p" + std::to_string(i)}, {"name", "衬衫"}, {"quantity", 1},
                             {"tagAmount", amount}, {"discount", 0}, {"actualAmount", amount}});
    return lines;
}

IntakeStateFixture::IntakeStateFixture(bool foreignShop) : home(std::make_unique<TempHome>())
{
    // The global stores are pointed at the temporary home before the client, display and state are
    // built.
    KVStore::installForTesting(BoxKVStore::open(home->documents()));
    PreferencesStore::resetShared();
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    server.listen();
    setShop(foreignShop);
    // The standing answer is no cards; answerCards puts a one-time answer ahead of it for a single
    // request.
    server.on("GET", QStringLiteral("/cards"), FakeResponse::data({{"cards", Json::array()}}));
    server.on("GET", QStringLiteral("/cards/intake-search"), FakeResponse::data({{"phone_has_client", false}}));
    server.on("GET", QStringLiteral("/org-card-context"), FakeResponse::data(orgContextReply()));
    // The shop id is asked for through a callback, so a later setShop reaches this same client.
    client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    overlay = Overlay::install(window.get());
    QObject::connect(overlay, &Overlay::toastShown, window.get(), [this](const QString &text) { toasts << text; });
    window->show();
    m_capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { logLines << line; });

    m_windowId = nextWindowId();
    MultiWindow::instance().setMethodHandler(m_windowId, [this](const QString &method, const QVariant &args, qint64) {
        if (method == QLatin1String("updateDisplay"))
            m_windowMessages << variantToJson(args);
        return QVariant();
    });
    display = std::make_unique<CustomerDisplay>(PoleDisplay::instance(), MultiWindow::instance());
    display->setHandle(m_windowId);

    env.client = [this] { return client.get(); };
    env.shop = &shop;
    env.display = display.get();
    env.pendingCard = &pending;
    // The pages the state opens answer what the test put here.
    env.addGarments = [this](QWidget *, Json card, CartLines lines, bool) -> QCoro::Task<std::optional<CartLines>> {
        garmentsOpenedWith << Json{{"card", card}, {"lines", lines}};
        co_return garmentsAnswer;
    };
    env.groupIntake = [this](QWidget *, Json context, Json products, QSet<QString> ids,
                             bool) -> QCoro::Task<std::optional<CartLines>> {
        // A QSet has no fixed order; sorting makes the record comparable, so the ids b and a are
        // recorded as "a,b".
        QStringList sorted(ids.begin(), ids.end());
        sorted.sort();
        groupOpenedWith << Json{{"context", context}, {"products", products}, {"ids", sorted.join(',').toStdString()}};
        co_return groupAnswer;
    };
}

IntakeStateFixture::~IntakeStateFixture()
{
    // The state goes first, while the client, display and window that its env points to still
    // exist.
    m_state.reset();
    // Messages may still be queued for this window: they find a handler that no longer
    // reaches this fixture (the handler is looked up when a message is delivered).
    MultiWindow::instance().setMethodHandler(m_windowId, [](const QString &, const QVariant &, qint64) { return QVariant(); });
    display.reset();
    window.reset();
    client.reset();
    m_capture.reset();
    // Closed here because the temporary home, a member, is removed only after this body has run.
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
}

// A second call builds the new state before the old one is destroyed, and references from the
// earlier call then dangle.
IntakeTabState &IntakeStateFixture::makeState()
{
    m_state = std::make_unique<IntakeTabState>(env);
    m_state->setHost(window.get());
    return *m_state;
}

// Replaces the whole shop, so a flag left out falls back to its default; the id stays s1 whichever
// kind of shop is set.
void IntakeStateFixture::setShop(bool foreign, bool smsVerified)
{
    Shop s;
    s.id = QStringLiteral("s1");
    s.name = QStringLiteral("测试门店");
    s.isForeign = foreign;
    s.smsVerified = smsVerified;
    shop.set(s);
}

void IntakeStateFixture::answerCards(const Json &cards)
{
    server.answerNext(QStringLiteral("/cards"), FakeResponse::data({{"cards", cards}}));
}

void IntakeStateFixture::run(QCoro::Task<> task)
{
    ++running;
    // The task and the counter are passed as parameters because those are kept in the coroutine's
    // frame. Captures would live in this local lambda, which is gone if run times out while the
    // task is still suspended.
    auto wrapped = [](QCoro::Task<> t, int *counter) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            // A failed operation must count as ended too, or the wait below would last its full
            // ten seconds; the rethrow hands the error on to spawnGuarded.
            --*counter;
            throw;
        }
        --*counter;
    };
    // The count from before this call: with nothing else running, running is now 1 and the wait
    // ends at 0. Comparing with a fixed 0 would hang when run is called inside another operation.
    const int before = running - 1;
    spawnGuarded(wrapped(std::move(task), &running));
    QTRY_COMPARE_WITH_TIMEOUT(running, before, 10000);
}

void IntakeStateFixture::search(const QString &keyword)
{
    m_state->searchController().setText(keyword);
    run(m_state->searchCard());
}

// The card answer is queued before the search that uses it up, and the card needs a number, since
// that is the keyword. A failed check returns from this helper only, so the calling test goes on
// unless it looks at currentTestFailed.
void IntakeStateFixture::selectWithCart(const Json &card, int lines)
{
    answerCards(Json::array({card}));
    search(QString::fromStdString(card.value("number", "")));
    QVERIFY(m_state->hasCard());
    garmentsAnswer = cartOf(lines);
    run(m_state->editLines());
    // Cleared so that a later opening of the page hands back nothing unless the test sets a new
    // answer.
    garmentsAnswer.reset();
    QCOMPARE(m_state->lines().size(), size_t(lines));
}

QPushButton *IntakeStateFixture::button(QWidget *root, const QString &name)
{
    return root ? root->findChild<QPushButton *>(name) : nullptr;
}

void IntakeStateFixture::click(QWidget *root, const QString &name)
{
    // The button is looked up anew on each poll, so one that is created or replaced while waiting
    // is still found.
    QTRY_VERIFY2(button(root, name) && button(root, name)->isVisible(), qPrintable(QStringLiteral("no button ") + name));
    QVERIFY2(button(root, name)->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
    QTest::mouseClick(button(root, name), Qt::LeftButton);
}

void IntakeStateFixture::type(QWidget *root, const QString &name, const QString &text)
{
    auto *field = root ? root->findChild<PosTextField *>(name) : nullptr;
    if (!field || !field->lineEdit())
        QFAIL(qPrintable(QStringLiteral("no field ") + name));
    field->lineEdit()->selectAll();
    field->lineEdit()->del();
    bool ascii = true;
    // Key clicks are simulated only for plain ASCII; a text such as 王女士 is inserted in one step.
    // An empty text counts as ASCII and just leaves the field cleared.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(field->lineEdit(), text);
    else
        field->lineEdit()->insert(text);
}

QWidget *IntakeStateFixture::topDialog() const
{
    return overlay->topDialog();
}
