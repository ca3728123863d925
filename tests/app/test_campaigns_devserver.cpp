// The campaign tiles against the development server program, as `scripts/run --demo` serves
// them: the management centre opens "活动促销" and "活动报表" (and "货架规则" once its page is
// registered), a campaign switched off there is no longer offered on the payment page of a new
// order.
#include "session_fixture.h"

#include "admin/management_center.h"
#include "app/app_scope.h"
#include "app/home_tabs.h"
#include "campaigns/campaign_admin_state.h"
#include "campaigns/campaign_eligibility_provider.h"
#include "core/error_handlers.h"
#include "coupons/campaign_list_page.h"
#include "coupons/campaign_report_page.h"
#include "payment/order_payment_page.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/token_seal.h"
#include "ui/overlay.h"

#include "tests/testkit/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>


// Runs the campaign screens against a development server process and follows one campaign from the
// management centre to the payment page. A first order shows that the campaign is offered; it is
// then switched off on the list page, and a second order of the same amount shows that it is gone
// while another campaign remains. Both payment pages and the management centre work from one
// AppScope, so they share the session and the current shop. The order of steps matters, since the
// first order proves that the switch made the difference.
class TestCampaignsDevServer : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    // Kept as a member so that cleanup() can stop the server even when a failed check has left the
    // test early.
    std::unique_ptr<QProcess> process;

    QString startServer()
    {
        process = std::make_unique<QProcess>();
        return startDevServer(*process);
    }

    // The campaign ids that the payment page of the order offers, once they have arrived.
    QStringList offeredOnPayment(AppScope &scope, QWidget *host, const QString &orderId)
    {
        OrderPaymentEnv env;
        env.api = &scope.session->apiClient();
        env.shop = &scope.session->currentShop();
        env.shelves = scope.shelves.get();
        env.campaigns = scope.campaignEligibility.get();
        OrderPaymentInputs inputs;
        inputs.shopId = scope.session->currentShop().shopId();
        inputs.orderId = orderId;
        inputs.cardNumber = QStringLiteral("1001");
        // Equal to the amount both demo orders are created with, and above the 100 in the name of
        // the campaign being switched.
        inputs.amountDue = 120;
        inputs.orderStatus = QStringLiteral("待支付");
        spawnGuarded(openOrderPaymentPage(host, env, inputs));
        QPointer<OrderPaymentDialog> page;
        QComboBox *box = nullptr;
        // A failing QTRY_VERIFY returns without a value, which a function returning a list can't
        // do, so the lambda takes that return. The helper then carries on, with page or box
        // possibly null. A drop-down with one entry counts as not loaded yet.
        [&] {
            QTRY_VERIFY((page = host->findChild<OrderPaymentDialog *>()));
            QTRY_VERIFY((box = page->findChild<QComboBox *>(QStringLiteral("campaignDropdown"))) && box->count() > 1);
        }();
        QStringList ids;
        for (int i = 0; box && i < box->count(); ++i)
            ids << box->itemData(i).toString();
        if (page)
            page->closePage();
        // The pointer clears itself when the dialog is destroyed. Waiting for that keeps the next
        // call from finding this old dialog under the same host.
        [&] { QTRY_VERIFY(!page); }();
        return ids;
    }

