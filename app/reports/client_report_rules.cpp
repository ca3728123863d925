/*
 * Shapes the JSON rows of customer reports into table cells, labels and summary lines: card
 * balances with their discounts, the client ranking, the flow log and the top customers. Most
 * fields are read through `at`, which tries several spellings, and then pass a money, time or
 * discount formatter that answers missing input with a dash or a zero. The functions keep no
 * state, so they can be called in any order.
 */
#include "reports/client_report_rules.h"

#include "core/money.h"
#include "reports/report_readers.h"
#include "core/lenient_json.h"
#include "ui/money_format.h"
#include "ui/palette.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Keys are tried in the order listed, so a row carrying two spellings is read by the earlier one;
// the preferred name goes first.
std::optional<Json> at(const Json &row, std::initializer_list<const char *> keys)
{
    QStringList list;
    for (const char *key : keys)
        list << QString::fromLatin1(key);
    return firstFilledValue(row, list);
}

QString timeOrDash(const Json &value, const QString &format)
{
    if (value.is_null())
        return QStringLiteral("-");
    return formatAnswerTime(value, format).value_or(QStringLiteral("-"));
}

} // namespace

std::optional<QString> formatAnswerTime(const Json &value, const QString &format)
{
    // Numbers pass this check along with texts, since the date reader can try the text form of
    // both.
    if (value.is_null() || value.is_object() || value.is_array() || value.is_boolean())
        return std::nullopt;
    // A zoned time shown as UTC would put an evening sale on the next day for the shop; a time
    // without zone is already the shop's local time and stays as written.
    const auto parsed = readServerDateTime(jsonTextForm(value));
    if (!parsed)
        return std::nullopt;
    return parsed->toLocalTime().toString(format);
}

// --- member card balance list ---------------------------------------------------------------------

std::optional<double> normalizeDiscountRate(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    double x = numFromAny(value);
    // Written this way round, the test also turns away NaN, for which a plain `x <= 0` would be
    // false.
    if (!(x > 0))
        return std::nullopt;
    // A rate may be a fraction, in tenths or in percent, told apart by size alone: 0.85, 8.5 and
    // 85 all become 0.85. Exactly 1 stays the full price and is not read as one tenth; 150 matches
    // neither range and is cut to 1 below.
    if (x > 1 && x <= 10)
        x /= 10;
    else if (x > 10 && x <= 100)
        x /= 100;
    x = std::clamp(x, 0.0, 1.0);
    return std::round(x * 1000) / 1000;
}

QString discountRateText(const Json &value)
{
    const auto rate = normalizeDiscountRate(value);
    if (!rate)
        return QStringLiteral("-");
    // Shown in tenths: a rate of 0.85 becomes 8.50 and prints as 8.5折.
    return withoutTrailingZeros(QString::number(*rate * 10, 'f', 2)) + QStringLiteral("折");
}

