/*
 * Turns a failed start into log entries and a window that tells the user what to do.
 * showBootstrapFailure is the entry: it has the error text diagnosed, writes the logs and then
 * shows the window. The diagnosis recognises native library failures by the wording of the text,
 * decides by the error code where that is enough, and otherwise looks for the runtime DLLs on
 * disk. Any other error gives no diagnosis, and the window falls back to a general explanation.
 * The raw error text is shown in both cases.
 */
#include "app/startup_failure.h"

#include "embedding/engine.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/startup_log.h"
#include "ui/palette.h"
#include "ui/widget_blocks.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The order here is also the order in which missing files appear in the log and in the window.
const QStringList &runtimeFiles()
{
    static const QStringList files{QStringLiteral("vcruntime140.dll"), QStringLiteral("ucrtbase.dll"),
                                   QStringLiteral("api-ms-win-crt-runtime-l1-1-0.dll"),
                                   QStringLiteral("api-ms-win-crt-stdio-l1-1-0.dll"),
                                   QStringLiteral("api-ms-win-crt-string-l1-1-0.dll")};
    return files;
}

// Accepts both kinds of slash: "C:\app\x.dll" gives "C:\app". A bare file name gives ".", the
// current directory, and a file directly under "/" gives an empty string, which dllSearchDirs
// skips.
QString folderPart(const QString &path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? QStringLiteral(".") : path.left(cut);
}

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    QLabel *label = wrappedLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// One line for the logs. An absent error code is written as "unknown", and the missing part is
// left out when the list is empty.
QString NativeLoadDiagnosis::describe() const
{
    QString out = QStringLiteral("NativeRuntime: errorCode=")
        + (errorCode ? QString::number(*errorCode) : QStringLiteral("unknown")) + QStringLiteral(" library=") + library;
    if (!missingFiles.isEmpty())
        out += QStringLiteral(" missing=") + missingFiles.join(QLatin1Char(','));
    return out;
}

QString baseName(const QString &path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? path : path.mid(cut + 1);
}

// The diagnosis learns about the machine through this struct alone, so a caller can substitute its
// own folders or file check.
NativeLoadEnvironment currentNativeLoadEnvironment()
{
    return {executableDirPath(), envVar("SystemRoot"), [](const QString &p) { return QFile::exists(p); }};
}

// Lists the folders in which a runtime file counts as present: beside the library, beside the
// program, and System32. Empty entries and repeats are left out, so a library at "C:\app\x.dll"
// with the program in "C:\app" gives two folders. The comparison is by exact text; the same folder
// in another spelling is merely looked at twice.
QStringList dllSearchDirs(const QString &libraryPath, const NativeLoadEnvironment &env)
{
    const QString root = env.systemRoot.isEmpty() ? QStringLiteral("C:\\Windows") : env.systemRoot;
    QStringList out;
    for (const QString &dir : {folderPart(libraryPath), env.executableDir, root + QStringLiteral("\\System32")}) {
        if (!dir.isEmpty() && !out.contains(dir))
            out << dir;
    }
    return out;
}

