#pragma once
// The receipt fonts (regular and bold CJK). The start-up warms them up in the background so
// that the first receipt does not wait for the font files.

#include <QCoro/QCoroTask>

#include <QString>

struct PdfFontFiles {
    QString regular;
    QString bold;
};

PdfFontFiles pdfFontFiles();

// First call reads both font files on a worker thread and reports the outcome on the debug
// console; once they are loaded, later calls do nothing. Never throws.
QCoro::Task<> warmUpPdfFonts();
bool pdfFontsWarm();
