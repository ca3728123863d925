#pragma once
// Raw receipts: a PDF document becomes ESC/POS raster lines (GS v 0) at the printer's 203 dpi,
// then the feed before the cut and a partial cut. Bytes that are not a PDF are taken as ESC/POS
// already and only get the feed and the cut.

#include <QByteArray>
#include <QString>

// Throws std::runtime_error when a PDF cannot be read.
QByteArray EscPosFromDocument(const QByteArray &document, int feedLines);
