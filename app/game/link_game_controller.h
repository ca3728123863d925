#pragma once
// One game of "衣物连连看": the board of the current level, taps and pairs, aids, hints, the
// reshuffle of a dead end, level completion and choice, the saved game in KVStore and the level
// records. No widget code: the game page listens to changed() and redraws.

#include "core/json.h"
#include "game/game_models.h"
#include "game/game_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KVStore;

// The waits of the game; tests set them to 0 to play whole levels at once.
struct GameTimings {
    int matchDelayMs = 180;
    int missDelayMs = 420;
    int hintMs = 2000;
};

enum class AppLifecycle { resumed, inactive, hidden, paused, detached };

struct LinkGameOptions {
    std::optional<QString> userId;
    std::optional<QString> shopId;
    std::optional<QString> shopName;
    std::optional<QString> brandCode;
    std::function<void(const QString &)> onNotice;
    // Sends a level record; the task ends when it was sent (or throws).
    std::function<QCoro::Task<>(Json)> onRecord;
    std::unique_ptr<GameRandom> random; // none: the system's
    KVStore *store = nullptr;           // none: KVStore::instance() at first use
    GameTimings timings;
};

class LinkGameController : public QObject {
    Q_OBJECT
public:
    explicit LinkGameController(LinkGameOptions options, QObject *parent = nullptr);
    ~LinkGameController() override;

    // State, as the screen reads it.
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    bool disposed() const { return m_disposed; }
    int currentLevelIndex() const { return m_currentLevelIndex; }
    const GameLevel &currentLevel() const { return gameLevelAt(m_currentLevelIndex); }
    int maxUnlockedLevelIndex() const { return m_maxUnlockedLevelIndex; }
    int aidChargesRemaining() const { return m_aidChargesRemaining; }
    int moves() const { return m_moves; }
    int clearedPairs() const { return m_clearedPairs; }
    int remainingPairs() const;
    int selectionVersion() const { return m_selectionVersion; }
    const GameBoard &tiles() const { return m_tiles; }
    const QList<int> &selectedIndexes() const { return m_selectedIndexes; }
    const QList<int> &hintIndexes() const { return m_hintIndexes; }
    const std::optional<QString> &runId() const { return m_runId; }
    std::optional<qint64> startedAtMicros() const { return m_startedAt; }
    int aidsAtLevelStart() const { return m_aidsAtLevelStart; }
    const std::optional<QString> &userName() const { return m_userName; }
    void setUserName(std::optional<QString> name) { m_userName = std::move(name); }

    // Board helpers over the current level.
    QStringList pickPairImages();
    GameBoard newBoard();
    std::optional<TilePair> findPair(const GameBoard &board) const;
    bool hasPath(int a, int b, const GameBoard &board) const;

    // Player actions.
    void startLevel(int levelIndex, bool showNotice = false);
    void selectLevel(int levelIndex);
    QCoro::Task<> onTileTap(int index);
    QCoro::Task<> showHint();
    QCoro::Task<> refreshBoard(std::optional<QString> notice = std::nullopt);
    QCoro::Task<> handleDeadEnd();
    bool hasAid();
    void notify(const QString &text);

    // Progress.
    QCoro::Task<> restore();
    // The stored "user_name" becomes the records' user name when it is not empty.
    QCoro::Task<> loadUserName();
    bool restoreFrom(const SavedGame &saved);
    void saveState();
    void saveRunId();
    void onAppLifecycleChanged(AppLifecycle state);
    void dispose();

signals:
    void changed();

private:
    KVStore &store();
    void clearMarks();
    void freshGame();
    QCoro::Task<> wait(int ms);
    QCoro::Task<> postLevelRecord(int levelNumber, std::optional<qint64> startedAt, int aidsAtStart, int moves);

    LinkGameOptions m_options;
    std::unique_ptr<GameRandom> m_random;
    KVStore *m_store = nullptr;
    std::optional<QString> m_userName;
    bool m_disposed = false;
    bool m_loaded = false;
    bool m_busy = false;
    bool m_restoring = false;
    int m_currentLevelIndex = 0;
    int m_maxUnlockedLevelIndex = 0;
    int m_aidChargesRemaining = kMaxAidCharges;
    int m_moves = 0;
    int m_clearedPairs = 0;
    int m_selectionVersion = 0;
    GameBoard m_tiles;
    QList<int> m_selectedIndexes;
    QList<int> m_hintIndexes;
    std::optional<QString> m_runId;
    std::optional<qint64> m_startedAt;
    int m_aidsAtLevelStart = kMaxAidCharges;
};
