/*
 * Gives tests a resettable session environment: a temporary home, the key-value store, a local
 * database, a fake server and the session services on top of them. reset() replaces everything,
 * while restart() rebuilds only the database and the session, so stored data is found again as
 * after a program restart. The session uses the layers below it, so it is torn down first and
 * built last. A clock moved by hand, a watch for reported errors and helpers for a real dev server
 * process complete the set.
 */
#include "session_fixture.h"

#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/preferences_store.h"
#include "core/startup_log.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/token_seal.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

// Ends a timer by marking its shared entry dead instead of removing it. A tick may therefore
// destroy its own or another timer while advance() is walking the list.
class ManualPanelClock::Handle final : public PeriodicTimer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
    ~Handle() override { m_entry->alive = false; }

private:
    std::shared_ptr<Entry> m_entry;
};

std::unique_ptr<PeriodicTimer> ManualPanelClock::startPeriodic(std::chrono::milliseconds period,
                                                               std::function<void()> tick)
{
    // The first tick is due one full period from now. The running number records the order of
    // starting and settles ties in advance().
    auto entry = std::make_shared<Entry>(Entry{period, m_now + period, std::move(tick), true, m_next++});
    m_entries.push_back(entry);
    return std::make_unique<Handle>(entry);
}

// Fires the due ticks in order of time. With periods of 200 and 300 started in that order,
// advancing by 600 ticks at 200, 300, 400 and then twice at 600, the 200 timer first. Periods must
// be above zero, or the loop would not end.
void ManualPanelClock::advance(std::chrono::milliseconds ms)
{
    const auto end = m_now + ms;
    for (;;) {
        // The search starts afresh for each tick because a tick can add or stop timers. The shared
        // pointer keeps the entry and its function alive during the call.
        std::shared_ptr<Entry> next;
        for (const auto &e : m_entries)
            if (e->alive && e->due <= end && (!next || e->due < next->due || (e->due == next->due && e->order < next->order)))
                next = e;
        if (!next)
            break;
        // The clock stands at the due time while the tick runs, so a timer started inside it
        // counts from there and can still fire within the same advance.
        m_now = next->due;
        next->due += next->period;
        next->tick();
    }
    m_now = end;
    // Dead entries are removed only now, when no loop is walking the list.
    std::erase_if(m_entries, [](const auto &e) { return !e->alive; });
}

int ManualPanelClock::running() const
{
    // Stopped timers stay in the list until the next advance(), so the size of the list would be
    // too high.
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto &e) { return e->alive; }));
}

Json shopJson(const QString &id, const QString &name, const QString &code)
{
    return Json{{"id", id.toStdString()}, {"name", name.toStdString()}, {"code", code.toStdString()}};
}

// Login and refresh share this answer and differ only in the tokens, which lets a test tell where
// a token came from.
Json loginAnswer(const Json &shops, const QString &access, const QString &refresh)
{
    return Json{{"access_token", access.toStdString()},
                {"refresh_token", refresh.toStdString()},
                {"token_version", 2},
                {"user", {{"id", "u1"}, {"phone", "13800000000"}, {"name", "店员"}, {"role", "staff"}}},
                {"shops", shops}};
}

SessionFixture::SessionFixture()
{
    reset();
}

SessionFixture::~SessionFixture()
{
    // The session goes before the database because it holds a raw pointer to it.
    m_session.reset();
    m_db.reset();
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
}

QString SessionFixture::databaseFolder() const
{
    return QDir(m_home->root()).filePath(QStringLiteral("db"));
}

QString SessionFixture::diagnosticsFile() const
{
    return QDir(m_home->localAppData()).filePath(QStringLiteral("dravix/logs/auth_login_failures.log"));
}

// Tears down from the session to the home and then builds in the opposite order. The shared stores
// are released before their folder is replaced, so none of them keeps using the old one.
void SessionFixture::reset()
{
    m_session.reset();
    m_db.reset();
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
    m_server.reset();
    m_home.reset();
    m_home = std::make_unique<TempHome>();
    // The folder has to exist before the store is opened in it.
    QDir().mkpath(m_home->documents());
    KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
    resetHomeTabCalls = loggedInCalls = registerDeviceCalls = 0;
    shops = Json::array({shopJson(QStringLiteral("s1"), QStringLiteral("一店"), QStringLiteral("A01")),
                         shopJson(QStringLiteral("s2"), QStringLiteral("二店"), QStringLiteral("A02"))});

    m_server = std::make_unique<FakeServer>();
    m_server->listen();
    // The handlers read shops when a request arrives, so a test can change the list after reset()
    // and the next answer follows.
    m_server->on("POST", QStringLiteral("/auth/login"), [this](const RecordedRequest &) {
        return FakeResponse::data(loginAnswer(shops));
    });
    // The shop id becomes part of both tokens, so they show which shop was selected. An unknown id
    // still gets tokens, but with an empty shop object.
    m_server->on("POST", QStringLiteral("/auth/select-shop"), [this](const RecordedRequest &r) {
        const std::string id = r.json().value("shop_id", "");
        Json shop = Json::object();
        for (const auto &s : shops)
            if (s["id"] == id)
                shop = s;
        return FakeResponse::data(Json{{"access_token", "acc-shop-" + id},
                                       {"refresh_token", "ref-shop-" + id},
                                       {"token_version", 3},
                                       {"current_shop", shop}});
    });
    m_server->on("POST", QStringLiteral("/auth/refresh"), [this](const RecordedRequest &) {
        return FakeResponse::data(loginAnswer(shops, QStringLiteral("acc-refreshed"), QStringLiteral("ref-refreshed")));
    });
    build();
}

