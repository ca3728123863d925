/*
 * Builds the printed body of an order receipt as a list of blocks, in two templates (v1 and v2)
 * for each of two engines, legacy and adaptive. The legacy bodies read the order's lines as raw
 * JSON and size text with the context's `scaleSize`, while the adaptive ones read prepared
 * `ReceiptLine` values and take their sizes from `ReceiptMetrics`. A body function appends to one
 * list from head to foot, so the order of the appends is the order on paper. Both engines share
 * the copy head, the foot and, for v2, the settlement part, which receive the engine's differences
 * as callbacks, flags or ready sizes. Nothing is measured or painted here; prices, flags and
 * totals arrive computed in the context.
 */
#include "receipts/receipt_layouts.h"

#include "receipts/code128.h"
#include "receipts/label_text.h"
#include "receipts/receipt_page.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"

#include <cmath>
#include <functional>

namespace {

// Both signature lines are printed by `receiptFoot` on store copies, the handler's one just for
// refunds.
const QString kCustomerSignature = QStringLiteral("客户签字: _______________");
const QString kHandlerSignature = QStringLiteral("经手人签字: _______________");

QString unit()
{
    return currencyUnitText();
}

QString amount(double v)
{
    return receiptAmountText(v);
}

QString trimmed(double v)
{
    return receiptAmountText(v, true);
}

// Passes 1 as the fallback quantity, and cuts a fraction off rather than rounding it: 2.7 prints
// as "2". The legacy v2 block also prints this text as the number of uses taken from a count card.
QString quantityText(const Json &line)
{
    return QString::number(int(numberAt(line, "quantity", 1)));
}

// A trailing "*" marks a label whose `changed` flag is set. `settlementV2` adds the same mark by
// hand because its totals go through `amount` and carry the currency unit after the star.
QString priceLabelText(const PriceLabel &l)
{
    return trimmed(l.amount) + (l.changed ? QStringLiteral("*") : QString());
}

// Replaces the wording wherever it occurs in the text, so a combined payment type keeps its other
// parts. Template v2 prints this form; the v1 bodies print `payment_type` as stored.
QString paymentTypeText(const Json &order)
{
    QString t = textAt(order, "payment_type");
    t.replace(QStringLiteral("挂账"), QStringLiteral("后付费"));
    return t;
}

// Decides whether the legacy table gets its adjusted price column. Entries that are not objects
// are skipped here just as the table skips them, so a column cannot appear on account of a line
// that is not printed.
bool anyLineAdjusted(const Json &lines)
{
    for (const Json &line : lines)
        if (line.is_object() && lineHasAdjustedPrice(line))
            return true;
    return false;
}

// Leaves `intrinsic` false, so the cell's width is its `flex` share of the row and does not depend
// on its content. That keeps the columns of separate table rows in line.
ReceiptCell flexCell(ReceiptBlocks content, double flex)
{
    ReceiptCell cell;
    cell.content = std::move(content);
    cell.flex = flex;
    return cell;
}

ReceiptBlock oneText(const QString &text, double size, TextAlign align = TextAlign::Left)
{
    return receiptText(text, size, align);
}

// Label at the left, the value right-aligned `inset` points from the right edge.
ReceiptBlock labelRow(const QString &label, const QString &value, double size, double inset)
{
    // The label cell is as wide as its text and the value cell, with its default `flex` of 1,
    // takes what is left after the 4 point spacing. A long value therefore wraps inside its own
    // cell instead of running over the label.
    std::vector<ReceiptCell> cells(2);
    cells[0].content.push_back(receiptText(label, size));
    cells[0].intrinsic = true;
    cells[1].content.push_back(receiptText(value, size, TextAlign::Right));
    cells[1].insetRight = inset;
    return receiptRow(std::move(cells), 4);
}

// The shop notice under a dashed top border.
ReceiptBlock disclaimerBlock(const QString &shopName, const QString &disclaimer, double size)
{
    // The border, its gap and the text are one column block, so the line is laid out with the
    // notice and disappears with it when the caller finds no notice to print.
    ReceiptColumn box;
    box.padTop = 8;
    box.padBottom = 6;
    box.topBorder = true;
    box.borderDashed = true;
    box.borderThickness = 0.5;
    box.borderGap = 6;
    box.children.push_back(
        receiptText(shopName + QStringLiteral("温馨提示\n") + disclaimer, size, TextAlign::Center));
    return {std::move(box)};
}

// Remark, notice, brand and the end gap, in that order; `size` scales the legacy sizes.
void closingBlocks(ReceiptBlocks &b, const ReceiptContext &c, double remarkSize, double noticeSize)
{
    // Trimming first means a remark of nothing but spaces prints neither its heading nor the gap
    // before it. The notice below is tested in the same way.
    const QString remark = textAt(c.order, "remark").trimmed();
    if (!remark.isEmpty()) {
        b.push_back(receiptGap(6));
        // The text is built with `oneText` for both engines, so `remarkSize` must arrive already
        // scaled; the same holds for `noticeSize`.
        b.push_back(oneText(QStringLiteral("订单备注: ") + remark, remarkSize, TextAlign::Center));
    }
    const QString disclaimer = textAt(c.shop, "disclaimer").trimmed();
    if (!disclaimer.isEmpty())
        b.push_back(disclaimerBlock(textAt(c.shop, "name"), disclaimer, noticeSize));
    if (c.printBrandInfo) {
        // The adaptive engine sizes the brand block from its metrics and the legacy one through a
        // scaling callback. Either builder may return nothing, in which case no space is taken for
        // it.
        std::optional<ReceiptBlock> brand
            = c.adaptive ? buildBrandBlock(c.metrics, c.printData)
                         : buildBrandBlock(c.printData, [&c](double v) { return c.scaleSize(v); });
        if (brand)
            b.push_back(std::move(*brand));
    }
    b.push_back(receiptGap(10));
}

// Falls back to the walk-in customer wording when the order has no client name. The phone number
// goes through `maskReceiptPhone`, so the full number is not joined into the text here; the
// brackets are added whatever that returns.
QString memberText(const Json &order)
{
    return QStringLiteral("会员: ") + textAt(order, "client_name", QStringLiteral("散客")) + QStringLiteral(" (")
        + maskReceiptPhone(valueAt(order, "client_phone")) + QStringLiteral(")");
}

// Takes the first of the three fields that is not null, in the order of the list. A zero counts as
// a value: with `credit_amount` 0 and `total_price` 50 the receipt shows 0, not 50. When all three
// are null it prints a zero amount.
QString owedAmountText(const Json &order)
{
    for (const char *key : {"credit_amount", "total_price", "total_adjust_price"}) {
        const Json &v = valueAt(order, key);
        if (!v.is_null())
            return receiptAmountText(v);
    }
    return amount(0);
}

// One non-empty field is enough. `settlementV2` uses this to leave out the whole customer part
// together with its closing rule; a card name alone does not open that part.
bool hasClientFacts(const Json &order)
{
    for (const char *key : {"client_name", "client_phone", "card_number"})
        if (!textAt(order, key).isEmpty())
            return true;
    return false;
}

// ---- legacy v1 -------------------------------------------------------------------------

ReceiptBlock legacySeparator()
{
    // 26 hyphens at a fixed 12 points: unlike the texts around it, this line does not pass through
    // `scaleSize`, so its length stays the same on any paper width.
    return oneText(QString(26, QLatin1Char('-')), 12);
}

// Prints the lines as a table. The set of columns is settled once, before the heading row, and the
// heading and the lines go through the same lambda, so they get the same cells in the same order.
void legacyItemTable(ReceiptBlocks &b, const ReceiptContext &c)
{
    const PriceDisplayFlags &f = c.priceFlags;
    const double s10 = c.scaleSize(10);
    const bool priceColumn = f.any();
    // The column needs both price kinds switched on and at least one line whose price was
    // adjusted; otherwise it would stand empty down the whole receipt and take width from the
    // names.
    const bool adjustedColumn = f.showSystemPrice && f.showAdjustedPrice && anyLineAdjusted(c.lines);
    const bool paidColumn = !f.originalOnly;
    // Callers pass the texts of all five columns and the lambda drops those whose column is off.
    // Rows have no spacing, so the widths follow from the flex values alone: with all columns they
    // add up to 2.6 + 0.6 + 0.9 + 0.9 + 1.2 = 6.2 and the name gets about 42 percent of the width.
    // Without the adjusted column the name's share rises to 3, and without the price column the
    // paid share rises to 1.5.
    auto row = [&](ReceiptBlocks name, const QString &qty, const QString &price, const QString &adjusted,
                   const QString &paid) {
        std::vector<ReceiptCell> cells;
        cells.push_back(flexCell(std::move(name), adjustedColumn ? 2.6 : 3));
        cells.push_back(flexCell({oneText(qty, s10)}, 0.6));
        if (priceColumn)
            cells.push_back(flexCell({oneText(price, s10)}, 0.9));
        if (adjustedColumn)
            cells.push_back(flexCell({oneText(adjusted, s10)}, 0.9));
        if (paidColumn)
            cells.push_back(flexCell({oneText(paid, s10)}, priceColumn ? 1.2 : 1.5));
        b.push_back(receiptRow(std::move(cells)));
    };
    row({oneText(QStringLiteral("品名"), s10)}, QStringLiteral("数"), QStringLiteral("原价"), QStringLiteral("调整价"),
        QStringLiteral("实收"));
    for (const Json &line : c.lines) {
        if (!line.is_object())
            continue;
        ReceiptBlocks name{oneText(textAt(line, "product_name") + QLatin1Char(' ') + legacyLineTagText(line), s10)};
        const QStringList shelves = shelfTextOfLine(line);
        // The shelf line goes into the name cell as a second block, so it stays under the product
        // name and the neighbouring cells remain aligned with the top of the row.
        if (!shelves.isEmpty())
            name.push_back(oneText(QStringLiteral("货架号: ") + shelves.join(QLatin1Char(',')), c.scaleSize(8)));
        const QList<PriceLabel> labels = originalPriceLabels(f, originalPriceOfLine(line), adjustedPriceOfLine(line));
        // The table has room for one original price, so the first label is used and its caption is
        // dropped, the heading being fixed. An empty text still yields a cell, which keeps the
        // later columns in place on lines that have no such price.
        row(std::move(name), quantityText(line), labels.isEmpty() ? QString() : priceLabelText(labels.first()),
            lineHasAdjustedPrice(line) ? trimmed(adjustedPriceOfLine(line)) : QString(),
            trimmed(unitPaidPriceOfLine(line)));
    }
}

// The narrow paper counterpart of `legacyItemTable`: a name text, one text with the quantity and
// prices, then the shelf. Here every label from `originalPriceLabels` is printed with its caption,
// since there is no heading row to explain the figures.
void legacyItemBlocksNarrow(ReceiptBlocks &b, const ReceiptContext &c)
{
    for (const Json &line : c.lines) {
        if (!line.is_object())
            continue;
        b.push_back(oneText(textAt(line, "product_name") + QLatin1Char(' ') + legacyLineTagText(line),
                            c.scaleSize(10)));
        QString facts = QStringLiteral("数:") + quantityText(line);
        for (const PriceLabel &l : originalPriceLabels(c.priceFlags, originalPriceOfLine(line), adjustedPriceOfLine(line)))
            facts += QStringLiteral("  ") + l.label + QLatin1Char(':') + priceLabelText(l);
        if (!c.priceFlags.originalOnly)
            facts += QStringLiteral("  实付:") + trimmed(unitPaidPriceOfLine(line));
        b.push_back(oneText(facts, c.scaleSize(9)));
        const QStringList shelves = shelfTextOfLine(line);
        if (!shelves.isEmpty())
            b.push_back(oneText(QStringLiteral("货架号: ") + shelves.join(QLatin1Char(',')), c.scaleSize(8)));
        b.push_back(receiptGap(3));
    }
}

// ---- legacy v2 -------------------------------------------------------------------------

void legacyItemBlockV2(ReceiptBlocks &b, const ReceiptContext &c, const Json &line)
{
    // The v2 item needs no table: it writes the name, one text of facts, then a text per kind of
    // tag. The texts wrap inside the available width, so the same form serves any paper width.
    const double s9 = c.scaleSize(9);
    const QString colour = flattenText(valueAt(line, "color"));
    b.push_back(oneText(textAt(line, "product_name") + (colour.isEmpty() ? QString() : QLatin1Char(' ') + colour),
                        c.scaleSize(10)));
    QString facts = QStringLiteral("件数:") + quantityText(line);
    const QStringList shelves = shelfTextOfLine(line);
    if (!shelves.isEmpty())
        facts += QStringLiteral("  格架号:") + shelves.join(QLatin1Char(','));
    for (const PriceLabel &l : originalPriceLabels(c.priceFlags, originalPriceOfLine(line), adjustedPriceOfLine(line)))
        facts += QStringLiteral("  ") + l.label + QLatin1Char(':') + priceLabelText(l);
    // On a count card a line costs uses rather than money, so the number of uses, equal to the
    // quantity, takes the place of the paid price. This branch comes first and therefore applies
    // even when just original prices are to be shown.
    if (c.isCountCard)
        facts += QStringLiteral("  扣次:") + quantityText(line) + QStringLiteral("次");
    else if (!c.priceFlags.originalOnly)
        facts += QStringLiteral("  实付:") + trimmed(unitPaidPriceOfLine(line));
    b.push_back(oneText(facts, s9));
    const QList<Json> surcharges = surchargesOfLine(line);
    // The brand is extracted from the tags in the line's `remark` field, while the remark to print
    // comes from `printedRemarkOfLine`. They are two separate texts and get a row each.
    const QString brand = brandFromTags(flattenText(valueAt(line, "remark")));
    const QString details = flattenText(valueAt(line, "details"));
    const QString parts = flattenText(valueAt(line, "parts"));
    const QString effects = flattenText(valueAt(line, "effects"));
    const QString remark = printedRemarkOfLine(line);
    if (!brand.isEmpty())
        b.push_back(oneText(QStringLiteral("品牌:") + brand, s9));
    // The second argument is the surcharge type to match, which differs from the printed caption
    // here. Changing the caption must not change that key, or the prices would no longer be looked
    // up under the same type.
    if (!details.isEmpty())
        b.push_back(oneText(QStringLiteral("瑕疵:") + tagTextWithPrices(surcharges, QStringLiteral("细节"), details), s9));
    // Unlike the other tag rows this one is printed even when there is nothing to list, with "-"
    // in place of the accessories.
    b.push_back(oneText(QStringLiteral("配饰:")
                            + (parts.isEmpty() ? QStringLiteral("-")
                                               : tagTextWithPrices(surcharges, QStringLiteral("配饰"), parts)),
                        s9));
    if (!effects.isEmpty())
        b.push_back(
            oneText(QStringLiteral("洗后效果:") + tagTextWithPrices(surcharges, QStringLiteral("洗后效果"), effects), s9));
    if (!remark.isEmpty())
        b.push_back(oneText(QStringLiteral("备注:") + remark, s9));
    b.push_back(receiptGap(3));
}

// ---- adaptive --------------------------------------------------------------------------

QString paidPerPieceText(const ReceiptLine &l)
{
    // The paid amount belongs to the whole line, so it is divided by the quantity: 90 paid for 3
    // pieces prints 30. A quantity below 1 falls back to the original price, which also keeps the
    // division away from zero.
    return trimmed(l.quantity >= 1 ? l.amountPaid / l.quantity : l.originalPrice);
}

// Turns the typed surcharges into the JSON form that `tagTextWithPrices` takes, so both engines
// use the same price lookup. The keys `type`, `name` and `price` are what connects the two forms.
// `toStdString` gives UTF-8, so Chinese names pass through unchanged.
QList<Json> surchargeMaps(const ReceiptLine &l)
{
    QList<Json> out;
    for (const Surcharge &s : l.surcharges)
        out << Json{{"type", s.type.toStdString()}, {"name", s.name.toStdString()}, {"price", s.price}};
    return out;
}

// The adaptive counterpart of `legacyItemTable`, with the same columns and flex values but text
// built by `metricsText`. A change to the columns or widths of one table has to be repeated in the
// other if the two engines are to print alike.
void receiptLineTable(ReceiptBlocks &b, const ReceiptContext &c)
{
    const ReceiptMetrics &m = c.metrics;
    const PriceDisplayFlags &f = c.priceFlags;
    bool adjustedLine = false;
    // Prices count as different from more than 0.005 apart, so rounding noise in the doubles does
    // not open a column: 10 and 10.004 are equal, 10 and 10.01 are not. The same limit is applied
    // per line further down; keep the two equal, or a column could open with no figure in it.
    for (const ReceiptLine &l : c.receiptLines)
        adjustedLine = adjustedLine || std::abs(l.originalPrice - l.adjustedPrice) > 0.005;
    const bool priceColumn = f.any();
    const bool adjustedColumn = f.showSystemPrice && f.showAdjustedPrice && adjustedLine;
    const bool paidColumn = !f.originalOnly;
    auto row = [&](ReceiptBlocks name, const QString &qty, const QString &price, const QString &adjusted,
                   const QString &paid) {
        std::vector<ReceiptCell> cells;
        cells.push_back(flexCell(std::move(name), adjustedColumn ? 2.6 : 3));
        cells.push_back(flexCell({metricsText(m, qty, 10)}, 0.6));
        if (priceColumn)
            cells.push_back(flexCell({metricsText(m, price, 10)}, 0.9));
        if (adjustedColumn)
            cells.push_back(flexCell({metricsText(m, adjusted, 10)}, 0.9));
        if (paidColumn)
            cells.push_back(flexCell({metricsText(m, paid, 10)}, priceColumn ? 1.2 : 1.5));
        b.push_back(receiptRow(std::move(cells)));
    };
    row({metricsText(m, QStringLiteral("品名"), 10)}, QStringLiteral("数"), QStringLiteral("原价"),
        QStringLiteral("调整价"), QStringLiteral("实收"));
    for (const ReceiptLine &l : c.receiptLines) {
        ReceiptBlocks name{metricsText(m, l.productName + QLatin1Char(' ') + receiptLineTagsText(l), 10)};
        if (!l.shelfText.isEmpty())
            name.push_back(metricsText(m, QStringLiteral("货架号: ") + l.shelfText, 8));
        const QList<PriceLabel> labels = originalPriceLabels(f, l.originalPrice, l.adjustedPrice);
        const bool adjusted = std::abs(l.originalPrice - l.adjustedPrice) > 0.005;
        row(std::move(name), QString::number(l.quantity), labels.isEmpty() ? QString() : priceLabelText(labels.first()),
            adjusted ? trimmed(l.adjustedPrice) : QString(), paidPerPieceText(l));
    }
}

// Used in place of the table on narrow paper. The quantity and prices are collected as separate
// pieces and handed to `tagLineTexts`, which returns the blocks to append, instead of being joined
// with spaces as in the legacy engine.
void receiptLineBlockV1(ReceiptBlocks &b, const ReceiptContext &c, const ReceiptLine &l)
{
    const ReceiptMetrics &m = c.metrics;
    b.push_back(metricsText(m, l.productName + QLatin1Char(' ') + receiptLineTagsText(l), 10));
    QStringList pieces{QStringLiteral("数:") + QString::number(l.quantity)};
    for (const PriceLabel &p : originalPriceLabels(c.priceFlags, l.originalPrice, l.adjustedPrice))
        pieces << p.label + QLatin1Char(':') + priceLabelText(p);
    if (!c.priceFlags.originalOnly)
        pieces << QStringLiteral("实付:") + paidPerPieceText(l);
    for (ReceiptBlock &t : tagLineTexts(m, pieces))
        b.push_back(std::move(t));
    if (!l.shelfText.isEmpty())
        b.push_back(metricsText(m, QStringLiteral("货架号: ") + l.shelfText, 8));
    b.push_back(receiptGap(3));
}

// Same rows as `legacyItemBlockV2`, from prepared line values. An accessories row is printed here
// too when the line has none.
void receiptLineBlockV2(ReceiptBlocks &b, const ReceiptContext &c, const ReceiptLine &l)
{
    const ReceiptMetrics &m = c.metrics;
    // For a count card the price flags are first passed through `countCardPriceFlags`; the legacy
    // engine uses the context's flags unchanged at this point. For other orders `flags` is a plain
    // copy.
    const PriceDisplayFlags flags = c.isCountCard ? countCardPriceFlags(c.priceFlags) : c.priceFlags;
    b.push_back(metricsText(m, lineNameWithColour(l), 10));
    QStringList pieces{QStringLiteral("件数:") + QString::number(l.quantity)};
    if (!l.shelfText.isEmpty())
        pieces << QStringLiteral("格架号:") + l.shelfText;
    for (const PriceLabel &p : originalPriceLabels(flags, l.originalPrice, l.adjustedPrice))
        pieces << p.label + QLatin1Char(':') + priceLabelText(p);
    if (c.isCountCard)
        pieces << QStringLiteral("扣次:") + QString::number(l.quantity) + QStringLiteral("次");
    else if (!flags.originalOnly)
        pieces << QStringLiteral("实付:") + paidPerPieceText(l);
    for (ReceiptBlock &t : tagLineTexts(m, pieces))
        b.push_back(std::move(t));
    const QList<Json> surcharges = surchargeMaps(l);
    if (!l.brand.isEmpty())
        b.push_back(metricsText(m, QStringLiteral("品牌:") + l.brand, 9));
    if (!l.details.isEmpty())
        b.push_back(metricsText(m, QStringLiteral("瑕疵:") + tagTextWithPrices(surcharges, QStringLiteral("细节"), l.details), 9));
    b.push_back(metricsText(m, QStringLiteral("配饰:")
                                   + (l.parts.isEmpty() ? QStringLiteral("-")
                                                        : tagTextWithPrices(surcharges, QStringLiteral("配饰"), l.parts)),
                            9));
    if (!l.effects.isEmpty())
        b.push_back(metricsText(
            m, QStringLiteral("洗后效果:") + tagTextWithPrices(surcharges, QStringLiteral("洗后效果"), l.effects), 9));
    if (!l.remark.isEmpty())
        b.push_back(metricsText(m, QStringLiteral("备注:") + l.remark, 9));
    b.push_back(receiptGap(3));
}

} // namespace

