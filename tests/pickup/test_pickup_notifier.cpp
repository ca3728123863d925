// The pickup search and confirmation over the fake server: the request, the states a search goes
// through, failures, answers of superseded searches, and what a confirmation sends and answers.
#include "pickup_rig.h"

#include "tests/core/run_task.h"

#include "core/error_handlers.h"

#include <QTest>

namespace {

// value() puts an empty string in place of a missing id, so such an order still takes up a place
// in the list and the size comparisons below stay honest.
QStringList orderIds(const PickupSearchState &state)
{
    QStringList ids;
    for (const Json &order : state.orders)
        ids << QString::fromStdString(order.value("id", ""));
    return ids;
}

// The task is taken by value, so this coroutine's frame owns it while it is suspended. The flag is
// a plain pointer and must outlive the coroutine. It stays false if the task throws, since the
// assignment runs only after the await has returned.
QCoro::Task<> runAndMark(QCoro::Task<> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row. State, recorded
// requests and queued answers therefore live in one rig and do not leak from one case into the
// next.
class TestPickupNotifier : public QObject {
    Q_OBJECT
    std::unique_ptr<PickupRig> rig;

private slots:
    void init() { rig = std::make_unique<PickupRig>(); }
    void cleanup() { rig.reset(); }

    void searchSendsAnEncodedKeyAndStoresTheAnswer()
    {
        // The flag is noted at each changed signal, so comparing with {true, false} pins exactly
        // two signals: one as the search starts and one as it ends.
        QList<bool> loading;
        QObject::connect(rig->pickup.get(), &PickupNotifier::changed, [&] { loading << rig->pickup->state().loading; });
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0001"), true));
        const PickupSearchState &state = rig->pickup->state();
        QCOMPARE(loading, (QList<bool>{true, false}));
        QCOMPARE(orderIds(state), (QStringList{QStringLiteral("po-1"), QStringLiteral("po-2")}));
        // Two orders give four cards, so the number of cards cannot be derived from the number of
        // orders.
        QCOMPARE(state.cards.size(), size_t(4));
        QVERIFY(state.sortAscending);
        QCOMPARE(state.searchKey, QStringLiteral("0001"));
        QVERIFY(!state.errorMessage);

        // Names and phone digits travel as one fully encoded value.
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("+86 王&x=1")));
        const RecordedRequest last = rig->server().requestsTo(QStringLiteral("/pickup/orders")).last();
        // A bare + is commonly decoded as a space, and a bare & or = would split the key into
        // further parameters, hence %2B, %26 and %3D. This call leaves the direction out after an
        // ascending search, and asc is still sent.
        QCOMPARE(last.query.query(QUrl::FullyEncoded),
                 QStringLiteral("skey=%2B86%20%E7%8E%8B%26x%3D1&sort_order=asc"));
        QCOMPARE(last.queryValue(QStringLiteral("skey")), QStringLiteral("+86 王&x=1"));
        QVERIFY(rig->pickup->state().orders.empty());
    }

    void emptyKeyClearsWithoutARequest()
    {
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0001")));
        // One search that succeeds and one that fails leave orders and an error message side by
        // side, so the empty key has both to clear.
        rig->server().failNext(QStringLiteral("/pickup/orders"), 500);
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0002")));
        QVERIFY(rig->pickup->state().errorMessage);
        const int requests = rig->server().count(QStringLiteral("/pickup/orders"));
        runTask(rig->pickup->searchPickupOrders(QString(), true));
        const PickupSearchState &state = rig->pickup->state();
        QCOMPARE(rig->server().count(QStringLiteral("/pickup/orders")), requests);
        QVERIFY(state.orders.empty() && state.cards.empty() && !state.errorMessage && !state.loading);
        // The direction handed over with the empty key is stored even though nothing is sent.
        QVERIFY(state.sortAscending);
        QCOMPARE(state.searchKey, QString());
    }

    void failuresKeepTheEarlierResults()
    {
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0001")));
        rig->server().answerNext(QStringLiteral("/pickup/orders"),
                               FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("查询条件不正确")));
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0002")));
        QCOMPARE(rig->pickup->state().errorMessage, std::optional<QString>(QStringLiteral("查询条件不正确")));
        // The two orders still come from key 0001, although the failed search was for 0002.
        QCOMPARE(orderIds(rig->pickup->state()).size(), 2);
        QVERIFY(!rig->pickup->state().loading);

        // The next search removes the message as it starts.
        rig->server().answerNext(QStringLiteral("/pickup/orders"), FakeResponse::data(Json{{"orders", "not a list"}}));
        bool clearedAtStart = false;
        // The handler writes only while loading is true. The signal at the end of the search, when
        // the new failure message is already set, therefore cannot overwrite what was seen at the
        // start.
        auto connection = QObject::connect(rig->pickup.get(), &PickupNotifier::changed, [&] {
            if (rig->pickup->state().loading)
                clearedAtStart = !rig->pickup->state().errorMessage;
        });
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0003")));
        QVERIFY(clearedAtStart);
        QCOMPARE(rig->pickup->state().errorMessage, std::optional<QString>(QStringLiteral("加载失败，请重试")));
        QObject::disconnect(connection);