// Keeps the home, the key-value store, the server and the hook counters. Counts therefore continue
// across a restart, and only reset() sets them to zero.
void SessionFixture::restart()
{
    m_session.reset();
    m_db.reset();
    build();
}

void SessionFixture::build()
{
    m_db = LocalDatabase::open(databaseFolder());
    SessionServices::Options options;
    // The lambda copies this pointer, so it belongs to this one database. Replacing m_db without
    // rebuilding the session would leave it dangling.
    LocalDatabase *db = m_db.get();
    options.database = [db]() -> LocalDatabase & { return *db; };
    // The server must be listening already, which is why reset() starts it before calling build().
    options.apiBaseUrl = m_server->apiBase();
    options.seal = identityTokenSeal();
    options.hooks.resetHomeTab = [this] { ++resetHomeTabCalls; };
    options.hooks.onLoggedIn = [this] { ++loggedInCalls; };
    options.hooks.registerDevice = [this] { ++registerDeviceCalls; };
    options.hooks.deviceId = [] { return QStringLiteral("dev-1"); };
    m_session = std::make_unique<SessionServices>(std::move(options));
}

ZoneErrorWatch::ZoneErrorWatch(const TempHome &home) : m_crashLog(QDir(home.root()).filePath(QStringLiteral("crash.log")))
{
    setCrashLogDirForTesting(home.root());
    m_capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { m_console << line; });
}

ZoneErrorWatch::~ZoneErrorWatch()
{
    // The capture writes into m_console through this object, so it is ended first.
    m_capture.reset();
    setCrashLogDirForTesting({});
}

// True only if the error reached both the console and the crash log. The line break is part of the
// log search, so "ZoneError: a" is not found in "ZoneError: ab".
bool ZoneErrorWatch::reported(const QString &error) const
{
    const QString line = QStringLiteral("ZoneError: ") + error;
    if (!m_console.contains(line))
        return false;
    QFile log(m_crashLog);
    return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(line + QLatin1Char('\n'));
}

void await(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

QString startDevServer(QProcess &process, const QStringList &options)
{
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The address in use
    // is then read from the server's output.
    process.start(QDir(qEnvironmentVariable("DRAVIX_BUILD_DIR")).filePath("tools/devserver/devserver"),
                  QStringList{"--port", "0"} + options);
    if (!process.waitForStarted(10000))
        return {};
    QByteArray out;
    // Output can arrive in pieces, so it is collected until a line is complete. Ten seconds
    // without new output end the wait, and without a matching address the result is empty.
    while (!out.contains('\n') && process.waitForReadyRead(10000))
        out += process.readAllStandardOutput();
    const auto m = QRegularExpression("http://127\\.0\\.0\\.1:\\d+/api/v1").match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(0) : QString();
}

// Logs in and selects a shop on a dev server, returning null if either step fails. The session
// works on the fixture's database, so the fixture has to outlive it.
std::unique_ptr<SessionServices> demoShopSession(SessionFixture &fixture, const QString &base)
{
    SessionServices::Options o;
    o.database = [&fixture]() -> LocalDatabase & { return fixture.database(); };
    o.apiBaseUrl = base;
    o.seal = identityTokenSeal();
    auto session = std::make_unique<SessionServices>(std::move(o));
    if (!await(session->auth().passwordLogin("13800000000", "123456", false)) || !await(session->auth().selectShop("s-01")))
        return nullptr;
    return session;
}

// Creates an order with one item and waits for the answer. The discount is price less paid: 300
// and 240 give 60. A failed request is logged and returns an empty id, so callers must check for
// that.
QString createDemoOrder(ApiClient &api, double price, double paid)
{
    // Without captures, the coroutine depends only on its parameters, not on the lifetime of the
    // lambda.
    auto create = [](ApiClient *client, double price, double paid) -> QCoro::Task<QString> {
        Json item{{"product_id", "p-1"}, {"product_name", "羊毛大衣"}, {"price", price}, {"quantity", 1},
                  {"total_price", price}, {"discount", price - paid}};
        Json body{{"items", Json::array({item})}, {"card_number", "1001"}, {"total_amount_paid", paid}};
        ApiRequest request;
        request.path = QStringLiteral("/orders");
        request.method = QStringLiteral("POST");
        request.data = body;
        try {
            auto sent = client->request(request);
            const Json raw = co_await sent;
            const Json answer = unwrapResponse(raw);
            // Accepts an order wrapped under "order" as well as one that is the answer itself.
            const Json order = answer.contains("order") ? answer["order"] : answer;
            co_return QString::fromStdString(order.value("id", std::string()));
        } catch (const std::exception &error) {
            debugConsole(QStringLiteral("demo order not created: ") + QString::fromUtf8(error.what()));
            co_return QString();
        }
    };
    return await(create(&api, price, paid));
}