// Uses the stored `before` when it is there, else works it back from the balance afterwards and
// the amount taken. The amount may be stored with either sign, hence the absolute value: `after`
// 70 with `use_funds` -30 or 30 gives 100. If one of the two is null there is no result, and the
// caller leaves the row out rather than printing a zero.
std::optional<double> balanceBeforePayment(const Json &info)
{
    const Json &before = valueAt(info, "before");
    if (!before.is_null())
        return parseLenientDouble(before);
    const Json &funds = valueAt(info, "use_funds");
    const Json &after = valueAt(info, "after");
    if (!funds.is_null() && !after.is_null())
        return parseLenientDouble(after) + std::abs(parseLenientDouble(funds));
    return std::nullopt;
}

// Strings the line's tags together in brackets in a fixed order: colour, brand, flaws,
// accessories, effects, remark. An empty tag adds nothing, so a line without tags gives an empty
// string. Flaws, accessories and effects go through `tagTextWithPrices` together with the line's
// surcharges.
QString legacyLineTagText(const Json &line)
{
    const QList<Json> surcharges = surchargesOfLine(line);
    const QString colour = flattenText(valueAt(line, "color"));
    const QString brand = brandFromTags(flattenText(valueAt(line, "remark")));
    const QString details = flattenText(valueAt(line, "details"));
    const QString parts = flattenText(valueAt(line, "parts"));
    const QString effects = flattenText(valueAt(line, "effects"));
    const QString remark = printedRemarkOfLine(line);
    QString out;
    if (!colour.isEmpty())
        out += QLatin1Char('[') + colour + QLatin1Char(']');
    if (!brand.isEmpty())
        out += QStringLiteral("[品牌: ") + brand + QLatin1Char(']');
    if (!details.isEmpty())
        out += QStringLiteral("[瑕疵: ") + tagTextWithPrices(surcharges, QStringLiteral("细节"), details) + QLatin1Char(']');
    if (!parts.isEmpty())
        out += QStringLiteral("[配: ") + tagTextWithPrices(surcharges, QStringLiteral("配饰"), parts) + QLatin1Char(']');
    if (!effects.isEmpty())
        out += QStringLiteral("[洗后: ") + tagTextWithPrices(surcharges, QStringLiteral("洗后效果"), effects) + QLatin1Char(']');
    if (!remark.isEmpty())
        out += QStringLiteral("[备注: ") + remark + QLatin1Char(']');
    return out;
}

