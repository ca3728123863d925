/*
 * Turns an intake request into a stored order and finds it again by id. A body is first to be put
 * through demoOrderBodyProblem(); create() relies on that check, as it reads "items" without
 * testing for it. It then copies each item into an order line, adds the catalogue's style and
 * stuff, one shelf item per piece and the sums, and appends the order to the one store that
 * demoOrders() hands out.
 */
#include "demo_orders.h"

#include "catalogue_data.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// Accepts numbers and numeric text, so "12.5" counts as 12.5; null, unreadable text and other
// types count as 0.
double number(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(value.get<std::string>()).toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

double cents(double amount)
{
    return std::round(amount * 100) / 100;
}

// The fallback stands in for a missing key only: a key that is present with null gives null.
Json valueOr(const Json &map, const char *key, Json fallback = nullptr)
{
    const auto it = map.find(key);
    return it == map.end() ? fallback : *it;
}

// The style and stuff of the catalogue's products of a shop, by product id.
const QHash<QString, std::pair<Json, Json>> &productKinds(const QString &shopId)
{
    static QHash<QString, QHash<QString, std::pair<Json, Json>>> byShop;
    auto it = byShop.find(shopId);
    // The catalogue is read once per shop and kept until the process ends; later changes to it do
    // not show here.
    if (it == byShop.end()) {
        QHash<QString, std::pair<Json, Json>> kinds;
        for (const Json &product : demoCatalogueProducts(shopId).value("products", Json::array()))
            kinds.insert(QString::fromStdString(product.value("id", "")),
                         {valueOr(product, "style"), valueOr(product, "stuff")});
        it = byShop.insert(shopId, kinds);
    }
    return *it;
}

// Integer and text ids give the same text, 7 and "7" alike; a fraction, null or other type gives
// the empty text.
QString idText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    return {};
}

} // namespace

QString demoOrderBodyProblem(const Json &body)
{
    if (!body.is_object())
        return QStringLiteral("请求格式不正确");
    const auto items = body.find("items");
    if (items == body.end() || !items->is_array() || items->empty())
        return QStringLiteral("订单没有衣物");
    for (const Json &item : *items) {
        if (!item.is_object() || idText(valueOr(item, "product_id")).isEmpty())
            return QStringLiteral("衣物缺少商品编号");
        // A missing quantity passes as 1, but null or unreadable text counts as 0 and is refused.
        if (number(valueOr(item, "quantity", 1)) < 1)
            return QStringLiteral("衣物数量不正确");
    }
    return {};
}

const Json &DemoOrderStore::create(const QString &shopId, const Json &body)
{
    // The serial goes into both the id and the order number. clear() does not reset it, so
    // create() does not give an id twice.
    const int serial = m_nextOrder++;
    const QDateTime now = QDateTime::currentDateTime();
    const QString orderId = QStringLiteral("ord-%1").arg(serial);
    const auto &kinds = productKinds(shopId);

    double totalPrice = 0;
    double totalDiscount = 0;
    Json lines = Json::array();
    for (const Json &item : body.at("items")) {
        const QString productId = idText(valueOr(item, "product_id"));
        const auto kind = kinds.value(productId, {Json(nullptr), Json(nullptr)});
        Json line = Json::object();
        line["id"] = QStringLiteral("line-%1").arg(m_nextLine++).toStdString();
        line["order_id"] = orderId.toStdString();
        // Copies the fields under the same keys; a missing one becomes null, so a line carries
        // each of these keys.
        for (const char *key : {"product_id", "product_name", "price", "base_price", "adjust_price", "discount",
                                "amount_paid", "quantity", "color", "details", "parts", "effects", "remark", "unit",
                                "total_price", "is_free_times", "is_fixed_price", "is_adv_wash", "surcharges"})
            line[key] = valueOr(item, key);
        // What the order detail adds to the intake's item: the extra services' total and one shelf
        // item per piece, whose ids the till turns into garment codes.
        double surchargeTotal = 0;
        if (line["surcharges"].is_array())
            for (const Json &surcharge : line["surcharges"])
                if (surcharge.is_object())
                    surchargeTotal += number(valueOr(surcharge, "price"));
        line["surcharge_total"] = cents(surchargeTotal);
        Json shelfItems = Json::array();
        // Between 1 and 200 pieces, fractions cut off: 2.7 gives 2 and 500 gives 200, while the
        // line's "quantity" keeps the sent value.
        const int pieces = int(std::clamp(number(valueOr(item, "quantity", 1)), 1.0, 200.0));
        for (int k = 0; k < pieces; ++k)
            shelfItems.push_back(Json{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                      {"quantity", 1}});
        line["shelf_items"] = std::move(shelfItems);
        line["style"] = kind.first;
        line["stuff"] = kind.second;
        line["status"] = "待上架";
        totalPrice += number(valueOr(item, "total_price"));
        totalDiscount += number(valueOr(item, "discount"));
        lines.push_back(std::move(line));
    }

    Json order = Json::object();
    order["id"] = orderId.toStdString();
    // The serial is padded to four digits, 7 becoming 0007; from 10000 on it simply grows longer.
    order["order_number"] = QStringLiteral("XD%1%2").arg(now.toString(QStringLiteral("yyyyMMdd"))).arg(serial, 4, 10, QLatin1Char('0')).toStdString();
    order["shop_id"] = shopId.toStdString();
    order["status"] = "待支付";
    order["created_at"] = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    order["card_number"] = valueOr(body, "card_number");
    order["card_id"] = nullptr;
    order["client_phone"] = nullptr;
    order["has_password"] = false;
    order["is_san"] = valueOr(body, "is_san", false);
    order["remark"] = valueOr(body, "remark");
    order["total_price"] = cents(totalPrice);
    order["total_discount"] = cents(totalDiscount);
    // Taken from the body as sent, not worked out from the lines' sums above.
    order["total_amount_paid"] = valueOr(body, "total_amount_paid", 0);
    order["card_deduction"] = valueOr(body, "card_deduction", 0);
    order["order_lines"] = std::move(lines);
    m_orders.push_back(std::move(order));
    // The reference, like the pointer from byId(), holds only until the store's list next grows or
    // is cleared.
    return m_orders.back();
}

Json *DemoOrderStore::byId(const QString &id)
{
    for (Json &order : m_orders)
        if (order.value("id", "") == id.toStdString())
            return &order;
    return nullptr;
}

DemoOrderStore &demoOrders()
{
    static DemoOrderStore store;
    return store;
}
