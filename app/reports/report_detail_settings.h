#pragma once
// The report detail page's one stored setting: its text size, kept across pages and runs.

#include <optional>

inline constexpr const char *kReportDetailFontScaleKey = "report_detail_font_scale";

// The stored scale when it is one of the page's three; none when unset, another value, or the
// store could not be read (logged).
std::optional<double> loadReportDetailFontScale();
// A failed write is logged; the page keeps the chosen size for itself.
void storeReportDetailFontScale(double scale);
