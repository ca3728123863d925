/*
 * Checks the date range of a record query and turns answer rows into table columns and cell texts.
 * recordRowsOf filters the answer first; consumeColumns then derives its table from those rows,
 * while the recharge table is fixed. recordCellText joins a column with a row and picks the
 * formatter by the column's kind, so a new kind needs a case there. The only state kept is a pair
 * of static tables that are built once and not changed.
 */
#include "reports/detail_records_rules.h"

#include "backoffice/backoffice_readers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "reports/client_report_rules.h"
#include "server/format_error.h"

#include <QSet>

#include <algorithm>
#include <cmath>

QString formatDateOr(const std::optional<QDateTime> &date, const QString &fallback)
{
    if (!date)
        return fallback;
    return date->date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Both ends must be set. A span of 31 days and 23 hours divides down to 31 and passes; 32 full
// days are refused. A range reversed by 40 days gives -40, so it gets the message about the order
// and not the one about the length.
std::optional<QString> recordRangeError(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end)
{
    if (!start || !end)
        return QStringLiteral("请选择开始和结束时间");
    // Whole days, truncated toward zero, so a reversed range passes here and fails below.
    if (start->msecsTo(*end) / 86'400'000 > 31)
        return QStringLiteral("查询范围不能超过31天");
    if (*start > *end)
        return QStringLiteral("开始时间不能晚于结束时间");
    return std::nullopt;
}

QString formatRecordNumber(const Json &value)
{
    // Numbers and numeric text take the same path through their text form. Null becomes empty
    // text, which does not parse and ends as 0.
    const QString text = value.is_null() ? QString() : jsonTextForm(value);
    const double n = parseDecimalText(text).value_or(0.0);
    // The bound keeps the cast within qint64 and within the range where doubles hold whole numbers
    // exactly.
    if (std::isfinite(n) && n == std::trunc(n) && std::abs(n) < 1e15)
        return QString::number(static_cast<qint64>(n));
    return QString::number(n, 'f', 2);
}

QString formatRecordTime(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("-");
    const QString text = jsonTextForm(value);
    if (text.isEmpty())
        return QStringLiteral("-");
    return formatAnswerTime(value, QStringLiteral("yyyy-MM-dd HH:mm:ss")).value_or(text);
}

QString recordTextOrDash(const Json &value)
{
    const QString text = value.is_null() ? QString() : jsonTextForm(value).trimmed();
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString shortRecordId(const Json &value)
{
    // The "-" for a missing id is shorter than the limit and passes unchanged. "12345" stays
    // whole, while "123456" becomes "12345…".
    const QString text = recordTextOrDash(value);
    return text.size() > 5 ? text.left(5) + QStringLiteral("…") : text;
}

int recordPageCount(qint64 total)
{
    if (total <= 0)
        return 1;
    // Rounds up for 20 rows a page: 45 gives 64 / 20 = 3, and 40 gives 59 / 20 = 2. No rows still
    // count as one page, so the pager reads 1/1.
    return static_cast<int>((total + 19) / 20);
}

QString recordPagerText(qint64 total, int page)
{
    return QStringLiteral("共 ") + QString::number(total) + QStringLiteral(" 条，第 ") + QString::number(page) + QLatin1Char('/')
           + QString::number(recordPageCount(total)) + QStringLiteral(" 页");
}

namespace {

RecordColumn col(const char *header, const char *key, int flex, RecordCell kind)
{
    return {QString::fromUtf8(header), QString::fromUtf8(key), flex, kind};
}

// Array order is column order. "其他" is missing on purpose: consumeColumns adds it after the extra
// columns.
const char *const kConsumeChannels[] = {"余额支付", "现金", "微信", "支付宝", "银联", "线上"};

} // namespace

const std::vector<RecordColumn> &rechargeColumns()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<RecordColumn> columns = [] {
        std::vector<RecordColumn> c{
            col("订单号", "id", 1, RecordCell::ShortId),
            col("时间", "created_at", 2, RecordCell::Time),
            col("充值金额", "funds", 1, RecordCell::Number),
            col("赠送金额", "bonus_funds", 1, RecordCell::Number),
            col("充值方式", "recharge_type", 1, RecordCell::Text),
            col("用户名", "client_name", 1, RecordCell::Text),
            col("手机号", "client_phone", 2, RecordCell::Text),
            col("卡号", "card_number", 2, RecordCell::Text),
            col("充值后金额", "funds_balance", 1, RecordCell::Number),
            col("充值后赠送", "bonus_funds_balance", 1, RecordCell::Number),
            col("赠送积分", "points", 1, RecordCell::Number),
            col("充值后积分", "points_balance", 1, RecordCell::Number),
            col("充值后免费次数", "free_times_balance", 1, RecordCell::Number),
        };
        // The channel name is both the header and the key under which a row carries that channel's
        // amount.
        for (const char *channel : {"现金", "微信", "支付宝", "银联", "线上", "其他"})
            c.push_back(col(channel, channel, 1, RecordCell::Number));
        return c;
    }();
    return columns;
}

std::vector<RecordColumn> consumeColumns(const Json &rows)
{
    std::vector<RecordColumn> c{
        col("订单号", "order_number", 2, RecordCell::Text),
        col("卡号", "card_number", 2, RecordCell::Text),
        col("时间", "created_at", 2, RecordCell::Time),
        col("姓名", "client_name", 1, RecordCell::Text),
        col("手机", "client_phone", 2, RecordCell::Text),
        col("类型", "consume_type", 1, RecordCell::Text),
        col("衣物", "items", 4, RecordCell::Text),
        col("件数", "total_qty", 1, RecordCell::Number),
    };
    for (const char *channel : kConsumeChannels)
        c.push_back(col(channel, channel, 1, RecordCell::Number));
    // Must hold the key of each fixed column. A numeric one left out, such as "total_qty", would
    // be found again among the extras and shown twice.
    static const QSet<QString> known = [] {
        QSet<QString> s;
        for (const char *key : {"order_number", "card_number", "created_at", "client_name", "client_phone", "items", "total_qty",
                                "consume_type", "余额支付", "现金", "微信", "支付宝", "银联", "线上", "其他"})
            s.insert(QString::fromUtf8(key));
        return s;
    }();
    QStringList extra;
    if (rows.is_array())
        for (const Json &row : rows) {
            if (!row.is_object())
                continue;
            for (auto it = row.begin(); it != row.end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                // One row with a number under an unknown key is enough to add a column for the
                // whole table. Numeric text does not count, and a key found in several rows is
                // added once.
                if (it->is_number() && !known.contains(key) && !extra.contains(key))
                    extra << key;
            }
        }
    // Code unit order, as QString's operator< compares.
    std::sort(extra.begin(), extra.end());
    for (const QString &key : extra)
        c.push_back({key, key, 1, RecordCell::Number});
    c.push_back(col("其他", "其他", 1, RecordCell::Number));
    return c;
}

QString recordCellText(const RecordColumn &column, const Json &row)
{
    // The temporary UTF-8 bytes live until the end of this statement, long enough for the lookup.
    const Json &value = valueAt(row, column.key.toUtf8().constData());
    switch (column.kind) {
    case RecordCell::Text:
        return recordTextOrDash(value);
    case RecordCell::Number:
        return formatRecordNumber(value);
    case RecordCell::Time:
        return formatRecordTime(value);
    case RecordCell::ShortId:
        return shortRecordId(value);
    }
    // The four kinds all return above; this covers a value outside the enum.
    return QString();
}

Json recordRowsOf(const Json &answer)
{
    const Json &list = valueAt(answer, "list");
    if (list.is_null())
        return Json::array();
    if (!list.is_array())
        throw FormatError("list is not a list");
    // Entries that are not maps are dropped silently, where the flow log's rowsOf throws. The
    // result can therefore be shorter than the list received.
    Json rows = Json::array();
    for (const Json &entry : list)
        if (entry.is_object())
            rows.push_back(entry);
    return rows;
}
