// The game page and the leaderboard page on the offscreen platform, over the fake server; their
// screenshots go to <build>/artifacts/screenshots/.
#include "game_fixture.h"

#include "../core/run_task.h"
#include "core/dotenv.h"
#include "game/game_page.h"
#include "game/game_view.h"
#include "game/leaderboard_page.h"
#include "server/api_client.h"
#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Holds all that a page needs for a test. The window is the last owner declared and so the first
// destroyed, which leaves the client, the server and the store in place while the page closes.
struct PageFixture {
    GameFixture game;
    FakeServer server;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<QWidget> window;
    // Page and overlay belong to the window. Both pointers are stale after window.reset() until
    // open() sets them again.
    GamePage *page = nullptr;
    Overlay *overlay = nullptr;

    // The DEV switch has to be loaded before open() builds the page, since the leaderboard button
    // depends on it. The reset drops what an earlier test loaded.
    explicit PageFixture(bool dev)
    {
        DotEnv::resetForTesting();
        DotEnv::loadFromText(dev ? QStringLiteral("DEV=true\n") : QStringLiteral("DEV=false\n"));
        server.listen();
        client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [] { return QString(); });
        server.on("POST", QStringLiteral("/admin/game/records"), FakeResponse::data(Json::object()));
    }

    // May be called again after the window was reset: it builds a new page over the same store,
    // which is how a test closes and reopens the game.
    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        overlay = Overlay::install(window.get());
        GamePageContext context;
        context.currentUser = [] {
            User user;
            user.id = QStringLiteral("u-1");
            user.brandCode = QStringLiteral("qiv");
            return std::optional<User>(user);
        };
        context.currentShop = [] {
            Shop shop;
            shop.id = QStringLiteral("s-01");
            shop.name = QStringLiteral("演示一店");
            return std::optional<Shop>(shop);
        };
        ApiClient *api = client.get();
        context.apiClient = [api] { return api; };
        context.store = game.store.get();
        // Each request gets a new generator with the same seed, so every run deals the same
        // boards.
        context.random = [] { return std::make_unique<SeededGameRandom>(21); };
        context.timings = GameTimings{0, 0, 60000};
        page = new GamePage(std::move(context), window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window->show();
        // Clicks and visibility checks need a window that is really on screen, so wait for that
        // here.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Must run before open(), because the page reads the store when it restores. No run id is
    // written, so such a game plays on without one.
    void save(int levelIndex, int maxUnlocked)
    {
        SavedGame saved;
        saved.currentLevelIndex = levelIndex;
        saved.maxUnlockedLevelIndex = maxUnlocked;
        saved.aidChargesRemaining = 2;
        SeededGameRandom random(5);
        saved.tiles = newBoard(levelTable()[static_cast<size_t>(levelIndex)], random);
        game.store->setString(QString::fromLatin1(kGameStateKey), QString::fromStdString(saved.toJson().dump()));
    }
};

} // namespace

