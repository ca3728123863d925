#pragma once
// What the store report shows, without widgets: its seven tiles, the text of a tile's value from
// a summary answer, and the range texts.

#include "core/json.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <vector>

struct StoreReportTileSpec {
    QString label;
    QString reportType; // the detail page it opens
    QColor accent;
};

// The tiles in reading order (a grid of three columns).
const std::vector<StoreReportTileSpec> &storeReportTiles();
// The value a tile shows for a summary: amounts through formatMoney (absent or null as 0; the
// laundry tile falls back to "sales_total" while "writeoff_total" is absent or null), counts as
// the server's text ("0" when absent or null).
QString storeReportTileValue(const Json &summary, const QString &reportType);

// 00:00:00 and 23:59:59 of the day's calendar date, local time.
QDateTime startOfReportDay(const QDate &day);
QDateTime endOfReportDay(const QDate &day);
// "yyyy-MM-dd HH:mm:ss", local wall-clock time: how the range goes to the server.
QString reportQueryTime(const QDateTime &moment);
// "2024-05-01 至 2024-05-07".
QString reportRangeText(const QDateTime &start, const QDateTime &end);
