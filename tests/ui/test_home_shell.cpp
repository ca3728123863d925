/*
 * Exercises the home shell against providers that the tests fill by hand: a test sets the role,
 * the shop or a switch, calls makeShell(), then clicks rail tiles or changes a provider and
 * compares the rail, the page stack and the providers. init() makes new providers for each test
 * run and cleanup() takes them down after the shell. The role and the conveyor switch are plain
 * members read through callbacks, so changing them tells the shell nothing until a refresh, a shop
 * change or a tab tap makes it look again. The page registry is shared by the whole process, so
 * tests that register a page remove it at their end. Some tests build tiles, a rail or a page
 * stack without a shell.
 */
#include "testkit/recording_window_manager.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "server/current_shop_provider.h"
#include "app/home_providers.h"
#include "app/home_shell.h"
#include "ui/lazy_indexed_stack.h"
#include "ui/money_format.h"
#include "ui/pos_text_field.h"
#include "app/side_nav_rail.h"
#include "shelving/conveyor_keypad.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <malloc.h>

#include <cmath>

namespace {
// The id is the same for every shop made here, so two calls differ only in what is passed.
// Settings of std::nullopt mean a shop without a settings map, which is a different case from an
// empty JSON object.
Shop shopWith(const QString &name, std::optional<Json> settings, bool foreign = false)
{
    Shop shop;
    shop.id = QStringLiteral("s1");
    shop.name = name;
    shop.shopSettings = std::move(settings);
    shop.isForeign = foreign;
    return shop;
}

// Gives the labels in rail order, so that one comparison checks the order as well as missing and
// surplus tabs.
QStringList labels(const std::vector<HomeTab> &tabs)
{
    QStringList out;
    for (const auto &t : tabs)
        out << t.label;
    return out;
}
} // namespace

class TestHomeShell : public QObject {
    Q_OBJECT
    CurrentShopProvider *m_shop = nullptr;
    ElderModeNotifier *m_elder = nullptr;
    HomeTabIndexProvider *m_index = nullptr;
    HomeRouteKeyProvider *m_route = nullptr;
    RecordingWindowManager *m_wm = nullptr;
    QString m_role;
    int m_ensureCalls = 0;
    bool m_conveyorOn = false;
    HomeShell *m_shell = nullptr;
    QStringList m_console;
    // Writes into m_console, so it is declared after it and goes first.
    std::unique_ptr<DebugConsoleCapture> m_capture;

