// The counter's main road in dravix.exe under wine against the fake server, driven by the mouse
// and the keyboard as a cashier drives it: the login page, the intake tab's card search, a white
// shirt on the add-garments page, the order submitted and its shelf plan confirmed, paid from the
// card with its receipt and wash tag printed to the lane's CUPS queues (wine's Windows printers),
// then handed back on the pickup tab.
#include "receipt_raster.h"
#include "windows_till.h"

#include "picker_fixture.h"

#include "tests/testkit/cups_queue.h"
#include "tests/receipts/pdf_tools.h"

#include "testkit/fake_server.h"
#include "testkit/one_shop_login.h"

#include "core/kv_store.h"
#include "ui/palette.h"

#include <QColor>
#include <QTest>

#include <algorithm>

namespace {

const QString kPhone = QString::fromLatin1(one_shop::kPhone);

Json card()
{
    return {{"id", "card-7"},       {"number", "A0001"},    {"card_number", "A0001"}, {"name", "金卡"},
            {"type", "标准卡"},     {"discount", 0.8},      {"funds", 500},           {"bonus_funds", 20},
            {"password", "secret"}, {"created_at", "2025-01-01T08:00:00Z"},
            {"client", {{"name", "王女士"}, {"phone", "13800000001"}}}};
}

// The paid order as the pickup tab finds it: the shirt waiting on shelf 1, until it is handed back.
Json pickupAnswer()
{
    const Json line = {{"id", "line-1"}, {"order_id", "ord-1"}, {"product_name", "白衬衫"}, {"price", 20}, {"discount", 4},
                       {"amount_paid", 16}, {"quantity", 1}, {"unit", "件"}, {"total_price", 20}, {"color", "白色"},
                       {"created_at", "2026-12-16T09:00:00"}, {"status", "已支付"}, {"service_status", "待取衣"}};
    return {{"id", "ord-1"}, {"order_number", "A01-1000"}, {"operator_id", "u1"}, {"operator_name", "店员"},
            {"shop_id", "s1"}, {"client_name", "王女士"}, {"client_phone", "13800000001"}, {"card_number", "A0001"},
            {"total_price", 20}, {"total_discount", 4}, {"total_amount_paid", 16}, {"payment_type", "余额支付"},
            {"created_at", "2026-12-16T09:00:00"}, {"status", "已支付"}, {"order_lines", Json::array({line})},
            {"shelves", Json::array({{{"name", "1"}, {"status", "已上架"}, {"order_line", line}}})}};
}

// The shop's catalogue and its card, as the intake end-to-end test of the Linux build serves them.
void serveTheShop(FakeServer &server, const bool &handedBack)
{
    one_shop::serveLogin(server);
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
    server.on("GET", QStringLiteral("/shelves/occupied"), FakeResponse::data({{"shelves", Json::array()}}));
    server.on("POST", QStringLiteral("/orders"), [](const RecordedRequest &request) {
        const Json body = request.json();
        Json order = {{"id", "ord-1"},          {"order_number", "A01-1000"},     {"operator_id", "u1"},
                      {"operator_name", "店员"}, {"shop_id", "s1"},               {"client_name", "王女士"},
                      {"client_phone", "13800000001"}, {"card_number", body.value("card_number", Json())},
                      {"total_price", 20},      {"total_discount", 4},            {"total_amount_paid", 0},
                      {"created_at", "2026-12-16T09:00:00"}, {"status", "待支付"}, {"order_lines", Json::array()}};
        for (const Json &item : body.value("items", Json::array()))
            order["order_lines"].push_back({{"id", "line-1"}, {"order_id", "ord-1"}, {"product_id", item.value("product_id", Json())},
                                            {"product_name", item.value("product_name", Json())}, {"price", 20}, {"discount", 4},
                                            {"amount_paid", item.value("amount_paid", Json())}, {"quantity", 1}, {"unit", "件"},
                                            {"total_price", 20}, {"color", item.value("color", Json())},
                                            {"created_at", order["created_at"]}, {"status", "待支付"}});
        return FakeResponse::data({{"success", true}, {"order", order}});
    });
    server.on("GET", QStringLiteral("/orders/detail"), [](const RecordedRequest &) {
        return FakeResponse::data({{"order_number", "A01-1000"}, {"card_number", "A0001"},
                                   {"client_name", "王女士"}, {"client_phone", "13800000001"},
                                   {"total_amount_paid", 16}, {"balance", 500},
                                   {"order_lines", Json::array({{{"id", "line-1"}, {"product_name", "白衬衫"}, {"quantity", 1}}})},
                                   {"occupied_shelves", Json::array()}});
    });
    server.on("POST", QStringLiteral("/orders/pay/preview"),
              FakeResponse::data({{"preview", {{"payment_kind", "normal"}, {"is_final_metered_consume", false}}}}));
    server.on("POST", QStringLiteral("/orders/pay"), [](const RecordedRequest &request) {
        return FakeResponse::data({{"success", true}, {"order_id", request.json()["order_id"]}});
    });
    server.on("GET", QStringLiteral("/pickup/orders"), [&handedBack](const RecordedRequest &request) {
        Json found = Json::array();
        if (!handedBack && QStringLiteral("A01-1000").endsWith(request.queryValue(QStringLiteral("skey"))))
            found.push_back(pickupAnswer());
        return FakeResponse::data({{"orders", found}, {"cards", Json::array({card()})}});
    });
    server.on("GET", QStringLiteral("/orders/ord-1/print-data"), [](const RecordedRequest &) {
        const Json line = {{"id", "line-1"}, {"product_name", "白衬衫"}, {"quantity", 1}, {"price", 20},
                           {"amount_paid", 16}, {"color", "白色"}};
        return FakeResponse::data({{"shop", {{"name", "演示店"}}},
                                   {"order", {{"id", "ord-1"}, {"order_number", "A01-1000"},
                                              {"client_name", "王女士"}, {"client_phone", "13800000001"},
                                              {"total_price", 20}, {"total_amount_paid", 16}, {"payment_type", "会员卡"},
                                              {"order_line", Json::array({line})}}}});
    });
}

} // namespace

class TestWindowsMainRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_till.setUp(); }

    void init()
    {
        if (m_till.ready())
            m_till.clearProgramFolders();
    }

    void road()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        bool handedBack = false;
        serveTheShop(server, handedBack);
        server.on("POST", QStringLiteral("/pickup/confirm"), [&handedBack](const RecordedRequest &) {
            handedBack = true;
            return FakeResponse::data({{"success", true}});
        });
        // The counter's receipt and wash-tag printers are queues of the lane's scheduler, as the
        // printer settings page stores them.
        REQUIRE_CUPS_SCHEDULER();
        CupsQueue receiptPrinter(QStringLiteral("road_receipt"));
        CupsQueue tagPrinter(QStringLiteral("road_tag"));
        QVERIFY2(receiptPrinter.problem().isEmpty() && tagPrinter.problem().isEmpty(),
                 qPrintable(receiptPrinter.problem() + tagPrinter.problem()));
        {
            auto box = BoxKVStore::open(m_till.documentsFolder());
            QVERIFY(box && box->isOpen());
            box->setString(QStringLiteral("receipt_printer_name_global"), receiptPrinter.name());
            box->setString(QStringLiteral("wash_tag_printer_name_global"), tagPrinter.name());
            box->setBool(QStringLiteral("receipt_store_copy_enabled_global"), false);
        }

        WineProcess dravix(m_till.wine64(), m_till.install() + QStringLiteral("/dravix.exe"), {},
                           m_till.environment(server.httpBase()));
        const quint32 window = m_till.mainWindowOf(dravix);
        if (!window)
            return;
        QVERIFY(m_till.logIn(window, aliveOf(dravix), kPhone, QStringLiteral("secret")));
        QTRY_VERIFY_WITH_TIMEOUT(server.count("POST", QStringLiteral("/auth/select-shop")) == 1, kWineStepMs);

        // The intake tab opens first: its "搜索" button is the one blue fill at the top of the page,
        // its field to the left of it.
        const QSize size = m_till.x().sizeOf(window);
        const QRect top(size.width() / 6, 0, size.width() * 5 / 6, size.height() / 4);
        std::optional<QPoint> search;
        QVERIFY2(m_till.waitFor([&] { return (search = m_till.filledButton(window, QColor(pal::blue700).rgb(), top)).has_value(); },
                                window, QStringLiteral("windows_road_no_search.png")),
                 dravix.tail().constData());
        const QRect field(search->x() - 200, search->y() - 5, 100, 10);
        QVERIFY2(m_till.waitFor(
                     [&] {
                         if (server.count("GET", QStringLiteral("/cards")) > 0)
                             return true;
                         m_till.typeInto(window, field, QStringLiteral("A0001"));
                         xdotool(m_till.displayName(), {QStringLiteral("key"), QStringLiteral("Return")});
                         return QTest::qWaitFor([&] { return server.count("GET", QStringLiteral("/cards")) > 0; }, 3000);
                     },
                     window, QStringLiteral("windows_road_card_not_searched.png")),
                 dravix.tail().constData());
        const RecordedRequest cards = server.requestsTo(QStringLiteral("/cards")).last();
        QCOMPARE(cards.queryValue(QStringLiteral("skey")), QStringLiteral("A0001"));
        QCOMPARE(cards.header("authorization"), QByteArray("Bearer acc-shop"));
        // The card panel takes the right of the search row, and "搜索" moves left for it.
        QList<QRect> blue;
        QVERIFY2(m_till.waitFor(
                     [&] {
                         blue = fills(window, QColor(pal::blue700).rgb());
                         return blue.size() >= 2 && blue.at(0).right() < size.width() * 2 / 3;
                     },
                     window, QStringLiteral("windows_road_no_card.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_road_card.png"));
        QVERIFY(m_till.click(window, blue.at(1).center()));

        // The add-garments page: "拍照收衣" and "添加" at the top of its list, "完成" at the bottom.
        QList<QRect> teal;
        QVERIFY2(m_till.waitFor([&] { return (teal = fills(window, QColor(pal::teal600).rgb())).size() >= 3; }, window,
                                QStringLiteral("windows_road_no_garments_page.png")),
                 dravix.tail().constData());
        // A row gives its widest run only: "添加" is looked for to the right of "拍照收衣".
        const QRect photo = teal.first();
        const QList<QRect> right = fills(window, QColor(pal::teal600).rgb(),
                                         QRect(photo.right() + 1, photo.top() - 10, size.width() - photo.right() - 1, photo.height() + 20));
        QVERIFY(!right.isEmpty());
        const QRect add = right.first();
        QVERIFY(m_till.click(window, add.center()));

        // The picker opens on the shirts: 真丝衬衫, then 白衬衫, each with its price in red.
        QList<QRect> prices;
        QVERIFY2(m_till.waitFor([&] { return (prices = redTexts(window, QColor(pal::red400).rgb())).size() >= 2; }, window,
                                QStringLiteral("windows_road_no_picker.png")),
                 dravix.tail().constData());
        QVERIFY(m_till.click(window, prices.at(1).center() - QPoint(0, prices.at(1).height() * 2)));
        // "确认添加", enabled once a garment is chosen.
        QList<QRect> confirm;
        QVERIFY2(m_till.waitFor([&] { return !(confirm = fills(window, QColor(pal::blue500).rgb(),
                                                               QRect(0, size.height() * 3 / 4, size.width(), size.height() / 4))).isEmpty(); },
                                window, QStringLiteral("windows_road_garment_not_chosen.png")),
                 dravix.tail().constData());
        QVERIFY(m_till.click(window, confirm.last().center()));
        // The colour is asked for next: "新增颜色" (light blue), then 白色 beside it.
        const QRect colourArea(0, size.height() / 8, size.width(), size.height() / 3);
        QList<QRect> newColour;
        QVERIFY2(m_till.waitFor([&] { return !(newColour = fills(window, QColor(pal::blue50).rgb(), colourArea)).isEmpty(); }, window,
                                QStringLiteral("windows_road_no_colours.png")),
                 dravix.tail().constData());
        const QRect tile = newColour.first();
        const QPoint white = tile.center() + QPoint(tile.width() + tile.width() / 10, 0);

        // Back on the add-garments page with the line: "完成 (1例)" at the bottom. A click that wine
        // delivers before the grid has settled goes nowhere: the colour and the confirmation again.
        QList<QRect> finish;
        const QRect bottom(0, size.height() * 4 / 5, size.width(), size.height() / 5);
        const auto lineShown = [&] { return !(finish = fills(window, QColor(pal::teal600).rgb(), bottom)).isEmpty(); };
        QVERIFY2(m_till.waitFor(
                     [&] {
                         if (lineShown())
                             return true;
                         m_till.click(window, white);
                         m_till.click(window, confirm.last().center());
                         return QTest::qWaitFor(lineShown, 3000);
                     },
                     window, QStringLiteral("windows_road_no_line.png")),
                 dravix.tail().constData());
        QVERIFY(m_till.click(window, finish.last().center()));

        // "提交订单", enabled by the line; the order is posted with the card and the shirt.
        QList<QRect> submit;
        QVERIFY2(m_till.waitFor([&] { return !(submit = fills(window, QColor(pal::blue700).rgb(), bottom)).isEmpty(); }, window,
                                QStringLiteral("windows_road_no_cart.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_road_cart.png"));
        QVERIFY(m_till.click(window, submit.last().center()));
        QVERIFY2(m_till.waitFor([&] { return server.count("POST", QStringLiteral("/orders")) == 1; }, window,
                                QStringLiteral("windows_road_not_submitted.png")),
                 dravix.tail().constData());
        const Json body = server.requestsTo(QStringLiteral("/orders")).last().json();
        QCOMPARE(body["card_number"], Json("A0001"));
        QCOMPARE(body["items"].size(), size_t(1));
        QCOMPARE(body["items"][0]["product_name"], Json("白衬衫"));
        QCOMPARE(body["items"][0]["color"], Json("白色"));
        QCOMPARE(body["items"][0]["amount_paid"].get<double>(), 16.0);

        // The shelf plan: the shirt arranged on 1号 by itself, its "确定" drawn.
        const QRect lowest(0, size.height() * 9 / 10, size.width(), size.height() / 10);
        QList<QRect> shelvesOk;
        QVERIFY2(m_till.waitFor([&] { return !(shelvesOk = fills(window, QColor(pal::blue500).rgb(), lowest)).isEmpty(); }, window,
                                QStringLiteral("windows_road_no_shelves.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_road_shelves.png"));
        QVERIFY(m_till.click(window, shelvesOk.last().center()));

        // The payment page takes the order over: "确认支付 16.00", the wide blue bar at the bottom.
        QList<QRect> pay;
        QVERIFY2(m_till.waitFor(
                     [&] {
                         pay = fills(window, QColor(pal::blue500).rgb(), bottom);
                         return server.count("GET", QStringLiteral("/orders/detail")) >= 1 && !pay.isEmpty()
                                && pay.last().width() > size.width() / 4;
                     },
                     window, QStringLiteral("windows_road_no_payment.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_road_payment.png"));
        QVERIFY(m_till.click(window, pay.last().center()));
        QVERIFY2(m_till.waitFor([&] { return server.count("POST", QStringLiteral("/orders/pay")) == 1; }, window,
                                QStringLiteral("windows_road_not_paid.png")),
                 dravix.tail().constData());
        const Json paid = server.requestsTo(QStringLiteral("/orders/pay")).last().json();
        QCOMPARE(paid["order_id"], Json("ord-1"));
        QCOMPARE(paid["payment_type"], Json("余额支付"));

        // The receipt reaches its queue as the ESC/POS raster, its order barcode readable; the wash
        // tag as the PDF, the shirt on it.
        QVERIFY2(QTest::qWaitFor([&] { return receiptPrinter.jobs().size() >= 1 && tagPrinter.jobs().size() >= 1; }, kWineStepMs),
                 dravix.tail().constData());
        const QByteArray raster = receiptPrinter.jobs().at(0);
        QVERIFY(raster.startsWith(QByteArray("\x1B\x40\x1D\x76\x30\x00", 6)));
        const QImage receipt = rasterPicture(raster);
        QCOMPARE(receipt.width(), 576);
        QCOMPARE(zbar(receipt, QStringLiteral("windows_road_receipt")), QStringLiteral("CODE-128:A01-1000"));
        const QByteArray tag = tagPrinter.jobs().at(0);
        QVERIFY(tag.startsWith("%PDF"));
        QVERIFY2(receipts_test::pdfText(tag).contains(QStringLiteral("白衬衫")), qPrintable(receipts_test::pdfText(tag)));

        // Pickup: the rail's "取衣", the order found by the end of its number.
        std::optional<WindowsTill::Rail> rail;
        QVERIFY2(m_till.waitFor([&] { return (rail = m_till.rail(window)).has_value() && rail->tiles.size() >= 2; }, window,
                                QStringLiteral("windows_road_no_rail.png")),
                 dravix.tail().constData());
        // The intake tile is the selected one, so "取衣" is the first plain tile; once it is selected,
        // the intake tile is plain above it.
        const QRect pickupTile = rail->tiles.at(0);
        QVERIFY(m_till.click(window, pickupTile.center()));
        std::optional<QPoint> query;
        QVERIFY2(m_till.waitFor(
                     [&] {
                         rail = m_till.rail(window);
                         return rail && rail->tiles.at(0).top() < pickupTile.top()
                                && (query = m_till.filledButton(window, QColor(pal::blue700).rgb(), top)).has_value();
                     },
                     window, QStringLiteral("windows_road_no_pickup.png")),
                 dravix.tail().constData());
        const QRect pickupField(pickupTile.right() + 60, query->y() - 5, 100, 10);
        QVERIFY2(m_till.waitFor(
                     [&] {
                         const auto searched = [&] {
                             for (const RecordedRequest &r : server.requestsTo(QStringLiteral("/pickup/orders")))
                                 if (r.queryValue(QStringLiteral("skey")) == QLatin1String("1000"))
                                     return true;
                             return false;
                         };
                         if (searched())
                             return true;
                         m_till.typeInto(window, pickupField, QStringLiteral("1000"));
                         xdotool(m_till.displayName(), {QStringLiteral("key"), QStringLiteral("Return")});
                         return QTest::qWaitFor(searched, 3000);
                     },
                     window, QStringLiteral("windows_road_pickup_not_searched.png")),
                 dravix.tail().constData());
        // The order's card, found by its "明细列表" button at its right.
        const QRect results(pickupTile.right(), query->y() + 40, size.width() - pickupTile.right(), size.height() / 2);
        QList<QRect> detail;
        QVERIFY2(m_till.waitFor([&] { return !(detail = fills(window, QColor(pal::blue700).rgb(), results)).isEmpty(); }, window,
                                QStringLiteral("windows_road_no_pickup_order.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_road_pickup.png"));
        // A tap on the card (on its customer line) opens the hand-back; one right after the results
        // arrive is taken for a stray one: again until the hand-back covers the home shell.
        const auto dimmed = [&] { return !m_till.rail(window).has_value(); };
        QVERIFY2(m_till.waitFor(
                     [&] {
                         m_till.click(window, QPoint(pickupTile.right() + 150, detail.last().center().y()));
                         return QTest::qWaitFor(dimmed, 3000);
                     },
                     window, QStringLiteral("windows_road_no_handback.png")),
                 dravix.tail().constData());

        // The hand-back page: the shirt's row, its shelf "1" on an amber chip; ticked, it counts on
        // "确认取衣 (1件)", which is sent with the line.
        QList<QRect> chip;
        QVERIFY2(m_till.waitFor([&] { return !(chip = fills(window, QColor(pal::amber50).rgb(), {}, 10)).isEmpty(); }, window,
                                QStringLiteral("windows_road_no_handback_row.png")),
                 dravix.tail().constData());
        const QPoint row(size.width() / 2, chip.first().center().y());
        QList<QRect> handBack;
        QVERIFY2(m_till.waitFor(
                     [&] {
                         const auto ticked = [&] { return !(handBack = fills(window, QColor(pal::blue700).rgb(), bottom)).isEmpty(); };
                         if (ticked())
                             return true;
                         m_till.click(window, row);
                         return QTest::qWaitFor(ticked, 3000);
                     },
                     window, QStringLiteral("windows_road_row_not_ticked.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_road_handback.png"));
        const int searches = server.answered(QStringLiteral("/pickup/orders"));
        QVERIFY(m_till.click(window, handBack.last().center()));
        QVERIFY2(m_till.waitFor([&] { return server.count("POST", QStringLiteral("/pickup/confirm")) == 1; }, window,
                                QStringLiteral("windows_road_not_handed_back.png")),
                 dravix.tail().constData());
        QCOMPARE(server.requestsTo(QStringLiteral("/pickup/confirm")).last().json(),
                 Json::parse(R"({"order_id":"ord-1","is_paid":true,"line_ids":["line-1"]})"));
        // Back on the pickup tab, whose fresh search finds nothing left of the order: the search
        // answered, no card or spinner drawn in the results.
        QVERIFY2(m_till.waitFor(
                     [&] {
                         return server.answered(QStringLiteral("/pickup/orders")) > searches && m_till.rail(window).has_value()
                                && colourBands(m_till.x().grab(window).copy(results), QColor(pal::blue700).rgb(), 1).isEmpty();
                     },
                     window, QStringLiteral("windows_road_order_left.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_road_handed_back.png"));
        QVERIFY(dravix.running());
        // One receipt (no store copy, no pickup ticket by default) and one tag for the one shirt.
        QCOMPARE(receiptPrinter.jobs().size(), 1);
        QCOMPARE(tagPrinter.jobs().size(), 1);
    }

private:
    // The buttons filled with `fill` (inside `area` when given), top to bottom.
    QList<QRect> fills(quint32 window, QRgb fill, const QRect &area = {}, int minWidth = 40)
    {
        QImage image = m_till.x().grab(window);
        if (!area.isNull())
            image = image.copy(area);
        QList<QRect> out;
        for (const QRect &band : colourBands(image, fill, 8))
            if (band.height() >= 10 && band.width() >= minWidth)
                out << band.translated(area.isNull() ? QPoint() : area.topLeft());
        std::sort(out.begin(), out.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
        return out;
    }

    // The texts of one line in `colour`, left to right: its pixels grouped by the gaps between them.
    QList<QRect> redTexts(quint32 window, QRgb colour)
    {
        const QImage image = m_till.x().grab(window).convertToFormat(QImage::Format_RGB32);
        QList<QRect> texts;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                if ((image.pixel(x, y) | 0xFF000000u) != (colour | 0xFF000000u))
                    continue;
                if (texts.isEmpty() || x - texts.last().right() > 30)
                    texts << QRect(x, y, 1, 1);
                else
                    texts.last() = texts.last().united(QRect(x, y, 1, 1));
            }
        return texts;
    }

    WindowsTill m_till;
};

QTEST_MAIN(TestWindowsMainRoad)
#include "test_windows_main_road.moc"
