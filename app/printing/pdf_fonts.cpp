#include "printing/pdf_fonts.h"

#include "core/debug_console.h"

#include <QCoro/QCoroSignal>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

#include <exception>
#include <memory>
#include <thread>

namespace {

bool g_warm = false;
std::optional<ReceiptFont> g_font;
QStringList g_testFiles;
std::chrono::milliseconds g_loadDelay{0};

// Where the Windows program looks for the receipt font.
struct WindowsFolders {
    QString windowsFonts; // the Windows font folder
    QString shippedFonts; // the install folder's fonts, registered when the program starts
};
std::optional<WindowsFolders> g_testWindowsFolders;

constexpr const char *kShippedFamily = "Noto Sans CJK SC";

QString shippedNoto(const QString &shippedFonts)
{
    return QDir::toNativeSeparators(QDir(shippedFonts).filePath(QStringLiteral("NotoSansCJK-Regular.ttc")));
}

// The folders of the Windows choice: the test's, or the program's on Windows; none on Linux.
std::optional<WindowsFolders> windowsFolders()
{
    if (g_testWindowsFolders)
        return g_testWindowsFolders;
#ifdef _WIN32
    return WindowsFolders{QStringLiteral("C:\\Windows\\Fonts"), QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")};
#else
    return std::nullopt;
#endif
}
// A load started before the test's file list changed must not set the font of the new list.
int g_generation = 0;

// What a load on the worker thread found, and its console lines for the UI thread to write.
struct LoadOutcome {
    std::optional<ReceiptFont> font;
    QStringList log;
};

// The one running load; its waiters share its outcome.
class FontLoad : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    ReceiptFont font;
signals:
    void done();
};
std::shared_ptr<FontLoad> g_load;

QString firstExisting(std::initializer_list<const char *> candidates)
{
    for (const char *c : candidates)
        if (QFile::exists(QString::fromUtf8(c)))
            return QString::fromUtf8(c);
    return QString::fromUtf8(*candidates.begin());
}

#ifndef _WIN32
struct SystemFont {
    QString path;
    QString family;
};

// The file and family fontconfig picks for `family` when it is a CJK font it already holds.
std::optional<SystemFont> fontconfigMatch(const char *family)
{
    // Through Qt's font database first, which loads fontconfig's configuration under its lock:
    // FcInit racing the UI thread's first text layout would parse the whole configuration a
    // second time, in parallel, and keep both copies for a while.
    QFontDatabase::families();
    if (!FcInit())
        return std::nullopt;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *file = nullptr;
    FcChar8 *matchedFamily = nullptr;
    std::optional<SystemFont> found;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
        && FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(matchedFamily));
        if (name.contains(QLatin1String("CJK")))
            found = SystemFont{QString::fromUtf8(reinterpret_cast<const char *>(file)), name};
    }
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}
#endif

// Registers a font file by its path: Qt's font database maps the file when a PDF draws with
// it, so its bytes never sit in the heap. Two attempts, 150 ms apart.
std::optional<ReceiptFont> registerFontFile(const QString &path, QStringList &log)
{
    if (!QFile::exists(path))
        return std::nullopt;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            // Prefer the Simplified Chinese face of a collection.
            QString family = families.first();
            for (const QString &f : families) {
                if (f.endsWith(QLatin1String(" SC")) && !f.contains(QLatin1String("Mono"))) {
                    family = f;
                    break;
                }
            }
            return ReceiptFont{family, path, false};
        }
        QFile file(path);
        const QString error = !file.open(QIODevice::ReadOnly) ? file.errorString()
            : file.size() == 0                                ? QStringLiteral("empty font file")
                                                              : QStringLiteral("not a TrueType font");
        log << QStringLiteral("PdfFonts: 加载字体失败 ") + path + QStringLiteral(" (第 ") + QString::number(attempt)
                + QStringLiteral("/2 次): ") + error;
        if (attempt == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return std::nullopt;
}

#ifdef _WIN32
// The fonts folder of the install folder, beside the program.
QString shippedFontFile(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/") + name;
}
#endif

// The Windows choice, on a worker thread.
std::optional<ReceiptFont> loadWindowsFont(const WindowsFolders &folders, QStringList &log)
{
    const QString shipped = shippedNoto(folders.shippedFonts);
    for (const QString &path : windowsReceiptFontFiles(folders.windowsFonts, folders.shippedFonts)) {
        // The program registered the install folder's fonts when it started: no second copy.
        if (path == shipped && QFile::exists(path) && QFontDatabase::hasFamily(QLatin1String(kShippedFamily)))
            return ReceiptFont{QLatin1String(kShippedFamily), path, false};
        if (std::optional<ReceiptFont> font = registerFontFile(path, log))
            return font;
    }
    return std::nullopt;
}

// Runs on a worker thread.
LoadOutcome loadOnWorker(QStringList testFiles, std::optional<WindowsFolders> windows, std::chrono::milliseconds delay)
{
    LoadOutcome out;
    try {
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        if (testFiles.isEmpty() && windows) {
            out.font = loadWindowsFont(*windows, out.log);
            return out;
        }
#ifndef _WIN32
        if (testFiles.isEmpty()) {
            if (std::optional<SystemFont> system = fontconfigMatch(kShippedFamily)) {
                out.font = ReceiptFont{system->family, system->path, false};
                return out;
            }
        }
#endif
        for (const QString &path : testFiles.isEmpty() ? receiptFontFiles() : testFiles) {
            out.font = registerFontFile(path, out.log);
            if (out.font)
                return out;
        }
    } catch (const std::exception &e) {
        out.log << QStringLiteral("PdfFonts: 加载字体失败: ") + QString::fromUtf8(e.what());
    }
    return out;
}

