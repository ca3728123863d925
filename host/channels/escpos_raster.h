#pragma once
// The printing module's side of EscPosFromDocument (printer_escpos.h): renders the PDF pages
// with poppler.

#include <QByteArray>

QByteArray EscPosRaster(const QByteArray &document, int feedLines);