// Returns nothing when the text does not report a failed library load. Otherwise the result has a
// title and a message, while the error code may be absent and the list of missing files empty.
std::optional<NativeLoadDiagnosis> diagnoseNativeLoadFailure(const QString &errorText,
                                                             const NativeLoadEnvironment &env)
{
    // Both patterns depend on the exact English wording of the error text. If that wording
    // changes, the failure is no longer recognised and the window shows its general explanation.
    static const QRegularExpression libRe(QStringLiteral("Failed to load dynamic library '([^']+)'"));
    static const QRegularExpression codeRe(QStringLiteral("error code (\\d+)"));
    const auto lib = libRe.match(errorText);
    if (!lib.hasMatch())
        return std::nullopt;
    NativeLoadDiagnosis d;
    d.library = lib.captured(1);
    const auto code = codeRe.match(errorText);
    if (code.hasMatch()) {
        bool ok = false;
        const qint64 n = code.captured(1).toLongLong(&ok);
        // A number too large for 64 bits fails to convert and leaves the code unset, just as if
        // the text had none.
        if (ok)
            d.errorCode = n;
    }
    // Comparing an empty optional with a number is false, so an unknown code passes both tests and
    // reaches the search for runtime files. The two codes handled here return early with
    // missingFiles empty, because they already name the cause.
    if (d.errorCode == 193) {
        d.title = QStringLiteral("程序组件版本不匹配");
        d.message = QStringLiteral("本机的 ") + baseName(d.library)
            + QStringLiteral(" 与程序位数不一致（32/64 位）。\n请重新安装最新的完整安装包（勿手工替换程序目录内的文件）。");
        return d;
    }
    if (d.errorCode == 2) {
        d.title = QStringLiteral("程序组件缺失");
        d.message = QStringLiteral("程序目录里找不到 ") + baseName(d.library)
            + QStringLiteral("，安装包可能不完整，或被安全软件删除。\n请重新安装最新的完整安装包。");
        return d;
    }
    // Other codes, such as 126 for a module that could not be found, can mean that a dependency of
    // the library is absent. One hit in any of the folders is enough for a file to count as
    // present; without a fileExists function all of them count as missing.
    const QStringList dirs = dllSearchDirs(d.library, env);
    for (const QString &file : runtimeFiles()) {
        bool found = false;
        for (const QString &dir : dirs) {
            if (env.fileExists && env.fileExists(dir + QLatin1Char('\\') + file)) {
                found = true;
                break;
            }
        }
        if (!found)
            d.missingFiles << file;
    }
    if (!d.missingFiles.isEmpty()) {
        d.title = QStringLiteral("缺少系统运行库（VC++ / UCRT）");
        d.message = QStringLiteral("处理办法（任选其一）：\n1) 联系技术支持索取最新完整安装包，覆盖安装后重启程序（新版安装包已内置这些运行库）；\n2) 或在本机安装 Microsoft Visual C++ 2015-2022 运行库（x64）后重启程序。");
    } else {
        d.title = QStringLiteral("程序启动失败（动态库依赖异常）");
        d.message = QStringLiteral("已确认 VC++ 运行库齐全，需要技术支持进一步排查。\n请把本页截图（含下方错误信息）发给技术支持。");
    }
    return d;
}

std::optional<NativeLoadDiagnosis> diagnoseNativeLoadFailure(const QString &errorText)
{
#if defined(Q_OS_WIN)
    return diagnoseNativeLoadFailure(errorText, currentNativeLoadEnvironment());
#else
    // The runtime files are a Windows matter: elsewhere only the bit-width and missing-library
    // diagnoses apply, and a runtime check would always report every file missing.
    NativeLoadEnvironment env = currentNativeLoadEnvironment();
    // With each file reported as present the missing-runtime result cannot occur, and codes other
    // than 193 and 2 end in the general dependency diagnosis.
    env.fileExists = [](const QString &) { return true; };
    return diagnoseNativeLoadFailure(errorText, env);
#endif
}

