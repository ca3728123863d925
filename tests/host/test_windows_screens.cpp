// dravix.exe's screens under wine against the fake server, each picture checked for characters
// drawn as missing-glyph boxes, as the login page's is: every home tab, the orders tab with a card
// expanded, the member desk with a client and its recharge dialog; and the member desk after two
// recharges, whose result panel keeps the client's totals, the card's balances and its buttons.
#include "windows_till.h"

#include "member_fixture.h"
#include "picker_fixture.h"

#include "testkit/fake_server.h"
#include "testkit/one_shop_login.h"

#include "ui/palette.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

namespace {

const QString kPhone = QString::fromLatin1(one_shop::kPhone);
const QString kClientPhone = QStringLiteral("13800000001");

// An order as the orders tab and the shelving tab list it: two shirts waiting to be shelved.
Json demoOrder()
{
    const auto line = [](const char *id, const char *product, const char *color) {
        return Json{{"id", id}, {"order_id", "ord-1"}, {"product_id", id}, {"product_name", product}, {"price", 20}, {"discount", 4},
                    {"amount_paid", 16}, {"quantity", 1}, {"unit", "件"}, {"total_price", 20}, {"color", color},
                    {"created_at", "2026-12-16T09:00:00"}, {"status", "已支付"}, {"service_status", "待上架"}};
    };
    return {{"id", "ord-1"}, {"order_number", "A01-1000"}, {"operator_id", "u1"}, {"operator_name", "店员"},
            {"shop_id", "s1"}, {"client_name", "王女士"}, {"client_phone", kClientPhone.toStdString()},
            {"card_number", "8001"}, {"total_price", 40}, {"total_discount", 8}, {"total_amount_paid", 32},
            {"payment_type", "余额支付"}, {"created_at", "2026-12-16T09:00:00"}, {"status", "已支付"},
            {"remark", "衬衫要轻熨"},
            {"order_lines", Json::array({line("line-1", "白衬衫", "白色"), line("line-2", "真丝衬衫", "蓝色")})},
            {"shelves", Json::array()}};
}

// The shop of the screens: its catalogue, one order and one client with a card that a recharge
// tops up by its fixed renewal.
class ScreensShop {
public:
    explicit ScreensShop(FakeServer &server)
    {
        // A manager of the one shop: the rail has the management centre too.
        Json login = one_shop::loginAnswer("acc-1", "ref-1");
        login["user"]["role"] = "admin";
        server.on("POST", QStringLiteral("/auth/login"), FakeResponse::data(login));
        server.on("POST", QStringLiteral("/auth/select-shop"),
                  FakeResponse::data(Json{{"access_token", "acc-shop"}, {"refresh_token", "ref-shop"}, {"token_version", 3},
                                          {"current_shop", one_shop::shop()}}));
        server.on("GET", QStringLiteral("/products"), FakeResponse::data(fixtureProducts()));
        server.on("GET", QStringLiteral("/catalog"), FakeResponse::data(fixtureCatalog()));
        server.on("GET", QStringLiteral("/product-brands"), FakeResponse::data(fixtureBrands()));
        server.on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data({{"rules", Json::array()}}));
        server.on("GET", QStringLiteral("/shelves/occupied"), FakeResponse::data({{"shelves", Json::array()}}));
        Json listed = demoOrder();
        for (const char *key : {"shelves", "remark", "payment_type"})
            listed.erase(key);
        server.on("GET", QStringLiteral("/orders"), FakeResponse::data({{"orders", Json::array({listed})}, {"total_credit_amount", 0}}));
        server.on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data({{"orders", Json::array({demoOrder()})}}));
        m_card = cardJson(CardFields().withId("k1").withNumber("8001").withShop("s1", "一店").withFunds(500, 20));
        m_card["minimum_recharge"] = 200.0;
        server.on("POST", QStringLiteral("/cards/search-client"), [this](const RecordedRequest &) {
            return FakeResponse::data({{"client", clientJson(Json::array({m_card}), kClientPhone.toStdString())}});
        });
        server.on("POST", QStringLiteral("/cards/charge"), [this](const RecordedRequest &request) {
            m_card["funds"] = m_card["funds"].get<double>() + request.json().value("funds", 0.0);
            m_card["total_recharge"] = m_card["total_recharge"].get<double>() + request.json().value("funds", 0.0);
            return FakeResponse::data({{"data", {{"order_number", "R-1"}}}, {"card", m_card}});
        });
        server.on("GET", QStringLiteral("/cards/flows"), FakeResponse::data({{"data", {{"flows", Json::array()}, {"total", 0}}}}));
        server.on("GET", QStringLiteral("/admin/reports/export/flow"), FakeResponse::raw(QByteArray("PK\x03\x04 flow workbook")));
    }

    double funds() const { return m_card["funds"].get<double>(); }

