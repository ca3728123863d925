#pragma once
// The receipt font: a TrueType CJK font embedded in every printed PDF. Windows takes it from the
// Windows font folder; Linux from fontconfig (Noto Sans CJK). It is loaded once per process,
// concurrent callers share one load, and the start-up warms it up so that the first receipt
// does not wait for the font file. When nothing loads, Helvetica stands in (not kept, so the
// next document tries the files again).

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <optional>

struct PdfFontFiles {
    QString regular;
    QString bold;
};

PdfFontFiles pdfFontFiles();

struct ReceiptFont {
    QString family;     // the family to draw with
    QString path;       // the file it came from; empty for the fallback
    bool fallback = false;
};

// The font files tried, in order.
QStringList receiptFontFiles();
// Tests: another list of files (empty restores the default); also forgets a loaded font.
void setReceiptFontFilesForTesting(const QStringList &files);

QCoro::Task<std::optional<ReceiptFont>> loadTtfFont(QString path);
QCoro::Task<ReceiptFont> loadChineseFont();
// The held font, or the load that is running, or a new load.
QCoro::Task<ReceiptFont> loadReceiptFont();
std::optional<ReceiptFont> heldReceiptFont();

// Never throws; a second warm-up after a successful one does nothing.
QCoro::Task<> warmUpPdfFonts();
bool pdfFontsWarm();