QString cardOpeningTimeText(const std::optional<Json> &value)
{
    if (!value || value->is_null())
        return QStringLiteral("-");
    if (const auto shown = formatAnswerTime(*value, QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        return *shown;
    // A time that can't be read is shown as it came, where formatClientTime and
    // formatCustomerFlowTime show a dash.
    return jsonTextForm(*value);
}

std::optional<Json> discountEntryRate(const Json &entry) { return at(entry, {"discount", "discount_rate", "discountRate"}); }

qint64 discountEntryCount(const Json &entry)
{
    const auto count = at(entry, {"total", "count", "qty", "num"});
    return count ? intOrZero(*count) : 0;
}

// An entry needs both a positive count and a usable rate to become a choice, because the choice
// carries the normalized rate as its value beside the label.
std::vector<DiscountChoice> discountChoices(const Json &discountTotals)
{
    std::vector<DiscountChoice> out;
    if (!discountTotals.is_array())
        return out;
    for (const Json &entry : discountTotals) {
        const qint64 count = discountEntryCount(entry);
        const Json rateValue = discountEntryRate(entry).value_or(Json());
        const auto rate = normalizeDiscountRate(rateValue);
        if (count <= 0 || !rate)
            continue;
        out.push_back({discountRateText(rateValue) + QStringLiteral("（") + QString::number(count) + QStringLiteral("张）"), *rate});
    }
    return out;
}

// Unlike in the choices, cards without a usable rate still count. Three cards at 0.8 and two
// without a rate give 折扣卡：5张（8折:3张，未知折扣:2张）, while discountChoices offers only 8折（3张）.
QString discountSummaryLine(const Json &discountTotals)
{
    qint64 sum = 0;
    QStringList parts;
    if (discountTotals.is_array()) {
        for (const Json &entry : discountTotals) {
            const qint64 count = discountEntryCount(entry);
            if (count <= 0)
                continue;
            QString rate = discountRateText(discountEntryRate(entry).value_or(Json()));
            if (rate == QStringLiteral("-"))
                rate = QStringLiteral("未知折扣");
            sum += count;
            parts << rate + QLatin1Char(':') + QString::number(count) + QStringLiteral("张");
        }
    }
    if (parts.isEmpty())
        return QStringLiteral("折扣卡：0张");
    return QStringLiteral("折扣卡：") + QString::number(sum) + QStringLiteral("张（") + parts.join(QStringLiteral("，"))
           + QStringLiteral("）");
}

QString memberCardTotalsLine(const MemberCardTotals &t)
{
    QString line = QStringLiteral("已加载 ") + QString::number(t.rows);
    if (t.total >= 1)
        line += QLatin1Char('/') + QString::number(t.total);
    line += QStringLiteral("    余额总和 ") + formatMoney(t.balance) + QStringLiteral("    赠送总和 ") + formatMoney(t.bonus)
            + QStringLiteral("    会员卡：") + QString::number(t.memberCards) + QStringLiteral("张    禁用卡：")
            + QString::number(t.disabledCards) + QStringLiteral("张");
    return line;
}

QStringList memberCardCells(const Json &card)
{
    // A missing amount shows as zero money, whereas a missing name or phone shows as a dash.
    auto money = [](const std::optional<Json> &value) { return formatMoney(value ? numFromAny(*value) : 0.0); };
    return {cellTextOrDash(at(card, {"number", "card_number", "cardNo"})),
            cellTextOrDash(at(card, {"card_name", "name", "cardName", "sys_card_name", "type"})),
            cellTextOrDash(at(card, {"username", "client_name", "user_name", "clientName", "member_name"})),
            cellTextOrDash(at(card, {"phone", "client_phone", "mobile"})),
            cardOpeningTimeText(at(card, {"created_at", "create_time", "createdAt"})),
            discountRateText(at(card, {"discount", "discount_rate", "discountRate"}).value_or(Json())),
            money(at(card, {"balance", "funds", "remain_funds"})),
            money(at(card, {"give", "bonus_funds", "bonusFunds"}))};
}

// --- client ranking -------------------------------------------------------------------------------

QString formatClientTime(const Json &value) { return timeOrDash(value, QStringLiteral("yyyy-MM-dd HH:mm")); }

// Repeated taps on one column go from descending to ascending to unsorted. A tap on another
// column, or on any column while unsorted, starts at descending.
ClientSort toggleClientSort(ClientSort sort, const QString &tapped)
{
    if (sort.key == tapped) {
        if (sort.descending)
            sort.descending = false;
        else
            sort.key.reset();
        return sort;
    }
    return ClientSort{tapped, true};
}

QStringList shopClientCells(const Json &client)
{
    auto money = [](const std::optional<Json> &value) { return formatMoney(value ? numFromAny(*value) : 0.0); };
    const auto cards = at(client, {"cardCount", "card_count", "total_cards"});
    return {cellTextOrDash(at(client, {"name", "client_name", "username"})),
            cellTextOrDash(at(client, {"phone", "client_phone", "mobile"})),
            QString::number(cards ? intOrZero(*cards) : 0),
            money(at(client, {"cumulativeConsume", "cumulative_consume", "consume_total", "total_consume"})),
            money(at(client, {"cumulativeRecharge", "cumulative_recharge", "recharge_total", "total_recharge"})),
            formatClientTime(valueAt(client, "created_at"))};
}

// Brings numeric and text ids to one trimmed form, so the number 42 becomes the text 42; a missing
// id gives an empty text.
QString shopClientId(const Json &client)
{
    const Json &id = valueAt(client, "id");
    return id.is_null() ? QString() : jsonTextForm(id).trimmed();
}

// --- flow log -------------------------------------------------------------------------------------

FlowBehaviour flowBehaviourLabel(const QString &type)
{
    auto hasAny = [&](std::initializer_list<const char *> words) {
        for (const char *word : words)
            if (type.contains(QString::fromUtf8(word)))
                return true;
        return false;
    };
    // The groups are tried in order and match any part of the type, so 消费退款, which holds a word of
    // each group, turns green. Swapping the two tests would change its colour.
    if (hasAny({"充值", "退款", "赠送", "调整", "创建"}))
        return {type, QColor(pal::green700)};
    if (hasAny({"消费", "支付", "扣"}))
        return {type, QColor(pal::deepOrange700)};
    return {type, QColor(pal::blueGrey700)};
}

QString formatCustomerFlowTime(const Json &value) { return timeOrDash(value, QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString flowCountLine(qint64 rows, qint64 total)
{
    QString line = QStringLiteral("共 ") + QString::number(rows);
    // 20 rows of 57 read 共 20 / 总计 57 条; once all rows are loaded the total is dropped.
    if (rows < total)
        line += QStringLiteral(" / 总计 ") + QString::number(total) + QStringLiteral(" 条");
    return line;
}

// --- top customers --------------------------------------------------------------------------------

QString formatTopTotal(const Json &value)
{
    double amount = 0;
    // Totals may be numbers or decimal text; null and text that can't be parsed count as 0.
    if (value.is_number())
        amount = value.get<double>();
    else
        amount = parseDecimalText(value.is_null() ? QString() : jsonTextForm(value)).value_or(0.0);
    return formatMoney(amount);
}

std::optional<QString> topCustomersRangeError(const QDateTime &start, const QDateTime &end)
{
    if (end < start)
        return QStringLiteral("结束日期不能早于开始日期");
    // Integer division drops the part of a day: 60 days and 23 hours pass, 61 full days do not. An
    // equal start and end pass as well.
    if (start.msecsTo(end) / 86'400'000 > 60)
        return QStringLiteral("查询区间最长 60 天");
    return std::nullopt;
}