    // Call it after setting the role and the shop that the first build should see, and once per
    // test: a second call would overwrite m_shell, and cleanup() would delete only the later
    // shell.
    HomeShell *makeShell()
    {
        HomeShellDeps deps;
        deps.currentShop = m_shop;
        deps.elderMode = m_elder;
        deps.tabIndex = m_index;
        deps.routeKey = m_route;
        deps.windowManager = m_wm;
        deps.userRole = [this] { return m_role; };
        deps.ensureAssistantSession = [this] { ++m_ensureCalls; };
        deps.conveyorFloatEnabled = [this] { return m_conveyorOn; };
        deps.conveyorButton = [](QWidget *parent) -> QWidget * { return createConveyorFloatingButton(parent); };
        m_shell = new HomeShell(std::move(deps));
        m_shell->resize(1024, 768);
        m_shell->show();
        return m_shell;
    }
    // Sends a real click, so the whole path from the tile to the providers is tested. The number
    // is a position in the current rail and shifts with the optional tabs; at() throws when it is
    // beyond the last tile.
    void tapTab(int index)
    {
        QWidget *item = m_shell->rail()->items().at(static_cast<size_t>(index));
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    }

private slots:
    // First, while the raster engine's gradient tables are still few: a tile part way through its
    // selection is the blend of its plain and its selected look, and the frames of its animation
    // leave no table behind them (a gradient of mixed stops kept 12 KB for each frame, some 760 KB
    // over these frames). On a loaded machine the same frames leave up to some 200 KB of other
    // state on the heap, hence the bound.
    void tileAnimationBlendsWithoutKeepingFrames()
    {
        SideNavItem item(QString(), QStringLiteral("收衣 Intake"), false, 1.0, false, {});
        item.resize(200, 64);
        auto *animation = item.findChild<QVariantAnimation *>();
        QVERIFY(animation);
        const QPoint probe(100, 5); // inside the tile, above the label
        // Moves the animation to the given moment and paints the tile at once, without waiting for
        // the clock.
        auto at = [&](int ms) {
            animation->setCurrentTime(ms);
            return item.grab().toImage().pixelColor(probe);
        };
        item.setSelected(true);
        // Selecting the tile starts the animation; paused, it moves only where `at` puts it, and
        // the samples do not depend on the machine's speed.
        animation->pause();
        const QColor plain = at(0);
        const QColor selected = at(animation->duration());
        // Half the time is not half the way unless the curve is linear, so the expected blend uses
        // the eased value.
        const double t = animation->easingCurve().valueForProgress(0.5);
        const QColor half = at(animation->duration() / 2);
        // With a plain value of 200, a selected one of 100 and t = 0.75, the blend is 200 - 100 *
        // 0.75 = 125, and 122 to 128 pass; the margin takes up rounding.
        for (auto channel : {&QColor::red, &QColor::green, &QColor::blue})
            QVERIFY2(std::abs((half.*channel)() - ((plain.*channel)() + ((selected.*channel)() - (plain.*channel)()) * t)) <= 3,
                     qPrintable(half.name()));

        malloc_trim(0);
        // uordblks is the number of allocated bytes in glibc's main heap. The three samples above
        // have already painted the tile, so what a first painting sets up once is not counted as
        // growth.
        const size_t before = mallinfo2().uordblks;
        // Odd milliseconds only: an animation of 200 ms would give 100 frames, each at a different
        // stage of the blend.
        for (int ms = 1; ms < animation->duration(); ms += 2)
            at(ms);
        malloc_trim(0);
        // Converted to double before subtracting: the counts are unsigned, and a heap that shrank
        // would otherwise wrap round to a huge growth.
        const double grownKb = (double(mallinfo2().uordblks) - double(before)) / 1024.0;
        QVERIFY2(grownKb < 400, qPrintable(QStringLiteral("%1 KB kept").arg(grownKb)));
    }

