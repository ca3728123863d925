// Reports: the store report's summary over a range, the detail lists behind its seven tiles
// (20 a page) and the daily print figures, computed from a fixed set of demo records whose dates
// are spread over the last two weeks, so that changing the range changes the figures.
#include "dev_server.h"

#include <QDateTime>
#include <QUrlQuery>

namespace {

struct DemoRecord {
    QDateTime at;
    int index;
};

// Derives a record's time from its index alone, relative to the current day, so the records move
// along with the calendar. Index 17 is 17 % 14 = 3 days ago at hour 9 + 7 = 16 and minute 119 % 60
// = 59. Hours stay between 9 and 18.
QDateTime demoMoment(int index)
{
    const QDate today = QDate::currentDate();
    return QDateTime(today.addDays(-(index % 14)), QTime(9 + index % 10, (index * 7) % 60));
}

// Each bound falls back separately when it is missing or not in this exact format: the start to
// today 00:00:00, the end to today 23:59:59. A start after the end is not corrected and simply
// matches no record.
std::pair<QDateTime, QDateTime> rangeOf(const RecordedRequest &request)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime start = QDateTime::fromString(request.queryValue(QStringLiteral("stime")), format);
    QDateTime end = QDateTime::fromString(request.queryValue(QStringLiteral("etime")), format);
    if (!start.isValid())
        start = QDateTime(QDate::currentDate(), QTime(0, 0));
    if (!end.isValid())
        end = QDateTime(QDate::currentDate(), QTime(23, 59, 59));
    return {start, end};
}

// Sent in UTC, whereas demoMoment() and rangeOf() work in local time; the range test compares the
// QDateTime values and never this text.
std::string iso(const QDateTime &moment) { return moment.toUTC().toString(Qt::ISODate).toStdString(); }

const char *const names[] = {"王女士", "李先生", "张女士", "陈先生", "刘女士", "赵先生"};
const char *const garments[] = {"西装上衣", "羊绒大衣", "白衬衫", "羽绒服", "真丝连衣裙", "西裤"};
const char *const colours[] = {"藏青", "驼色", "白色", "黑色", "", "灰色"};
const char *const payments[] = {"微信支付", "现金", "余额", "支付宝", "挂账"};

// Builds row i of one report. The same type and index give the same amounts each time, which lets
// summaryAnswer() add up the very rows that detailAnswer() lists. The type decides the shape of
// the row, and a type not tested here gets the nested order and garment form at the end.
Json recordOf(const QString &type, int i)
{
    const QDateTime at = demoMoment(i);
    const std::string phone = "138000" + std::to_string(10000 + i);
    Json base{{"order_number", "DEMO" + std::to_string(2024000 + i)}, {"client_name", names[i % 6]}, {"client_phone", phone},
              {"created_at", iso(at)}};
    if (type == QLatin1String("charge_total")) {
        // Every seventh record from i = 3 is a withdrawal of 50, and the sign then selects the
        // label. Otherwise the amount runs from 100 to 300: i = 4 gives 100 + 4 * 50 = 300.
        const double funds = i % 7 == 3 ? -50.0 : 100.0 + (i % 5) * 50;
        return {{"client_name", names[i % 6]}, {"client_phone", phone}, {"type", funds < 0 ? "提现" : "充值"},
                {"payment_type", payments[i % 4]}, {"funds", funds}, {"remark", i % 3 ? "" : "活动充值"},
                {"cancel_cash_refund", i % 11 == 5}, {"created_at", iso(at)}};
    }
    if (type == QLatin1String("sales_total") || type == QLatin1String("credit_sales")) {
        base["total_amount_paid"] = 35.0 + (i % 6) * 12.5;
        base["payment_type"] = type == QLatin1String("credit_sales") ? "挂账" : payments[i % 4];
        base["status"] = i % 4 ? "已支付" : "待支付";
        base["report_role_label"] = i % 5 ? "本店服务" : "代收";
        base["counterparty_shop_label"] = i % 5 ? "本店订单" : "演示二号店";
        // Only every third credit sale is settled, a day after it was made; the others lack the
        // key altogether.
        if (type == QLatin1String("credit_sales") && i % 3 == 0)
            base["credit_settle_at"] = iso(at.addDays(1));
        return base;
    }
    if (type == QLatin1String("collect_total") || type == QLatin1String("pickup_total")) {
        base["product_name"] = garments[i % 6];
        base["color"] = colours[i % 6];
        base["quantity"] = 1 + i % 2;
        base["unit"] = "件";
        base["price"] = 30.0 + (i % 4) * 10;
        // Every third row also has a paid amount, the price times the quantity less 20 percent: i
        // = 3 has price 60 and quantity 2, so 60 * 2 * 0.8 = 96. The price must use the same
        // formula as above.
        if (i % 3 == 0)
            base["amount_paid"] = (30.0 + (i % 4) * 10) * (1 + i % 2) * 0.8;
        base["status"] = i % 2 ? "已完成" : "部分取件";
        base["finished_at"] = iso(at.addSecs(3600 * 5));
        return base;
    }
    Json order{{"order_number", "DEMO" + std::to_string(2024000 + i)}, {"client_name", names[i % 6]},
               {"client_phone", phone}, {"created_at", iso(at)}};
    Json line{{"product_name", garments[i % 6]}, {"color", colours[i % 6]}, {"details", i % 2 ? "袖口污渍" : ""},
              {"quantity", 1}, {"service_status", i % 3 ? "清洗中" : "待清洗"}};
    if (type == QLatin1String("waiting_total"))
        return {{"name", i % 4 ? "A-" + std::to_string(10 + i) : ""}, {"order", order}, {"order_line", line}};
    return {{"order", order}, {"order_line", line}, {"created_at", iso(at)}};
}

