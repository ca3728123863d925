// The game's rules without a window: boards for every level, the two-turn path search, taps,
// aids, hints, refreshes and dead ends, and whole levels played through the controller.
#include "game_fixture.h"

#include "../core/run_task.h"

#include <QHash>
#include <QTest>

namespace {

// The tiles under test are 'a'; '#' is an uncleared tile in the way; '.' is cleared.
std::pair<int, int> marked(const QStringList &rows)
{
    // Flat indexes of the marked cells in row-major order. The counter runs on over row ends, so
    // in rows of five the cell at row 1, column 1 is index 6, the same numbering the board
    // functions take.
    QList<int> found;
    int k = 0;
    for (const QString &row : rows)
        for (QChar c : row) {
            if (c == QLatin1Char('a'))
                found << k;
            ++k;
        }
    // A layout with fewer than two marks gives -1 for the absent one; further marks after the
    // second are ignored.
    return {found.value(0, -1), found.value(1, -1)};
}

// All tiles get the same picture, so a path result depends on nothing but which cells are cleared.
// 'a' and '#' both become uncleared tiles; telling them apart is left to marked().
GameBoard blockBoard(const QStringList &rows)
{
    GameBoard board;
    for (const QString &row : rows)
        for (QChar c : row)
            board.push_back({QStringLiteral("p"), c == QLatin1Char('.')});
    return board;
}

// Cleared tiles are counted too, because they keep their picture. That lets a test compare the
// counts before and after a refresh without regard to how far the board has been played.
QHash<QString, int> pictureCounts(const GameBoard &board)
{
    QHash<QString, int> counts;
    for (const GameTile &tile : board)
        counts[tile.assetPath] += 1;
    return counts;
}

} // namespace

// Qt Test runs the private slots as tests, feeding a slot from the one of the same name ending in
// _data where there is one. Each test builds its own fixtures, so no board, store or notice
// carries over. The first tests call the rule functions directly, and the later ones go through
// the controller, where runTask finishes a tap or aid before the next line looks at the result.
// Tiles are addressed by flat index, row times columns plus column.
class TestGameRules : public QObject {
    Q_OBJECT
private slots:
    void levelTableAndSizes()
    {
        QCOMPARE(levelTable().size(), size_t(7));
        // The size text gives columns first: level 1 is "5x4" and has 4 rows of 5, while hasPath
        // and findPair take rows first.
        QCOMPARE(levelTable()[0].sizeText(), QStringLiteral("5x4"));
        QCOMPARE(levelTable()[3].sizeText(), QStringLiteral("8x7"));
        QCOMPARE(levelTable()[6].tileCount(), 90);
        QCOMPARE(clothesPictures().size(), 25);
        QCOMPARE(clothesPictures().first(), QStringLiteral("assets/clothes/clothes_00.svg"));
        QCOMPARE(clothesPictures().last(), QStringLiteral("assets/clothes/clothes_24.svg"));
    }

