#pragma once
// Self-update: the update feed, the process-wide update state and the entry points that the
// start-up and the personal page call. The download and unpacking live in update_package.h, the
// dialogs in update_dialogs.h.

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Overlay;

struct UpdateInfo {
    QString version;
    qint64 build = 0;
    QString url;
    std::optional<QString> sha256; // trimmed, lower case
    std::optional<qint64> size;    // bytes
    QString description;
    bool force = false;
};

struct AppUpdater {
    static inline bool updateInProgress = false;
    static inline std::optional<qint64> dismissedBuild;
};

// The feed answer read into an offered build; none when the answer names no complete build.
// The JSON text of the answer (a decoded object or a text that holds one).
std::optional<UpdateInfo> readUpdateInfo(const QByteArray &answer, QString *error = nullptr);

// The feed address with "format", "ver", "brand" and "shop" in its query.
QString updateFeedUrl(const QString &version, const QString &buildNumber);
// One check of the feed: a newer build, none, or the failure of the check itself (no answer, a
// refused or insecure address, an unreadable answer), which is also logged with "0xUPD2".
struct UpdateCheck {
    std::optional<UpdateInfo> info;
    std::exception_ptr failure;
};
// Checks run one after another: a check started while another runs waits for it first.
QCoro::Task<UpdateCheck> checkForUpdateOutcome();
// A newer build than the running one, or none; never fails (a failed check gives none).
QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();

// What the personal page's rows call. Both show their outcome themselves (loading overlay,
// toasts, dialogs) on `overlay`, and tell the caller what happened.
enum class ManualCheckResult { Busy, UpToDate, Offered, Failed };
QCoro::Task<ManualCheckResult> checkForUpdateManually(Overlay *overlay);
enum class ReinstallResult { Declined, Opened, Failed };
QCoro::Task<ReinstallResult> reinstallFromWeb(Overlay *overlay);

// Shows the update dialog on the application's overlay and runs the update when accepted; a
// declined offer sets AppUpdater::dismissedBuild.
QCoro::Task<> offerUpdate(UpdateInfo info);
// The update run: download, verification, unpacking and hand-over. Refused (toast) while
// another run is in progress.
QCoro::Task<> runUpdate(UpdateInfo info, Overlay *overlay);
// Copies "updater.exe" into the runner folder, checks the copy, starts it; false when there is
// no updater to start (the Linux build) or the copy fails.
bool launchUpdater(const QString &installRoot);
// The updater's command line for an installation root (each key and value its own argument).
QStringList updaterArguments(const QString &installRoot);
QString updaterLogPath();
QString progressText(qint64 received, qint64 total);

// "updates" in the data folder (in the temporary folder when there is none); not created.
QString updateWorkDir();

// The installer's download address that the reinstall opens.
inline constexpr const char *kInstallerUrl = "https://download.quellark.com/exe/setup.exe";

// What the update run needs of the process; the composition root and tests replace them.
struct UpdateProcessHooks {
    std::function<QString()> installDir;   // the running executable's folder
    std::function<QString()> executable;   // the running executable
    std::function<qint64()> processId;
    std::function<bool(const QString &program, const QStringList &args, const QString &workDir)> startDetached;
    // Opens an address in the browser through the system shell.
    std::function<bool(const QString &url, QString *error)> openInShell;
    // The ordinary close of the application (database close and snapshot, window destroyed).
    std::function<void()> closeApplication;
    // How the process ends once the close is over (or its time is up); empty: at once, without
    // the libraries' teardown.
    std::function<void(int code)> exitProcess;
    int exitDelayMs = 1200;
    int closeLimitMs = 8000;
    // The overlay that offers appear on (the main window's).
    std::function<Overlay *()> overlay;
};
UpdateProcessHooks &updateProcessHooks();