private:
    Json m_card;
};

} // namespace

class TestWindowsScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_till.setUp(); }

    void init()
    {
        if (m_till.ready())
            m_till.clearProgramFolders();
    }

    void everyScreenDrawsItsCharacters()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        ScreensShop shop(server);
        WineProcess dravix(m_till.wine64(), m_till.install() + QStringLiteral("/dravix.exe"), {},
                           m_till.environment(server.httpBase()));
        const quint32 window = m_till.mainWindowOf(dravix);
        if (!window)
            return;
        QVERIFY(m_till.logIn(window, aliveOf(dravix), kPhone, QStringLiteral("secret")));
        std::optional<WindowsTill::Rail> rail = m_till.rail(window);
        QVERIFY(rail);
        // The intake tab is selected; the plain tiles below it are 取衣, 上架, 订单, 储值, 管理, 我的.
        const QList<QRect> tiles = rail->tiles;
        QStringList boxes;
        QImage shown = settled(window, dravix, QStringLiteral("windows_screen_intake"));
        check(shown, QStringLiteral("windows_screen_intake.png"), boxes);
        QCOMPARE(tiles.size(), 6);
        const QStringList names{QStringLiteral("pickup"),   QStringLiteral("shelving"), QStringLiteral("orders"),
                                QStringLiteral("recharge"), QStringLiteral("manage"),   QStringLiteral("profile")};
        // 管理 last: its export page covers the rail.
        for (int i : {0, 1, 2, 3, 5, 4}) {
            const QString name = QStringLiteral("windows_screen_") + names[i];
            QVERIFY2(selectTile(window, tiles[i]), qPrintable(name + QLatin1Char('\n') + QString::fromUtf8(dravix.tail())));
            shown = settled(window, dravix, name);
            check(shown, name + QStringLiteral(".png"), boxes);
            if (names[i] == QLatin1String("orders")) {
                // The first card, tapped on its customer line, opens to its lines and actions.
                const QImage before = shown;
                const std::optional<QPoint> card = firstCardLine(shown);
                QVERIFY2(card, "the orders tab's status chips are not drawn");
                QVERIFY(m_till.click(window, *card));
                QVERIFY2(m_till.waitFor([&] { return changed(m_till.x().grab(window), before); }, window, name + QStringLiteral("_not_expanded.png")),
                         dravix.tail().constData());
                check(settled(window, dravix, name + QStringLiteral("_expanded")), name + QStringLiteral("_expanded.png"), boxes);
            }
            if (names[i] == QLatin1String("recharge")) {
                findTheClient(window, dravix, tiles[i]);
                check(settled(window, dravix, name + QStringLiteral("_client")), name + QStringLiteral("_client.png"), boxes);
                const std::optional<QPoint> submit = openRecharge(window, name);
                QVERIFY2(submit, dravix.tail().constData());
                // Only the dialog itself: the page under its dimming layer is too faint for the check.
                const QImage dialog = settled(window, dravix, name + QStringLiteral("_dialog"));
                saveWindowsShot(dialog, name + QStringLiteral("_dialog.png"));
                check(whitePanelOf(dialog), name + QStringLiteral("_dialog_panel.png"), boxes);
                QVERIFY(m_till.click(window, *submit));
                QVERIFY2(m_till.waitFor([&] { return server.count("POST", QStringLiteral("/cards/charge")) == 1 && m_till.rail(window); },
                                        window, name + QStringLiteral("_dialog_stays.png")),
                         dravix.tail().constData());
                check(settled(window, dravix, name + QStringLiteral("_recharged")), name + QStringLiteral("_recharged.png"), boxes);
            }
            if (names[i] == QLatin1String("manage"))
                exportThroughTheSaveDialog(window, dravix, boxes);
        }
        QVERIFY(dravix.running());
        QVERIFY2(boxes.isEmpty(), qPrintable(QStringLiteral("missing glyphs: ") + boxes.join(QStringLiteral("; "))));
    }

    // After a recharge the desk searches the client again and draws the panel anew: the totals of
    // the profile card, the card's balances and its buttons are there after each of two.
    void memberDeskAfterTwoRecharges()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        ScreensShop shop(server);
        WineProcess dravix(m_till.wine64(), m_till.install() + QStringLiteral("/dravix.exe"), {},
                           m_till.environment(server.httpBase()));
        const quint32 window = m_till.mainWindowOf(dravix);
        if (!window)
            return;
        QVERIFY(m_till.logIn(window, aliveOf(dravix), kPhone, QStringLiteral("secret")));
        const std::optional<WindowsTill::Rail> rail = m_till.rail(window);
        QVERIFY(rail && rail->tiles.size() == 6);
        const QRect desk = rail->tiles.at(3);
        QVERIFY2(selectTile(window, desk), dravix.tail().constData());
        findTheClient(window, dravix, desk);
        const Panel first = panelOf(settled(window, dravix, QStringLiteral("windows_desk_found")));
        QVERIFY2(first.complete(), qPrintable(first.describe()));
        for (int round = 1; round <= 2; ++round) {
            const QString name = QStringLiteral("windows_desk_recharge_%1").arg(round);
            const int searches = server.count("POST", QStringLiteral("/cards/search-client"));
            const std::optional<QPoint> submit = openRecharge(window, name);
            QVERIFY2(submit, dravix.tail().constData());
            QVERIFY(m_till.click(window, *submit));
            QVERIFY2(m_till.waitFor([&] { return server.count("POST", QStringLiteral("/cards/charge")) == round; }, window,
                                    name + QStringLiteral("_not_sent.png")),
                     dravix.tail().constData());
            // The dialog closes and the desk reads the client again.
            QVERIFY2(m_till.waitFor([&] { return server.answered(QStringLiteral("/cards/search-client")) > searches && m_till.rail(window); },
                                    window, name + QStringLiteral("_no_search.png")),
                     dravix.tail().constData());
            const QImage after = settled(window, dravix, name);
            saveWindowsShot(after, name + QStringLiteral(".png"));
            const Panel panel = panelOf(after);
            QVERIFY2(panel.complete(), qPrintable(name + QStringLiteral(": ") + panel.describe()));
            QVERIFY2(panel.totalsRight >= first.totalsRight - 40, qPrintable(name + QStringLiteral(": ") + panel.describe()));
        }
        QCOMPARE(shop.funds(), 900.0);
        QVERIFY(dravix.running());
    }

