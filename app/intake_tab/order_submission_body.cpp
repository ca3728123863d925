/*
 * Turns the cart and the selected card into what one order submission needs, keeping no state
 * between calls. orderAmounts comes first: its result feeds the count-card check, the posted body
 * and, once an order exists, the payment record, so all three work from the same figures. Photos
 * travel apart from the body: cartPhotoPaths takes them from the cart and photosByOrderLine ties
 * them by position to the ids of the created order lines.
 */
#include "intake_tab/order_submission_body.h"

#include "catalogue/count_card_style_rules.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "intake/pricing.h"
#include "members/member_card.h"
#include "server/session_models.h"

#include <algorithm>
#include <cmath>

namespace {

// Counts the pieces of one line for count-card uses. A line without the field counts as one piece,
// a fraction is cut (2.9 gives 2), and a value that is not finite gives 0 because it cannot be
// cast to an integer.
long long quantityOf(const Json &line)
{
    const Json *quantity = fieldAt(line, "quantity");
    if (!quantity)
        return 1;
    const double value = parseLenientDouble(*quantity);
    return std::isfinite(value) ? static_cast<long long>(std::trunc(value)) : 0;
}

// Skips blank pieces, so doubled or trailing separators leave no empty entry in the joined text.
void appendPieces(QStringList &pieces, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        pieces << trimmed;
}

} // namespace

OrderAmounts orderAmounts(const CartLines &lines, const Json &card)
{
    OrderAmounts amounts;
    double tags = 0;
    double discounts = 0;
    for (const Json &line : lines) {
        tags += lenientDoubleAt(line, "tagAmount");
        discounts += lenientDoubleAt(line, "discount");
        if (flagAt(line, "is_free_times"))
            amounts.countUses += quantityOf(line);
    }
    // Both sums are rounded before the subtraction. Tags of 100 and discounts of 20 with funds of
    // 50 and a bonus of 10 give payable 80, balance 60, deduction 60 and cash 20.
    amounts.totalPrice = roundMoney(tags);
    amounts.totalDiscount = roundMoney(discounts);
    amounts.payable = roundMoney(amounts.totalPrice - amounts.totalDiscount);
    if (card.is_object()) {
        // "gift_funds" stands in only when "bonus_funds" is absent; the two are never added
        // together.
        const double bonus = fieldAt(card, "bonus_funds") ? lenientDoubleAt(card, "bonus_funds") : lenientDoubleAt(card, "gift_funds");
        amounts.cardBalance = lenientDoubleAt(card, "funds") + bonus;
    }
    // A card in debt deducts its debt: the cash part then settles it along with the order.
    amounts.cardDeduction = roundMoney(std::min(amounts.payable, amounts.cardBalance));
    // With payable 80 and a balance of -30 the deduction is -30, so the cash becomes 110.
    amounts.cashPart = roundMoney(amounts.payable - amounts.cardDeduction);
    return amounts;
}

std::optional<QString> countUsesRefusal(const Json &card, const OrderAmounts &amounts)
{
    if (!isCountCard(card))
        return std::nullopt;
    const double left = lenientDoubleAt(card, "free_times");
    // Needing exactly what is left passes: with 3 uses left, 3 are accepted and 4 refused.
    if (static_cast<double>(amounts.countUses) <= left)
        return std::nullopt;
    return QStringLiteral("卡内剩余次数不足（剩余 %1 次，需扣除 %2 次）")
        .arg(textAt(card, "free_times", QStringLiteral("0")))
        .arg(amounts.countUses);
}

QString normaliseMultiValue(const Json &value)
{
    QStringList pieces;
    if (value.is_null())
        return {};
    if (value.is_array()) {
        // List elements are taken whole: a comma inside one neither splits it nor is replaced.
        for (const Json &element : value)
            appendPieces(pieces, jsonTextForm(element));
    } else {
        QString text = jsonTextForm(value);
        // Both other separators become "，" first, so one split finds every part: "红、蓝, ,绿" gives
        // "红，蓝，绿". Order and duplicates stay.
        text.replace(QStringLiteral("、"), QStringLiteral("，"));
        text.replace(QLatin1Char(','), QStringLiteral("，"));
        const QStringList parts = text.split(QStringLiteral("，"));
        for (const QString &part : parts)
            appendPieces(pieces, part);
    }
    return pieces.join(QStringLiteral("，"));
}

