// One intake from start to end: the root page over a temporary home and the fake server, a
// login with a shop choice, the card found by its number on the intake tab, a garment picked on
// the add-garments page, the order submitted and its shelf plan confirmed, and the order found
// on the server with the tab ready for the next customer; then, once paid, the order is handed
// back on the pickup tab and its pickup ticket goes to the printer.
#include "fake_engine.h"
#include "picker_fixture.h"
#include "session_fixture.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/add_garments_page.h"
#include "add_garments/garment_line_list.h"
#include "app/app_scope.h"
#include "app/root_page.h"
#include "catalogue/garment_picker_dialog.h"
#include "catalogue/option_picker_grid.h"
#include "catalogue/product_style_search.h"
#include "catalogue/tile_grid_view.h"
#include "core/local_database.h"
#include "intake_tab/card_panel.h"
#include "intake_tab/intake_tab.h"
#include "intake_tab/intake_tab_state.h"
#include "intake_tab/intake_work_area.h"
#include "intake_tab/order_line_table.h"
#include "intake_tab/order_totals_panel.h"
#include "payment/order_payment_page.h"
#include "app/side_nav_rail.h"
#include "pickup/pickup_order_dialog.h"
#include "pickup/pickup_tab.h"
#include "printing/print_service.h"
#include "run_task.h"
#include "shelving/shelf_assign_dialog.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

Json card()
{
    return {{"id", "card-7"},       {"number", "A0001"},    {"card_number", "A0001"}, {"name", "金卡"},
            {"type", "标准卡"},     {"discount", 0.8},      {"funds", 500},           {"bonus_funds", 20},
            {"password", "secret"}, {"created_at", "2025-01-01T08:00:00Z"},
            {"client", {{"name", "王女士"}, {"phone", "13800000001"}}}};
}

void clickTile(TileGridView *view, int index)
{
    view->ensureVisible(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->tileRect(index).center());
}

} // namespace

class IntakeEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<FakeEngine> engine;
    QPointer<QWidget> root;
    Json orders = Json::array(); // what the server keeps

    template <class T> T *find(const char *name) const { return root->findChild<T *>(QString::fromLatin1(name)); }

    void serveTheShop()
    {
        FakeServer &server = f->server();
        server.on("GET", QStringLiteral("/products"), FakeResponse::data(fixtureProducts()));
        server.on("GET", QStringLiteral("/catalog"), FakeResponse::data(fixtureCatalog()));
        server.on("GET", QStringLiteral("/product-brands"), FakeResponse::data(fixtureBrands()));
        server.on("GET", QStringLiteral("/cards"), [](const RecordedRequest &request) {
            Json found = Json::array();
            if (request.queryValue(QStringLiteral("skey")) == QLatin1String("A0001"))
                found.push_back(card());
            return FakeResponse::data({{"cards", found}});
        });
        server.on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data({{"rules", Json::array()}}));
        server.on("GET", QStringLiteral("/shelves/occupied"), FakeResponse::data({{"shelves", Json::array({{{"position", 1}, {"item_count", 2}}})}}));
        // Orders the server holds as paid, found by the end of their number, with their shelf
        // entries still waiting to be shelved; a confirmation books the lines as handed back.
        server.on("GET", QStringLiteral("/pickup/orders"), [this](const RecordedRequest &request) {
            Json found = Json::array();
            const std::string key = request.queryValue(QStringLiteral("skey")).toStdString();
            for (const Json &order : orders) {
                const std::string number = order.value("order_number", "");
                const Json &lines = order["order_lines"];
                const bool open = std::any_of(lines.begin(), lines.end(),
                                              [](const Json &l) { return l.value("service_status", "") != "已取衣"; });
                if (open && order.value("status", "") == "已支付" && number.size() >= key.size()
                    && number.compare(number.size() - key.size(), key.size(), key) == 0)
                    found.push_back(order);
            }
            return FakeResponse::data({{"orders", found}, {"cards", Json::array({card()})}});
        });
        server.on("POST", QStringLiteral("/pickup/confirm"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            for (Json &order : orders)
                if (order.value("id", "") == body.value("order_id", ""))
                    for (Json &line : order["order_lines"])
                        line["service_status"] = "已取衣";
            return FakeResponse::data({{"success", true}});
        });
        server.onPattern("GET", QRegularExpression(QStringLiteral("^/orders/([^/]+)/print-data$")), [](const RecordedRequest &) {
            return FakeResponse::data({{"shop", {{"name", "演示店"}}}, {"order", {{"order_number", "A01-1000"}}}});
        });
        server.on("POST", QStringLiteral("/orders"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            Json order = {{"id", "ord-" + std::to_string(orders.size() + 1)},
                          {"order_number", "A01-" + std::to_string(1000 + orders.size())},
                          {"body", body},
                          {"order_lines", Json::array()}};
            int line = 0;
            for (const Json &item : body.value("items", Json::array()))
                order["order_lines"].push_back({{"id", "line-" + std::to_string(++line)},
                                                {"product_name", item.value("product_name", Json())},
                                                {"quantity", item.value("quantity", Json())},
                                                {"color", item.value("color", Json())}});
            orders.push_back(order);
            Json reply = order;
            reply.erase("body");
            return FakeResponse::data({{"success", true}, {"order", reply}});
        });
    }

