#pragma once
// The fonts of the install folder ("fonts" beside dravix.exe). A counter PC may have no CJK font
// that Qt's fallback list names, and the till must look the same as on Linux, so the program
// registers its own Noto Sans CJK and makes it the application's font, with DejaVu Sans after it
// for the symbols the CJK font lacks (✕, as Linux's fontconfig falls back to it) and the
// Material Icons font that the management tiles draw with.

#include <QString>

inline constexpr const char *kShippedUiFamily = "Noto Sans CJK SC";
inline constexpr const char *kShippedSymbolFamily = "DejaVu Sans";

// Registers every font file of `folder`; when that brings the UI family, it becomes the
// application's default font (the symbol family after it, when there). False when the UI family
// is not available afterwards.
bool UseShippedFonts(const QString &folder);
