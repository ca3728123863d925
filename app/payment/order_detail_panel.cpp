/*
 * Turns the order lines of the payment page into a read-only table, one row per line, and keeps it
 * up to date. OrderDetailSection listens to the payment state and the print settings, gathers what
 * applies to every line into a context, and replaces the panel when the data it compares has
 * changed. Each line first becomes plain cell data in orderDetailRowData(), which holds the price
 * rules, and only then widgets. Header and rows take their columns from orderDetailColumns() and
 * get the same minimum widths, which is what keeps them aligned.
 */
#include "payment/order_detail_panel.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "payment/order_payment_state.h"
#include "printing/print_service.h"
#include "receipts/garment_codes.h"
#include "receipts/receipt_content.h"
#include "shelving/shelf_allocation_plan.h"
#include "ui/garment_code_label.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kVisible = 0.005; // below this an amount counts as no change
const QString kRuleShelf = QStringLiteral("规则挂架");
const QString kHighlight = QString(pal::orange900);
const QString kShelfHighlight = QString(pal::blue700);

// A quantity shown and counted in whole pieces; a wild server value stays in int range.
long long wholePieces(const Json &line)
{
    const double q = lenientDoubleAt(line, "quantity");
    // Rounding a NaN has no defined result, and clamping would let it through, so anything not
    // finite counts as 0 pieces.
    if (!std::isfinite(q))
        return 0;
    // Halves round away from zero: 2.5 gives 3. The bound of 1e9 is what makes the later cast to
    // int for the garment codes lossless.
    return std::llround(std::clamp(q, -1e9, 1e9));
}

// Large print adds a quarter before the screen scaling: 13 becomes 16.25, and sppx() is applied to
// that.
int fontPx(double size, bool large) { return sppx(large ? size * 1.25 : size); }

QLabel *cellLabel(const OrderDetailCell &cell, Qt::Alignment alignment, const char *name, int px,
                  const QString &highlight, QWidget *parent)
{
    QLabel *label = plainLabel(cell.text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment | Qt::AlignVCenter);
    // The flag is also kept as a property of the label, so it can be read without taking the
    // colour out of the style sheet.
    label->setProperty("highlighted", cell.highlighted);
    label->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;%3")
                             .arg(px)
                             .arg(cell.highlighted ? highlight : QString(pal::grey900))
                             .arg(cell.bold ? QStringLiteral("font-weight:bold;") : QString()));
    return label;
}

QFrame *divider(QWidget *parent, QLatin1String color)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(color));
    return line;
}

// Header and rows both use this layout; different margins or spacing in one of them would shift
// its columns against the others.
QHBoxLayout *rowLayout(QWidget *row, bool large)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(wpx(10), hpx(large ? 8 : 6), wpx(10), hpx(large ? 8 : 6));
    layout->setSpacing(wpx(6));
    return layout;
}

} // namespace

OrderDetailContext orderDetailContextOf(const OrderPaymentDialogState &state, bool garmentBarcodes)
{
    OrderDetailContext c;
    // Without a card discount the factor is 1, so the discounted price equals the base price and
    // nothing is highlighted.
    c.cardDiscount = state.cardDiscount.value_or(1.0);
    c.metered = state.isMeteredPayment();
    c.garmentBarcodes = garmentBarcodes;
    c.shelfPlan = state.shelfPlan.value_or(QList<ShelfAllocationEntry>());
    c.largePrint = state.inputs().largePrint;
    return c;
}

// The order here is binding: buildOrderDetailRow() takes the columns one by one as it adds cells.
// The shelf column takes its share from the item column (2 + 1 instead of 3), so the total stays
// 14 and the money columns keep their proportions.
QList<OrderDetailColumn> orderDetailColumns(bool withPlan)
{
    QList<OrderDetailColumn> columns{{QStringLiteral("项目"), withPlan ? 2 : 3, Qt::AlignLeft},
                                     {QStringLiteral("数量"), 1, Qt::AlignHCenter}};
    if (withPlan)
        columns.append({QStringLiteral("挂架号"), 1, Qt::AlignHCenter});
    for (const char *title : {"原价", "调整价", "折后价", "增值服务", "金额"})
        columns.append({QString::fromUtf8(title), 2, Qt::AlignRight});
    return columns;
}