    void init()
    {
        m_shop = new CurrentShopProvider;
        m_elder = new ElderModeNotifier;
        m_index = new HomeTabIndexProvider;
        m_route = new HomeRouteKeyProvider;
        m_wm = new RecordingWindowManager;
        // The plain role is the default, so the management tab is there only in tests that ask for
        // it.
        m_role = QStringLiteral("staff");
        m_ensureCalls = 0;
        m_conveyorOn = false;
        m_console.clear();
        // In place before a shell is built, so that the message about the first page is caught
        // too.
        m_capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { m_console << line; });
    }
    void cleanup()
    {
        // The shell goes first, because it holds plain pointers to the providers and the window
        // manager. The capture ends after it, so lines written while the shell is torn down still
        // go to m_console. In tests without a shell the pointer is null and the delete does
        // nothing.
        delete m_shell;
        m_shell = nullptr;
        m_capture.reset();
        delete m_shop;
        delete m_elder;
        delete m_index;
        delete m_route;
        delete m_wm;
    }

    // The rows fix the rules for the rail. The five basic tabs come first and the personal tab
    // last; the assistant needs the JSON value true, so the text "true" and the number 1 do not
    // count; the management tab needs the role "admin" in exactly this spelling, but no shop.
    void railForRolesAndShopSettings_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("settings"); // JSON, or empty for none; "-" for no shop
        QTest::addColumn<QStringList>("expected");
        const QStringList base{"收衣 Intake", "取衣 Pickup", "上架 Shelving", "订单 Orders", "储值 Recharge"};
        QTest::newRow("staff, no assistant") << "staff" << "{}" << (base + QStringList{"我的 Me"});
        QTest::newRow("assistant as text") << "staff" << R"({"assistant":"true"})" << (base + QStringList{"我的 Me"});
        QTest::newRow("assistant as number") << "staff" << R"({"assistant":1})" << (base + QStringList{"我的 Me"});
        QTest::newRow("no settings map") << "staff" << "" << (base + QStringList{"我的 Me"});
        QTest::newRow("assistant") << "staff" << R"({"assistant":true})"
                                   << (base + QStringList{"助手 Assistant", "我的 Me"});
        QTest::newRow("admin") << "admin" << R"({"assistant":false})"
                               << (base + QStringList{"管理 Operation", "我的 Me"});
        QTest::newRow("Admin is not admin") << "Admin" << "{}" << (base + QStringList{"我的 Me"});
        QTest::newRow("both") << "admin" << R"({"assistant":true})"
                              << (base + QStringList{"助手 Assistant", "管理 Operation", "我的 Me"});
        QTest::newRow("no shop") << "admin" << "-" << (base + QStringList{"管理 Operation", "我的 Me"});
    }
    void railForRolesAndShopSettings()
    {
        QFETCH(QString, role);
        QFETCH(QString, settings);
        QFETCH(QStringList, expected);
        m_role = role;
        // "-" leaves the provider without a shop, and the title is then "--"; an empty text sets a
        // shop whose settings are missing.
        if (settings != QStringLiteral("-"))
            m_shop->set(shopWith(QStringLiteral("一号店"), settings.isEmpty() ? std::nullopt
                                                                              : std::optional<Json>(Json::parse(settings.toStdString()))));
        makeShell();
        QCOMPARE(labels(m_shell->tabs()), expected);
        // Rail, stack and tab list have to agree in length, since one index serves all three: the
        // row "both" gives 5 + 2 + 1 = 8 in each.
        QCOMPARE(m_shell->rail()->items().size(), static_cast<size_t>(expected.size()));
        QCOMPARE(m_shell->rail()->titleText(), settings == QStringLiteral("-") ? QStringLiteral("--") : QStringLiteral("一号店"));
        QCOMPARE(m_shell->stack()->count(), expected.size());
        QCOMPARE(m_shell->tabs().back().routeKey, QStringLiteral("profile"));
    }

    void tabTapWritesIndexAndRouteKey()
    {
        // An admin in a shop with the assistant has all eight tabs: 0 to 4 are the basic ones, 5
        // is the assistant, 6 the management and 7 the personal page. The numbers tapped below
        // rely on this.
        m_role = QStringLiteral("admin");
        m_shop->set(shopWith(QStringLiteral("店"), Json::parse(R"({"assistant":true})")));
        makeShell();
        QSignalSpy routeSpy(m_route, &HomeRouteKeyProvider::changed);
        tapTab(6);
        QCOMPARE(m_index->value(), 6);
        QCOMPARE(m_route->value(), QStringLiteral("manage"));
        QCOMPARE(routeSpy.count(), 1);
        // The signal's second argument is the key before the change, here the one the provider
        // starts with.
        QCOMPARE(routeSpy.at(0).at(1).toString(), QStringLiteral("intake"));
        QVERIFY(m_shell->rail()->items()[6]->isSelected());
        QCOMPARE(m_shell->stack()->index(), 6);
        QCOMPARE(m_ensureCalls, 0);

        tapTab(5); // assistant: ensureSession every time, also when already shown
        tapTab(5);
        QCOMPARE(m_ensureCalls, 2);
        tapTab(0);
        QCOMPARE(m_ensureCalls, 2);

        // Another part switches tabs: the route key stays that of the last rail choice.
        m_index->set(3);
        QCOMPARE(m_shell->stack()->index(), 3);
        QVERIFY(m_shell->rail()->items()[3]->isSelected());
        QCOMPARE(m_route->value(), QStringLiteral("intake"));
    }

    // Going to another tab keeps the shell's style sheets: set again, they would polish every
    // built page anew (their palettes, and the style's pictures cached under them).
    void tabChangeDoesNotRestyleThePages()
    {
        makeShell();
        // The first showing polishes the widgets and may send style events of its own; these have
        // to be over before the counting starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_shell));
        QWidget *page = m_shell->stack()->currentPage();
        QVERIFY(page);
        // Counts the style changes that reach the page. Overriding a virtual function needs no
        // Q_OBJECT, so the class can be local. It is destroyed before the page, and Qt drops a
        // destroyed filter by itself.
        struct StyleChanges : QObject {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                count += event->type() == QEvent::StyleChange;
                // False lets the event go on to the page, so watching does not alter what happens.
                return false;
            }
        } changes;
        page->installEventFilter(&changes);
        tapTab(1);
        tapTab(0);
        // The same page has to be back, or the count would be that of a widget no longer shown.
        QCOMPARE(m_shell->stack()->currentPage(), page);
        QCOMPARE(changes.count, 0);
        // A change of mode still restyles.
        m_elder->setValue(true);
        QCOMPARE(m_shell->styleSheet(), QStringLiteral("#homeShell{background:white;}"));
    }

    void indexBeyondTheTabsShowsThePersonalPage()
    {
        m_role = QStringLiteral("admin");
        m_shop->set(shopWith(QStringLiteral("店"), Json::parse(R"({"assistant":true})")));
        makeShell();
        m_index->set(7);
        QCOMPARE(m_shell->selectedIndex(), 7);
        // The role is changed first because nothing announces it: the shop change on the next line
        // makes the shell build its tabs again, and it then reads both.
        m_role = QStringLiteral("staff");
        m_shop->set(shopWith(QStringLiteral("店"), Json::object())); // both optional tabs gone
        QCOMPARE(m_shell->tabs().size(), size_t(6));
        // Eight tabs have become six, so index 7 is past the end and the shell shows the last one,
        // 5. Only the shell's own view is limited.
        QCOMPARE(m_shell->selectedIndex(), 5);
        QCOMPARE(m_index->value(), 7); // the provider keeps its value
        QVERIFY(m_shell->rail()->items()[5]->isSelected());
        auto *title = m_shell->stack()->currentPage()->findChild<QLabel *>(QStringLiteral("placeholderTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("我的 Me"));
        // A tap writes the provider again, which replaces the 7 kept until now.
        tapTab(2);
        QCOMPARE(m_index->value(), 2);
    }

    void pagesAreBuiltOnceAndKeepTheirState()
    {
        int built = 0;
        // The factory counts into a local variable by reference, so it has to be out of the
        // registry before this function returns.
        HomePageRegistry::instance().setPage(QStringLiteral("pickup"), [&built](const HomePageEnv &) {
            ++built;
            auto *page = new QWidget;
            auto *field = new PosTextField(nullptr, {}, page);
            field->setObjectName(QStringLiteral("pickupSearch"));
            return page;
        });
        makeShell();
        QCOMPARE(built, 0); // never shown, never built
        QVERIFY(!m_shell->stack()->builtPage(1));
        // The whole list is compared, so this also shows that no page other than the first was
        // built.
        QCOMPARE(m_console.filter(QStringLiteral("[LazyIndexedStack] 首次构造页面 #")), QStringList{"[LazyIndexedStack] 首次构造页面 #0"});

        tapTab(1);
        QCOMPARE(built, 1);
        auto *field = m_shell->stack()->currentPage()->findChild<PosTextField *>(QStringLiteral("pickupSearch"));
        field->setText(QStringLiteral("13800"));
        tapTab(0);
        tapTab(1);
        // Built once and still holding the text: leaving a tab hides its page and does not delete
        // it.
        QCOMPARE(built, 1);
        QCOMPARE(m_shell->stack()->currentPage()->findChild<PosTextField *>(QStringLiteral("pickupSearch"))->text(),
                 QStringLiteral("13800"));
        QCOMPARE(m_console.filter(QStringLiteral("首次构造页面 #1")).size(), 1);

        // A change of the tab set builds every page again on its next showing.
        m_role = QStringLiteral("admin");
        // As admin the rail grows from six tabs to seven, and the stack drops its pages because
        // the length changed. Changing m_role alone would have done nothing.
        m_shell->refresh();
        QVERIFY(!m_shell->stack()->builtPage(0));
        QVERIFY(m_shell->stack()->builtPage(1)); // the shown tab is built at once
        QCOMPARE(built, 2);
        // The new page starts empty: what was typed does not outlive a change of the tab set.
        QCOMPARE(m_shell->stack()->currentPage()->findChild<PosTextField *>(QStringLiteral("pickupSearch"))->text(), QString());
        HomePageRegistry::instance().removePage(QStringLiteral("pickup"));
    }

    void lazyStackResetsOnlyOnAnotherLength()
    {
        LazyIndexedStack stack;
        int builds = 0;
        auto builder = [&builds] { ++builds; return new QWidget; };
        // The index may come before the builders. Nothing can be built yet; once there are three
        // builders, only page 2 is.
        stack.setIndex(2);
        stack.setBuilders({builder, builder, builder});
        QCOMPARE(builds, 1);
        QWidget *page = stack.builtPage(2);
        QVERIFY(page && !stack.builtPage(0));
        stack.setBuilders({builder, builder, builder}); // same length: the cache stays
        QCOMPARE(stack.builtPage(2), page);
        QCOMPARE(builds, 1);
        // Two builders serve the indexes 0 and 1. The stack keeps its index 2 instead of moving it
        // into the range, so no builder runs and the count stays at 1.
        stack.setBuilders({builder, builder}); // another length: empty cache, index 2 shows nothing
        QCOMPARE(stack.builtPage(2), nullptr);
        QCOMPARE(stack.builtPage(0), nullptr);
        QCOMPARE(builds, 1);
        stack.setIndex(-1); // no lower bound: nothing shown, nothing built
        QCOMPARE(stack.currentPage(), nullptr);
        QCOMPARE(builds, 1);
    }

    void contentFillsTheHeightBetweenSideMargins()
    {
        makeShell();
        // Lays the widgets out now; otherwise the positions read below could still be those from
        // before the resize.
        m_shell->layout()->activate();
        const double scale = layoutScale();
        // Rounded the way the expected layout is: at a scale of 0.8, 18 becomes 14.4 and then 14.
        const int margin = static_cast<int>(std::lround(18 * scale));
        auto *card = m_shell->findChild<QWidget *>(QStringLiteral("homeContentCard"));
        QVERIFY(card);
        const QRect rail = m_shell->rail()->geometry();
        QCOMPARE(rail.left(), margin);
        // QRect::right() is the last column inside, hence the extra 1: a rail at 18 and 140 wide
        // ends at 157, and a card starting at 174 leaves 174 - 157 - 1 = 16.
        QCOMPARE(card->geometry().left() - rail.right() - 1, static_cast<int>(std::lround(16 * scale)));
        QCOMPARE(m_shell->width() - card->geometry().right() - 1, margin);
        // No margin above or below: the rail and the card run from the top edge to the bottom.
        QCOMPARE(card->geometry().top(), 0);
        QCOMPARE(card->geometry().height(), m_shell->height());
        QCOMPARE(rail.top(), 0);
        QCOMPARE(rail.height(), m_shell->height());
    }

    // Follows one flag through every way of switching: F11 turns it on, F11 from a text field off,
    // a click on the title on again, and a failed request leaves it on.
    void fullScreenAndClose()
    {
        makeShell();
        QVERIFY(QTest::qWaitForWindowExposed(m_shell));
        QTest::keyClick(m_shell, Qt::Key_F11);
        QVERIFY(m_wm->fullScreen);
        // Also while a text field has the focus.
        auto *field = new PosTextField(nullptr, {}, m_shell->stack()->currentPage());
        field->show();
        field->lineEdit()->setFocus();
        QTest::keyClick(field->lineEdit(), Qt::Key_F11);
        QVERIFY(!m_wm->fullScreen);
        QTest::mouseClick(m_shell->rail()->titleArea(), Qt::LeftButton);
        QVERIFY(m_wm->fullScreen);
        // The recording window manager now fails the request. The failure must not come out of
        // toggleFullScreen(), and the recorded state stays as it was.
        m_wm->failFullScreen = true;
        m_shell->toggleFullScreen(); // swallowed
        QVERIFY(m_wm->fullScreen);
        QTest::mouseClick(m_shell->rail()->closeTile(), Qt::LeftButton, {}, m_shell->rail()->closeTile()->rect().center());
        QCOMPARE(m_wm->closeCalls, 1);
    }

    void largeFontModeKeepsBuiltPages()
    {
        int built = 0;
        HomePageRegistry::instance().setPage(QStringLiteral("intake"), [&built](const HomePageEnv &) {
            ++built;
            auto *field = new QLineEdit;
            field->setObjectName(QStringLiteral("typed"));
            return field;
        });
        makeShell();
        const int normalWidth = m_shell->rail()->width();
        QCOMPARE(m_shell->rail()->items()[0]->secondaryText(), QStringLiteral("Intake"));
        QCOMPARE(built, 1);
        auto *field = m_shell->stack()->currentPage()->findChild<QLineEdit *>(QStringLiteral("typed"));
        // findChild() looks only below the page, and here the factory's field may itself be the
        // page.
        if (!field)
            field = qobject_cast<QLineEdit *>(m_shell->stack()->currentPage());
        QVERIFY(field);
        // Turns null when the field is deleted, so a rebuilt page is noticed without touching a
        // dangling pointer.
        QPointer<QLineEdit> kept(field);
        field->setText(QStringLiteral("衬衫 2 件"));
        m_elder->setValue(true);
        // The rail follows the mode; the page and what was typed on it stay.
        QCOMPARE(built, 1);
        QVERIFY(kept);
        QCOMPARE(kept->text(), QStringLiteral("衬衫 2 件"));
        // The large-font rail is narrower, 140 to 204. Multiplying crosswise keeps the check in
        // whole numbers: widths of 204 and 140 give 28560 on both sides.
        QCOMPARE(m_shell->rail()->width() * 204, normalWidth * 140);
        QCOMPARE(m_shell->rail()->items()[0]->primaryText(), QStringLiteral("收衣"));
        QCOMPARE(m_shell->rail()->items()[0]->secondaryText(), QString());
        m_elder->setValue(false);
        QCOMPARE(built, 1);
        QVERIFY(kept);
        HomePageRegistry::instance().removePage(QStringLiteral("intake"));
    }

    // The first word of a label is the primary text and the rest the secondary one. Blanks at the
    // ends are dropped, and a run of them between words counts as one, so "储值  Member   Desk"
    // gives "储值" and "Member Desk".
    void singleWordLabelIsWhole()
    {
        SideNavItem item(QString(), QStringLiteral("  关闭 "), false, 1.0, false, {});
        QCOMPARE(item.primaryText(), QStringLiteral("关闭"));
        QCOMPARE(item.secondaryText(), QString());
        SideNavItem many(QString(), QStringLiteral("储值  Member   Desk"), false, 1.0, false, {});
        QCOMPARE(many.primaryText(), QStringLiteral("储值"));
        QCOMPARE(many.secondaryText(), QStringLiteral("Member Desk"));
    }

    // At the design size every tab label is drawn whole, selected or not, in both modes.
    void railLabelsAreNeverCut_data()
    {
        QTest::addColumn<bool>("large");
        QTest::newRow("standard") << false;
        QTest::newRow("large print") << true;
    }
    void railLabelsAreNeverCut()
    {
        QFETCH(bool, large);
        const double scale = 1.0; // 768 high
        SideNavRail rail(buildHomeTabs(true, true), 0, QStringLiteral("霁禾洗衣 旗舰店"), scale, large, {});
        // Only the height is set; the width is the one the rail chose for its mode, since that is
        // what the labels have to fit into.
        rail.resize(rail.width(), 768);
        rail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rail));
        // Each tile is selected in turn and all labels are checked every time, so each is seen
        // both selected and not.
        for (int selected = 0; selected < int(rail.items().size()); ++selected) {
            rail.setSelectedIndex(selected);
            for (const SideNavItem *item : rail.items()) {
                const QStringList whole = item->secondaryText().isEmpty() ? QStringList{item->primaryText()}
                                                                          : QStringList{item->primaryText(), item->secondaryText()};
                // paintedTexts() is compared with the full words, so a shortened label would
                // differ.
                QCOMPARE(item->paintedTexts(), whole);
            }
        }
    }

    // Bottom-left of the content card, 16 logical pixels in from its left and bottom edges and
    // 140 wide, also after the window changes size and in large-font mode.
    void conveyorButtonSitsBottomLeft()
    {
        m_conveyorOn = true;
        makeShell();
        auto *card = m_shell->findChild<QWidget *>(QStringLiteral("homeContentCard"));
        QVERIFY(card);
        // Asks the shell for the button on each call and does not keep a pointer, so it also holds
        // if the shell has put another button in its place.
        auto place = [&] {
            QWidget *button = m_shell->conveyorButton();
            QVERIFY(button);
            QVERIFY(button->isVisible());
            QCOMPARE(button->parentWidget(), card);
            QCOMPARE(button->width(), 140);
            QCOMPARE(button->x(), 16);
            // bottom() is the last row inside the button: in a card 700 high, a button that ends
            // at row 683 leaves 700 - 683 - 1 = 16.
            QCOMPARE(card->height() - button->geometry().bottom() - 1, 16);
        };
        QTRY_VERIFY(card->height() > 0);
        place();
        m_shell->resize(900, 640);
        // The button is moved as the resize is worked through, so this waits for its new place
        // before the exact checks.
        QTRY_COMPARE(card->height() - m_shell->conveyorButton()->geometry().bottom() - 1, 16);
        place();
        m_elder->setValue(true);
        QTRY_COMPARE(card->height() - m_shell->conveyorButton()->geometry().bottom() - 1, 16);
        place();
        QVERIFY(qobject_cast<QAbstractButton *>(m_shell->conveyorButton())->text().contains(QStringLiteral("输送线控制")));
    }

    void conveyorButtonOnIntakeAndPickupOnly()
    {
        m_conveyorOn = true;
        makeShell();
        QVERIFY(m_shell->conveyorButton());
        tapTab(1);
        QVERIFY(m_shell->conveyorButton());
        tapTab(2);
        QVERIFY(!m_shell->conveyorButton());
        // The switch is read again on a tab change: intake would show the button, but with the
        // switch off it stays away.
        m_conveyorOn = false;
        tapTab(0);
        QVERIFY(!m_shell->conveyorButton());
    }

    // formatMoney() is given no shop, so the flag it goes by is shared state that the shell
    // updates when the current shop changes. Abroad the "$" prefix is kept, in a local shop it is
    // left out; the amount 8 is "8.00" in both. The local shop comes last, which leaves the flag
    // off for what runs afterwards.
    void foreignFlagFollowsTheCurrentShop()
    {
        makeShell();
        m_shop->set(shopWith(QStringLiteral("海外店"), std::nullopt, true));
        QCOMPARE(formatMoney(8, {.thousands = false, .prefix = QStringLiteral("$"), .suffix = QString(),
                                 .trimZeros = false, .decimals = 2}),
                 QStringLiteral("$8.00"));
        m_shop->set(shopWith(QStringLiteral("本地店"), std::nullopt, false));
        QCOMPARE(formatMoney(8, {.thousands = false, .prefix = QStringLiteral("$"), .suffix = QString(),
                                 .trimZeros = false, .decimals = 2}),
                 QStringLiteral("8.00"));
    }
};

QTEST_MAIN(TestHomeShell)
#include "test_home_shell.moc"
