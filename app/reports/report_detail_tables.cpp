/*
 * Turns server records into styled table cells and lays them out, measures them and paints them. A
 * report type picks both a column spec and a row builder, so the two type chains have to agree on
 * the types they know and on the order of the columns. setRecords builds the cells of the rows
 * once and hands them to the model; the delegate then measures and paints from those cells with
 * one shared layout function. The spec and the text scale live in the table widget and the
 * delegate reads them through pointers, so a new scale needs a new layout but no new rows. While
 * more records may come, the model counts one row beyond the stored ones, and that row holds a
 * widget instead of painted cells.
 */
#include "reports/report_detail_tables.h"

#include "reports/report_readers.h"

#include "core/credit_settlement.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The alpha 0xDD is 221, the value the column titles write as rgba(0,0,0,221), so header and cells
// share one black.
const QColor black = QColor::fromRgba(0xDD000000);
const QColor phoneGrey(pal::grey600);

// The first filled value of the maps' key, as text; "" when none has one.
QString firstText(std::initializer_list<const Json *> maps, const char *key)
{
    // The order of the maps is their priority. The search ends at the first filled value, even if
    // that value has no text form, and then gives "" without trying the next map.
    for (const Json *map : maps)
        if (auto value = firstFilledValue(*map, QString::fromLatin1(key)))
            return textFormOf(*value).value_or(QString());
    return {};
}

// The defaults are plain body text. Strike and badge stay off here; a caller that wants them sets
// them on the returned line.
DetailCellLine line(QString text, double size = 13, int weight = QFont::Normal, QColor color = black)
{
    DetailCellLine l;
    l.text = std::move(text);
    l.size = size;
    l.weight = weight;
    l.color = color;
    return l;
}

// A blank phone adds no second line, so such a cell stays one line high. An empty name still shows
// "-", which keeps the cell from being empty.
DetailCell clientCell(const QString &name, const QString &phone, int weight = QFont::Normal)
{
    DetailCell cell{line(name.isEmpty() ? QStringLiteral("-") : name, 13, weight)};
    if (!phone.trimmed().isEmpty())
        cell.push_back(line(phone, 11, QFont::Normal, phoneGrey));
    return cell;
}

// A quantity without a text form is shown as 0, while priceQuantity counts it as 1 because it is
// used as a divisor. With neither field readable the cell says "0 件".
QString quantityText(const Json &record)
{
    return textFormOf(valueAt(record, "quantity")).value_or(QStringLiteral("0")) + QLatin1Char(' ')
           + textFormOf(valueAt(record, "unit")).value_or(QStringLiteral("件"));
}

// An empty colour drops the brackets along with it, so the text never ends in "()".
QString productWithColour(const Json &record)
{
    QString text = textFormOf(valueAt(record, "product_name")).value_or(QStringLiteral("-"));
    const QString colour = textFormOf(valueAt(record, "color")).value_or(QString());
    if (!colour.isEmpty())
        text += QStringLiteral(" (") + colour + QLatin1Char(')');
    return text;
}

// The quantity of the price cell: a number cut to its whole part, a whole-number text, else 1.
qint64 priceQuantity(const Json &value)
{
    if (value.is_number())
        return intOrZero(value);
    if (value.is_string())
        return parseWholeText(QString::fromStdString(value.get<std::string>())).value_or(1);
    return 1;
}