// Names the places the plan gives to one line, in plan order and each once: entries numbered 12,
// 15 and 12 that hold the line give "12, 15". An empty result means the line has no place to show.
QString lineAllocatedShelves(const QList<ShelfAllocationEntry> &plan, const QString &lineId)
{
    QStringList taken;
    for (const ShelfAllocationEntry &entry : plan) {
        const bool holdsLine = std::any_of(entry.items.begin(), entry.items.end(),
                                           [&](const ShelfAllocationItem &item) { return item.lineId == lineId; });
        if (!holdsLine)
            continue;
        QString name;
        // A rule slot is shown by its rule's name, with a general label when that is blank. An
        // entry that is neither a rule slot nor has a positive number leaves the name empty and is
        // skipped below.
        if (entry.isRuleSlot()) {
            const QString rule = entry.ruleName.value_or(QString()).trimmed();
            name = rule.isEmpty() ? kRuleShelf : rule;
        } else if (entry.number > 0) {
            name = QString::number(entry.number);
        }
        if (!name.isEmpty() && !taken.contains(name))
            taken << name;
    }
    return taken.join(QStringLiteral(", "));
}

// Maps surcharge names to prices for the attribute text. If a name occurs twice, the later entry
// replaces the earlier one; entries without a name or with a price not above 0 are left out, so
// their attribute appears without a price.
QHash<QString, double> lineSurchargePrices(const Json &line)
{
    QHash<QString, double> prices;
    const Json &list = valueAt(line, "surcharges");
    if (!list.is_array())
        return prices;
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        const QString name = textAt(entry, "name");
        const double price = lenientDoubleAt(entry, "price");
        if (!name.isEmpty() && price > 0)
            prices.insert(name, price);
    }
    return prices;
}

QString attributePriceText(double price)
{
    // Whole prices lose their decimals: 10.0 gives "10", while 12.5 stays "12.5". The upper bound
    // keeps the cast in range.
    if (std::isfinite(price) && price == std::floor(price) && std::fabs(price) < 1e15)
        return QString::number(static_cast<long long>(price));
    return QString::number(price, 'g', QLocale::FloatingPointShortest);
}

// Accepts a list or a single text and brings both to one comma-separated form before splitting.
// For example ["白色、条纹", "破洞"] is joined to "白色、条纹,破洞", split into three names, and with a price of
// 10 for 破洞 appends "白色", "条纹" and "破洞¥10".
void appendLineAttributes(const Json &value, const QHash<QString, double> &prices, QStringList &list)
{
    QString text;
    if (value.is_array()) {
        QStringList parts;
        for (const Json &element : value)
            parts << jsonTextForm(element);
        text = parts.join(QLatin1Char(','));
    } else {
        text = jsonTextForm(value);
    }
    if (text.trimmed().isEmpty())
        return;
    // Both Chinese separators become plain commas, so the split below needs only one; without
    // this, names typed with them would stay one piece and miss their prices.
    text.replace(QStringLiteral("、"), QStringLiteral(","));
    text.replace(QStringLiteral("，"), QStringLiteral(","));
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QString name = piece.trimmed();
        if (name.isEmpty())
            continue;
        // The price is found only by the exact trimmed name.
        const auto price = prices.constFind(name);
        list << (price == prices.cend() ? name : name + QStringLiteral("¥") + attributePriceText(*price));
    }
}

// Joins the attributes in the fixed order of the keys, with the brand taken from the remark in
// front. A surcharge whose name matches none of these attributes does not appear here; it can
// still be part of the line's surcharge total.
QString lineAttributeText(const Json &line)
{
    QStringList entries;
    const QHash<QString, double> prices = lineSurchargePrices(line);
    for (const char *key : {"color", "details", "parts", "effects"})
        appendLineAttributes(valueAt(line, key), prices, entries);
    const QString brand = brandFromTags(textAt(line, "remark"));
    if (!brand.isEmpty())
        entries.prepend(brand);
    return entries.join(QStringLiteral(" · "));
}

