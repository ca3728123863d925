// The orders tab in the demo: GET "/orders" pages through the demo order store (the samples below
// and what the intake created) with the tab's filters and the open credit total, and the order
// actions change those orders: remark, cancel, credit settlement, collect or refund, photo delete.
#include "demo_orders.h"
#include "dev_server.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

QString text(const Json &map, const char *key)
{
    // Null reads like a missing key, which openCredit() relies on for credit_settle_at. A value of
    // another type comes back as its JSON text, so the number 12 gives "12". find() is called only
    // on an object.
    const auto it = map.is_object() ? map.find(key) : map.end();
    if (it == map.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

double number(const Json &map, const char *key)
{
    // A missing key, a null and a number sent as text all count as 0.
    const auto it = map.is_object() ? map.find(key) : map.end();
    return it != map.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool openCredit(const Json &order)
{
    // Credit is open while the order is marked as credit, has an amount above 0 and has no
    // settlement time. The list filter, the credit total and the settlement route share this rule,
    // so they agree on which orders count.
    return order.value("is_credit", false) && number(order, "credit_amount") > 0 && text(order, "credit_settle_at").isEmpty();
}

Json sampleLine(const QString &orderId, int index, const char *name, double price, int quantity, const char *status,
                const Json &shelves)
{
    // Gives "DO0001-L1" for the first line of the first order. The photo route finds a line by
    // this id.
    const QString id = orderId + QStringLiteral("-L") + QString::number(index);
    Json shelfItems = Json::array();
    for (int piece = 0; piece < quantity; ++piece)
        shelfItems.push_back(Json{{"id", QStringLiteral("7a1c2e3f-0000-4000-8000-%1%2")
                                             .arg(orderId.right(6), 6, QLatin1Char('0'))
                                             .arg(index * 10 + piece, 6, 10, QLatin1Char('0'))
                                             .toStdString()},
                                  {"quantity", 1}});
    return Json{{"id", id.toStdString()},
                {"order_id", orderId.toStdString()},
                {"product_id", ("P" + std::to_string(index)).c_str()},
                {"product_name", name},
                {"price", price},
                {"discount", 0},
                {"amount_paid", price * quantity},
                {"quantity", quantity},
                {"unit", "件"},
                {"total_price", price * quantity},
                {"color", index % 2 ? "黑色" : ""},
                {"details", index == 1 ? "领口脏" : ""},
                {"is_virtual", false},
                {"is_fixed_price", false},
                {"created_at", "2026-12-01 10:00:00"},
                {"status", status},
                {"service_status", index == 1 ? "清洗中" : "待清洗"},
                {"order_images", Json::array()},
                {"shelves", shelves},
                {"shelf_items", shelfItems}};
}

// A spread of orders over the statuses, so that each action of the tab shows.
void addSamples()
{
    // A null payment becomes a JSON null in the order. The two flags turn on the 30 of open credit
    // and the name of the other issuing shop.
    struct Sample {
        const char *status;
        const char *payment;
        bool credit;
        bool cross;
    };
    // The cases are used in turn by i % 7. Credit appears under two statuses, "已支付" and "赊账", so
    // that the credit filter and the settlement can be tried with both.
    const Sample kinds[] = {{"已支付", "现金", false, false},          {"待支付", nullptr, false, false},
                            {"已支付", "余额支付(含挂账)", true, false}, {"已完成", "微信", false, false},
                            {"已取消", "现金", false, false},          {"赊账", "挂账", true, false},
                            {"已支付", "余额支付", false, true}};
    const char *clients[] = {"王女士", "李先生", "张阿姨", "陈先生", "刘女士"};
    const QDateTime base(QDate(2026, 12, 15), QTime(9, 30));
    // 45 orders are six full rounds of the seven cases plus three, so the first three cases appear
    // seven times and the others six. The credit cases come 7 + 6 = 13 times, which makes 390 of
    // open credit in the samples before anything is settled.
    for (int i = 0; i < 45; ++i) {
        const Sample &kind = kinds[i % 7];
        const QString id = QStringLiteral("DO%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        const Json shelved = Json::array({Json{{"id", "sh12"}, {"name", "12"}, {"position", 12}, {"status", "已上架"}, {"quantity", 1}}});
        // The status is compared through std::string because it is a char pointer. Only the coat
        // of an order with odd i lies on a shelf; the shirts never do.
        Json lines = Json::array({sampleLine(id, 1, "羊毛大衣", 45, 1, kind.status == std::string("已完成") ? "已完成" : "待取衣",
                                             i % 2 ? shelved : Json::array()),
                                  sampleLine(id, 2, "衬衫", 12, 2, "待取衣", Json::array())});
        // The sum of the two lines above, 45 + 2 * 12. Change it together with their prices or
        // quantities.
        const double total = 69;
        const bool pending = kind.status == std::string("待支付");
        // Every fourth order has a discount of 5, so it is paid with 64 instead of 69, and a
        // pending one has paid 0 either way. Each order is dated one hour before the previous one,
        // so the 45 spread over three days, 13 to 15 December, which gives the date filter
        // something to separate.
        Json order{{"id", id.toStdString()},
                   {"order_number", QStringLiteral("XD20261215%1").arg(i + 1, 4, 10, QLatin1Char('0')).toStdString()},
                   {"operator_id", "U1"},
                   {"operator_name", "店员小周"},
                   {"shop_id", "S1"},
                   {"shop_name", "演示一号店"},
                   {"client_name", clients[i % 5]},
                   {"client_phone", ("1380000" + std::to_string(1000 + i)).c_str()},
                   {"card_number", ("VIP" + std::to_string(1000 + i)).c_str()},
                   {"card_id", ("K" + std::to_string(i)).c_str()},
                   {"payment_type", kind.payment ? Json(kind.payment) : Json(nullptr)},
                   {"remark", i % 3 == 0 ? "配送：顺丰 SF1234567\n请勿折叠" : ""},
                   {"total_price", total},
                   {"total_discount", i % 4 == 0 ? 5 : 0},
                   {"total_amount_paid", pending ? 0.0 : total - (i % 4 == 0 ? 5 : 0)},
                   {"once_discount_amount", 0},
                   {"campaign_discount", i % 4 == 0 ? 5 : 0},
                   {"pickup_adjustment_amount", 0},
                   {"created_at", base.addSecs(-3600 * i).toString(Qt::ISODate).toStdString()},
                   {"status", kind.status},
                   {"has_password", false},
                   {"is_cross_shop", kind.cross},
                   {"issuer_shop_name", kind.cross ? "演示二号店" : ""},
                   {"is_credit", kind.credit},
                   {"credit_amount", kind.credit ? 30 : 0},
                   {"credit_settle_at", nullptr},
                   {"tags", i % 5 == 0 ? Json::array({"加急"}) : Json::array()},
                   {"order_lines", lines}};
        // Half the step of created_at, so the end falls after the start: for i = 3 the order is
        // created at 06:30 and finished at 08:00.
        if (kind.status == std::string("已完成"))
            order["finished_at"] = base.addSecs(-1800 * i).toString(Qt::ISODate).toStdString();
        demoOrders().add(std::move(order));
    }
}

bool matches(const Json &order, const RecordedRequest &r)
{
    // All filters given must hold, and an empty one is skipped. The search text may be any part of
    // the order number, the phone or the card number.
    const QString key = r.queryValue(QStringLiteral("skey"));
    if (!key.isEmpty() && !text(order, "order_number").contains(key) && !text(order, "client_phone").contains(key) &&
        !text(order, "card_number").contains(key))
        return false;
    const QString status = r.queryValue(QStringLiteral("status"));
    // This filter value asks for open credit, not for the status of that name. It also finds an
    // order that is "已支付" with credit left, and drops one whose credit is settled.
    if (status == QLatin1String("赊账")) {
        if (!openCredit(order))
            return false;
    } else if (!status.isEmpty() && text(order, "status") != status) {
        return false;
    }
    const QString tag = r.queryValue(QStringLiteral("tag"));
    // The key and its type are checked before the array is walked, since operator[] on a const
    // value requires the key to exist. The tag must equal a whole entry.
    if (!tag.isEmpty() && !(order.contains("tags") && order["tags"].is_array() &&
                            std::find(order["tags"].begin(), order["tags"].end(), Json(tag.toStdString())) != order["tags"].end()))
        return false;
    // The first ten characters are the date in year-month-day form, so comparing texts compares
    // days. Both ends are included: an etime of 2026-12-14 keeps an order made that evening.
    const QString day = text(order, "created_at").left(10);
    const QString from = r.queryValue(QStringLiteral("stime"));
    const QString to = r.queryValue(QStringLiteral("etime"));
    return (from.isEmpty() || day >= from) && (to.isEmpty() || day <= to);
}

// An order as the list serves it: the keys the till requires, filled in where the intake's record
// has none.
Json listed(Json order)
{
    // contains() has to come first, because operator[] on a changeable object would insert the
    // missing key. The order was passed by value, so the filled keys appear in the answer only and
    // the store keeps the record as it was.
    const auto fill = [](Json &map, const char *key, Json value) {
        if (!map.contains(key) || map[key].is_null())
            map[key] = std::move(value);
    };
    fill(order, "operator_id", "U1");
    fill(order, "operator_name", "店员小周");
    fill(order, "shop_id", "S1");
    fill(order, "total_price", 0);
    fill(order, "total_discount", 0);
    fill(order, "total_amount_paid", 0);
    fill(order, "created_at", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString());
    fill(order, "status", "待支付");
    // The lines are filled after the order because they take over its created_at.
    if (order.contains("order_lines") && order["order_lines"].is_array())
        for (Json &line : order["order_lines"]) {
            fill(line, "order_id", order["id"]);
            fill(line, "product_id", "P0");
            fill(line, "product_name", "衣物");
            fill(line, "price", 0);
            fill(line, "discount", 0);
            // A line without its own amount_paid counts as paid in full: a total_price of 24 gives
            // 24, and without a total it is 0.
            fill(line, "amount_paid", line.value("total_price", Json(0)));
            fill(line, "quantity", 1);
            fill(line, "unit", "件");
            fill(line, "total_price", 0);
            fill(line, "created_at", order["created_at"]);
            fill(line, "status", "待取衣");
        }
    return order;
}

FakeResponse notFound() { return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在")); }

void registerOrderListRoutes(DevServer &dev)
{
    // Runs when the family is installed, before any request can create an order. The samples
    // therefore stand ahead of the intake's orders in the store, which the backward walk of the
    // list route relies on.
    addSamples();
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/orders"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        std::vector<Json> found;
        const auto &all = demoOrders().all();
        for (auto it = all.rbegin(); it != all.rend(); ++it) // newest first: the intake's orders lead
            if (matches(*it, r))
                found.push_back(*it);
        // Summed over all matches before the page is cut out, so the total credit is the same on
        // each page of one filter, like total.
        double credit = 0;
        for (const Json &order : found)
            if (openCredit(order))
                credit += number(order, "credit_amount");
        const int page = std::max(1, r.queryValue(QStringLiteral("page")).toInt());
        // Kept between 1 and 100. A missing page_size reads as 0 and gives pages of one order.
        const int size = std::clamp(r.queryValue(QStringLiteral("page_size")).toInt(), 1, 100);
        Json orders = Json::array();
        // With 45 matches and a size of 20, page 3 starts at 40 and returns five orders, and page
        // 4 starts at 60 and returns an empty list. Only the orders of the page go through
        // listed().
        for (size_t i = size_t(page - 1) * size; i < found.size() && orders.size() < size_t(size); ++i)
            orders.push_back(listed(found[i]));
        return FakeResponse::data(Json{{"orders", orders}, {"total", found.size()}, {"total_credit_amount", credit}});
    }));
    server.on("POST", QStringLiteral("/orders/remark"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        // The pointer leads to the order in the store, so the assignment below is all that is
        // needed to keep the remark. A request without a remark clears it.
        Json *order = demoOrders().byId(text(r.json(), "order_id"));
        if (!order)
            return notFound();
        (*order)["remark"] = text(r.json(), "remark").toStdString();
        return FakeResponse::data(Json{{"success", true}});
    }));
    server.on("POST", QStringLiteral("/orders/cancel"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        Json *order = demoOrders().byId(text(r.json(), "order_id"));
        if (!order)
            return notFound();
        // A second cancel is a conflict rather than a silent success, so the till can tell that
        // nothing changed.
        if (text(*order, "status") == QLatin1String("已取消"))
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("订单已取消"));
        (*order)["status"] = "已取消";
        return FakeResponse::data(Json{{"success", true}});
    }));
    server.on("POST", QStringLiteral("/orders/credit-settle"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        Json *order = demoOrders().byId(text(r.json(), "order_id"));
        if (!order)
            return notFound();
        // This also keeps an order from being settled twice: the time written below makes
        // openCredit() false, so a repeat gets the conflict. The credit_amount itself stays in the
        // order.
        if (!openCredit(*order))
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("该订单没有待结清的赊账"));
        (*order)["credit_settle_at"] = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
        (*order)["once_discount_amount"] = number(r.json(), "once_discount_amount");
        // Only an order whose status is the credit itself moves on to paid. One that was "已支付"
        // with part on credit keeps its status.
        if (text(*order, "status") == QLatin1String("赊账"))
            (*order)["status"] = "已支付";
        return FakeResponse::data(Json{{"success", true}});
    }));
    server.on("POST", QStringLiteral("/orders/adjustment"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        const Json body = r.json();
        Json *order = demoOrders().byId(text(body, "order_id"));
        if (!order)
            return notFound();
        const double amount = number(body, "adjustment_amount");
        // A missing or non-numeric amount was read as 0 and is refused here too. The amount comes
        // without a sign, as the type decides the direction.
        if (!(amount > 0))
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("金额不正确"));
        // Adjustments add up on the order: collecting 8 and then refunding 5 leaves 3. Any type
        // other than "refund" counts as collecting.
        const bool refund = text(body, "adjustment_type") == QLatin1String("refund");
        (*order)["pickup_adjustment_amount"] = number(*order, "pickup_adjustment_amount") + (refund ? -amount : amount);
        return FakeResponse::data(Json{{"success", true}});
    }));
    server.onPattern("DELETE", QRegularExpression(QStringLiteral("^/order-images/([^/]+)$")),
                     dev.authed([](const RecordedRequest &r, DemoSession &) {
                         // The pattern allows exactly one path part after the prefix, so the last
                         // section of the route is the image id.
                         const QString imageId = r.route.section(QLatin1Char('/'), -1);
                         const QString lineId = r.queryValue(QStringLiteral("order_line_id"));
                         // all() is only read here, so each order is fetched again through byId()
                         // to get one that can be changed. The request names the line but not its
                         // order, which is why all orders are searched.
                         for (const Json &listed : demoOrders().all()) {
                             Json *order = demoOrders().byId(text(listed, "id"));
                             for (Json &line : (*order)["order_lines"]) {
                                 // The line id is compared first, and a line whose order_images is
                                 // no array is passed over.
                                 if (text(line, "id") != lineId || !line["order_images"].is_array())
                                     continue;
                                 Json &images = line["order_images"];
                                 for (auto it = images.begin(); it != images.end(); ++it)
                                     if (text(*it, "id") == imageId) {
                                         // erase() invalidates the iterators of the array, so the
                                         // handler has to return at once instead of going on with
                                         // the loop.
                                         images.erase(it);
                                         return FakeResponse::data(Json{{"success", true}});
                                     }
                             }
                         }
                         // Reached both for an unknown line and for a line that has no such image.
                         return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("图片不存在"));
                     }));
}

} // namespace

DEVSERVER_FAMILY(order_list, registerOrderListRoutes)