// Gives the same brackets in the same order as `legacyLineTagText`, but from the fields of a
// prepared line. Wording changes belong in both functions.
QString receiptLineTagsText(const ReceiptLine &l)
{
    const QList<Json> surcharges = surchargeMaps(l);
    QString out;
    if (!l.colourText.isEmpty())
        out += QLatin1Char('[') + l.colourText + QLatin1Char(']');
    if (!l.brand.isEmpty())
        out += QStringLiteral("[品牌: ") + l.brand + QLatin1Char(']');
    if (!l.details.isEmpty())
        out += QStringLiteral("[瑕疵: ") + tagTextWithPrices(surcharges, QStringLiteral("细节"), l.details) + QLatin1Char(']');
    if (!l.parts.isEmpty())
        out += QStringLiteral("[配: ") + tagTextWithPrices(surcharges, QStringLiteral("配饰"), l.parts) + QLatin1Char(']');
    if (!l.effects.isEmpty())
        out += QStringLiteral("[洗后: ") + tagTextWithPrices(surcharges, QStringLiteral("洗后效果"), l.effects)
            + QLatin1Char(']');
    if (!l.remark.isEmpty())
        out += QStringLiteral("[备注: ") + l.remark + QLatin1Char(']');
    return out;
}

// The separating space is added with the colour, so a line without one ends at the product name.
QString lineNameWithColour(const ReceiptLine &l)
{
    return l.colourText.isEmpty() ? l.productName : l.productName + QLatin1Char(' ') + l.colourText;
}