// Compares the list price of one piece with what was really paid for one piece. For price 20,
// quantity 3 and amount_paid 45, the paid share is 45 / 3 = 15, so the cell shows 20 struck
// through and 15 in bold below it.
DetailCell priceCell(const Json &record)
{
    const double price = numFromAny(valueAt(record, "price"));
    const qint64 quantity = priceQuantity(valueAt(record, "quantity"));
    // This tests for the key, not its value: a record with a null amount_paid still goes on to the
    // comparison below.
    if (!record.contains("amount_paid"))
        return {line(formatMoney(price), 13, QFont::Bold)};
    // A quantity of zero or less counts as one piece, which keeps the division defined.
    const double paidPerPiece = numFromAny(valueAt(record, "amount_paid")) / double(quantity > 0 ? quantity : 1);
    // The tolerance of half a cent absorbs division remainders. 10.00 paid for 3 pieces is 3.3333
    // each; against a price of 3.33 the gap is about 0.0033, so no struck line appears.
    if (std::abs(paidPerPiece - price) > 0.005) {
        DetailCellLine struck = line(formatMoney(price), 12, QFont::Normal, phoneGrey);
        struck.strike = true;
        return {struck, line(QStringLiteral("实付 ") + formatMoney(paidPerPiece), 13, QFont::Bold)};
    }
    return {line(formatMoney(paidPerPiece), 13, QFont::Bold)};
}

DetailRow fundsFlowRow(const Json &r)
{
    const QString kind = textFormOf(valueAt(r, "type")).value_or(QStringLiteral("充值"));
    const QString paidBy = textFormOf(valueAt(r, "payment_type")).value_or(QStringLiteral("-"));
    DetailCell type{line(kind + QStringLiteral("\n(") + paidBy + QLatin1Char(')'), 12, QFont::Normal, QColor(pal::grey700))};
    // The badge is a line of its own in the type cell because layoutCell gives a badge its own
    // box, font and spacing below the text.
    if (parseLenientBool(valueAt(r, "cancel_cash_refund"))) {
        DetailCellLine badge = line(QStringLiteral("取消直接提现"), 9, QFont::Normal, QColor(pal::red700));
        badge.badge = true;
        badge.badgeFill = QColor(pal::red50);
        badge.badgeBorder = QColor(pal::red200);
        type.push_back(badge);
    }
    const double funds = numFromAny(valueAt(r, "funds"));
    // The sign is written separately, so the amount is formatted from its absolute value. -50
    // becomes "- " and the text for 50 in red; zero counts as positive and gets "+" in green.
    const bool negative = funds < 0;
    const QString client = textFormOf(valueAt(r, "client_name")).value_or(QStringLiteral("未知"));
    const QString phone = textFormOf(valueAt(r, "client_phone")).value_or(QString());
    return {
        {line(client + QLatin1Char('\n') + phone, 12)},
        type,
        {line(QString(negative ? QStringLiteral("-") : QStringLiteral("+")) + QLatin1Char(' ') + formatMoney(std::abs(funds)), 13,
              QFont::Bold, negative ? QColor(pal::red500) : QColor(pal::green500))},
        {line(cellTextOrDash(firstFilledValue(r, {QStringLiteral("remark"), QStringLiteral("content")})), 11, QFont::Normal,
              QColor(pal::grey500))},
        {line(formatDetailTime(valueAt(r, "created_at")))},
    };
}

// The cells follow the titles of IntakeLinesTable one by one. The price cell takes the whole
// record because it needs the price, quantity and amount_paid together.
DetailRow intakeRow(const Json &r)
{
    return {
        {line(textFormOf(valueAt(r, "order_number")).value_or(QStringLiteral("-")))},
        clientCell(textFormOf(valueAt(r, "client_name")).value_or(QStringLiteral("-")),
                   textFormOf(valueAt(r, "client_phone")).value_or(QString())),
        {line(productWithColour(r))},
        {line(quantityText(r))},
        priceCell(r),
        {line(formatDetailTimeOrDash(valueAt(r, "created_at")))},
    };
}

