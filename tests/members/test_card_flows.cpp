// A card's flows page by page over the fake server: the paging rules, the answer forms, a failed
// page that is asked for again, a refresh that supersedes a late answer, and the reset on a shop
// change.

#include "member_fixture.h"
#include "run_task.h"

#include "members/card_flows.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"

#include <QFloat16>
#include <QTest>

namespace {

// Members are destroyed from the last to the first, so the provider goes before the client and the
// shop that its lambda and pointer refer to. The lambdas hold `this`, so a Rig has to stay where
// it was built.
struct Rig {
    FakeServer server;
    CurrentShopProvider shop;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<CardFlowsProvider> provider;
    int totalFlows = 45;

    Rig()
    {
        server.listen();
        Shop s;
        s.id = QStringLiteral("s1");
        // Set before the provider exists, so the only shop change a provider can notice is one
        // that a test makes itself.
        shop.set(s);
        client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
        provider = std::make_unique<CardFlowsProvider>([this] { return client.get(); }, &shop);
        // The handler reads `totalFlows` at each request, not at registration, so a test may still
        // change it after building the Rig and before loading.
        server.on("GET", QStringLiteral("/cards/flows"), [this](const RecordedRequest &request) {
            const int page = request.queryValue(QStringLiteral("page")).toInt();
            // Rows are numbered from 1 in pages of 20: page 3 starts at (3 - 1) * 20 + 1 = 41. The
            // size is fixed here; the `page_size` of the request is not read.
            const int first = (page - 1) * 20 + 1;
            // With 45 flows page 3 holds 45 - 41 + 1 = 5 rows, and with 40 it holds 0. A page
            // further out would come out negative, such as 45 - 61 + 1 = -15, and is clamped to an
            // empty one.
            const int count = std::clamp(totalFlows - first + 1, 0, 20);
            return FakeResponse::json(Json{{"data", flowsPage(first, count, totalFlows)}});
        });
    }
    CardFlowsNotifier *flows() { return provider->flows(QStringLiteral("k1")); }
    // Page numbers in the order the server recorded the requests. Refused requests are listed too,
    // which is how a repeated page shows up as "4", "4".
    QStringList pagesAsked() const
    {
        QStringList pages;
        for (const RecordedRequest &r : server.requestsTo(QStringLiteral("/cards/flows")))
            pages << r.queryValue(QStringLiteral("page"));
        return pages;
    }
};

} // namespace

// Each test builds its own Rig, so no rows, recorded requests or replaced handlers carry over.
// `runTask` brings a load to its end before the state is read; a test that wants to look at a load
// in progress keeps the task and runs it later.
class TestCardFlows : public QObject {
    Q_OBJECT

private slots:
    void fortyFiveFlowsInThreePages()
    {
        Rig rig;
        CardFlowsNotifier *flows = rig.flows();
        runTask(flows->loadCardFlows(true));
        QCOMPARE(flows->state().flows.size(), 20);
        QVERIFY(flows->state().hasMore);
        QCOMPARE(flows->state().total, 45);
        // These two loads take pages 2 and 3, adding 20 and then 5 rows. The short third page is
        // what ends the paging.
        runTask(flows->loadCardFlows(false));
        runTask(flows->loadCardFlows(false));
        QCOMPARE(flows->state().flows.size(), 45);
        QVERIFY(!flows->state().hasMore);
        QCOMPARE(flows->state().flows.last().id, QStringLiteral("f45"));
        runTask(flows->loadCardFlows(false)); // no page left: nothing asked
        const RecordedRequest &first = rig.server.requestsTo(QStringLiteral("/cards/flows")).first();
        QCOMPARE(first.queryValue(QStringLiteral("card_id")), QStringLiteral("k1"));
        QCOMPARE(first.queryValue(QStringLiteral("page_size")), QStringLiteral("20"));
        QCOMPARE(rig.pagesAsked(), QStringList({"1", "2", "3"}));
    }

