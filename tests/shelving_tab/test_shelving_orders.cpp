// The shelving tab's order state: the line readers and the batch patch as tables, and the
// notifier against the fake server (search parameters, late answers, batch answers, the order
// shelf POSTs and their refusals).

#include "server/api_client.h"
#include "shelving_tab/shelving_orders.h"
#include "testkit/fake_server.h"
#include "../core/run_task.h"

#include <QTest>

#include <memory>

using fake::FakeResponse;
using fake::RecordedRequest;

// QTest carries table columns in QVariant, so Json must be declared as a metatype here, at global
// scope and ahead of the first addColumn<Json>() and QFETCH(Json, ...).
Q_DECLARE_METATYPE(Json)

namespace {

// Used for the fixtures written as raw strings, so that the tables show the JSON as the server
// would send it.
Json parse(const char *text)
{
    return Json::parse(text);
}

} // namespace

// QTest calls init() and cleanup() around each test function and around each row of a table, so no
// orders, counters or routes carry over from one case to the next. A slot ending in _data fills
// the table for the slot of the same name without that ending.
class TestShelvingOrders : public QObject {
    Q_OBJECT
private:
    // The three are declared in order of dependence: the client is given the server's address and
    // the notifier asks for the client. If cleanup() does not run, members still go in reverse
    // order, the notifier first.
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<ShelvingNotifier> m_orders;

    // Shelf s1 stands in both orders, on l1 and on l3, so a patch by shelf has to cross lines and
    // orders. Only l1 has a status key, which lets a test tell an untouched line from one that
    // gained a key.
    Json twoOrders() const
    {
        return parse(R"([
          {"id": "o1", "order_lines": [
             {"id": "l1", "status": "已支付", "shelves": [{"id": "s1", "status": "待上架"}, {"id": "s2", "status": "待上架"}]},
             {"id": "l2", "shelves": [{"id": "s3", "status": "待上架"}]}]},
          {"id": "o2", "order_lines": [{"id": "l3", "shelves": [{"id": "s1", "status": "待上架"}]}]}])");
    }

