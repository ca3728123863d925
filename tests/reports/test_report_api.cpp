// The report service over the fake server (paths, query order and encoding, unwrapping, byte and
// text exports), the lenient readers by table and the date-time reader.
#include "reports/report_api.h"
#include "reports/report_readers.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "testkit/fake_server.h"

#include "tests/core/run_task.h"

#include <QTest>

using fake::FakeResponse;
using ApiCall = std::function<void(ReportApi &)>;
// Both types are columns in the data tables below. QTest keeps every cell in a QVariant, so
// addColumn and QFETCH do not compile for them without this declaration, which has to stand
// outside any namespace and before its first use.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(ApiCall)

namespace {

// The query of a recorded request as key=value pairs in arrival order, values decoded.
QStringList queryPairs(const RecordedRequest &request)
{
    // A list rather than a map, so that a comparison also fails on swapped or repeated keys.
    QStringList pairs;
    // Decoding makes the expected pairs readable, but it also makes a bare "+" and "%2B" look the
    // same. searchTextsAreFullyEncoded checks the raw form for that reason.
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded))
        pairs << key + QLatin1Char('=') + value;
    return pairs;
}

// Runs the call and gives back the text of what it threw, or a marker when it threw nothing. Only
// std::exception is caught; anything else goes on to the test runner.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    // emptyClientIdSendsNothing compares against this very text, so the two have to change
    // together.
    return QStringLiteral("(no error)");
}

} // namespace

// One server, one client and one ReportApi serve the whole class. Each test registers its answers
// on the server, makes a call through api with runTask and then reads what the server recorded.
// That works only because init() empties the routes and the recorded requests in between.
class TestReportApi : public QObject {
    Q_OBJECT
private:
    FakeServer server;
    std::unique_ptr<ApiClient> client;
    // The client is fetched through the function at call time, so api can be built here while
    // client is still null; initTestCase fills it before the first test.
    ReportApi api{[this] { return client.get(); }};

