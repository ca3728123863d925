#pragma once
// The rules of the card balance list, the client ranking, a client's flow log and the top
// customers, without widgets: how answer values become cell texts, the discount rates, the
// sort cycle and the date ranges.

#include "core/json.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A time of an answer in the given format, local time: a value with a zone or offset is turned
// into the till's local time, one without is shown as written. None when it does not read.
std::optional<QString> formatAnswerTime(const Json &value, const QString &format);

// --- member card balance list ---------------------------------------------------------------------

// A discount as a rate in 0..1 (85, 8.5 and 0.85 give 0.85), 3 decimals; none for null or <= 0.
std::optional<double> normalizeDiscountRate(const Json &value);
// "8.5折", "9折", "10折"; "-" when the value is no rate.
QString discountRateText(const Json &value);
// The 开卡时间 cell: "-" for none, "yyyy-MM-dd HH:mm:ss" in local time, unreadable text unchanged.
QString cardOpeningTimeText(const std::optional<Json> &value);

struct DiscountChoice {
    QString label; // "8.5折（12张）"
    double rate;
};
// The discount entries' rate and card count: rate through its keys, count cut to an integer.
std::optional<Json> discountEntryRate(const Json &entry);
qint64 discountEntryCount(const Json &entry);
// The drop-down's choices after "全部折扣": entries with a count above 0 and a usable rate.
std::vector<DiscountChoice> discountChoices(const Json &discountTotals);
// "折扣卡：30张（8.5折:12张，9折:18张）", or "折扣卡：0张".
QString discountSummaryLine(const Json &discountTotals);

struct MemberCardTotals {
    qint64 rows = 0;
    qint64 total = 0;
    double balance = 0;
    double bonus = 0;
    qint64 memberCards = 0;
    qint64 disabledCards = 0;
};
QString memberCardTotalsLine(const MemberCardTotals &totals);

// The eight cells of a card row, in column order.
QStringList memberCardCells(const Json &card);

// --- client ranking -------------------------------------------------------------------------------

// "yyyy-MM-dd HH:mm" of a creation time, local time; "-" for none or an unreadable value.
QString formatClientTime(const Json &value);

struct ClientSort {
    std::optional<QString> key; // "consume" or "recharge"
    bool descending = true;
};
// One tap on a sortable header: descending, ascending, then the server's order.
ClientSort toggleClientSort(ClientSort sort, const QString &tapped);
// The six cells of a client row before its action, in column order.
QStringList shopClientCells(const Json &client);
// The row's client id as text ("" without one).
QString shopClientId(const Json &client);

// --- flow log -------------------------------------------------------------------------------------

struct FlowBehaviour {
    QString text;
    QColor color;
};
FlowBehaviour flowBehaviourLabel(const QString &type);
// "yyyy-MM-dd HH:mm:ss", local time; "-" for none or an unreadable value.
QString formatCustomerFlowTime(const Json &value);
// "共 50 / 总计 132 条" or "共 50".
QString flowCountLine(qint64 rows, qint64 total);

// --- top customers --------------------------------------------------------------------------------

// The money text of a ranking total: numbers as they are, text read as a decimal, else 0.
QString formatTopTotal(const Json &value);
// The toast that refuses a range, none for one that may be queried (at most 60 whole days).
std::optional<QString> topCustomersRangeError(const QDateTime &start, const QDateTime &end);
