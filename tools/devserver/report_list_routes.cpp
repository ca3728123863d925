// Report lists and exports: card balances, the client ranking with flows and top customers, the
// recharge and consumption records with their CSV and workbook exports, the five report
// workbooks and the financial report. The data is made up once per shop; workbooks are real
// (small, uncompressed) xlsx files so a saved export opens in a spreadsheet program.
#include "dev_server.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <memory>

namespace {

using Req = const RecordedRequest &;

// One shop's made-up lists. The keys of flows are the "id" values of clients ("c1" to "c57"), so
// both must be filled from the same string. The Json members start as arrays so that an empty list
// is sent as [] and not as null.
struct ReportListData {
    Json cards = Json::array();
    Json clients = Json::array();
    QHash<QString, Json> flows;
    Json consume = Json::array();
    Json recharge = Json::array();
};

// Local time counted from 09:00, without a zone suffix: stamp(3, 1) is 09:01 three days ago. The
// largest offset seed() passes is 46 * 13 = 598 minutes, which is 18:58, so an entry stays on its
// own day.
QString stamp(int daysAgo, int minutes)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(9, 0)).addSecs(minutes * 60).toString(Qt::ISODate);
}

// Each value follows from the loop index, so two shops seeded on the same day get equal lists.
// Only the dates depend on the clock, and they stay as they were when the shop was seeded.
ReportListData seed()
{
    ReportListData d;
    const char *names[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨帆", "赵磊", "黄敏", "周杰", "吴婷"};
    const double discounts[] = {0.85, 0.9, 1.0, 0.8};
    // 57 cards and clients fill two pages of 20 and leave 17 for a third, which lets paging be
    // tried.
    for (int i = 0; i < 57; ++i) {
        const std::string name = names[i % 10];
        // Starting at 1000 keeps the suffix four digits long, so each phone has eleven digits and
        // is unique: i = 5 gives 13800131005. The names repeat every ten entries.
        const std::string phone = "1380013" + std::to_string(1000 + i);
        // The i % 4 == 3 test goes with the discounts table: those cards get 0.8 and the name 八折卡.
        // Every eleventh card from i = 0 is disabled, six in all.
        d.cards.push_back({{"id", i + 1}, {"number", "VIP" + std::to_string(100200 + i)}, {"card_name", i % 4 == 3 ? "八折卡" : "储值卡"},
                           {"username", name}, {"phone", phone}, {"created_at", stamp(i * 3, i).toStdString()},
                           {"discount", discounts[i % 4]}, {"funds", 200 + i * 37.5}, {"bonus_funds", (i % 5) * 10},
                           {"status", i % 11 == 0 ? "禁用" : "正常"}});
        const std::string id = "c" + std::to_string(i + 1);
        // consume_total rises with i, while recharge_total cycles through seven values from 500 to
        // 2300, so sorting by recharge meets many ties.
        d.clients.push_back({{"id", id}, {"name", name}, {"phone", phone}, {"card_count", 1 + i % 3},
                             {"consume_total", 120 + i * 53.2}, {"recharge_total", 500 + (i % 7) * 300},
                             {"created_at", stamp(i * 5, 0).toStdString()}});
        Json flows = Json::array();
        const char *types[] = {"会员卡充值", "消费扣款", "赠送", "消费退款", "换卡"};
        // The number of flows grows with the client: c1 has 8, c43 has exactly 50, and c44 with 51
        // is the first to need a second page of the flow list.
        for (int k = 0; k < 8 + i % 70; ++k)
            flows.push_back({{"client_name", name}, {"client_phone", phone}, {"card_number", "VIP" + std::to_string(100200 + i)},
                             {"created_at", stamp(k, k * 7).toStdString()}, {"type", types[k % 5]},
                             {"payment_type", k % 2 ? "微信" : "余额"}, {"content", "订单 NO" + std::to_string(5000 + k) + " 衬衫 x" + std::to_string(1 + k % 3)}});
        d.flows.insert(QString::fromStdString(id), flows);
    }
    for (int i = 0; i < 47; ++i) {
        // Every third row is a walk-in: no card number, type 散户 and 30.5 in cash. The others are
        // members paying 45 from their balance. The conditions all test i % 3 and must stay in
        // step.
        Json row = {{"order_number", "NO" + std::to_string(20240600 + i)}, {"card_number", i % 3 ? "VIP100201" : ""},
                    {"created_at", stamp(i % 20, i * 11).toStdString()}, {"client_name", names[i % 10]},
                    {"client_phone", "1380013" + std::to_string(1000 + i)}, {"consume_type", i % 3 ? "会员" : "散户"},
                    {"items", i % 2 ? "白衬衫x2、西裤x1" : "羊绒大衣x1"}, {"total_qty", 1 + i % 3},
                    {"余额支付", i % 3 ? 45.0 : 0}, {"现金", i % 3 ? 0 : 30.5}, {"微信", 0}, {"支付宝", 0}, {"银联", 0}, {"线上", 0}, {"其他", 0}};
        // Only every fourth row has the coupon key at all, so code that reads it must first check
        // that it is there.
        if (i % 4 == 0)
            row["优惠券"] = 5;
        d.consume.push_back(row);
        // Every fifth recharge is automatic, 10 of the 47, so the list shows 37 rows unless
        // automatic ones are asked for. The 500 is booked either as cash or as 微信, never both.
        d.recharge.push_back({{"id", 880000 + i}, {"created_at", stamp(i % 20, i * 13).toStdString()}, {"funds", 500}, {"bonus_funds", 50},
                              {"recharge_type", i % 5 ? "柜台充值" : "自动充值"}, {"client_name", names[i % 10]},
                              {"client_phone", "1380013" + std::to_string(1000 + i)}, {"card_number", "VIP" + std::to_string(100200 + i)},
                              {"funds_balance", 500 + i * 10}, {"bonus_funds_balance", 50}, {"points", 5}, {"points_balance", 20 + i},
                              {"free_times_balance", 0}, {"现金", i % 2 ? 500 : 0}, {"微信", i % 2 ? 0 : 500}, {"支付宝", 0}, {"银联", 0},
                              {"线上", 0}, {"其他", 0}});
    }
    return d;
}

// A page that is not a number converts to 0; max() lifts that, and any negative page, to the first
// page, which pageSlice() relies on for a start index that is not negative.
int pageOf(Req r) { return std::max(1, r.queryValue(QStringLiteral("page")).toInt()); }

// Pages count from 1. With 57 rows and size 20, page 3 covers indexes 40 to 56, and page 4 would
// start at 60, past the end, so it gives an empty array and not an error.
Json pageSlice(const Json &rows, int page, int size)
{
    Json out = Json::array();
    for (int i = (page - 1) * size; i < std::min<int>(static_cast<int>(rows.size()), page * size); ++i)
        out.push_back(rows[i]);
    return out;
}

// --- a small xlsx: stored zip entries, one sheet of inline strings ---------------------------------

quint32 crc32Of(const QByteArray &data)
{
    // CRC-32 as zip defines it, worked out bit by bit: the register starts with all bits set and
    // is inverted at the end. Both steps are needed for readers to accept the checksum.
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        // char may be signed; without the cast a byte of 0x80 or more, as in UTF-8 Chinese text,
        // would be sign-extended and disturb the upper 24 bits.
        crc ^= static_cast<quint8>(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Zip numbers are little-endian, so the low byte goes first: 0x0800 is written as 00 08.
void put16(QByteArray &out, quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); }
void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// Writes each entry's local header and data to out while gathering the matching directory records
// in central, then appends the directory and the end record. Sizes and offsets are 32 bits, name
// lengths and the entry count 16 bits; larger values would be cut off.
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray out, central;
    for (const auto &[name, data] : entries) {
        // Taken before the header is appended, because the directory record must point to the
        // start of the local header and not to the data.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(data);
        // Signature, version needed, the flag for UTF-8 names, method 0 (stored), then time and
        // date. 0x21 is the DOS date 1 January 1980, so equal rows give equal bytes whatever the
        // day.
        put32(out, 0x04034b50); put16(out, 20); put16(out, 0x0800); put16(out, 0); put16(out, 0); put16(out, 0x21);
        // The compressed and the plain size are the same number, since the data is stored as it
        // is.
        put32(out, crc); put32(out, quint32(data.size())); put32(out, quint32(data.size()));
        put16(out, quint16(name.size())); put16(out, 0);
        out += name;
        out += data;
        // The directory repeats the local header's flags, checksum and sizes, which must agree
        // with it. The run of zeros covers the extra field, comment, disk number and attributes,
        // and the local header's offset comes last.
        put32(central, 0x02014b50); put16(central, 20); put16(central, 20); put16(central, 0x0800); put16(central, 0);
        put16(central, 0); put16(central, 0x21); put32(central, crc); put32(central, quint32(data.size()));
        put32(central, quint32(data.size())); put16(central, quint16(name.size())); put16(central, 0); put16(central, 0);
        put16(central, 0); put16(central, 0); put32(central, 0); put32(central, offset);
        central += name;
    }
    // Must be read before the directory is appended, as the end record gives the position where
    // the directory starts.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    // The entry count appears twice, for this disk and for the whole archive; with a single disk
    // they are equal. The final zero is the length of the archive comment.
    put32(out, 0x06054b50); put16(out, 0); put16(out, 0); put16(out, quint16(entries.size())); put16(out, quint16(entries.size()));
    put32(out, quint32(central.size())); put32(out, centralOffset); put16(out, 0);
    return out;
}

// Escapes the markup characters before encoding, so a cell such as "A&B" cannot break the sheet's
// XML; UTF-8 matches the encoding the sheet declares.
QByteArray xmlEscaped(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

// Turns the rows into a one-sheet xlsx. Cells are inline strings, which need no shared-string or
// style part, so numbers arrive as text too. Cells carry no column reference: a cell's place in
// the list is its column, and a blank one must still be passed to keep the later ones in position.
QByteArray workbook(const QList<QStringList> &rows)
{
    QByteArray sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    int r = 0;
    for (const QStringList &row : rows) {
        // Row numbers in a sheet start at 1, hence the increment before use.
        ++r;
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (const QString &cell : row)
            sheet += "<c t=\"inlineStr\"><is><t>" + xmlEscaped(cell) + "</t></is></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // The parts refer to each other by path and id: the root relationships lead to
    // xl/workbook.xml, whose rId1 leads through its own relationships to worksheets/sheet1.xml.
    // Renaming a part means changing its content type entry and its relationship as well.
    return storedZip({
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
         "</Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    });
}

FakeResponse xlsx(const QByteArray &bytes)
{
    return FakeResponse::raw(bytes, 200, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

// Strings are taken out directly because dump() would put quotes around them. Null gives an empty
// text, and other values use their JSON form, so 500 becomes "500".
QString text(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return value.is_null() ? QString() : QString::fromStdString(value.dump());
}

void registerReportListRoutes(DevServer &dev)
{
    auto data = std::make_shared<QHash<QString, ReportListData>>();
    // Seeds a shop's data on its first request and returns a reference into the shared hash. The
    // explicit return type matters, since a plain lambda would return a copy of all lists. A later
    // insert for another shop may move the entries, so the reference must not be kept beyond the
    // request.
    auto of = [data](DemoSession &s) -> ReportListData & {
        if (!data->contains(s.shopId))
            data->insert(s.shopId, seed());
        return (*data)[s.shopId];
    };
    FakeServer &server = dev.server();

    server.on("GET", QStringLiteral("/admin/cards"), dev.authed([of](Req r, DemoSession &s) {
        const QString skey = r.queryValue(QStringLiteral("skey"));
        const bool memberOnly = r.queryValue(QStringLiteral("hyk")) == QStringLiteral("true");
        const QString discount = r.queryValue(QStringLiteral("discount"));
        Json rows = Json::array();
        double funds = 0, bonus = 0;
        int disabled = 0;
        // Sorted by key, so the discount totals come out in ascending order. The keys come from
        // the same small table in seed(), so equal discounts are identical doubles and fall
        // together.
        QMap<double, int> perDiscount;
        for (const Json &card : of(s).cards) {
            // The search key matches the end of the phone or any part of the card number: "1005"
            // finds the card with phone 13800131005.
            if (!skey.isEmpty() && !text(card["phone"]).endsWith(skey) && !text(card["number"]).contains(skey))
                continue;
            // With hyk=true a card stays if its discount is below 1 or its name is 储值卡.
            if (memberOnly && card["discount"].get<double>() >= 1.0 && card["card_name"] != "储值卡")
                continue;
            // Compared with a tolerance because the value arrives as text. Text that is not a
            // number converts to 0, which matches none of the seeded cards.
            if (!discount.isEmpty() && qAbs(card["discount"].get<double>() - discount.toDouble()) > 1e-6)
                continue;
            rows.push_back(card);
            funds += card["funds"].get<double>();
            bonus += card["bonus_funds"].get<double>();
            disabled += card["status"] == "禁用" ? 1 : 0;
            perDiscount[card["discount"].get<double>()] += 1;
        }
        Json totals = Json::array();
        for (auto it = perDiscount.begin(); it != perDiscount.end(); ++it)
            totals.push_back({{"discount", it.key()}, {"total", it.value()}});
        // The sums and counts cover all cards that passed the filters; only the items are cut to
        // the page. Without filters hyk_total is 57 - 6 = 51.
        return FakeResponse::data(Json{{"items", pageSlice(rows, pageOf(r), 20)}, {"total", rows.size()}, {"funds_total", funds},
                                       {"bonus_funds_total", bonus}, {"hyk_total", rows.size() - disabled}, {"disabled_total", disabled},
                                       {"discount_totals", totals}});
    }));

    server.on("GET", QStringLiteral("/admin/clients"), dev.authed([of](Req r, DemoSession &s) {
        const QString skey = r.queryValue(QStringLiteral("skey"));
        std::vector<Json> rows;
        for (const Json &client : of(s).clients)
            if (skey.isEmpty() || text(client["phone"]).endsWith(skey))
                rows.push_back(client);
        const QString sortBy = r.queryValue(QStringLiteral("sort_by"));
        if (!sortBy.isEmpty()) {
            // Any sort_by other than "consume" sorts by recharge, and any sort_order other than
            // "asc" sorts downwards.
            const std::string key = sortBy == QStringLiteral("consume") ? "consume_total" : "recharge_total";
            const bool desc = r.queryValue(QStringLiteral("sort_order")) != QStringLiteral("asc");
            // A stable sort keeps clients with equal totals in seeded order, so a client does not
            // change page between two requests.
            std::stable_sort(rows.begin(), rows.end(), [&](const Json &a, const Json &b) {
                return desc ? a[key].get<double>() > b[key].get<double>() : a[key].get<double>() < b[key].get<double>();
            });
        }
        // The parentheses matter: with braces the JSON library could take the vector as one
        // element and produce an array inside an array.
        Json list(rows);
        return FakeResponse::data(Json{{"items", pageSlice(list, pageOf(r), 20)}, {"total", list.size()}});
    }));

    server.on("GET", QStringLiteral("/admin/clients/flow-top"), dev.authed([of](Req, DemoSession &s) {
        // A copy, because top() sorts in place and the stored order has to stay as seeded for the
        // client list.
        std::vector<Json> clients(of(s).clients.begin(), of(s).clients.end());
        // Each call sorts the same copy again, so ties keep the order left by the call before.
        // Recharge runs second: all of its top five have 2300, and the higher consumption decides,
        // giving c56, c49, c42, c35 and c28. Swapping the two calls would change that list.
        auto top = [&](const char *key) {
            std::stable_sort(clients.begin(), clients.end(), [&](const Json &a, const Json &b) { return a[key].get<double>() > b[key].get<double>(); });
            Json out = Json::array();
            for (size_t i = 0; i < std::min<size_t>(5, clients.size()); ++i)
                out.push_back({{"name", clients[i]["name"]}, {"phone", clients[i]["phone"]}, {"total", clients[i][key]}});
            return out;
        };
        Json consume = top("consume_total");
        Json recharge = top("recharge_total");
        return FakeResponse::data(Json{{"consume_top", consume}, {"recharge_top", recharge}});
    }));

    server.onPattern("GET", QRegularExpression(QStringLiteral("^/admin/clients/([^/]+)/flows$")), dev.authed([of](Req r, DemoSession &s) {
        // For "/admin/clients/c7/flows" section 3 is "c7"; it is percent-decoded so that it can
        // match a key of flows.
        const QString id = QUrl::fromPercentEncoding(r.route.section(QLatin1Char('/'), 3, 3).toUtf8());
        // An unknown client gets an empty list with total 0, not an error.
        const Json flows = of(s).flows.value(id, Json::array());
        return FakeResponse::data(Json{{"flows", pageSlice(flows, pageOf(r), 50)}, {"total", flows.size()}});
    }));

    // Builds the row filter for one of the two lists. The recharge page and its CSV export share
    // the same filter, so for equal parameters the export holds exactly the rows that the list
    // pages through.
    auto records = [of](bool rechargeList) {
        return [of, rechargeList](Req r, DemoSession &s) {
            // Both branches are lvalues of the same type, so this binds to the stored list without
            // copying it.
            const Json &all = rechargeList ? of(s).recharge : of(s).consume;
            const bool withAuto = r.queryValue(QStringLiteral("include_auto_recharge")) == QStringLiteral("true");
            const QString kind = r.queryValue(QStringLiteral("consume_type"));
            Json rows = Json::array();
            for (const Json &row : all) {
                if (rechargeList && !withAuto && row["recharge_type"] == "自动充值")
                    continue;
                if (!rechargeList && !kind.isEmpty() && text(row["consume_type"]) != kind)
                    continue;
                rows.push_back(row);
            }
            return rows;
        };
    };
    auto consumeRows = records(false);
    auto rechargeRows = records(true);
    server.on("GET", QStringLiteral("/admin/reports/detail-consume"), dev.authed([consumeRows](Req r, DemoSession &s) {
        const Json rows = consumeRows(r, s);
        // The total counts the filtered rows before paging, and page is the corrected number: a
        // request for page 0 is answered with 1.
        return FakeResponse::data(Json{{"list", pageSlice(rows, pageOf(r), 20)}, {"total", rows.size()}, {"page", pageOf(r)}});
    }));
    server.on("GET", QStringLiteral("/admin/reports/detail-recharge"), dev.authed([rechargeRows](Req r, DemoSession &s) {
        const Json rows = rechargeRows(r, s);
        return FakeResponse::data(Json{{"list", pageSlice(rows, pageOf(r), 20)}, {"total", rows.size()}, {"page", pageOf(r)}});
    }));
    server.on("GET", QStringLiteral("/admin/reports/export/detail-recharge"), dev.authed([rechargeRows](Req r, DemoSession &s) {
        // The eight headings and the eight fields joined below go by position, so a column must be
        // added or moved in both.
        QString csv = QStringLiteral("订单号,时间,充值金额,赠送金额,充值方式,用户名,手机号,卡号\n");
        for (const Json &row : rechargeRows(r, s))
            csv += QStringList{text(row["id"]), text(row["created_at"]), text(row["funds"]), text(row["bonus_funds"]), text(row["recharge_type"]),
                               text(row["client_name"]), text(row["client_phone"]), text(row["card_number"])}
                       .join(QLatin1Char(','))
                   + QLatin1Char('\n');
        return FakeResponse::raw(csv.toUtf8(), 200, "text/csv; charset=utf-8");
    }));
    server.on("GET", QStringLiteral("/admin/reports/export/detail-consume"), dev.authed([of](Req, DemoSession &s) {
        QList<QStringList> rows{{QStringLiteral("订单号"), QStringLiteral("时间"), QStringLiteral("姓名"), QStringLiteral("类型"), QStringLiteral("衣物")}};
        for (const Json &row : of(s).consume)
            rows << QStringList{text(row["order_number"]), text(row["created_at"]), text(row["client_name"]), text(row["consume_type"]), text(row["items"])};
        return xlsx(workbook(rows));
    }));
    // The five routes give the same made-up figures and differ only in the name in the first row;
    // stime and etime are echoed as received. Each handler holds its own copy of name, since it
    // runs after the loop has ended.
    for (const char *type : {"flow", "income", "revenue", "balance-summary", "in-store-clothes"}) {
        const QString name = QString::fromLatin1(type);
        server.on("GET", QStringLiteral("/admin/reports/export/") + name, dev.authed([name](Req r, DemoSession &) {
            return xlsx(workbook({{QStringLiteral("报表"), name}, {QStringLiteral("起始日期"), r.queryValue(QStringLiteral("stime"))},
                                  {QStringLiteral("结束日期"), r.queryValue(QStringLiteral("etime"))},
                                  {QStringLiteral("现金"), QStringLiteral("1280.50")}, {QStringLiteral("微信"), QStringLiteral("3421.00")}}));
        }));
    }

    server.on("GET", QStringLiteral("/admin/reports/financial"), dev.authed([](Req, DemoSession &) {
        const QDate today = QDate::currentDate();
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a Wednesday goes back 1 - 3 = -2
        // days and a Sunday goes back 6.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        const QDate first(today.year(), today.month(), 1);
        auto range = [](QDate from, QDate to) {
            return Json{{"start", from.startOfDay().toString(Qt::ISODate).toStdString()},
                        {"end", QDateTime(to, QTime(23, 59, 59)).toString(Qt::ISODate).toStdString()}};
        };
        const char *metrics[] = {"充值", "散客", "核销", "退款", "提现", "支付宝", "微信", "现金", "余额", "银联", "其他"};
        // Paired with metrics by position; the loop below takes its length from metrics, so both
        // need eleven entries.
        const double base[] = {3200, 860.5, 2410, -120, -300, 540, 1890.3, 620, 2410, 180, 0};
        Json byPeriod = Json::object();
        // Each period is the base times a fixed factor, so 充值 is 320 today, 1920 this week and
        // 7680 this month, whatever the date. The names are also the keys of period_ranges and
        // must be the same there.
        const std::array<std::pair<const char *, double>, 3> periods{{{"今日", 0.1}, {"本周", 0.6}, {"本月", 2.4}}};
        for (const auto &[period, factor] : periods) {
            Json column = Json::object();
            for (size_t i = 0; i < std::size(metrics); ++i)
                column[metrics[i]] = base[i] * factor;
            byPeriod[period] = column;
        }
        return FakeResponse::data(Json{{"success", true}, {"by_period", byPeriod},
                                       {"period_ranges", {{"今日", range(today, today)}, {"本周", range(monday, today)}, {"本月", range(first, today)}}}});
    }));
}

} // namespace

DEVSERVER_FAMILY(report_lists, registerReportListRoutes)
