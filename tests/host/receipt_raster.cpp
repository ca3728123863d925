/*
 * Scans a print job for raster bands, checks that the pixel bytes of each lie within the job, and
 * stacks them top to bottom in one grayscale picture. zbar then adds a white margin, saves the
 * result as a PNG and hands its path to the barcode decoder. The file therefore has to be written
 * before decoding starts.
 */
#include "receipt_raster.h"

#include "tests/receipts/pdf_tools.h"

#include <QDir>
#include <QList>

#include <algorithm>

QImage rasterPicture(const QByteArray &job)
{
    const QByteArray band("\x1D\x76\x30\x00", 4);
    struct Band {
        qsizetype data;
        int bytesPerRow;
        int rows;
    };
    QList<Band> bands;
    int width = 0;
    int height = 0;
    for (qsizetype at = job.indexOf(band); at >= 0; at = job.indexOf(band, at)) {
        if (at + 8 > job.size())
            return {};
        // Both sizes are low byte first: 30 00 18 00 means 48 bytes a row (384 dots) and 24 rows,
        // so 1152 data bytes.
        Band b{at + 8, uchar(job[at + 4]) | (uchar(job[at + 5]) << 8), uchar(job[at + 6]) | (uchar(job[at + 7]) << 8)};
        if (b.data + qsizetype(b.bytesPerRow) * b.rows > job.size())
            return {};
        bands << b;
        width = std::max(width, b.bytesPerRow * 8);
        height += b.rows;
        // Skips the pixels, which may themselves contain the band's four bytes.
        at = b.data + qsizetype(b.bytesPerRow) * b.rows;
    }
    if (bands.isEmpty())
        return {};
    QImage picture(width, height, QImage::Format_Grayscale8);
    picture.fill(255);
    int y = 0;
    for (const Band &b : bands)
        for (int row = 0; row < b.rows; ++row, ++y) {
            uchar *line = picture.scanLine(y);
            // The top bit is the leftmost dot: x = 10 tests bit 0x20 of byte 1.
            for (int x = 0; x < b.bytesPerRow * 8; ++x)
                if (uchar(job[b.data + qsizetype(row) * b.bytesPerRow + x / 8]) & (0x80 >> (x % 8)))
                    line[x] = 0;
        }
    return picture;
}

QString zbar(const QImage &picture, const QString &name)
{
    const QString dir = qEnvironmentVariable("DRAVIX_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artifacts/printing");
    QDir().mkpath(dir);
    // A quiet zone around it, as the paper has.
    QImage framed(picture.width() + 80, picture.height() + 80, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.constScanLine(y), picture.width(), framed.scanLine(y + 40) + 40);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    framed.save(path);
    return receipts_test::decodeBarcodes(path).join(u'\n');
}
