#include "intake_tab/order_submission_body.h"

#include "catalogue/count_card_style_rules.h"
#include "core/lenient_json.h"
#include "intake/pricing.h"
#include "members/member_card.h"
#include "server/session_models.h"

#include <algorithm>
#include <cmath>

namespace {

const Json *present(const Json &map, const char *key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

Json copied(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    return value ? *value : Json(nullptr);
}

double amountAt(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    return value ? parseLenientDouble(*value) : 0.0;
}

std::optional<QString> textAt(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    return value ? std::optional<QString>(jsonTextForm(*value)) : std::nullopt;
}

bool isTrue(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    return value && value->is_boolean() && value->get<bool>();
}

long long quantityOf(const Json &line)
{
    const Json *quantity = present(line, "quantity");
    if (!quantity)
        return 1;
    const double value = parseLenientDouble(*quantity);
    return std::isfinite(value) ? static_cast<long long>(std::trunc(value)) : 0;
}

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
        tags += amountAt(line, "tagAmount");
        discounts += amountAt(line, "discount");
        if (isTrue(line, "is_free_times"))
            amounts.countUses += quantityOf(line);
    }
    amounts.totalPrice = roundMoney(tags);
    amounts.totalDiscount = roundMoney(discounts);
    amounts.payable = roundMoney(amounts.totalPrice - amounts.totalDiscount);
    if (card.is_object()) {
        const double bonus = present(card, "bonus_funds") ? amountAt(card, "bonus_funds") : amountAt(card, "gift_funds");
        amounts.cardBalance = amountAt(card, "funds") + bonus;
    }
    // A card in debt pays nothing: it must not push the cash part above the payable.
    amounts.cardDeduction = roundMoney(std::min(amounts.payable, std::max(0.0, amounts.cardBalance)));
    amounts.cashPart = roundMoney(amounts.payable - amounts.cardDeduction);
    return amounts;
}

std::optional<QString> countUsesRefusal(const Json &card, const OrderAmounts &amounts)
{
    if (!isCountCard(card))
        return std::nullopt;
    const Json *free = present(card, "free_times");
    const double left = free ? parseLenientDouble(*free) : 0.0;
    if (static_cast<double>(amounts.countUses) <= left)
        return std::nullopt;
    return QStringLiteral("卡内剩余次数不足（剩余 %1 次，需扣除 %2 次）")
        .arg(free ? jsonTextForm(*free) : QStringLiteral("0"))
        .arg(amounts.countUses);
}

QString normaliseMultiValue(const Json &value)
{
    QStringList pieces;
    if (value.is_null())
        return {};
    if (value.is_array()) {
        for (const Json &element : value)
            appendPieces(pieces, jsonTextForm(element));
    } else {
        QString text = jsonTextForm(value);
        text.replace(QStringLiteral("、"), QStringLiteral("，"));
        text.replace(QLatin1Char(','), QStringLiteral("，"));
        const QStringList parts = text.split(QStringLiteral("，"));
        for (const QString &part : parts)
            appendPieces(pieces, part);
    }
    return pieces.join(QStringLiteral("，"));
}

Json orderItemJson(const Json &line)
{
    const auto flag = [&](const char *key) {
        const Json *value = present(line, key);
        return value ? *value : Json(false);
    };
    Json item = Json::object();
    item["product_id"] = copied(line, "id");
    item["product_name"] = copied(line, "name");
    item["price"] = copied(line, "price");
    item["base_price"] = copied(line, "base_price");
    item["adjust_price"] = copied(line, "adjust_price");
    item["discount"] = copied(line, "discount");
    item["amount_paid"] = copied(line, "actualAmount");
    item["quantity"] = copied(line, "quantity");
    item["color"] = copied(line, "color");
    item["details"] = copied(line, "details");
    item["parts"] = normaliseMultiValue(copied(line, "parts")).toStdString();
    item["effects"] = normaliseMultiValue(copied(line, "effects")).toStdString();
    item["remark"] = copied(line, "remark");
    item["unit"] = copied(line, "unit");
    item["total_price"] = copied(line, "tagAmount");
    item["is_free_times"] = flag("is_free_times");
    item["is_fixed_price"] = flag("is_fixed_price");
    item["is_adv_wash"] = flag("is_adv_wash");
    const Json *surcharges = present(line, "surcharges");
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
    body["card_number"] = card.is_object() ? copied(card, "number") : Json(nullptr);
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
        const auto it = map.is_object() ? map.find(key) : map.end();
        body[key] = map.is_object() && it != map.end() ? *it : Json(nullptr);
    }
    return body;
}

QString orderRefusalText(const Json &reply)
{
    for (const char *key : {"error", "message"}) {
        const Json *value = present(reply, key);
        if (value && value->is_string())
            return QString::fromStdString(value->get<std::string>());
    }
    return QStringLiteral("提交失败");
}

QStringList cartPhotoPaths(const CartLines &cart)
{
    QStringList paths;
    for (const Json &line : cart)
        paths << textAt(line, "photo_local_path").value_or(QString());
    return paths;
}

std::vector<std::pair<QString, QString>> photosByOrderLine(const Json &orderLines, const QStringList &photos)
{
    std::vector<std::pair<QString, QString>> mapping;
    if (!orderLines.is_array())
        return mapping;
    const qsizetype shorter = std::min<qsizetype>(qsizetype(orderLines.size()), photos.size());
    for (qsizetype j = 0; j < shorter; ++j) {
        const QString &photo = photos[j];
        const Json &line = orderLines[size_t(j)];
        if (photo.isEmpty() || !line.is_object())
            continue;
        const QString id = textAt(line, "id").value_or(QString());
        if (!id.isEmpty())
            mapping.emplace_back(id, photo);
    }
    return mapping;
}

QString orderNumberOf(const Json &order)
{
    return textAt(order, "order_number").value_or(QStringLiteral("未知单号"));
}

PaymentHandOff paymentHandOffFor(const Json &order, const Json &card, const OrderAmounts &amounts,
                                 const Shop *shop, bool largePrint)
{
    PaymentHandOff handOff;
    handOff.shopId = shop ? shop->id : QString();
    handOff.orderId = textAt(order, "id").value_or(QString());
    handOff.orderNumber = orderNumberOf(order);
    handOff.clientPhone = textAt(order, "client_phone");
    handOff.cardId = textAt(card, "id");
    if (!handOff.cardId)
        handOff.cardId = textAt(order, "card_id");
    handOff.cardNumber = textAt(card, "card_number");
    if (!handOff.cardNumber)
        handOff.cardNumber = textAt(order, "card_number");
    // The tab keeps only whether the card has a password ("has_password"), never the password.
    handOff.hasPassword = cardHasPassword(card) || isTrue(order, "has_password");
    handOff.cardType = textAt(card, "type");
    const double price = present(order, "total_price") ? amountAt(order, "total_price") : amounts.totalPrice;
    const double discount = present(order, "total_discount") ? amountAt(order, "total_discount") : amounts.totalDiscount;
    handOff.amountDue = price - discount;
    handOff.knownBalance = amounts.cardBalance;
    handOff.allowOnceDiscount = shop && shop->allowOnceDiscount;
    handOff.largePrint = largePrint;
    return handOff;
}
