// The conveyor at pickup against a real UDP socket on 127.0.0.1: the run brings the ticked
// garments in hanger order with its countdowns (stepped by the test), stops on "停止", ends on a
// failed send, and the single send of one garment's hangers.
#include "pickup_rig.h"

#include "core/error_handlers.h"
#include "tests/core/run_task.h"
#include "shelving/conveyor_client.h"
#include "shelving/conveyor_frame.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>

namespace {

// The controller: every datagram that reaches it, as the hanger numbers of line A frames.
class Controller : public QObject {
public:
    Controller()
    {
        // Port 0 lets the system choose a free port, which port() then reports to the conveyor
        // settings.
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            // One readyRead may stand for several datagrams, so the loop drains the socket before
            // returning.
            while (socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(datagram.data(), datagram.size());
                frames << datagram;
                int hanger = -1;
                // Decodes by search: it builds the line A frame of each number from 0 to 9999 and
                // stops at the first that equals the datagram. A frame that matches none is
                // recorded as -1, so a malformed send shows up in the list instead of vanishing.
                for (int n = 0; n <= 9999 && hanger < 0; ++n)
                    if (buildHangerFrameLineA(n) == datagram)
                        hanger = n;
                hangers << hanger;
            }
        });
    }
    int port() const { return socket.localPort(); }
    QUdpSocket socket;
    QList<QByteArray> frames;
    QList<int> hangers;
};

// Holds the page's task in its own coroutine frame until the page closes. The order and
// environment are taken by value because the caller's copies may be gone by then.
QCoro::Task<> openAndKeep(QWidget *host, Json order, PickupEnv env)
{
    auto opened = openPickupOrderDialog(host, std::move(order), std::move(env));
    co_await opened;
}

} // namespace

// Each test gets a fresh rig and controller, while the stepped waits and the toast list are
// members of the one test object and carry over unless init() clears them. Sends travel over the
// real socket, so their arrival is polled with QTRY_COMPARE, whereas countdown seconds pass only
// through waits.step().
class TestPickupConveyor : public QObject {
    Q_OBJECT
    std::unique_ptr<PickupRig> rig;
    std::unique_ptr<Controller> controller;
    SteppedWaits waits;
    QStringList toasts;

    // Opens the order with the conveyor pointed at the controller's port and the waits under test
    // control. An empty sender still reaches the controller, as the tests without their own sender
    // show. The result is null if the top page is not a pickup page.
    PickupOrderDialog *open(const Json &order, HangerSender send = {})
    {
        PickupEnv env = rig->env();
        const int port = controller->port();
        env.conveyorSettings = [port] { return std::optional<ConveyorSettings>(ConveyorSettings{QStringLiteral("127.0.0.1"), port}); };
        env.conveyor.wait = waits.wait();
        env.conveyor.send = std::move(send);
        spawnGuarded(openAndKeep(&rig->window(), order, env));
        flushWidgetEvents();
        return qobject_cast<PickupOrderDialog *>(rig->overlay().topPage());
    }