OrderDetailRowData orderDetailRowData(const Json &line, const OrderDetailContext &context)
{
    OrderDetailRowData row;
    row.productName = textAt(line, "product_name");
    const long long pieces = wholePieces(line);
    row.quantity = QString::number(pieces);
    row.garmentCodes = lineGarmentCodes(line, context.garmentBarcodes, int(pieces));
    row.attributes = lineAttributeText(line);
    // The shelf cell exists only when the context has a plan, the same condition that adds the
    // shelf column. A line without a place still gets a cell with "-", otherwise its later cells
    // would slide one column to the left.
    if (context.withPlan()) {
        const QString shelves = lineAllocatedShelves(context.shelfPlan, textAt(line, "id"));
        row.shelves = shelves.isEmpty() ? OrderDetailCell{QStringLiteral("-"), false, false}
                                        : OrderDetailCell{shelves, true, false};
    }
    const double price = lenientDoubleAt(line, "price");
    const double adjust = lenientDoubleAt(line, "adjust_price");
    const double base = price + adjust;
    const bool fixed = flagAt(line, "is_fixed_price");
    // Example: price 30, adjustment 5 and discount 0.8 give a base of 35 and a discounted price of
    // 28, both highlighted. With a fixed price or a metered payment the discounted price stays 35
    // and is not highlighted.
    const double discounted = (fixed || context.metered) ? base : base * context.cardDiscount;
    // The tolerance hides differences that would vanish in the cents: a base of 0.02 at 0.85 gives
    // 0.017, only 0.003 away, and is not marked.
    const bool discountShows = std::fabs(discounted - base) > kVisible;
    const double surcharge = lenientDoubleAt(line, "surcharge_total");
    const bool surchargeShows = std::fabs(surcharge) > kVisible;
    row.price = {formatMoney(price), false, false};
    row.adjusted = {formatMoney(base), std::fabs(adjust) > kVisible, false};
    row.discounted = {formatMoney(discounted), discountShows, discountShows};
    row.surcharges = surchargeShows ? OrderDetailCell{formatMoney(surcharge), true, true}
                                    : OrderDetailCell{QStringLiteral("-"), false, false};
    // The amount is the line's own figure, not a sum of the cells beside it, so it may differ from
    // what they add up to.
    row.amount = {formatMoney(lenientDoubleAt(line, "amount_paid")), false, true};
    return row;
}

QWidget *buildOrderDetailRow(const Json &line, const OrderDetailContext &context, QWidget *parent)
{
    const OrderDetailRowData data = orderDetailRowData(line, context);
    const bool large = context.largePrint;
    const QList<OrderDetailColumn> columns = orderDetailColumns(context.withPlan());
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("orderDetailRow"));
    QHBoxLayout *layout = rowLayout(row, large);
    const int px = fontPx(13, large);
    int column = 0;
    // Each call hands out the next column, so the cells must be added in the order of
    // orderDetailColumns(). A cell too many would read past the end of the list.
    const auto next = [&] { return columns[column++]; };

    const OrderDetailColumn itemColumn = next();
    auto *item = new QWidget(row);
    item->setObjectName(QStringLiteral("detailItem"));
    auto *itemLines = new QVBoxLayout(item);
    itemLines->setContentsMargins(0, 0, 0, 0);
    itemLines->setSpacing(hpx(2));
    QLabel *name = plainLabel(data.productName, item);
    name->setObjectName(QStringLiteral("detailName"));
    name->setWordWrap(true);
    name->setStyleSheet("font-size:%1px;color:@grey900;font-weight:bold;"_qss.arg(px));
    itemLines->addWidget(name);
    auto *codes = new GarmentCodeLabel(data.garmentCodes, {.pixelSize = fontPx(11, large), .color = std::nullopt,
                                                            .spacing = QMargins()}, item);
    itemLines->addWidget(codes);
    // No label is made for empty attributes, which saves the blank line and its spacing.
    if (!data.attributes.isEmpty()) {
        QLabel *attributes = plainLabel(data.attributes, item);
        attributes->setObjectName(QStringLiteral("detailAttributes"));
        attributes->setWordWrap(true);
        attributes->setStyleSheet("font-size:%1px;color:@grey600;"_qss.arg(fontPx(11, large)));
        itemLines->addWidget(attributes);
    }
    addCell(layout, item, itemColumn.share);

    const auto add = [&](const OrderDetailCell &cell, const char *objectName, const QString &highlight) {
        const OrderDetailColumn c = next();
        addCell(layout, cellLabel(cell, c.alignment, objectName, px, highlight, row), c.share);
    };
    add({data.quantity, false, false}, "detailQuantity", kHighlight);
    if (data.shelves)
        add(*data.shelves, "detailShelves", kShelfHighlight);
    add(data.price, "detailPrice", kHighlight);
    add(data.adjusted, "detailAdjusted", kHighlight);
    add(data.discounted, "detailDiscounted", kHighlight);
    add(data.surcharges, "detailSurcharges", kHighlight);
    add(data.amount, "detailAmount", kHighlight);
    return row;
}

