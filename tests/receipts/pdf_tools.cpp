#include "pdf_tools.h"

#include "printing/pdf_fonts.h"

#include "tests/core/run_task.h"

#include <QDir>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace receipts_test {

namespace {

QString run(const QString &tool, const QStringList &args, QByteArray *stdoutBytes = nullptr)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    const QByteArray out = p.readAllStandardOutput();
    if (stdoutBytes)
        *stdoutBytes = out;
    return QString::fromUtf8(out);
}

struct TempPdf {
    QTemporaryFile file{QDir::tempPath() + QStringLiteral("/receipt-XXXXXX.pdf")};
    explicit TempPdf(const QByteArray &pdf)
    {
        file.open();
        file.write(pdf);
        file.flush();
    }
};

// The CJK font draws an ideograph and its radical form (门 and ⻔, 衣 and ⾐) with one glyph, and
// the PDF's text map names the lowest code point of a glyph: the radical. Read each radical back
// as the ideograph that shares its glyph in the receipt font.
QString foldRadicals(QString text)
{
    static const QHash<QChar, QChar> fold = [] {
        QHash<QChar, QChar> map;
        // The face the documents use (a collection's first face may be another region's).
        const QRawFont raw = QRawFont::fromFont(QFont(receiptFamily()));
        QHash<quint32, QChar> radicalOfGlyph;
        for (char16_t r = 0x2E80; r <= 0x2FDF; ++r) {
            const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(r)));
            if (!g.isEmpty() && g.first() != 0)
                radicalOfGlyph.insert(g.first(), QChar(r));
        }
        for (char16_t u = 0x4E00; u <= 0x9FFF; ++u) {
            const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(u)));
            if (g.isEmpty())
                continue;
            const auto it = radicalOfGlyph.constFind(g.first());
            if (it != radicalOfGlyph.constEnd() && !map.contains(*it))
                map.insert(*it, QChar(u));
        }
        return map;
    }();
    for (QChar &c : text) {
        const auto it = fold.constFind(c);
        if (it != fold.constEnd())
            c = *it;
    }
    return text;
}

} // namespace

QString pdfText(const QByteArray &pdf)
{
    TempPdf f(pdf);
    // -raw: the order the page was painted in, which is the order of the blocks.
    return foldRadicals(run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), f.file.fileName(), QStringLiteral("-")}));
}

QSizeF pdfPageSizePt(const QByteArray &pdf)
{
    TempPdf f(pdf);
    const QString info = run(QStringLiteral("pdfinfo"), {f.file.fileName()});
    static const QRegularExpression re(QStringLiteral(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)"));
    const auto m = re.match(info);
    if (!m.hasMatch())
        return {};
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

QString pdfFonts(const QByteArray &pdf)
{
    TempPdf f(pdf);
    return run(QStringLiteral("pdffonts"), {f.file.fileName()});
}

QString writePng(const QByteArray &pdf, const QString &name, int dpi)
{
    TempPdf f(pdf);
    const QString dir = qEnvironmentVariable("DRAVIX_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artifacts/receipts");
    QDir().mkpath(dir);
    const QString base = dir + QLatin1Char('/') + name;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                                     QStringLiteral("-singlefile"), QStringLiteral("-gray"), f.file.fileName(), base});
    return base + QStringLiteral(".png");
}

QStringList decodeBarcodes(const QString &pngPath)
{
    const QString out = run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), pngPath});
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString receiptFamily()
{
    return runTask(loadReceiptFont()).family;
}

} // namespace receipts_test
