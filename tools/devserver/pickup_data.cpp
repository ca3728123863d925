/*
 * Holds sample orders and member cards in memory, finds the orders with garments left to hand back
 * and books their pickup. reset() fills both lists; search() filters the store's orders together
 * with those the caller passes, and cardsFor() picks cards by the phones of the orders it is
 * given. confirm() looks up one of the store's own orders and leaves the work to book(), which
 * also serves orders kept elsewhere. Those may carry shelves on their lines, which answerForm()
 * turns into the order-level entries the samples use. Callers of demoPickups() share one store, so
 * a later search sees the booking.
 */
#include "pickup_data.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// extra is laid over the defaults last, so it can replace them: the skirt pl-302 passes "status"
// and ends as "已完成" instead of "已支付".
Json line(const char *id, const char *name, int quantity, const char *service, double amount, Json extra = Json::object())
{
    Json l{{"id", id},           {"product_name", name}, {"quantity", quantity}, {"service_status", service},
           {"status", "已支付"}, {"amount_paid", amount}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        l[it.key()] = *it;
    return l;
}

// The entry holds its own copy of the line, so a booking has to mark the garment here as well as
// in "order_lines".
Json entry(const char *name, const char *status, const Json &line)
{
    return Json{{"name", name}, {"status", status}, {"order_line", line}};
}

Json initialOrders()
{
    Json coat = line("pl-101", "羊毛大衣", 1, "待取衣", 65.5,
                     {{"color", "黑色"}, {"details", "[起球]"}, {"parts", "腰带"}, {"effects", "柔顺"}});
    Json shirt = line("pl-102", "白衬衫", 2, "待取衣", 32, {{"color", Json::array({"白色"})}, {"remark", "领口重点洗"}});
    Json trousers = line("pl-103", "西裤", 1, "待取衣", 18, {{"color", "灰色"}});
    Json paid{{"id", "po-1"},
              {"order_number", "XD202405010101"},
              {"shop_id", "s-01"},
              {"status", "已支付"},
              {"payment_type", "会员卡"},
              {"is_credit", false},
              {"client_name", "王女士"},
              {"client_phone", "13800000001"},
              {"card_number", "1001"},
              {"created_at", "2024-05-01T10:20:30"},
              {"total_amount_paid", 115.5},
              {"pickup_adjustment_amount", 0},
              {"remark", "加急，周五前取"},
              {"order_lines", Json::array({coat, shirt, trousers})},
              {"shelves", Json::array({entry("40号", "已上架", coat), entry("3号", "已上架", shirt), entry("12号", "已上架", trousers)})}};

    // This garment hangs on two shelves below. With 88 and 40 the two lines make up the 128 of
    // credit, and the null settlement time makes book() ask for payment first.
    Json down = line("pl-201", "羽绒服", 1, "待取衣", 88, {{"color", "藏青"}, {"details", Json::array({"污渍", "破洞"})}});
    Json suit = line("pl-202", "西装套装", 1, "清洗中", 40, {{"color", "深灰"}, {"effects", "熨烫"}});
    Json credit{{"id", "po-2"},
                {"order_number", "XD202405020202"},
                {"shop_id", "s-01"},
                {"status", "已收货"},
                {"payment_type", "赊账"},
                {"is_credit", true},
                {"credit_amount", 128},
                {"credit_settle_at", nullptr},
                {"client_name", "王女士"},
                {"client_phone", "13800000001"},
                {"card_number", "1001"},
                {"created_at", "2024-05-02T09:05:00"},
                {"total_amount_paid", 0},
                {"pickup_adjustment_amount", 0},
                {"remark", "月结客户"},
                {"order_lines", Json::array({down, suit})},
                {"shelves", Json::array({entry("A-07", "已上架", down), entry("A-08", "已上架", down), entry("B-15", "待上架", suit)})}};

    Json tee = line("pl-301", "T恤", 3, "待取衣", 30);
    Json skirt = line("pl-302", "半身裙", 1, "已取衣", 25, {{"status", "已完成"}, {"picked_at", "2024-05-03T16:40:00"}});
    Json noShelves{{"id", "po-3"},
                   {"order_number", "XD202405030303"},
                   {"shop_id", "s-01"},
                   {"status", "已支付"},
                   {"payment_type", "现金"},
                   {"client_name", "李先生"},
                   {"client_phone", "13800000002"},
                   {"card_number", "2002"},
                   {"created_at", "2024-05-03T14:00:00"},
                   {"total_amount_paid", 55},
                   {"pickup_adjustment_amount", 5},
                   {"order_lines", Json::array({tee, skirt})}};

    Json silk = line("pl-401", "真丝连衣裙", 1, "需协商", 120, {{"color", "米白"}, {"remark", "洗后轻微褪色"}});
    Json negotiation{{"id", "po-4"},
                     {"order_number", "XD202405040404"},
                     {"shop_id", "s-01"},
                     {"status", "已支付"},
                     {"payment_type", "微信"},
                     {"client_name", "李先生"},
                     {"client_phone", "13800000002"},
                     {"card_number", "2002"},
                     {"created_at", "2024-05-04T11:30:00"},
                     {"total_amount_paid", 120},
                     {"pickup_adjustment_amount", 0},
                     {"order_lines", Json::array({silk})},
                     {"shelves", Json::array({entry("88", "需协商", silk)})}};
    return Json::array({paid, credit, noShelves, negotiation});
}

// Numbers and funds come in mixed forms, and one row can stand for two cards. cardsFor() compares
// the phone alone and passes each row on unchanged.
Json initialCards()
{
    return Json::array({
        {{"number", "1001"}, {"client_phone", "13800000001"}, {"funds", 860.5}, {"bonus_funds", 40}},
        {{"number", Json::array({"1003", "1004"})}, {"client_phone", "13800000001"}, {"funds", "200.00"}, {"bonus_funds", 0}},
        {{"number", "1005"}, {"client_phone", "13800000001"}, {"funds", 50}, {"bonus_funds", "10"}},
        {{"number", "1006"}, {"client_phone", "13800000001"}, {"funds", 0}, {"bonus_funds", 0}},
        {{"number", "2002"}, {"client_phone", "13800000002"}, {"funds", 0}, {"bonus_funds", 0}},
    });
}

// Missing and null both read as the empty text. Other values that are not strings give their JSON
// form, so the number 12 reads "12".
QString text(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Either field is enough to close a line, which then can't be booked again.
bool lineClosed(const Json &line)
{
    return text(line, "service_status") == QStringLiteral("已取衣") || text(line, "status") == QStringLiteral("已完成")
        || text(line, "service_status") == QStringLiteral("已完成");
}

double number(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_number())
        return 0;
    return it->get<double>();
}

void pickLine(Json &line, const QString &at)
{
    line["service_status"] = "已取衣";
    line["status"] = "已完成";
    line["picked_at"] = at.toStdString();
}

} // namespace

