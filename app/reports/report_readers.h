#pragma once
// The lenient readers the report pages share. The five value readers (numFromAny, intOrZero,
// textOrEmptyTrimmed, cellTextOrDash, firstFilledValue) are the administration pages' own, so
// that one rule reads every answer; this header adds what only the reports need.

#include "backoffice/backoffice_readers.h"
#include "reports/report_api.h" // toJsonMap

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The entries of a list value that are maps, each through toJsonMap; empty for anything else.
Json mapRows(const Json &value);
// A server date-time (ISO 8601, "T" or a blank between date and time) in local time: a value
// with "Z" or an offset is converted, one without is taken as local. None when unreadable.
std::optional<QDateTime> readServerDateTime(const QString &text);
// readServerDateTime written in local time in `format`; `fallback` when unreadable or empty.
QString localDateTimeText(const QString &text, const QString &format, const QString &fallback);
