// Shelf records and their JSON forms, the shelf service against the fake server, and the checks
// and states behind the shelf pages.

#include "shelf_fixture.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_service.h"
#include "testkit/fake_server.h"
#include "testkit/json_keys.h"
#include "../core/run_task.h"

#include <QTest>

#include <memory>

using fake::FakeResponse;

// Qt Test stores table cells in QVariant, so Json must be a declared metatype before
// addColumn<Json> and QFETCH in the overlap table can use it.
Q_DECLARE_METATYPE(Json)

class TestShelfRecords : public QObject {
    Q_OBJECT
private:
    // Each object leans on the one above it: the service asks for the client, and the client talks
    // to the server's address. Keep this order, because members are destroyed from the last to the
    // first.
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<ShelfService> m_service;

private slots:
    void init()
    {
        // Qt Test calls init before each test function and each data row, so canned answers and
        // recorded requests never carry over and the request counts below start from zero.
        m_server = std::make_unique<fake::FakeServer>();
        QVERIFY(m_server->listen());
        m_client = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [] { return QStringLiteral("s1"); });
        // The service is given a getter instead of a pointer. It reads m_client when it is called,
        // so the lambda is good only while this fixture object lives.
        m_service = std::make_unique<ShelfService>([this] { return m_client.get(); });
    }

    void cleanup()
    {
        // Taken down in reverse of init: the service's getter reads m_client, so the service goes
        // before the client, and the client before its server.
        m_service.reset();
        m_client.reset();
        m_server.reset();
    }

    void wireForms()
    {
        // The comparison is on the dumped text, so key order counts too. "position" stands before
        // "items", which is not alphabetical: toWire has to add the keys in this order.
        ShelfAllocationEntry number = numberSlot(12, {piece("l1", 2)});
        QCOMPARE(number.toWire().dump(), std::string(R"({"position":12,"items":[{"line_id":"l1","quantity":2}]})"));
        // A rule slot sends rule_id and rule_name in place of a position. A name that was never
        // set goes out as null and is not left out, and a piece made without a quantity counts as
        // 1.
        ShelfAllocationEntry rule;
        rule.ruleId = QStringLiteral("r9");
        rule.items = {piece("l2")};
        QCOMPARE(rule.toWire().dump(), std::string(R"({"rule_id":"r9","rule_name":null,"items":[{"line_id":"l2","quantity":1}]})"));

        // The first map has a rule and no number, so its number reads as 0. The second has number
        // 7 and a null rule_id, which makes it a plain number slot, and its missing product name
        // becomes "未知".
        const Json maps = Json::parse(R"([{"rule_id":"r1","rule_name":"外套","items":[{"line_id":"a","product_name":"大衣","color":"黑","quantity":3}]},
                                          {"number":7,"rule_id":null,"items":[{"line_id":"b","quantity":1}]}])");
        const QList<ShelfAllocationEntry> plan = planFromMaps(maps);
        QCOMPARE(plan.size(), 2);
        QCOMPARE(plan[0].number, 0);
        QCOMPARE(plan[0].ruleName, std::optional<QString>(QStringLiteral("外套")));
        QCOMPARE(plan[0].items[0].quantity, 3);
        QCOMPARE(plan[1].number, 7);
        QVERIFY(!plan[1].isRuleSlot());
        QCOMPARE(plan[1].items[0].productName, QStringLiteral("未知"));
    }

    void occupancyParsing()
    {
        // A position below 1, or none at all, gives an empty result and no exception, so callers
        // must test the result before using it.
        QVERIFY(!parseShelfOccupancy(Json{{"position", 0}}));
        QVERIFY(!parseShelfOccupancy(Json{{"position", -3}}));
        QVERIFY(!parseShelfOccupancy(Json{{"items", Json::array()}}));
        // The position 4.8 is cut to 4, the numeric line_id 17 becomes the text "17", and "junk"
        // is skipped, which leaves two lines of three entries. The first line names no product or
        // quantity and gets "未知" and 1.
        const auto occupancy = parseShelfOccupancy(Json::parse(
            R"({"position":4.8,"items":[{"line_id":17,"order_number":"DX001","client_name":"王女士"},"junk",{"product_name":"西裤","quantity":2}]})"));
        QVERIFY(occupancy);
        QCOMPARE(occupancy->position, 4);
        QCOMPARE(occupancy->lines.size(), 2);
        QCOMPARE(occupancy->lines[0].lineId, QStringLiteral("17"));
        QCOMPARE(occupancy->lines[0].productName, QStringLiteral("未知"));
        QCOMPARE(occupancy->lines[0].quantity, 1);
        QCOMPARE(occupancy->lines[1].quantity, 2);
        // Items that are not a list count as no lines, while a number sent as text is an error:
        // "6" as the position or "2" as a quantity throws FormatError.
        QCOMPARE(parseShelfOccupancy(Json{{"position", 6}, {"items", "x"}})->lines.size(), 0);
        QVERIFY_THROWS_EXCEPTION(FormatError, parseShelfOccupancy(Json{{"position", "6"}}));
        QVERIFY_THROWS_EXCEPTION(FormatError, parseShelfOccupancy(Json::parse(R"({"position":6,"items":[{"quantity":"2"}]})")));
    }

    void occupiedLinesRequest()
    {
        // No positions means nothing to ask, so the answer is empty and no request reaches the
        // server.
        QVERIFY(runTask(m_service->fetchOccupiedLines({})).empty());
        QCOMPARE(m_server->requests().size(), 0);
        // The entry 7 is not an object and is dropped, so two of three shelves remain. The query
        // keeps the positions as passed, in order and with the repeated 12.
        m_server->on("GET", QStringLiteral("/shelves/occupied-lines"),
                     FakeResponse::data(Json::parse(R"({"shelves":[{"position":12,"items":[]},7,{"position":40}]})")));
        const Json shelves = runTask(m_service->fetchOccupiedLines({12, 13, 40, 12}));
        QCOMPARE(shelves.size(), size_t(2));
        QCOMPARE(m_server->requests().last().queryValue(QStringLiteral("positions")), QStringLiteral("12,13,40,12"));

        // Setting an answer for the same path again replaces the earlier one. The three cases
        // differ: null shelves read as an empty list, a text is a FormatError, and a refusal with
        // status 500 is an ApiError.
        m_server->on("GET", QStringLiteral("/shelves/occupied-lines"), FakeResponse::data(Json{{"shelves", nullptr}}));
        QVERIFY(runTask(m_service->fetchOccupiedLines({1})).empty());
        m_server->on("GET", QStringLiteral("/shelves/occupied-lines"), FakeResponse::data(Json{{"shelves", "many"}}));
        QVERIFY_THROWS_EXCEPTION(FormatError, runTask(m_service->fetchOccupiedLines({1})));
        m_server->on("GET", QStringLiteral("/shelves/occupied-lines"),
                     FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("出错了")));
        QVERIFY_THROWS_EXCEPTION(ApiError, runTask(m_service->fetchOccupiedLines({1})));
    }

    void otherShelfCalls()
    {
        m_server->on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data(Json{{"rules", Json::array({1, Json{{"id", "r"}}})}}));
        QCOMPARE(runTask(m_service->fetchShelfRules()).size(), size_t(2)); // rules come back unchecked
        // Unlike the rules above, candidates are filtered: "x" is not an object, so one of two is
        // left.
        m_server->on("GET", QStringLiteral("/shelves/candidates"),
                     FakeResponse::data(Json{{"candidates", Json::array({Json{{"position", 3}}, "x"})}}));
        QCOMPARE(runTask(m_service->fetchCandidatePositions(QString(), 3)).size(), size_t(1));
        const auto candidates = m_server->requestsTo(QStringLiteral("/shelves/candidates")).last();
        QCOMPARE(candidates.query.queryItems().size(), 2);
        // The call passes no 8, so this limit is the service's own.
        QCOMPARE(candidates.queryValue(QStringLiteral("limit")), QStringLiteral("8"));

        m_server->on("POST", QStringLiteral("/shelves/adjust-line"), FakeResponse::data(Json{{"already_there", false}}));
        // The empty last argument adds no key to the body. The order of the keys is the body's
        // own, with order_id first although the call passes the line first.
        runTask(m_service->adjustLine(QStringLiteral("l1"), QStringLiteral("o1"), 15, QString()));
        QCOMPARE(jsonKeys(m_server->requestsTo(QStringLiteral("/shelves/adjust-line")).last().json()),
                 (std::vector<std::string>{"order_id", "line_id", "target_position"}));

        // The answer is a bare list where the other calls get an object, and the call must still
        // finish without throwing. The std::nullopt argument adds no key either.
        m_server->on("POST", QStringLiteral("/shelves/move-lines"), FakeResponse::json(Json::array()));
        runTask(m_service->moveLines({QStringLiteral("l1")}, QStringLiteral("s9"), 33, std::nullopt));
        const Json move = m_server->requestsTo(QStringLiteral("/shelves/move-lines")).last().json();
        QCOMPARE(jsonKeys(move), (std::vector<std::string>{"source_shelf_id", "line_ids", "target_position"}));
        QCOMPARE(move["target_position"].get<int>(), 33);
    }

    void overlappingRules_data()
    {
        QTest::addColumn<Json>("rules");
        QTest::addColumn<QList<int>>("marked");
        // The bounds are taken as Json so that a row can hold numbers, reals or texts.
        auto rule = [](Json start, Json end) { return Json{{"position_start", start}, {"position_end", end}}; };
        // 1-50 and 40-80 share 40 to 50, while 81 lies just past 80, so index 2 stays unmarked.
        QTest::newRow("two of three") << Json::array({rule(1, 50), rule(40, 80), rule(81, 100)}) << QList<int>{0, 1};
        QTest::newRow("a shared end") << Json::array({rule(1, 50), rule(50, 60)}) << QList<int>{0, 1};
        // Texts are read as numbers and reals are cut: 20.9 becomes 20 and meets the end of 10-20,
        // and 12.7 becomes 12, which lies inside it. Without the cut, the second rule would
        // overlap nothing.
        QTest::newRow("texts and reals") << Json::array({rule("10", "20"), rule(20.9, 30), rule(12.7, 12.7)}) << QList<int>{0, 1, 2};
        QTest::newRow("rules without bounds overlap nothing") << Json::array({Json::object(), Json::object(), rule(5, 6)}) << QList<int>{};
        QTest::newRow("apart") << Json::array({rule(1, 9), rule(10, 19)}) << QList<int>{};
    }

    void overlappingRules()
    {
        QFETCH(Json, rules);
        QFETCH(QList<int>, marked);
        ShelfRulesPageState state;
        // A stale mark is put in first, to prove that marking replaces the old set and does not
        // add to it.
        state.overlappingRules = {99};
        markOverlappingRules(state, rules);
        // The marks come in no dependable order, so they are sorted before the comparison with the
        // expected indexes.
        QList<int> found(state.overlappingRules.cbegin(), state.overlappingRules.cend());
        std::sort(found.begin(), found.end());
        QCOMPARE(found, marked);
        // The banner counts marked rules, not overlapping pairs: "texts and reals" has two pairs
        // but reports 3.
        if (!marked.isEmpty())
            QCOMPARE(state.overlapBanner(), QStringLiteral("检测到 %1 条规则的格架号范围存在叠加，已用橙色高亮标记").arg(marked.size()));
    }

    void styleAndStuffOptions()
    {
        // Each node tries one rule: a repeated child name, a child of type "标签", a root of type
        // "品牌", a second root named "上衣", a parent_id of 0, which still counts as a root, and a
        // blank name.
        const Json tree = Json::parse(R"([
            {"id":1,"name":"上衣","type":"分类","children":[{"id":11,"name":"衬衫","parent_id":1},{"id":12,"name":"衬衫","parent_id":1},{"id":13,"name":"标签","type":"标签","parent_id":1}]},
            {"id":2,"name":"其他","type":"品牌"},
            {"id":3,"name":"上衣","children":[{"id":31,"name":"T恤","parent_id":3}]},
            {"id":4,"name":"裤子","parent_id":0},
            {"id":5,"name":"","type":"分类"}])");
        QList<Category> categories;
        for (const Json &node : tree)
            categories << Category::fromJson(node);
        const StyleStuffOptions options = buildStyleStuffOptions(categories);
        QCOMPARE(options.styles, (QStringList{QStringLiteral("上衣"), QStringLiteral("裤子")}));
        // "衬衫" is listed once and the "标签" child is left out. "T恤" is missing because the first
        // root named "上衣" supplies the children and the second adds none.
        QCOMPARE(options.stuffsByStyle.value(QStringLiteral("上衣")), QStringList{QStringLiteral("衬衫")});
        // A style without children gets no entry at all, so look it up with a default.
        QVERIFY(!options.stuffsByStyle.contains(QStringLiteral("裤子")));
    }

    void rulesPageStates()
    {
        ShelfRulesPageState state;
        state.noCurrentShop();
        QCOMPARE(state.error, std::optional<QString>(QStringLiteral("未选择门店")));
        // Starting a request clears the earlier error as well as raising loading, and a failure
        // lowers loading again, so the two never show together here.
        state.requestStarted();
        QVERIFY(state.loading && !state.error);
        state.requestFailed(QStringLiteral("网络异常"));
        QVERIFY(!state.loading);
        QCOMPARE(state.error, std::optional<QString>(QStringLiteral("网络异常")));
    }

    void linesOfOneShelf()
    {
        const Json shelf = Json::parse(R"({
            "order": {"id": "o2"},
            "order_line": {"id": 5, "product_name": "大衣"},
            "shelf_items": [{"order_lines": {"id": 5, "order": {"id": "o1"}}}, {"order_lines": null}, "x",
                            {"order_lines": {"id": "6"}}]})");
        const Json lines = shelfOrderLines(shelf);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0]["_order"]["id"].get<std::string>(), std::string("o1"));
        QVERIFY(!lines[1].contains("_order"));

        Json separate = shelf;
        // With id 9 the shelf's own line matches no item, so it is appended last and carries the
        // shelf's order o2.
        separate["order_line"]["id"] = 9;
        const Json three = shelfOrderLines(separate);
        QCOMPARE(three.size(), size_t(3));
        QCOMPARE(three[2]["_order"]["id"].get<std::string>(), std::string("o2"));
    }

    void occupiedShelvesNotifier()
    {
        OccupiedShelvesNotifier notifier(m_service.get());
        m_server->on("GET", QStringLiteral("/shelves/occupied"),
                     FakeResponse::data(Json{{"shelves", Json::array({Json{{"position", 3}}})}}).after(100));
        runTask(notifier.loadOccupiedShelves());
        QCOMPARE(notifier.state().shelves.size(), size_t(1));

        // A second load while one runs is not started; the failure keeps the shelves.
        m_server->on("GET", QStringLiteral("/shelves/occupied"),
                     FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("服务器忙")).after(100));
        // The load starts at the call, before anything waits for the task, so the next call
        // already finds loading set.
        auto first = notifier.loadOccupiedShelves();
        runTask(notifier.loadOccupiedShelves());
        QVERIFY(notifier.state().loading);
        runTask(std::move(first));
        // Two requests in all: the first successful load and the failed one. A third would mean
        // that the load in between had gone out.
        QCOMPARE(m_server->count(QStringLiteral("/shelves/occupied")), 2);
        QVERIFY(!notifier.state().loading);
        QCOMPARE(notifier.state().errorMessage, std::optional<QString>(QStringLiteral("服务器忙")));
        QCOMPARE(notifier.state().shelves.size(), size_t(1));
    }
};

// A QCoreApplication is enough here, as no widgets are made. The moc include has to follow because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestShelfRecords)
#include "test_shelf_records.moc"
