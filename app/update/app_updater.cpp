/*
 * Asks the update feed for a newer build, offers it, downloads and unpacks it, and hands over to a
 * separate updater process before this one ends. A check builds its address in updateFeedUrl(),
 * reads the answer with readUpdateInfo() and compares builds in checkForUpdateOutcome(); an
 * accepted offer goes on to runUpdate() and launchUpdater(). Checks queue at a shared gate, while
 * AppUpdater::updateInProgress admits a single run. Overlays can vanish during a wait, so they are
 * held in QPointers and tested again afterwards. Process and shell calls go through hooks that can
 * be replaced.
 */
#include "update/app_updater.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/dotenv.h"
#include "core/folders.h"
#include "core/json_fields.h"
#include "core/kv_store.h"
#include "core/lenient_json.h"
#include "core/package_info.h"
#include "core/process_end.h"
#include "core/startup_log.h"
#include "server/api_error.h"
#include "server/server_config.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "update/update_dialogs.h"
#include "update/update_http.h"
#include "update/update_package.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <utility>

namespace {

const QString kProgressTag = QStringLiteral("update_progress");
const QString kOfferTag = QStringLiteral("update_offer");

// Lets checks run one after another.
class CheckGate : public QObject {
    Q_OBJECT
public:
    bool busy = false;
    // The flag is cleared before the signal, because a waiting check may resume inside the emit
    // and tests the flag at once.
    void release()
    {
        busy = false;
        emit released();
    }
signals:
    void released();
};

CheckGate &checkGate()
{
    static CheckGate *gate = new CheckGate;
    return *gate;
}

// The answer may be the object itself or a JSON string that holds the object's text, which is then
// parsed a second time. Anything else throws, so that checkForUpdateOutcome() reports a failure
// and not the absence of an update.
Json decodeObject(const QByteArray &answer)
{
    Json body = Json::parse(answer.constData(), answer.constData() + answer.size());
    if (body.is_string())
        body = Json::parse(body.get<std::string>());
    if (!body.is_object())
        throw std::runtime_error("update feed answer is not a JSON object");
    return body;
}

QString readBuiltInBase()
{
    // The built-in server address, as the rest of the client knows it.
    return serverBaseUrl();
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

UpdateProcessHooks &updateProcessHooks()
{
    // Filled once, on first use, and handed out by reference: a hook replaced through that
    // reference is what later calls find.
    static UpdateProcessHooks hooks = [] {
        UpdateProcessHooks h;
        h.installDir = [] { return executableDirPath(); };
        h.executable = [] { return QCoreApplication::applicationFilePath(); };
        h.processId = [] { return QCoreApplication::applicationPid(); };
        h.startDetached = [](const QString &program, const QStringList &args, const QString &workDir) {
            return QProcess::startDetached(program, args, workDir);
        };
        h.openInShell = [](const QString &url, QString *error) {
#ifdef Q_OS_WIN
            const QString shell = QStringLiteral("explorer");
#else
            const QString shell = QStringLiteral("xdg-open");
#endif
            QProcess process;
            process.setProgram(shell);
            process.setArguments({url});
            qint64 pid = 0;
            if (process.startDetached(&pid))
                return true;
            if (error)
                *error = process.errorString();
            return false;
        };
        // exit() only asks the event loop to end; the process lives on until the loop has
        // returned, which is why exitForUpdater() also sets a time limit.
        h.closeApplication = [] { QCoreApplication::exit(0); };
        h.overlay = [] { return Overlay::of(nullptr); };
        return h;
    }();
    return hooks;
}

// An empty result means that no update is announced or that the entry lacks something essential;
// an answer that is no JSON object throws instead.
std::optional<UpdateInfo> readUpdateInfo(const QByteArray &answer, QString *error)
{
    const Json body = decodeObject(answer);
    (void)error;
    if (!flagAt(body, "has_update"))
        return std::nullopt;
    UpdateInfo info;
    info.version = textAt(body, "version");
    info.url = textAt(body, "url");
    // An integer or a whole number as text; a real such as 120.0 is no build number.
    const std::optional<qint64> build = parseWholeText(textAt(body, "build"));
    // Version, address and a build of at least 1 are required. The digest and the size below are
    // optional and stay unset when absent or unusable, so later steps can tell "not given" from a
    // value.
    if (info.version.isEmpty() || info.url.isEmpty() || !build || *build < 1)
        return std::nullopt;
    info.build = *build;
    // Trimmed and lower-cased here, so that later steps meet one spelling of the digest whatever
    // the feed writes.
    const QString sha = textAt(body, "sha256").trimmed().toLower();
    if (!sha.isEmpty())
        info.sha256 = sha;
    const std::optional<qint64> size = parseWholeText(textAt(body, "size"));
    if (size && *size >= 1)
        info.size = *size;
    info.description = textAt(body, "description");
    info.force = flagAt(body, "force");
    return info;
}

QString updateFeedUrl(const QString &version, const QString &buildNumber)
{
    QString address;
    // A feed address of its own wins; otherwise the fixed path is appended to API_URL or, without
    // that, to the built-in server address. The built-in address also serves when reading the
    // settings throws.
    try {
        const QString feed = DotEnv::get(QStringLiteral("UPDATE_FEED_URL")).trimmed();
        address = !feed.isEmpty() ? feed
                                  : DotEnv::get(QStringLiteral("API_URL"), readBuiltInBase()).trimmed() +
                                        QStringLiteral("/api/update/appcast");
    } catch (const std::exception &) {
        address = readBuiltInBase() + QStringLiteral("/api/update/appcast");
    }
    QString shop;
    QString brand;
    // Both values are filled as they are found, so a brand record that cannot be read leaves the
    // shop already found in the query. The brand named in the shop record goes before the
    // separately stored one.
    try {
        KVStore &kv = KVStore::instance();
        const std::optional<QString> shopText = kv.getString(QStringLiteral("current_shop"));
        if (shopText && !shopText->isEmpty()) {
            const Json s = Json::parse(shopText->toStdString());
            if (!s.is_object())
                throw std::runtime_error("current_shop is not an object");
            shop = textAt(s, "code");
            if (shop.isEmpty())
                shop = textAt(s, "id");
            brand = textAt(s, "brand_code");
        }
        if (brand.isEmpty()) {
            const std::optional<QString> brandText = kv.getString(QStringLiteral("current_brand"));
            if (brandText && !brandText->isEmpty()) {
                const Json b = Json::parse(brandText->toStdString());
                if (!b.is_object())
                    throw std::runtime_error("current_brand is not an object");
                brand = textAt(b, "brand_code");
                if (brand.isEmpty())
                    brand = textAt(b, "code");
            }
        }
    } catch (const std::exception &e) {
        // Without the store or with an unreadable record the query just goes without them.
        debugConsole(QStringLiteral("检查更新的门店参数不可读: ") + exceptionText(e));
    }
    QUrl url(address);
    QUrlQuery query(url);
    // Removing the key first makes it appear once. Parameters already in a configured address
    // survive: "?format=xml&channel=beta" keeps channel=beta, while format becomes json.
    auto set = [&query](const QString &key, const QString &value) {
        query.removeAllQueryItems(key);
        query.addQueryItem(key, value);
    };
    set(QStringLiteral("format"), QStringLiteral("json"));
    set(QStringLiteral("ver"), QStringLiteral("v") + version + QLatin1Char('+') + buildNumber);
    if (!brand.isEmpty())
        set(QStringLiteral("brand"), brand);
    if (!shop.isEmpty())
        set(QStringLiteral("shop"), shop);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// The result has three forms: info set for a newer build, failure set when the check broke down,
// and neither when there is nothing newer. Callers must look at failure before they call the
// version current.
QCoro::Task<UpdateCheck> checkForUpdateOutcome()
{
    CheckGate &gate = checkGate();
    // A loop and not a single test: one release can wake several waiting checks, the first of them
    // sets busy again, and the others have to go on waiting.
    while (gate.busy) {
        auto released = qCoro(&gate, &CheckGate::released);
        co_await released;
    }
    gate.busy = true;
    UpdateCheck result;
    try {
        const PackageInfo package = packageInfo();
        const qint64 running = package.buildNumber;
        const QUrl url(updateFeedUrl(package.version, QString::number(package.buildNumber)));
        QCoro::Task<QByteArray> fetch = fetchUpdateFeed(url);
        const QByteArray answer = co_await std::move(fetch);
        const std::optional<UpdateInfo> info = readUpdateInfo(answer);
        if (info) {
            // The build number alone decides, not the version text: with build 120 running, 121 is
            // passed on, while 120 and 119 are logged and ignored.
            if (info->build > running)
                result.info = info;
            else
                debugConsole(QStringLiteral("0xUPD1: 服务端下发版本不高于当前版本，忽略 (%1 <= %2)").arg(info->build).arg(running));
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xUPD2: 检查更新失败: ") + QString::fromUtf8(e.what()));
        result.failure = std::current_exception();
    }
    // Reached after success and failure alike, because the catch above keeps exceptions from
    // leaving. An exit that skipped this line would leave the later checks waiting for good.
    gate.release();
    co_return result;
}

// Drops the failure, so a check that broke down looks the same as one without an update;
// checkForUpdateManually() uses the fuller outcome for that reason.
QCoro::Task<std::optional<UpdateInfo>> checkForUpdate()
{
    QCoro::Task<UpdateCheck> check = checkForUpdateOutcome();
    const UpdateCheck outcome = co_await std::move(check);
    co_return outcome.info;
}

QCoro::Task<ManualCheckResult> checkForUpdateManually(Overlay *overlay)
{
    QPointer<Overlay> o(overlay);
    if (AppUpdater::updateInProgress) {
        if (o)
            o->showToast(QStringLiteral("更新正在进行中，请稍候"));
        co_return ManualCheckResult::Busy;
    }
    if (o)
        o->showLoading(QStringLiteral("正在检查更新..."));
    QCoro::Task<UpdateCheck> check = checkForUpdateOutcome();
    const UpdateCheck outcome = co_await std::move(check);
    const std::optional<UpdateInfo> &info = outcome.info;
    if (o)
        o->hideLoading();
    // A check that could not ask the feed is no answer that the version is current.
    if (outcome.failure) {
        showFailure(o, QStringLiteral("检查更新失败: "), outcome.failure);
        co_return ManualCheckResult::Failed;
    }
    if (!info) {
        if (o)
            o->showToast(QStringLiteral("当前已是最新版本"));
        co_return ManualCheckResult::UpToDate;
    }
    // The wait covers the dialog and, after a yes, the whole run. Offered therefore says that the
    // offer was made, not that it was accepted or that the update succeeded.
    QCoro::Task<> offer = offerUpdate(*info);
    co_await std::move(offer);
    co_return ManualCheckResult::Offered;
}

QCoro::Task<> offerUpdate(UpdateInfo info)
{
    QPointer<Overlay> overlay(updateProcessHooks().overlay ? updateProcessHooks().overlay() : nullptr);
    if (!overlay || !overlay->host())
        co_return;
    if (overlay->isShown(kOfferTag) || AppUpdater::updateInProgress)
        co_return; // one offer at a time; a run already under way is not offered again
    DialogOptions options;
    options.tag = kOfferTag;
    // A forced update closes neither by a tap beside the dialog nor by Escape, which leaves the
    // dialog's own controls.
    options.dismissOnBackgroundTap = !info.force;
    options.dismissOnEscape = !info.force;
    auto shown = overlay->showDialog(new UpdateDialog(info), options);
    const std::optional<bool> accepted = co_await shown;
    if (accepted && *accepted && overlay) {
        QCoro::Task<> run = runUpdate(info, overlay.data());
        co_await std::move(run);
        co_return;
    }
    // Reached for a no, for a dialog closed without an answer, and also for a yes whose overlay
    // has gone meanwhile.
    AppUpdater::dismissedBuild = info.build;
}

QString progressText(qint64 received, qint64 total)
{
    auto mb = [](qint64 bytes) { return QString::number(static_cast<double>(bytes) / 1024.0 / 1024.0, 'f', 1); };
    // Without a known total no percentage can be given, so only the received amount is shown.
    if (total < 1)
        return QStringLiteral("正在下载更新包（%1 MB）").arg(mb(received));
    double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    // More bytes than announced still show as 100. The percentage is cut, not rounded, so 99.9
    // shows as 99; 5242880 of 20971520 bytes show as 25% and 5.0/20.0 MB.
    percent = std::clamp(percent, 0.0, 100.0);
    return QStringLiteral("正在下载更新包 %1%（%2/%3 MB）").arg(static_cast<int>(percent)).arg(mb(received), mb(total));
}

QString updaterLogPath()
{
    const QString local = envVar("LOCALAPPDATA");
    if (!local.isEmpty())
        return local + QLatin1Char('/') + QLatin1String(kDataFolderName) + QStringLiteral("/logs/updater.log");
    return tempFolderPath() + QStringLiteral("/logs/updater.log");
}

QStringList updaterArguments(const QString &installRoot)
{
    // Pairs of flag and value: the unpacked folder is the source, the install folder the
    // destination, and the executable is the path of the program now running.
    const UpdateProcessHooks &h = updateProcessHooks();
    return {QStringLiteral("--pid"), QString::number(h.processId()),
            QStringLiteral("--src"), nativePath(installRoot),
            QStringLiteral("--dst"), nativePath(h.installDir()),
            QStringLiteral("--exe"), nativePath(h.executable()),
            QStringLiteral("--log"), nativePath(updaterLogPath()),
            QStringLiteral("--wait"), QStringLiteral("60000")};
}

// Returns false when the updater is missing or cannot be copied, which runUpdate() reports as
// automatic installation not being supported. A copy that cannot be started throws instead and is
// reported as a failed update.
bool launchUpdater(const QString &installRoot)
{
    const UpdateProcessHooks &h = updateProcessHooks();
    const QString source = h.installDir() + QStringLiteral("/updater.exe");
    if (!QFileInfo(source).isFile()) {
        debugConsole(QStringLiteral("0xUPD7: 未找到 updater.exe，无法自动更新"));
        return false;
    }
    const QString runner = updateWorkDir() + QStringLiteral("/runner");
    QDir().mkpath(runner);
    // The updater runs from a copy in the work folder, because Windows locks the file of a running
    // program and the one in the install folder could then not be replaced.
    const QString copy = runner + QStringLiteral("/updater.exe");
    try {
        // QFile::copy() does not overwrite, so an older copy has to go first; where it cannot be
        // removed, the launch is given up.
        if (QFileInfo::exists(copy) && !QFile::remove(copy))
            throw std::runtime_error("the older copy cannot be replaced");
        QFile in(source);
        if (!in.copy(copy))
            throw std::runtime_error(in.errorString().toStdString());
        // The copy is what runs: it must be the installed updater, byte for byte.
        if (sha256OfFileBlocking(copy) != sha256OfFileBlocking(source)) {
            // Removed at once, so that no differing copy stays behind in the runner folder.
            QFile::remove(copy);
            throw std::runtime_error("the copy differs from the installed updater.exe");
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xUPD8: 拷贝 updater.exe 失败: ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (!h.startDetached(copy, updaterArguments(installRoot), runner))
        throw std::runtime_error("updater.exe could not be started");
    StartupLog::mark(QStringLiteral("updater 已启动，主程序准备退出以完成更新"));
    return true;
}

namespace {

// Lives as long as the dialog is open, so runUpdate() starts it on the side and does not wait for
// it. The overlay is used without a test and must be present at the call.
QCoro::Task<> showProgressOverlay(QPointer<Overlay> overlay, QWidget *content)
{
    DialogOptions options;
    options.tag = kProgressTag;
    options.dismissOnBackgroundTap = false;
    options.dismissOnEscape = false;
    auto shown = overlay->showDialog(content, options);
    co_await shown;
}

// Ends the process for the updater: the ordinary close first (database, snapshot, window), and
// a hard exit when that does not end the event loop in time. Either way the database close
// itself is waited for (up to its limit): the updater replaces the files under it.
void exitForUpdater()
{
    UpdateProcessHooks &h = updateProcessHooks();
    // Whichever comes first ends the process; a test's exit returns, and the other then does nothing.
    auto ended = std::make_shared<bool>(false);
    auto end = [ended] {
        if (std::exchange(*ended, true))
            return;
        endProcessAfterClose(0, updateProcessHooks().exitProcess);
    };
    // Connected before the close is requested, so that the signal cannot be missed.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, end);
    if (h.closeApplication)
        h.closeApplication();
    QTimer::singleShot(h.closeLimitMs, qApp, end);
}

} // namespace

QCoro::Task<> runUpdate(UpdateInfo info, Overlay *overlayPtr)
{
    QPointer<Overlay> overlay(overlayPtr);
    if (AppUpdater::updateInProgress) {
        if (overlay)
            overlay->showToast(QStringLiteral("更新正在进行中，请稍候"));
        co_return;
    }
    // Set before the first wait, so a second call made during this run is turned away above. The
    // endings below clear it again, except the one with the updater launched.
    AppUpdater::updateInProgress = true;
    // Shared with the cancel button, which may be pressed at any point of the run.
    struct RunState {
        UpdateCancelToken cancel;
        bool cancelRequested = false;
        bool downloading = true;
    };
    // Owned jointly by this coroutine and the button's callback, so a press finds the flags and
    // the token alive even when the run has already ended.
    auto state = std::make_shared<RunState>();
    QPointer<UpdateCancelToken> cancel(&state->cancel);
    QPointer<UpdateProgressDialog> dialog = new UpdateProgressDialog([state] {
        if (!state->downloading)
            return; // verification and unpacking run to their end
        // Noted before the cancel goes out, so that the handler of the aborted download finds it
        // and speaks of a cancellation, not of a network problem.
        state->cancelRequested = true;
        state->cancel.cancel(QStringLiteral("用户取消"));
    });
    if (overlay)
        spawnGuarded(showProgressOverlay(overlay, dialog.data()));
    auto setText = [dialog](const QString &text) {
        if (dialog)
            dialog->setProgressText(text);
    };
    // With an overlay the dialog is dismissed by its tag; without one it was never shown and has
    // no owner, so it is deleted here.
    auto closeDialog = [overlay, dialog] {
        if (overlay)
            overlay->dismissByTag(kProgressTag);
        else
            delete dialog.data();
    };

    bool launched = false;
    try {
        QString package;
        // The inner try singles out HTTP errors of the download, which may be the user's own
        // cancel. Other exceptions, and those of unpacking and launching, go to the outer catch.
        try {
            QCoro::Task<QString> download = downloadPackage(info, cancel, [setText](qint64 r, qint64 t) { setText(progressText(r, t)); });
            package = co_await std::move(download);
        } catch (const UpdateHttpError &e) {
            state->downloading = false;
            closeDialog();
            AppUpdater::updateInProgress = false;
            if (state->cancelRequested || e.isCancel()) {
                if (overlay)
                    overlay->showToast(QStringLiteral("已取消更新"));
                // A cancelled download counts as a dismissal of this build, like a declined offer;
                // a download that failed by itself does not.
                AppUpdater::dismissedBuild = info.build;
            } else {
                StartupLog::markError(QStringLiteral("升级包下载失败"), QString::fromUtf8(e.what()));
                if (overlay)
                    overlay->showToast(QStringLiteral("下载更新失败，请检查网络后重试"));
            }
            co_return;
        }
        state->downloading = false;
        setText(QStringLiteral("正在校验并解压更新包..."));
        QCoro::Task<QString> unpack = unpackPackage(info, package);
        const QString root = co_await std::move(unpack);
        setText(QStringLiteral("准备重启完成安装..."));
        launched = launchUpdater(root);
    } catch (const std::exception &e) {
        closeDialog();
        AppUpdater::updateInProgress = false;
        StartupLog::markError(QStringLiteral("升级失败"), QString::fromUtf8(e.what()), QStringLiteral("runUpdate"));
        showFailure(overlay, QStringLiteral("更新失败："), e);
        co_return;
    }
    closeDialog();
    if (launched) {
        if (overlay)
            overlay->showToast(QStringLiteral("更新程序已启动，即将自动重启"));
        // updateInProgress stays set: nothing else may touch the update folder until we are gone.
        QTimer::singleShot(updateProcessHooks().exitDelayMs, qApp, [] { exitForUpdater(); });
        co_return;
    }
    // Only a false from launchUpdater() leads here: the package is unpacked, but this installation
    // has no updater that could be run.
    if (overlay)
        overlay->showToast(QStringLiteral("当前版本不支持自动安装，请联系客服获取安装包"));
    AppUpdater::updateInProgress = false;
}

// Declined also covers a missing overlay, a dialog closed without an answer, and an overlay that
// vanished while the question was open.
QCoro::Task<ReinstallResult> reinstallFromWeb(Overlay *overlayPtr)
{
    QPointer<Overlay> overlay(overlayPtr);
    if (!overlay)
        co_return ReinstallResult::Declined;
    auto shown = overlay->showDialog(new ReinstallDialog);
    const std::optional<bool> answer = co_await shown;
    if (!answer || !*answer || !overlay)
        co_return ReinstallResult::Declined;
    overlay->showLoading(QStringLiteral("正在准备下载..."));
    QString error;
    // Success means that the shell program was started, not that the page opened or that anything
    // was downloaded.
    const bool opened = updateProcessHooks().openInShell(QString::fromLatin1(kInstallerUrl), &error);
    if (!overlay)
        co_return opened ? ReinstallResult::Opened : ReinstallResult::Failed;
    overlay->hideLoading();
    if (opened) {
        overlay->showToast(QStringLiteral("已打开浏览器，请下载并运行安装程序"));
        co_return ReinstallResult::Opened;
    }
    const std::runtime_error failure(error.toStdString());
    showFailure(overlay, QStringLiteral("打开安装包失败: "), failure);
    debugConsole(QStringLiteral("Reinstall ERROR: ") + error);
    co_return ReinstallResult::Failed;
}

QString updateWorkDir()
{
    const QString data = dataFolderPath();
    if (!data.isEmpty())
        return data + QStringLiteral("/updates");
    // The temporary folder is shared with other programs, so the data folder's name is put in
    // between to keep the updates apart.
    return tempFolderPath() + QLatin1Char('/') + QLatin1String(kDataFolderName) + QStringLiteral("/updates");
}

#include "app_updater.moc"
