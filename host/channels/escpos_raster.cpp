/*
 * Turns a receipt document into a byte stream for a thermal printer. PDF pages are rendered one
 * after another at 203 dots per inch, reduced to black and white and appended as bit images to one
 * buffer; other input is copied as it is. Both paths then end with the same feed and cut, so
 * several pages come out as one uncut strip.
 */
#include "host/channels/escpos_raster.h"

#include <poppler-qt6.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double kDotsPerInch = 203;
constexpr int kDotsPerMm = 8;

// The dots a head reaches on the page's paper: 576 (72 mm) on 80 mm, 384 (48 mm) on 58 mm. A
// printer garbles raster lines wider than its head.
int printableDots(int pageDots)
{
    // Rounding restores the nominal paper width. An 80 mm page is 639 dots, which is 79.95 mm;
    // without the rounding the cast would give 71 mm, or 568 dots instead of 576.
    const double paperMm = std::round(pageDots / kDotsPerInch * 25.4);
    // The lower bound keeps at least one byte per row when the page is narrower than its margins.
    return std::max(kDotsPerMm, int(paperMm - (paperMm <= 60 ? 10 : 8)) * kDotsPerMm);
}

void appendRaster(QByteArray &out, const QImage &page)
{
    QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    // Wider pages are cropped on the right, not scaled.
    const int width = std::min(gray.width(), printableDots(gray.width()));
    const int bytesPerRow = (width + 7) / 8;
    // Bands of at most 255 rows, so old printers with small buffers keep up.
    for (int top = 0; top < gray.height(); top += 255) {
        const int rows = std::min(255, gray.height() - top);
        // The explicit length is needed because the last command byte is zero and would otherwise
        // end the string.
        out.append("\x1D\x76\x30\x00", 4);
        // Width in bytes, then height in rows, each low byte first: 576 dots are 72 bytes, sent as
        // 72, 0.
        out.append(char(bytesPerRow & 0xFF)).append(char(bytesPerRow >> 8));
        out.append(char(rows & 0xFF)).append(char(rows >> 8));
        for (int y = top; y < top + rows; ++y) {
            const uchar *line = gray.constScanLine(y);
            for (int b = 0; b < bytesPerRow; ++b) {
                uchar byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = b * 8 + bit;
                    // The width check leaves the padding bits of the last byte white; the leftmost
                    // dot is the highest bit.
                    if (x < width && line[x] < 128)
                        byte |= uchar(0x80 >> bit);
                }
                out.append(char(byte));
            }
        }
    }
}

} // namespace

QByteArray EscPosRaster(const QByteArray &document, int feedLines)
{
    QByteArray out;
    if (document.startsWith("%PDF")) {
        std::unique_ptr<Poppler::Document> pdf = Poppler::Document::loadFromData(document);
        if (!pdf || pdf->isLocked())
            throw std::runtime_error("raw print: the document is not a readable PDF");
        pdf->setRenderHint(Poppler::Document::Antialiasing, false);
        pdf->setRenderHint(Poppler::Document::TextAntialiasing, false);
        out.append("\x1B\x40", 2); // initialise
        for (int i = 0; i < pdf->numPages(); ++i) {
            std::unique_ptr<Poppler::Page> page = pdf->page(i);
            if (!page)
                continue;
            const QImage image = page->renderToImage(kDotsPerInch, kDotsPerInch);
            if (image.isNull())
                throw std::runtime_error("raw print: a page could not be rendered");
            appendRaster(out, image);
        }
    } else {
        out = document;
    }
    // The count travels as a single byte, hence the clamp to 0..255.
    out.append("\x1B\x64", 2).append(char(std::clamp(feedLines, 0, 255))); // feed n lines
    out.append("\x1D\x56\x01", 3);                                          // partial cut
    return out;
}