DetailRow serviceStatusRow(const Json &r)
{
    // The order and the line may be nested objects or absent. An empty object stands in for a
    // missing order, so lookups in it find nothing and go on to the record.
    const Json &orderValue = valueAt(r, "order");
    const Json order = orderValue.is_object() ? orderValue : Json::object();
    const Json &lineValue = valueAt(r, "order_line");
    // Without a nested line the record itself plays that part, so a flat record is read by the
    // same code.
    const Json &ln = lineValue.is_object() ? lineValue : r;
    // Order fields are looked up in the order before the record, garment fields in the line before
    // the record.
    QString number = firstText({&order, &r}, "order_number");
    QString garment = firstText({&ln, &r}, "product_name");
    if (garment.isEmpty())
        garment = QStringLiteral("-");
    const QString colour = firstText({&ln, &r}, "color");
    if (!colour.isEmpty())
        garment += QLatin1Char('(') + colour + QLatin1Char(')');
    const QString details = firstText({&ln, &r}, "details");
    if (!details.isEmpty())
        garment += QStringLiteral(" [") + details + QLatin1Char(']');
    QString quantity = firstText({&ln, &r}, "quantity");
    // The parts join into one text such as "衬衫(白) [领口] x2". Empty colour or details leave out
    // their brackets, and a missing quantity reads as x1.
    garment += QStringLiteral(" x") + (quantity.isEmpty() ? QStringLiteral("1") : quantity);
    QString status = firstText({&ln, &r, &order}, "service_status");
    if (status.isEmpty())
        status = QStringLiteral("待清洗");
    // Here the record's own time wins over those of the line and the order, the reverse of the
    // text fields above. The value is returned as a copy because the optional holding it ends with
    // the loop turn; null, when none is filled, shows as "-".
    const Json created = [&] {
        for (const Json *map : {&r, &ln, &order})
            if (auto value = firstFilledValue(*map, QStringLiteral("created_at")))
                return *value;
        return Json();
    }();
    return {
        {line(number.isEmpty() ? QStringLiteral("-") : number)},
        clientCell(firstText({&order, &r}, "client_name"), firstText({&order, &r}, "client_phone"), QFont::Medium),
        {line(garment)},
        {line(status, 13, QFont::Bold, QColor(pal::orange800))},
        {line(formatDetailTimeOrDash(created))},
    };
}

DetailRow pickupRow(const Json &r)
{
    const QString status = textFormOf(valueAt(r, "status")).value_or(QStringLiteral("-"));
    // The creation time stands in while there is no finishing time, and null leads to "-" in the
    // last column.
    const Json finished = firstFilledValue(r, {QStringLiteral("finished_at"), QStringLiteral("created_at")}).value_or(Json());
    // Only the exact status "已完成" is green; any other text, the "-" fallback included, is blue.
    return {
        {line(textFormOf(valueAt(r, "order_number")).value_or(QStringLiteral("-")))},
        clientCell(textFormOf(valueAt(r, "client_name")).value_or(QStringLiteral("-")),
                   textFormOf(valueAt(r, "client_phone")).value_or(QString())),
        {line(productWithColour(r))},
        {line(quantityText(r))},
        {line(status, 13, QFont::Normal, status == QStringLiteral("已完成") ? QColor(pal::green500) : QColor(pal::blue500))},
        {line(formatDetailTimeOrDash(finished))},
    };
}

DetailRow paymentRow(const Json &r)
{
    const QString status = textFormOf(valueAt(r, "status")).value_or(QStringLiteral("-"));
    // The time goes to text and back into a Json value, so an absent one becomes "" and
    // formatDetailTime answers "-".
    const QString created = textFormOf(valueAt(r, "created_at")).value_or(QString());
    const QString orderTime = formatDetailTime(Json(created.toStdString()));
    const Json &settled = valueAt(r, "credit_settle_at");
    QString time = orderTime;
    // The settle time is tested before the payment type, so a settled "挂账" payment shows both
    // moments and not "挂账未结". Payments of other types without a settle time keep just the order
    // time.
    if (isCreditSettleTime(settled))
        time = QStringLiteral("下单 ") + orderTime + QStringLiteral("\n已结清 ") + formatDetailTime(Json(jsonTextForm(settled).toStdString()));
    else if (textOrEmptyTrimmed(valueAt(r, "payment_type")) == QStringLiteral("挂账"))
        time = QStringLiteral("下单 ") + orderTime + QStringLiteral("\n挂账未结");
    const QString number = textFormOf(valueAt(r, "order_number")).value_or(QStringLiteral("-"));
    const QString role = textFormOf(valueAt(r, "report_role_label")).value_or(QStringLiteral("本店服务")).trimmed();
    const QString client = textFormOf(valueAt(r, "client_name")).value_or(QStringLiteral("匿名"));
    const QString phone = textFormOf(valueAt(r, "client_phone")).value_or(QString());
    const QString paidBy = textFormOf(valueAt(r, "payment_type")).value_or(QStringLiteral("-"));
    const QString counterparty = textFormOf(valueAt(r, "counterparty_shop_label")).value_or(QStringLiteral("本店订单")).trimmed();
    // These cells join two values with a line break inside one styled line, so an empty phone
    // still leaves a second, blank line in the client cell.
    return {
        {line(number + QLatin1Char('\n') + role, 12)},
        {line(client + QLatin1Char('\n') + phone, 12)},
        {line(formatMoney(numFromAny(valueAt(r, "total_amount_paid"))), 13, QFont::Bold)},
        {line(paidBy + QLatin1Char('\n') + counterparty, 12, QFont::Normal, QColor(pal::grey700))},
        {line(status, 13, QFont::Normal, status == QStringLiteral("已支付") ? QColor(pal::green500) : QColor(pal::orange500))},
        {line(time)},
    };
}