private slots:
    void init()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        f = std::make_unique<SessionFixture>();
        serveTheShop();
        scope = std::make_unique<AppScope>();
        scope->setDatabase(LocalDatabase::open(QDir(f->home().root()).filePath(QStringLiteral("e2edb"))));
        SessionServices::Options options;
        AppScope *sc = scope.get();
        options.database = [sc]() -> LocalDatabase & { return sc->database(); };
        options.apiBaseUrl = f->server().apiBase();
        scope->session = std::make_shared<SessionServices>(std::move(options));
        engine = std::make_unique<FakeEngine>();
        PrintService::Deps printing;
        printing.currentShop = &scope->session->currentShop();
        printing.api = &scope->session->apiClient();
        printing.messenger = &engine->messenger();
        printing.startHooks = false;
        scope->printing = std::make_shared<PrintService>(printing);
        root = createRootPage(*scope, *engine);
        root->resize(1024, 768);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root));
        engine->fireFrame();
    }
    void cleanup()
    {
        delete root.data();
        scope.reset(); // its assistant and camera services talk to the engine's messenger as they go
        engine.reset();
        f.reset();
    }

    void fromCardSearchToTheOrderOnTheServer()
    {
        // Login and shop choice.
        QTRY_VERIFY(find<QLineEdit>("phoneField"));
        QTest::keyClicks(find<QLineEdit>("phoneField"), QStringLiteral("13800000000"));
        QTest::keyClicks(find<QLineEdit>("passwordField"), QStringLiteral("pw"));
        QTest::mouseClick(find<QPushButton>("loginButton"), Qt::LeftButton);
        Overlay *overlay = Overlay::of(root);
        QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->objectName() == QLatin1String("shopPicker"));
        auto *shops = overlay->topDialog()->findChild<QListWidget *>(QStringLiteral("shopList"));
        QTest::mouseClick(shops->viewport(), Qt::LeftButton, {}, shops->visualItemRect(shops->item(0)).center());

        // The intake tab is the first tab of the home screen.
        IntakeTab *tab = nullptr;
        QTRY_VERIFY((tab = root->findChild<IntakeTab *>()) && tab->isVisible());
        IntakeTabState &state = tab->state();

        // The card by its number.
        QTest::keyClicks(tab->searchField()->lineEdit(), QStringLiteral("A0001"));
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(tab->cardPanel() && !state.searching());
        QCOMPARE(tab->cardPanel()->values().holderName, QStringLiteral("王女士"));
        QCOMPARE(f->server().requestsTo(QStringLiteral("/cards")).last().header("authorization"),
                 QByteArray("Bearer acc-shop-s1"));

        // A white shirt on the add-garments page.
        QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
        AddGarmentsPage *page = nullptr;
        QTRY_VERIFY((page = root->findChild<AddGarmentsPage *>()) && page->isVisible());
        QTRY_VERIFY(page->lineList()->addButton()->isEnabled());
        QTest::mouseClick(page->lineList()->addButton(), Qt::LeftButton);
        GarmentPickerDialog *picker = nullptr;
        QTRY_VERIFY((picker = root->findChild<GarmentPickerDialog *>()) && picker->isVisible() && !picker->isLoading());
        ProductStyleSearch *products = picker->productArea();
        QTRY_VERIFY(products->shownCount() > 0);
        int shirt = -1;
        for (int i = 0; i < products->shownCount(); ++i)
            if (products->shownProduct(i)->name == QStringLiteral("白衬衫"))
                shirt = i;
        QVERIFY(shirt >= 0);
        clickTile(products->grid(), shirt);
        OptionPickerGrid *colours = picker->grid(QStringLiteral("color"));
        QTRY_VERIFY(colours->shownOptions().contains(QStringLiteral("白色")));
        clickTile(colours->tiles(), int(colours->shownOptions().indexOf(QStringLiteral("白色"))) + 1);
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(page->lineList()->rowCount(), 1);
        QTest::mouseClick(page->bottomBar()->finishButton(), Qt::LeftButton);
        QTRY_VERIFY(page->isClosed());
        QTRY_COMPARE(tab->workArea()->table()->rowCount(), 1);
        const QStringList row = tab->workArea()->table()->rowTexts(0);
        QCOMPARE(row[0], QStringLiteral("白衬衫"));
        QCOMPARE(row[3], QStringLiteral("白色"));
        saveScreenshot(root, QStringLiteral("intake_e2e_cart.png"), 20);

        // Submission: the order is posted, the tab resets, the shelf plan is confirmed.
        QPushButton *submit = tab->workArea()->totals()->submitButton();
        QVERIFY(submit->isEnabled());
        QTest::mouseClick(submit, Qt::LeftButton);
        ShelfAssignDialog *shelves = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((shelves = root->findChild<ShelfAssignDialog *>()) && shelves->isVisible(), 10000);
        QVERIFY(!state.hasCard());
        QVERIFY(state.lines().empty());
        QVERIFY(state.searchController().text().isEmpty());
        shelves->confirmAssign();
        QTRY_VERIFY(shelves->isClosed());
        QTRY_VERIFY(!state.submitting());
        // The payment page takes over the new order; closed unpaid, the order waits for payment.
        OrderPaymentDialog *payment = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((payment = root->findChild<OrderPaymentDialog *>()) && payment->isVisible(), 10000);
        QCOMPARE(payment->inputs().orderNumber, QStringLiteral("A01-1000"));
        QCOMPARE(payment->inputs().orderStatus, QStringLiteral("待支付"));
        payment->closePage();
        QTRY_VERIFY(payment->isClosed());

        // The order on the server: the card, the garment and the amounts.
        QCOMPARE(orders.size(), size_t(1));
        const Json &body = orders[0]["body"];
        QCOMPARE(body["card_number"], Json("A0001"));
        QCOMPARE(body["is_san"], Json(false));
        QCOMPARE(body["items"].size(), size_t(1));
        QCOMPARE(body["items"][0]["product_id"], Json("p1"));
        QCOMPARE(body["items"][0]["product_name"], Json("白衬衫"));
        QCOMPARE(body["items"][0]["color"], Json("白色"));
        QCOMPARE(body["items"][0]["status"], Json("完成"));
        QCOMPARE(body["items"][0]["amount_paid"].get<double>(), 16.0); // 20 at 8折
        QCOMPARE(body["card_deduction"].get<double>(), 16.0);
        QCOMPARE(body["total_amount_paid"].get<double>(), 0.0);
        QVERIFY(body.dump().find("secret") == std::string::npos);
        QVERIFY(tab->workArea()->table()->showsEmptyText());
        QVERIFY(!tab->cardPanel());

        // The customer pays at the counter (the server books it) and comes back for the shirt.
        orders[0]["status"] = "已支付";
        orders[0]["shop_id"] = "s1";
        orders[0]["order_lines"][0]["service_status"] = "清洗中";
        orders[0]["shelves"] = Json::array({{{"name", "1"}, {"status", "待上架"}, {"order_line", orders[0]["order_lines"][0]}}});
        runTask(scope->printing->setPickupPrintEnabled(true));
        runTask(scope->printing->setReceiptPrinterName(QStringLiteral("RCPT-1")));
        auto *rail = root->findChild<SideNavRail *>();
        QVERIFY(rail);
        QTest::mouseClick(rail->items().at(1), Qt::LeftButton);
        PickupTab *pickup = nullptr;
        QTRY_VERIFY((pickup = root->findChild<PickupTab *>()) && pickup->isVisible());
        QTRY_VERIFY(pickup->searchField()->lineEdit()->hasFocus());
        QTest::keyClicks(pickup->searchField()->lineEdit(), QStringLiteral("1000"));
        QTest::keyClick(pickup->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(pickup->orderCards().size(), 1);
        QTest::mouseClick(pickup->orderCards().at(0), Qt::LeftButton, {}, QPoint(8, 8));
        PickupOrderDialog *handBack = nullptr;
        QTRY_VERIFY((handBack = root->findChild<PickupOrderDialog *>()) && handBack->isVisible());
        QCOMPARE(handBack->rows().size(), 1);
        QTest::mouseClick(handBack->rows().at(0), Qt::LeftButton, {}, QPoint(handBack->rows().at(0)->width() / 2, 4));
        QTRY_COMPARE(handBack->confirmButton()->text(), QStringLiteral("确认取衣 (1件)"));
        QTest::mouseClick(handBack->confirmButton(), Qt::LeftButton);
        // Not shelved yet: the cashier confirms the customer takes it anyway.
        QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->objectName() == QLatin1String("pickupQuestion"));
        QTest::mouseClick(overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("questionConfirm")), Qt::LeftButton);
        QTRY_COMPARE(f->server().count(QStringLiteral("/pickup/confirm")), 1);
        QCOMPARE(f->server().requestsTo(QStringLiteral("/pickup/confirm")).last().json(),
                 Json::parse(R"({"order_id":"ord-1","is_paid":true,"line_ids":["line-1"],"confirm_unwashed_pickup":true})"));
        QTRY_VERIFY(!root->findChild<PickupOrderDialog *>() || !root->findChild<PickupOrderDialog *>()->isVisible());
        QTRY_COMPARE(f->server().count(QStringLiteral("/orders/ord-1/print-data")), 1);
        // Handed back: the tab's fresh search finds nothing left of the order.
        QTRY_COMPARE(pickup->orderCards().size(), 0);
        QCOMPARE(orders[0]["order_lines"][0]["service_status"], Json("已取衣"));
    }
};

QTEST_MAIN(IntakeEndToEnd)
#include "test_intake_e2e.moc"
