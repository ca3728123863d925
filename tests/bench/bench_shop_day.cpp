// A shop's day through the real pages, for the memory it keeps: the root page of an AppScope on
// the fake server, logged in, and order after order taken in on the intake tab (the card found,
// two garments picked on the add-garments page, the order submitted and its shelf plan
// confirmed), paid from the card on the payment page with its receipt, the shop's copy and a
// wash tag per garment printed through the private CUPS scheduler, and every tenth order handed
// back on the pickup tab. After a warm-up, the growth of the resident memory and of the heap in
// use is measured over the orders that follow and must stay under a few kilobytes an order.
//
// DRAVIX_BENCH_WARMUP (default 50) and DRAVIX_BENCH_ORDERS (default 500) set the counts;
// DRAVIX_BENCH_LIMIT_KB (default 5) the growth allowed per order; DRAVIX_BENCH_QUICK_EXIT ends the
// process after the figures without tearing anything down (for heaptrack). scripts/bench-shop-day
// runs it.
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
#include "ui/pos_text_field.h"

#include "host/channels/printer_plugin.h"
#include "tests/printing/printing_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <map>

namespace {

// The one card of the shop, answered both to the card search and next to the pickup orders. Its
// funds are a constant that no payment lowers, so the last order of a long run meets the same card
// as the first.
Json card()
{
    return {{"id", "card-7"},       {"number", "A0001"},    {"card_number", "A0001"}, {"name", "金卡"},
            {"type", "标准卡"},     {"discount", 0.8},      {"funds", 5000000},       {"bonus_funds", 20},
            {"password", "secret"}, {"created_at", "2025-01-01T08:00:00Z"},
            {"client", {{"name", "王女士"}, {"phone", "13800000001"}}}};
}

// Gives an empty string for a missing key and for a value of another type, so a malformed request
// ends as an unknown order and not as an exception.
std::string textOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An unset, unreadable or negative value gives the fallback. Zero is accepted, so a run can do
// without its warm-up.
int envCount(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

// Resident memory of this process (VmRSS), in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmRSS: 51200 kB": the number before the unit is taken and multiplied by
    // 1024, here giving 52428800 bytes.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// The two figures complement each other: heap counts the bytes the allocator has handed out, while
// resident counts whole pages in memory, including those that do not come from malloc.
struct Memory {
    qint64 resident = 0;
    qint64 heap = 0; // in use, mapped blocks included
};

// Measured once the pages closed during the order are gone and free heap went back to the
// system, so that what is left is what the program keeps.
Memory measure()
{
    // Deferred deletions are asked for by type, because processEvents() can leave those posted at
    // the current event loop level waiting. Without this, closed pages would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The allocator otherwise holds on to freed pages, and they would stay in the resident figure
    // as if the program still used them.
    malloc_trim(0);
    // Large blocks are mapped outside the arenas, so hblkhd is added to uordblks. mallinfo2() has
    // size_t fields, which do not wrap at 2 GB as the int fields of mallinfo() do.
    const struct mallinfo2 info = mallinfo2();
    return {residentBytes(), qint64(info.uordblks + info.hblkhd)};
}

double mb(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

} // namespace

// One test drives the interface order by order while the handlers of serveTheShop() act as the
// shop's server. They share the orders map: submitting adds an entry, paying and handing back
// change it in place, and oneOrder() erases it. The helpers use Qt Test macros, which on failure
// return only from the function they stand in, so callers look at currentTestFailed() before going
// on.
class ShopDay : public QObject {
    Q_OBJECT

    std::unique_ptr<E2eApp> app;
    // What the server keeps: the orders not yet done with (a finished one is forgotten, so that
    // the server's own records do not grow with the day).
    std::map<std::string, Json> orders;
    // Raised when an order is posted. It numbers the order, tells oneOrder() the id of the latest
    // one and picks every tenth for pickup.
    int orderCount = 0;
    int lineCount = 0;
    std::unique_ptr<CupsQueue> queue;
    // Belongs to queue and dies with it. It receives what the queue prints.
    ByteListener *listener = nullptr;

    // Null for an unknown id. The pointer leads into the map and lets handlers edit the stored
    // order; it stays valid while others are added or removed, until its own entry is erased.
    Json *byId(const std::string &id)
    {
        auto it = orders.find(id);
        return it == orders.end() ? nullptr : &it->second;
    }

    // The amounts are fixed for the order the test makes: two garments at 20 are 40, and the
    // card's 0.8 discount takes off 8 and leaves 32. An order with another number of garments
    // would get totals that do not fit its lines.
    void serveTheShop()
    {
        FakeServer &server = app->server();
        app->serveCatalogue();
        server.on("GET", QStringLiteral("/cards"), [](const RecordedRequest &request) {
            Json found = Json::array();
            // Only the full number finds the card; any other search gets an empty list and not an
            // error.
            if (request.queryValue(QStringLiteral("skey")) == QLatin1String("A0001"))
                found.push_back(card());
            return FakeResponse::data({{"cards", found}});
        });
        server.on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data({{"rules", Json::array()}}));
        server.on("GET", QStringLiteral("/shelves/occupied"), FakeResponse::data({{"shelves", Json::array()}}));
        server.on("POST", QStringLiteral("/orders"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            // Counted up before use, so the first order is ord-1 with the number A01-100001.
            // Starting from 100000 keeps the last part at six digits, which handBack() relies on.
            const int n = ++orderCount;
            const std::string id = "ord-" + std::to_string(n);
            Json order = {{"id", id},
                          {"order_number", "A01-" + std::to_string(100000 + n)},
                          {"operator_id", "u1"},
                          {"operator_name", "店员小周"},
                          {"shop_id", "s1"},
                          {"client_name", "王女士"},
                          {"client_phone", "13800000001"},
                          {"card_number", body.value("card_number", Json())},
                          {"total_price", 40},
                          {"total_discount", 8},
                          {"total_amount_paid", 0},
                          {"created_at", "2026-12-16T09:00:00"},
                          {"status", "待支付"},
                          {"order_lines", Json::array()}};
            // One stored line per posted item. The product, colour, quantity and amount paid come
            // from the request, while the price and discount are constants. Line ids go on
            // counting across orders, so they do not repeat.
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
            // Stored only once its lines are complete, as the later requests are answered from
            // this copy.
            orders[id] = order;
            return FakeResponse::data({{"success", true}, {"order", order}});
        });
        server.on("GET", QStringLiteral("/orders/detail"), [this](const RecordedRequest &request) {
            const Json *order = byId(request.queryValue(QStringLiteral("id")).toStdString());
            if (!order)
                return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
            Json lines = Json::array();
            for (const Json &line : (*order)["order_lines"])
                lines.push_back({{"id", line["id"]}, {"product_name", line["product_name"]}, {"quantity", line["quantity"]}});
            return FakeResponse::data({{"order_number", (*order)["order_number"]}, {"card_number", "A0001"},
                                       {"client_name", "王女士"}, {"client_phone", "13800000001"},
                                       {"total_amount_paid", 32}, {"balance", 5000000}, {"order_lines", lines},
                                       {"occupied_shelves", Json::array()}});
        });
        server.on("POST", QStringLiteral("/orders/pay/preview"),
                  FakeResponse::data({{"preview", {{"payment_kind", "normal"}, {"is_final_metered_consume", false}}}}));
        // Paid: the garments wait, shelved, for their pickup.
        server.on("POST", QStringLiteral("/orders/pay"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            // The stored order is edited in place: its new status is what makes /pickup/orders
            // find it.
            Json *order = byId(textOf(body, "order_id"));
            if (!order)
                return FakeResponse::data({{"success", false}, {"message", "订单不存在"}});
            (*order)["status"] = "已支付";
            (*order)["payment_type"] = "余额支付";
            (*order)["total_amount_paid"] = 32;
            // Each garment gets a shelf entry of its own, although all of them name the same
            // shelf. The pickup answer is built from these entries.
            for (Json &line : (*order)["order_lines"]) {
                line["status"] = "已支付";
                line["service_status"] = "待取衣";
                line["shelves"] = Json::array({{{"id", "sh1"}, {"name", "1"}, {"position", 1}, {"status", "已上架"}, {"quantity", 1}}});
            }
            return FakeResponse::data({{"success", true}, {"order_id", body["order_id"]}});
        });
        server.onPattern("GET", QRegularExpression(QStringLiteral("^/orders/([^/]+)/print-data$")), [this](const RecordedRequest &request) {
            // Split at the slashes, "/orders/ord-10/print-data" has an empty field 0, "orders" as
            // field 1 and the id as field 2.
            const Json *order = byId(request.route.section(QLatin1Char('/'), 2, 2).toStdString());
            if (!order)
                return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
            Json lines = Json::array();
            for (const Json &line : (*order)["order_lines"])
                lines.push_back({{"id", line["id"]}, {"product_name", line["product_name"]}, {"quantity", line["quantity"]},
                                 {"color", line["color"]}, {"price", 20}, {"amount_paid", line["amount_paid"]}});
            // The lines go under "order_line" here, not under "order_lines" as in the other
            // answers.
            return FakeResponse::data({{"shop", {{"name", "演示店"}}},
                                       {"order", {{"id", (*order)["id"]}, {"order_number", (*order)["order_number"]},
                                                  {"client_name", "王女士"}, {"client_phone", "13800000001"},
                                                  {"total_price", 40}, {"total_amount_paid", 32}, {"payment_type", "会员卡"},
                                                  {"order_line", lines}}}});
        });
        // Pickup: the paid order found by the end of its number, with its shelf entries.
        server.on("GET", QStringLiteral("/pickup/orders"), [this](const RecordedRequest &request) {
            Json found = Json::array();
            const std::string key = request.queryValue(QStringLiteral("skey")).toStdString();
            for (const auto &[id, order] : orders) {
                const std::string number = textOf(order, "order_number");
                // The length is compared first, since the unsigned subtraction below would wrap
                // for a key longer than the number. With the key "100010" and the number
                // "A01-100010" the comparison starts at 10 - 6 = 4.
                if (textOf(order, "status") != "已支付" || number.size() < key.size()
                    || number.compare(number.size() - key.size(), key.size(), key) != 0)
                    continue;
                // A copy is reshaped, so the stored order keeps its shelves.
                Json answer = order;
                Json entries = Json::array();
                for (Json &line : answer["order_lines"]) {
                    // Turns the nesting round: the store has shelves inside lines, while the
                    // answer has one entry per shelf with its line inside. The shelves are taken
                    // out of the line first so that the embedded line does not repeat them. Two
                    // garments give two entries.
                    const Json shelves = line.value("shelves", Json::array());
                    line.erase("shelves");
                    for (const Json &shelf : shelves)
                        entries.push_back({{"name", shelf["name"]}, {"status", shelf["status"]}, {"order_line", line}});
                }
                answer["shelves"] = entries;
                found.push_back(answer);
            }
            return FakeResponse::data({{"orders", found}, {"cards", Json::array({card()})}});
        });
        server.on("POST", QStringLiteral("/pickup/confirm"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            // Completes all lines of the order, whichever garments the request names. The order
            // itself keeps its paid status, so a new search would still return it until oneOrder()
            // erases it.
            if (Json *order = byId(textOf(body, "order_id")))
                for (Json &line : (*order)["order_lines"]) {
                    line["service_status"] = "已取衣";
                    line["status"] = "已完成";
                }
            return FakeResponse::data({{"success", true}});
        });
    }

    SideNavRail *rail() const { return app->root()->findChild<SideNavRail *>(); }
    // Clicks the rail and waits until a tab of the type exists and is visible, looking it up anew
    // at each poll since it may not exist before the click. Index 0 is the intake tab and 1 the
    // pickup tab. A timeout gives null and leaves the failure to the caller.
    template <class Tab> Tab *showTab(int railIndex)
    {
        QTest::mouseClick(rail()->items().at(railIndex), Qt::LeftButton);
        Tab *tab = nullptr;
        if (!QTest::qWaitFor([&] { return (tab = app->root()->findChild<Tab *>()) && tab->isVisible(); }))
            return nullptr;
        return tab;
    }

    // One order of two garments on the card A0001, submitted with its shelf plan and paid from
    // the card, its four prints received.
    void takeInAndPay(IntakeTab *tab)
    {
        IntakeTabState &state = tab->state();
        QTest::keyClicks(tab->searchField()->lineEdit(), QStringLiteral("A0001"));
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        // Waits for both the panel and the end of the search, so that the garments are added with
        // the card in place.
        QTRY_VERIFY(tab->cardPanel() && !state.searching());
        app->addGarment(tab, QStringLiteral("白衬衫"), QStringLiteral("白色"));
        if (QTest::currentTestFailed())
            return;
        // The same garment again makes a second line, which the two wash tags and the two pickup
        // rows depend on.
        app->addGarment(tab, QStringLiteral("白衬衫"), QStringLiteral("白色"));
        if (QTest::currentTestFailed())
            return;
        QPushButton *submit = tab->workArea()->totals()->submitButton();
        QTRY_VERIFY(submit->isEnabled());
        QTest::mouseClick(submit, Qt::LeftButton);
        // A QPointer, because the dialog may be deleted while it closes. It then turns null, and
        // the wait below takes null as closed.
        QPointer<ShelfAssignDialog> shelves;
        QTRY_VERIFY_WITH_TIMEOUT((shelves = app->shown<ShelfAssignDialog>()) && shelves->isVisible(), 10000);
        shelves->confirmAssign();
        QTRY_VERIFY(!shelves || shelves->isClosed());
        QTRY_VERIFY(!state.submitting());
        QPointer<OrderPaymentDialog> payment;
        QTRY_VERIFY_WITH_TIMEOUT((payment = app->shown<OrderPaymentDialog>()) && payment->isVisible(), 10000);
        // The button is clicked only after the page has finished syncing; a click on a disabled
        // button would do nothing and the wait for closing would time out.
        QTRY_VERIFY(!payment->state().syncing && payment->confirmButton()->isEnabled());
        // The box must be ticked without the test touching it, or the print count below would be
        // short by two.
        auto *washTags = payment->findChild<QCheckBox *>(QStringLiteral("washTagsCheck"));
        QVERIFY(washTags && washTags->isChecked());
        QTest::mouseClick(payment->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!payment || payment->isClosed(), 10000);
        // The receipt, the shop's copy and the two wash tags.
        QTRY_COMPARE_WITH_TIMEOUT(listener->jobs().size(), 4, 30000);
        // Lets the next order count from zero again and keeps received jobs from piling up in the
        // measured process.
        listener->clear();
    }

    // The order's two garments handed back on the pickup tab.
    void handBack(const std::string &id)
    {
        PickupTab *pickup = showTab<PickupTab>(1);
        QVERIFY(pickup);
        // "A01-100010" gives "100010", the ending that /pickup/orders compares. The order must
        // still be in the map, as at() throws otherwise.
        const QString number = QString::fromStdString(textOf(orders.at(id), "order_number")).right(6);
        QLineEdit *field = pickup->searchField()->lineEdit();
        QTest::mouseClick(field, Qt::LeftButton);
        // The typed number replaces what an earlier pickup may have left in the field.
        field->selectAll();
        QTest::keyClicks(field, number);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(pickup->orderCards().size(), 1);
        // The count is taken beforehand so that the wait below sees this confirmation and not an
        // earlier one.
        const int confirmed = app->server().count(QStringLiteral("/pickup/confirm"));
        // Clicks near the card's top left corner; without a point QTest would click the centre.
        QTest::mouseClick(pickup->orderCards().at(0), Qt::LeftButton, {}, QPoint(8, 8));
        PickupOrderDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = app->shown<PickupOrderDialog>()));
        QTRY_COMPARE(dialog->rows().size(), 2);
        QTest::mouseClick(dialog->selectAllButton(), Qt::LeftButton);
        // The label shows that both garments are selected before the confirmation is sent.
        QTRY_COMPARE(dialog->confirmButton()->text(), QStringLiteral("确认取衣 (2件)"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(app->server().count(QStringLiteral("/pickup/confirm")), confirmed + 1);
        QTRY_VERIFY(!app->shown<PickupOrderDialog>());
        QTRY_COMPARE(pickup->orderCards().size(), 0);
        // The caller goes on with the IntakeTab pointer it already has, so this relies on the tab
        // outliving the switch to pickup and back.
        QVERIFY(showTab<IntakeTab>(0));
    }

    // One order of the day; every tenth is handed back at once.
    void oneOrder(IntakeTab *tab)
    {
        takeInAndPay(tab);
        if (QTest::currentTestFailed())
            return;
        // The order just posted is the latest one, so the counter gives its id. This holds as long
        // as an intake posts exactly one order.
        const std::string id = "ord-" + std::to_string(orderCount);
        if (orderCount % 10 == 0) {
            handBack(id);
            if (QTest::currentTestFailed())
                return;
        }
        // Runs only after a possible hand-back, which still needs the entry. Dropping it and the
        // recorded requests keeps the fake server, which lives in the same process, from showing
        // up as growth.
        orders.erase(id);
        app->server().clearRequests();
    }

private slots:
    void initTestCase() { REQUIRE_CUPS_SCHEDULER(); }

    void init()
    {
        app = std::make_unique<E2eApp>();
        // The routes are in place before the app is shown, so its first requests already find
        // their answers.
        serveTheShop();
        E2eApp::Options options;
        options.printService = true;
        options.onEngine = [this](FakeEngine &engine) {
            InstallPrintingPlugin(engine.messenger());
            queue = std::make_unique<CupsQueue>(QStringLiteral("shopday"));
            // On failure the macro leaves just this lambda, before listener is set.
            QVERIFY2(queue->problem().isEmpty(), qPrintable(queue->problem()));
            listener = &queue->listener();
        };
        app->show(options);
    }
    void cleanup()
    {
        // The app goes first, since its print service prints to the queue.
        app.reset();
        queue.reset();
    }

    void memoryStaysFlatOverTheDay()
    {
        const int warmup = envCount("DRAVIX_BENCH_WARMUP", 50);
        const int measured = envCount("DRAVIX_BENCH_ORDERS", 500);
        // Read as a whole number, so the limit can only be set in steps of 1 KB.
        const double limitKb = envCount("DRAVIX_BENCH_LIMIT_KB", 5);
        app->logIn();
        if (QTest::currentTestFailed())
            return;
        IntakeTab *tab = nullptr;
        QTRY_VERIFY((tab = app->root()->findChild<IntakeTab *>()) && tab->isVisible());
        PrintService &printing = *app->scope().printing;
        // These settings fix the number of jobs an order makes: a receipt, the shop's copy and two
        // tags. Receipts and tags share one queue so that a single listener sees all four, and the
        // pickup slip is off so that a hand-back adds none.
        runTask(printing.setReceiptPrinterName(queue->name()));
        runTask(printing.setWashTagPrinterName(queue->name()));
        runTask(printing.setReceiptRawEnabled(false));
        runTask(printing.setReceiptStoreCopyEnabled(true));
        runTask(printing.setPickupPrintEnabled(false));

        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < warmup; ++i) {
            oneOrder(tab);
            if (QTest::currentTestFailed())
                return;
        }
        // The baseline comes after the warm-up, so caches and objects made on first use do not
        // count as growth.
        const Memory start = measure();
        std::printf("after a warm-up of %d orders (%.1f s): resident %.2f MB, heap in use %.2f MB\n", warmup,
                    clock.elapsed() / 1000.0, mb(start.resident), mb(start.heap));
        std::fflush(stdout);
        clock.restart();
        for (int i = 1; i <= measured; ++i) {
            oneOrder(tab);
            if (QTest::currentTestFailed())
                return;
            // Reports every 50 orders and after the last. The growth is the average since the
            // baseline: 512000 bytes more after 100 orders are 5.0 KB an order.
            if (i % 50 == 0 || i == measured) {
                const Memory now = measure();
                std::printf("order %d: resident %.2f MB (%+.1f KB an order), heap in use %.2f MB (%+.1f KB an order)\n",
                            warmup + i, mb(now.resident), (now.resident - start.resident) / 1024.0 / i, mb(now.heap),
                            (now.heap - start.heap) / 1024.0 / i);
                std::fflush(stdout);
            }
        }
        const Memory end = measure();
        // qMax avoids a division by zero when no orders are measured.
        const double residentKb = (end.resident - start.resident) / 1024.0 / qMax(1, measured);
        const double heapKb = (end.heap - start.heap) / 1024.0 / qMax(1, measured);
        std::printf("%d orders in %.1f s: resident %+.1f KB an order, heap in use %+.1f KB an order (limit %.0f KB)\n",
                    measured, clock.elapsed() / 1000.0, residentKb, heapKb, limitKb);
        // Under heaptrack: what the program still holds shows as never freed.
        if (qEnvironmentVariableIsSet("DRAVIX_BENCH_QUICK_EXIT")) {
            // _Exit() runs no destructors or exit handlers and need not flush stdio, so the
            // buffers are written out first. The limits below are not checked in such a run.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        // With the defaults the heap may grow by 500 * 5 = 2500 KB in all. Shrinking gives a
        // negative figure and passes.
        QVERIFY2(heapKb <= limitKb, qPrintable(QStringLiteral("the heap grew %1 KB an order").arg(heapKb, 0, 'f', 1)));
        QVERIFY2(residentKb <= limitKb,
                 qPrintable(QStringLiteral("the resident memory grew %1 KB an order").arg(residentKb, 0, 'f', 1)));
    }
};

// The pages are widgets, so the full application object is needed here.
QTEST_MAIN(ShopDay)
#include "bench_shop_day.moc"