private:
    // What the result panel shows, found by colour: the profile card's figures (the one white card
    // across the panel, its dark figures at its right end), the card's "充值" and "提现".
    struct Panel {
        int totalsRight = -1;
        std::optional<QRect> recharge;
        std::optional<QRect> withdraw;
        bool complete() const { return totalsRight > 0 && recharge && withdraw; }
        QString describe() const
        {
            return QStringLiteral("totals end at %1, 充值 %2, 提现 %3")
                .arg(totalsRight)
                .arg(recharge ? QStringLiteral("shown") : QStringLiteral("missing"), withdraw ? QStringLiteral("shown") : QStringLiteral("missing"));
        }
    };

    static std::optional<QRect> button(const QImage &image, QRgb fill)
    {
        for (const QRect &band : colourBands(image, fill, 8))
            if (band.width() >= 30 && band.width() <= 160 && band.height() >= 14 && band.height() <= 70)
                return band;
        return std::nullopt;
    }

    static Panel panelOf(const QImage &image)
    {
        Panel panel;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        // The figures are in the profile card's dark grey, right of the window's middle, in its
        // upper third; the farthest right of them marks where the totals end.
        const QRgb figures = QColor(pal::blueGrey900).rgb() | 0xFF000000u;
        for (int y = 0; y < rgb.height() / 3; ++y)
            for (int x = rgb.width() / 2; x < rgb.width(); ++x)
                if ((rgb.pixel(x, y) | 0xFF000000u) == figures)
                    panel.totalsRight = std::max(panel.totalsRight, x);
        panel.withdraw = button(rgb, QColor(pal::red600).rgb());
        // "充值" is white on the card's blue; the page's white areas are wider.
        const QImage below = rgb.copy(0, rgb.height() / 4, rgb.width(), rgb.height() * 3 / 4);
        if (std::optional<QRect> white = button(below, QColor(Qt::white).rgb()))
            panel.recharge = white->translated(0, rgb.height() / 4);
        return panel;
    }

    // The card's "充值" clicked until its dialog covers the desk; the dialog's "确认充值".
    std::optional<QPoint> openRecharge(quint32 window, const QString &name)
    {
        std::optional<QPoint> submit;
        const auto shown = [&] { return (submit = m_till.dialogButton(window, QColor(pal::blue700).rgb())).has_value(); };
        (void)m_till.waitFor(
            [&] {
                if (shown())
                    return true;
                if (const Panel panel = panelOf(m_till.x().grab(window)); panel.recharge)
                    m_till.click(window, panel.recharge->center());
                return QTest::qWaitFor(shown, 3000);
            },
            window, name + QStringLiteral("_no_dialog.png"));
        return submit;
    }

    // The management centre's "报表导出" (its icon in the tile's own colour), the first report's
    // download and the save dialog it opens, answered with Return: the file goes to the user's
    // documents, where the dialog opened.
    void exportThroughTheSaveDialog(quint32 window, WineProcess &dravix, QStringList &boxes)
    {
        const auto pixelOf = [&](QRgb colour, int minRows) -> std::optional<QPoint> {
            const QImage image = m_till.x().grab(window).convertToFormat(QImage::Format_RGB32);
            QRect found;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if ((image.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u))
                        found = found.united(QRect(x, y, 1, 1));
            if (found.height() < minRows)
                return std::nullopt;
            return found.center();
        };
        std::optional<QPoint> tile;
        QVERIFY2(m_till.waitFor([&] { return (tile = pixelOf(0xFF00796Bu, 8)).has_value(); }, window,
                                QStringLiteral("windows_screen_no_export_tile.png")),
                 dravix.tail().constData());
        std::optional<QPoint> download;
        QVERIFY2(m_till.waitFor(
                     [&] {
                         if ((download = m_till.filledButton(window, QColor(pal::cyanL43).rgb())).has_value())
                             return true;
                         m_till.click(window, *tile);
                         return QTest::qWaitFor([&] { return (download = m_till.filledButton(window, QColor(pal::cyanL43).rgb())).has_value(); }, 3000);
                     },
                     window, QStringLiteral("windows_screen_no_export_page.png")),
                 dravix.tail().constData());
        check(settled(window, dravix, QStringLiteral("windows_screen_export_page")), QStringLiteral("windows_screen_export_page.png"), boxes);
        QVERIFY(m_till.click(window, *download));
        QList<quint32> windows;
        QVERIFY2(m_till.waitFor([&] { return (windows = m_till.x().windowsOf(dravix.pid())).size() >= 2; }, window,
                                QStringLiteral("windows_screen_no_save_dialog.png")),
                 dravix.tail().constData());
        const quint32 dialog = windows.last() == window ? windows.first() : windows.last();
        QImage picture;
        QVERIFY(m_till.waitFor([&] { return !(picture = m_till.x().grab(dialog)).isNull(); }, 0, QString()));
        check(picture, QStringLiteral("windows_screen_save_dialog.png"), boxes);
        xdotool(m_till.displayName(), {QStringLiteral("key"), QStringLiteral("Return")});
        const QDir documents(m_till.documentsFolder());
        QVERIFY2(m_till.waitFor([&] { return !documents.entryList({QStringLiteral("*.xlsx")}, QDir::Files).isEmpty(); }, window,
                                QStringLiteral("windows_screen_export_not_saved.png")),
                 qPrintable(documents.path() + QLatin1Char('\n') + QString::fromUtf8(dravix.tail())));
        QFile saved(documents.filePath(documents.entryList({QStringLiteral("*.xlsx")}, QDir::Files).first()));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("PK\x03\x04 flow workbook"));
    }

    // Whether two pictures differ by more than a text cursor's blink.
    static bool changed(const QImage &a, const QImage &b)
    {
        if (a.size() != b.size())
            return true;
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && ++differing > 120)
                    return true;
        return false;
    }

    // The picture once it has stopped changing for half a second (nothing turning, nothing loading).
    QImage settled(quint32 window, WineProcess &dravix, const QString &name)
    {
        QImage now;
        const bool still = m_till.waitFor(
            [&] {
                now = m_till.x().grab(window);
                return !now.isNull() && !QTest::qWaitFor([&] { return changed(m_till.x().grab(window), now); }, 500);
            },
            window, name + QStringLiteral("_unsettled.png"));
        if (!still)
            [&] { QFAIL(qPrintable(name + QStringLiteral(" never settled\n") + QString::fromUtf8(dravix.tail()))); }();
        return now;
    }

    // The white panel of a modal dialog: the rows and columns in which most pixels are white
    // (nothing else on a dimmed page is).
    static QImage whitePanelOf(const QImage &picture)
    {
        const auto white = [&](int x, int y) { return (picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; };
        int top = -1, bottom = -1, left = -1, right = -1;
        for (int y = 0; y < picture.height(); ++y) {
            int count = 0;
            for (int x = 0; x < picture.width(); ++x)
                count += white(x, y);
            if (count > picture.width() / 3) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
        for (int x = 0; top >= 0 && x < picture.width(); ++x) {
            int count = 0;
            for (int y = top; y <= bottom; ++y)
                count += white(x, y);
            if (count > (bottom - top + 1) / 3) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        return top < 0 || left < 0 ? picture : picture.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
    }

    void check(const QImage &picture, const QString &file, QStringList &boxes)
    {
        saveWindowsShot(picture, file);
        const QStringList found = missingGlyphBoxes(picture);
        if (!found.isEmpty())
            boxes << file + QStringLiteral(" at ") + found.join(QStringLiteral(", "));
    }

    // Clicks a rail tile until it is the selected one (drawn in its own colours, no longer plain).
    bool selectTile(quint32 window, const QRect &tile)
    {
        const auto selected = [&] {
            const std::optional<WindowsTill::Rail> rail = m_till.rail(window);
            return rail && std::none_of(rail->tiles.begin(), rail->tiles.end(),
                                        [&](const QRect &t) { return t.contains(tile.center()); });
        };
        return m_till.waitFor(
            [&] {
                if (selected())
                    return true;
                m_till.click(window, tile.center());
                return QTest::qWaitFor(selected, 3000);
            },
            window, QStringLiteral("windows_screen_tile_not_selected.png"));
    }

    // The customer line of the orders tab's first card: some 85 pixels below the chosen status
    // chip ("全部", in the tab's teal like the search button above it), past "共 N 条".
    static std::optional<QPoint> firstCardLine(const QImage &image)
    {
        const QImage top = image.copy(0, 0, image.width(), image.height() / 3);
        QList<QRect> teal;
        for (const QRect &band : colourBands(top, QColor(pal::cyanL43).rgb(), 8))
            if (band.height() >= 10)
                teal << band;
        if (teal.size() < 2)
            return std::nullopt;
        std::sort(teal.begin(), teal.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
        const QRect chip = teal.last();
        return QPoint(chip.left() + 300, chip.bottom() + 85);
    }

    // The member desk: the client's phone in the search field (the white box at the top), sent
    // with Return, until the desk has asked the server and drawn the answer.
    void findTheClient(quint32 window, WineProcess &dravix, const QRect &tile)
    {
        const QImage page = m_till.x().grab(window);
        QRect field;
        for (const QRect &band : colourBands(page.copy(0, 0, page.width(), page.height() / 5), QColor(Qt::white).rgb(), 300))
            if (band.left() > tile.right() && band.height() >= 16)
                field = band;
        QVERIFY2(!field.isNull(), "the desk's search field is not drawn");
        QVERIFY(m_till.typeInto(window, QRect(field.left() + field.width() / 3, field.center().y() - 2, 10, 4), kClientPhone));
        xdotool(m_till.displayName(), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(m_till.waitFor([&] { return panelOf(m_till.x().grab(window)).complete(); }, window,
                                QStringLiteral("windows_desk_not_found.png")),
                 dravix.tail().constData());
    }

    WindowsTill m_till;
};

QTEST_MAIN(TestWindowsScreens)
#include "test_windows_screens.moc"