// 60 records over 14 days put five on today and on each of the three days before, and four on each
// earlier day.
constexpr int demoRecords = 60;

// Returns the indexes of the matching records, with both bounds included, in index order and not
// by date. For today alone these are 0, 14, 28, 42 and 56.
std::vector<int> inRange(const QDateTime &start, const QDateTime &end)
{
    std::vector<int> hits;
    for (int i = 0; i < demoRecords; ++i) {
        const QDateTime at = demoMoment(i);
        if (at >= start && at <= end)
            hits.push_back(i);
    }
    return hits;
}

FakeResponse summaryAnswer(const RecordedRequest &request)
{
    const auto [start, end] = rangeOf(request);
    const std::vector<int> hits = inRange(start, end);
    double charge = 0, sales = 0, credit = 0;
    for (int i : hits) {
        // Taken from the detail rows themselves, so the tile equals the sum of its list. For today
        // that is 100 + 300 + 250 + 200 + 150 = 1000.
        charge += recordOf(QStringLiteral("charge_total"), i)["funds"].get<double>();
        sales += recordOf(QStringLiteral("sales_total"), i)["total_amount_paid"].get<double>();
        if (i % 5 == 4)
            credit += 45;
    }
    const int n = int(hits.size());
    // The piece counts are integer arithmetic on the number of hits: five hits give 7, 5, 13 and
    // 8. With no hits, waiting and pending still show 12 and 7.
    return FakeResponse::data(Json{{"charge_total", charge},           {"writeoff_total", sales * 0.96},
                                   {"sales_total", sales},             {"credit_sales_total", credit},
                                   {"collect_total", n * 3 / 2},       {"pickup_total", n},
                                   {"waiting_total", 12 + n / 3},      {"pending_total", 7 + n / 4}});
}

FakeResponse detailAnswer(const QString &type, const RecordedRequest &request)
{
    const auto [start, end] = rangeOf(request);
    const std::vector<int> hits = inRange(start, end);
    const int page = std::max(1, request.queryValue(QStringLiteral("page")).toInt());
    // The page size comes from the request; zero, a negative number or text that is not a number
    // counts as 1.
    const int size = std::max(1, request.queryValue(QStringLiteral("page_size")).toInt());
    Json lines = Json::array();
    // Page 2 with size 20 covers hits 20 to 39 and stops early when the hits run out. A page past
    // the end gives no lines, while total still counts all hits.
    for (int k = (page - 1) * size; k < int(hits.size()) && k < page * size; ++k)
        lines.push_back(recordOf(type, hits[size_t(k)]));
    Json answer{{"lines", lines}, {"total", int(hits.size())}};
    // The extra figures for these three types are fixed and do not follow the range. They agree
    // among themselves: 1280.5 + 300 = 1580.5 for the charges, and 1280 - 51.2 = 1228.8 for the
    // sales.
    if (type == QLatin1String("charge_total")) {
        answer["payment_totals"] = Json::array({{{"payment_type", "微信支付"}, {"total", 1280.5}}, {{"payment_type", "现金"}, {"total", 300}}});
        answer["offset_payment_totals"] = Json::array({{{"payment_type", "现金退款"}, {"total", -50}}});
        answer["walkin_total"] = 200;
        answer["income_total"] = 1580.5;
        answer["cancel_cash_refund_total"] = 50;
    } else if (type == QLatin1String("sales_total")) {
        answer["payment_totals"] = Json::array({{{"payment_type", "余额"}, {"total", 860}}, {{"payment_type", "微信支付"}, {"total", 420}}});
        answer["writeoff_total"] = 1228.8;
        answer["sales_total"] = 1280;
        answer["writeoff_adjustments"] = Json::array({{{"order_number", "DEMO2023999"}, {"order_created_at", "2024-04-28"},
                                                       {"refund_at", "2024-05-02"}, {"amount", -51.2}}});
    } else if (type == QLatin1String("credit_sales")) {
        answer["credit_unsettled_total"] = 180;
    }
    return FakeResponse::data(answer);
}

