// The coupon requests over real HTTP: the query of each list in
// its order with empty filters left out, the void path, the issue body, and the answer shapes
// that fail a call.

#include "coupons/coupon_api.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "testkit/fake_server.h"
#include "tests/core/run_task.h"

#include <QTest>

#include <stdexcept>

using fake::FakeResponse;
using fake::FakeServer;
using fake::RecordedRequest;

namespace {

using Query = QList<QPair<QString, QString>>;

// Decodes the percent escapes so that Chinese keywords and the space in one of them compare as
// plain text. The result is a list, so a QCOMPARE on it checks the order of the parameters as well
// as their values.
Query queryOf(const RecordedRequest &r) { return r.query.queryItems(QUrl::FullyDecoded); }

// Folds a flat key, value, key, value list into ordered pairs: {"page", "1", "page_size", "20"}
// becomes two pairs. A last key without a value is dropped, because the loop needs i + 1 inside
// the list.
Query pairs(const QStringList &flat)
{
    Query out;
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        out.append({flat[i], flat[i + 1]});
    return out;
}

// The tests compare the whole answer with this map, so total and page have to come through along
// with the items.
const Json kPage{{"items", Json::array({Json{{"id", 1}, {"code", "A8K2"}}})}, {"total", 1}, {"page", 1}};

} // namespace

class TestCouponApi : public QObject {
    Q_OBJECT
private:
    // These three are built anew in init() and deleted in cleanup(), so no handler or recorded
    // request carries over from one data row to the next.
    FakeServer *server = nullptr;
    ApiClient *client = nullptr;
    CouponApi *api = nullptr;

    // Needs at least one recorded request, since QList::last() must not be called on an empty
    // list.
    RecordedRequest last() const { return server->requests().last(); }

private slots:
    // Qt Test runs this before each test function and again before each data row.
    void init()
    {
        server = new FakeServer(this);
        QVERIFY(server->listen());
        client = new ApiClient(server->apiBase(), nullptr, [] { return QString(); }, {}, this);
        // The lambda reads the client field when it is called, so the api object holds no client
        // pointer of its own here.
        api = new CouponApi([this] { return client; });
    }

    // Deletes in the reverse order of init(): the api reaches the client through its lambda, and
    // the client talks to the server. Deleting a QObject also takes it out of its parent, so the
    // test object does not delete it again.
    void cleanup()
    {
        delete api;
        delete client;
        delete server;
    }

    void couponListQuery_data()
    {
        QTest::addColumn<QStringList>("filters"); // template, status, keyword, stime, etime
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("expected");
        // Page and page size are sent even when every filter is empty, while a false legacy flag
        // adds no include_legacy at all.
        QTest::newRow("no filters") << QStringList{"", "", "", "", ""} << false << 1
                                    << QStringList{"page", "1", "page_size", "20"};
        // The legacy flag goes out as the text "true", after the two dates and before the paging
        // pair.
        QTest::newRow("every filter") << QStringList{"7", "active", "王 A8", "2024-05-01", "2024-06-01"} << true << 3
                                      << QStringList{"template_id", "7", "status", "active", "keyword", "王 A8",
                                                     "stime", "2024-05-01", "etime", "2024-06-01",
                                                     "include_legacy", "true", "page", "3", "page_size", "20"};
        QTest::newRow("some filters") << QStringList{"", "voided", "", "2024-05-01", ""} << false << 2
                                      << QStringList{"status", "voided", "stime", "2024-05-01", "page", "2", "page_size", "20"};
    }

    // The handler gives the same page whatever the query, so a wrong query shows up only in the
    // recorded request compared at the end.
    void couponListQuery()
    {
        QFETCH(QStringList, filters);
        QFETCH(bool, legacy);
        QFETCH(int, page);
        QFETCH(QStringList, expected);
        server->on("GET", QStringLiteral("/coupons"), FakeResponse::data(kPage));
        const Json answer = runTask(api->fetchCoupons(filters[0], filters[1], filters[2], filters[3], filters[4], legacy, page));
        QCOMPARE(answer, kPage);
        QCOMPARE(last().method, QByteArray("GET"));
        QCOMPARE(last().route, QStringLiteral("/coupons"));
        QCOMPARE(queryOf(last()), pairs(expected));
    }