namespace {

using LabelRow = std::function<void(const QString &, const QString &)>;

// Template v2 from the piece count on: totals, payment, the customer and the shop, each part
// closed by `rule`, in the rows of the engine. The adaptive engine shows the remaining uses
// whenever the card's balance holds them, the legacy one only when they are not null.
void settlementV2(ReceiptBlocks &b, const ReceiptContext &c, const LabelRow &row, const ReceiptBlock &rule,
                  bool nullTimesShown)
{
    // `row` must append to the same list as `b`: the rows go in through the callback and the rules
    // directly, and their order on paper rests on both reaching one list.
    const QString u = unit();
    row(QStringLiteral("总件数:"), QString::number(c.pieceCount));
    for (const PriceLabel &l : originalPriceLabels(c.priceFlags, c.totalOriginalPrice, c.adjustedTotal))
        row(l.label + QStringLiteral("总价:"), amount(l.amount) + (l.changed ? QStringLiteral("*") : QString()) + u);
    const QString mark = cardDiscountInvalidMark(c.order);
    // Surcharge, discounted total and one-off discount are sums of money and are left out for a
    // count card, which is settled in uses. The piece count and payment rows below are printed for
    // both kinds.
    if (!c.isCountCard && c.surchargeTotal > 0)
        row(QStringLiteral("增值服务费:"), amount(c.surchargeTotal) + u);
    if (!c.isCountCard)
        row(QStringLiteral("折后总价:"), amount(c.paid) + u + mark);
    if (c.hasOnceDiscount && !c.isCountCard)
        row(QStringLiteral("临时折扣:"), QStringLiteral("-") + amount(c.onceDiscount) + u);
    const QString paymentType = paymentTypeText(c.order);
    if (!paymentType.isEmpty())
        row(QStringLiteral("支付方式:"), paymentType);
    // When part of the order was paid from the balance and the rest is owed, both parts are shown,
    // so that the status row below does not have to explain the split.
    if (c.partialCredit) {
        row(QStringLiteral("余额支付:"), amount(c.balancePaid) + u);
        row(QStringLiteral("待支付:"), amount(c.creditAmount) + u);
    }
    row(QStringLiteral("支付状态:"), c.isCredit ? QStringLiteral("未支付/后付费") : QStringLiteral("已付款"));
    b.push_back(rule);
    // The closing rule sits inside this condition, so an order without customer data does not
    // print two rules in a row. Once the part is open, the name and phone rows appear even if
    // their own field is empty, while the card rows each need a value.
    if (hasClientFacts(c.order)) {
        row(QStringLiteral("姓名:"), textAt(c.order, "client_name"));
        row(QStringLiteral("手机:"), maskReceiptPhone(valueAt(c.order, "client_phone")));
        const QString cardNumber = textAt(c.order, "card_number");
        if (!cardNumber.isEmpty())
            row(QStringLiteral("卡号:"), cardNumber);
        const QString cardName = textAt(c.order, "card_name");
        if (!cardName.isEmpty())
            row(QStringLiteral("卡名:"), cardName + mark);
        // Money cards show balances and count cards show remaining uses, never both. The balance
        // before payment can be missing on its own, since `balanceBeforePayment` may have no
        // result, and the balance after is still printed.
        if (c.hasBalanceAfter && !c.isCountCard) {
            if (const auto before = balanceBeforePayment(c.cardBalanceInfo))
                row(QStringLiteral("支付前余额:"), amount(*before) + u);
            row(QStringLiteral("支付后余额:"), receiptAmountText(valueAt(c.cardBalanceInfo, "after")) + u);
        }
        const Json &times = valueAt(c.cardBalanceInfo, "free_times_balance");
        // `contains` tells a missing key from one stored as null. Without it, a card with no such
        // field would get a row whenever `nullTimesShown` is true.
        if (c.hasBalanceAfter && c.isCountCard && c.cardBalanceInfo.contains("free_times_balance")
            && (nullTimesShown || !times.is_null()))
            row(QStringLiteral("剩余次数:"), jsonTextForm(times) + QStringLiteral("次"));
        b.push_back(rule);
    }
    row(QStringLiteral("店铺:"), textAt(c.shop, "name"));
    row(QStringLiteral("电话:"), textAt(c.shop, "contact_phone"));
    row(QStringLiteral("操作员:"), textAt(c.order, "operator_name"));
    b.push_back(rule);
}

// Below the receipt's title: the copy's title, the order's barcode on a laundry receipt, a gap.
void copyHead(ReceiptBlocks &b, const ReceiptContext &c, bool adaptive)
{
    // `metrics` is read just on the adaptive branches. The legacy barcode instead gets a scaled
    // size and a width worked out from the paper width and both side offsets.
    const ReceiptMetrics &m = c.metrics;
    b.push_back(adaptive ? centeredText(m, c.copyTitle, 14) : oneText(c.copyTitle, c.scaleSize(14), TextAlign::Center));
    // The 2 point gap above the barcode is added together with it, so a copy without one keeps a
    // single gap below its title.
    if (c.isLaundryReceipt && !c.orderNumber.isEmpty()) {
        b.push_back(receiptGap(2));
        b.push_back(adaptive ? receiptBarcodeBlock(m, c.orderNumber)
                             : receiptBarcodeBlock(c.orderNumber, c.scaleSize(9),
                                                   legacyBarcodeWidth(c.paperWidthMm, c.leftOffsetMm, c.rightOffsetMm)));
    }
    b.push_back(receiptGap(2));
}

// The foot of every order receipt: after a gap, the customer's signature line on the store copy
// (else `customerLine`), the handler's on the store copy of a refund, then the closing blocks.
// `centred` writes a centred line at 9 points in the engine's sizes.
void receiptFoot(ReceiptBlocks &b, const ReceiptContext &c, double gap, const QString &customerLine,
                 const std::function<ReceiptBlock(const QString &)> &centred, double remarkSize, double noticeSize)
{
    // On a store copy the customer's signature line replaces `customerLine`, which is then not
    // printed at all. The caller chooses `gap` as blank space above that line: 5 points in v1 and
    // 40 in v2.
    b.push_back(receiptGap(gap));
    b.push_back(centred(c.isStoreCopy ? kCustomerSignature : customerLine));
    if (c.isStoreCopy && c.isRefundSlip) {
        b.push_back(receiptGap(5));
        b.push_back(centred(kHandlerSignature));
    }
    closingBlocks(b, c, remarkSize, noticeSize);
}

// Shared by both v2 bodies. The pickup row depends on the optional time being set, so an order
// without one shows no empty row.
void orderRowsV2(const ReceiptContext &c, const LabelRow &row)
{
    row(QStringLiteral("订单号:"), textAt(c.order, "order_number"));
    row(QStringLiteral("下单时间:"), receiptDateText(valueAt(c.order, "created_at")));
    if (c.pickupTime)
        row(QStringLiteral("取衣时间:"), receiptDateText(*c.pickupTime));
}

} // namespace