private slots:
    void init()
    {
        m_server = std::make_unique<fake::FakeServer>();
        // A failure here makes QTest skip the test function, so no test goes on with a server that
        // is not listening.
        QVERIFY(m_server->listen());
        m_client = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [] { return QStringLiteral("s1"); });
        // The notifier gets a callback and not a pointer: it captures this and reads m_client at
        // the moment of the call, so m_client must be set whenever the notifier asks.
        m_orders = std::make_unique<ShelvingNotifier>([this] { return m_client.get(); });
    }

    // Tears down in the reverse of init(). The notifier goes first because its callback reads
    // m_client, and the client before the server it talks to.
    void cleanup()
    {
        m_orders.reset();
        m_client.reset();
        m_server.reset();
    }

    // One row for each source of ids. The first traces the filter: "a" is taken, "" dropped, the
    // number 7 becomes the text "7", the second "a" is a repeat and "x" is no map, which leaves a,
    // 7.
    void lineShelfIds_data()
    {
        QTest::addColumn<Json>("line");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("shelves in order, repeats and blanks out")
            << parse(R"({"shelves": [{"id": "a"}, {"id": ""}, {"id": 7}, {"id": "a"}, "x"]})") << QStringList{"a", "7"};
        QTest::newRow("older key shelfs") << parse(R"({"shelfs": [{"id": "b"}]})") << QStringList{"b"};
        QTest::newRow("older key shelf") << parse(R"({"shelf": [{"id": "c"}]})") << QStringList{"c"};
        // An empty list under shelves does not end the search for ids. The entries of shelf_items
        // nest the shelf under shelves or shelf, and the repeated d is dropped here too.
        QTest::newRow("empty shelves fall to shelf_items")
            << parse(R"({"shelves": [], "shelf_items": [{"shelves": {"id": "d"}}, {"shelf": {"id": "e"}}, {"shelves": {"id": "d"}}]})")
            << QStringList{"d", "e"};
        // The fallback depends on usable ids and not on the length of the list: shelves has one
        // entry, but its blank id yields nothing, so f is taken from shelf_items.
        QTest::newRow("shelves without ids fall to shelf_items")
            << parse(R"({"shelves": [{"id": ""}], "shelf_items": [{"shelves": {"id": "f"}}]})") << QStringList{"f"};
        // A line that is a JSON string and one that is an empty map both give an empty list, not
        // an error.
        QTest::newRow("no map") << parse(R"("l1")") << QStringList{};
        QTest::newRow("nothing") << parse(R"({})") << QStringList{};
    }

    void lineShelfIds()
    {
        QFETCH(Json, line);
        QFETCH(QStringList, ids);
        // The leading :: is needed: inside the class the plain name finds this test slot, which
        // hides the free function under test.
        QCOMPARE(::lineShelfIds(line), ids);
    }

    void copyLineStatusKeys_data()
    {
        QTest::addColumn<Json>("source");
        QTest::addColumn<Json>("expected");
        // The source also has the id "zz", and the expected line still has "l1": the copy must not
        // take over the identity of the source line.
        QTest::newRow("all four copied")
            << parse(R"({"status": "已完成", "service_status": "待取衣", "shelved_at": "t1", "shelf_no": "9", "id": "zz"})")
            << parse(R"({"id": "l1", "status": "已完成", "service_status": "待取衣", "shelved_at": "t1", "shelf_no": "9"})");
        // An absent key and a null are different cases. status and service_status are absent and
        // keep the target's values, while the null shelved_at and the empty shelf_no overwrite
        // "t0" and "1".
        QTest::newRow("missing keys stay, null and empty copied")
            << parse(R"({"shelved_at": null, "shelf_no": ""})")
            << parse(R"({"id": "l1", "status": "已支付", "service_status": "待清洗", "shelved_at": null, "shelf_no": ""})");
    }

    void copyLineStatusKeys()
    {
        QFETCH(Json, source);
        QFETCH(Json, expected);
        // The target is built anew for each row because the function changes it in place. All four
        // keys start with values that differ from the sources, so a key that was not copied shows.
        Json target = parse(R"({"id": "l1", "status": "已支付", "service_status": "待清洗", "shelved_at": "t0", "shelf_no": "1"})");
        ::copyLineStatusKeys(target, source);
        // Compares the whole object, so a key too many fails as well as a wrong value.
        QCOMPARE(target, expected);
    }

    void batchPatch()
    {
        // Besides the line l1 the answer holds a string and a map with a blank id. Both must be
        // passed over without disturbing the patch.
        const Json updated = parse(R"([{"id": "l1", "status": "已上架", "shelved_at": "2024-03-05T08:00:00"}, "x", {"id": ""}])");
        // Two sources meet in one patch: the returned lines give l1 its line keys, and the pair of
        // shelf s1 and the new status changes the shelf entries.
        const Json patched = patchShelvedOrders(twoOrders(), updated, {"s1"}, QStringLiteral("已上架"));
        // The returned line takes its keys; the sent shelf's entries change on every line of
        // every order, returned or not; other shelves stay.
        QCOMPARE(patched[0]["order_lines"][0]["status"], Json("已上架"));
        QCOMPARE(patched[0]["order_lines"][0]["shelved_at"], Json("2024-03-05T08:00:00"));
        QCOMPARE(patched[0]["order_lines"][0]["shelves"][0]["status"], Json("已上架"));
        // Shelf s2 lies on the same line as s1 but was not sent, so it keeps its old status even
        // though its line was returned.
        QCOMPARE(patched[0]["order_lines"][0]["shelves"][1]["status"], Json("待上架"));
        // l2 was not returned and had no status, and the patch must not add the key.
        QCOMPARE(patched[0]["order_lines"][1].contains("status"), false);
        // l3 belongs to another order and is missing from the answer. Its s1 entry changes all the
        // same, since entries are matched by shelf id.
        QCOMPARE(patched[1]["order_lines"][0]["shelves"][0]["status"], Json("已上架"));
        // A service status alone patches no shelf entry.
        const Json serviceOnly = patchShelvedOrders(twoOrders(), Json::array(), {"s1"}, std::nullopt);
        // With std::nullopt for the shelf status there is nothing to write into the entries,
        // although s1 is named as sent.
        QCOMPARE(serviceOnly[1]["order_lines"][0]["shelves"][0]["status"], Json("待上架"));
        // Entries that are not maps stay; an order without lines gets an empty list.
        const Json odd = patchShelvedOrders(parse(R"(["x", {"id": "o3"}])"), Json::array(), {}, std::nullopt);
        QCOMPARE(odd, parse(R"(["x", {"id": "o3", "order_lines": []}])"));
    }

    // Restoring is offered when the order has a suitable status and at least one line that is not
    // virtual, and all such lines are finished or picked up.
    void restoreOffered_data()
    {
        QTest::addColumn<Json>("order");
        QTest::addColumn<bool>("offered");
        // Either key of a line is enough: the first line counts through its status, the second
        // through its service_status alone.
        QTest::newRow("all finished or picked up")
            << parse(R"({"status": "已支付", "order_lines": [{"status": "已完成"}, {"service_status": "已取衣"}]})") << true;
        QTest::newRow("virtual lines skipped")
            << parse(R"({"status": "已支付", "order_lines": [{"status": "已完成"}, {"is_virtual": true, "status": "已支付"}]})") << true;
        // After the virtual line is skipped no line is left to judge. That must give false, where
        // a plain "all lines are done" test over an empty set would give true.
        QTest::newRow("only virtual lines") << parse(R"({"status": "已支付", "order_lines": [{"is_virtual": true}]})") << false;
        QTest::newRow("one line still in work")
            << parse(R"({"status": "已支付", "order_lines": [{"status": "已完成"}, {"status": "已支付"}]})") << false;
        // The line is finished, so the refusal comes from the missing order status alone.
        QTest::newRow("status absent") << parse(R"({"order_lines": [{"status": "已完成"}]})") << false;
        QTest::newRow("lines no list") << parse(R"({"status": "已支付", "order_lines": "x"})") << false;
    }

    void restoreOffered()
    {
        QFETCH(Json, order);
        QFETCH(bool, offered);
        QCOMPARE(canRestoreInProgress(order), offered);
    }

    void planFromCurrentShelves()
    {
        // Three kinds of rule: one with a short name, one whose short name is empty and must be
        // found by name, and one without an id, which cannot own a slot.
        const Json rules = parse(R"([{"id": "r1", "name": "衬衣类", "short_name": "衬衣"},
                                     {"id": "r2", "name": "皮具", "short_name": ""},
                                     {"id": "", "name": "无号"}])");
        // Shelves come in two forms, numbered by position or named after a rule. l1 lists 13
        // before 12 to show that numbered slots are sorted, and l5 nests its shelf in shelf_items
        // with the quantity beside it.
        const Json lines = parse(R"([
          {"id": "l1", "product_name": "大衣", "shelves": [{"position": 13, "quantity": 1}, {"position": 12, "quantity": 1}]},
          {"id": "l2", "shelves": [{"name": "衬衣", "quantity": 2}]},
          {"id": "l3", "product_name": "手袋", "shelves": [{"name": "皮具"}]},
          {"id": "l4", "shelves": [{"name": "无号"}, {"name": "不存在"}]},
          {"id": "l5", "shelf_items": [{"quantity": 1, "shelves": {"position": 12}}]}])");
        const QList<ShelfAllocationEntry> plan = buildPlanFromCurrentShelves(lines, rules);
        // The slots are r1, r2, 12 and 13: two rules with ids and two distinct positions. l4 adds
        // none.
        QCOMPARE(plan.size(), 4);
        // Rule slots first, in first-seen order.
        QCOMPARE(plan[0].ruleId, std::optional<QString>("r1"));
        QCOMPARE(plan[0].ruleName, std::optional<QString>("衬衣类"));
        QCOMPARE(plan[0].items.size(), 1);
        // l2 has no product_name, so the placeholder stands in for it; the quantity of 2 comes
        // from its shelf entry.
        QCOMPARE(plan[0].items[0].productName, QStringLiteral("未知"));
        QCOMPARE(plan[0].items[0].quantity, 2);
        // A rule saved with an empty short name is found by its name, as intake names its slot.
        QCOMPARE(plan[1].ruleId, std::optional<QString>("r2"));
        QCOMPARE(plan[1].items[0].lineId, QStringLiteral("l3"));
        QCOMPARE(plan[2].number, 12);
        // l1 and l5 both lie on position 12 and share one slot, in the order of their lines.
        QCOMPARE(plan[2].items.size(), 2);
        QCOMPARE(plan[2].items[1].lineId, QStringLiteral("l5"));
        QCOMPARE(plan[3].number, 13);
        // No rule id, or no rule: not placed.
        for (const ShelfAllocationEntry &slot : plan)
            for (const ShelfAllocationItem &item : slot.items)
                QVERIFY(item.lineId != QStringLiteral("l4"));
    }

    void searchSendsTheStoredParameters()
    {
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", twoOrders()}}));
        // Key and stage are left empty on purpose, to see which of the two parameters is sent
        // regardless.
        runTask(m_orders->searchShelvingOrders(QString(), QString(), QDate(2024, 3, 5), QDate(2024, 3, 9)));
        RecordedRequest first = m_server->requestsTo(QStringLiteral("/orders/for-shelving")).last();
        // An empty skey is still sent as a parameter, while an empty stage is left out of the
        // query.
        QVERIFY(first.query.hasQueryItem(QStringLiteral("skey")));
        QVERIFY(!first.query.hasQueryItem(QStringLiteral("stage")));
        QCOMPARE(first.queryValue(QStringLiteral("sdate")), QStringLiteral("2024-03-05"));
        QCOMPARE(first.queryValue(QStringLiteral("edate")), QStringLiteral("2024-03-09"));
        QVERIFY(m_orders->state().loaded);
        QCOMPARE(m_orders->state().orders.size(), size_t(2));
        // No dates are passed this time. The sdate checked below must then come from the state
        // stored by the first search.
        runTask(m_orders->searchShelvingOrders(QStringLiteral("1234"), QStringLiteral("待上架")));
        RecordedRequest second = m_server->requestsTo(QStringLiteral("/orders/for-shelving")).last();
        QCOMPARE(second.queryValue(QStringLiteral("skey")), QStringLiteral("1234"));
        QCOMPARE(second.queryValue(QStringLiteral("stage")), QStringLiteral("待上架"));
        QCOMPARE(second.queryValue(QStringLiteral("sdate")), QStringLiteral("2024-03-05"));
    }

    void laterSearchWins()
    {
        // The handler answers by search key, so the older search can be held back and come in
        // after the newer one.
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), [](const RecordedRequest &r) {
            const bool slow = r.queryValue(QStringLiteral("skey")) == QStringLiteral("slow");
            FakeResponse answer = FakeResponse::data(Json{{"orders", Json::array({Json{{"id", slow ? "old" : "new"}}})}});
            return slow ? answer.after(300) : answer;
        });
        // Both searches are created before either is run to its end. The newer is awaited first,
        // and the older then delivers its late answer "old".
        auto first = m_orders->searchShelvingOrders(QStringLiteral("slow"));
        auto second = m_orders->searchShelvingOrders(QStringLiteral("fast"));
        runTask(std::move(second));
        QCOMPARE(m_orders->state().orders[0]["id"], Json("new"));
        // The loading flag goes by the newest search: it is already off here, before the first
        // task has been run to its end.
        QVERIFY(!m_orders->state().loading);
        runTask(std::move(first));
        QCOMPARE(m_orders->state().orders[0]["id"], Json("new"));
        QCOMPARE(m_orders->state().searchKey, QStringLiteral("fast"));
    }

    void failedSearchKeepsOrders()
    {
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", twoOrders()}}));
        runTask(m_orders->searchShelvingOrders());
        // The refusal follows a good search, so there are two orders in the state that the failure
        // could wrongly clear.
        m_server->failNext(QStringLiteral("/orders/for-shelving"), 500);
        runTask(m_orders->searchShelvingOrders());
        QCOMPARE(m_orders->state().orders.size(), size_t(2));
        QVERIFY(m_orders->state().error.has_value());
        // This answer succeeds as a request but its orders is a string. A wrong shape counts as a
        // failed load, with a fixed text.
        m_server->answerNext(QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", "x"}}));
        runTask(m_orders->searchShelvingOrders());
        QCOMPARE(m_orders->state().error, std::optional<QString>(QStringLiteral("数据加载失败，请重试")));
    }

    void batchAnswers()
    {
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", twoOrders()}}));
        runTask(m_orders->searchShelvingOrders());
        // Lines in the answer: a local patch, no reload.
        m_server->on("PUT", QStringLiteral("/shelves/status"),
                     FakeResponse::data(Json{{"lines", parse(R"([{"id": "l3", "service_status": "待取衣"}])")}}));
        // The baseline for the reload checks: a local patch leaves the count as it is, a reload
        // adds one.
        const int searches = m_server->count(QStringLiteral("/orders/for-shelving"));
        // The tasks return an optional error text, so an empty optional means success. No line ids
        // and no shelf status are given here, to test what the body leaves out.
        const auto patched = runTask(m_orders->batchUpdateShelving({}, QStringLiteral("待取衣"), {"s1"}, std::nullopt));
        QVERIFY(!patched);
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), searches);
        QCOMPARE(m_orders->state().orders[1]["order_lines"][0]["service_status"], Json("待取衣"));
        const Json body = m_server->requestsTo(QStringLiteral("/shelves/status")).last().json();
        // Empty or unset arguments are missing from the body altogether, not sent as an empty list
        // or null.
        QVERIFY(!body.contains("line_ids"));
        QVERIFY(!body.contains("status"));
        QCOMPARE(body["shelf_ids"], parse(R"(["s1"])"));
        // An empty answer: the list is reloaded.
        m_server->on("PUT", QStringLiteral("/shelves/status"), FakeResponse::data(Json::object()));
        QVERIFY(!runTask(m_orders->batchUpdateShelving({"l1"}, std::nullopt, {"s1"}, QStringLiteral("已上架"))));
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), searches + 1);
        // A refusal in a successful answer is reported, not taken for an answer without lines.
        m_server->on("PUT", QStringLiteral("/shelves/status"),
                     FakeResponse::json(Json{{"error", Json{{"code", "INVALID_PARAMS"}, {"message", "没有可更新的衣物"}}}}));
        // This body also lacks lines, just like the empty one above. The unchanged count below
        // proves that the error is looked at before the reload is decided.
        const auto refused = runTask(m_orders->batchUpdateShelving({"l1"}, std::nullopt, {"s1"}, QStringLiteral("已上架")));
        QCOMPARE(refused, std::optional<QString>(QStringLiteral("没有可更新的衣物")));
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), searches + 1);
        // A failed request changes nothing.
        m_server->on("PUT", QStringLiteral("/shelves/status"), FakeResponse::close());
        // A copy, not a reference, as it has to outlast whatever the failed call does to the
        // state.
        const Json before = m_orders->state().orders;
        const auto failed = runTask(m_orders->batchUpdateShelving({"l1"}, std::nullopt, {"s1"}, QStringLiteral("已上架")));
        QVERIFY(failed.has_value());
        QCOMPARE(m_orders->state().orders, before);
    }

    // The id "o/1" appears as o%2F1 in the routes: its slash must be encoded or it would split the
    // path. The number in the second column picks the call to make.
    void orderShelfPosts_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("which");
        QTest::newRow("reassign") << QStringLiteral("/orders/o%2F1/shelves/reassign") << 0;
        QTest::newRow("clear") << QStringLiteral("/orders/o%2F1/shelves/clear") << 1;
        QTest::newRow("restore") << QStringLiteral("/orders/o%2F1/shelves/restore-in-progress") << 2;
    }

    void orderShelfPosts()
    {
        QFETCH(QString, route);
        QFETCH(int, which);
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", twoOrders()}}));
        const QString id = QStringLiteral("o/1"); // one path segment, whatever it holds
        // Runs the row's action afresh each time it is called: once for success, once for a
        // refusal and once for a dropped connection.
        const auto run = [&] {
            if (which == 0)
                return runTask(m_orders->reassignOrderShelves(parse(R"([{"position": 3, "items": []}])"), id));
            if (which == 1)
                return runTask(m_orders->clearOrderShelves({"l1"}, id));
            return runTask(m_orders->restoreInProgress(id));
        };
        m_server->on("POST", route, FakeResponse::data(Json{{"ok", true}}));
        QVERIFY(!run());
        // No search was made before the action, so the single request is the reload after the
        // success. The same count after the refusal shows that it added none.
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), 1);
        // A refusal in a 2xx body is a failure: its message, and no reload.
        m_server->on("POST", route, FakeResponse::json(Json{{"error", Json{{"code", "CONFLICT"}, {"message", "订单已取走"}}}}));
        QCOMPARE(run(), std::optional<QString>(QStringLiteral("订单已取走")));
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), 1);
        m_server->on("POST", route, FakeResponse::close());
        QVERIFY(run().has_value());
    }

    void clearWithoutLinesSendsNothing()
    {
        // An empty selection is refused with its own text before any request; this test sets no
        // route on the server.
        QCOMPARE(runTask(m_orders->clearOrderShelves({}, QStringLiteral("o1"))),
                 std::optional<QString>(QStringLiteral("请先选择要不上架的衣物")));
        QCOMPARE(m_server->requests().size(), 0);
    }

    void lineShelfChoicePatch()
    {
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", twoOrders()}}));
        runTask(m_orders->searchShelvingOrders());
        const Json shelves = parse(R"([{"id": "s9", "name": "9号", "position": 9, "status": "已上架", "quantity": 1}])");
        // Patches l2 in order o1 from two sources: the line keys from the first map, the shelf
        // list from the last argument.
        m_orders->applyLineShelfChoice(parse(R"({"status": "已上架", "shelf_no": "9"})"), QStringLiteral("l2"),
                                       QStringLiteral("o1"), shelves);
        const Json &line = m_orders->state().orders[0]["order_lines"][1];
        QCOMPARE(line["shelves"], shelves);
        QCOMPARE(line["shelf_no"], Json("9"));
        // The neighbouring line l1 keeps its two shelves, and the count of 1 below is the search
        // at the start, so the choice was applied without a reload.
        QCOMPARE(m_orders->state().orders[0]["order_lines"][0]["shelves"].size(), size_t(2));
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), 1);
    }
};

// The notifier needs an event loop but no widgets, so a QCoreApplication is enough and no display
// platform is needed.
QTEST_GUILESS_MAIN(TestShelvingOrders)
#include "test_shelving_orders.moc"
