// The QR login panel over the session notifier and the fake server, its 1 s and 2 s timers on a
// manual clock; the drawn code is read back with zbarimg.
#include "session_fixture.h"

#include "login/qr_login_panel.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <stdexcept>

// Runs the QR login panel through a ticket's life: a tap creates a ticket, a countdown ticks each
// second, a poll goes out every two seconds, and the code ends by expiry, refusal or confirmation.
// The panel reaches the session through two backend calls and reports a confirmed login through a
// callback that the tests count. Time moves only when a test advances the manual clock, while
// server answers still need the event loop, so tests advance the clock first and then wait for the
// answer.
class QrLoginPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::shared_ptr<ManualPanelClock> clock;
    std::unique_ptr<QrLoginPanel> panel;
    int successes = 0;
    int created = 0;
    bool handOverThrows = false;

    void makePanel()
    {
        // The backend and the callback capture this and read the fixture when called, so the panel
        // must not outlive the fixture.
        panel = std::make_unique<QrLoginPanel>(
            QrLoginBackend{[this] { return f->auth().createScanTicket(); },
                           [this](QString t) { return f->auth().pollScanLogin(std::move(t)); }},
            [this] {
                // Counted before the throw, so a hand-over that fails still shows as one call.
                ++successes;
                if (handOverThrows)
                    throw std::runtime_error("hand-over broke");
            },
            clock);
        panel->show();
    }
    void tap()
    {
        QWidget *placeholder = panel->findChild<QWidget *>("qrPlaceholder");
        QVERIFY(placeholder);
        QTest::mouseClick(placeholder, Qt::LeftButton);
    }
    // One second of the clock; waits for a poll that the second sent to be answered.
    void second()
    {
        // A poll started by this second may still be open or may already have reached the server,
        // so both are checked. Without the wait, the next poll tick could find the old poll open
        // and skip its own, and the exact poll counts in the tests would no longer hold.
        const int before = f->server().count("/auth/scan/poll");
        clock->advance(std::chrono::seconds(1));
        if (f->server().count("/auth/scan/poll") > before || panel->isPolling())
            QTRY_VERIFY(!panel->isPolling());
    }
    void serveTickets(int expiresIn)
    {
        f->server().on("POST", "/auth/scan/create", [this, expiresIn](const RecordedRequest &) {
            // Tickets are numbered t-1, t-2 and so on, which lets a test tell a renewed code from
            // the first.
            ++created;
            return FakeResponse::data(Json{{"ticket", "t-" + std::to_string(created)}, {"expires_in", expiresIn}});
        });
    }

