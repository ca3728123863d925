#include "printing/pdf_fonts.h"

#include "core/debug_console.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QFile>
#include <QFontDatabase>
#include <QObject>
#include <QTimer>

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

#include <memory>
#include <stdexcept>

namespace {

bool g_warm = false;
std::optional<ReceiptFont> g_font;
QStringList g_testFiles;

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
QString fontconfigFile(const char *family)
{
    QString path;
    if (!FcInit())
        return path;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcChar8 *file = nullptr;
    FcChar8 *matchedFamily = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
        && FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch
        && QString::fromUtf8(reinterpret_cast<const char *>(matchedFamily)).contains(QLatin1String("CJK")))
        path = QString::fromUtf8(reinterpret_cast<const char *>(file));
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}
#endif

QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

PdfFontFiles pdfFontFiles()
{
    return {firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"}),
            firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                           "/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc"})};
}

QStringList receiptFontFiles()
{
    if (!g_testFiles.isEmpty())
        return g_testFiles;
#ifdef _WIN32
    return {QStringLiteral("C:\\Windows\\Fonts\\simhei.ttf"), QStringLiteral("C:\\Windows\\Fonts\\simsun.ttf"),
            QStringLiteral("C:\\Windows\\Fonts\\msyh.ttf")};
#else
    QStringList files;
    const QString matched = fontconfigFile("Noto Sans CJK SC");
    if (!matched.isEmpty())
        files << matched;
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
    g_warm = false;
}

std::optional<ReceiptFont> heldReceiptFont()
{
    return g_font;
}

QCoro::Task<std::optional<ReceiptFont>> loadTtfFont(QString path)
{
    if (!QFile::exists(path))
        co_return std::nullopt;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QString error;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
        } else {
            const QByteArray bytes = file.readAll();
            const int id = bytes.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(bytes);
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
                co_return ReceiptFont{family, path, false};
            }
            error = bytes.isEmpty() ? QStringLiteral("empty font file") : QStringLiteral("not a TrueType font");
        }
        debugConsole(QStringLiteral("PdfFonts: 加载字体失败 ") + path + QStringLiteral(" (第 ") + QString::number(attempt)
                     + QStringLiteral("/2 次): ") + error);
        if (attempt == 1)
            co_await sleepMs(150);
    }
    co_return std::nullopt;
}

QCoro::Task<ReceiptFont> loadChineseFont()
{
    for (const QString &path : receiptFontFiles()) {
        QCoro::Task<std::optional<ReceiptFont>> load = loadTtfFont(path);
        std::optional<ReceiptFont> font = co_await load;
        if (font) {
            g_font = font;
            debugConsole(QStringLiteral("PdfFonts: ✅ 已加载中文字体 ") + path);
            co_return *font;
        }
    }
    debugConsole(QStringLiteral("PdfFonts: ⚠️ 未能加载中文字体，回退 helvetica，中文可能乱码"));
    co_return ReceiptFont{QStringLiteral("Helvetica"), QString(), true};
}

QCoro::Task<ReceiptFont> loadReceiptFont()
{
    // co_return of a non-const lvalue moves from it (QCoro's forwarding return_value): hand out
    // copies, never the cached font or the shared load's result itself.
    if (g_font) {
        ReceiptFont held = *g_font;
        co_return held;
    }
    std::shared_ptr<FontLoad> load = g_load;
    if (!load) {
        load = std::make_shared<FontLoad>();
        g_load = load;
        QCoro::Task<ReceiptFont> task = loadChineseFont();
        ReceiptFont font = co_await task;
        load->font = font;
        load->finished = true;
        if (g_load == load)
            g_load.reset();
        emit load->done();
        co_return font;
    }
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
            g_warm = true;
            debugConsole(QStringLiteral("PdfFonts: ✅ 中文字体预热完成"));
        } else {
            debugConsole(QStringLiteral("PdfFonts: ⚠️ 中文字体预热失败，将在下次打印时重试"));
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("PdfFonts: init failed: ") + QString::fromUtf8(e.what()));
    }
}

#include "pdf_fonts.moc"