// Some keys change name on the way: "tagAmount" becomes "total_price" and "actualAmount" becomes
// "amount_paid". Parts and effects are sent as text, empty rather than null when the line has
// none.
Json orderItemJson(const Json &line)
{
    Json item = Json::object();
    item["product_id"] = valueAt(line, "id");
    item["product_name"] = valueAt(line, "name");
    item["price"] = valueAt(line, "price");
    item["base_price"] = valueAt(line, "base_price");
    item["adjust_price"] = valueAt(line, "adjust_price");
    item["discount"] = valueAt(line, "discount");
    item["amount_paid"] = valueAt(line, "actualAmount");
    item["quantity"] = valueAt(line, "quantity");
    item["color"] = valueAt(line, "color");
    item["details"] = valueAt(line, "details");
    item["parts"] = normaliseMultiValue(valueAt(line, "parts")).toStdString();
    item["effects"] = normaliseMultiValue(valueAt(line, "effects")).toStdString();
    item["remark"] = valueAt(line, "remark");
    item["unit"] = valueAt(line, "unit");
    item["total_price"] = valueAt(line, "tagAmount");
    for (const char *key : {"is_free_times", "is_fixed_price", "is_adv_wash"}) {
        const Json *flag = fieldAt(line, key);
        item[key] = flag ? *flag : Json(false);
    }
    const Json *surcharges = fieldAt(line, "surcharges");
    item["surcharges"] = surcharges ? *surcharges : Json::array();
    item["status"] = "完成";
    return item;
}

Json orderBody(const Json &card, const CartLines &lines, const OrderAmounts &amounts, bool walkIn)
{
    Json items = Json::array();
    for (const Json &line : lines)
        items.push_back(orderItemJson(line));
    Json body = Json::object();
    body["card_number"] = valueAt(card, "number");
    body["items"] = std::move(items);
    body["total_amount_paid"] = amounts.cashPart;
    body["card_deduction"] = amounts.cardDeduction;
    body["remark"] = nullptr;
    body["is_san"] = walkIn;
    return body;
}

Json orderBodyOf(const Json &map)
{
    Json body = Json::object();
    for (const char *key : {"card_number", "items", "total_amount_paid", "card_deduction", "remark", "is_san"}) {
        body[key] = valueAt(map, key);
    }
    return body;
}

QString orderRefusalText(const Json &reply)
{
    for (const char *key : {"error", "message"}) {
        if (valueAt(reply, key).is_string())
            return stringAt(reply, key);
    }
    return QStringLiteral("提交失败");
}

QStringList cartPhotoPaths(const CartLines &cart)
{
    QStringList paths;
    // A line without a photo still adds an entry; leaving it out would shift the later photos onto
    // the wrong order lines in photosByOrderLine.
    for (const Json &line : cart)
        paths << textAt(line, "photo_local_path");
    return paths;
}

std::vector<std::pair<QString, QString>> photosByOrderLine(const Json &orderLines, const QStringList &photos)
{
    std::vector<std::pair<QString, QString>> mapping;
    if (!orderLines.is_array())
        return mapping;
    const qsizetype shorter = std::min<qsizetype>(qsizetype(orderLines.size()), photos.size());
    // Pairs by index, so a skipped entry shifts nothing: photos "a", "", "c" against three lines
    // with ids give pairs for the first and third. This relies on the order lines coming in cart
    // order.
    for (qsizetype j = 0; j < shorter; ++j) {
        const QString &photo = photos[j];
        const Json &line = orderLines[size_t(j)];
        if (photo.isEmpty() || !line.is_object())
            continue;
        const QString id = textAt(line, "id");
        if (!id.isEmpty())
            mapping.emplace_back(id, photo);
    }
    return mapping;
}

QString orderNumberOf(const Json &order)
{
    return textAt(order, "order_number", QStringLiteral("未知单号"));
}

// The card as selected comes first; the order fills in the card's id and number only where the
// card lacks them. The shelf allocation and onPaid keep their defaults here.
PaymentHandOff paymentHandOffFor(const Json &order, const Json &card, const OrderAmounts &amounts,
                                 const Shop *shop, bool largePrint)
{
    PaymentHandOff handOff;
    handOff.shopId = shop ? shop->id : QString();
    handOff.orderId = textAt(order, "id");
    handOff.orderNumber = orderNumberOf(order);
    handOff.clientPhone = optionalTextAt(order, "client_phone");
    handOff.cardId = optionalTextAt(card, "id");
    if (!handOff.cardId)
        handOff.cardId = optionalTextAt(order, "card_id");
    handOff.cardNumber = optionalTextAt(card, "card_number");
    if (!handOff.cardNumber)
        handOff.cardNumber = optionalTextAt(order, "card_number");
    // The tab keeps only whether the card has a password ("has_password"), never the password.
    handOff.hasPassword = cardHasPassword(card) || flagAt(order, "has_password");
    handOff.cardType = optionalTextAt(card, "type");
    // Each total falls back on its own: an order total of 100 without a "total_discount", with a
    // cart discount of 20, leaves 80 due. The card deduction is not taken off.
    const double price = fieldAt(order, "total_price") ? lenientDoubleAt(order, "total_price") : amounts.totalPrice;
    const double discount = fieldAt(order, "total_discount") ? lenientDoubleAt(order, "total_discount") : amounts.totalDiscount;
    handOff.amountDue = price - discount;
    handOff.knownBalance = amounts.cardBalance;
    handOff.allowOnceDiscount = shop && shop->allowOnceDiscount;
    handOff.largePrint = largePrint;
    return handOff;
}