    // Every level, several seeds: the right size, every picture on an even number of tiles, the
    // pictures the level is meant to use, a matchable first pair, and the whole board can be
    // cleared by matching pairs and reshuffling a dead end as the game does.
    void boardsOfEveryLevel_data()
    {
        QTest::addColumn<int>("levelIndex");
        for (int i = 0; i < kGameLevelCount; ++i)
            QTest::addRow("level %d", i + 1) << i;
    }
    void boardsOfEveryLevel()
    {
        QFETCH(int, levelIndex);
        const GameLevel &level = levelTable()[static_cast<size_t>(levelIndex)];
        for (unsigned seed = 1; seed <= 12; ++seed) {
            // The level is mixed into the seed, so levels do not share a random sequence for the
            // same seed number, and a failing row can be repeated exactly.
            SeededGameRandom random(seed * 31 + static_cast<unsigned>(levelIndex));
            GameBoard board = newBoard(level, random);
            QCOMPARE(board.size(), level.tileCount());
            const auto counts = pictureCounts(board);
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                QVERIFY2(it.value() % 2 == 0, qPrintable(it.key()));
            // With 25 pictures or fewer needed, the level takes them from the front of the list,
            // one pair of each.
            if (level.pairCount() <= 25) {
                QCOMPARE(counts.size(), level.pairCount());
                for (int p = 0; p < level.pairCount(); ++p)
                    QCOMPARE(counts.value(clothesPictures()[p]), 2);
            } else {
                // Beyond 25 pairs the pictures run out and some serve twice. Level 7 has 90 tiles,
                // thus 45 pairs: 20 pictures on four tiles and 5 on two, 80 + 10 = 90. As the
                // total and the even counts are already checked, the right number of fours leaves
                // exactly two tiles for the others.
                QCOMPARE(counts.size(), 25);
                int four = 0;
                for (int v : counts)
                    four += v == 4 ? 1 : 0;
                QCOMPARE(four, level.pairCount() - 25);
            }
            QVERIFY(findPair(board, level.rows, level.cols).has_value());

            // Counted over the whole board, not per dead end. The limit turns a reshuffle that
            // keeps giving dead boards into a failure instead of an endless loop.
            int reshuffles = 0;
            for (int pairs = 0; pairs < level.pairCount(); ++pairs) {
                // Found anew for each round, since clearing a pair can open lanes and a reshuffle
                // moves the pictures, which makes earlier indexes stale.
                auto pair = findPair(board, level.rows, level.cols);
                while (!pair) {
                    auto shuffled = reshuffleRemaining(board, level.rows, level.cols, random);
                    QVERIFY2(shuffled.has_value(), "a dead end that no reshuffle cures");
                    board = *shuffled;
                    QVERIFY(++reshuffles < 40);
                    pair = findPair(board, level.rows, level.cols);
                }
                QCOMPARE(board[pair->first].assetPath, board[pair->second].assetPath);
                // clearPair returns the new board rather than changing the one passed in, so the
                // result has to be assigned or the loop would find the same pair again.
                board = clearPair(board, pair->first, pair->second);
            }
            for (const GameTile &tile : board)
                QVERIFY(tile.cleared);
        }
    }