// Gives null when there are no lines, when they are not a list or when the list is empty; the
// caller must expect that.
QWidget *buildOrderDetailPanel(const std::optional<Json> &lines, const OrderDetailContext &context, QWidget *parent)
{
    if (!lines || !lines->is_array() || lines->empty())
        return nullptr;
    const bool large = context.largePrint;
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("orderDetailPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(6));
    QLabel *title = plainLabel(QStringLiteral("订单详情"), panel);
    title->setObjectName(QStringLiteral("orderDetailTitle"));
    title->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(fontPx(16, large)));
    column->addWidget(title);

    auto *table = new QFrame(panel);
    table->setObjectName(QStringLiteral("orderDetailTable"));
    table->setStyleSheet(
        "#orderDetailTable{background:white;border:1px solid @grey300;border-radius:8px;}"_qss);
    auto *rows = new QVBoxLayout(table);
    // The one-pixel margin keeps the rows from painting over the table's border.
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);

    auto *header = new QWidget(table);
    header->setObjectName(QStringLiteral("orderDetailHeader"));
    QHBoxLayout *headerLayout = rowLayout(header, large);
    QList<QWidget *> itemColumn;
    for (const OrderDetailColumn &c : orderDetailColumns(context.withPlan())) {
        QLabel *label = plainLabel(c.title, header);
        label->setObjectName(QStringLiteral("detailHeading"));
        label->setAlignment(c.alignment | Qt::AlignVCenter);
        label->setStyleSheet("font-size:%1px;color:@grey700;font-weight:bold;"_qss.arg(fontPx(12, large)));
        addCell(headerLayout, label, c.share);
        // Only the first heading joins the item column, whose width is set from the garment codes;
        // the other columns are sized from their headings.
        if (itemColumn.isEmpty())
            itemColumn << label;
    }
    rows->addWidget(header);
    rows->addWidget(divider(table, pal::grey300));
    // The header counts as a row here, so it gets the same minimum widths as the rows under it.
    QList<QWidget *> tableRows{header};
    bool first = true;
    for (const Json &line : *lines) {
        if (!first)
            rows->addWidget(divider(table, pal::greyL949));
        first = false;
        QWidget *row = buildOrderDetailRow(line, context, table);
        itemColumn << row->findChild<QWidget *>(QStringLiteral("detailItem"));
        rows->addWidget(row);
        tableRows << row;
    }
    // Nor is a heading: every other column keeps at least the width of its heading, in every row.
    for (int i = 1; i < headerLayout->count(); ++i) {
        // Index i means the same column in the header and in every row, since each has one cell
        // per column. The loop starts at 1 because the item column is handled separately below.
        QWidget *heading = headerLayout->itemAt(i)->widget();
        // Applies the style sheet's font now; measuring before that would use the default font and
        // could make the column too narrow for its bold heading.
        heading->ensurePolished();
        const int width = heading->fontMetrics().horizontalAdvance(static_cast<QLabel *>(heading)->text()) + 2;
        for (QWidget *row : tableRows)
            if (QLayoutItem *cell = row->layout()->itemAt(i); cell && cell->widget())
                cell->widget()->setMinimumWidth(width);
    }
    // A garment code is never cut: the item column keeps one whole on a line, in every row alike,
    // and the number columns beside it give up the room.
    int itemWidth = 0;
    // Takes the widest need over all rows rather than one width per row, because different
    // minimums would push the columns of the rows apart.
    for (const GarmentCodeLabel *codes : table->findChildren<GarmentCodeLabel *>())
        itemWidth = std::max(itemWidth, codes->wholeCodeWidth());
    for (QWidget *cell : itemColumn)
        if (cell)
            cell->setMinimumWidth(itemWidth);
    column->addWidget(table);
    // Lines without an id cannot be matched to the plan, so they are named under the table for the
    // cashier to deal with after payment.
    const QStringList unplaced = linesWithoutShelfId(*lines);
    if (!unplaced.isEmpty()) {
        QLabel *note = wrappedLabel(QStringLiteral("以下衣物缺少明细编号，本次不分配挂架，付款后请在上架页处理：")
                                        + unplaced.join(QStringLiteral("、")),
                                    panel);
        note->setObjectName(QStringLiteral("shelfUnplacedNote"));
        note->setStyleSheet("font-size:%1px;color:@orange800;"_qss.arg(fontPx(13, large)));
        column->addWidget(note);
    }
    return panel;
}

