#pragma once
// The rules of the recharge and consumption records, without widgets: the range check, the
// cell texts, the columns of both tables and the page count.

#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The date's own calendar fields as "yyyy-MM-dd", or the fallback without a date.
QString formatDateOr(const std::optional<QDateTime> &date, const QString &fallback);

// The toast that refuses a range, none for one that may be queried (at most 31 whole days).
std::optional<QString> recordRangeError(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end);

// Whole numbers without decimals (120), others with two (12.50); 0 for what is no number.
QString formatRecordNumber(const Json &value);
// "yyyy-MM-dd HH:mm:ss" in local time; "-" for none or empty; unreadable text as it came.
QString formatRecordTime(const Json &value);
// The trimmed text, cut to 5 characters and "…"; "-" for none or empty.
QString shortRecordId(const Json &value);
// The trimmed text, "-" for none or empty.
QString recordTextOrDash(const Json &value);

int recordPageCount(qint64 total);
// "共 45 条，第 2/3 页"
QString recordPagerText(qint64 total, int page);

enum class RecordCell { Text, Number, Time, ShortId };
struct RecordColumn {
    QString header;
    QString key;
    int flex;
    RecordCell kind;
};
const std::vector<RecordColumn> &rechargeColumns();
// The fixed columns of the consumption table, the numeric extra keys of the rows shown (sorted
// by their text), then "其他".
std::vector<RecordColumn> consumeColumns(const Json &rows);
QString recordCellText(const RecordColumn &column, const Json &row);

// The answer's rows: the maps of "list" (none: no rows); throws FormatError for another shape.
Json recordRowsOf(const Json &answer);

inline constexpr int kRechargeTableMinWidth = 2250;
inline int consumeTableMinWidth(int extraColumns) { return 1600 + 60 * extraColumns; }