DetailRow awaitingRow(const Json &r)
{
    // Unlike serviceStatusRow, this reads garment and order fields only from the nested objects.
    // If one is missing, an empty object takes its place and its cells fall back to "-"; only the
    // location, "name", comes from the record itself.
    const Json &orderValue = valueAt(r, "order");
    const Json order = orderValue.is_object() ? orderValue : Json::object();
    const Json &lineValue = valueAt(r, "order_line");
    const Json ln = lineValue.is_object() ? lineValue : Json::object();
    QString garment = textFormOf(valueAt(ln, "product_name")).value_or(QStringLiteral("-"));
    const QString colour = textFormOf(valueAt(ln, "color")).value_or(QString());
    if (!colour.isEmpty())
        garment += QLatin1Char('(') + colour + QLatin1Char(')');
    const QString details = textFormOf(valueAt(ln, "details")).value_or(QString());
    if (!details.isEmpty())
        garment += QStringLiteral(" [") + details + QLatin1Char(']');
    return {
        {line(textFormOf(valueAt(order, "order_number")).value_or(QStringLiteral("-")))},
        clientCell(textFormOf(valueAt(order, "client_name")).value_or(QStringLiteral("-")),
                   textFormOf(valueAt(order, "client_phone")).value_or(QString())),
        {line(garment)},
        {line(textFormOf(valueAt(r, "name")).value_or(QStringLiteral("未指定")), 13, QFont::Bold, QColor(pal::blue700))},
        {line(formatDetailTimeOrDash(valueAt(order, "created_at")))},
    };
}

// The text of a time value; none when absent or empty.
std::optional<QString> timeText(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    const QString text = textFormOf(value).value_or(QString());
    // Text of spaces alone counts as empty. Other text is passed on untrimmed.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// A server time as the tables show it, "yyyy-MM-dd HH:mm"; none when the text is no such time.
std::optional<QString> detailMoment(const QString &text)
{
    if (auto moment = readServerDateTime(text))
        return moment->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return std::nullopt;
}

} // namespace

QString formatDetailTime(const Json &value)
{
    const std::optional<QString> text = timeText(value);
    if (!text)
        return QStringLiteral("-");
    if (auto shown = detailMoment(*text))
        return *shown;
    // An unreadable "2024-13-40T10:00" is cut to "2024-13-40"; text without a "T" is shown whole.
    const int t = text->indexOf(QLatin1Char('T'));
    return t < 0 ? *text : text->left(t);
}

// For columns that should hold either a moment in the fixed format or a dash: raw server text
// never reaches them, unlike with formatDetailTime.
QString formatDetailTimeOrDash(const Json &value)
{
    const std::optional<QString> text = timeText(value);
    return text ? detailMoment(*text).value_or(QStringLiteral("-")) : QStringLiteral("-");
}

