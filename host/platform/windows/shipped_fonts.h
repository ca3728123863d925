#pragma once
// The fonts of the install folder ("fonts" beside dravix.exe). A counter PC may have no CJK font
// that Qt's fallback list names, and the till must look the same as on Linux, so the program
// registers its own fonts and makes them the application's: Noto Sans CJK, then DejaVu Sans for
// the symbols the CJK font lacks (✕, as Linux's fontconfig falls back to it), then Symbola for
// the emoji and the rest (and Unifont's plane 1 for the emoji newer than Symbola's), so that every character the program draws has a shipped font and Qt
// never falls back to one of the system's (under wine, the host's colour emoji font, whose
// engine fails). DejaVu Sans Mono stands in for the monospaced faces the styles name, and the
// management tiles draw with Material Icons.

#include <QString>
#include <QStringList>

#include <array>

// The application font's families, in the order Qt looks for a character in them.
inline constexpr std::array<const char *, 4> kShippedTextFamilies{"Noto Sans CJK SC", "DejaVu Sans", "Symbola",
                                                                  "Unifont Upper"};
inline constexpr const char *kShippedUiFamily = kShippedTextFamilies[0];
inline constexpr const char *kShippedMonoFamily = "DejaVu Sans Mono";
// The generic and Windows names of monospaced faces that the program's styles use.
inline constexpr std::array<const char *, 2> kMonospaceNames{"monospace", "Courier"};

// The "fonts" folder beside the running program, found without a QCoreApplication.
QString ShippedFontFolder();

// The font files of `folder` (*.ttc, *.otf, *.ttf), in name order.
QStringList ShippedFontFiles(const QString &folder);

// Before the QApplication exists: each file registered with the system for this process
// (AddFontResourceExW, FR_PRIVATE), so that Qt's font database lists its faces among the
// system's when it first enumerates them. Qt's own addApplicationFont reads a file whole and
// parses every face before it makes the same call (some 20 MB and a third of a second under wine
// for the two CJK weights). The files the system refused are returned, each with a line on
// standard error; nothing loads them later.
QStringList RegisterFontsWithSystem(const QStringList &files);

// After: when Qt cannot draw with the UI family although the system took files (a font database
// of Qt's that lists only the installed fonts), Qt loads the files the system took itself. When
// the UI family is usable, it becomes the application's default font with the other text
// families after it, and a font that names one family only (the UI family or a monospaced one)
// gets the shipped families as its substitutes. False when the UI family is not usable.
bool UseShippedFonts(const QString &folder, const QStringList &files, const QStringList &refused);
