#pragma once
// What every roll-paper document shares: points and millimetres and the legacy roll-paper page
// format (58..80 mm wide, as long as its content).

#include "printing/printing_channel.h"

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