// Styling is dropped here, so a struck price and the paid price below it both appear as plain
// lines.
QString detailCellText(const DetailCell &cell)
{
    QStringList lines;
    for (const DetailCellLine &l : cell)
        lines << l.text;
    return lines.join(QLatin1Char('\n'));
}

// Titles and widths run in parallel: rebuildHeader takes the width at each title's index, so both
// lists need the same length. The widths are shares of their sum. The payment table's add up to
// 14, so at 700 pixels a share of 3 is 150 pixels.
std::optional<DetailTableSpec> detailTableFor(const QString &reportType)
{
    // The titles go through fromUtf8 because they hold Chinese text, which a Latin-1 reading would
    // split into wrong characters. The names are plain ASCII.
    auto spec = [](const char *name, std::initializer_list<const char *> titles, std::vector<int> widths) {
        DetailTableSpec s;
        s.name = QString::fromLatin1(name);
        for (const char *t : titles)
            s.titles << QString::fromUtf8(t);
        s.widths = std::move(widths);
        return s;
    };
    if (reportType == QLatin1String("sales_total") || reportType == QLatin1String("credit_sales"))
        return spec("PaymentLinesTable", {"订单号/类型", "客户", "金额", "方式/关联店", "状态", "时间"}, {3, 3, 2, 2, 2, 2});
    if (reportType == QLatin1String("charge_total"))
        return spec("FundsFlowTable", {"客户", "类型/方式", "金额", "说明", "时间"}, {3, 3, 2, 4, 2});
    if (reportType == QLatin1String("collect_total"))
        return spec("IntakeLinesTable", {"订单号", "客户", "衣物名称/颜色", "数量", "价格/实付", "收衣日期"}, {3, 2, 3, 1, 2, 2});
    if (reportType == QLatin1String("pickup_total"))
        return spec("PickupLinesTable", {"订单号", "客户", "取衣内容", "数量", "状态", "取衣时间"}, {3, 2, 3, 1, 2, 2});
    if (reportType == QLatin1String("waiting_total"))
        return spec("AwaitingPickupTable", {"订单号", "客户", "衣物/细节", "架号/位置", "下单时间"}, {3, 2, 4, 2, 2});
    if (reportType == QLatin1String("pending_total"))
        return spec("ServiceStatusTable", {"订单号", "客户", "衣物明细", "服务状态", "下单时间"}, {3, 2, 4, 2, 2});
    return std::nullopt;
}

// Mirrors the type tests of detailTableFor. A new type needs a branch in both, with the cells in
// the order of the titles; a cell beyond the last width is not drawn.
DetailRow detailRowCells(const QString &reportType, const Json &record)
{
    if (reportType == QLatin1String("sales_total") || reportType == QLatin1String("credit_sales"))
        return paymentRow(record);
    if (reportType == QLatin1String("charge_total"))
        return fundsFlowRow(record);
    if (reportType == QLatin1String("collect_total"))
        return intakeRow(record);
    if (reportType == QLatin1String("pickup_total"))
        return pickupRow(record);
    if (reportType == QLatin1String("waiting_total"))
        return awaitingRow(record);
    if (reportType == QLatin1String("pending_total"))
        return serviceStatusRow(record);
    return {};
}

// --- model ----------------------------------------------------------------------------------------

void DetailRowsModel::setRows(std::vector<DetailRow> rows, bool hasMore)
{
    // Rows and flag change together inside the reset, so a view never combines the new rows with
    // the old row count.
    beginResetModel();
    m_rows = std::move(rows);
    m_hasMore = hasMore;
    endResetModel();
}

int DetailRowsModel::rowCount(const QModelIndex &parent) const
{
    // A list has no child rows, hence 0 under a valid parent. With 40 stored rows and more to come
    // the count is 41.
    return parent.isValid() ? 0 : int(m_rows.size()) + (m_hasMore ? 1 : 0);
}

QVariant DetailRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // The progress row has no stored cells and so gives no text. Painting does not pass through
    // here: the delegate takes the styled cells from row().
    const DetailRow *r = row(index.row());
    if (!r)
        return {};
    QStringList cells;
    for (const DetailCell &cell : *r)
        cells << detailCellText(cell);
    return cells.join(QLatin1Char('\t'));
}

