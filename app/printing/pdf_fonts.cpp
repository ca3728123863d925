#include "printing/pdf_fonts.h"

#include "core/debug_console.h"

#include <QCoro/QCoroFuture>

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace {

bool g_warm = false;
bool g_running = false;

QString firstExisting(std::initializer_list<const char *> candidates)
{
    for (const char *c : candidates)
        if (QFile::exists(QString::fromUtf8(c)))
            return QString::fromUtf8(c);
    return QString::fromUtf8(*candidates.begin());
}

// Reads a whole file so the font is in memory when the first receipt is laid out.
QString readFont(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return path + QStringLiteral(": ") + f.errorString();
    qint64 total = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        if (chunk.isEmpty())
            break;
        total += chunk.size();
    }
    return total > 0 ? QString() : path + QStringLiteral(": empty font file");
}

QString readFontFiles(PdfFontFiles files)
{
    QString e = readFont(files.regular);
    const QString b = readFont(files.bold);
    if (!b.isEmpty())
        e = e.isEmpty() ? b : e + QStringLiteral("; ") + b;
    return e;
}

} // namespace

PdfFontFiles pdfFontFiles()
{
    return {firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"}),
            firstExisting({"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                           "/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc"})};
}

bool pdfFontsWarm()
{
    return g_warm;
}

QCoro::Task<> warmUpPdfFonts()
{
    if (g_warm || g_running)
        co_return;
    g_running = true;
    try {
        // Named future: g++ 12 destroys temporaries of a co_await expression twice.
        QFuture<QString> future = QtConcurrent::run(&readFontFiles, pdfFontFiles());
        const QString error = co_await future;
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        g_warm = true;
        debugConsole(QStringLiteral("PdfFonts: warmed up (regular + bold)"));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("PdfFonts: init failed: ") + QString::fromUtf8(e.what())
                     + QStringLiteral(" (retried at the next print)"));
    }
    g_running = false;
}