// Legacy v1: head, order facts, items, totals, payment and foot, as plain texts parted by lines of
// hyphens. `adaptiveReceiptBodyV1` follows the same sequence with the same conditions, so the two
// should be changed side by side.
ReceiptBlocks legacyReceiptBodyV1(const LegacyReceiptContext &c)
{
    ReceiptBlocks b;
    const auto S = [&c](double v) { return c.scaleSize(v); };
    const QString u = unit();
    // The receipt title depends on the brand setting here, whereas v2 opens with the shop's name
    // regardless of it.
    if (c.printBrandInfo)
        b.push_back(oneText(c.receiptTitle, S(18), TextAlign::Center));
    copyHead(b, c, false);
    b.push_back(legacySeparator());
    b.push_back(oneText(QStringLiteral("门店: ") + textAt(c.shop, "name"), S(10)));
    b.push_back(oneText(QStringLiteral("电话: ") + textAt(c.shop, "contact_phone"), S(10)));
    b.push_back(oneText(QStringLiteral("单号: ") + textAt(c.order, "order_number"), S(10)));
    b.push_back(oneText(memberText(c.order), S(10)));
    b.push_back(oneText(QStringLiteral("时间: ") + receiptDateText(valueAt(c.order, "created_at")), S(10)));
    if (c.pickupTime)
        b.push_back(oneText(QStringLiteral("取衣: ") + receiptDateText(*c.pickupTime), S(10)));
    b.push_back(legacySeparator());
    // 58 mm paper itself counts as narrow and gets the stacked item texts; the table starts above
    // that, for example at 80 mm.
    if (c.paperWidthMm > 58)
        legacyItemTable(b, c);
    else
        legacyItemBlocksNarrow(b, c);
    b.push_back(oneText(QStringLiteral("总计: ") + rawTotalText(c.order) + u, S(12)));
    const QString mark = cardDiscountInvalidMark(c.order);
    // The invalid discount mark has no row of its own, so a non-empty mark brings out this total
    // even when the context did not ask for it.
    if (c.showDiscountedTotal || !mark.isEmpty())
        b.push_back(oneText(QStringLiteral("折后总计: ") + trimmed(c.discountedTotal) + u + mark, S(12)));
    if (c.surchargeTotal > 0)
        b.push_back(oneText(QStringLiteral("增值服务费: ") + amount(c.surchargeTotal) + u, S(10)));
    // An order on credit has no payment yet, so neither the one-off discount nor the paid amount
    // is listed; the amount owed appears further down instead.
    if (c.hasOnceDiscount && !c.isCredit) {
        b.push_back(oneText(QStringLiteral("临时折扣: -") + amount(c.onceDiscount) + u, S(10)));
        b.push_back(oneText(QStringLiteral("实付: ") + amount(c.paid) + u, S(10)));
    }
    b.push_back(legacySeparator());
    if (c.showsPieceCount && c.pieceCount > 0)
        b.push_back(oneText(QStringLiteral("总件数: ") + QString::number(c.pieceCount) + QStringLiteral("件"), S(10)));
    const QString paymentType = textAt(c.order, "payment_type");
    if (!c.isCredit && !paymentType.isEmpty())
        b.push_back(oneText(QStringLiteral("支付方式: ") + paymentType, S(10)));
    if (c.isCredit) {
        b.push_back(oneText(QStringLiteral("支付状态: 未支付/赊账"), S(10)));
        b.push_back(oneText(QStringLiteral("本单欠费: ") + owedAmountText(c.order) + u, S(10)));
    } else {
        b.push_back(oneText(QStringLiteral("支付状态: 已支付"), S(10)));
    }
    if (c.showsPieceCount && c.hasBalanceInfo) {
        // The minus sign is part of the caption, so the absolute value is taken to avoid printing
        // two of them when `use_funds` is stored as a negative number.
        b.push_back(oneText(QStringLiteral("本次扣款: -") + amount(std::abs(numberAt(c.cardBalanceInfo, "use_funds")))
                                + u,
                            S(10)));
        b.push_back(oneText(QStringLiteral("卡结余: ") + receiptAmountText(valueAt(c.cardBalanceInfo, "after")) + u, S(10)));
    }
    const auto centred = [&](const QString &t) { return oneText(t, S(9), TextAlign::Center); };
    receiptFoot(b, c, 5, QStringLiteral("请凭此单取衣，谢谢！"), centred, S(9), S(8));
    return b;
}

