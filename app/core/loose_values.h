#pragma once
// Readers and display texts of loosely typed server values (ids and counts sent as numbers or
// text, times with or without a zone), shared by the coupon, order and member screens. They never
// fail: unusable input gives none, "-" or the raw text.

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// An integer unchanged, another number cut toward zero, any other value's text (the empty text
// for null) read as an optionally signed decimal integer; none when that text is not one
// ("12.0", "", true).
std::optional<qint64> parseIntLoose(const Json &value);

// "-" for null; otherwise the value's text trimmed, "-" when that is empty. Numbers in their
// shortest form, a real keeping its point (10.0).
QString textOrDash(const Json &value);

// An ISO 8601 date with an optional time ("T" or a blank before it, minutes, seconds, fractions)
// and an optional zone ("Z" or an offset); a text without a zone is local time. None otherwise.
std::optional<QDateTime> parseIsoInstant(const QString &text);
// A server's date-time as Qt reads ISO 8601, milliseconds kept ("T" or a blank before the time);
// none for an empty text or anything else.
std::optional<QDateTime> parseServerDateTime(const QString &text);

// "-" for null or an empty text; an ISO 8601 date-time ("T" or a blank before the time, with or
// without a zone or offset) as local "yyyy-MM-dd HH:mm"; any other text unchanged.
QString formatCouponTime(const Json &value);
// A picked-up time: the empty text for null, an empty text or one that is no date-time;
// otherwise local "yyyy-MM-dd HH:mm". The orders tab's chips and the pickup dialog both use it.
QString formatPickedAt(const Json &value);
