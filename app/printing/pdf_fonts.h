#pragma once
// The receipt font: a TrueType CJK font embedded in every printed PDF. Windows takes it from the
// Windows font folder (SimHei, SimSun, Microsoft YaHei), else from the install folder's Noto Sans
// CJK; Linux from fontconfig (Noto Sans CJK).
// It is resolved once per process on a worker thread, so that the start-up never waits for it; a
// print that comes while it is being resolved waits for that one load. A font that the system's
// font configuration already holds is used by its family, so neither its bytes nor its faces are
// loaded until a PDF draws with it; other files are registered by path, never read into memory.
// When nothing loads, Helvetica stands in (not kept, so the next document tries the files again).

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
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

// The font files tried, in order. Asks fontconfig: call it off the UI thread.
QStringList receiptFontFiles();
// The Windows program's files, in order: "simhei.ttf", "simsun.ttf" and "msyh.ttf" of the Windows
// font folder, then the Noto Sans CJK of the install folder's fonts.
QStringList windowsReceiptFontFiles(const QString &windowsFonts, const QString &shippedFonts);
// Tests: the Windows program's choice over these two folders, on any system (empty folders restore
// the default); also forgets a loaded font.
void setWindowsFontFoldersForTesting(const QString &windowsFonts, const QString &shippedFonts);
// Tests: another list of files (empty restores the default); also forgets a loaded font.
void setReceiptFontFilesForTesting(const QStringList &files);
// Tests: every load waits this long on its worker thread before it looks at a file.
void setReceiptFontLoadDelayForTesting(std::chrono::milliseconds delay);

// The held font, or the load that is running, or a new load.
QCoro::Task<ReceiptFont> loadReceiptFont();
std::optional<ReceiptFont> heldReceiptFont();

// Starts the load at once and returns when it has ended. Never throws; a second warm-up after a
// successful one does nothing.
QCoro::Task<> warmUpPdfFonts();
bool pdfFontsWarm();
