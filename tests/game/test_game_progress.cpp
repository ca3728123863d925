// The saved game across a restart of the settings box, the reading rules of a saved game, the
// level record body and the two server calls.
#include "game_fixture.h"

#include "../core/run_task.h"
#include "core/clock.h"
#include "game/game_api.h"
#include "server/api_client.h"
#include "testkit/fake_server.h"
#include "testkit/json_keys.h"

#include <QTest>

namespace {

// Builds a predictable board in which neighbours match: tiles 0 and 1 share a picture, 2 and 3 the
// next. After 25 pairs the pictures repeat, so on the 90 tiles of level 7 the last pair, number
// 44, uses picture 19. clearFirstPair marks tiles 0 and 1 as cleared.
GameBoard filled(int levelIndex, bool clearFirstPair = false)
{
    GameBoard board;
    const GameLevel &level = levelTable()[static_cast<size_t>(levelIndex)];
    for (int i = 0; i < level.tileCount(); ++i)
        board.push_back({clothesPictures()[(i / 2) % 25], clearFirstPair && i < 2});
    return board;
}

} // namespace

// Drives the controller and the server calls without a page. runTask finishes each task before the
// next line, so results are compared directly with no waiting.
class TestGameProgress : public QObject {
    Q_OBJECT
private slots:
    void savedGameSurvivesARestartOfTheStore()
    {
        GameFixture f;
        runTask(f.controller->restore());
        auto &c = *f.controller;
        // The controller picks the pair itself, so the two taps below are sure to be a legal
        // match: one move, one cleared pair.
        const auto pair = c.findPair(c.tiles());
        QVERIFY(pair);
        runTask(c.onTileTap(pair->first));
        runTask(c.onTileTap(pair->second));
        runTask(c.showHint());
        // One tile selected when the page closes.
        int lone = -1;
        // Finds the first tile still on the board; the tap on it leaves exactly one selected tile
        // to be saved.
        for (int i = 0; i < c.tiles().size() && lone < 0; ++i)
            if (!c.tiles()[i].cleared)
                lone = i;
        runTask(c.onTileTap(lone));
        const GameBoard board = c.tiles();
        const auto runId = c.runId();
        // The controller is closed and destroyed before the store, since it works through a plain
        // pointer to it.
        c.dispose();
        f.controller.reset();

        f.store.reset(); // the application ends
        f.openStore();   // and starts again
        // The seed differs from the first run's 7, so an equal board can only come from the store
        // and not from dealing again.
        f.make(99, true);
        runTask(f.controller->restore());
        auto &r = *f.controller;
        QVERIFY(r.loaded());
        QCOMPARE(r.tiles(), board);
        QCOMPARE(r.selectedIndexes(), QList<int>{lone});
        QCOMPARE(r.moves(), 1);
        QCOMPARE(r.clearedPairs(), 1);
        QCOMPARE(r.aidChargesRemaining(), 2);
        // The level began with 3 aids and the hint took one. The starting count is not saved, so a
        // restored game counts from the 2 it finds.
        QCOMPARE(r.aidsAtLevelStart(), 2);
        QCOMPARE(r.runId(), runId);
        // Hint marks are not part of the saved game and are gone after a restart.
        QVERIFY(r.hintIndexes().isEmpty());
    }

    void savedGameKeysInOrder()
    {
        SavedGame game;
        game.tiles = {{QStringLiteral("assets/clothes/clothes_07.svg"), false}};
        game.selectedIndexes = {0};
        const Json json = game.toJson();
        // Keys are compared as a list, so a changed order fails just like a missing or an
        // additional key.
        QCOMPARE(jsonKeys(json), (std::vector<std::string>{"currentLevelIndex", "maxUnlockedLevelIndex",
                                                           "aidChargesRemaining", "moves", "selectedIndexes", "tiles"}));
        QCOMPARE(jsonKeys(json["tiles"][0]), (std::vector<std::string>{"assetPath", "cleared"}));
        QCOMPARE(json["tiles"][0]["assetPath"].get<std::string>(), "assets/clothes/clothes_07.svg");
    }