// Legacy v2: label and value rows in place of plain texts, with the item list between two dashed
// rules. The part from the piece count to the shop comes from `settlementV2`, shared with the
// adaptive engine.
ReceiptBlocks legacyReceiptBodyV2(const LegacyReceiptContext &c)
{
    ReceiptBlocks b;
    const auto S = [&c](double v) { return c.scaleSize(v); };
    const QString u = unit();
    // Captures `b` by reference, so the shared row writers append straight into this body in the
    // order they are called.
    const auto row = [&](const QString &label, const QString &value) { b.push_back(labelRow(label, value, S(10), 6)); };
    b.push_back(oneText(textAt(c.shop, "name"), S(18), TextAlign::Center));
    copyHead(b, c, false);
    b.push_back(receiptRuleLine(3, 3, false));
    orderRowsV2(c, row);
    b.push_back(receiptRuleLine(3, 3, true));
    b.push_back(oneText(QStringLiteral("清洗列表:"), S(10)));
    for (const Json &line : c.lines)
        if (line.is_object())
            legacyItemBlockV2(b, c, line);
    b.push_back(receiptRuleLine(3, 3, true));
    // The final `false` keeps a remaining uses row with a null value off the legacy receipt; the
    // adaptive body passes `true`.
    settlementV2(b, c, row, receiptRuleLine(3, 3, true), false);
    const auto centred = [&](const QString &t) { return oneText(t, S(9), TextAlign::Center); };
    receiptFoot(b, c, 40, QStringLiteral("取件签收(客户签字):"), centred, S(9), S(8));
    return b;
}