// The date is only echoed; the figures are the same for any day. They have to add up when edited:
// the payments 1280.5 + 300 and the categories 1000 + 580.5 both make 1580.5, the sales payments
// 860 + 368.8 make 1228.8, and the garments 4 + 2 + 6 make the 12 collected.
FakeResponse dailyPrintAnswer(const RecordedRequest &request)
{
    const QString date = request.queryValue(QStringLiteral("date"));
    Json charge{{"total", 1580.5},
                {"offset_total", -50},
                {"by_payment", Json::array({{{"payment_type", "微信支付"}, {"total", 1280.5}}, {{"payment_type", "现金"}, {"total", 300}}})},
                {"categories", Json::array({{{"key", "recharge"}, {"label", "会员充值"}, {"total", 1000},
                                             {"by_payment", Json::array({{{"payment_type", "微信支付"}, {"total", 1000}}})},
                                             {"bonus_total", 100}, {"new_member_count", 2}},
                                            {{"key", "order"}, {"label", "散客洗衣"}, {"total", 580.5}}})}};
    Json sales{{"total", 1228.8}, {"gap", 0}, {"credit_total", 90}, {"credit_unsettled_total", 45},
               {"by_payment", Json::array({{{"payment_type", "余额"}, {"total", 860}}, {{"payment_type", "微信支付"}, {"total", 368.8}}})}};
    Json items = Json::array({{{"product_name", "西装上衣"}, {"quantity", 4}}, {{"product_name", "羊绒大衣"}, {"quantity", 2}},
                              {{"product_name", "白衬衫"}, {"quantity", 6}}});
    return FakeResponse::data(Json{{"shop_name", "演示一号店"}, {"operator_name", "店长"}, {"date", date.toStdString()},
                                   {"generated_at", iso(QDateTime::currentDateTime())}, {"order_count", 5},
                                   {"collect_total", 12}, {"charge", charge}, {"sales", sales}, {"collect_items", items}});
}

void registerReportRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/admin/reports/summary"),
              dev.authed([](const RecordedRequest &request, DemoSession &) { return summaryAnswer(request); }));
    // Pairs the summary's field name, which recordOf() and detailAnswer() test for, with the last
    // part of the route. A misspelt type would not fail but would answer with the general row
    // shape.
    const std::pair<const char *, const char *> details[] = {
        {"sales_total", "sales"},   {"credit_sales", "credit"},   {"charge_total", "charge"},  {"collect_total", "collect"},
        {"pickup_total", "pickup"}, {"waiting_total", "waiting"}, {"pending_total", "pending"},
    };
    for (const auto &[type, path] : details) {
        // Copied into the handler as a QString, because the handler is called after the loop and
        // this array are gone.
        const QString reportType = QString::fromLatin1(type);
        server.on("GET", QStringLiteral("/admin/reports/") + QString::fromLatin1(path),
                  dev.authed([reportType](const RecordedRequest &request, DemoSession &) { return detailAnswer(reportType, request); }));
    }
    server.on("GET", QStringLiteral("/admin/reports/daily-print"),
              dev.authed([](const RecordedRequest &request, DemoSession &) { return dailyPrintAnswer(request); }));
}

} // namespace

DEVSERVER_FAMILY(reports, registerReportRoutes)