    void usesQuery_data()
    {
        QTest::addColumn<QStringList>("filters"); // coupon id, code, keyword, stime, etime
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no filters") << QStringList{"", "", "", "", ""} << false
                                    << QStringList{"page", "1", "page_size", "20"};
        // This list starts with coupon_id and code where the coupon list has template_id and
        // status; from keyword on, the order is the same.
        QTest::newRow("every filter") << QStringList{"12", "M100R20", "店长", "2024-05-01", "2024-05-08"} << true
                                      << QStringList{"coupon_id", "12", "code", "M100R20", "keyword", "店长",
                                                     "stime", "2024-05-01", "etime", "2024-05-08",
                                                     "include_legacy", "true", "page", "1", "page_size", "20"};
    }

    void usesQuery()
    {
        QFETCH(QStringList, filters);
        QFETCH(bool, legacy);
        QFETCH(QStringList, expected);
        server->on("GET", QStringLiteral("/coupons/uses"), FakeResponse::data(kPage));
        QCOMPARE(runTask(api->fetchCouponUses(filters[0], filters[1], filters[2], filters[3], filters[4], legacy, 1)), kPage);
        QCOMPARE(last().route, QStringLiteral("/coupons/uses"));
        QCOMPARE(queryOf(last()), pairs(expected));
    }

