// The customer display without the serial port: the messages the main window hands over (and
// what they may carry), the inter-window calls, the window's three screens and the intake view's
// figures, the window's placement, and the choice of screen at launch.
#include "customer_display/customer_display_app.h"
#include "customer_display/customer_display_view.h"
#include "customer_display/display_launch.h"
#include "customer_display/display_messages.h"
#include "customer_display/display_rules.h"
#include "customer_display/pole_display.h"
#include "core/debug_console.h"
#include "core/kv_store.h"
#include "embedding/multi_window.h"
#include "ui/money_format.h"
#include "ui/overlay.h"

#include "core/fake_engine.h"
#include "testkit/screenshots.h"
#include "testkit/temp_home.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>


// Json converts to almost anything, which QCOMPARE's overloads cannot choose between.
#define QCOMPARE_JSON(actual, expected)                                                              \
    do {                                                                                              \
        const Json a_ = (actual);                                                                     \
        const Json e_ = (expected);                                                                   \
        QVERIFY2(a_ == e_, (a_.dump() + " != " + e_.dump()).c_str());                                 \
    } while (0)

namespace {

// Keeps the JSON literals in the tests short. Callers pass complete raw string literals.
Json parse(const char *text) { return Json::parse(text); }

QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Every key anywhere in a value.
QStringList keysOf(const Json &value)
{
    // Walks objects and arrays recursively and lists nested keys flat, so a key deep inside client
    // or an item is found as easily as one at the top. A scalar contributes nothing, and a
    // repeated key is listed once per occurrence.
    QStringList keys;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys << QString::fromStdString(it.key());
            keys << keysOf(it.value());
        }
    } else if (value.is_array()) {
        for (const Json &v : value)
            keys << keysOf(v);
    }
    return keys;
}

// A screen list filled by hand, so that the choice of screen is tested without the machine's real
// monitors. Default constructed it reports no screens and no primary, which is what the launch
// failure test uses.
class FixedScreens : public ScreenList {
public:
    QList<QRectF> list;
    // Left unset, it reports that there is no primary screen, which is different from a primary
    // with an empty rectangle.
    std::optional<QRectF> first;
    QList<QRectF> screens() const override { return list; }
    std::optional<QRectF> primary() const override { return first; }
};

// A card as the intake holds it, secrets included.
const char *kHeldCard = R"({"id":"c1","name":"钻石卡","type":"储值卡","funds":100,"bonus_funds":20,"discount":0.85,
  "number":"8800123","password":"246810","pay_password":"1357","token":"t-1",
  "client":{"name":"王芳","phone":"13812345678","id_card":"110101199001011234"},
  "organization_id":"","quota_amount":0})";

} // namespace

// The functions share one temporary home and one key-value store for the whole run, while the
// window registry is reset after each of them. Functions ending in _data fill the table for the
// function of the same name, which Qt Test then runs once per row.
class CustomerDisplayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;

