#pragma once
// What the session tests share: a temporary home with an open local database and settings box,
// the fake server answering the login calls of a demo account, the session services over both,
// and a manual clock for the QR panel's timers.

#include "core/debug_console.h"
#include "server/auth_notifier.h"
#include "login/qr_login_panel.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ApiClient;
class LocalDatabase;
class QProcess;

// Starts the development server program of the build on a free port with these options; its API
// base address, or the empty text when it did not come up.
QString startDevServer(QProcess &process, const QStringList &options = {});
class SessionFixture;
// Services on the fixture's database over the development server at `base`, logged in as the
// demo staff member and in shop s-01; null when a step failed.
std::unique_ptr<SessionServices> demoShopSession(SessionFixture &fixture, const QString &base);
// A new order of the demo shop with one garment at `price`, of which `paid` is to pay, on card
// 1001 (POST "/orders"); its id, or the empty text when the server refused it.
QString createDemoOrder(ApiClient &api, double price, double paid);

// Periodic timers that fire only when the test advances time.
class ManualPanelClock : public PanelClock {
public:
    std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds period,
                                                 std::function<void()> tick) override;
    // Fires every timer due up to now + ms, in time order.
    void advance(std::chrono::milliseconds ms);
    int running() const;

private:
    struct Entry {
        std::chrono::milliseconds period;
        std::chrono::milliseconds due;
        std::function<void()> tick;
        bool alive = true;
        quint64 order;
    };
    class Handle;
    std::chrono::milliseconds m_now{0};
    quint64 m_next = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

Json shopJson(const QString &id, const QString &name, const QString &code);
// The "/auth/login" answer for an account with these shops.
Json loginAnswer(const Json &shops, const QString &access = QStringLiteral("acc-1"),
                 const QString &refresh = QStringLiteral("ref-1"));

class SessionFixture {
public:
    SessionFixture();
    ~SessionFixture();

    // A fresh database and settings, a fresh server with the default routes, new services.
    void reset();
    // New services over the same files, as after a restart of the program.
    void restart();

    TempHome &home() { return *m_home; }
    FakeServer &server() { return *m_server; }
    SessionServices &session() { return *m_session; }
    AuthNotifier &auth() { return m_session->auth(); }
    LocalDatabase &database() { return *m_db; }
    QString databaseFolder() const;
    QString diagnosticsFile() const;

    // Default routes: login (two shops A01, A02 unless set), select-shop, refresh.
    Json shops;
    int resetHomeTabCalls = 0;
    int loggedInCalls = 0;
    int registerDeviceCalls = 0;

private:
    void build();

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<LocalDatabase> m_db;
    std::unique_ptr<SessionServices> m_session;
};

// What reaches the zone handler while it lives: the console lines and the crash log, which it
// points into the temporary home.
class ZoneErrorWatch {
public:
    explicit ZoneErrorWatch(const TempHome &home);
    ~ZoneErrorWatch();
    const QStringList &console() const { return m_console; }
    // The handler's console line for `error` has been written, and its crash log entry.
    bool reported(const QString &error) const;

private:
    QString m_crashLog;
    QStringList m_console;
    std::unique_ptr<DebugConsoleCapture> m_capture;
};

// Runs the event loop until the task has finished (for tests only).
template <class T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
void await(QCoro::Task<> task);
