#pragma once
// The start-up of one application instance, step by step with marks in "startup.log":
// logs, preferences repair, KVStore, device id, .env, legacy import, money display settings,
// then either the customer display (a "multi_window" process) or the pole display, receipt
// fonts, window options and the local database under the main application's root page; a
// failure of that last step shows the fallback window. After the first frame the window is
// shown and the chores are scheduled.

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppScope;
class Engine;
class LocalDatabase;
class QTimer;
class QWidget;
struct UpdateInfo;

// What the start-up calls of the rest of the application; empty members take the real ones.
// Tests replace what they must control. The pole display connect and the font warm-up only
// start their work: neither may hold up the first frame.
struct BootstrapHooks {
    std::function<QCoro::Task<std::unique_ptr<LocalDatabase>>()> openDatabase;
    std::function<QWidget *(AppScope &scope, Engine &engine)> createMainRoot;
    std::function<QWidget *(const Json &arguments)> createCustomerDisplay;
    std::function<void(int baudRate, const QString &port)> connectPoleDisplay;
    std::function<void()> warmUpPdfFonts;
    std::function<void()> initMoneyFormatCache;
    std::function<QCoro::Task<std::optional<UpdateInfo>>()> checkForUpdate;
    std::function<QCoro::Task<>(UpdateInfo)> offerUpdate;
    std::function<QString()> apiBaseUrl; // throws when the address cannot be read
    QString dotEnvPath;                  // empty: the assets' .env
};

struct ChoreDelays {
    std::chrono::milliseconds cleanTemp{8000};
    std::chrono::milliseconds cleanUpdates{20000};
    std::chrono::milliseconds firstUpdateCheck{120000};
    std::chrono::milliseconds updateCheckEvery{4 * 3600 * 1000};
};

class AppRuntime : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Running, MainApplication, CustomerDisplay, FallbackWindow };

    AppRuntime(Engine &engine, BootstrapHooks hooks = {}, QObject *parent = nullptr);
    ~AppRuntime() override;

    QCoro::Task<> bootstrap(QStringList arguments);
    // A secondary window of a process whose main window has started: only the customer display
    // branch. False when the arguments ask for no customer display.
    bool startSecondaryWindow(const QStringList &arguments);

    AppScope &scope() const { return *m_scope; }
    Outcome outcome() const { return m_outcome; }
    bool choresScheduled() const { return m_choresScheduled; }
    void setChoreDelays(ChoreDelays delays) { m_delays = delays; }

    QCoro::Task<> onFirstFrame();
    QCoro::Task<> showMainWindow();
    void scheduleStartupChores();
    QCoro::Task<> cleanTempDirs();
    void cleanUpdateWorkDir();
    QCoro::Task<> checkUpdateOnStart();
    // The host is tearing down: the services that talk to its channels stop now, while the
    // channels still answer.
    void shutDown();

private:
    bool startCustomerDisplayIfAsked(const QStringList &arguments);
    void setUpMainWindow();
    void startMainApplication(std::unique_ptr<LocalDatabase> db);

    Engine &m_engine;
    BootstrapHooks m_hooks;
    std::unique_ptr<AppScope> m_scope;
    Outcome m_outcome = Outcome::Running;
    bool m_choresScheduled = false;
    ChoreDelays m_delays;
};

// The secondary-window test: the customer display's argument object when the arguments ask for
// one, none otherwise. Throws nlohmann::json::parse_error for window arguments that are not JSON.
std::optional<Json> customerDisplayArguments(const QStringList &arguments);

// The process's one runtime (none before appMain).
AppRuntime *appRuntime();
