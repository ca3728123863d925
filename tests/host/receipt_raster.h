#pragma once
// What a receipt printer was sent, read back: the ESC/POS raster of a job as a picture, and the
// barcodes zbarimg finds on it.
#include <QByteArray>
#include <QImage>
#include <QString>

// The GS v 0 bands of an ESC/POS job as one picture (black ink on white), or a null image when
// the job holds none or a band is cut short.
QImage rasterPicture(const QByteArray &job);
// The barcodes on the picture as zbarimg reads them ("CODE-128:..." a line), the picture saved
// under the printing artifacts as `name`.png.
QString zbar(const QImage &picture, const QString &name);