private slots:
    void init() { f = std::make_unique<SessionFixture>(); }
    void cleanup()
    {
        // The process is stopped and waited for, at most five seconds, before its object is
        // destroyed.
        if (process) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
        f.reset();
    }

    void switchedOffCampaignLeavesThePaymentPage()
    {
        const QString base = startServer();
        QVERIFY(!base.isEmpty());
        AppScope scope;
        SessionServices::Options o;
        SessionFixture *fx = f.get();
        // The raw pointer stays valid because scope is local to the test, while the fixture lives
        // until cleanup().
        o.database = [fx]() -> LocalDatabase & { return fx->database(); };
        o.apiBaseUrl = base;
        o.seal = identityTokenSeal();
        scope.session = std::make_shared<SessionServices>(std::move(o));
        SessionServices *session = scope.session.get();
        scope.campaignEligibility = std::make_shared<CampaignEligibilityProvider>(
            [session]() -> ApiClient * { return &session->apiClient(); }, &session->currentShop(), scope.dataVersions.get());
        QVERIFY(await(session->auth().passwordLogin("13800000000", "123456", false)));
        QVERIFY(await(session->auth().selectShop("s-01")));

        QWidget window;
        window.resize(1024, 768);
        Overlay *overlay = Overlay::install(&window);
        QStringList toasts;
        // Collected from the start, so a message that has already left the screen can still be
        // found later.
        connect(overlay, &Overlay::toastShown, this, [&toasts](const QString &text) { toasts << text; });
        window.show();

        const QString before = createDemoOrder(session->apiClient(), 120, 120);
        QVERIFY(!before.isEmpty());
        QVERIFY(offeredOnPayment(scope, &window, before).contains(QStringLiteral("CMP-FULL100")));

        registerHomePages();
        // The environment points at the local scope, so the page built from it must not outlive
        // scope.
        HomePageEnv env{&scope};
        QWidget *centre = HomePageRegistry::instance().page(QStringLiteral("manage"))(env);
        centre->setParent(&window);
        centre->setGeometry(window.rect());
        centre->show();
        auto *management = qobject_cast<ManagementCenterPage *>(centre);
        QVERIFY(management);
        // Looked up again before each opening, because registering a page can change the visible
        // tiles and so their positions. It gives -1 for a title that is not shown.
        auto tileIndex = [](const QString &title) {
            const auto tiles = visibleManagementTiles(false);
            for (size_t i = 0; i < tiles.size(); ++i)
                if (tiles[i].title == title)
                    return static_cast<int>(i);
            return -1;
        };
        QVERIFY(tileIndex(QStringLiteral("活动促销")) >= 0);
        QVERIFY(tileIndex(QStringLiteral("活动报表")) >= 0);
        // "货架规则" shows as soon as the shelf rules page is registered.
        const bool shelfRulesBuilt = ManagementPageRegistry::instance().has(QStringLiteral("shelf_rules"));
        // A bare label stands in when no such page is registered. It is removed again below,
        // because the registry is shared by the whole process.
        if (!shelfRulesBuilt)
            ManagementPageRegistry::instance().setPage(QStringLiteral("shelf_rules"), [](const AdminEnv &) { return new QLabel; });
        QVERIFY(tileIndex(QStringLiteral("货架规则")) >= 0);
        management->openManagementTile(tileIndex(QStringLiteral("货架规则")));
        QTRY_COMPARE(overlay->pageCount(), 1);
        overlay->closePage(overlay->topPage());
        QTRY_COMPARE(overlay->pageCount(), 0);
        if (!shelfRulesBuilt)
            ManagementPageRegistry::instance().removePage(QStringLiteral("shelf_rules"));

        management->openManagementTile(tileIndex(QStringLiteral("活动报表")));
        QTRY_VERIFY(window.findChild<CampaignReportPage *>());
        // The test doesn't set campaignStats itself, so the pointer is checked before its state is
        // read on each retry.
        QTRY_VERIFY(scope.campaignStats && scope.campaignStats->state().status == CampaignLoadStatus::success);
        QVERIFY(scope.campaignStats->state().result.uses > 0);
        overlay->closePage(overlay->topPage());
        QTRY_COMPARE(overlay->pageCount(), 0);

        management->openManagementTile(tileIndex(QStringLiteral("活动促销")));
        QPointer<CampaignListPage> list;
        QTRY_VERIFY((list = window.findChild<CampaignListPage *>()));
        QTRY_COMPARE(scope.campaignList->state().status, CampaignLoadStatus::success);
        QCheckBox *toggle = nullptr;
        // Each retry searches the cards again, since they may appear only after the list has
        // loaded. The switch must also be on, or the click below would turn the campaign on
        // instead of off.
        QTRY_VERIFY([&] {
            for (QWidget *card : list->findChildren<QWidget *>(QStringLiteral("campaignCard"))) {
                auto *name = card->findChild<QLabel *>(QStringLiteral("campaignName"));
                if (card->isVisible() && name && name->text() == QStringLiteral("满100减20"))
                    toggle = card->findChild<QCheckBox *>(QStringLiteral("campaignSwitch"));
            }
            return toggle != nullptr && toggle->isChecked();
        }());
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        // The message is awaited before the second order is made, so that order isn't opened while
        // the switch is still under way.
        QTRY_VERIFY(toasts.contains(QStringLiteral("本门店已关闭「满100减20」")));
        overlay->closePage(overlay->topPage());
        QTRY_COMPARE(overlay->pageCount(), 0);

        const QString after = createDemoOrder(session->apiClient(), 120, 120);
        QVERIFY(!after.isEmpty());
        const QStringList offered = offeredOnPayment(scope, &window, after);
        QVERIFY(!offered.contains(QStringLiteral("CMP-FULL100")));
        // Without this check an empty list of offers would also satisfy the line above.
        QVERIFY(offered.contains(QStringLiteral("CMP-MEMBERDAY")));
        // Deleted while scope still exists. After a failed check the window deletes it as its
        // child instead, also before scope, because locals are destroyed in reverse order.
        delete centre;
    }
};

QTEST_MAIN(TestCampaignsDevServer)
#include "test_campaigns_devserver.moc"
