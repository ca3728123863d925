// The change-card page against the development server program: an order created there is paid
// again with another card of its client, as `scripts/run --demo` serves it.
#include "session_fixture.h"

#include "payment/change_card_payment_dialog.h"
#include "core/error_handlers.h"
#include "server/api_client.h"
#include "server/token_seal.h"
#include "ui/overlay.h"

#include "tests/testkit/screenshots.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

// Each test gets its own server process, session and fixture, so orders made in one are not seen
// by another.
class TestChangeCardDevServer : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    // Held as a member so that cleanup() can stop the server even when a check ends the test
    // early.
    std::unique_ptr<QProcess> process;
    std::unique_ptr<SessionServices> session;

    QString startServer()
    {
        process = std::make_unique<QProcess>();
        return startDevServer(*process);
    }

private slots:
    void init() { f = std::make_unique<SessionFixture>(); }
    void cleanup()
    {
        // The session goes first, while the server it talks to and the fixture it was built from
        // still exist.
        session.reset();
        if (process) {
            process->kill();
            // Waits up to five seconds for the killed process to end, because destroying a
            // QProcess that still runs warns and blocks.
            process->waitForFinished(5000);
        }
        process.reset();
        f.reset();
    }

    void orderPaidAgainWithAnotherCard()
    {
        const QString base = startServer();
        QVERIFY(!base.isEmpty());
        session = demoShopSession(*f, base);
        QVERIFY(session);
        // The order is worth 100 and was paid with 85; the amounts checked below follow from these
        // two.
        const QString orderId = createDemoOrder(session->apiClient(), 100, 85);
        QVERIFY(!orderId.isEmpty());

        QWidget window;
        window.resize(1024, 768);
        Overlay *overlay = Overlay::install(&window);
        QStringList toasts;
        connect(overlay, &Overlay::toastShown, this, [&toasts](const QString &text) { toasts << text; });
        window.show();
        bool closed = false;
        // The pointers and the id are parameters, so they are kept in the coroutine frame across
        // the wait. The flag is set once the page has closed.
        spawnGuarded([](QWidget *host, ApiClient *api, QString id, bool *done) -> QCoro::Task<> {
            ChangeCardPaymentEnv env;
            env.api = api;
            auto opened = openChangeCardPayment(host, env, id);
            co_await opened;
            *done = true;
        }(&window, &session->apiClient(), orderId, &closed));
        // A QPointer turns null when the page is destroyed, which closing it may do.
        QPointer<ChangeCardPaymentDialog> page = window.findChild<ChangeCardPaymentDialog *>();
        QVERIFY(page);
        QTRY_VERIFY(!page->state().loadingCards);
        QVERIFY(!page->state().loadError);

        // The order's own card 1001 is left out; the shop's own card comes before the other shop's.
        QComboBox *combo = page->cardCombo();
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("1008（8折卡，余额 ¥320.00）"));
        QCOMPARE(combo->itemText(1), QStringLiteral("2010（9折卡，余额 ¥500.00）  发卡门店：演示二店"));

        combo->setCurrentIndex(0);
        // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the
        // test emits it itself.
        emit combo->activated(0);
        QTRY_VERIFY(page->state().preview.has_value());
        flushWidgetEvents();
        // The 8折 card pays 100 × 0.8 = 80.00, which is 85 − 80 = 5.00 less than before.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("newAmount"))->text(), QStringLiteral("¥80.00"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("diffText"))->text(), QStringLiteral("差价 ¥5.00（少付）"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("originalAmount"))->text(), QStringLiteral("¥85.00"));

        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(closed);
        // The number is made by the server during the run, so only its shape is checked: twelve
        // digits and the suffix T1.
        QTRY_VERIFY(!toasts.filter(QRegularExpression(QStringLiteral("^换卡支付成功，新订单 XD\\d{12}-T1$"))).isEmpty());
    }
};

QTEST_MAIN(TestChangeCardDevServer)
#include "test_change_card_devserver.moc"
