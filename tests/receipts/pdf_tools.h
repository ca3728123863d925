#pragma once
// The poppler and zbar tools that check printed documents from the outside: the text as
// pdftotext reads it, the page size as pdfinfo reports it, the fonts as pdffonts lists them, a
// PNG by pdftoppm (kept under build/artifacts/receipts/ for a reviewer) and the barcodes zbarimg
// decodes from that PNG.

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace receipts_test {

// pdftotext -raw of the whole document, in painting order, CJK radicals read as ideographs
// ("" when the tool fails).
QString pdfText(const QByteArray &pdf);
// The first page's size in points from pdfinfo; an empty size when it cannot be read.
QSizeF pdfPageSizePt(const QByteArray &pdf);
// Renders page 1 at `dpi` to build/artifacts/receipts/<name>.png and returns the file's path.
QString writePng(const QByteArray &pdf, const QString &name, int dpi = 203);
// zbarimg's decodings of a picture, as "CODE-128:<data>" lines.
QStringList decodeBarcodes(const QString &pngPath);
// pdffonts' table of the fonts the document uses (name, type, embedded, ...); "" when it fails.
QString pdfFonts(const QByteArray &pdf);
// The receipt font's family, loaded for the process.
QString receiptFamily();

} // namespace receipts_test
