// Receipts: the print data of any order id in the shape the receipt layouts read (shop, order
// with its garment lines, piece count, original total, card movement and brand), so that the
// laundry receipt, pickup and refund confirmations print in full against the demo shop. The
// family registers after "printing" (files are linked in name order) and its route, being the
// later one, answers in place of that family's short sample.
#include "dev_server.h"

#include <QRegularExpression>

namespace {

Json demoPrintData(const QString &id)
{
    Json coat{{"product_name", "羊毛大衣"},
              {"color", Json::array({Json{{"name", "黑色"}}})},
              {"details", "破洞、起球"},
              {"parts", "腰带"},
              {"effects", "柔顺"},
              {"remark", "品牌:ABC，袖口脱线"},
              {"quantity", 1},
              {"original_price", 80},
              {"price", 80},
              {"adjusted_price", 70},
              {"amount_paid", 65.5},
              {"surcharges", Json::array({Json{{"type", "细节"}, {"name", "破洞"}, {"price", 5}}})},
              {"surcharge_total", 5},
              {"shelf_names", Json::array({"A-01"})},
              {"eta", "2024-05-03 18:00:00"}};
    Json shirt{{"product_name", "衬衫"}, {"color", "白色"},   {"quantity", 2},
               {"original_price", 20},  {"adjusted_price", 20}, {"amount_paid", 33},
               {"shelves", Json::array({Json{{"name", "B-07"}}})}};
    Json order{{"id", id.toStdString()},
               {"order_number", ("20240501" + id).toStdString()},
               {"client_name", "王女士"},
               {"client_phone", "13800001234"},
               {"created_at", "2024-05-01 10:20:30"},
               {"est_clean_at", "2024-05-03 18:00:00"},
               {"card_type", "储值卡"},
               {"card_number", "VIP0001"},
               {"card_name", "金卡"},
               {"payment_type", "会员卡"},
               {"is_credit", false},
               {"total_price", 120.5},
               {"total_adjust_price", 110},
               {"total_amount_paid", 98.5},
               {"once_discount_amount", 10},
               {"operator_name", "演示店员"},
               {"remark", "加急"},
               {"order_line", Json::array({coat, shirt})}};
    return Json{{"shop",
                 {{"name", "演示一号店"},
                  {"contact_phone", "021-55550000"},
                  {"receipt_title", ""},
                  {"print_brand_info", true},
                  {"disclaimer", "衣物请于30天内领取，逾期保管费另计"}}},
                {"order", order},
                {"total_quantity", 3},
                {"total_original_price", 120},
                {"card_balance_info", {{"before", 451.5}, {"after", 401.5}, {"use_funds", -50}}},
                {"current_brand", {{"name", "演示洗衣"}, {"domain", "example.com"}, {"tel", "400-000-0000"}}}};
}

void registerReceiptRoutes(DevServer &dev)
{
    dev.server().onPattern("GET", QRegularExpression(QStringLiteral("^/orders/([^/]+)/print-data$")),
                           dev.authed([](const RecordedRequest &request, DemoSession &) {
                               return FakeResponse::data(demoPrintData(request.route.section(QLatin1Char('/'), 2, 2)));
                           }));
}

} // namespace

DEVSERVER_FAMILY(receipts, registerReceiptRoutes)