DemoPickupStore::DemoPickupStore() { reset(); }

void DemoPickupStore::reset()
{
    m_orders = initialOrders();
    m_cards = initialCards();
}

Json DemoPickupStore::search(const QString &key, bool ascending, const Json &others) const
{
    Json found = Json::array();
    // The store's own orders come first, and the stable sort below keeps that order for equal
    // creation times.
    for (const Json *list : {&m_orders, &others})
        for (const Json &order : *list) {
            // The key "0202" finds po-2 by its number, and "0001" finds po-1 and po-2 by phone. An
            // empty key matches every order.
            const bool matches = text(order, "order_number").endsWith(key) || text(order, "client_phone").endsWith(key)
                || text(order, "card_number").endsWith(key) || text(order, "client_name").contains(key);
            // Each order must have "order_lines"; with an empty list it has nothing open and is
            // left out.
            const Json &lines = order["order_lines"];
            const bool open = std::any_of(lines.begin(), lines.end(), [](const Json &l) { return !lineClosed(l); });
            if (matches && open)
                found.push_back(order);
        }
    // Comparing the text gives time order as long as both dates share the ISO form, year first.
    std::stable_sort(found.begin(), found.end(), [ascending](const Json &a, const Json &b) {
        return ascending ? text(a, "created_at") < text(b, "created_at") : text(a, "created_at") > text(b, "created_at");
    });
    return found;
}

Json DemoPickupStore::answerForm(const Json &order)
{
    Json answer = order;
    Json entries = Json::array();
    for (Json &line : answer["order_lines"]) {
        if (!line.is_object() || !line.contains("shelves"))
            continue;
        // Copied out before the erase, since the entries hold the line without its shelves. A line
        // on two shelves gives two entries.
        const Json shelves = line["shelves"];
        line.erase("shelves");
        for (const Json &shelf : shelves.is_array() ? shelves : Json::array()) {
            const QString name = text(shelf, "name");
            entries.push_back(Json{{"id", shelf.value("id", Json())},
                                   {"name", (name.isEmpty() ? text(shelf, "position") : name).toStdString()},
                                   {"status", shelf.value("status", Json())},
                                   {"order_line", line}});
        }
    }
    if (!entries.empty())
        answer["shelves"] = std::move(entries);
    return answer;
}

