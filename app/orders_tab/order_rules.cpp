/*
 * Turns an order or one of its lines into what the orders tab shows and offers, with no state
 * changed between calls. The order rules compare the status text with the constants below, and
 * credit questions go through a small JSON map to the core credit rules. The line rules read shelf
 * entries through shelvesOf, which covers missing data, and a shelf request is built only when
 * canEditLineShelf agrees.
 */
#include "orders_tab/order_rules.h"

#include "core/credit_settlement.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/loose_values.h"
#include "core/money.h"
#include "payment/collect_refund_rules.h"
#include "payment/order_status_options.h"
#include "ui/money_format.h"
#include "ui/palette.h"

#include <QDateTime>
#include <QSet>

namespace {

// Compared as exact text with order statuses; the done and cancelled texts are also compared with
// the status of single lines.
const QString kPending = QStringLiteral("待支付");
const QString kPaid = QStringLiteral("已支付");
const QString kDone = QStringLiteral("已完成");
const QString kCancelled = QStringLiteral("已取消");
const QString kCredit = QStringLiteral("赊账");

QString trimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

// Holds the three fields handed to the core credit rules; a missing settle time becomes an
// explicit null.
Json creditFacts(const Order &order)
{
    Json facts{{"is_credit", order.isCredit}, {"credit_amount", order.creditAmount}};
    facts["credit_settle_at"] = order.creditSettleAt ? Json(order.creditSettleAt->toStdString()) : Json(nullptr);
    return facts;
}

QString positionText(const Json &entry)
{
    const Json &position = valueAt(entry, "position");
    return position.is_null() ? QString() : jsonTextForm(position).trimmed();
}

// A rule slot is an entry at position 0, given as text or as a number. The numeric test also
// accepts 0.0, whatever its text form is.
bool isRuleSlot(const Json &entry)
{
    const QString text = positionText(entry);
    return text == QLatin1String("0") || (valueAt(entry, "position").is_number() && valueAt(entry, "position").get<double>() == 0);
}

// Keeps the order of first appearance and skips entries without a name; with rulesOnly, entries
// outside a rule slot are skipped too.
QStringList distinctNames(const Json &entries, bool rulesOnly)
{
    QStringList names;
    for (const Json &entry : entries) {
        if (rulesOnly && !isRuleSlot(entry))
            continue;
        const QString name = textAt(entry, "name");
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

// Returns a reference into the line, or to a static empty array when the shelves are missing or
// not an array. The line must outlive the result, so don't pass a temporary and keep the
// reference.
const Json &shelvesOf(const OrderLine &line)
{
    static const Json empty = Json::array();
    return line.shelves && line.shelves->is_array() ? *line.shelves : empty;
}

// Going through the two-digit text drops binary leftovers of a subtraction: 0.30000000000000004
// becomes "0.30" and then 0.3.
double twoPlaces(double value) { return QString::number(roundHalfAwayFromZero(value, 2), 'f', 2).toDouble(); }

} // namespace

QString orderNumberText(const Order &order)
{
    return order.orderNumber && !order.orderNumber->isEmpty() ? *order.orderNumber : order.id;
}

// The type is trimmed first, so one of blanks alone counts as empty and gives true.
bool isCardOnlyPayment(const Order &order)
{
    const QString type = trimmed(order.paymentType);
    return type.isEmpty() || type == QStringLiteral("余额支付") || type == QStringLiteral("挂账") ||
           type == QStringLiteral("余额支付(含挂账)");
}

bool hasOpenCredit(const Order &order) { return isOpenCredit(creditFacts(order)); }
// The Json argument selects the core function of the same name, so this does not call itself.
bool isCreditSettled(const Order &order) { return isCreditSettled(creditFacts(order)); }

Json orderJsonForDialogs(const Order &order) { return order.toJson(); }

QString orderActionLabel(OrderAction action)
{
    switch (action) {
    case OrderAction::restoreToStash: return QStringLiteral("恢复到暂存");
    case OrderAction::reprintReceipt: return QStringLiteral("补打小票");
    case OrderAction::printWashTags: return QStringLiteral("打印水洗标");
    case OrderAction::printStickers: return QStringLiteral("打印不干胶");
    case OrderAction::printPickupReceipt: return QStringLiteral("打印取衣票");
    case OrderAction::changeCard: return QStringLiteral("换卡支付");
    case OrderAction::cancel: return QStringLiteral("取消订单");
    case OrderAction::pay: return QStringLiteral("进行支付");
    case OrderAction::settleCredit: return QStringLiteral("结清赊账");
    case OrderAction::adjust: return QStringLiteral("收/退款");
    }
    return {};
}

// The order of insertion is the order of the buttons. A paid order of the own shop with open
// credit and the discount allowed gets restore, the four prints, card change, credit settlement,
// cancel and adjust; a cancelled one gets restore alone.
std::vector<OrderAction> orderActionsFor(const Order &order, bool allowOnceDiscount)
{
    std::vector<OrderAction> actions{OrderAction::restoreToStash};
    const QString &status = order.status;
    if (status == kPaid || status == kDone)
        actions.insert(actions.end(), {OrderAction::reprintReceipt, OrderAction::printWashTags, OrderAction::printStickers,
                                       OrderAction::printPickupReceipt});
    if (status != kCancelled) {
        if ((status == kPending || status == kPaid) && !order.isCrossShop)
            actions.push_back(OrderAction::changeCard);
        // Tested before the open credit, so a pending order offers payment and not settlement even
        // when it carries credit.
        if (status == kPending) {
            actions.push_back(OrderAction::cancel);
            actions.push_back(OrderAction::pay);
        } else if (hasOpenCredit(order)) {
            actions.push_back(OrderAction::settleCredit);
            actions.push_back(OrderAction::cancel);
        } else {
            actions.push_back(OrderAction::cancel);
        }
    }
    if (status != kCancelled && status != kDone && status != kPending && allowOnceDiscount)
        actions.push_back(OrderAction::adjust);
    return actions;
}

// Example: in shop "2", a cross-shop order with issuer "2" and shop "1" is a mirror; with shop "2"
// it is not. An unknown current shop or a blank issuer gives false.
bool isIssuerMirror(const Order &order, const QString &currentShopId)
{
    if (currentShopId.isEmpty() || !order.isCrossShop)
        return false;
    const QString issuer = trimmed(order.issuerShopId);
    if (issuer.isEmpty() || issuer != currentShopId)
        return false;
    return order.shopId != currentShopId;
}

QString statusChipText(const Order &order)
{
    // Comes before the credit test, so a cancelled order with unsettled credit still reads as
    // cancelled.
    if (order.status == kCancelled)
        return kCancelled;
    if (order.isCredit && !isCreditSettled(order))
        return kCredit;
    return order.status;
}

// Expects the text from statusChipText, not the raw status, or an order on credit would miss its
// red. Texts not listed here get the teal grey at the end.
StatusColors orderStatusColors(const QString &chipText)
{
    if (chipText == kCredit || chipText == QStringLiteral("已退款"))
        return {QColor(QString(pal::redL97)), QColor(QString(pal::redL91)), QColor(QString(pal::redL51))};
    if (chipText == kPaid || chipText == kDone || chipText == QStringLiteral("完成"))
        return {QColor(QString(pal::blueL95)), QColor(QString(pal::blueL87)), QColor(QString(pal::blueL48))};
    if (chipText == kPending)
        return {QColor(QString(pal::orangeL95)), QColor(QString(pal::orangeL83)), QColor(QString(pal::orangeL38))};
    if (chipText == kCancelled || chipText == QStringLiteral("已终止"))
        return {QColor(QString(pal::redGreyL95)), QColor(QString(pal::redGreyL85)), QColor(QString(pal::greyL48))};
    return {QColor(QString(pal::tealGreyL95)), QColor(QString(pal::tealGreyL855)), QColor(QString(pal::tealGreyL37))};
}

// With a total of 100, a discount of 10 and an adjustment of 5, a pending order shows 95. In any
// other status the amount paid replaces total minus discount.
double orderMainAmount(const Order &order)
{
    if (order.status == kPending)
        return order.totalPrice - order.totalDiscount + order.pickupAdjustmentAmount;
    return order.totalAmountPaid + order.pickupAdjustmentAmount;
}

// Adds up quantities, not lines: two lines of 2 and 3 count as 5. Missing lines give 0.
int orderGarmentCount(const Order &order)
{
    int count = 0;
    if (order.orderLines)
        for (const OrderLine &line : *order.orderLines)
            count += line.quantity;
    return count;
}

QString orderPaymentLabel(const Order &order)
{
    const QString type = trimmed(order.paymentType);
    if (type.isEmpty())
        return QStringLiteral("实收: ") + formatMoney(order.totalAmountPaid);
    // The credit part is taken out of the paid amount: 100 paid with 30 on credit shows a balance
    // payment of 70. The other types show the full amount.
    if (type == QStringLiteral("余额支付(含挂账)"))
        return QStringLiteral("余额支付: ") + formatMoney(order.totalAmountPaid - order.creditAmount);
    return type + QStringLiteral(": ") + formatMoney(order.totalAmountPaid);
}

// Names the shop at the other end: the consuming shop when seen by the issuer, else the shop that
// issued the card.
QString buildCrossShopNote(const Order &order, bool mirror)
{
    const QString other = QStringLiteral("其他门店");
    if (mirror) {
        const QString name = trimmed(order.shopName);
        return QStringLiteral("跨店消费 · 消费店: ") + (name.isEmpty() ? other : name);
    }
    const QString name = trimmed(order.issuerShopName);
    return QStringLiteral("跨店消费 · 发卡店: ") + (name.isEmpty() ? other : name);
}

// The first line starting with the prefix wins, even if nothing follows it. The prefix ends in a
// full-width colon, so a line written with ":" is not found.
QString deliveryNoteFromRemark(const std::optional<QString> &remark)
{
    if (!remark || remark->isEmpty())
        return {};
    const QString prefix = QStringLiteral("配送：");
    for (const QString &raw : remark->split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

// A tag already on the order stays offered after the status has moved on, so the editor does not
// lose it.
bool isTagOffered(const OrderTagOption &option, const Order &order)
{
    return option.appliesToStatus(order.status) || order.tags.contains(option.value);
}

QString formatOrderTime(const std::optional<QString> &time)
{
    return formatCouponTime(time ? Json(time->toStdString()) : Json(nullptr));
}

LineChip linePickupChip(const OrderLine &line)
{
    if (line.status == kDone) {
        // Without a pick-up time the chip shows the bare text, with no leading blank.
        const QString at = formatPickedAt(line.pickedAt ? Json(line.pickedAt->toStdString()) : Json());
        return {at.isEmpty() ? QStringLiteral("已取走") : at + QStringLiteral(" 已取走"), QColor(QString(pal::green500))};
    }
    if (line.status == kCancelled)
        return {kCancelled, QColor(QString(pal::red500))};
    return {QStringLiteral("未取走"), QColor(QString(pal::orange500))};
}

LineChip lineShelvingChip(const OrderLine &line)
{
    const Json &entries = shelvesOf(line);
    const QColor grey(0x9E, 0x9E, 0x9E);
    if (entries.empty())
        return {QStringLiteral("未上架"), grey};
    QStringList statuses;
    for (const Json &entry : entries) {
        const QString status = textAt(entry, "status");
        if (!status.isEmpty())
            statuses << status;
    }
    // One entry is enough, and the furthest step wins: a line with one entry waiting and one
    // shelved shows as shelved. Any other status falls through to the first one found, in grey.
    if (statuses.contains(QStringLiteral("已打包")))
        return {QStringLiteral("已打包"), QColor(QString(pal::purpleL47))};
    if (statuses.contains(QStringLiteral("已上架")))
        return {QStringLiteral("已上架"), QColor(QString(pal::blueL41))};
    if (statuses.contains(QStringLiteral("待上架")))
        return {QStringLiteral("待上架"), QColor(QString(pal::teal500))};
    // Entries without any status text: nothing to tell but that the line is not shelved.
    return {statuses.isEmpty() ? QStringLiteral("未上架") : statuses.first(), grey};
}

// An empty or finished service status gives no chip. Statuses without a colour of their own keep
// the teal set below.
std::optional<LineChip> lineServiceStatusChip(const OrderLine &line)
{
    const QString status = trimmed(line.serviceStatus);
    if (status.isEmpty() || status == kDone)
        return std::nullopt;
    QColor color(0x00, 0x96, 0x88);
    if (status == QStringLiteral("待清洗"))
        color = QColor(QString(pal::grey500));
    else if (status == QStringLiteral("待取衣"))
        color = QColor(QString(pal::blueL41));
    return LineChip{QStringLiteral("清洗: ") + status, color};
}

// Looks at the order's raw status, not at its chip text, so a paid order with open credit stays
// editable. Virtual, picked-up and cancelled lines are excluded.
bool canEditLineShelf(const Order &order, const OrderLine &line)
{
    return (order.status == kPaid || order.status == kCredit) && !line.isVirtual && line.status != kDone &&
           line.status != kCancelled;
}

std::optional<LineShelfRequest> lineShelfRequestFor(const Order &order, const OrderLine &line)
{
    if (!canEditLineShelf(order, line))
        return std::nullopt;
    return buildLineShelfRequest(line.id, order.id, line.productName, line.quantity, shelvesOf(line));
}

// Shelf entries take precedence over the line's own shelf number. With a rule slot named "A" and a
// shelf named "B" the chip shows only "A".
ShelfChipLook lineShelfChipLook(const OrderLine &line, bool editable)
{
    const Json &entries = shelvesOf(line);
    if (!entries.empty()) {
        const QStringList rules = distinctNames(entries, true);
        if (!rules.isEmpty())
            return {ShelfChipLook::rule, rules.join(QStringLiteral(", "))};
        const QStringList names = distinctNames(entries, false);
        // Entries exist but none has a name: kind none, not the "not shelved" text.
        if (names.isEmpty())
            return {};
        return {ShelfChipLook::shelves, QStringLiteral("格架: ") + names.join(QStringLiteral(", "))};
    }
    const QString shelfNo = trimmed(line.shelfNo);
    // The number is shown only on lines that can't be edited; an editable line without entries
    // gets the not-shelved chip even if it has a number.
    if (!editable && !shelfNo.isEmpty())
        return {ShelfChipLook::shelfNumber,
                QStringLiteral("格架: ") + shelfNo + (line.status == kDone ? QStringLiteral(" 已取") : QString())};
    return {ShelfChipLook::notShelved, QStringLiteral("选择不上架")};
}

// The id is the product's, not the line's, and absent optional texts become empty strings instead
// of null.
Json orderLineToStashItem(const OrderLine &line)
{
    const double adjust = line.adjustPrice.value_or(0);
    const double price = twoPlaces(line.price);
    const QString suffix = QStringLiteral("-精洗");
    Json item;
    item["id"] = line.productId.toStdString();
    item["name"] = line.productName.toStdString();
    // The flag is read from the end of the product name, so renaming a product can change it.
    item["is_adv_wash"] = line.productName.size() >= suffix.size() && line.productName.endsWith(suffix);
    // Derived by taking the adjustment back out: a price of 30 with an adjustment of 5 gives a
    // base of 25. A missing adjustment counts as 0.
    item["base_price"] = twoPlaces(price - adjust);
    item["adjust_price"] = adjust;
    item["price"] = price;
    item["unit"] = line.unit.toStdString();
    item["priceType"] = line.isFixedPrice ? "一口价" : "标准价";
    item["is_free_times"] = false;
    item["is_fixed_price"] = line.isFixedPrice;
    item["quantity"] = line.quantity;
    item["color"] = line.color.value_or(QString()).toStdString();
    item["details"] = line.details.value_or(QString()).toStdString();
    item["parts"] = line.parts.value_or(QString()).toStdString();
    item["effects"] = line.effects.value_or(QString()).toStdString();
    item["tagAmount"] = line.totalPrice;
    item["discount"] = line.discount;
    item["actualAmount"] = line.amountPaid;
    item["remark"] = line.remark.value_or(QString()).toStdString();
    return item;
}