OrderDetailSection::OrderDetailSection(OrderPaymentDialogState *state, PrintService *printing, QWidget *parent)
    : QWidget(parent), m_state(state), m_printing(printing)
{
    setObjectName(QStringLiteral("orderDetailSection"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    connect(state, &OrderPaymentDialogState::changed, this, &OrderDetailSection::refresh);
    // The print service is optional. Without one the garment barcode setting counts as off and
    // only changes of the payment state lead to a refresh.
    if (printing)
        connect(printing, &PrintService::settingsChanged, this, &OrderDetailSection::refresh);
    refresh();
}

void OrderDetailSection::refresh()
{
    if (!m_state)
        return;
    const bool barcodes = m_printing && m_printing->settings().garmentBarcodeEnabled;
    const OrderDetailContext context = orderDetailContextOf(*m_state, barcodes);
    // The state changes on every keystroke of the page; the table is rebuilt only when what it
    // shows has changed.
    Json plan = Json::array();
    // The plan is written out as JSON so that the comparison below goes by content, not by object.
    // An entry without a rule id is stored as null; a missing and an empty rule name are stored
    // alike, since both are displayed alike.
    for (const ShelfAllocationEntry &entry : context.shelfPlan) {
        Json lineIds = Json::array();
        for (const ShelfAllocationItem &item : entry.items)
            lineIds.push_back(item.lineId.toStdString());
        plan.push_back(Json{{"number", entry.number},
                            {"rule", entry.ruleId ? Json(entry.ruleId->toStdString()) : Json()},
                            {"rule_name", Json(entry.ruleName.value_or(QString()).toStdString())},
                            {"lines", lineIds}});
    }
    Json shown = Json::object();
    // Missing lines are stored as null, so their later arrival counts as a change.
    shown["lines"] = m_state->orderLines.value_or(Json());
    shown["discount"] = context.cardDiscount;
    shown["metered"] = context.metered;
    shown["codes"] = barcodes;
    shown["plan"] = std::move(plan);
    // While there is no panel the comparison is skipped and building is tried again; with no lines
    // that returns at once.
    if (m_panel && shown == m_shown)
        return;
    m_shown = std::move(shown);
    // Nothing in the panel is interactive, so it can go at once.
    delete m_panel;
    // Overwrites the deleted pointer straight away, with null when there is nothing to show. The
    // layout needs no clean-up, because Qt removes a destroyed widget from it.
    m_panel = buildOrderDetailPanel(m_state->orderLines, context, this);
    if (m_panel)
        m_column->addWidget(m_panel);
    // An empty section is hidden so that it takes no room on the page.
    setVisible(m_panel != nullptr);
}