Json DemoPickupStore::cardsFor(const Json &orders) const
{
    QSet<QString> phones;
    for (const Json &order : orders)
        phones.insert(text(order, "client_phone"));
    Json cards = Json::array();
    for (const Json &card : m_cards)
        if (phones.contains(text(card, "client_phone")))
            cards.push_back(card);
    return cards;
}

QString DemoPickupStore::confirm(const Json &body)
{
    if (!body.is_object())
        return QStringLiteral("请求格式不正确");
    const QString id = text(body, "order_id");
    auto order = std::find_if(m_orders.begin(), m_orders.end(), [&id](const Json &o) { return text(o, "id") == id; });
    if (order == m_orders.end())
        return QStringLiteral("订单不存在");
    return book(*order, body);
}

// Returns the empty text on success, else the reason. No garment is marked and no amount changed
// until every check has passed, so a refused request never leaves an order half booked.
QString DemoPickupStore::book(Json &order, const Json &body)
{
    if (!body.is_object())
        return QStringLiteral("请求格式不正确");
    const auto ids = body.find("line_ids");
    if (ids == body.end() || !ids->is_array() || ids->empty())
        return QStringLiteral("请选择要取走的衣物");
    // Reading a missing settlement time gives null, so such a credit order counts as unsettled
    // too.
    const bool credit = order.value("is_credit", false) && order["credit_settle_at"].is_null();
    if (credit && (!body.value("is_paid", false) || text(body, "credit_payment_type").isEmpty()))
        return QStringLiteral("后付费订单需先结清");
    QSet<QString> picked;
    // An id sent twice passes both times, as nothing is marked in this loop, and the set keeps it
    // once.
    for (const Json &lineId : *ids) {
        const QString lid = lineId.is_string() ? QString::fromStdString(lineId.get<std::string>()) : QString();
        Json &lines = order["order_lines"];
        const auto found = std::find_if(lines.begin(), lines.end(), [&lid](const Json &l) { return text(l, "id") == lid; });
        if (found == lines.end())
            return QStringLiteral("衣物不属于该订单");
        if (lineClosed(*found))
            return QStringLiteral("衣物已取走");
        picked.insert(lid);
    }
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (Json &l : order["order_lines"])
        if (picked.contains(text(l, "id"))) {
            pickLine(l, now);
            // Shelves may sit on the line itself or, as in the samples, on the order with a copy
            // of the line. Both places are marked.
            if (l.contains("shelves") && l["shelves"].is_array())
                for (Json &shelf : l["shelves"])
                    shelf["status"] = "已取衣";
        }
    if (order.contains("shelves"))
        for (Json &shelf : order["shelves"])
            if (picked.contains(text(shelf["order_line"], "id"))) {
                pickLine(shelf["order_line"], now);
                shelf["status"] = "已取衣";
            }
    // The first pickup settles the whole credit, even if it takes only some of the garments; the
    // time set here lets later pickups skip this.
    if (credit) {
        order["credit_settle_at"] = now.toStdString();
        order["payment_type"] = text(body, "credit_payment_type").toStdString();
        // Owed 128 with a discount of 8.5 gives 119.5. A discount above the debt stops at 0, and
        // the result is rounded to two decimals.
        const double owed = number(order, "credit_amount") - number(body, "once_discount_amount");
        order["total_amount_paid"] = std::round(std::max(0.0, owed) * 100) / 100;
    }
    const double adjustment = number(body, "adjustment_amount");
    // Zero and negative amounts are ignored, as the direction comes from the type: on po-3, which
    // starts at 5, an amount of 2 gives 3 for "refund" and 7 for any other type.
    if (adjustment > 0) {
        const double sign = text(body, "adjustment_type") == QStringLiteral("refund") ? -1 : 1;
        order["pickup_adjustment_amount"] = number(order, "pickup_adjustment_amount") + sign * adjustment;
    }
    return {};
}

DemoPickupStore &demoPickups()
{
    static DemoPickupStore store;
    return store;
}