const DetailRow *DetailRowsModel::row(int index) const
{
    // Null marks the progress row as well as an index out of range, and the delegate relies on
    // that. The pointer holds only until the next setRows, which replaces the vector.
    return index >= 0 && index < int(m_rows.size()) ? &m_rows[size_t(index)] : nullptr;
}

// --- painting -------------------------------------------------------------------------------------

namespace {

// The header titles use the same side padding, which keeps them in line with the cell text below.
constexpr int cellPadX = 8;
constexpr int cellPadY = 10;

QFont lineFont(const QFont &base, const DetailCellLine &l, double scale)
{
    QFont f = base;
    // The page's scale is applied before the screen's. The floor of 6 pixels keeps tiny results
    // readable and the size above zero, as setPixelSize requires.
    f.setPixelSize(std::max(6, sppx(l.size * scale)));
    f.setWeight(QFont::Weight(l.weight));
    f.setStrikeOut(l.strike);
    return f;
}

// Column rectangles across the width by proportion.
std::vector<QRect> columnRects(const QRect &row, const std::vector<int> &widths)
{
    int sum = 0;
    for (int w : widths)
        sum += w;
    std::vector<QRect> out;
    // The position is kept as a fraction and each edge is rounded by itself, so neighbours meet
    // without gaps and rounding errors do not add up. Three equal shares of 100 pixels get edges
    // 0, 33, 67 and 100, hence widths 33, 34 and 33.
    double x = row.left();
    for (int w : widths) {
        const double width = sum > 0 ? row.width() * double(w) / sum : 0;
        out.emplace_back(int(std::round(x)), row.top(), int(std::round(x + width)) - int(std::round(x)), row.height());
        x += width;
    }
    return out;
}

// Height of a cell in this column width; draws it when a painter is given.
int layoutCell(const DetailCell &cell, const QRect &box, bool alignRight, const QFont &base, double scale,
               QPainter *painter)
{
    // The lower padding is left out here and added in the return value. Measuring passes a box of
    // height 0, so nothing below may depend on the height of the box.
    const QRect inner = box.adjusted(cellPadX, cellPadY, -cellPadX, 0);
    int y = inner.top();
    const int align = Qt::TextWordWrap | (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
    for (const DetailCellLine &l : cell) {
        const QFont f = lineFont(base, l, scale);
        const QFontMetrics fm(f);
        if (l.badge) {
            const int pad = 4;
            // The height of 10000 is only room enough for wrapping to be limited by width alone.
            // Padding is taken off before measuring and added back to the badge's width, and the
            // lower bound of 1 covers columns narrower than their padding.
            const QRect textBox = fm.boundingRect(QRect(0, 0, std::max(1, inner.width() - 2 * pad), 10000), align, l.text);
            const int badgeWidth = textBox.width() + 2 * pad;
            const int left = alignRight ? inner.right() - badgeWidth : inner.left();
            const QRect badgeRect(left, y + 2, badgeWidth, textBox.height() + 2);
            if (painter) {
                QPainterPath path;
                path.addRoundedRect(QRectF(badgeRect), 3, 3);
                painter->fillPath(path, l.badgeFill);
                painter->setPen(l.badgeBorder);
                painter->drawPath(path);
                painter->setFont(f);
                painter->setPen(l.color);
                painter->drawText(badgeRect, Qt::AlignCenter, l.text);
            }
            // Steps over the gap of 2 pixels above the badge, the badge itself and 2 pixels below
            // it. This runs with or without a painter, so measured and painted heights agree.
            y += badgeRect.height() + 4;
            continue;
        }
        const QRect textBox = fm.boundingRect(QRect(inner.left(), y, std::max(1, inner.width()), 10000), align, l.text);
        if (painter) {
            painter->setFont(f);
            painter->setPen(l.color);
            painter->drawText(QRect(inner.left(), y, inner.width(), textBox.height()), align, l.text);
        }
        y += textBox.height();
    }
    // Subtracting the box's top turns the painter position into a height. One text line of 16
    // pixels gives 10 + 16 + 10 = 36.
    return y - box.top() + cellPadY;
}

// Paints and measures rows straight from DetailRowsModel. It keeps pointers to the table's spec
// and scale, not copies, so both must stay in place while the list is laid out or painted.
class DetailRowDelegate : public QStyledItemDelegate {
public:
    DetailRowDelegate(const DetailTableSpec *spec, const double *scale, QObject *parent)
        : QStyledItemDelegate(parent), m_spec(spec), m_scale(scale)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast holds only while the list shows a DetailRowsModel directly; a proxy model in
        // between would break it here and in sizeHint.
        const auto *model = static_cast<const DetailRowsModel *>(index.model());
        const DetailRow *row = model->row(index.row());
        if (!row)
            return; // the progress row carries its own widget
        painter->save();
        painter->fillRect(option.rect, Qt::white);
        const auto rects = columnRects(option.rect, m_spec->widths);
        // The loop ends at the shorter of cells and columns. The last column is aligned right, as
        // its title is.
        for (size_t c = 0; c < row->size() && c < rects.size(); ++c)
            layoutCell((*row)[c], rects[c], c + 1 == rects.size(), option.font, *m_scale, painter);
        painter->setPen(QColor(pal::grey100));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DetailRowsModel *>(index.model());
        // A layout pass may ask without a rectangle; then the viewport width last passed to
        // setWidth counts, and never less than 200 pixels.
        const int width = std::max(200, option.rect.width() > 0 ? option.rect.width() : m_width);
        const DetailRow *row = model->row(index.row());
        if (!row)
            return QSize(width, 48);
        const auto rects = columnRects(QRect(0, 0, width, 0), m_spec->widths);
        int height = 0;
        // Without a painter layoutCell only measures. The tallest cell sets the row's height, and
        // the extra pixel below is for the separator line that paint draws.
        for (size_t c = 0; c < row->size() && c < rects.size(); ++c)
            height = std::max(height, layoutCell((*row)[c], rects[c], c + 1 == rects.size(), option.font, *m_scale, nullptr));
        return QSize(width, height + 1);
    }

    void setWidth(int width) { m_width = width; }

private:
    const DetailTableSpec *m_spec;
    const double *m_scale;
    int m_width = 800;
};

// Passes on the viewport's new width through a plain callback, which spares this local class a
// signal and Q_OBJECT.
class DetailListView : public QListView {
public:
    using QListView::QListView;
    std::function<void(int)> onResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        if (onResize)
            onResize(viewport()->width());
    }
};

} // namespace

