// One order from intake to pickup: the root page over a temporary home and the fake server, a
// login with a shop choice, the card found by its number on the intake tab, a garment picked on
// the add-garments page, the order submitted and its shelf plan confirmed, paid from the card on
// the payment page with its receipt printed, and the order found on the server with the tab
// ready for the next customer. The order is then found on the orders tab and its receipt
// reprinted, shelved on the shelving tab, found ready on the pickup tab and handed back there
// with its pickup ticket, and the orders tab lists it picked up; a second order, left unpaid, is
// cancelled on the orders tab. The receipts travel through the
// host's printing plug-in and the private CUPS scheduler (CUPS_SERVER) to a raw queue whose
// listener reads the PDFs.
#include "testkit/e2e_app.h"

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
#include "orders_tab/order_card.h"
#include "orders_tab/orders_tab.h"
#include "shelving_tab/shelving_order_card.h"
#include "shelving_tab/shelving_page.h"

#include "host/channels/printer_plugin.h"
#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"

#include <QPointer>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

Json card()
{
    return {{"id", "card-7"},       {"number", "A0001"},    {"card_number", "A0001"}, {"name", "金卡"},
            {"type", "标准卡"},     {"discount", 0.8},      {"funds", 500},           {"bonus_funds", 20},
            {"password", "secret"}, {"created_at", "2025-01-01T08:00:00Z"},
            {"client", {{"name", "王女士"}, {"phone", "13800000001"}}}};
}

// The shown drop-down of this name under `parent` (a redrawn card's old controls linger a moment).
QComboBox *shownCombo(QWidget *parent, const QString &name)
{
    for (QComboBox *box : parent->findChildren<QComboBox *>(name))
        if (box->isVisible())
            return box;
    return nullptr;
}

// Opens the drop-down of this name and chooses the entry with this text.
void chooseInCombo(QWidget *parent, const QString &name, const QString &text)
{
    QPointer<QComboBox> box;
    QTRY_VERIFY((box = shownCombo(parent, name))); // a new control shows once the event loop runs
    const int index = box->findText(text);
    QVERIFY(index >= 0);
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    // The open list takes no click at once (a release right after opening is the opening
    // press's), so the entry is chosen by keys.
    for (int step = 0; view->currentIndex().row() != index && step <= box->count(); ++step)
        QTest::keyClick(view, view->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(view->currentIndex().row(), index);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(shownCombo(parent, name) && shownCombo(parent, name)->currentText() == text);
}

std::string textOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool lineHandedBack(const Json &line) { return textOf(line, "service_status") == "已取衣"; }

} // namespace

class IntakeEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<E2eApp> app;
    Json orders = Json::array(); // what the server keeps
    int lineCount = 0;
    QString queueName;
    std::unique_ptr<CupsQueue> queue; // the receipt printer
    ByteListener *listener = nullptr;

    void serveTheShop()
    {
        FakeServer &server = app->server();
        app->serveCatalogue();
        server.on("GET", QStringLiteral("/cards"), [](const RecordedRequest &request) {
            Json found = Json::array();
            if (request.queryValue(QStringLiteral("skey")) == QLatin1String("A0001"))
                found.push_back(card());
            return FakeResponse::data({{"cards", found}});
        });
        server.on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data({{"rules", Json::array()}}));
        server.on("GET", QStringLiteral("/shelves/occupied"), FakeResponse::data({{"shelves", Json::array({{{"position", 1}, {"item_count", 2}}})}}));
        server.on("POST", QStringLiteral("/orders"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            const std::string id = "ord-" + std::to_string(orders.size() + 1);
            Json order = {{"id", id},
                          {"order_number", "A01-" + std::to_string(1000 + orders.size())},
                          {"operator_id", "u1"},
                          {"operator_name", "店员小周"},
                          {"shop_id", "s1"},
                          {"client_name", "王女士"},
                          {"client_phone", "13800000001"},
                          {"card_number", body.value("card_number", Json())},
                          {"total_price", 20},
                          {"total_discount", 4},
                          {"total_amount_paid", 0},
                          {"created_at", "2026-12-16T09:0" + std::to_string(orders.size()) + ":00"},
                          {"status", "待支付"},
                          {"body", body},
                          {"order_lines", Json::array()}};
            for (const Json &item : body.value("items", Json::array()))
                order["order_lines"].push_back({{"id", "line-" + std::to_string(++lineCount)},
                                                {"order_id", id},
                                                {"product_id", item.value("product_id", Json())},
                                                {"product_name", item.value("product_name", Json())},
                                                {"price", 20},
                                                {"discount", 4},
                                                {"amount_paid", item.value("amount_paid", Json())},
                                                {"quantity", item.value("quantity", Json())},
                                                {"unit", "件"},
                                                {"total_price", 20},
                                                {"color", item.value("color", Json())},
                                                {"created_at", order["created_at"]},
                                                {"status", "待支付"}});
            orders.push_back(order);
            return FakeResponse::data({{"success", true}, {"order", served(order)}});
        });
        // Payment: the order's detail, the preview and the payment, which books the order paid
        // with its garments waiting on the shelves of the plan.
        server.on("GET", QStringLiteral("/orders/detail"), [this](const RecordedRequest &request) {
            const Json *order = byId(request.queryValue(QStringLiteral("id")).toStdString());
            if (!order)
                return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
            Json lines = Json::array();
            for (const Json &line : (*order)["order_lines"])
                lines.push_back({{"id", line["id"]}, {"product_name", line["product_name"]}, {"quantity", line["quantity"]}});
            return FakeResponse::data({{"order_number", (*order)["order_number"]}, {"card_number", "A0001"},
                                       {"client_name", "王女士"}, {"client_phone", "13800000001"},
                                       {"total_amount_paid", 16}, {"balance", 500}, {"order_lines", lines},
                                       {"occupied_shelves", Json::array()}});
        });
        server.on("POST", QStringLiteral("/orders/pay/preview"),
                  FakeResponse::data({{"preview", {{"payment_kind", "normal"}, {"is_final_metered_consume", false}}}}));
        server.on("POST", QStringLiteral("/orders/pay"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            Json *order = byId(textOf(body, "order_id"));
            if (!order)
                return FakeResponse::data({{"success", false}, {"message", "订单不存在"}});
            bookPayment(*order, body.value("shelf_allocation", Json::array()));
            return FakeResponse::data({{"success", true}, {"order_id", body["order_id"]}});
        });
        // The orders tab: the orders whose number holds the keyword, newest first.
        server.on("GET", QStringLiteral("/orders"), [this](const RecordedRequest &request) {
            const std::string key = request.queryValue(QStringLiteral("skey")).toStdString();
            Json found = Json::array();
            for (auto it = orders.rbegin(); it != orders.rend(); ++it)
                if (textOf(*it, "order_number").find(key) != std::string::npos)
                    found.push_back(served(*it));
            return FakeResponse::data({{"orders", found}, {"total", found.size()}, {"total_credit_amount", 0}});
        });
        server.on("POST", QStringLiteral("/orders/cancel"), [this](const RecordedRequest &request) {
            if (Json *order = byId(textOf(request.json(), "order_id")))
                (*order)["status"] = "已取消";
            return FakeResponse::data({{"success", true}});
        });
        server.onPattern("GET", QRegularExpression(QStringLiteral("^/orders/([^/]+)/print-data$")), [this](const RecordedRequest &request) {
            const Json *order = byId(request.route.section(QLatin1Char('/'), 2, 2).toStdString());
            if (!order)
                return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
            Json lines = Json::array();
            for (const Json &line : (*order)["order_lines"])
                lines.push_back({{"id", line["id"]}, {"product_name", line["product_name"]}, {"quantity", line["quantity"]},
                                 {"price", 20}, {"amount_paid", line["amount_paid"]}});
            return FakeResponse::data({{"shop", {{"name", "演示店"}}},
                                       {"order", {{"id", (*order)["id"]}, {"order_number", (*order)["order_number"]},
                                                  {"client_name", "王女士"}, {"client_phone", "13800000001"},
                                                  {"total_price", 20}, {"total_amount_paid", 16}, {"payment_type", "会员卡"},
                                                  {"order_line", lines}}}});
        });
        // The shelving tab: the paid orders by the end of their number, and the status changes.
        server.on("GET", QStringLiteral("/orders/for-shelving"), [this](const RecordedRequest &request) {
            const std::string key = request.queryValue(QStringLiteral("skey")).toStdString();
            Json found = Json::array();
            for (const Json &order : orders) {
                const std::string number = textOf(order, "order_number");
                if (textOf(order, "status") == "已支付" && number.size() >= key.size()
                    && number.compare(number.size() - key.size(), key.size(), key) == 0)
                    found.push_back(served(order));
            }
            return FakeResponse::data({{"orders", found}});
        });
        server.on("PUT", QStringLiteral("/shelves/status"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            const Json shelfIds = body.value("shelf_ids", Json::array());
            const Json lineIds = body.value("line_ids", Json::array());
            Json updated = Json::array();
            for (Json &order : orders)
                for (Json &line : order["order_lines"]) {
                    const bool named = std::find(lineIds.begin(), lineIds.end(), line["id"]) != lineIds.end();
                    if (line.contains("shelves") && body.contains("status"))
                        for (Json &shelf : line["shelves"])
                            if (std::find(shelfIds.begin(), shelfIds.end(), shelf["id"]) != shelfIds.end())
                                shelf["status"] = body["status"];
                    if (named && body.contains("service_status"))
                        line["service_status"] = body["service_status"];
                    if (named)
                        updated.push_back(line);
                }
            return FakeResponse::data({{"lines", updated}});
        });
        // Pickup: the paid orders found by the end of their number, with their shelf entries;
        // a confirmation books the lines as handed back.
        server.on("GET", QStringLiteral("/pickup/orders"), [this](const RecordedRequest &request) {
            Json found = Json::array();
            const std::string key = request.queryValue(QStringLiteral("skey")).toStdString();
            for (const Json &order : orders) {
                const std::string number = textOf(order, "order_number");
                const Json &lines = order["order_lines"];
                const bool open = !std::all_of(lines.begin(), lines.end(), lineHandedBack);
                if (open && textOf(order, "status") == "已支付" && number.size() >= key.size()
                    && number.compare(number.size() - key.size(), key.size(), key) == 0)
                    found.push_back(asPickupAnswer(order));
            }
            return FakeResponse::data({{"orders", found}, {"cards", Json::array({card()})}});
        });
        server.on("POST", QStringLiteral("/pickup/confirm"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            if (Json *order = byId(textOf(body, "order_id")))
                for (Json &line : (*order)["order_lines"])
                    if (std::find(body["line_ids"].begin(), body["line_ids"].end(), line["id"]) != body["line_ids"].end()) {
                        line["service_status"] = "已取衣";
                        line["status"] = "已完成";
                        line["picked_at"] = "2026-12-16T18:30:00+08:00";
                    }
            return FakeResponse::data({{"success", true}});
        });
    }

    Json *byId(const std::string &id)
    {
        for (Json &order : orders)
            if (textOf(order, "id") == id)
                return &order;
        return nullptr;
    }
    // An order as the server answers it: without the body it was created from.
    static Json served(Json order)
    {
        order.erase("body");
        return order;
    }
    // The pickup answer holds the shelf entries at the order, each with its line.
    static Json asPickupAnswer(const Json &order)
    {
        Json answer = served(order);
        Json entries = Json::array();
        for (Json &line : answer["order_lines"]) {
            const Json shelves = line.value("shelves", Json::array());
            line.erase("shelves");
            for (const Json &shelf : shelves)
                entries.push_back({{"name", shelf["name"]}, {"status", shelf["status"]}, {"order_line", line}});
        }
        answer["shelves"] = entries;
        return answer;
    }

    // A paid order's garments wait on the shelves the payment's plan gives them.
    static void bookPayment(Json &order, const Json &allocation)
    {
        order["status"] = "已支付";
        order["payment_type"] = "余额支付";
        order["total_amount_paid"] = 16;
        for (Json &line : order["order_lines"]) {
            line["status"] = "已支付";
            line["service_status"] = "清洗中";
            line["shelves"] = Json::array();
            for (const Json &slot : allocation)
                for (const Json &item : slot.value("items", Json::array()))
                    if (item.value("line_id", Json()) == line["id"]) {
                        const int position = slot.value("position", 0);
                        line["shelves"].push_back({{"id", "sh" + std::to_string(position)}, {"name", std::to_string(position)},
                                                   {"position", position}, {"status", "待上架"}, {"quantity", 1}});
                    }
        }
    }

    SideNavRail *rail() const { return app->root()->findChild<SideNavRail *>(); }
    template <class Tab> Tab *showTab(int railIndex)
    {
        QTest::mouseClick(rail()->items().at(railIndex), Qt::LeftButton);
        Tab *tab = nullptr;
        if (!QTest::qWaitFor([&] { return (tab = app->root()->findChild<Tab *>()) && tab->isVisible(); }))
            return nullptr;
        return tab;
    }
    // The order's card on the orders tab, found by the end of its number and opened.
    OrderCard *openOnOrdersTab(OrdersTab *tab, const QString &number, const QString &orderId)
    {
        QLineEdit *field = tab->findChild<PosTextField *>(QStringLiteral("searchField"))->lineEdit();
        field->selectAll();
        QTest::keyClicks(field, number);
        QTest::keyClick(field, Qt::Key_Return);
        OrderCard *card = nullptr;
        if (!QTest::qWaitFor([&] { return tab->cards().size() == 1 && (card = tab->cardFor(orderId)); }))
            return nullptr;
        if (!tab->isExpanded(orderId)) {
            QTest::mouseClick(card->findChild<QWidget *>(QStringLiteral("orderHeader")), Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return tab->isExpanded(orderId) && (card = tab->cardFor(orderId)); }))
                return nullptr;
        }
        return card;
    }
    static QString chipText(QWidget *card, const char *name)
    {
        auto *chip = card->findChild<QLabel *>(QString::fromLatin1(name));
        return chip ? chip->text() : QString();
    }

    // One white shirt on the card A0001, submitted with its shelf plan; on the payment page that
    // takes the order over it is paid from the card (its receipt printed, no wash tags), or the
    // page is closed and the order waits unpaid.
    void takeInAWhiteShirt(IntakeTab *tab, const QString &number, bool pay)
    {
        IntakeTabState &state = tab->state();
        // The card by its number.
        QTest::keyClicks(tab->searchField()->lineEdit(), QStringLiteral("A0001"));
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(tab->cardPanel() && !state.searching());
        QCOMPARE(tab->cardPanel()->values().holderName, QStringLiteral("王女士"));
        QCOMPARE(app->server().requestsTo(QStringLiteral("/cards")).last().header("authorization"),
                 QByteArray("Bearer acc-shop-s1"));

        // A white shirt on the add-garments page.
        app->addGarment(tab, QStringLiteral("白衬衫"), QStringLiteral("白色"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(tab->workArea()->table()->rowCount(), 1);
        const QStringList row = tab->workArea()->table()->rowTexts(0);
        QCOMPARE(row[0], QStringLiteral("白衬衫"));
        QCOMPARE(row[3], QStringLiteral("白色"));
        saveScreenshot(app->root(), QStringLiteral("intake_e2e_cart.png"), 20);

        // Submission: the order is posted, the tab resets, the shelf plan is confirmed.
        QPushButton *submit = tab->workArea()->totals()->submitButton();
        QVERIFY(submit->isEnabled());
        QTest::mouseClick(submit, Qt::LeftButton);
        QPointer<ShelfAssignDialog> shelves;
        QTRY_VERIFY_WITH_TIMEOUT((shelves = app->shown<ShelfAssignDialog>()) && shelves->isVisible(), 10000);
        QVERIFY(!state.hasCard());
        QVERIFY(state.lines().empty());
        QVERIFY(state.searchController().text().isEmpty());
        shelves->confirmAssign();
        QTRY_VERIFY(!shelves || shelves->isClosed());
        QTRY_VERIFY(!state.submitting());
        // The payment page takes over the new order.
        QPointer<OrderPaymentDialog> payment;
        QTRY_VERIFY_WITH_TIMEOUT((payment = app->shown<OrderPaymentDialog>()) && payment->isVisible(), 10000);
        QCOMPARE(payment->inputs().orderNumber, number);
        QCOMPARE(payment->inputs().orderStatus, QStringLiteral("待支付"));
        if (!pay) {
            payment->closePage();
            QTRY_VERIFY(!payment || payment->isClosed());
            return;
        }
        QTRY_VERIFY(!payment->state().syncing && payment->confirmButton()->isEnabled());
        auto *washTags = payment->findChild<QCheckBox *>(QStringLiteral("washTagsCheck"));
        QTest::mouseClick(washTags, Qt::LeftButton, {}, washTags->rect().center());
        QVERIFY(!washTags->isChecked());
        QTest::mouseClick(payment->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!payment || payment->isClosed(), 10000);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
    }

    void init()
    {
        app = std::make_unique<E2eApp>();
        serveTheShop();
        E2eApp::Options options;
        options.printService = true;
        options.onEngine = [this](FakeEngine &engine) {
            InstallPrintingPlugin(engine.messenger());
            queue = std::make_unique<CupsQueue>(QStringLiteral("e2e"));
            QVERIFY2(queue->problem().isEmpty(), qPrintable(queue->problem()));
            listener = &queue->listener();
            queueName = queue->name();
        };
        app->show(options);
    }
    void cleanup()
    {
        app.reset();
        queue.reset();
    }

    void fromIntakeToShelvingPickupAndTheOrdersTab()
    {
        // Login and shop choice.
        app->logIn();
        if (QTest::currentTestFailed())
            return;
        Overlay *overlay = Overlay::of(app->root());

        // The intake tab is the first tab of the home screen.
        IntakeTab *tab = nullptr;
        QTRY_VERIFY((tab = app->root()->findChild<IntakeTab *>()) && tab->isVisible());

        runTask(app->scope().printing->setReceiptPrinterName(queueName));
        runTask(app->scope().printing->setReceiptRawEnabled(false)); // through the driver: a PDF to read
        runTask(app->scope().printing->setReceiptStoreCopyEnabled(false));
        runTask(app->scope().printing->setPickupPrintEnabled(true));
        runTask(app->scope().printing->setCancelPrintEnabled(false));

        takeInAWhiteShirt(tab, QStringLiteral("A01-1000"), true);
        if (QTest::currentTestFailed())
            return;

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

        // Paid from the card with the shelf of the plan; its receipt prints.
        QCOMPARE(app->server().count(QStringLiteral("/orders/pay")), 1);
        const Json paid = app->server().requestsTo(QStringLiteral("/orders/pay")).last().json();
        QCOMPARE(paid["payment_type"], Json("余额支付"));
        QCOMPARE(paid["shelf_allocation"].size(), size_t(1));
        QCOMPARE(paid["shelf_allocation"][0]["items"], Json::parse(R"([{"line_id":"line-1","quantity":1}])"));
        const std::string shelfId = "sh" + std::to_string(paid["shelf_allocation"][0].value("position", 0));
        QTRY_COMPARE_WITH_TIMEOUT(listener->jobs().size(), 1, 30000);
        QVERIFY(receipts_test::pdfText(listener->jobs().at(0)).contains(QStringLiteral("A01-1000")));

        // The order is found on the orders tab and its receipt reprinted.
        auto *ordersTab = showTab<OrdersTab>(3);
        QVERIFY(ordersTab);
        OrderCard *card = openOnOrdersTab(ordersTab, QStringLiteral("1000"), QStringLiteral("ord-1"));
        QVERIFY(card);
        QCOMPARE(chipText(card, "statusChip"), QStringLiteral("已支付"));
        QCOMPARE(chipText(card, "pickupChip"), QStringLiteral("未取走"));
        QCOMPARE(chipText(card, "shelvingChip"), QStringLiteral("待上架"));
        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("action_补打小票")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(listener->jobs().size(), 2, 30000);
        const QByteArray receipt = listener->jobs().at(1);
        QVERIFY(receipt.startsWith("%PDF"));
        QVERIFY(receipts_test::pdfText(receipt).contains(QStringLiteral("A01-1000")));
        QVERIFY(!receipts_test::writePng(receipt, QStringLiteral("intake_e2e_reprint")).isEmpty());

        // Shelved on the shelving tab: the whole order on its shelf, ready for pickup.
        auto *shelving = showTab<ShelvingPage>(2);
        QVERIFY(shelving);
        QTest::keyClicks(shelving->searchField()->lineEdit(), QStringLiteral("1000"));
        QTest::keyClick(shelving->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(shelving->cards().size() == 1 && shelving->cards().at(0)->orderId() == QLatin1String("ord-1"));
        ShelvingOrderCard *shelvingCard = shelving->cards().at(0);
        QWidget *shelvingHeader = shelvingCard->findChild<QWidget *>(QStringLiteral("orderCardHeader"));
        QTest::mouseClick(shelvingHeader, Qt::LeftButton, {}, QPoint(shelvingHeader->width() / 2, 10));
        QTRY_VERIFY(shelvingCard->expanded());
        chooseInCombo(shelvingCard, QStringLiteral("orderShelfStatus"), QStringLiteral("已上架"));
        chooseInCombo(shelvingCard, QStringLiteral("orderServiceStatus"), QStringLiteral("待取衣"));
        const auto shownSubmit = [shelvingCard]() -> QPushButton * {
            for (QPushButton *button : shelvingCard->findChildren<QPushButton *>(QStringLiteral("orderSubmit")))
                if (button->isVisible())
                    return button;
            return nullptr;
        };
        QTRY_VERIFY(shownSubmit());
        QTest::mouseClick(shownSubmit(), Qt::LeftButton);
        QTRY_COMPARE(app->server().count(QStringLiteral("/shelves/status")), 1);
        const Json shelvedBody{{"shelf_ids", Json::array({shelfId})}, {"line_ids", Json::array({"line-1"})},
                               {"status", "已上架"}, {"service_status", "待取衣"}};
        QCOMPARE(app->server().requestsTo(QStringLiteral("/shelves/status")).last().json(), shelvedBody);
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("更新成功"));
        QCOMPARE(orders[0]["order_lines"][0]["shelves"][0]["status"], Json("已上架"));

        // Ready on the pickup tab: no garment left to shelve, so no question before the hand-back.
        PickupTab *pickup = showTab<PickupTab>(1);
        QVERIFY(pickup);
        QTest::mouseClick(pickup->searchField()->lineEdit(), Qt::LeftButton);
        QTest::keyClicks(pickup->searchField()->lineEdit(), QStringLiteral("1000"));
        QTest::keyClick(pickup->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(pickup->orderCards().size(), 1);
        QVERIFY(!pickup->orderCards().at(0)->findChild<QWidget *>(QStringLiteral("cardUnshelvedChip")));
        saveScreenshot(app->root(), QStringLiteral("intake_e2e_pickup_ready.png"), 20);
        QTest::mouseClick(pickup->orderCards().at(0), Qt::LeftButton, {}, QPoint(8, 8));
        PickupOrderDialog *handBack = nullptr;
        QTRY_VERIFY((handBack = app->shown<PickupOrderDialog>()));
        QCOMPARE(handBack->rows().size(), 1);
        QTest::mouseClick(handBack->rows().at(0), Qt::LeftButton, {}, QPoint(handBack->rows().at(0)->width() / 2, 4));
        QTRY_COMPARE(handBack->confirmButton()->text(), QStringLiteral("确认取衣 (1件)"));
        QTest::mouseClick(handBack->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(app->server().count(QStringLiteral("/pickup/confirm")), 1);
        QCOMPARE(app->server().requestsTo(QStringLiteral("/pickup/confirm")).last().json(),
                 Json::parse(R"({"order_id":"ord-1","is_paid":true,"line_ids":["line-1"]})"));
        QTRY_VERIFY(!app->shown<PickupOrderDialog>());
        // Its pickup ticket reaches the printer.
        QTRY_COMPARE_WITH_TIMEOUT(listener->jobs().size(), 3, 30000);
        const QByteArray ticket = listener->jobs().at(2);
        QVERIFY(receipts_test::pdfText(ticket).contains(QStringLiteral("A01-1000")));
        QVERIFY(!receipts_test::writePng(ticket, QStringLiteral("intake_e2e_pickup_ticket")).isEmpty());
        // Handed back: the tab's fresh search finds nothing left of the order.
        QTRY_COMPARE(pickup->orderCards().size(), 0);
        QVERIFY(lineHandedBack(orders[0]["order_lines"][0]));

        // The orders tab lists the garment as picked up.
        ordersTab = showTab<OrdersTab>(3);
        QVERIFY(ordersTab);
        QTRY_VERIFY(ordersTab->cardFor(QStringLiteral("ord-1"))
                    && chipText(ordersTab->cardFor(QStringLiteral("ord-1")), "pickupChip").endsWith(QStringLiteral("已取走")));

        // A second order, left unpaid, is cancelled on the orders tab.
        tab = showTab<IntakeTab>(0);
        QVERIFY(tab);
        takeInAWhiteShirt(tab, QStringLiteral("A01-1001"), false);
        if (QTest::currentTestFailed())
            return;
        ordersTab = showTab<OrdersTab>(3);
        QVERIFY(ordersTab);
        card = openOnOrdersTab(ordersTab, QStringLiteral("1001"), QStringLiteral("ord-2"));
        QVERIFY(card);
        QCOMPARE(chipText(card, "statusChip"), QStringLiteral("待支付"));
        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("action_取消订单")), Qt::LeftButton);
        QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("cancelConfirm")));
        QTest::mouseClick(overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("cancelConfirm")), Qt::LeftButton);
        QTRY_COMPARE(app->server().count(QStringLiteral("/orders/cancel")), 1);
        QCOMPARE(app->server().requestsTo(QStringLiteral("/orders/cancel")).last().json(), Json::parse(R"({"order_id":"ord-2"})"));
        QTRY_VERIFY(ordersTab->cardFor(QStringLiteral("ord-2"))
                    && chipText(ordersTab->cardFor(QStringLiteral("ord-2")), "statusChip") == QStringLiteral("已取消"));
        QCOMPARE(orders[1]["status"], Json("已取消"));
        QCOMPARE(orders[0]["status"], Json("已支付"));
        QCOMPARE(listener->jobs().size(), 3);
    }
};

QTEST_MAIN(IntakeEndToEnd)
#include "test_intake_e2e.moc"