    // Where a map is expected a list fails, and the reverse; an element that is not a map fails
    // the plans.
    void answerShapes()
    {
        // Each later on() for a route takes over from the earlier one, which lets one test go
        // through several answers.
        server->on("GET", QStringLiteral("/coupons"), FakeResponse::data(Json::array()));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(api->fetchCoupons({}, {}, {}, {}, {}, false, 1)));
        server->on("GET", QStringLiteral("/coupons/uses"), FakeResponse::data(Json("x")));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(api->fetchCouponUses({}, {}, {}, {}, {}, false, 1)));

        // The plans are the one answer here that must be a bare list; the same list wrapped in a
        // map fails further down.
        const Json plans = Json::array({Json{{"id", 1}, {"name", "8折券"}, {"bonus_funds", 0}}});
        server->on("GET", QStringLiteral("/coupons/plans"), FakeResponse::data(plans));
        QCOMPARE(runTask(api->fetchCouponPlans()), plans);
        QVERIFY(last().query.isEmpty());
        server->on("GET", QStringLiteral("/coupons/plans"), FakeResponse::data(Json{{"plans", plans}}));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(api->fetchCouponPlans()));
        // The first element is a good plan and the second is text. One bad element fails the whole
        // call instead of being skipped.
        server->on("GET", QStringLiteral("/coupons/plans"), FakeResponse::data(Json::array({plans[0], "2"})));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(api->fetchCouponPlans()));

        server->on("GET", QStringLiteral("/coupons"), FakeResponse::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("无权限")));
        try {
            runTask(api->fetchCoupons({}, {}, {}, {}, {}, false, 1));
            QFAIL("an error answer must fail the call");
        } catch (const ApiError &e) {
            // The message in the server's error answer has to reach the caller unchanged, because
            // it is the text shown to the user in the dialog's failure toasts.
            QCOMPARE(e.message, QStringLiteral("无权限"));
        }
    }

    void voidCoupon()
    {
        const Json voided{{"code", "A8K2Q7"}, {"status", "voided"}};
        server->on("POST", QStringLiteral("/coupons/A8K2Q7/void"), FakeResponse::data(voided));
        QCOMPARE(runTask(api->voidCoupon(QStringLiteral("A8K2Q7"))), voided);
        QCOMPARE(last().method, QByteArray("POST"));
        // The recorded path carries the /api/v1 prefix, while the routes given to on() go without
        // it.
        QCOMPARE(last().path, QStringLiteral("/api/v1/coupons/A8K2Q7/void"));
        QVERIFY(last().body.isEmpty());

        // A bare true is valid JSON but not a map, so it fails like the wrong shapes above.
        server->on("POST", QStringLiteral("/coupons/A8K2Q7/void"), FakeResponse::data(Json(true)));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(api->voidCoupon(QStringLiteral("A8K2Q7"))));

        // A code never leaves its path segment, and an empty one sends nothing.
        const int before = int(server->requests().size());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, runTask(api->voidCoupon(QString())));
        QCOMPARE(int(server->requests().size()), before);
        // The fallback answers any route without a handler, so the odd code below needs no route
        // of its own.
        server->setFallback([](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        runTask(api->voidCoupon(QStringLiteral("A/../B")));
        // Both slashes turn into %2F and the dots stay as they are, so "A/../B" remains one
        // segment between /coupons/ and /void.
        QCOMPARE(last().path, QStringLiteral("/api/v1/coupons/A%2F..%2FB/void"));
    }

    void searchClients_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("count");
        // The second item has only an id and still counts, so items are not filtered by their
        // fields.
        QTest::newRow("keyword, items") << QStringLiteral("王") << QByteArray(R"({"items":[{"id":"C1","name":"王女士","phone":"138"},{"id":2}]})") << 2;
        QTest::newRow("no keyword") << QString() << QByteArray(R"({"items":[]})") << 0;
        // Unlike the lists above, a missing or misshapen "items" gives an empty list here and does
        // not fail the call.
        QTest::newRow("no items") << QStringLiteral("x") << QByteArray(R"({"total":0})") << 0;
        QTest::newRow("items not a list") << QStringLiteral("x") << QByteArray(R"({"items":{"id":1}})") << 0;
    }

    void searchClients()
    {
        QFETCH(QString, keyword);
        QFETCH(QByteArray, answer);
        QFETCH(int, count);
        server->on("GET", QStringLiteral("/coupons/clients"), FakeResponse::data(Json::parse(answer.toStdString())));
        const Json clients = runTask(api->searchCouponClients(keyword));
        QVERIFY(clients.is_array());
        QCOMPARE(int(clients.size()), count);
        // An empty keyword leaves the query empty; no keyword pair with an empty value is sent.
        QCOMPARE(queryOf(last()), (keyword.isEmpty() ? Query{} : Query{{QStringLiteral("keyword"), keyword}}));
    }

    void issueSendsThePayload()
    {
        // The empty code_name and serial_end belong to the payload on purpose of the check:
        // issueCoupons sends them as given, unlike the empty filters of the list queries.
        const Json payload{{"template_id", "3"}, {"code_name", ""}, {"client_id", "C1"}, {"serial_start", "0001"},
                           {"serial_end", ""}, {"count", 10}, {"discount", 0.8}, {"bonus_funds", 50}, {"payment_type", "现金"}};
        const Json issued{{"coupons", Json::array({Json{{"code", "CP00001"}, {"summary", "8折"}}})}};
        server->on("POST", QStringLiteral("/coupons"), FakeResponse::data(issued));
        QCOMPARE(runTask(api->issueCoupons(payload)), issued);
        const Json body = last().json();
        QCOMPARE(last().method, QByteArray("POST"));
        QCOMPARE(last().route, QStringLiteral("/coupons"));
        // Equal sizes plus the key-by-key loop below prove that the body has the same keys, with
        // none added and none lost.
        QCOMPARE(body.size(), payload.size());
        for (auto it = payload.begin(); it != payload.end(); ++it)
            QVERIFY2(body.contains(it.key()) && body[it.key()] == it.value(), it.key().c_str());
        // Integers stay integers, reals reals.
        QVERIFY(body["count"].is_number_integer());
        // The loop cannot show this, because the JSON library treats an integer and a real of the
        // same value as equal.
        QVERIFY(body["discount"].is_number_float());

        server->on("POST", QStringLiteral("/coupons"), FakeResponse::data(Json::array()));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(api->issueCoupons(payload)));
    }
};

// Starts a core application without any GUI, which gives the event loop that the network calls
// need. The .moc include after it is required because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestCouponApi)
#include "test_coupon_api.moc"