ReportDetailTable::ReportDetailTable(DetailTableSpec spec, const QString &reportType, double fontScale, QWidget *parent)
    : QWidget(parent), m_spec(std::move(spec)), m_type(reportType), m_scale(fontScale)
{
    setObjectName(m_spec.name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("detailTableHeader"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    m_header->setStyleSheet("#detailTableHeader{background:@grey50;border-bottom:1px solid @grey200;}"_qss);
    new QHBoxLayout(m_header);
    column->addWidget(m_header);

    auto *list = new DetailListView(this);
    m_list = list;
    m_list->setObjectName(QStringLiteral("detailTableList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Wrapping makes rows differ in height, so the view has to ask for the size of each instead of
    // reusing the first.
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    // Scrolled by wheel or touch; a bar would take width from the last column under the header.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView{background:white;}"));
    m_model = new DetailRowsModel(this);
    m_list->setModel(m_model);
    // The delegate gets the addresses of this widget's members, which is how setFontScale reaches
    // it without a call.
    auto *delegate = new DetailRowDelegate(&m_spec, &m_scale, m_list);
    m_list->setItemDelegate(delegate);
    // The width is stored before the new layout starts, because sizeHint may fall back on it while
    // rows are being wrapped again.
    list->onResize = [this, delegate](int width) {
        delegate->setWidth(width);
        m_list->doItemsLayout();
    };
    column->addWidget(m_list, 1);

    // Both signals are needed: added rows or a larger text change the maximum while the offset
    // stays put, and a listener waiting for the end of the list must hear of that too.
    auto report = [this] {
        QScrollBar *bar = m_list->verticalScrollBar();
        emit scrolled(bar->value(), bar->maximum());
    };
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, report);
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, report);
    rebuildHeader();
}

void ReportDetailTable::rebuildHeader()
{
    auto *row = static_cast<QHBoxLayout *>(m_header->layout());
    // The text size is baked into each label's style sheet, so a new scale replaces the labels
    // instead of adjusting them.
    clearLayout(row);
    row->setContentsMargins(0, hpx(10), 0, hpx(10));
    row->setSpacing(0);
    for (int c = 0; c < m_spec.titles.size(); ++c) {
        auto *title = new QLabel(m_spec.titles[c], m_header);
        title->setObjectName(QStringLiteral("detailColumnTitle"));
        const bool last = c + 1 == m_spec.titles.size();
        title->setAlignment((last ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        title->setStyleSheet(QStringLiteral("color:rgba(0,0,0,221);font-size:%1px;padding:0 %2px;")
                                 .arg(std::max(6, sppx(13 * m_scale)))
                                 .arg(cellPadX));
        title->setMinimumWidth(0);
        // Ignoring the label's own width leaves the stretch factors alone to divide the row, the
        // same shares that columnRects uses. Otherwise a long title would push its column out of
        // line with the cells.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(title, m_spec.widths[size_t(c)]);
    }
}

// Replaces all rows, so the records must be the whole list so far and not just the latest page.
// Anything but an array gives a table without record rows.
void ReportDetailTable::setRecords(const Json &records, bool hasMore)
{
    std::vector<DetailRow> rows;
    if (records.is_array())
        for (const Json &record : records)
            rows.push_back(detailRowCells(m_type, record));
    // Read before the model reset and put back at the end, so that loading more records keeps the
    // reader's place. The scroll bar limits the value to the range it has at that moment.
    const int offset = m_list->verticalScrollBar()->value();
    m_model->setRows(std::move(rows), hasMore);
    // A model reset removes the widgets set on rows, so the progress row needs a new one after
    // each setRows.
    placeProgressRow();
    m_list->verticalScrollBar()->setValue(offset);
}

void ReportDetailTable::setFontScale(double scale)
{
    // The scale is stored first because the header and the delegate both read it. Row heights
    // depend on it, so a repaint alone would leave the old heights.
    m_scale = scale;
    rebuildHeader();
    m_list->doItemsLayout();
    m_list->viewport()->update();
}

void ReportDetailTable::placeProgressRow()
{
    // An empty model gives -1 here and is skipped. With no records but more to come, the progress
    // row is row 0.
    const int last = m_model->rowCount() - 1;
    if (last >= 0 && m_model->isProgressRow(last)) {
        // Created without a parent because setIndexWidget hands its ownership to the list.
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("detailProgressRow"));
        auto *layout = new QHBoxLayout(holder);
        layout->addWidget(new ProgressRing(rpx(20), QColor(pal::blue700), holder), 0, Qt::AlignCenter);
        m_list->setIndexWidget(m_model->index(last), holder);
    }
}

QWidget *buildReportDetailTable(const QString &reportType, const Json &records, bool hasMore, double fontScale,
                                QWidget *parent)
{
    // The result is a plain QWidget since an unknown type gives a label instead of a table; a
    // caller that needs the table has to check which one it got.
    const std::optional<DetailTableSpec> spec = detailTableFor(reportType);
    if (!spec) {
        auto *text = new QLabel(QStringLiteral("未知报表类型"), parent);
        text->setObjectName(QStringLiteral("detailUnknownType"));
        text->setAlignment(Qt::AlignCenter);
        return text;
    }
    auto *table = new ReportDetailTable(*spec, reportType, fontScale, parent);
    table->setRecords(records, hasMore);
    return table;
}