        // An object without "orders" counts as an empty result, whereas "orders" of the wrong
        // type, as above, is a failure with the general message.
        rig->server().answerNext(QStringLiteral("/pickup/orders"), FakeResponse::data(Json::object()));
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0004")));
        QVERIFY(rig->pickup->state().orders.empty() && !rig->pickup->state().errorMessage);
    }

    void answersOfSupersededSearchesAreDropped()
    {
        // The first key's answer comes last; the cashier must still see the second key's orders.
        rig->server().answerNext(QStringLiteral("/pickup/orders"),
                               FakeResponse::data(Json{{"orders", Json::array({Json{{"id", "stale"}}})}}).after(400));
        bool staleDone = false;
        // Started without waiting, so both searches are under way together. The queued answer
        // serves one request: the first search takes the delayed one and the second gets the
        // server's normal answer.
        spawnGuarded(runAndMark(rig->pickup->searchPickupOrders(QStringLiteral("0001")), &staleDone));
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0002")));
        QCOMPARE(orderIds(rig->pickup->state()), (QStringList{QStringLiteral("po-4"), QStringLiteral("po-3")}));
        // This proves that the second search really finished first. Without it the test could pass
        // with no overlap at all.
        QVERIFY(!staleDone);
        QTRY_VERIFY(staleDone); // the late answer has arrived and changed nothing
        QCOMPARE(orderIds(rig->pickup->state()), (QStringList{QStringLiteral("po-4"), QStringLiteral("po-3")}));

        // A search cleared meanwhile stays cleared, and its spinner ends.
        rig->server().answerNext(QStringLiteral("/pickup/orders"), FakeResponse::data(Json{{"orders", Json::array({Json{{"id", "late"}}})}}).after(200));
        spawnGuarded(rig->pickup->searchPickupOrders(QStringLiteral("0001")));
        // loading is already true when the spawning call returns, so the search sets it before its
        // first suspension.
        QVERIFY(rig->pickup->state().loading);
        runTask(rig->pickup->searchPickupOrders(QString()));
        QTRY_VERIFY(!rig->pickup->state().loading);
        QVERIFY(rig->pickup->state().orders.empty());
    }

    void confirmationSearchesTheStoredKeyAgain()
    {
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0002")));
        PickupConfirmation c;
        c.orderId = QStringLiteral("po-3");
        c.lineIds = {QStringLiteral("pl-301")};
        const PickupSubmitResult result = runTask(rig->pickup->submitPickup(c));
        QVERIFY(result.success);
        // The log holds the first search, the confirmation and the repeated search, in that order,
        // which is what the indexes 1 and 2 below rely on.
        const auto requests = rig->server().requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[1].route, QStringLiteral("/pickup/confirm"));
        // is_paid is true although the test does not set it, so that is the default of a
        // confirmation.
        QCOMPARE(requests[1].json(), Json::parse(R"({"order_id":"po-3","is_paid":true,"line_ids":["pl-301"]})"));
        QCOMPARE(requests[2].queryValue(QStringLiteral("skey")), QStringLiteral("0002"));
        QCOMPARE(orderIds(rig->pickup->state()), QStringList{QStringLiteral("po-4")});

        // Without a stored key nothing is searched.
        runTask(rig->pickup->searchPickupOrders(QString()));
        // Emptying the log leaves the confirmation as the only request that can be counted below.
        // A search after it would make the size 2.
        rig->server().clearRequests();
        c.orderId = QStringLiteral("po-4");
        c.lineIds = {QStringLiteral("pl-401")};
        QVERIFY(runTask(rig->pickup->submitPickup(c)).success);
        QCOMPARE(rig->server().requests().size(), 1);
    }

    // kind is an index into the answers array of confirmationAnswers(), so rows and array must
    // keep the same order. An empty error column means that the text is not compared.
    void confirmationAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("error");
        QTest::newRow("data that is no object is still booked") << 0 << true << QString();
        QTest::newRow("an answer without data") << 1 << true << QString();
        QTest::newRow("the server's error") << 2 << false << QStringLiteral("衣物已取走");
        QTest::newRow("an error envelope with status 200") << 3 << false << QStringLiteral("库存不足");
        QTest::newRow("a transport failure") << 4 << false << QString();
    }

    void confirmationAnswers()
    {
        QFETCH(int, kind);
        QFETCH(bool, success);
        QFETCH(QString, error);
        // A failure is recognised by its error envelope as well as by its status: the fourth
        // answer has status 200 and still has to fail with the server's message.
        const FakeResponse answers[] = {
            FakeResponse::data(Json(true)),
            FakeResponse::json(Json{{"ok", 1}}),
            FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("衣物已取走")),
            FakeResponse::json(Json{{"error", {{"code", "CONFLICT"}, {"message", "库存不足"}}}}),
            FakeResponse::close(),
        };
        rig->server().answerNext(QStringLiteral("/pickup/confirm"), answers[kind]);
        PickupConfirmation c;
        c.orderId = QStringLiteral("po-1");
        const PickupSubmitResult result = runTask(rig->pickup->submitPickup(c));
        QCOMPARE(result.success, success);
        if (!error.isEmpty())
            QCOMPARE(result.error, error);
        // The transport failure has no fixed text in the table, but some message must be there to
        // show the cashier.
        if (!success)
            QVERIFY(!result.error.isEmpty());
    }
};

// The application object made here supplies the event processing that the asynchronous searches
// and QTRY_VERIFY depend on.
QTEST_MAIN(TestPickupNotifier)
#include "test_pickup_notifier.moc"
