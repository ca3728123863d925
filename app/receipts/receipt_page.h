#pragma once
// What every roll-paper document shares: points and millimetres, the legacy roll-paper page
// format (58..80 mm wide, as long as its content), and the lenient number reader applied to
// server values that may come as numbers or as texts.

#include "printing/printing_channel.h"

#include "core/json.h"

#include <limits>

inline constexpr double kPtPerMm = 2.834645669291339;
inline constexpr double kMmPerPt = 0.35277777777777775;
// The height of a roll-paper page: the page grows with its content.
inline constexpr double kUnboundedHeight = std::numeric_limits<double>::infinity();

inline double mmToPt(double mm) { return mm * kPtPerMm; }
inline double ptToMm(double pt) { return pt * kMmPerPt; }

// Width = paper clamped to 58..80 mm, unbounded height, top margin 0, bottom 5 mm, left 3 mm plus
// the left offset, right 6 mm plus the right offset (offsets clamped to 0..10 mm). In points.
PageFormat rollPaperPageFormat(double leftOffsetMm, double paperWidthMm, double rightOffsetMm);

// None (null or absent) gives the fallback; a number is taken as it is; anything else is its text,
// trimmed, read as a whole number, else as a real, else the fallback.
double numOrDefault(const Json &value, double fallback = 0);
// numOrDefault of map[key]; a missing key or a map that is none reads as none.
double numOrDefaultAt(const Json &map, const char *key, double fallback = 0);