    // A path may run over cleared cells and over a ring of free cells just outside the board, with
    // at most two turns. The rows cover both kinds of lane and the cases that fail by a single
    // turn.
    void pathSearch_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("joined");
        // Level 1: 4 rows of 5.
        QTest::newRow("side by side") << QStringList{"#####", "#aa##", "#####", "#####"} << true;
        QTest::newRow("straight over a cleared cell") << QStringList{"#####", "#a.a#", "#####", "#####"} << true;
        QTest::newRow("straight, blocked") << QStringList{"#####", "#a#a#", "#####", "#####"} << false;
        QTest::newRow("one turn") << QStringList{"#####", "#a..#", "###a#", "#####"} << true;
        QTest::newRow("two turns") << QStringList{"#####", "#a.##", "##.a#", "#####"} << true;
        // Leaving at the top and entering from below means up, sideways, down, sideways, up: four
        // turns, so the ring does not help here.
        QTest::newRow("two turns through the ring") << QStringList{"#a###", "#####", "#####", "###a#"} << false;
        QTest::newRow("blocked on all sides") << QStringList{"#####", "#a###", "###a#", "#####"} << false;
        // Up into the ring, along it and down again makes two turns, whatever stands between the
        // tiles. The next three rows check the same on the other edges.
        QTest::newRow("both in the top row") << QStringList{"#a#a#", "#####", "#####", "#####"} << true;
        QTest::newRow("both in the bottom row") << QStringList{"#####", "#####", "#####", "a###a"} << true;
        QTest::newRow("both in the left column") << QStringList{"#####", "a####", "#####", "a####"} << true;
        QTest::newRow("both in the right column") << QStringList{"####a", "#####", "####a", "#####"} << true;
        // From the top edge to the left edge the ring route goes up, left, down and right into the
        // tile, which is three turns.
        QTest::newRow("top row and left column") << QStringList{"#a###", "#####", "a####", "#####"} << false;
        QTest::newRow("top row and the bottom tile below") << QStringList{"#a###", "#####", "#####", "#a###"} << false;
        QTest::newRow("opposite corners need three turns") << QStringList{"a####", "#####", "#####", "####a"} << false;
        QTest::newRow("corners of one edge") << QStringList{"a###a", "#####", "#####", "#####"} << true;
        // The route runs down column 0 to row 2, right to column 3 and down to the tile. Its two
        // turns lie inside the board, without the ring.
        QTest::newRow("cleared lane, two turns") << QStringList{"a####", ".####", "....#", "###a#"} << true;
    }
    void pathSearch()
    {
        QFETCH(QStringList, rows);
        QFETCH(bool, joined);
        const auto [a, b] = marked(rows);
        const GameBoard board = blockBoard(rows);
        // Asked in both directions, because the order in which a player taps the two tiles must
        // not change the answer.
        QCOMPARE(hasPath(a, b, board, 4, 5), joined);
        QCOMPARE(hasPath(b, a, board, 4, 5), joined);
    }

    void pairSearchTakesTheFirstInRowMajorOrder()
    {
        // B at 0 and 4 (ring, joined); A at 1 and 2 (side by side). The first tile 0 wins.
        const GameBoard board = boardOf({"BAA.B", "CDDC.", "EFGHE", "FGH.."});
        const auto pair = findPair(board, 4, 5);
        QVERIFY(pair);
        QCOMPARE(*pair, (TilePair{0, 4}));
        // On the diagonals, the inner cells are blocked by the other picture, and going round the
        // block takes three turns.
        QVERIFY(!findPair(boardOf({".....", ".AB..", ".BA..", "....."}), 4, 5));
    }

    void tapsSelectUnselectAndMatch()
    {
        GameFixture f;
        // The B pair stays behind on purpose. If A were the last pair, the level would complete
        // and the move count would start again at 0. Sixteen of the 20 tiles are cleared at the
        // start, so 8 pairs count as cleared already and this match makes 9.
        f.load(0, boardOf({"AAB..", "B....", ".....", "....."}));
        auto &c = *f.controller;
        runTask(c.onTileTap(0));
        QCOMPARE(c.selectedIndexes(), QList<int>{0});
        runTask(c.onTileTap(0));
        QVERIFY(c.selectedIndexes().isEmpty());
        runTask(c.onTileTap(3)); // a cleared tile
        QVERIFY(c.selectedIndexes().isEmpty());
        runTask(c.onTileTap(0));
        runTask(c.onTileTap(1));
        QCOMPARE(c.moves(), 1);
        QCOMPARE(c.clearedPairs(), 9);
        QVERIFY(c.tiles()[0].cleared && c.tiles()[1].cleared);
        QVERIFY(!c.busy());
        // A wrong pair costs a move and no aid, with no notice.
        f.load(0, boardOf({"ABAB.", ".....", ".....", "....."}));
        // Drops whatever came before, so the empty list at the end speaks for the mismatch alone.
        // Two tiles of the same picture without a path do raise a notice, as the diagonal block
        // test shows.
        f.notices.clear();
        runTask(f.controller->onTileTap(0));
        runTask(f.controller->onTileTap(1));
        QCOMPARE(f.controller->moves(), 1);
        QCOMPARE(f.controller->aidChargesRemaining(), 3);
        QVERIFY(f.controller->selectedIndexes().isEmpty());
        QVERIFY(f.notices.isEmpty());
    }

    void thirdTapWhileResolvingIsIgnored()
    {
        GameFixture f;
        // Serves to fill the store. The controller under test is a second one, built below with
        // its own timings, and picks the game up from there through restore().
        f.load(0, boardOf({"AAB..", "B....", ".....", "....."}));
        // Real waits for this one.
        LinkGameOptions options;
        // The options hold a plain pointer to the store. The fixture is declared before the
        // controller and therefore destroyed after it, which keeps the pointer valid.
        options.store = f.store.get();
        options.random = std::make_unique<SeededGameRandom>(3);
        options.timings = GameTimings{120, 120, 0};
        LinkGameController c(std::move(options));
        runTask(c.restore());
        // The two taps are started but not waited for. Running them to the end here would resolve
        // the match, and the third tap would then arrive at an idle controller.
        auto first = c.onTileTap(0);
        auto second = c.onTileTap(1);
        QVERIFY(c.busy());
        runTask(c.onTileTap(2));
        QCOMPARE(c.selectedIndexes(), (QList<int>{0, 1}));
        // Spins the event loop until the pending match is done, as its waits run on timers.
        QTRY_VERIFY(!c.busy());
        QVERIFY(c.tiles()[0].cleared);
        QVERIFY(!c.tiles()[2].cleared);
        QVERIFY(c.selectedIndexes().isEmpty());
    }

    // A 2 x 2 block with one picture on each diagonal: no pair can be joined.
    void diagonalBlockAndDeadEnds()
    {
        GameFixture f;
        const QStringList block{"CC...", ".AB..", ".BA..", "....."};
        f.load(0, boardOf(block));
        // Index 6 is row 1, column 1 and index 12 is row 2, column 2: the two A tiles. Their
        // pictures match, so the refusal comes from the path search and not from the comparison.
        runTask(f.controller->onTileTap(6));
        runTask(f.controller->onTileTap(12));
        QCOMPARE(f.notices.value(0), QStringLiteral("这两张图目前走不通，需外部可通且最多拐两次"));
        QVERIFY(!f.controller->tiles()[6].cleared);

        // Clearing C leaves the block: a dead end, reshuffled for one aid.
        f.notices.clear();
        runTask(f.controller->onTileTap(0));
        runTask(f.controller->onTileTap(1));
        QCOMPARE(f.notices, QStringList{"当前棋盘无可消组合，系统已自动洗牌并扣除 1 点道具"});
        QCOMPARE(f.controller->aidChargesRemaining(), 2);
        // The automatic reshuffle must leave a board that can be played on, or the aid would have
        // been spent for nothing.
        QVERIFY(f.controller->findPair(f.controller->tiles()).has_value());

        // The same with no aid left: the level starts over with 3 aids; the run id stays.
        GameFixture g;
        g.load(0, boardOf(block), 0);
        const auto run = g.controller->runId();
        runTask(g.controller->onTileTap(0));
        runTask(g.controller->onTileTap(1));
        QCOMPARE(g.notices, QStringList{"当前棋盘无可消组合，且道具点已耗尽，本关失败并已重新挑战"});
        QCOMPARE(g.controller->aidChargesRemaining(), 3);
        // The load began with 7 pairs cleared, so a count of 0 shows that a full board was dealt
        // and not the saved one put back.
        QCOMPARE(g.controller->clearedPairs(), 0);
        QCOMPARE(g.controller->moves(), 0);
        QCOMPARE(g.controller->runId(), run);
        for (const GameTile &tile : g.controller->tiles())
            QVERIFY(!tile.cleared);
    }

    void hintAndRefreshSpendAids()
    {
        GameFixture f;
        f.load(0, boardOf({"BAA.B", "CDDC.", "EFGHE", "FGH.."}));
        auto &c = *f.controller;
        QList<QList<int>> marks;
        // The marks are gone by the time runTask returns, so they are recorded at each change
        // signal. The expected list also fixes the number of signals: one to set the marks, one to
        // remove them.
        connect(&c, &LinkGameController::changed, this, [&] { marks << c.hintIndexes(); });
        runTask(c.showHint());
        QCOMPARE(marks, (QList<QList<int>>{{0, 4}, {}}));
        QCOMPARE(c.aidChargesRemaining(), 2);
        // The lambda refers to the local list, while its context object lives on after this test.
        // Cutting the connection ends the recording before the list goes out of scope.
        disconnect(&c, nullptr, this, nullptr);

        const GameBoard before = c.tiles();
        runTask(c.refreshBoard());
        QCOMPARE(f.notices.last(), QStringLiteral("已刷新当前棋盘"));
        QCOMPARE(c.aidChargesRemaining(), 1);
        // A refresh moves pictures among the remaining tiles but opens or fills no cell, and the
        // picture counts below must come out the same.
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(c.tiles()[i].cleared, before[i].cleared);
        QCOMPARE(pictureCounts(c.tiles()), pictureCounts(before));

        runTask(c.showHint());
        // The last aid is spent on the refreshed board. A hint without a pair is free, so the drop
        // from 1 to 0 also shows that the refresh left a pair to find.
        QCOMPARE(c.aidChargesRemaining(), 0);
        f.notices.clear();
        runTask(c.showHint());
        runTask(c.refreshBoard());
        QCOMPARE(f.notices, (QStringList{"本局道具次数已用完，通关后会恢复 1 次", "本局道具次数已用完，通关后会恢复 1 次"}));

        // Nothing to hint costs nothing; two tiles are too few to refresh.
        GameFixture g;
        g.load(0, boardOf({".....", ".AB..", ".BA..", "....."}));
        runTask(g.controller->showHint());
        QCOMPARE(g.notices.last(), QStringLiteral("当前没有可提示的组合"));
        QCOMPARE(g.controller->aidChargesRemaining(), 3);
        g.load(0, boardOf({"AA...", ".....", ".....", "....."}));
        runTask(g.controller->refreshBoard());
        QCOMPARE(g.notices.last(), QStringLiteral("当前剩余牌太少，暂时不需要刷新"));
        QCOMPARE(g.controller->aidChargesRemaining(), 3);
    }

    void hintMarksEndAfterTheirWaitUnlessReplaced()
    {
        GameFixture f;
        f.load(0, boardOf({"BAA.B", "CDDC.", "EFGHE", "FGH.."}));
        LinkGameOptions options;
        options.store = f.store.get();
        options.random = std::make_unique<SeededGameRandom>(5);
        // The third timing is how long hint marks stay. It is the one wait needed here, as the
        // test has to act while the marks are still up.
        options.timings = GameTimings{0, 0, 100};
        LinkGameController c(std::move(options));
        runTask(c.restore());
        auto hint = c.showHint();
        QCOMPARE(c.hintIndexes(), (QList<int>{0, 4}));
        // Waits for the hint that was left running, and with it for the removal of its marks.
        runTask(std::move(hint));
        QVERIFY(c.hintIndexes().isEmpty());

        auto second = c.showHint();
        QCOMPARE(c.hintIndexes(), (QList<int>{0, 4}));
        runTask(c.onTileTap(1)); // a tap replaces the marks
        QCOMPARE(c.selectedIndexes(), QList<int>{1});
        QVERIFY(c.hintIndexes().isEmpty());
        // Taken after the tap and before the old hint ends. An unchanged version shows that the
        // late end of the hint did not touch the selection at all, not even to set it to the same
        // value.
        const int version = c.selectionVersion();
        runTask(std::move(second));
        QCOMPARE(c.selectedIndexes(), QList<int>{1}); // the hint's end left them alone
        QCOMPARE(c.selectionVersion(), version);
        // Two hints from 3 aids leave 1: a hint cut short by a tap is still paid for.
        QCOMPARE(c.aidChargesRemaining(), 1);
    }

    void levelCompletionAdvancesAndRefillsOneAid()
    {
        GameFixture f;
        const GameLevel &level3 = levelTable()[2];
        GameBoard board;
        // One picture throughout and just the first two tiles uncleared, so a single match
        // completes the level.
        for (int i = 0; i < level3.tileCount(); ++i)
            board.push_back({QStringLiteral("assets/clothes/clothes_00.svg"), i >= 2});
        f.load(2, board, 1);
        runTask(f.controller->onTileTap(0));
        runTask(f.controller->onTileTap(1));
        // Level indexes count from 0 and level numbers from 1. Index 2 is level 3, as the record
        // below has it, and its completion leads to index 3, an 8x7 board of 56 tiles.
        QCOMPARE(f.controller->currentLevelIndex(), 3);
        QCOMPARE(f.controller->maxUnlockedLevelIndex(), 3);
        QCOMPARE(f.controller->aidChargesRemaining(), 2);
        QCOMPARE(f.controller->moves(), 0);
        QCOMPARE(f.controller->tiles().size(), 56);
        QCOMPARE(f.notices.last(), QStringLiteral("第3关完成，已进入第4关 8x7，道具恢复 1 次"));
        QCOMPARE(f.records.size(), 1);
        QCOMPARE(f.records[0]["level_number"].get<int>(), 3);

        // With 3 aids the count stays 3 and the notice is the same.
        GameFixture g;
        g.load(2, board, 3);
        runTask(g.controller->onTileTap(0));
        runTask(g.controller->onTileTap(1));
        QCOMPARE(g.controller->aidChargesRemaining(), 3);
        QVERIFY(g.notices.last().endsWith(QStringLiteral("道具恢复 1 次")));
    }

    void levelChoiceAndRunId()
    {
        GameFixture f;
        // Five tiles cannot be a level 5 board, so the saved level and unlock state are dropped
        // together with it and play begins at level 1 under a new run id.
        f.load(4, boardOf({"AA..."}) , 3, 5); // wrong size: a fresh game instead
        QCOMPARE(f.controller->currentLevelIndex(), 0);
        QVERIFY(f.controller->runId().has_value());
        QVERIFY(f.controller->runId()->startsWith(QStringLiteral("run_")));

        GameFixture g;
        GameBoard level5(levelTable()[4].tileCount(), GameTile{QStringLiteral("assets/clothes/clothes_01.svg"), false});
        g.load(4, level5, 2, 5);
        QCOMPARE(g.controller->runId(), std::optional<QString>(QStringLiteral("run_1_2")));
        // Index 5 is the highest unlocked, so 6 is refused and the current level stays.
        g.controller->selectLevel(6); // locked
        QCOMPARE(g.controller->currentLevelIndex(), 4);
        g.controller->selectLevel(4); // current
        QCOMPARE(g.controller->runId(), std::optional<QString>(QStringLiteral("run_1_2")));
        g.controller->selectLevel(2);
        QCOMPARE(g.controller->currentLevelIndex(), 2);
        // A run id belongs to a game begun at level 1. Jumping to another level removes it from
        // the controller and from the store, while the unlocked levels are kept.
        QVERIFY(!g.controller->runId());
        QVERIFY(!g.store->getString(QString::fromLatin1(kGameRunIdKey)));
        QCOMPARE(g.controller->aidChargesRemaining(), 3);
        QCOMPARE(g.controller->maxUnlockedLevelIndex(), 5);
        g.controller->selectLevel(0);
        // Choosing level 1 begins a new run, and its id is written to the store at once.
        QVERIFY(g.controller->runId().has_value());
        QCOMPARE(g.store->getString(QString::fromLatin1(kGameRunIdKey)), g.controller->runId());

        g.controller->startLevel(0, true);
        QCOMPARE(g.notices.last(), QStringLiteral("已切换到第1关 5x4"));
    }

    // All seven levels played through taps, as a player would with the hint's pair.
    void wholeGamePlayedThroughTheController()
    {
        // Nothing is loaded into the store first, so restore() has to begin a new game by itself.
        GameFixture f(11);
        runTask(f.controller->restore());
        auto &c = *f.controller;
        QVERIFY(c.loaded());
        int guard = 0;
        // The guard bounds the loop if a level never completes; the record count after it then
        // fails the test.
        while (f.records.size() < 7 && ++guard < 5000) {
            auto pair = c.findPair(c.tiles());
            if (!pair) {
                c.startLevel(c.currentLevelIndex()); // a dead board after failed reshuffles
                continue;
            }
            runTask(c.onTileTap(pair->first));
            runTask(c.onTileTap(pair->second));
        }
        QCOMPARE(f.records.size(), 7);
        // One record per level and in order, so a level that had to be restarted on the way leaves
        // no extra record.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(f.records[i]["level_number"].get<int>(), i + 1);
        // There is no level after index 6, so the finished board stays up with no pairs left
        // instead of a new one being dealt.
        QCOMPARE(c.currentLevelIndex(), 6);
        QCOMPARE(c.maxUnlockedLevelIndex(), 6);
        QCOMPARE(c.remainingPairs(), 0);
        QCOMPARE(f.notices.last(), QStringLiteral("全部 7 关已通关，道具恢复 1 次，可以左侧选关继续玩"));
        // The finished board: nothing to hint, nothing to refresh.
        runTask(c.showHint());
        QCOMPARE(f.notices.last(), QStringLiteral("当前没有可提示的组合"));
        runTask(c.refreshBoard());
        QCOMPARE(f.notices.last(), QStringLiteral("当前剩余牌太少，暂时不需要刷新"));
    }
};

// A main without a GUI application, so no display is needed, yet with the event loop that the
// timed waits rely on. The moc file is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestGameRules)
#include "test_game_rules.moc"