// The running load, or a new one when none runs (a failed load is tried again).
std::shared_ptr<FontLoad> startLoad()
{
    if (g_load && !g_load->finished)
        return g_load;
    auto load = std::make_shared<FontLoad>();
    g_load = load;
    FontLoad *l = load.get();
    auto *watcher = new QFutureWatcher<LoadOutcome>(l);
    QObject::connect(watcher, &QFutureWatcherBase::finished, l, [l, watcher, generation = g_generation] {
        const LoadOutcome out = watcher->future().resultCount() > 0 ? watcher->result() : LoadOutcome{};
        watcher->deleteLater();
        for (const QString &line : out.log)
            debugConsole(line);
        if (out.font) {
            debugConsole(QStringLiteral("PdfFonts: ✅ 已加载中文字体 ") + out.font->path);
            if (generation == g_generation)
                g_font = out.font;
            l->font = *out.font;
        } else {
            debugConsole(QStringLiteral("PdfFonts: ⚠️ 未能加载中文字体，回退 helvetica，中文可能乱码"));
            l->font = ReceiptFont{QStringLiteral("Helvetica"), QString(), true};
        }
        l->finished = true;
        emit l->done();
    });
    watcher->setFuture(QtConcurrent::run(loadOnWorker, g_testFiles, windowsFolders(), g_loadDelay));
    return load;
}

} // namespace

PdfFontFiles pdfFontFiles()
{
#ifdef _WIN32
    return {shippedFontFile(QStringLiteral("NotoSansCJK-Regular.ttc")), shippedFontFile(QStringLiteral("NotoSansCJK-Bold.ttc"))};
#endif
    return {firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"}),
            firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                           "/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc"})};
}

QStringList windowsReceiptFontFiles(const QString &windowsFonts, const QString &shippedFonts)
{
    // The till's own Chinese fonts first; the shipped one is for a system without them (wine).
    QStringList files;
    const QDir system(windowsFonts);
    for (const char *name : {"simhei.ttf", "simsun.ttf", "msyh.ttf"})
        files << QDir::toNativeSeparators(system.filePath(QLatin1String(name)));
    files << shippedNoto(shippedFonts);
    return files;
}

void setWindowsFontFoldersForTesting(const QString &windowsFonts, const QString &shippedFonts)
{
    if (windowsFonts.isEmpty() && shippedFonts.isEmpty())
        g_testWindowsFolders.reset();
    else
        g_testWindowsFolders = WindowsFolders{windowsFonts, shippedFonts};
    setReceiptFontFilesForTesting({});
}

QStringList receiptFontFiles()
{
    if (!g_testFiles.isEmpty())
        return g_testFiles;
    if (const std::optional<WindowsFolders> windows = windowsFolders())
        return windowsReceiptFontFiles(windows->windowsFonts, windows->shippedFonts);
#ifdef _WIN32
    return {}; // windowsFolders() always names the folders there
#else
    QStringList files;
    if (std::optional<SystemFont> matched = fontconfigMatch("Noto Sans CJK SC"))
        files << matched->path;
    const QString fixed = pdfFontFiles().regular;
    if (!files.contains(fixed))
        files << fixed;
    return files;
#endif
}

void setReceiptFontFilesForTesting(const QStringList &files)
{
    g_testFiles = files;
    g_font.reset();
    g_load.reset();
    g_warm = false;
    ++g_generation;
}

void setReceiptFontLoadDelayForTesting(std::chrono::milliseconds delay)
{
    g_loadDelay = delay;
}

std::optional<ReceiptFont> heldReceiptFont()
{
    return g_font;
}

QCoro::Task<ReceiptFont> loadReceiptFont()
{
    // co_return of a non-const lvalue moves from it (QCoro's forwarding return_value): hand out
    // copies, never the cached font or the shared load's result itself.
    if (g_font) {
        ReceiptFont held = *g_font;
        co_return held;
    }
    std::shared_ptr<FontLoad> load = startLoad();
    if (!load->finished) {
        FontLoad *l = load.get();
        co_await qCoro(l, &FontLoad::done);
    }
    ReceiptFont shared = load->font;
    co_return shared;
}

bool pdfFontsWarm()
{
    return g_warm;
}

QCoro::Task<> warmUpPdfFonts()
{
    if (g_warm)
        co_return;
    try {
        QCoro::Task<ReceiptFont> load = loadReceiptFont();
        co_await load;
        if (g_font) {
            // Start-up and the print service both ask; they share one load and one report.
            if (!g_warm)
                debugConsole(QStringLiteral("PdfFonts: ✅ 中文字体预热完成"));
            g_warm = true;
        } else {
            debugConsole(QStringLiteral("PdfFonts: ⚠️ 中文字体预热失败，将在下次打印时重试"));
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("PdfFonts: init failed: ") + QString::fromUtf8(e.what()));
    }
}

#include "pdf_fonts.moc"