private slots:
    void init()
    {
        f = std::make_unique<SessionFixture>();
        clock = std::make_shared<ManualPanelClock>();
        successes = created = 0;
        handOverThrows = false;
        f->server().on("POST", "/auth/scan/poll", FakeResponse::data(Json{{"status", "pending"}}));
        // Made last, since the panel takes the clock that was just created. Ticket creation has no
        // answer set here; tests that tap provide their own.
        makePanel();
    }
    void cleanup()
    {
        // The panel's backend calls into the fixture, so the panel goes first.
        panel.reset();
        f.reset();
    }

    void waitsForTheFirstTap()
    {
        QCOMPARE(panel->statusText(), QStringLiteral("微信二维码扫码，享 30 天超长免登录。"));
        QCOMPARE(panel->placeholderTitle(), QStringLiteral("点击生成二维码"));
        clock->advance(std::chrono::seconds(10));
        // Time alone starts nothing: without a tap, neither a ticket nor a poll is requested.
        QCOMPARE(f->server().requests().size(), 0);
    }

    void countsDownSixtySecondsWhilePolling()
    {
        serveTickets(60);
        tap();
        QCOMPARE(panel->statusText(), QStringLiteral("正在生成二维码..."));
        QTRY_VERIFY(panel->showsCode());
        QCOMPARE(panel->statusText(), QStringLiteral("二维码 60 秒后失效，请尽快扫码"));
        // The polls fall on seconds 2, 4 and so on up to 58, which makes 29 in 59 seconds.
        for (int i = 0; i < 59; ++i)
            second();
        QCOMPARE(panel->statusText(), QStringLiteral("二维码 1 秒后失效，请尽快扫码"));
        QCOMPARE(f->server().count("/auth/scan/poll"), 29);
        QVERIFY(f->server().requestsTo("/auth/scan/poll")[0].json() == (Json{{"ticket", "t-1"}}));
        second();
        QCOMPARE(panel->statusText(), QStringLiteral("二维码已过期，点上方可重新生成"));
        QCOMPARE(panel->placeholderTitle(), QStringLiteral("二维码已失效"));
        // Expiry stops both timers, the countdown and the poll.
        QCOMPARE(clock->running(), 0);
        QCOMPARE(f->server().count("/auth/scan/poll"), 29); // the tick at 60 s stopped polling first
    }

    void ticketWithoutLifeIsExpiredAtOnce()
    {
        // The answer names no lifetime, and the panel then treats the ticket as already expired
        // instead of assuming a default.
        f->server().on("POST", "/auth/scan/create", FakeResponse::data(Json{{"ticket", "t-0"}}));
        tap();
        QTRY_COMPARE(panel->statusText(), QStringLiteral("二维码已过期，点上方可重新生成"));
        QCOMPARE(panel->placeholderTitle(), QStringLiteral("二维码已失效"));
        clock->advance(std::chrono::seconds(1));
        QCOMPARE(clock->running(), 0);
        clock->advance(std::chrono::seconds(4));
        QVERIFY(f->server().sentinel());
        QCOMPARE(f->server().count("/auth/scan/poll"), 0);
    }

    // The poll of the first ticket is held until the code has been renewed; its answer then
    // counts like any other: a confirmation logs in (the shop choice follows), a refusal ends
    // the shown code. While it is open no second poll goes out.
    void lateAnswerForTheRenewedTicketCounts_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("refused") << false;
    }
    void lateAnswerForTheRenewedTicketCounts()
    {
        QFETCH(bool, confirm);
        // Three seconds leave room for one poll at second 2 and then expiry at second 3, while
        // that poll is still held.
        serveTickets(3);
        Json confirmed = loginAnswer(f->shops);
        confirmed["status"] = "confirmed";
        f->server().on("POST", "/auth/scan/poll", [confirm, confirmed](const RecordedRequest &r) {
            // Only the first ticket gets the answer under test. Any other would stay pending, so
            // the outcome can come from the late poll alone.
            if (r.json()["ticket"] != "t-1")
                return FakeResponse::data(Json{{"status", "pending"}});
            return confirm ? FakeResponse::data(confirmed) : FakeResponse::error(404, "NOT_FOUND", "二维码已失效，请重新生成");
        });
        // Holds the first poll until the test lets it go (a restart at 0); awaited as a timer, since
        // awaiting the private-signal timeout itself trips the undefined-behaviour check.
        QTimer gate;
        gate.setSingleShot(true);
        // An hour is far longer than the test takes, so the gate opens only through the later
        // start(0).
        gate.start(std::chrono::hours(1));
        panel = std::make_unique<QrLoginPanel>(
            QrLoginBackend{[this] { return f->auth().createScanTicket(); },
                           [this, &gate](QString t) -> QCoro::Task<ScanPollOutcome> {
                               // Only the poll of t-1 waits, and it waits before the request is
                               // sent. That is why the server has counted no poll at all until the
                               // gate opens.
                               if (t == QLatin1String("t-1"))
                                   co_await gate;
                               auto polling = f->auth().pollScanLogin(t);
                               co_return co_await polling;
                           }},
            [this] { ++successes; }, clock);
        panel->show();

        tap();
        QTRY_VERIFY(panel->showsCode());
        clock->advance(std::chrono::seconds(2)); // the poll of t-1 starts and is held
        QVERIFY(panel->isPolling());
        clock->advance(std::chrono::seconds(1)); // t-1 expires
        QCOMPARE(panel->placeholderTitle(), QStringLiteral("二维码已失效"));
        tap();
        QTRY_VERIFY(panel->showsCode());
        // The countdown and the poll timer of t-2 are both running, although the poll of t-1 is
        // still open.
        QCOMPARE(clock->running(), 2);
        clock->advance(std::chrono::seconds(2)); // t-2's tick finds the old poll open
        // Two of the three seconds of t-2 have passed. The countdown went on as usual; only the
        // poll due at this tick was left out.
        QCOMPARE(panel->statusText(), QStringLiteral("二维码 1 秒后失效，请尽快扫码"));
        QCOMPARE(f->server().count("/auth/scan/poll"), 0);

        gate.start(0);
        QTRY_VERIFY(!panel->isPolling());
        // One request in total: the held poll of t-1. The skipped tick is not made up for later.
        QCOMPARE(f->server().requestsTo("/auth/scan/poll").size(), 1);
        // Either answer ends the code on show, so both timers stop even though the answer was for
        // the older ticket.
        QCOMPARE(clock->running(), 0);
        if (confirm) {
            QCOMPARE(successes, 1);
            QVERIFY(f->auth().state().selectingShop);
            QCOMPARE(f->auth().state().shops.size(), 2);
        } else {
            QCOMPARE(successes, 0);
            QCOMPARE(panel->statusText(), QStringLiteral("二维码已失效，请重新生成"));
            QCOMPARE(panel->placeholderTitle(), QStringLiteral("二维码已失效"));
        }
    }

    void refusedTicketShowsServerMessage()
    {
        serveTickets(60);
        // A refusal from the server is final: its message replaces the countdown and polling
        // stops, unlike the unusable answer in the next test.
        f->server().on("POST", "/auth/scan/poll", FakeResponse::error(410, "NOT_FOUND", "二维码已被使用"));
        tap();
        QTRY_VERIFY(panel->showsCode());
        clock->advance(std::chrono::seconds(2));
        QTRY_COMPARE(panel->statusText(), QStringLiteral("二维码已被使用"));
        QCOMPARE(panel->placeholderTitle(), QStringLiteral("二维码已失效"));
        QCOMPARE(clock->running(), 0);
    }

    void brokenPollAnswerKeepsPolling()
    {
        QStringList console;
        // The capture writes into console, so it is declared after the list and destroyed before
        // it.
        DebugConsoleCapture capture([&console](const QString &line) { console << line; });
        serveTickets(60);
        // Says confirmed but carries no login data, so the poll fails. The panel logs this and
        // tries again at the next tick, two polls in four seconds, and keeps the code on show.
        f->server().on("POST", "/auth/scan/poll", FakeResponse::data(Json{{"status", "confirmed"}}));
        tap();
        QTRY_VERIFY(panel->showsCode());
        second();
        second();
        QCOMPARE(f->server().count("/auth/scan/poll"), 1);
        second();
        second();
        QCOMPARE(f->server().count("/auth/scan/poll"), 2);
        QVERIFY(panel->showsCode());
        QCOMPARE(successes, 0);
        const QStringList failures = console.filter(QStringLiteral("[ScanLogin] poll failed: "));
        QCOMPARE(failures.size(), 2);
        QVERIFY(failures[0].startsWith(QStringLiteral("[ScanLogin] poll failed: ")));
    }

    void creationFailureIsShown()
    {
        f->server().on("POST", "/auth/scan/create", FakeResponse::error(500, "INTERNAL", "服务繁忙"));
        tap();
        QTRY_COMPARE(panel->statusText(), QStringLiteral("获取二维码失败：服务繁忙"));
        // No code was ever shown, so the placeholder returns to its first wording and not to the
        // expired one.
        QCOMPARE(panel->placeholderTitle(), QStringLiteral("点击生成二维码"));
        QCOMPARE(clock->running(), 0);
    }

    void confirmationCallsSuccessOnceAndStops()
    {
        serveTickets(60);
        Json confirmed = loginAnswer(f->shops);
        confirmed["status"] = "confirmed";
        f->server().on("POST", "/auth/scan/poll", FakeResponse::data(confirmed));
        tap();
        QTRY_VERIFY(panel->showsCode());
        second();
        second();
        QTRY_COMPARE(successes, 1);
        QCOMPARE(clock->running(), 0);
        QVERIFY(f->auth().state().selectingShop);
        // Ten more seconds would allow five further polls; the stopped timers keep the callback
        // from running twice.
        clock->advance(std::chrono::seconds(10));
        QCOMPARE(successes, 1);
    }

    void failingHandOverIsReportedAndANewCodeCanBeMade()
    {
        // The watch is set up before anything can throw, so the error is caught when the callback
        // breaks.
        ZoneErrorWatch zone(f->home());
        serveTickets(60);
        Json confirmed = loginAnswer(f->shops);
        confirmed["status"] = "confirmed";
        f->server().on("POST", "/auth/scan/poll", FakeResponse::data(confirmed));
        handOverThrows = true;
        tap();
        QTRY_VERIFY(panel->showsCode());
        second();
        second();
        QTRY_VERIFY(zone.reported(QStringLiteral("hand-over broke")));
        QCOMPARE(successes, 1);
        QCOMPARE(clock->running(), 0);
        // A poll flag left set by the exception would block each later poll, including those of
        // the new code.
        QVERIFY(!panel->isPolling());
        // Not a dead code: the placeholder offers a new one.
        QCOMPARE(panel->placeholderTitle(), QStringLiteral("二维码已失效"));
        tap();
        QTRY_VERIFY(panel->showsCode());
        QCOMPARE(created, 2);
        // The second ticket has its own countdown and poll timer running, so the panel has fully
        // recovered.
        QCOMPARE(clock->running(), 2);
    }

    void drawnCodeDecodesToTheTicket()
    {
        const QString zbar = QStandardPaths::findExecutable("zbarimg");
        // The check needs an outside program, so a machine without it skips the test and does not
        // fail it.
        if (zbar.isEmpty())
            QSKIP("zbarimg is not installed");
        f->server().on("POST", "/auth/scan/create",
                       FakeResponse::data(Json{{"ticket", "scan-7f3a9c2e41b04d7e"}, {"expires_in", 60}}));
        tap();
        QTRY_VERIFY(panel->showsCode());
        const QPixmap code = panel->findChild<QLabel *>("qrCode")->pixmap();
        QVERIFY(!code.isNull());
        QTemporaryDir dir;
        const QString file = dir.filePath("code.png");
        // A QR reader needs a light margin around the code, so the picture gets 20 white pixels on
        // each side. A new QImage has undefined content, which is why it is filled first.
        QImage framed(code.size() + QSize(40, 40), QImage::Format_RGB32);
        framed.fill(Qt::white);
        // The temporary painter is destroyed at the end of this statement, so drawing is finished
        // before the image is saved.
        QPainter(&framed).drawPixmap(20, 20, code);
        QVERIFY(framed.save(file));
        QProcess p;
        // With --raw the program prints the content without the symbol type in front; the line
        // break at the end is trimmed before comparing.
        p.start(zbar, {"--raw", "-q", file});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("scan-7f3a9c2e41b04d7e"));
        // Level L: the smallest version that holds 21 bytes at L is version 2 (25 modules).
        QCOMPARE(encodeQrCode(QStringLiteral("scan-7f3a9c2e41b04d7e")).width(), 25);
    }
};

QTEST_MAIN(QrLoginPanelTest)
#include "test_qr_login_panel.moc"