// The page tests click real widgets and compare both the labels and the controller behind them.
// Taps and loading are handled in coroutines, so most results are awaited with QTRY macros.
class TestGamePages : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function, failed ones included, so a DEV value does not reach the next
    // test.
    void cleanup() { DotEnv::resetForTesting(); }

    void playsOnTheBoardAndShowsItsState()
    {
        PageFixture f(false);
        f.open();
        QTRY_VERIFY(f.page->controller().loaded());
        // Outside development mode the button does not exist at all, neither on the game nor on
        // the loading view.
        QVERIFY(!f.page->leaderboardButton());
        QVERIFY(f.page->findChildren<QPushButton *>(QStringLiteral("loadingLeaderboardButton")).isEmpty());
        GameView *view = f.page->gameView();
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->statValue(0)->text(), QStringLiteral("第1关"));
        // Level 1 is 5 x 4, which makes 20 tiles or 10 pairs.
        QCOMPARE(view->statValue(2)->text(), QStringLiteral("10 对"));
        QCOMPARE(view->statValue(4)->text(), QStringLiteral("3 / 3"));
        QCOMPARE(view->heading()->text(), QStringLiteral("第1关棋盘"));
        auto *locked = static_cast<QPushButton *>(view->levelEntry(3));
        QVERIFY(locked->text().contains(QStringLiteral("未解锁")));
        // With an empty store only the first level is open, so the entry at index 3 is locked.
        QVERIFY(!locked->isEnabled());

        // Two taps on the hint's pair clear it.
        const auto pair = f.page->controller().findPair(f.page->controller().tiles());
        QVERIFY(pair);
        // The list is taken once and read again after each move, so the board has to update its
        // tile widgets in place and not rebuild them while the level goes on.
        const auto views = view->board()->tileViews();
        QCOMPARE(views.size(), 20);
        QTest::mouseClick(views[pair->first], Qt::LeftButton);
        // The first tap must have taken effect before the second click, or the two would not be
        // judged as a pair.
        QTRY_VERIFY(views[pair->first]->isSelected());
        QTest::mouseClick(views[pair->second], Qt::LeftButton);
        QTRY_VERIFY(views[pair->first]->isCleared());
        QCOMPARE(view->statValue(1)->text(), QStringLiteral("1 对"));
        QCOMPARE(view->statValue(3)->text(), QStringLiteral("1"));
        // Boards of 20 and 56 tiles use full-size tiles with a gap of 12; the 72 tiles of a later
        // test switch to compact ones with a gap of 8.
        QVERIFY(!views[0]->isCompact());
        QCOMPARE(view->board()->gap(), 12);

        // A hint marks a pair (its 60 s wait keeps the marks for the picture) and selects one.
        const int aids = f.page->controller().aidChargesRemaining();
        QVERIFY(aids > 0);
        QTest::mouseClick(view->hintButton(), Qt::LeftButton);
        // The label follows the count: with 3 aids before the click it becomes "2 / 3".
        QTRY_COMPARE(view->statValue(4)->text(), QStringLiteral("%1 / 3").arg(aids - 1));
        const auto hinted = f.page->controller().hintIndexes();
        QCOMPARE(hinted.size(), 2);
        QTRY_VERIFY(views[hinted[0]]->isHinted());
        // Wait until the emphasis of both tiles is complete, so the picture does not catch the
        // marks halfway.
        QTRY_COMPARE(views[hinted[0]]->emphasis(), 1.0);
        QTRY_COMPARE(views[hinted[1]]->emphasis(), 1.0);
        saveScreenshot(f.window.get(), QStringLiteral("game_page.png"), 20);
        // Looks for a tile that is neither cleared nor hinted. Of the 20 tiles 2 are cleared and 2
        // hinted, so 16 qualify and other never stays at -1.
        int other = -1;
        for (int i = 0; i < views.size() && other < 0; ++i)
            if (!views[i]->isCleared() && !hinted.contains(i))
                other = i;
        QTest::mouseClick(views[other], Qt::LeftButton);
        QTRY_VERIFY(views[other]->isSelected());
        QVERIFY(!views[hinted[0]]->isHinted()); // a tap replaces the hint's marks

        // The restart button starts the level over with a notice in the snack bar.
        QTest::mouseClick(view->restartButton(), Qt::LeftButton);
        QTRY_COMPARE(f.overlay->currentToastText(), QStringLiteral("已切换到第1关 5x4"));
        // Starting over also gives back the aid that the hint used.
        QCOMPARE(view->statValue(4)->text(), QStringLiteral("3 / 3"));
    }

    void levelSwitchAsksFirst()
    {
        PageFixture f(false);
        // Index 4 is being played and index 5 is open too, so the entry at index 3 can be clicked.
        f.save(4, 5);
        f.open();
        QTRY_VERIFY(f.page->controller().loaded());
        GameView *view = f.page->gameView();
        QTRY_COMPARE(view->board()->tileViews().size(), 72);
        QVERIFY(view->board()->tileViews()[0]->isCompact());
        QCOMPARE(view->board()->gap(), 8);
        const GameBoard board = f.page->controller().tiles();

        // The answer is set before the click, so the dialog is answered as soon as it is asked.
        f.overlay->presetAnswer(false);
        QTest::mouseClick(static_cast<QPushButton *>(view->levelEntry(3)), Qt::LeftButton);
        QTRY_COMPARE(f.overlay->answeredTags().size(), size_t(1));
        QCOMPARE(f.overlay->answeredTags()[0], QStringLiteral("confirmLevelSwitch"));
        QCOMPARE(f.page->controller().currentLevelIndex(), 4);
        // A "no" must leave the board untouched, not deal the same level again.
        QCOMPARE(f.page->controller().tiles(), board);

        // The current level's entry opens no dialog; a yes switches.
        QTest::mouseClick(static_cast<QPushButton *>(view->levelEntry(4)), Qt::LeftButton);
        // The expected state already holds, so there is nothing to wait for. Turning the event
        // loop once gives an unwanted dialog the chance to show up in the count.
        QCoreApplication::processEvents();
        QCOMPARE(f.overlay->answeredTags().size(), size_t(1));
        f.overlay->presetAnswer(true);
        QTest::mouseClick(static_cast<QPushButton *>(view->levelEntry(3)), Qt::LeftButton);
        QTRY_COMPARE(f.page->controller().currentLevelIndex(), 3);
        QTRY_COMPARE(view->board()->tileViews().size(), 56);
        QVERIFY(!view->board()->tileViews()[0]->isCompact());
        QCOMPARE(view->board()->gap(), 12);
        // The saved game had no run id, and switching levels does not create one.
        QVERIFY(!f.page->controller().runId());
    }

    void closingThePageSavesTheGame()
    {
        PageFixture f(false);
        f.open();
        QTRY_VERIFY(f.page->controller().loaded());
        QTest::mouseClick(f.page->gameView()->board()->tileViews()[3], Qt::LeftButton);
        // The selection must have reached the controller before the window goes, since it is part
        // of what is compared after reopening.
        QTRY_COMPARE(f.page->controller().selectedIndexes(), QList<int>{3});
        // A copy is needed here because the controller is destroyed together with the page.
        const GameBoard board = f.page->controller().tiles();
        // Deleting the window stands for closing the page. Only the store carries the game over to
        // the next open().
        f.window.reset();
        f.open();
        QTRY_VERIFY(f.page->controller().loaded());
        QCOMPARE(f.page->controller().tiles(), board);
        QCOMPARE(f.page->controller().selectedIndexes(), QList<int>{3});
    }

    void leaderboardFromTheGameInDevelopmentMode()
    {
        PageFixture f(true);
        Json top = Json::array();
        // Ten valid entries, some of which are then bent one by one: entry 1 is the player's own,
        // entry 2 has no name and shows as 未知, and entry 3 has no duration.
        for (int i = 0; i < 10; ++i)
            top.push_back(Json{{"user_id", i == 1 ? "u-1" : "p" + std::to_string(i)},
                               {"user_name", i == 2 ? Json() : Json("店员" + std::to_string(i))},
                               {"duration_seconds", i == 3 ? Json() : Json(59 + i * 33)},
                               {"aid_charges_consumed", i % 3},
                               {"completed_at", "2024-03-05T08:07:00"}});
        // Entry 3 falls back to its total: 125 seconds are 2 x 60 + 5, shown as 2分5秒.
        top[3]["total_duration"] = 125;
        top[4].erase("aid_charges_consumed");
        // Entry 5 gets a play count and its own last-played time, so its line shows 11/12 and not
        // the 3/5 of completed_at. Entry 6 has a count of 0 and gets no such line, hence the
        // single entryPlays label below.
        top[5]["play_count"] = 4;
        top[5]["updated_at"] = "2024-11-12 19:45:00";
        top[6]["play_count"] = 0;
        // Text that is not a date is shown as it stands.
        top[7]["completed_at"] = "昨天";
        // Rank 11 lies just outside the ten listed entries, so the page adds a line for it.
        f.server.on("GET", QStringLiteral("/admin/game/leaderboard"), FakeResponse::data(Json{{"top10", top}, {"my_rank", 11}}));
        f.open();
        QTRY_VERIFY(f.page->controller().loaded());
        QVERIFY(f.page->leaderboardButton());
        QTRY_VERIFY(f.page->leaderboardButton()->isVisible());
        QTest::mouseClick(f.page->leaderboardButton(), Qt::LeftButton);
        auto *board = f.page->findChild<LeaderboardPage *>();
        QVERIFY(board);
        QTRY_VERIFY(!board->loading());
        QTRY_COMPARE(board->findChildren<QFrame *>(QStringLiteral("leaderboardRow")).size(), 10);
        const auto asked = f.server.requestsTo(QStringLiteral("/admin/game/leaderboard")).value(0);
        // With no level chosen the query has no level_number at all.
        QCOMPARE(asked.query.toString(QUrl::FullyDecoded), QStringLiteral("brand_code=qiv&user_id=u-1"));
        const auto rows = board->findChildren<QFrame *>(QStringLiteral("leaderboardRow"));
        // The own row is found by user id: entry 1 carries u-1, the signed-in user.
        QCOMPARE(rows[1]->property("own").toBool(), true);
        QCOMPARE(rows[0]->property("own").toBool(), false);
        const QStringList texts = visibleLabelTexts(board);
        QVERIFY(texts.contains(QStringLiteral("你排在第 11 名")));
        QVERIFY(texts.contains(QStringLiteral("未知")));
        QVERIFY(texts.contains(QStringLiteral("2分5秒")));
        QVERIFY(texts.contains(QStringLiteral("59秒")));
        QVERIFY(texts.contains(QStringLiteral("道具×0")));
        QVERIFY(texts.contains(QStringLiteral("3/5 08:07")));
        QVERIFY(texts.contains(QStringLiteral("昨天")));
        QVERIFY(texts.contains(QStringLiteral("玩过 4 次 · 最后游玩 11/12 19:45")));
        QCOMPARE(board->findChildren<QLabel *>(QStringLiteral("entryPlays")).size(), 1);
        saveScreenshot(f.window.get(), QStringLiteral("game_leaderboard.png"), 20);

        // Level 3: the request names it; my_rank 10 adds no line; no entries show the empty text.
        f.server.on("GET", QStringLiteral("/admin/game/leaderboard"), FakeResponse::data(Json{{"top10", Json::array()}, {"my_rank", 15}}));
        runTask(board->selectLevel(3));
        // Index 1 is the second request to this path; the first was sent when the page opened.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/game/leaderboard")).value(1).queryValue(QStringLiteral("level_number")),
                 QStringLiteral("3"));
        QVERIFY(visibleLabelTexts(board).contains(QStringLiteral("暂无排行数据")));
        // Rank 15 is outside the top ten, yet without entries the rank line is left out too.
        QVERIFY(!visibleLabelTexts(board).contains(QStringLiteral("你排在第 15 名")));
        f.server.on("GET", QStringLiteral("/admin/game/leaderboard"), FakeResponse::data(Json{{"top10", top}, {"my_rank", 10}}));
        runTask(board->selectLevel(std::nullopt));
        // findChildren also finds widgets that still await a deferred deletion, so pending events
        // run before the rows are counted.
        flushWidgetEvents();
        QVERIFY(board->findChildren<QLabel *>(QStringLiteral("myRank")).isEmpty());
        QCOMPARE(board->findChildren<QFrame *>(QStringLiteral("leaderboardRow")).size(), 10);

        // A failure keeps the list and tells the player.
        f.server.on("GET", QStringLiteral("/admin/game/leaderboard"), FakeResponse::error(500, QStringLiteral("X"), QStringLiteral("boom")));
        runTask(board->selectLevel(1));
        QCOMPARE(f.overlay->currentToastText(), QStringLiteral("加载排行榜失败"));
        // The ten entries come from the answer before the failed one.
        QCOMPARE(board->entries().size(), 10);
    }

    void durationAndTimeTexts()
    {
        QCOMPARE(formatDuration(std::nullopt), QStringLiteral("-"));
        QCOMPARE(formatDuration(59), QStringLiteral("59秒"));
        // 60 is the first value with a minutes part, and the zero seconds are still written.
        QCOMPARE(formatDuration(60), QStringLiteral("1分0秒"));
        QCOMPARE(formatDuration(125), QStringLiteral("2分5秒"));
        QCOMPARE(formatPlayTime(Json()), QStringLiteral("-"));
        QCOMPARE(formatPlayTime(Json("2024-03-05 08:07:09")), QStringLiteral("3/5 08:07"));
        // The trailing Z does not shift the time to the local zone: 23:59 stays 23:59 on the same
        // day. Seconds are dropped.
        QCOMPARE(formatPlayTime(Json("2024-12-25T23:59:00Z")), QStringLiteral("12/25 23:59"));
        QCOMPARE(formatPlayTime(Json("hello")), QStringLiteral("hello"));
    }
};

// The pages are widgets, so this test needs the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestGamePages)
#include "test_game_pages.moc"