// Builds the whole page from the two arguments: icon, heading, explanation and technical details.
// Without a diagnosis the explanation is chosen from the error text itself.
StartupFailureApp::StartupFailureApp(QString failureText, std::optional<NativeLoadDiagnosis> diagnosis, QWidget *parent)
    : QWidget(parent), m_failureText(std::move(failureText)), m_diagnosis(std::move(diagnosis))
{
    setObjectName(QStringLiteral("startupFailureApp"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setWindowTitle(QString());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // The page follows the size of the viewport, so the labels wrap to the window's width. A short
    // page is centred by the stretches at its top and bottom, and a long error text can be
    // scrolled.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto *page = new QWidget(scroll);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(12);
    col->addStretch(1);

    auto *icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("failureIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(64, 64));
    col->addWidget(icon);

    auto *heading = centredLabel(m_diagnosis ? m_diagnosis->title : QStringLiteral("程序启动失败"), page);
    heading->setObjectName(QStringLiteral("failureTitle"));
    QFont hf = heading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.5);
    heading->setFont(hf);
    col->addWidget(heading);

    if (!m_diagnosis) {
        // Any one of these names in the error text selects the advice about disk space,
        // permissions and locked files. The match is case-sensitive.
        const bool dataFile = m_failureText.contains(QLatin1String("MDBX"))
            || m_failureText.contains(QLatin1String("DatabaseError"))
            || m_failureText.contains(QLatin1String("SQLiteException"));
        auto *explain = centredLabel(
            dataFile ? QStringLiteral("本地数据文件无法打开，自动备份重建也没成功（常见原因：磁盘空间不足、目录无写入权限、文件被其它程序占用）。\n请先清理磁盘后重启程序；仍不行请把下方错误截图发给技术支持：")
                     : QStringLiteral("请把下方错误信息截图发给技术支持："),
            page);
        explain->setObjectName(QStringLiteral("failureExplanation"));
        col->addWidget(explain);
    } else {
        if (!m_diagnosis->missingFiles.isEmpty()) {
            col->addWidget(centredLabel(QStringLiteral("本机缺少以下系统组件："), page));
            auto *missing = centredLabel(m_diagnosis->missingFiles.join(QStringLiteral("、")), page);
            missing->setObjectName(QStringLiteral("failureMissingFiles"));
            QFont mf = missing->font();
            mf.setBold(true);
            missing->setFont(mf);
            missing->setStyleSheet("color: @red700;"_qss);
            col->addWidget(missing);
        }
        auto *message = centredLabel(m_diagnosis->message, page);
        message->setObjectName(QStringLiteral("failureExplanation"));
        col->addWidget(message);
        col->addWidget(centredLabel(QStringLiteral("以下技术细节请截图发给技术支持："), page));
    }

    auto *details = centredLabel(m_failureText, page);
    details->setObjectName(QStringLiteral("failureDetails"));
    details->setStyleSheet("color: @red700;"_qss);
    // Lets the user select and copy the error text as well as take a screenshot of it.
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    col->addWidget(details);
    col->addStretch(1);
    scroll->setWidget(page);
}

// Exceptions from the diagnosis and from building the window are caught and logged separately, so
// a failed diagnosis still leads to a window with the general explanation.
void showBootstrapFailure(Engine &engine, const QString &errorText, const QString &stack)
{
    std::optional<NativeLoadDiagnosis> diagnosis;
    try {
        diagnosis = diagnoseNativeLoadFailure(errorText);
    } catch (...) {
        StartupLog::markError(QStringLiteral("native load diagnosis failed"), exceptionText(std::current_exception()));
    }
    QString crash = QStringLiteral("BootstrapError: ") + errorText;
    if (diagnosis)
        crash += QLatin1Char('\n') + diagnosis->describe();
    // The logs are written before the window is built, so the original error is on record even if
    // the window fails as well.
    appendCrashLog(crash, stack);
    StartupLog::markError(QStringLiteral("bootstrap failed, showing fallback window"), errorText, stack);
    if (diagnosis)
        StartupLog::mark(diagnosis->describe());
    try {
        auto *app = new StartupFailureApp(errorText, diagnosis);
        engine.setRootWidget(app);
        // The main application intercepts closing so it can close the database first; this
        // window has nothing to save, so a close request ends the program.
        WindowManager &wm = engine.windowManager();
        // Using the window manager as the context object ends the connection when it is destroyed,
        // so the captured reference is not used after that.
        QObject::connect(&wm, &WindowManager::closeRequested, &wm, [&wm] {
            // Interception must be switched off first; otherwise close() would be held back like
            // the user's own request.
            wm.setPreventClose(false);
            wm.close();
        });
    } catch (...) {
        StartupLog::markError(QStringLiteral("fallback window failed"), exceptionText(std::current_exception()));
    }
}
