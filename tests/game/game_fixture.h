/*
 * Sets up the link game without a page: a store, a LinkGameController over it, and lists that
 * catch its notices and records. The store is opened before the controller is made, because the
 * controller gets a plain pointer to it. To play a restart, a test resets the controller, then the
 * store, and calls openStore and make again.
 */
#pragma once
// Boards written as rows of letters, and a controller over a settings box in a temporary home.

#include "core/kv_store.h"
#include "game/link_game_controller.h"
#include "testkit/temp_home.h"

#include <QStringList>

#include <memory>

// One letter per tile: the same letter is the same picture; '.' is a cleared tile.
inline GameBoard boardOf(const QStringList &rows)
{
    GameBoard board;
    for (const QString &row : rows)
        for (QChar c : row) {
            // Letters count from A: 'A' gives clothes_01 and 'C' clothes_03. A cleared tile takes
            // clothes_00, which no capital letter produces.
            if (c == QLatin1Char('.'))
                board.push_back({QStringLiteral("assets/clothes/clothes_00.svg"), true});
            else
                board.push_back({QStringLiteral("assets/clothes/clothes_%1.svg").arg(c.unicode() - 'A' + 1, 2, 10, QLatin1Char('0')), false});
        }
    return board;
}

struct GameFixture {
    // Members are destroyed in reverse order, so the controller goes before the lists and the
    // store it uses, and the temporary home goes after the store.
    std::unique_ptr<TempHome> home = std::make_unique<TempHome>();
    std::unique_ptr<KVStore> store;
    QStringList notices;
    QList<Json> records;
    std::unique_ptr<LinkGameController> controller;

    explicit GameFixture(unsigned withSeed = 7, bool withLogin = true) { openStore(); make(withSeed, withLogin); }

    void openStore() { store = BoxKVStore::open(home->documents()); }

    unsigned seed = 7;
    bool loggedIn = true;

    void make(unsigned withSeed, bool withLogin)
    {
        seed = withSeed;
        loggedIn = withLogin;
        make();
    }
    void make()
    {
        LinkGameOptions options;
        if (loggedIn) {
            options.userId = QStringLiteral("u-1");
            options.brandCode = QStringLiteral("qiv");
            options.shopId = QStringLiteral("s-01");
            options.shopName = QStringLiteral("演示一店");
        }
        options.onNotice = [this](const QString &text) { notices << text; };
        options.onRecord = [this](Json record) -> QCoro::Task<> {
            records << record;
            co_return;
        };
        options.random = std::make_unique<SeededGameRandom>(seed);
        options.store = store.get();
        options.timings = GameTimings{0, 0, 0};
        controller = std::make_unique<LinkGameController>(std::move(options));
    }

    // A loaded game on `levelIndex` with this board.
    void load(int levelIndex, const GameBoard &board, int aids = 3, int maxUnlocked = -1)
    {
        // A new controller with the same seed and login takes over, so nothing from an earlier
        // game is left when restore reads the state written below.
        make();
        SavedGame saved;
        saved.currentLevelIndex = levelIndex;
        // A negative maxUnlocked means that nothing beyond the loaded level is open.
        saved.maxUnlockedLevelIndex = maxUnlocked < 0 ? levelIndex : maxUnlocked;
        saved.aidChargesRemaining = aids;
        saved.tiles = board;
        store->setString(QString::fromLatin1(kGameStateKey), QString::fromStdString(saved.toJson().dump()));
        store->setString(QString::fromLatin1(kGameRunIdKey), QStringLiteral("run_1_2"));
        runTaskQuietly(controller->restore());
    }

    static void runTaskQuietly(QCoro::Task<> task);
};