    // Gives the one request expected on a route. QVERIFY cannot be used here because it returns
    // without a value, so a wrong count is only logged. With no request the result is an empty
    // one, whose method then fails the caller's comparison with "GET"; with several it is the
    // first.
    RecordedRequest only(const QString &route)
    {
        const auto list = server.requestsTo(route);
        if (list.size() != 1)
            qWarning() << route << "requests:" << list.size();
        return list.isEmpty() ? RecordedRequest{} : list.first();
    }

private slots:
    void initTestCase()
    {
        // The server has to listen before the client is built from its base address. A failure
        // here makes QTest skip all the tests of the class.
        QVERIFY(server.listen());
        client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [] { return QStringLiteral("s1"); });
    }
    void init()
    {
        // QTest runs init() before every data row as well, so each row of queriesGoInTheirOrder
        // starts with no recorded requests and only() can expect exactly one.
        server.clearRoutes();
        server.clearRequests();
    }

    void queriesGoInTheirOrder_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("pairs");
        // The call is stored, not made: the table is filled before init() and before the row's
        // route exists. The test body passes in the api.
        QTest::addColumn<ApiCall>("call");
        // The lambdas copy both texts with [=], since they run after this function has returned.
        const QString s = QStringLiteral("2024-05-01 00:00:00"), e = QStringLiteral("2024-05-03 23:59:59");
        QTest::newRow("summary") << "/admin/reports/summary"
                                 << QStringList{"stime=" + s, "etime=" + e}
                                 << ApiCall([=](ReportApi &a) { runTask(a.getReportSummary(s, e)); });
        // The type "credit_sales" turns into the path segment "credit", and the page size of 20 is
        // added without the caller giving it.
        QTest::newRow("detail credit") << "/admin/reports/credit"
                                       << QStringList{"stime=" + s, "etime=" + e, "page=3", "page_size=20"}
                                       << ApiCall([=](ReportApi &a) { runTask(a.getReportDetail("credit_sales", s, e, 3)); });
        QTest::newRow("daily print") << "/admin/reports/daily-print" << QStringList{"date=2024-05-01"}
                                     << ApiCall([](ReportApi &a) { runTask(a.getDailyPrintReport("2024-05-01")); });
        QTest::newRow("financial") << "/admin/reports/financial" << QStringList{}
                                   << ApiCall([](ReportApi &a) { runTask(a.getFinancialReport()); });
        // A switch that is off is still sent, as the word "false". Compare the card list below,
        // where a false flag leaves no key.
        QTest::newRow("recharge, switch off")
            << "/admin/reports/detail-recharge"
            << QStringList{"stime=2024-05-01", "etime=2024-05-02", "include_auto_recharge=false", "page=1", "page_size=20"}
            << ApiCall([](ReportApi &a) { runTask(a.listRechargeDetails("2024-05-01", "2024-05-02", false, 1)); });
        // An empty kind drops consume_type altogether instead of sending it without a value.
        QTest::newRow("consume, empty kind")
            << "/admin/reports/detail-consume" << QStringList{"stime=2024-05-01", "etime=2024-05-02", "page=2", "page_size=20"}
            << ApiCall([](ReportApi &a) { runTask(a.listConsumeDetails("2024-05-01", "2024-05-02", QString(), 2)); });
        // A kind that is set goes between the times and the paging.
        QTest::newRow("consume, member")
            << "/admin/reports/detail-consume"
            << QStringList{"stime=2024-05-01", "etime=2024-05-02", "consume_type=会员", "page=1", "page_size=20"}
            << ApiCall([](ReportApi &a) { runTask(a.listConsumeDetails("2024-05-01", "2024-05-02", QStringLiteral("会员"), 1)); });
        // The id "c/1?" has to stay one path segment, so its slash becomes %2F and its question
        // mark %3F; unencoded, they would split the path and start the query. This list asks for
        // 50 rows a page, not 20.
        QTest::newRow("client flows") << "/admin/clients/c%2F1%3F/flows" << QStringList{"page=2", "page_size=50"}
                                      << ApiCall([](ReportApi &a) { runTask(a.getClientFlows("c/1?", 2)); });
        QTest::newRow("flow top") << "/admin/clients/flow-top" << QStringList{"stime=2024-05-01", "etime=2024-05-31"}
                                  << ApiCall([](ReportApi &a) { runTask(a.getFlowTop("2024-05-01", "2024-05-31")); });
        // Every unset filter disappears from the query here: the empty search, the missing times,
        // the false flag and the missing discount. Only the paging is left.
        QTest::newRow("cards, empty search") << "/admin/cards" << QStringList{"page=1", "page_size=20"}
                                             << ApiCall([](ReportApi &a) {
                                                    runTask(a.listShopCards(QString(), std::nullopt, std::nullopt, false, std::nullopt, 1));
                                                });
        // With all filters set, they stand in front of the paging, and the discount is written in
        // its short form, 0.8.
        QTest::newRow("cards, everything")
            << "/admin/cards"
            << QStringList{"skey=+86 138&x=1", "stime=2024-05-01 00:00:00", "etime=2024-05-02 23:59:59", "hyk=true", "discount=0.8",
                           "page=4", "page_size=20"}
            << ApiCall([](ReportApi &a) {
                   runTask(a.listShopCards("+86 138&x=1", QStringLiteral("2024-05-01 00:00:00"), QStringLiteral("2024-05-02 23:59:59"),
                                           true, 0.8, 4));
               });
        // Unlike the card list, the client list sends an empty search as "skey=". Without a sort
        // key the direction is dropped too, although the call passes true for it.
        QTest::newRow("clients, empty search, no sort")
            << "/admin/clients" << QStringList{"skey=", "page=1", "page_size=20"}
            << ApiCall([](ReportApi &a) { runTask(a.listShopClients(QString(), 1, std::nullopt, true)); });
        // The sort keys follow the paging here, and false for the last argument gives "asc".
        QTest::newRow("clients, ascending by recharge")
            << "/admin/clients" << QStringList{"skey=+8613", "page=2", "page_size=20", "sort_by=recharge", "sort_order=asc"}
            << ApiCall([](ReportApi &a) { runTask(a.listShopClients("+8613", 2, QStringLiteral("recharge"), false)); });
    }
    void queriesGoInTheirOrder()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, pairs);
        QFETCH(ApiCall, call);
        // The answer is an object because getReportSummary, for one, throws FormatError on a list
        // or null, which would end the row before its query is checked.
        server.on("GET", route, FakeResponse::data(Json{{"ok", true}}));
        call(api);
        const RecordedRequest request = only(route);
        QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(request.body.isEmpty());
        // Compares the whole list, so a missing, additional or misplaced pair fails the row.
        QCOMPARE(queryPairs(request), pairs);
    }

    // "+" and "&" in a search text must arrive as themselves, not as a blank or a new key.
    void searchTextsAreFullyEncoded()
    {
        server.on("GET", "/admin/clients", FakeResponse::data(Json::object()));
        runTask(api.listShopClients("+86 1&a=b", 1, std::nullopt, true));
        // Taken in encoded form, because decoding would hide the difference this test is about.
        const QByteArray raw = server.requests().last().query.toString(QUrl::FullyEncoded).toLatin1();
        // "+" gives %2B, the blank %20, "&" %26 and "=" %3D. The closing "&" of the prefix shows
        // that the search text ends there and the next key begins.
        QVERIFY2(raw.startsWith("skey=%2B86%201%26a%3Db&"), raw.constData());
    }

    void answersAreUnwrappedToMaps()
    {
        // The same call is answered in several shapes. Registering a route again replaces its
        // earlier answer, which the steps below rely on. First the map comes inside a "data"
        // member and has to be taken out.
        server.on("GET", "/admin/reports/summary", FakeResponse::data(Json{{"charge_total", 12.5}}));
        QCOMPARE(runTask(api.getReportSummary("a", "b")), (Json{{"charge_total", 12.5}}));

        // A map without a "data" member is already the answer and comes back whole.
        server.on("GET", "/admin/reports/summary", FakeResponse::json(Json{{"charge_total", 3}}));
        QCOMPARE(runTask(api.getReportSummary("a", "b")), (Json{{"charge_total", 3}}));

        // An "error" member in the body is enough to make the call throw: its code selects the
        // exception type and its message becomes the error text.
        server.on("GET", "/admin/reports/summary",
                  FakeResponse::json(Json{{"error", {{"code", "FORBIDDEN"}, {"message", "无权查看"}}}}));
        try {
            runTask(api.getReportSummary("a", "b"));
            QFAIL("no error");
        } catch (const ForbiddenError &error) {
            QCOMPARE(errorText(error), QStringLiteral("无权查看"));
        }

        // A null in "data", a list in "data" and a bare list are no maps, and each has to throw
        // rather than come back as an empty report.
        for (const Json &body : {Json{{"data", nullptr}}, Json{{"data", Json::array({1})}}, Json::array()}) {
            server.on("GET", "/admin/reports/summary", FakeResponse::json(body));
            QVERIFY_THROWS_EXCEPTION(FormatError, runTask(api.getReportSummary("a", "b")));
        }
    }

    void unknownReportTypeSendsNothing()
    {
        // The refused name is a near miss: the other types do end in "_total", but this one is
        // known as "credit_sales".
        const QString text = errorOf([this] { runTask(api.getReportDetail("credit_sales_total", "a", "b", 1)); });
        QCOMPARE(text, QStringLiteral("未知报表类型: credit_sales_total"));
        // The type is checked before a request is built, so the server has seen nothing.
        QCOMPARE(server.requests().size(), 0);
    }

    void detailPathsByType()
    {
        // Pairs of report type and last path segment. The segment is not always the type without
        // "_total", as "credit_sales" shows, so each pair is listed.
        const QList<QPair<QString, QString>> table{{"sales_total", "sales"},     {"credit_sales", "credit"},
                                                   {"charge_total", "charge"},   {"collect_total", "collect"},
                                                   {"pickup_total", "pickup"},   {"waiting_total", "waiting"},
                                                   {"pending_total", "pending"}};
        for (const auto &[type, last] : table)
            QCOMPARE(reportDetailPath(type), std::optional<QString>("/admin/reports/" + last));
        // An unknown type gives no path at all; this is what getReportDetail turns into its error.
        QVERIFY(!reportDetailPath(QStringLiteral("credit_sales_total")));
    }

    void emptyClientIdSendsNothing()
    {
        // An empty id would leave an empty segment in "/admin/clients/…/flows". Only the fact of
        // an error is checked, not its wording.
        QVERIFY(errorOf([this] { runTask(api.getClientFlows(QString(), 1)); }) != QLatin1String("(no error)"));
        // An id made of blanks counts as empty too.
        QVERIFY(errorOf([this] { runTask(api.getClientFlows(QStringLiteral("  "), 1)); }) != QLatin1String("(no error)"));
        QCOMPARE(server.requests().size(), 0);
    }

    void exportsComeBackAsSent()
    {
        // The length is given because the text holds a NUL, where a plain C string would end after
        // four bytes. The 14 bytes are the 13 written ones and the closing NUL.
        const QByteArray xlsx("PK\x03\x04\x00\xff binary", 14);
        server.on("GET", "/admin/reports/export/in-store-clothes", FakeResponse::raw(xlsx));
        QCOMPARE(runTask(api.exportReport("in-store-clothes", "2024-05-01", "2024-05-02")), xlsx);
        QCOMPARE(queryPairs(only("/admin/reports/export/in-store-clothes")), (QStringList{"stime=2024-05-01", "etime=2024-05-02"}));

        // An error object instead of a file is handed back as its bytes; the page looks into it.
        const QByteArray error = R"({"error":{"code":"INTERNAL","message":"导出失败"}})";
        // The summary call throws on a body of this form, whereas an export returns it untouched.
        server.on("GET", "/admin/reports/export/flow", FakeResponse::raw(error, 200, "application/json"));
        QCOMPARE(runTask(api.exportReport("flow", "a", "b")), error);

        // The text is decoded as UTF-8; a byte-order mark of the server's is not part of the text
        // (the page writes its own in front of it).
        const QString csv = QStringLiteral("时间,金额\n2024-05-01,12.50\n");
        server.on("GET", "/admin/reports/export/detail-recharge",
                  FakeResponse::raw("\xEF\xBB\xBF" + csv.toUtf8(), 200, "text/csv"));
        // The recharge export returns text while the other exports return bytes, so this is the
        // one place where a byte-order mark could slip into the result.
        QCOMPARE(runTask(api.exportRechargeDetails("2024-05-01", "2024-05-02", true)), csv);
        QCOMPARE(queryPairs(only("/admin/reports/export/detail-recharge")),
                 (QStringList{"stime=2024-05-01", "etime=2024-05-02", "include_auto_recharge=true"}));

        // The consumption export is a workbook again and has to come through without any decoding.
        server.on("GET", "/admin/reports/export/detail-consume", FakeResponse::raw(xlsx));
        QCOMPARE(runTask(api.exportConsumeDetails("2024-05-01", "2024-05-02")), xlsx);
        QCOMPARE(queryPairs(only("/admin/reports/export/detail-consume")), (QStringList{"stime=2024-05-01", "etime=2024-05-02"}));
    }

    void transportFailuresReachTheCaller()
    {
        // The route itself would answer normally, so the error can come only from the failure
        // ordered here.
        server.failNext("/admin/reports/financial", 500);
        server.on("GET", "/admin/reports/financial", FakeResponse::data(Json::object()));
        QVERIFY_THROWS_EXCEPTION(ApiError, runTask(api.getFinancialReport()));
        // With no client to be had, the call has to report an ApiError instead of using the null
        // pointer.
        ReportApi detached{[] { return static_cast<ApiClient *>(nullptr); }};
        QVERIFY_THROWS_EXCEPTION(ApiError, runTask(detached.getFinancialReport()));
    }

    void lenientReaders_data()
    {
        // One value goes through four readers: num is for numFromAny, whole for intOrZero, text
        // for textOrEmptyTrimmed and cell for cellTextOrDash.
        QTest::addColumn<Json>("value");
        QTest::addColumn<double>("num");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::newRow("none") << Json() << 0.0 << qint64(0) << "" << "-";
        // Grouping commas are accepted by numFromAny only; intOrZero gives 0 for the same text,
        // not 1234.
        QTest::newRow("grouped text") << Json("1,234.50") << 1234.5 << qint64(0) << "1,234.50" << "1,234.50";
        QTest::newRow("padded whole text") << Json(" 12 ") << 12.0 << qint64(12) << "12" << "12";
        // Text with decimals is no whole number and gives 0, whereas the real number 7.9 further
        // down is cut to 7.
        QTest::newRow("decimal text") << Json("12.5") << 12.5 << qint64(0) << "12.5" << "12.5";
        QTest::newRow("no number") << Json("abc") << 0.0 << qint64(0) << "abc" << "abc";
        // Blanks are trimmed to nothing, so the cell shows the dash just as for null.
        QTest::newRow("blanks") << Json("   ") << 0.0 << qint64(0) << "" << "-";
        QTest::newRow("real") << Json(7.9) << 7.9 << qint64(7) << "7.9" << "7.9";
        // Cutting goes towards zero, so -7.9 gives -7 and not -8.
        QTest::newRow("negative real") << Json(-7.9) << -7.9 << qint64(-7) << "-7.9" << "-7.9";
        // Zero is a value: the cell shows "0", not the dash.
        QTest::newRow("zero") << Json(0) << 0.0 << qint64(0) << "0" << "0";
        QTest::newRow("signed text") << Json("-3") << -3.0 << qint64(-3) << "-3" << "-3";
        // A flag does not count as 1, but it does have a text.
        QTest::newRow("flag") << Json(true) << 0.0 << qint64(0) << "true" << "true";
    }
    void lenientReaders()
    {
        QFETCH(Json, value);
        QFETCH(double, num);
        QFETCH(qint64, whole);
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(numFromAny(value), num);
        QCOMPARE(intOrZero(value), whole);
        QCOMPARE(textOrEmptyTrimmed(value), text);
        QCOMPARE(cellTextOrDash(value), cell);
    }

    void firstFilledValueTriesKeysInOrder()
    {
        // A null and a text of blanks count as unfilled, a zero counts as filled, and "y" stands
        // behind them to show where the search stops.
        const Json row{{"a", nullptr}, {"b", "  "}, {"c", " x "}, {"z", 0}, {"y", "later"}};
        QCOMPARE(firstFilledValue(row, {"a", "b", "c"}), std::optional<Json>(" x ")); // untrimmed
        // The null in "a" is passed over and the zero in "z" ends the search before "y".
        QCOMPARE(firstFilledValue(row, {"a", "z", "y"}), std::optional<Json>(0));
        QCOMPARE(firstFilledValue(row, {"missing", "a", "b"}), std::nullopt);
        // A row that is no map has no keys, which gives no value rather than an exception. A
        // single key may be given without a list.
        QCOMPARE(firstFilledValue(Json::array(), QStringLiteral("a")), std::nullopt);
    }

    void mapsAreCopiedInOrder()
    {
        // "z" is put in front of "a" on purpose: a map that sorts its keys would begin with "a"
        // and fail the check below.
        const Json source{{"z", 1}, {"a", Json{{"k", 2}}}};
        Json copy = toJsonMap(source);
        // Changing the copy must leave the source at 1.
        copy["z"] = 9;
        QCOMPARE(source["z"], Json(1));
        QCOMPARE(QString::fromStdString(copy.begin().key()), QStringLiteral("z"));
        QVERIFY_THROWS_EXCEPTION(FormatError, toJsonMap(Json::array()));
        // mapRows keeps the maps in their order and drops the number, the text and the null
        // between them.
        QCOMPARE(mapRows(Json::array({Json{{"a", 1}}, 3, "x", nullptr, Json{{"b", 2}}})),
                 Json::array({Json{{"a", 1}}, Json{{"b", 2}}}));
        // Something that is no list gives no rows. toJsonMap is stricter and throws on the wrong
        // shape.
        QCOMPARE(mapRows(Json("rows")), Json::array());
    }

    // The test runs with TZ=Asia/Shanghai (UTC+8), so a zone mark must move the time.
    void serverTimesReadInLocalTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // 00:30 UTC plus eight hours is 08:30 on the same day.
        QTest::newRow("utc") << "2024-05-01T00:30:00Z" << "2024-05-01 08:30";
        // 23:30 UTC falls on the next local day, so the date has to move with the time. Six digits
        // of fraction are accepted.
        QTest::newRow("utc with fraction") << "2024-05-01T23:30:00.123456Z" << "2024-05-02 07:30";
        // 08:00 at +09:00 is 23:00 UTC on the day before, hence 07:00 local time.
        QTest::newRow("offset") << "2024-05-01T08:00:00+09:00" << "2024-05-01 07:00";
        // 08:00 at -01:00 is 09:00 UTC, hence 17:00. A blank may stand in place of the "T".
        QTest::newRow("offset without colon") << "2024-05-01 08:00:00-0100" << "2024-05-01 17:00";
        QTest::newRow("no zone is local") << "2024-05-01 08:00:00" << "2024-05-01 08:00";
        QTest::newRow("date only") << "2024-05-01" << "2024-05-01 00:00";
        // The "T" alone does not make a time; a text that cannot be read gives the fallback.
        QTest::newRow("no date") << "abcTdef" << "?";
        QTest::newRow("bad month") << "2024-13-01 08:00" << "?";
        QTest::newRow("empty") << "  " << "?";
    }
    void serverTimesReadInLocalTime()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // The last argument is the fallback for unreadable text, here "?".
        QCOMPARE(localDateTimeText(text, QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("?")), shown);
    }
};

// No widgets are used, so a core application with its event loop is enough. The moc include below
// is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestReportApi)
#include "test_report_api.moc"
