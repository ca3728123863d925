#pragma once
// The fonts of the install folder ("fonts" beside dravix.exe). A counter PC may have no CJK font
// that Qt's fallback list names, and the till must look the same as on Linux, so the program
// registers its own Noto Sans CJK and makes it the application's font.

#include <QString>

inline constexpr const char *kShippedUiFamily = "Noto Sans CJK SC";

// Registers every font file of `folder`; when that brings the UI family, it becomes the
// application's default font. False when the family is not available afterwards.
bool UseShippedFonts(const QString &folder);