    // Forty flows fill two pages exactly. After the second, `hasMore` is still true although 40 of
    // 40 rows are held, so a full page counts as "maybe more" and the total is not used to stop.
    // The third request gets an empty page, which clears `hasMore` and still moves `page` on to 3.
    void fortyFlowsEndOnAnEmptyPage()
    {
        Rig rig;
        rig.totalFlows = 40;
        CardFlowsNotifier *flows = rig.flows();
        runTask(flows->loadCardFlows(true));
        runTask(flows->loadCardFlows(false));
        QVERIFY(flows->state().hasMore);
        runTask(flows->loadCardFlows(false));
        QCOMPARE(flows->state().flows.size(), 40);
        QVERIFY(!flows->state().hasMore);
        QCOMPARE(flows->state().page, 3);
    }

    void loadMoreWhileLoadingDoesNothing()
    {
        Rig rig;
        CardFlowsNotifier *flows = rig.flows();
        runTask(flows->loadCardFlows(true));
        // The task is kept, not run to its end. The state already says loading on the next line,
        // so the call does its first part at once and the second load below meets a busy notifier.
        auto more = flows->loadCardFlows(false);
        QCOMPARE(flows->state().status, CardFlowStatus::loading);
        runTask(flows->loadCardFlows(false));
        // Page 2 arrives only here. Had the load in between been sent, `pagesAsked` would show a
        // third entry.
        runTask(std::move(more));
        QCOMPARE(rig.pagesAsked(), QStringList({"1", "2"}));
        QCOMPARE(flows->state().flows.size(), 40);
    }