private slots:
    void initTestCase()
    {
        // The home has to exist before the store is opened, because the store lives in its
        // documents folder.
        m_home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
        MoneyDisplaySettings::current() = MoneyDisplaySettings{};
        // Without a prefix the totals compare as bare numbers such as "20.00". The ¥ expected from
        // groupCardSummary further down does not depend on this setting.
        MoneyDisplaySettings::current().currencyPrefix.clear();
    }

    // The registry is one shared instance, and some handlers capture a test's local variables by
    // reference. They must not be reachable once that test has returned.
    void cleanup() { MultiWindow::instance().resetForTesting(); }

    // Feeds in messages with more fields than the window needs and checks the result from both
    // sides: no listed secret at any depth, and the fields needed for drawing still present.
    void windowMessagesCarryOnlyWhatTheWindowShows()
    {
        Json collect = Json::object();
        collect["type"] = "collect";
        collect["selectedCard"] = parse(kHeldCard);
        collect["items"] = parse(R"([{"name":"衬衫","tagAmount":30,"discount":0,"actualAmount":30,"quantity":2,
                                      "card_password":"1357","internal_cost":5}])");
        collect["current_shop"] = parse(R"({"id":"s1","name":"霁禾一店","brand_name":"","contact_phone":"x","shop_settings":{"k":1}})");
        const Json sent = displayMessageForWindow(collect);
        const QStringList keys = keysOf(sent);
        // The keys are checked, not the values, over the whole message at once. A secret that
        // moved to another nesting level would therefore still be caught.
        for (const char *secret : {"password", "pay_password", "token", "id_card", "card_password", "internal_cost",
                                   "contact_phone", "shop_settings"})
            QVERIFY2(!keys.contains(QString::fromLatin1(secret)), secret);
        // Checked on the card alone and not through keysOf, since the shop in this message has an
        // id too and nothing is claimed about that one.
        QVERIFY(!sent["selectedCard"].contains("id"));
        // Full equality, so any further client field that slips through fails here, not just
        // id_card.
        QCOMPARE_JSON(sent["selectedCard"]["client"], parse(R"({"name":"王芳","phone":"13812345678"})"));
        // The figures must survive the filtering, because the window works out the deduction and
        // the cash from them itself.
        QCOMPARE_JSON(sent["selectedCard"]["funds"], Json(100));
        QCOMPARE_JSON(sent["items"][0]["quantity"], Json(2));
        QCOMPARE_JSON(sent["current_shop"]["name"], Json("霁禾一店"));

        // The password prompt loses the password itself but keeps remark with its null: a null
        // value is passed on as it is, not dropped.
        const Json password = displayMessageForWindow(parse(R"({"type":"password","card":"金卡","card_name":"金卡","remark":null,"password":"1"})"));
        QCOMPARE_JSON(password, parse(R"({"type":"password","card":"金卡","card_name":"金卡","remark":null})"));
        // What is let through depends on the message type. A welcome carries no card, even when
        // the sender put one in.
        QCOMPARE_JSON(displayMessageForWindow(parse(R"({"type":"welcome","selectedCard":{"password":"1"}})")), parse(R"({"type":"welcome"})"));
    }

    void withShopAndBrandNeverReplacesAKey()
    {
        CustomerDisplay display(poleDisplay(), MultiWindow::instance());
        // Before a shop or a brand is set, nothing is added, not even a null.
        QCOMPARE_JSON(display.withShopAndBrand(parse(R"({"type":"welcome"})")), parse(R"({"type":"welcome"})"));
        display.setShop(parse(R"({"name":"Qiv 店"})"));
        display.setBrand(parse(R"({"name":"Q"})"));
        // The test is whether the key is there, not whether it has a value. The null shop in the
        // message stays null, while the missing brand is filled in with Q.
        QCOMPARE_JSON(display.withShopAndBrand(parse(R"({"type":"welcome","current_shop":null})")),
                 parse(R"({"type":"welcome","current_shop":null,"current_brand":{"name":"Q"}})"));
        // A brand that is not an object counts as no brand. It also displaces the earlier Q, so
        // the next message gets the shop only.
        display.setBrand(Json("not a map"));
        QCOMPARE_JSON(display.withShopAndBrand(parse(R"({"type":"welcome"})")),
                 parse(R"({"type":"welcome","current_shop":{"name":"Qiv 店"}})"));
    }

    void messagesReachTheWindowInOrderAsCopies()
    {
        MultiWindow &mw = MultiWindow::instance();
        QList<QVariant> received;
        // Stands in for window 7 and records what arrives. The check on from makes sure the call
        // is marked as coming from window 0, the main window.
        mw.setMethodHandler(7, [&received](const QString &method, const QVariant &args, qint64 from) -> QVariant {
            if (method == QLatin1String("updateDisplay") && from == 0)
                received << args;
            return {};
        });
        CustomerDisplay display(poleDisplay(), mw);
        // The handle is the id of the window that messages go to. Without it nothing would reach
        // the handler above.
        display.setHandle(7);
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });
        sendDisplayMessage(display, parse(R"({"type":"welcome"})"));
        sendDisplayMessage(display, parse(R"({"type":"collect","selectedCard":{"name":"金卡"},"items":[]})"));
        sendDisplayMessage(display, parse(R"({"type":"password","card":"金卡"})"));
        QVERIFY(received.isEmpty()); // through the event queue, never inside the sender's call
        // QTRY_COMPARE runs the event loop until all three have arrived. The checks below then
        // rely on their positions to prove the order.
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE_JSON(variantToJson(received[0])["type"], Json("welcome"));
        // An empty item list must arrive as an empty array, not as null or a missing key, after
        // the trip through QVariant.
        QCOMPARE_JSON(variantToJson(received[1])["items"], Json::array());
        QCOMPARE_JSON(variantToJson(received[2])["card"], Json("金卡"));
        // 0xCD1 starts the log line written when a send fails, so its absence means that all three
        // calls succeeded.
        QVERIFY(lines.filter(QStringLiteral("0xCD1")).isEmpty());
    }

    // Two kinds of failure on the same window. An error thrown by a living handler keeps the
    // handle, so later messages are still tried. A channel that no longer exists clears it.
    void aGoneWindowDropsTheHandleAnotherFailureKeepsIt()
    {
        MultiWindow &mw = MultiWindow::instance();
        CustomerDisplay display(poleDisplay(), mw);
        QSignalSpy failed(&display, &CustomerDisplay::sendFailed);
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });

        // The window is there but refuses the call, so the error comes from the handler and not
        // from the registry.
        mw.setMethodHandler(3, [](const QString &, const QVariant &, qint64) -> QVariant {
            throw MethodError(QStringLiteral("busy"), QStringLiteral("the window is busy"));
        });
        display.setHandle(3);
        sendDisplayMessage(display, parse(R"({"type":"welcome"})"));
        // The failure arrives through the event loop. Only after the signal are the handle and the
        // log worth looking at.
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(display.handle(), std::optional<qint64>(3));
        QVERIFY(lines.last().startsWith(QStringLiteral("0xCD1: Customer display communication error: ")));

        // An empty handler unregisters window 3, which is how a closed window looks to the sender.
        mw.setMethodHandler(3, {});
        sendDisplayMessage(display, parse(R"({"type":"welcome"})"));
        // The spy counts from the start of the test, so the second failure makes two, not one.
        QTRY_COMPARE(failed.size(), 2);
        QVERIFY(failed.last().first().toString().contains(QStringLiteral("CHANNEL_UNREGISTERED")));
        QCOMPARE(display.handle(), std::nullopt);
        // Later messages reach only the pole display, silently.
        const int logged = lines.size();
        sendDisplayMessage(display, parse(R"({"type":"welcome"})"));
        // Compared at once, without running the event loop: with the handle gone, sending has
        // nothing left that could fail later.
        QCOMPARE(lines.size(), logged); // without a handle nothing is awaited
    }

    // Drives one window through its screens by calls to its channel, as the main window would. The
    // steps build on each other, since the window keeps its data from one message to the next
    // until a valid message replaces it.
    void theWindowShowsEachMessage()
    {
        // The middle argument is the window's id. It is why the calls below are addressed to 5.
        const QStringList args{QStringLiteral("multi_window"), QStringLiteral("5"), QStringLiteral("{}")};
        FakeEngine engine(args);
        // The brand name is empty here, so the title comes from the shop name, which contains 霁禾.
        auto *app = new CustomerDisplayApp(parse(R"({"type":"customer_display","current_shop":{"name":"霁禾旗舰店"},"current_brand":{"name":""},"rect":null})"),
                                           &engine);
        engine.setRootWidget(app);
        app->resize(1024, 768);
        QCOMPARE(labelText(app, "brandTitle"), QStringLiteral("霁禾洗衣"));
        QCOMPARE(labelText(app, "brandSlogan"), QStringLiteral("专业洗护 用心服务"));

        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });
        // Returns the task instead of waiting for it. Each block below keeps it in a local while
        // QTRY runs the event loop that delivers the call.
        auto send = [](const char *json) {
            QCoro::Task<QVariant> t = MultiWindow::instance().invokeMethod(5, QStringLiteral("updateDisplay"),
                                                                          jsonToVariant(Json::parse(json)));
            return t;
        };
        {
            // With card_name null the card line falls back to card.
            auto t = send(R"({"type":"password","card":"金卡","card_name":null,"remark":"充500送50"})");
            QTRY_VERIFY(app->findChild<QLabel *>(QStringLiteral("passwordAsk")));
        }
        QCOMPARE(labelText(app, "passwordCardLine"), QStringLiteral("正在办理: 金卡"));
        QCOMPARE(labelText(app, "passwordRemarkLine"), QStringLiteral("(充500送50)"));
        // The message carries no password, so the asterisks are a fixed text and say nothing about
        // what was typed.
        QCOMPARE(labelText(app, "passwordBox"), QStringLiteral("******"));
        QVERIFY(lines.contains(QStringLiteral("Received method call: updateDisplay from 0")));
        {
            // Neither card nor card_name is given, so the card line must go as well. Nothing of
            // the previous prompt may stay on the screen.
            auto t = send(R"({"type":"password","remark":"only a remark"})");
            QTRY_VERIFY(!app->findChild<QLabel *>(QStringLiteral("passwordRemarkLine")));
            QVERIFY(!app->findChild<QLabel *>(QStringLiteral("passwordCardLine")));
        }
        {
            // The lines come to 100 - 10 + 50 = 140 and the card holds 100 + 20 = 120. The card
            // pays 120 and 20 is left in cash.
            auto t = send(R"({"type":"collect","selectedCard":{"name":"VIP卡","funds":100,"bonus_funds":20},
                             "items":[{"name":"大衣","tagAmount":100,"discount":10},{"name":"西裤","tagAmount":50}]})");
            QTRY_COMPARE(labelText(app, "cashToPay"), QStringLiteral("20.00"));
        }
        QCOMPARE(labelText(app, "cardDeduction"), QStringLiteral("-120.00"));
        // No history: a message without shop and brand gives the generic welcome.
        {
            // Without a selected card a collect message shows the welcome screen, which is where
            // brandTitle is found again.
            auto t = send(R"({"type":"collect","items":[]})");
            QTRY_COMPARE(labelText(app, "brandTitle"), QStringLiteral("欢迎光临"));
        }
        QCOMPARE(labelText(app, "brandSlogan"), QStringLiteral("感谢您的光临"));
        // Arguments that are not a map fail the call and keep the data.
        bool failedCall = false;
        // The lambda captures nothing and takes the task and the flag as parameters. The lambda
        // object is gone after this statement while the coroutine may still be suspended, so
        // captures would dangle; parameters live in the coroutine's own frame, and flag refers to
        // a local of the test.
        [](QCoro::Task<QVariant> t, bool &flag) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (const MethodError &) {
                flag = true;
            }
        }(MultiWindow::instance().invokeMethod(5, QStringLiteral("updateDisplay"), QStringLiteral("text")), failedCall);
        // Wait for the error first. Only then does the unchanged title show that the bad call left
        // the data alone.
        QTRY_VERIFY(failedCall);
        QCOMPARE(labelText(app, "brandTitle"), QStringLiteral("欢迎光临"));

        // app is used for the last time above. After this call only the registry is asked.
        engine.setRootWidget(nullptr); // the window closes: its channel goes
        QVERIFY(!MultiWindow::instance().hasMethodHandler(5));
    }

    // The welcome screen draws the program's mark from the assets the build ships; without the file
    // it falls back to the faint glyph.
    void welcomeShowsTheShippedLogo()
    {
        const QString shipped = qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/assets");
        // Checks the file by itself first, so that a missing or broken SVG fails here and not as a
        // puzzling pixel difference at the end.
        QVERIFY(QSvgRenderer(shipped + QStringLiteral("/logo.svg")).isValid());
        const auto welcome = [](const QString &assets) {
            // Set before the view is built, because the view has to find its assets while it is
            // created and shown.
            qputenv("DRAVIX_ASSETS_DIR", assets.toUtf8());
            auto view = std::make_unique<CustomerDisplayView>(parse(R"({"type":"customer_display"})"));
            view->resize(1024, 768);
            view->show();
            return view;
        };
        auto view = welcome(shipped);
        // screen() is the view's child widget for the current message, not the monitor. It carries
        // the logoShown property.
        QTRY_VERIFY(view->screen());
        QCOMPARE(view->screen()->property("logoShown").toBool(), true);
        // The pixels compared below depend on the layout, so both pictures are taken only once the
        // screen has its full size.
        QTRY_COMPARE(view->screen()->size(), QSize(1024, 768));
        saveScreenshot(view.get(), QStringLiteral("customer_display_logo.png"));
        const QImage withLogo = view->grab().toImage();
        // A folder that does not exist stands for a build without the file. Everything else about
        // the two views is the same.
        auto bare = welcome(m_home->root() + QStringLiteral("/no-assets"));
        // Removed again so that views in later tests do not look into the missing folder.
        qunsetenv("DRAVIX_ASSETS_DIR");
        QTRY_VERIFY(bare->screen());
        QCOMPARE(bare->screen()->property("logoShown").toBool(), false);
        QTRY_COMPARE(bare->screen()->size(), QSize(1024, 768));
        const QImage without = bare->grab().toImage();
        // The drum's rim crosses the middle row at the left, faintly lighter than the gradient alone.
        const QColor rim = withLogo.pixelColor(150, 384);
        const QColor plain = without.pixelColor(150, 384);
        // The margin of 10 keeps small rendering differences from passing as a logo. Row 384 is
        // the middle of the 768 pixel height.
        QVERIFY2(rim.lightness() > plain.lightness() + 10,
                 qPrintable(QStringLiteral("%1 vs %2").arg(rim.name(), plain.name())));
    }

    // The rows go through the order of precedence: a usable brand name first, then a known word in
    // the shop name, then the generic welcome.
    void brandLines_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("slogan");
        QTest::newRow("霁禾 shop") << QByteArray(R"({"current_shop":{"name":"霁禾三店"},"current_brand":{"name":""}})") << "霁禾洗衣" << "专业洗护 用心服务";
        QTest::newRow("Qiv shop") << QByteArray(R"({"current_shop":{"name":"Qiv 万达店"}})") << "Qiv国际洗衣" << "感谢您的光临";
        // When the shop name contains both words, 霁禾 wins over Qiv, wherever they stand in the
        // name.
        QTest::newRow("both words") << QByteArray(R"({"current_shop":{"name":"Qiv 霁禾"}})") << "霁禾洗衣" << "专业洗护 用心服务";
        QTest::newRow("other shop") << QByteArray(R"({"current_shop":{"name":"一店"}})") << "欢迎光临" << "感谢您的光临";
        // A brand name of spaces and an empty slogan count as missing, so the shop name decides,
        // and 一店 has no known word in it.
        QTest::newRow("blank brand") << QByteArray(R"({"current_brand":{"name":"   ","slogan":""},"current_shop":{"name":"一店"}})") << "欢迎光临" << "感谢您的光临";
        // The brand name is shown without its surrounding spaces, and the brand's own slogan goes
        // with it.
        QTest::newRow("brand") << QByteArray(R"({"current_brand":{"name":" 洁衣坊 ","slogan":"干净如新"}})") << "洁衣坊" << "干净如新";
        // A null current_shop does not end the search; the shop is then taken from the
        // older-looking key shop.
        QTest::newRow("shop key") << QByteArray(R"({"current_shop":null,"shop":{"name":"霁禾"}})") << "霁禾洗衣" << "专业洗护 用心服务";
    }

    void brandLines()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, title);
        QFETCH(QString, slogan);
        const Json d = Json::parse(data.toStdString());
        QCOMPARE(brandTitle(displayBrandMap(d), displayShopOf(d)), title);
        QCOMPARE(brandSlogan(displayBrandMap(d), displayShopOf(d)), slogan);
    }

    // Only password and collect with a card lead away from the welcome screen. Other types, and a
    // message without a type, show the welcome.
    void screenChoice()
    {
        QCOMPARE_JSON(displayScreenFor(parse(R"({"type":"collect"})")), DisplayScreen::Welcome);
        // The card must be an object. A plain string does not count as a selected card, while the
        // empty object on the next line does.
        QCOMPARE_JSON(displayScreenFor(parse(R"({"type":"collect","selectedCard":"x"})")), DisplayScreen::Welcome);
        QCOMPARE_JSON(displayScreenFor(parse(R"({"type":"collect","selectedCard":{}})")), DisplayScreen::Intake);
        QCOMPARE_JSON(displayScreenFor(parse(R"({"type":"customer_display"})")), DisplayScreen::Welcome);
        QCOMPARE_JSON(displayScreenFor(parse(R"({})")), DisplayScreen::Welcome);
        QCOMPARE_JSON(displayScreenFor(parse(R"({"type":"password"})")), DisplayScreen::Password);
    }

    void windowPlacement()
    {
        {
            FakeEngine engine({QStringLiteral("multi_window"), QStringLiteral("8"), QStringLiteral("{}")});
            auto *app = new CustomerDisplayApp(parse(R"({"type":"customer_display","rect":{"x":1920,"y":0,"width":1280,"height":1024}})"), &engine);
            engine.setRootWidget(app);
            // The window is placed in the frame callback, so the window manager's record is read
            // only after it has run.
            QVERIFY(engine.fireFrame());
            QCOMPARE(engine.wm().options.title, QStringLiteral("客户显示屏"));
            // The size asked for stays 1024 by 768 although the rectangle is 1280 by 1024. Full
            // screen is what then fills the monitor.
            QCOMPARE(engine.wm().options.size, QSize(1024, 768));
            QVERIFY(engine.wm().options.center);
            QVERIFY(engine.wm().fullScreen);
            QVERIFY(engine.wm().calls.contains(QStringLiteral("show")));
        }
        // Three rectangles that cannot be used: none at all, one without width, and an array in
        // place of an object. The window must then stay a normal one.
        for (const char *rect : {R"(null)", R"({"x":0,"y":0,"width":0,"height":600})", R"([0,0,800,600])"}) {
            // A fresh engine for each rectangle, so the full screen state left by the tap does not
            // carry over.
            FakeEngine engine({QStringLiteral("multi_window"), QStringLiteral("9"), QStringLiteral("{}")});
            Json args = parse(R"({"type":"customer_display"})");
            args["rect"] = Json::parse(rect);
            auto *app = new CustomerDisplayApp(args, &engine);
            engine.setRootWidget(app);
            // Gives the screen a real area, since the click below lands in its middle.
            app->resize(1024, 768);
            QVERIFY(engine.fireFrame());
            QVERIFY2(!engine.wm().fullScreen, rect);
            // A tap on the welcome screen toggles full screen.
            QTest::mouseClick(app->view()->screen(), Qt::LeftButton);
            QVERIFY(engine.wm().fullScreen);
        }
    }

    void intakeFigures()
    {
        const Json card = parse(R"({"funds":100,"bonus_funds":20})");
        CollectTotals t = collectTotals(parse(R"([{"tagAmount":100,"discount":10},{"tagAmount":50}])"), card);
        QCOMPARE(t.cardDeduction, 120.0);
        QCOMPARE(t.cash, 20.0);
        // The card holds 120 but only 50 is due, so the deduction stops at 50 and the cash never
        // goes below 0.
        t = collectTotals(parse(R"([{"tagAmount":50}])"), card);
        QCOMPARE(t.cardDeduction, 50.0);
        QCOMPARE(t.cash, 0.0);
        // gift_funds steps in when bonus_funds is null. The next line shows that it counts towards
        // the card's money and that missing funds are 0.
        QCOMPARE(cardBonus(parse(R"({"bonus_funds":null,"gift_funds":5})")), 5.0);
        QCOMPARE(collectTotals(Json::array(), parse(R"({"gift_funds":5})")).cardMoney, 5.0);
        // A missing quantity counts as 1. The two lines marked free use 2 + 1 = 3 times, and all
        // three lines make 2 + 1 + 4 = 7 pieces.
        t = collectTotals(parse(R"([{"quantity":2,"is_free_times":true},{"is_free_times":true},{"quantity":4}])"), Json::object());
        QCOMPARE(t.uses, qint64(3));
        QCOMPARE(t.pieces, qint64(7));
        QVERIFY(isPremiumCard(QStringLiteral("钻石卡")));
        QVERIFY(!isPremiumCard(QStringLiteral("普通卡")));
        QCOMPARE(cardTypeName(parse(R"({"type":"次卡"})")), QStringLiteral("次卡"));
        QCOMPARE(cardTypeName(Json::object()), QStringLiteral("标准卡"));
        // The tag shows ten times the factor, so 0.95 becomes 9.5折. A number held as a string is
        // accepted too.
        QCOMPARE(discountTagText(parse(R"({"discount":"0.95"})")), QStringLiteral("9.5折"));
        QCOMPARE(discountTagText(parse(R"({"discount":0.85})")), QStringLiteral("8.5折"));
        QCOMPARE(discountTagText(parse(R"({"discount":1})")), QStringLiteral("10折"));
        // Zero is a real value and is shown as such. Only a text that is not a number falls back
        // to 10折, meaning no reduction.
        QCOMPARE(discountTagText(parse(R"({"discount":0})")), QStringLiteral("0折"));
        QCOMPARE(discountTagText(parse(R"({"discount":"x"})")), QStringLiteral("10折"));
        QCOMPARE(groupCardSummary(parse(R"({"organization":{"name":"星海科技","billing_mode":"org_account","funds":1000},
                                            "quota_amount":500,"quota_period":"monthly"})")),
                 QStringLiteral("团单 · 星海科技 · 账户余额 ¥1000.00 · 限额 ¥500.00/月"));
        // An organization without a name is left out of the summary, and a quota without a period
        // is taken as yearly.
        QCOMPARE(groupCardSummary(parse(R"({"organization":{},"quota_amount":100})")), QStringLiteral("团单 · 限额 ¥100.00/年"));
        QCOMPARE(groupCardSummary(parse(R"({"organization":null})")), QStringLiteral("团单卡"));
        // Empty parts are skipped together with their separator. With nothing at all to show, the
        // result is a dash.
        QCOMPARE(lineDetailText(parse(R"({"details":"起球","parts":"","effects":"去渍"})")), QStringLiteral("细节:起球 | 效果:去渍"));
        QCOMPARE(lineDetailText(Json::object()), QStringLiteral("-"));
    }

    void intakeViewEmptyAndGroupCard()
    {
        // A null item list is treated like an empty one. The labels are read without running the
        // event loop, so the intake screen must be complete once the view is constructed.
        CustomerDisplayView view(parse(R"({"type":"collect","selectedCard":{"organization_id":"o1","organization":{"name":"星海"},
                                          "client":{"name":"李雷"}},"items":null})"));
        view.resize(1024, 768);
        QCOMPARE(labelText(&view, "displayEmptyLines"), QStringLiteral("暂无衣物，请点击上方按钮添加"));
        QCOMPARE(labelText(&view, "totalPieces"), QStringLiteral("0 件"));
        QCOMPARE(labelText(&view, "cashToPay"), QStringLiteral("0.00"));
        QCOMPARE(labelText(&view, "displayGroupSummary"), QStringLiteral("团单 · 星海"));
        QCOMPARE(labelText(&view, "displayClientPhone"), QStringLiteral("无手机号"));
        QCOMPARE(labelText(&view, "displayCardNumber"), QStringLiteral("**** **** ****"));
        // The deduction label is not built at all for this card, rather than showing a zero.
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("cardDeduction")));
    }

    void screenChoiceAtLaunch_data()
    {
        QTest::addColumn<QList<QRectF>>("screens");
        QTest::addColumn<QRectF>("primary");
        QTest::addColumn<QByteArray>("locked");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("onSecondary");
        // b stands to the right of a. c is larger than a and shares its origin, but is not equal
        // to it.
        const QRectF a(0, 0, 1920, 1080), b(1920, 0, 1280, 1024), c(0, 0, 2560, 1440);
        QTest::newRow("one screen") << QList<QRectF>{a} << a << QByteArray() << 0 << false;
        QTest::newRow("primary first") << QList<QRectF>{a, b} << a << QByteArray() << 1 << true;
        // Both screens have the same bounds, so the chosen index cannot be told from the
        // rectangle. What the row pins down is onSecondary: a screen with the primary's bounds
        // does not count as secondary.
        QTest::newRow("identical bounds") << QList<QRectF>{a, a} << a << QByteArray() << 1 << false;
        QTest::newRow("three alike") << QList<QRectF>{a, a, a} << a << QByteArray() << 1 << false;
        // A locked rectangle equal to a present screen wins, even when that screen is the primary
        // and another one is free.
        QTest::newRow("locked on primary") << QList<QRectF>{a, b} << a << QByteArray(R"({"x":0,"y":0,"width":1920,"height":1080})") << 0 << false;
        QTest::newRow("locked width 0") << QList<QRectF>{a, b} << a << QByteArray(R"({"x":0,"y":0,"width":0,"height":1080})") << 1 << true;
        // A well-formed rectangle that matches no present screen is ignored, and the usual choice
        // applies. The display stays usable after a monitor was changed.
        QTest::newRow("locked elsewhere") << QList<QRectF>{a, b} << a << QByteArray(R"({"x":5,"y":0,"width":10,"height":10})") << 1 << true;
        QTest::newRow("locked not JSON") << QList<QRectF>{a, b} << a << QByteArray("{x") << 1 << true;
        // The reported primary is not in the list. The only screen is still used, and is not
        // called secondary.
        QTest::newRow("largest of one") << QList<QRectF>{c} << a << QByteArray() << 0 << false;
    }

    void screenChoiceAtLaunch()
    {
        QFETCH(QList<QRectF>, screens);
        QFETCH(QRectF, primary);
        QFETCH(QByteArray, locked);
        QFETCH(int, chosen);
        QFETCH(bool, onSecondary);
        // An empty column means that the key is absent, not that it holds an empty text. Each row
        // sets or removes it first, so no row depends on the one before.
        if (locked.isEmpty())
            KVStore::instance().remove(QString::fromLatin1(kLockedDisplayRectKey));
        else
            KVStore::instance().setString(QString::fromLatin1(kLockedDisplayRectKey), QString::fromUtf8(locked));
        FixedScreens list;
        list.list = screens;
        list.first = primary;
        const auto target = chooseCustomerDisplayScreen(list, loadLockedDisplayRect());
        // Checked before target is dereferenced below, as no screen at all gives an empty result.
        QVERIFY(target);
        QCOMPARE_JSON(target->rect, displayBounds(screens[chosen]));
        QCOMPARE(target->onSecondary, onSecondary);
        KVStore::instance().remove(QString::fromLatin1(kLockedDisplayRectKey));
    }

    void launchWithoutShopAndItsFailure()
    {
        FixedScreens none;
        QVERIFY(!chooseCustomerDisplayScreen(none, std::nullopt));
        // Missing values are written out as null, or as a brand with an empty name, so the window
        // finds the same keys with or without a shop.
        QCOMPARE_JSON(customerDisplayLaunchArguments(std::nullopt, std::nullopt),
                 parse(R"({"type":"customer_display","current_shop":null,"current_brand":{"name":""},"rect":null})"));

        // No way to make a window: the overlay closes, a toast and a log line tell it.
        QWidget host;
        host.resize(800, 600);
        Overlay *overlay = Overlay::install(&host);
        CustomerDisplay display(poleDisplay(), MultiWindow::instance());
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });
        CustomerDisplayLaunchEnv env;
        env.display = &display;
        env.multiWindow = &MultiWindow::instance();
        env.screens = &none;
        // The task is kept in a local while the event loop runs, and the host, the environment and
        // the screens it was given outlive it.
        QCoro::Task<> launching = launchCustomerDisplay(&host, env);
        QTRY_VERIFY(overlay->currentToastText().startsWith(QStringLiteral("无法启动客显屏: ")));
        // The loading overlay must be gone on failure too, or it would go on covering the main
        // window.
        QVERIFY(!overlay->isLoadingShown());
        QVERIFY(lines.filter(QStringLiteral("Launch ERROR: ")).size() == 1);
        QCOMPARE(display.handle(), std::nullopt);
    }
};

// Creates a QApplication before the tests run, which the widgets need.
QTEST_MAIN(CustomerDisplayTest)
#include "test_customer_display.moc"