ReceiptBlocks adaptiveReceiptBodyV1(const AdaptiveReceiptContext &c)
{
    ReceiptBlocks b;
    const ReceiptMetrics &m = c.metrics;
    const QString u = unit();
    // Sizes are given as nominal points and handed to `metricsText` with the metrics, so callers
    // here must not scale them beforehand.
    const auto text = [&](const QString &t, double size = 10) { b.push_back(metricsText(m, t, size)); };
    if (c.printBrandInfo)
        b.push_back(centeredText(m, c.receiptTitle, 18));
    copyHead(b, c, true);
    b.push_back(receiptRule());
    text(QStringLiteral("门店: ") + textAt(c.shop, "name"));
    text(QStringLiteral("电话: ") + textAt(c.shop, "contact_phone"));
    text(QStringLiteral("单号: ") + textAt(c.order, "order_number"));
    text(memberText(c.order));
    text(QStringLiteral("时间: ") + receiptDateText(valueAt(c.order, "created_at")));
    if (c.pickupTime)
        text(QStringLiteral("取衣: ") + receiptDateText(*c.pickupTime));
    b.push_back(receiptRule());
    // The metrics decide what narrow means here, not a fixed paper width as in the legacy body.
    // Both branches read `receiptLines`, so there is no test for malformed entries.
    if (!m.isNarrow())
        receiptLineTable(b, c);
    else
        for (const ReceiptLine &l : c.receiptLines)
            receiptLineBlockV1(b, c, l);
    text(QStringLiteral("总计: ") + rawTotalText(c.order) + u, 12);
    const QString mark = cardDiscountInvalidMark(c.order);
    if (c.showDiscountedTotal || !mark.isEmpty())
        text(QStringLiteral("折后总计: ") + trimmed(c.discountedTotal) + u + mark, 12);
    if (c.surchargeTotal > 0)
        text(QStringLiteral("增值服务费: ") + amount(c.surchargeTotal) + u);
    if (c.hasOnceDiscount && !c.isCredit) {
        text(QStringLiteral("临时折扣: -") + amount(c.onceDiscount) + u);
        text(QStringLiteral("实付: ") + amount(c.paid) + u);
    }
    b.push_back(receiptRule());
    if (c.showsPieceCount && c.pieceCount > 0)
        text(QStringLiteral("总件数: ") + QString::number(c.pieceCount) + QStringLiteral("件"));
    const QString paymentType = textAt(c.order, "payment_type");
    if (!c.isCredit && !paymentType.isEmpty())
        text(QStringLiteral("支付方式: ") + paymentType);
    if (c.isCredit) {
        text(QStringLiteral("支付状态: 未支付/赊账"));
        text(QStringLiteral("本单欠费: ") + owedAmountText(c.order) + u);
    } else {
        text(QStringLiteral("支付状态: 已支付"));
    }
    if (c.showsPieceCount && c.hasBalanceInfo) {
        text(QStringLiteral("本次扣款: -") + amount(std::abs(numberAt(c.cardBalanceInfo, "use_funds"))) + u);
        text(QStringLiteral("卡结余: ") + receiptAmountText(valueAt(c.cardBalanceInfo, "after")) + u);
    }
    const auto centred = [&](const QString &t) { return centeredText(m, t, 9); };
    // The last two sizes are scaled by hand because `closingBlocks` uses them as they are, while
    // `centred` receives a nominal 9 and leaves the sizing to `centeredText`.
    receiptFoot(b, c, 5, QStringLiteral("请凭此单取衣，谢谢！"), centred, scaledFontSize(m, 9), scaledFontSize(m, 8));
    return b;
}