    void restoreRules_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("maxUnlocked");
        QTest::addColumn<int>("aids");
        QTest::addColumn<int>("moves");
        QTest::addColumn<QList<int>>("selected");
        // True where the saved text is refused as a whole and a new game on level 1 begins; false
        // where it is kept and only single values are corrected.
        QTest::addColumn<bool>("fresh");
        // A saved game: the head's keys, then `count` tiles of the level (the first pair cleared).
        const auto game = [](const char *head, int levelIndex, int count = -1) {
            // The head must open the object and end with a comma, since the tiles and the closing
            // brace are appended: {"moves":4, becomes {"moves":4,"tiles":[...]}. A negative count
            // takes all tiles of the level.
            Json tiles = Json::array();
            for (const GameTile &t : filled(levelIndex, true))
                if (count < 0 || static_cast<int>(tiles.size()) < count)
                    tiles.push_back(t.toJson());
            return QString::fromUtf8(head) + QStringLiteral("\"tiles\":") + QString::fromStdString(tiles.dump()) +
                   QLatin1Char('}');
        };
        // Index 9 is lowered to 6, the last one, and the 90 tiles fit that level. The aids are not
        // in the text and read as 0, not as the 3 of a new game.
        QTest::newRow("level 9 reads as 7") << game("{\"currentLevelIndex\":9,", 6) << 6 << 6 << 0 << 0 << QList<int>{} << false;
        // One tile short of 90: a board that does not fit its level makes the whole saved game
        // unusable.
        QTest::newRow("89 tiles for level 7") << game("{\"currentLevelIndex\":9,", 6, 89) << 0 << 0 << 3 << 0 << QList<int>{} << true;
        // Numbers out of range are pulled to the nearest limit: 5 aids become 3 and -3 moves
        // become 0.
        QTest::newRow("aids 5, moves -3") << game("{\"aidChargesRemaining\":5,\"moves\":-3,", 0) << 0 << 0 << 3 << 0 << QList<int>{} << false;
        // A fraction is cut off, not rounded: 2.9 reads as index 2, which the tiles of that level
        // confirm.
        QTest::newRow("aids -2, level 2.9") << game("{\"aidChargesRemaining\":-2,\"currentLevelIndex\":2.9,\"moves\":4,", 2) << 2 << 2 << 0 << 4 << QList<int>{} << false;
        // Index 0 is already cleared and 99 is beyond the 20 tiles, so 4 is the first that can be
        // selected. 7 would qualify too but is dropped, because only one tile is kept.
        QTest::newRow("first selectable index only") << game("{\"selectedIndexes\":[0,99,4,7],", 0) << 0 << 0 << 0 << 0 << QList<int>{4} << false;
        QTest::newRow("max unlocked raised to the level") << game("{\"maxUnlockedLevelIndex\":1,\"currentLevelIndex\":4,", 4) << 4 << 4 << 0 << 0 << QList<int>{} << false;
        QTest::newRow("not JSON") << QStringLiteral("{not json") << 0 << 0 << 3 << 0 << QList<int>{} << true;
        // A text in place of a number is not corrected the way an out-of-range number is; it
        // discards the whole game.
        QTest::newRow("a count of another kind") << game("{\"moves\":\"3\",", 0) << 0 << 0 << 3 << 0 << QList<int>{} << true;
        QTest::newRow("a tile that is not an object") << QStringLiteral("{\"tiles\":[1]}") << 0 << 0 << 3 << 0 << QList<int>{} << true;
        QTest::newRow("a list, not an object") << QStringLiteral("[1,2]") << 0 << 0 << 3 << 0 << QList<int>{} << true;
    }
    void restoreRules()
    {
        QFETCH(QString, saved);
        QFETCH(int, level);
        QFETCH(int, maxUnlocked);
        QFETCH(int, aids);
        QFETCH(int, moves);
        QFETCH(QList<int>, selected);
        QFETCH(bool, fresh);
        GameFixture f;
        // The fixture's controller already exists, but it reads the state only in restore(), so
        // writing it here is early enough.
        f.store->setString(QString::fromLatin1(kGameStateKey), saved);
        runTask(f.controller->restore());
        auto &c = *f.controller;
        QVERIFY(c.loaded());
        QCOMPARE(c.currentLevelIndex(), level);
        QCOMPARE(c.maxUnlockedLevelIndex(), maxUnlocked);
        QCOMPARE(c.aidChargesRemaining(), aids);
        QCOMPARE(c.moves(), moves);
        QCOMPARE(c.selectedIndexes(), selected);
        const auto stored = f.store->getString(QString::fromLatin1(kGameStateKey));
        QVERIFY(stored.has_value());
        if (fresh) {
            // A fresh game on level 1 with a new run id, both written at once.
            QVERIFY(c.runId().has_value());
            QCOMPARE(f.store->getString(QString::fromLatin1(kGameRunIdKey)), c.runId());
            const Json written = Json::parse(stored->toStdString());
            QCOMPARE(written["tiles"].size(), size_t(20));
            QCOMPARE(c.clearedPairs(), 0);
        } else {
            // One cleared pair shows that the stored tiles are in play, since a newly dealt board
            // has none.
            QCOMPARE(c.clearedPairs(), 1);
            QVERIFY(!c.runId()); // no run id was stored: it plays on without one
            QCOMPARE(*stored, saved); // restoring writes nothing
        }
    }

    void textTrueIsNotCleared()
    {
        const GameTile tile = GameTile::fromJson(Json::parse(R"({"assetPath":"a","cleared":"true"})"));
        // Only a JSON true marks a tile as cleared; the text "true" counts as false and does not
        // throw.
        QVERIFY(!tile.cleared);
        // The picture path is stricter: a value that is not text throws.
        QVERIFY_THROWS_EXCEPTION(std::exception, GameTile::fromJson(Json::parse(R"({"assetPath":7})")));
    }

    // The record, key by key. The level was restored with 1 aid; completing it refills to 2, so
    // the plain difference would be -1: the body says 0. The automatic advance starts the next
    // level's time and aid count, so the second record spans only the second level.
    void levelRecordBodies()
    {
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2025, 3, 7), QTime(8, 15, 2, 518)));
        // The clock is put in place before the fixture exists, so the level's start is taken from
        // it, and it is declared first so that it outlives the controller.
        ScopedClock scoped(clock);
        GameFixture f;
        GameBoard board = filled(0);
        // All but tiles 0 and 1 are cleared, so tapping these two ends the level.
        for (int i = 2; i < board.size(); ++i)
            board[i].cleared = true;
        f.load(0, board, 1);
        f.controller->setUserName(QStringLiteral("店员甲"));
        clock.advanceMillis(42'700);
        runTask(f.controller->onTileTap(0));
        // This tap clears the last pair. The timings are all zero, so when the task ends the
        // record is in the list and level 2 is already running.
        runTask(f.controller->onTileTap(1));
        QCOMPARE(f.records.size(), 1);
        const Json first = f.records[0];
        QCOMPARE(jsonKeys(first), (std::vector<std::string>{"user_id", "user_name", "shop_id", "shop_name", "brand_code",
                                                            "level_number", "run_id", "started_at", "completed_at",
                                                            "duration_seconds", "aid_charges_consumed", "moves"}));
        QCOMPARE(first["user_id"].get<std::string>(), "u-1");
        QCOMPARE(first["user_name"].get<std::string>(), "店员甲");
        QCOMPARE(first["shop_id"].get<std::string>(), "s-01");
        QCOMPARE(first["shop_name"].get<std::string>(), "演示一店");
        QCOMPARE(first["brand_code"].get<std::string>(), "qiv");
        // The record counts levels from 1, while the controller's index starts at 0.
        QCOMPARE(first["level_number"].get<int>(), 1);
        QCOMPARE(first["run_id"].get<std::string>(), "run_1_2");
        QCOMPARE(first["started_at"].get<std::string>(), "2025-03-07T08:15:02.518");
        // 08:15:02.518 plus 42.7 seconds is 08:15:45.218.
        QCOMPARE(first["completed_at"].get<std::string>(), "2025-03-07T08:15:45.218");
        QVERIFY(first["duration_seconds"].is_number_integer());
        // 42.7 seconds are cut to 42 whole ones, not rounded to 43.
        QCOMPARE(first["duration_seconds"].get<int>(), 42);
        QCOMPARE(first["aid_charges_consumed"].get<int>(), 0);
        QCOMPARE(first["moves"].get<int>(), 1);
        QCOMPARE(f.controller->aidChargesRemaining(), 2);

        // Level 2: a hint costs one aid, 20 s pass, the board is played out.
        QCOMPARE(f.controller->startedAtMicros(), clock.nowMicros());
        QCOMPARE(f.controller->aidsAtLevelStart(), 2);
        runTask(f.controller->showHint());
        clock.advanceMillis(20'000);
        // Notices from the first level are skipped later on, so only this level's shuffles are
        // counted.
        const qsizetype noticesBefore = f.notices.size();
        int pairsTapped = 0;
        // The second record ends the loop; without that check play would run on into level 3. The
        // limit of 500 stops it if the level never completes.
        while (f.records.size() < 2 && pairsTapped < 500) {
            auto pair = f.controller->findPair(f.controller->tiles());
            if (!pair)
                break;
            runTask(f.controller->onTileTap(pair->first));
            runTask(f.controller->onTileTap(pair->second));
            ++pairsTapped;
        }
        QCOMPARE(f.records.size(), 2);
        const Json second = f.records[1];
        QCOMPARE(second["level_number"].get<int>(), 2);
        QCOMPARE(second["started_at"].get<std::string>(), "2025-03-07T08:15:45.218");
        QCOMPARE(second["duration_seconds"].get<int>(), 20);
        // Every tap pair was a match: one move each, as many as the level has pairs.
        QCOMPARE(pairsTapped, gameLevelAt(1).pairCount());
        QCOMPARE(second["moves"].get<int>(), pairsTapped);
        // 2 aids at the start, the hint and each dead-end shuffle cost one, the completion gives
        // one back: what is consumed is the shuffles' count (none with this seed).
        const int shuffles = int(f.notices.mid(noticesBefore).filter(QStringLiteral("自动洗牌")).size());
        QCOMPARE(shuffles, 0);
        QCOMPARE(second["aid_charges_consumed"].get<int>(), shuffles);
        QCOMPARE(f.controller->aidChargesRemaining(), 2 - shuffles);
    }

    void noRecordWithoutALoginAndNullsWithoutAShopOrName()
    {
        GameFixture f(7, false);
        GameBoard board = filled(0);
        for (int i = 2; i < board.size(); ++i)
            board[i].cleared = true;
        f.load(0, board);
        runTask(f.controller->onTileTap(0));
        runTask(f.controller->onTileTap(1));
        // Without a login the game still moves on to level 2 and tells the player; only the record
        // is left out.
        QCOMPARE(f.controller->currentLevelIndex(), 1);
        QCOMPARE(f.notices.size(), 1);
        QVERIFY(f.records.isEmpty());

        LevelRecord record;
        record.userId = QStringLiteral("u");
        record.brandCode = QStringLiteral("b");
        // A completion time without a start gives no duration, so both started_at and
        // duration_seconds are expected to be null.
        record.completedAtMicros = 5;
        const Json body = record.toJson();
        // The keys stay in the body with a null value instead of being left out.
        for (const char *key : {"user_name", "shop_id", "shop_name", "run_id", "started_at", "duration_seconds"})
            QVERIFY2(body[key].is_null(), key);
    }

    void serverCalls()
    {
        FakeServer server;
        QVERIFY(server.listen());
        ApiClient client(server.apiBase(), nullptr, [] { return QString(); });
        GameApi api([&client] { return &client; });
        server.on("POST", QStringLiteral("/admin/game/records"), FakeResponse::data(Json::object()));
        Json record{{"user_id", "u-1"}, {"level_number", 2}};
        runTask(api.postGameRecord(record));
        // The body arrives as it was handed in, with nothing added or renamed.
        QCOMPARE(server.requestsTo(QStringLiteral("/admin/game/records")).value(0).json(), record);

        server.on("GET", QStringLiteral("/admin/game/leaderboard"),
                  FakeResponse::data(Json{{"top10", Json::array({Json{{"user_id", "u-1"}}})}, {"my_rank", 1}}));
        // Without a level and a user id those two parameters are left out of the query.
        const Json overall = runTask(api.fetchLeaderboard(QStringLiteral("qiv"), std::nullopt, QString()));
        const RecordedRequest asked = server.requestsTo(QStringLiteral("/admin/game/leaderboard")).value(0);
        QCOMPARE(asked.query.toString(QUrl::FullyDecoded), QStringLiteral("brand_code=qiv"));
        QCOMPARE(LeaderboardAnswer::fromJson(overall).myRank, std::optional<int>(1));
        runTask(api.fetchLeaderboard(QString(), 3, QStringLiteral("u 1")));
        // brand_code is sent even when it is empty, unlike the user id above.
        QCOMPARE(server.requestsTo(QStringLiteral("/admin/game/leaderboard")).value(1).query.toString(QUrl::FullyDecoded),
                 QStringLiteral("brand_code=&level_number=3&user_id=u 1"));

        // A bare list is not a leaderboard; a record that cannot be sent is swallowed by the game.
        server.on("GET", QStringLiteral("/admin/game/leaderboard"), FakeResponse::data(Json::array()));
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(api.fetchLeaderboard(QString(), std::nullopt, QString())));
        // Each entry must be an object and the rank a whole number, so the 1 here and the 1.5
        // below both throw.
        QVERIFY_THROWS_EXCEPTION(std::exception, LeaderboardAnswer::fromJson(Json{{"top10", Json::array({1})}}));
        QVERIFY_THROWS_EXCEPTION(std::exception, LeaderboardAnswer::fromJson(Json{{"my_rank", 1.5}}));
        // A null top10 is allowed and reads as an empty list.
        QVERIFY(LeaderboardAnswer::fromJson(Json{{"top10", nullptr}}).entries.isEmpty());

        // From here on each posted record fails, while the game below plays against the same
        // server.
        server.on("POST", QStringLiteral("/admin/game/records"), FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("boom")));
        GameFixture f;
        LinkGameOptions options;
        options.userId = QStringLiteral("u-1");
        options.brandCode = QStringLiteral("qiv");
        options.store = f.store.get();
        QStringList notices;
        options.onNotice = [&notices](const QString &text) { notices << text; };
        // The error from the post passes out of this coroutine into the controller, which has to
        // absorb it.
        options.onRecord = [&api](Json body) -> QCoro::Task<> {
            auto post = api.postGameRecord(std::move(body));
            co_await post;
        };
        options.timings = GameTimings{0, 0, 0};
        LinkGameController c(std::move(options));
        GameBoard board = filled(0);
        for (int i = 2; i < board.size(); ++i)
            board[i].cleared = true;
        f.store->setString(QString::fromLatin1(kGameStateKey), QString::fromStdString(SavedGame{0, 0, 3, 0, {}, board}.toJson().dump()));
        runTask(c.restore());
        runTask(c.onTileTap(0));
        runTask(c.onTileTap(1));
        // The failed record neither stops the move to level 2 nor shows up as a notice of its own.
        QCOMPARE(notices, QStringList{"第1关完成，已进入第2关 6x5，道具恢复 1 次"});
        // One request came from the direct call above and one from the finished level, so a failed
        // record is not sent again.
        QCOMPARE(server.count("POST", QStringLiteral("/admin/game/records")), 2);
    }
};

// Nothing here draws, so an application without a GUI is enough; it supplies the event loop for
// the server calls.
QTEST_GUILESS_MAIN(TestGameProgress)
#include "test_game_progress.moc"