    // Looked up on each call, so it gives null once the run's dialog is no longer on top instead
    // of a stale pointer.
    ConveyorRunDialog *runDialog() const { return qobject_cast<ConveyorRunDialog *>(rig->overlay().topDialog()); }

private slots:
    void init()
    {
        rig = std::make_unique<PickupRig>();
        controller = std::make_unique<Controller>();
        // Lengths left from an earlier test would spoil the counts of 14 and 1 checked below.
        waits.lengthsMs.clear();
        waits.pending = 0;
        toasts.clear();
        // Collects each toast in order, so a test can check both the last message and that some
        // message never came.
        connect(&rig->overlay(), &Overlay::toastShown, this, [this](const QString &text) { toasts << text; });
        rig->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig->window()));
    }
    void cleanup()
    {
        // A test that failed midway may leave a run suspended. Releasing its waits, including the
        // new ones each step starts, lets it finish while the overlay and page still exist.
        while (waits.pending)
            waits.step();
        // The rig goes before the controller, so the socket outlives the page that sends to it.
        rig.reset();
        controller.reset();
    }

    void runBringsGarmentsInHangerOrder()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-1"));
        QVERIFY(page && page->conveyorButton());
        QTest::mouseClick(page->conveyorButton(), Qt::LeftButton);
        // With nothing ticked the button answers with a toast and starts no run.
        QCOMPARE(toasts.last(), QStringLiteral("请至少勾选一件衣物"));
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        flushWidgetEvents();
        QTest::mouseClick(page->conveyorButton(), Qt::LeftButton);

        // Shelves 40, 3 and 12: 3 first, then the 10-second countdown.
        QTRY_COMPARE(waits.pending, 1);
        QVERIFY(rig->overlay().isShown(QStringLiteral("conveyor_pickup")));
        QTRY_COMPARE(controller->hangers, QList<int>{3});
        QCOMPARE(runDialog()->titleText(), QStringLiteral("输送线操作中 (1/3)"));
        QCOMPARE(runDialog()->currentText(), QStringLiteral("当前: 3 号"));
        QCOMPARE(runDialog()->countdownText(), QStringLiteral("下一件倒计时 10 秒"));
        saveScreenshot(&rig->window(), QStringLiteral("pickup_conveyor_run.png"), 10);
        // The first countdown is ten waits of one second. The label starts at 10, the nine steps
        // here bring it from 9 to 1, and the step after the loop ends the tenth wait and lets the
        // second garment go.
        for (int s = 9; s >= 1; --s) {
            waits.step();
            QTRY_COMPARE(waits.pending, 1);
            QCOMPARE(runDialog()->countdownText(), QStringLiteral("下一件倒计时 %1 秒").arg(s));
        }
        // Still only hanger 3: the next send must not happen before the countdown has run out.
        QCOMPARE(controller->hangers, QList<int>{3});
        waits.step();
        // 12, then a 4-second countdown.
        QTRY_COMPARE(waits.pending, 1);
        QTRY_COMPARE(controller->hangers, (QList<int>{3, 12}));
        QCOMPARE(runDialog()->titleText(), QStringLiteral("输送线操作中 (2/3)"));
        QCOMPARE(runDialog()->countdownText(), QStringLiteral("下一件倒计时 4 秒"));
        for (int i = 0; i < 4; ++i) {
            // Waiting for the next pending wait before each step matters, because a step with
            // nothing pending would be lost and the run would hang.
            QTRY_COMPARE(waits.pending, 1);
            waits.step();
        }
        // 40, no countdown after the last garment.
        QTRY_VERIFY(!rig->overlay().isShown(QStringLiteral("conveyor_pickup")));
        QCOMPARE(controller->hangers, (QList<int>{3, 12, 40}));
        // Ten seconds after the first garment plus four after the second make 14 waits; the third
        // adds none.
        QCOMPARE(waits.lengthsMs.size(), 14);
        QVERIFY(std::all_of(waits.lengthsMs.begin(), waits.lengthsMs.end(), [](qint64 ms) { return ms == 1000; }));
        QCOMPARE(toasts.last(), QStringLiteral("输送线依次转动完成，共 3 件"));
    }

    void stopDuringTheFirstCountdown()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-1"));
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        flushWidgetEvents();
        QTest::mouseClick(page->conveyorButton(), Qt::LeftButton);
        QTRY_COMPARE(waits.pending, 1);
        // The click only requests the stop. The run is suspended in its current second and notices
        // the request when that wait ends, so one step is needed and just one wait is recorded.
        QTest::mouseClick(runDialog()->findChild<QPushButton *>(QStringLiteral("conveyorRunStop")), Qt::LeftButton);
        waits.step(); // the running second ends, then the run stops
        QTRY_VERIFY(!rig->overlay().isShown(QStringLiteral("conveyor_pickup")));
        QCOMPARE(toasts.last(), QStringLiteral("已停止输送线操作"));
        QCOMPARE(controller->hangers, QList<int>{3});
        QCOMPARE(waits.pending, 0);
        QCOMPARE(waits.lengthsMs.size(), 1);
    }

    void failedSendEndsTheRun()
    {
        // Counts sends across the run. The sender holds it by reference, so it has to outlive the
        // run, which ends before this test returns.
        int calls = 0;
        HangerSender send = [&calls](QString ip, int port, int hanger) {
            // The second garment goes to an address that is none.
            return sendPickupHangerCommand(++calls == 2 ? QStringLiteral("300.1.1.1") : ip, port, hanger);
        };
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-1"), send);
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        flushWidgetEvents();
        QTest::mouseClick(page->conveyorButton(), Qt::LeftButton);
        // The first garment succeeds, so its full ten-second countdown has to pass before the
        // second send is tried and fails.
        for (int i = 0; i < 10; ++i) {
            QTRY_COMPARE(waits.pending, 1);
            waits.step();
        }
        QTRY_VERIFY(!rig->overlay().isShown(QStringLiteral("conveyor_pickup")));
        QCOMPARE(controller->hangers, QList<int>{3});
        QVERIFY2(toasts.last().startsWith(QStringLiteral("输送线操作失败: ")), qPrintable(toasts.last()));
        QVERIFY(toasts.last().contains(QStringLiteral("300.1.1.1")));
        // A failure must be reported as a failure only, not also as a stop by the user.
        QVERIFY(!toasts.contains(QStringLiteral("已停止输送线操作")));
    }

    void planKeepsTickedPickableGarmentsWithNumbers()
    {
        Json order = PickupRig::demoOrder("po-1");
        order["shelves"][0]["name"] = "临时架"; // the coat's shelf holds no digit
        // The line's status is stored twice, in the order's lines and in the copy inside its shelf
        // entry. Both are set to collected so that neither can make pl-103 count as pickable.
        order["order_lines"][2]["service_status"] = "已取衣";
        order["shelves"][2]["order_line"]["service_status"] = "已取衣";
        PickupOrderDialog *page = open(order);
        // Ticks are written straight into the state because the row of a collected garment accepts
        // no click. Of the two, pl-101 has no hanger number and pl-103 is already collected, so
        // the plan comes out empty.
        page->state().tickedLineIds = {QStringLiteral("pl-101"), QStringLiteral("pl-103")};
        runTask(runConveyorForSelection(page->sharedState(), page, rig->env().conveyor));
        QCOMPARE(toasts.last(), QStringLiteral("所选衣物没有可识别的货架号"));
        QVERIFY(!rig->overlay().isShown(QStringLiteral("conveyor_pickup")));

        // One garment: its numbers, no countdown, a count of 1.
        page->state().tickedLineIds = {QStringLiteral("pl-102")};
        runTask(runConveyorForSelection(page->sharedState(), page, {HangerSender(), waits.wait()}));
        QCOMPARE(controller->hangers, QList<int>{3});
        QVERIFY(waits.lengthsMs.isEmpty());
        QCOMPARE(toasts.last(), QStringLiteral("输送线依次转动完成，共 1 件"));

        // With the settings removed from the open page, the run is refused with a hint where to
        // enter the device IP.
        page->state().conveyorSettings.reset();
        runTask(runConveyorForSelection(page->sharedState(), page, {}));
        QCOMPARE(toasts.last(), QStringLiteral("请先在 管理 → 打印机配置 → 输送线 中填写设备 IP"));
    }

    void singleSendOfOneGarment()
    {
        Json order = PickupRig::demoOrder("po-1");
        // Gives the coat a second shelf entry, so one garment hangs on 7 and 8 and its button has
        // to send two frames.
        order["shelves"].push_back(Json{{"name", "8号"}, {"status", "已上架"}, {"order_line", order["order_lines"][0]}});
        order["shelves"][0]["name"] = "7号";
        PickupOrderDialog *page = open(order);
        QWidget *coat = page->rowOf(QStringLiteral("pl-101"));
        auto *turn = coat->findChild<QPushButton *>(QStringLiteral("pickupTurnConveyor"));
        QVERIFY(turn);
        QTest::mouseClick(turn, Qt::LeftButton);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.last(), QStringLiteral("指令已发送，输送线滚动到 7、8 号"));
        QCOMPARE(controller->hangers, (QList<int>{7, 8}));
        QCOMPARE(controller->frames.first(), buildHangerFrameLineA(7));

        // A shelf name without digits yields no hanger number, so the user gets a message and
        // nothing is sent.
        runTask(sendLineToConveyor(page->sharedState(), page, {QStringLiteral("临时")}, {}));
        QCOMPARE(toasts.last(), QStringLiteral("货架号无法识别，无法控制输送线"));
        HangerSender broken = [](QString, int port, int hanger) { return sendPickupHangerCommand(QStringLiteral("x"), port, hanger); };
        runTask(sendLineToConveyor(page->sharedState(), page, {QStringLiteral("5")}, {broken, {}}));
        QVERIFY(toasts.last().startsWith(QStringLiteral("输送线指令发送失败: ")));
        // The list still holds only the two frames of the first click: neither the unreadable name
        // nor the failing sender reached the controller.
        QCOMPARE(controller->hangers, (QList<int>{7, 8}));
    }
};

QTEST_MAIN(TestPickupConveyor)
#include "test_pickup_conveyor.moc"