// The adaptive form of `legacyReceiptBodyV2`, in the same order of parts. It prints prepared lines
// through `receiptLineBlockV2` and hands `settlementV2` its own row builder and rule, so the
// shared rows come out in this engine's sizes.
ReceiptBlocks adaptiveReceiptBodyV2(const AdaptiveReceiptContext &c)
{
    ReceiptBlocks b;
    const ReceiptMetrics &m = c.metrics;
    const QString u = unit();
    const auto row = [&](const QString &label, const QString &value) { b.push_back(labelValueRow(m, label, value)); };
    b.push_back(centeredText(m, textAt(c.shop, "name"), 18));
    copyHead(b, c, true);
    b.push_back(receiptRuleLine(3, 3, false)); // the solid rule
    orderRowsV2(c, row);
    b.push_back(receiptRule());
    b.push_back(metricsText(m, QStringLiteral("清洗列表:"), 10));
    for (const ReceiptLine &l : c.receiptLines)
        receiptLineBlockV2(b, c, l);
    b.push_back(receiptRule());
    settlementV2(b, c, row, receiptRule(), true);
    const auto centred = [&](const QString &t) { return centeredText(m, t, 9); };
    receiptFoot(b, c, 40, QStringLiteral("取件签收(客户签字):"), centred, scaledFontSize(m, 9), scaledFontSize(m, 8));
    return b;
}