    // An empty `error` means the load must succeed, and only then is `total` compared. Otherwise
    // `error` is the beginning of the expected message.
    void answerForms_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("total");
        // A total written as text is still read as a number, while a real one in the next row is
        // not and gives 0. That next row also shows null flows passing as an empty list.
        QTest::newRow("total as text") << QByteArray(R"({"data":{"data":{"flows":[],"total":"57"}}})") << 200 << "" << 57;
        QTest::newRow("total as real") << QByteArray(R"({"data":{"data":{"flows":null,"total":57.0}}})") << 200 << "" << 0;
        QTest::newRow("no inner data") << QByteArray(R"({"data":{"flows":[]}})") << 200 << "加载流水失败" << 0;
        // One flow that can't be read fails the whole page instead of being left out.
        QTest::newRow("a flow of a wrong kind") << QByteArray(R"({"data":{"data":{"flows":[{"funds":"3"}]}}})") << 200
                                                << "获取流水失败: " << 0;
        // The HTTP status is 200 here, so the failure comes from the error object in the body,
        // whose message ends up behind the prefix.
        QTest::newRow("an error object") << QByteArray(R"({"error":{"code":"INTERNAL","message":"库忙"}})") << 200
                                         << "获取流水失败: 库忙" << 0;
    }
    void answerForms()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(int, total);
        Rig rig;
        // Takes the place of the paging handler that the Rig registered for the same path.
        rig.server.on("GET", QStringLiteral("/cards/flows"), FakeResponse::raw(body, status, "application/json"));
        CardFlowsNotifier *flows = rig.flows();
        runTask(flows->loadCardFlows(true));
        if (error.isEmpty()) {
            QCOMPARE(flows->state().status, CardFlowStatus::success);
            QCOMPARE(flows->state().total, total);
        } else {
            QCOMPARE(flows->state().status, CardFlowStatus::error);
            // Only the beginning is compared because the reason after the colon is not fixed for a
            // flow of a wrong kind.
            QVERIFY2(flows->state().error->startsWith(error), qPrintable(*flows->state().error));
            // A failed load must leave `hasMore` set, or the page could not be asked for again.
            QVERIFY(flows->state().hasMore);
        }
    }

    // A failed page keeps the rows and is asked for again, not the page after the first.
    void failedPageIsAskedAgain()
    {
        Rig rig;
        // With 100 flows page 4 is a full page, so the repeated load has 20 rows to add: 60 become
        // 80.
        rig.totalFlows = 100;
        CardFlowsNotifier *flows = rig.flows();
        runTask(flows->loadCardFlows(true));
        runTask(flows->loadCardFlows(false));
        runTask(flows->loadCardFlows(false));
        // Only the next request fails; the one after it reaches the paging handler again.
        rig.server.failNext(QStringLiteral("/cards/flows"), 500);
        runTask(flows->loadCardFlows(false));
        QCOMPARE(flows->state().status, CardFlowStatus::error);
        QCOMPARE(flows->state().flows.size(), 60);
        runTask(flows->loadCardFlows(false));
        QCOMPARE(rig.pagesAsked(), QStringList({"1", "2", "3", "4", "4"}));
        QCOMPARE(flows->state().flows.size(), 80);
        // Index 60 is the first row of page 4, (4 - 1) * 20 + 1 = 61. It shows that no row was
        // skipped or added twice around the failure.
        QCOMPARE(flows->state().flows[60].id, QStringLiteral("f61"));
    }

    // The first refresh answers late: the newer one stays on the list.
    void lateAnswerOfAnEarlierRefreshIsDropped()
    {
        Rig rig;
        CardFlowsNotifier *flows = rig.flows();
        // A one-time delayed answer of three rows numbered from 900. It differs from the usual
        // page in size and ids, so it would be noticed if it reached the list.
        rig.server.answerNext(QStringLiteral("/cards/flows"),
                              FakeResponse::json(Json{{"data", flowsPage(900, 3, 3)}}).after(300));
        auto first = flows->loadCardFlows(true);
        // The first request must have reached the server before the second is sent, otherwise the
        // second could take the delayed answer meant for the first.
        QTRY_COMPARE(rig.server.count(QStringLiteral("/cards/flows")), 1);
        runTask(flows->loadCardFlows(true));
        QCOMPARE(flows->state().flows.size(), 20);
        // Runs the superseded refresh to its end, so its answer has arrived when the rows are
        // compared once more.
        runTask(std::move(first));
        QCOMPARE(flows->state().flows.size(), 20);
        QCOMPARE(flows->state().flows.first().id, QStringLiteral("f1"));
    }

    void shopChangeReturnsToIdle()
    {
        Rig rig;
        CardFlowsNotifier *flows = rig.flows();
        runTask(flows->loadCardFlows(true));
        // The same shop is set again, and even that counts as a change and clears the rows.
        rig.shop.set(rig.shop.value());
        QCOMPARE(flows->state().status, CardFlowStatus::idle);
        QVERIFY(flows->state().flows.isEmpty());
        // The reset empties the state but keeps the notifier, so a pointer fetched earlier still
        // belongs to card k1.
        QCOMPARE(rig.provider->flows(QStringLiteral("k1")), flows);
    }

    void undoReloadsOrFailsWithTheReason()
    {
        Rig rig;
        CardFlowsNotifier *flows = rig.flows();
        rig.server.on("POST", QStringLiteral("/cards/rollback-charge"), FakeResponse::data({{"status", "done"}}));
        QVERIFY(runTask(flows->rollbackCardFlow(QStringLiteral("f3"))));
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/cards/rollback-charge")).first().json(),
                 Json({{"card_id", "k1"}, {"flow_id", "f3"}}));
        // The test never loaded the list itself; these 20 rows come from the reload that follows a
        // successful undo.
        QCOMPARE(flows->state().flows.size(), 20);
        // This answer has a message and no status "done". The undo then throws, with that message
        // as the reason.
        rig.server.on("POST", QStringLiteral("/cards/rollback-charge"), FakeResponse::data({{"message", "已结算"}}));
        try {
            runTask(flows->rollbackCardFlow(QStringLiteral("f3")));
            QFAIL("no failure");
        } catch (const ApiError &error) {
            QCOMPARE(error.message, QStringLiteral("已结算"));
        }
    }
};

// The main made here runs without a GUI. The .moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCardFlows)
#include "test_card_flows.moc"
