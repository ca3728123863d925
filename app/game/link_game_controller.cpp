/*
 * Runs the game as a state machine over m_tiles. The second selected tile sets m_busy, and after a
 * short wait the pair is either cleared or unmarked; a cleared pair may lead on to a reshuffle, a
 * restart or the next level. m_busy shuts out other player actions during that wait, and
 * m_selectionVersion tells a waiting hint that the marks have changed since. Board changes are
 * announced through changed() and then saved. restore has to run first, since taps and saving do
 * nothing until m_loaded is set.
 */
#include "game/link_game_controller.h"

#include "core/clock.h"
#include "core/kv_store.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QPointer>

#include <chrono>

namespace {

const QString kNoAidNotice = QStringLiteral("本局道具次数已用完，通关后会恢复 1 次");
const QString kNoHintNotice = QStringLiteral("当前没有可提示的组合");
const QString kRefreshedNotice = QStringLiteral("已刷新当前棋盘");
const QString kNoRefreshNotice = QStringLiteral("当前剩余牌太少，暂时不需要刷新");
const QString kDeadEndShuffled = QStringLiteral("当前棋盘无可消组合，系统已自动洗牌并扣除 1 点道具");
const QString kDeadEndFailed = QStringLiteral("当前棋盘无可消组合，且道具点已耗尽，本关失败并已重新挑战");
const QString kNoPathNotice = QStringLiteral("这两张图目前走不通，需外部可通且最多拐两次");

bool allCleared(const GameBoard &board)
{
    // An empty board counts as cleared.
    for (const GameTile &tile : board)
        if (!tile.cleared)
            return false;
    return true;
}

} // namespace

LinkGameController::LinkGameController(LinkGameOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // Ownership of a supplied source moves into m_random, so m_options.random is null from here
    // on.
    m_random = m_options.random ? std::move(m_options.random) : makeSystemGameRandom();
    m_store = m_options.store;
}

LinkGameController::~LinkGameController() = default;

int LinkGameController::remainingPairs() const
{
    int left = 0;
    for (const GameTile &tile : m_tiles)
        left += tile.cleared ? 0 : 1;
    // Tiles leave the board two at a time, so 6 uncleared tiles are 3 pairs.
    return left / 2;
}

QStringList LinkGameController::pickPairImages()
{
    // The leading :: reaches the free function, which the member of the same name hides.
    return ::pickPairImages(currentLevel(), *m_random);
}

GameBoard LinkGameController::newBoard()
{
    return ::newBoard(currentLevel(), *m_random);
}

std::optional<TilePair> LinkGameController::findPair(const GameBoard &board) const
{
    return ::findPair(board, currentLevel().rows, currentLevel().cols);
}

bool LinkGameController::hasPath(int a, int b, const GameBoard &board) const
{
    return ::hasPath(a, b, board, currentLevel().rows, currentLevel().cols);
}

KVStore &LinkGameController::store()
{
    // Looked up at first use, so a controller given its own store never touches the shared
    // instance.
    if (!m_store)
        m_store = &KVStore::instance();
    return *m_store;
}

void LinkGameController::notify(const QString &text)
{
    if (!m_disposed && m_options.onNotice)
        m_options.onNotice(text);
}

void LinkGameController::clearMarks()
{
    m_selectedIndexes.clear();
    m_hintIndexes.clear();
    // The new version makes a hint that is still waiting give up instead of clearing marks set
    // later.
    ++m_selectionVersion;
}

QCoro::Task<> LinkGameController::wait(int ms)
{
    // Returns without suspending, so with waits of 0 a move runs through without going back to the
    // event loop.
    if (ms <= 0)
        co_return;
    auto sleep = QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_await sleep;
}

bool LinkGameController::hasAid()
{
    // Only tests and reports; the caller takes the charge once its action has succeeded.
    if (m_aidChargesRemaining > 0)
        return true;
    notify(kNoAidNotice);
    return false;
}

void LinkGameController::startLevel(int levelIndex, bool showNotice)
{
    if (m_busy)
        return;
    // Set before the board is made, because newBoard takes its size from the current level.
    m_currentLevelIndex = std::clamp(levelIndex, 0, kGameLevelCount - 1);
    m_tiles = newBoard();
    m_selectedIndexes.clear();
    m_hintIndexes.clear();
    m_busy = false;
    m_moves = 0;
    m_clearedPairs = 0;
    m_aidChargesRemaining = kMaxAidCharges;
    m_aidsAtLevelStart = kMaxAidCharges;
    ++m_selectionVersion;
    m_startedAt = Clock::current().nowMicros();
    emit changed();
    saveState();
    if (showNotice)
        notify(QStringLiteral("已切换到第%1关 %2").arg(currentLevel().level).arg(currentLevel().sizeText()));
}

void LinkGameController::selectLevel(int levelIndex)
{
    if (levelIndex > m_maxUnlockedLevelIndex || levelIndex == m_currentLevelIndex || levelIndex < 0)
        return;
    // Choosing the first level begins a new run with its own id, and jumping to a later one drops
    // the id. Advancing by completing a level leaves it alone, so the records of one run share it.
    if (levelIndex == 0)
        m_runId = makeGameRunId(Clock::current().nowMillis());
    else
        m_runId.reset();
    saveRunId();
    startLevel(levelIndex);
}

QCoro::Task<> LinkGameController::onTileTap(int index)
{
    // The range tests come before the tile is read, so a stray index is ignored.
    if (!m_loaded || m_busy || index < 0 || index >= m_tiles.size() || m_tiles[index].cleared)
        co_return;
    // Tapping the selected tile again takes the selection back and costs no move.
    if (m_selectedIndexes.contains(index)) {
        clearMarks();
        emit changed();
        saveState();
        co_return;
    }
    m_selectedIndexes << index;
    m_hintIndexes.clear();
    ++m_selectionVersion;
    emit changed();
    saveState();
    if (m_selectedIndexes.size() < 2)
        co_return;

    // Held until the pair is resolved, so a third tap, a hint or a refresh cannot alter the board
    // during the wait.
    m_busy = true;
    // Misses count as moves too.
    ++m_moves;
    emit changed();
    const int first = m_selectedIndexes[0];
    const int second = m_selectedIndexes[1];
    const bool samePicture = m_tiles[first].assetPath == m_tiles[second].assetPath;
    QPointer<LinkGameController> self(this);

    // The pictures are compared first, so the path search runs only for equal ones.
    if (samePicture && hasPath(first, second, m_tiles)) {
        co_await wait(m_options.timings.matchDelayMs);
        if (!self || m_disposed)
            co_return;
        // Built as a separate board, because a completed level may replace m_tiles with a new
        // board instead.
        GameBoard next = clearPair(m_tiles, first, second);
        const bool complete = allCleared(next);
        if (!complete) {
            // Worked out before next is moved from on the following line.
            const bool deadEnd = !findPair(next).has_value();
            m_tiles = std::move(next);
            ++m_clearedPairs;
            clearMarks();
            // Must be cleared before handleDeadEnd, since both refreshBoard and startLevel do
            // nothing while busy.
            m_busy = false;
            emit changed();
            saveState();
            if (deadEnd)
                co_await handleDeadEnd();
            co_return;
        }
        const int completedLevel = currentLevel().level;
        // Completing a level gives back one charge up to the limit: 1 becomes 2, and 3 stays 3.
        const int newAids = std::min(m_aidChargesRemaining + 1, kMaxAidCharges);
        // The record covers the level just finished; its figures are taken before the advance
        // starts the measured stretch of the next level.
        const std::optional<qint64> recordStart = m_startedAt;
        const int recordAids = m_aidsAtLevelStart;
        const int recordMoves = m_moves;
        if (m_currentLevelIndex < kGameLevelCount - 1) {
            ++m_currentLevelIndex;
            m_maxUnlockedLevelIndex = std::max(m_maxUnlockedLevelIndex, m_currentLevelIndex);
            // The index has already advanced, so this board has the next level's size.
            m_tiles = newBoard();
            clearMarks();
            m_busy = false;
            m_moves = 0;
            m_clearedPairs = 0;
            m_aidChargesRemaining = newAids;
            m_startedAt = Clock::current().nowMicros();
            m_aidsAtLevelStart = newAids;
            emit changed();
            saveState();
            co_await postLevelRecord(completedLevel, recordStart, recordAids, recordMoves);
            // Disposal needs no test here because notify checks it.
            if (!self)
                co_return;
            notify(QStringLiteral("第%1关完成，已进入第%2关 %3，道具恢复 1 次")
                       .arg(completedLevel)
                       .arg(currentLevel().level)
                       .arg(currentLevel().sizeText()));
        } else {
            // There is no further level, so the cleared board stays on display.
            m_tiles = std::move(next);
            ++m_clearedPairs;
            clearMarks();
            m_busy = false;
            m_aidChargesRemaining = newAids;
            m_maxUnlockedLevelIndex = kGameLevelCount - 1;
            emit changed();
            saveState();
            co_await postLevelRecord(completedLevel, recordStart, recordAids, recordMoves);
            if (!self)
                co_return;
            notify(QStringLiteral("全部 7 关已通关，道具恢复 1 次，可以左侧选关继续玩"));
        }
        co_return;
    }

    // Both tiles stay marked during this wait so that the player sees which two failed.
    co_await wait(m_options.timings.missDelayMs);
    if (!self || m_disposed)
        co_return;
    clearMarks();
    m_busy = false;
    emit changed();
    saveState();
    // Different pictures are an obvious miss; only an equal pair without a path gets an
    // explanation.
    if (samePicture)
        notify(kNoPathNotice);
}

QCoro::Task<> LinkGameController::showHint()
{
    if (m_busy || !hasAid())
        co_return;
    // Searched before charging, so a board without a pair costs nothing.
    const auto pair = findPair(m_tiles);
    if (!pair) {
        notify(kNoHintNotice);
        co_return;
    }
    const int version = m_selectionVersion;
    m_selectedIndexes.clear();
    m_hintIndexes = {pair->first, pair->second};
    --m_aidChargesRemaining;
    // Marks this hint as the current one. From version 7 it becomes 8; a tap during the wait makes
    // it 9, and the test after the wait then leaves the newer marks alone.
    m_selectionVersion = version + 1;
    emit changed();
    saveState();
    QPointer<LinkGameController> self(this);
    co_await wait(m_options.timings.hintMs);
    if (!self || m_disposed || m_selectionVersion != version + 1)
        co_return;
    m_hintIndexes.clear();
    m_selectionVersion = version + 2;
    // Nothing is saved here because saveState does not store hints.
    emit changed();
}

QCoro::Task<> LinkGameController::refreshBoard(std::optional<QString> notice)
{
    if (m_busy || !hasAid())
        co_return;
    // Without a new board the call ends before the charge is taken.
    const auto next = reshuffleRemaining(m_tiles, currentLevel().rows, currentLevel().cols, *m_random);
    if (!next) {
        notify(kNoRefreshNotice);
        co_return;
    }
    // The marks are positions, and after the reshuffle they would point at other pictures.
    clearMarks();
    m_tiles = *next;
    --m_aidChargesRemaining;
    emit changed();
    saveState();
    notify(notice.value_or(kRefreshedNotice));
}

QCoro::Task<> LinkGameController::handleDeadEnd()
{
    if (m_aidChargesRemaining > 0) {
        co_await refreshBoard(kDeadEndShuffled);
        co_return;
    }
    // Restarting also refills the charges, so the repeated level begins with the full number.
    startLevel(m_currentLevelIndex);
    notify(kDeadEndFailed);
}

void LinkGameController::freshGame()
{
    m_currentLevelIndex = 0;
    m_tiles = newBoard();
    m_selectedIndexes.clear();
    m_hintIndexes.clear();
    m_busy = false;
    m_moves = 0;
    m_clearedPairs = 0;
    m_aidChargesRemaining = kMaxAidCharges;
    m_maxUnlockedLevelIndex = 0;
    m_runId = makeGameRunId(Clock::current().nowMillis());
    m_aidsAtLevelStart = kMaxAidCharges;
    m_startedAt = Clock::current().nowMicros();
    // Set before saveState, which would otherwise skip the write.
    m_loaded = true;
    emit changed();
    saveState();
    saveRunId();
}

QCoro::Task<> LinkGameController::restore()
{
    // A second call, during or after the first, must not replace a game in play.
    if (m_loaded || m_disposed || m_restoring)
        co_return;
    m_restoring = true;
    KVStore &kv = store();
    // The run id has its own key and is read first, so a restored game goes on under it; freshGame
    // overwrites it.
    m_runId = kv.getString(QString::fromLatin1(kGameRunIdKey));
    const auto text = kv.getString(QString::fromLatin1(kGameStateKey));
    if (text) {
        try {
            const Json decoded = Json::parse(text->toStdString());
            // A saved game that restoreFrom refuses falls through to a fresh one, just as when
            // none is stored.
            if (decoded.is_object() && restoreFrom(SavedGame::fromJson(decoded))) {
                m_loaded = true;
                m_restoring = false;
                emit changed();
                co_return;
            }
        } catch (const std::exception &error) {
            qDebug().noquote() << "[Game] saved game unreadable, starting afresh:" << error.what();
            kv.remove(QString::fromLatin1(kGameStateKey));
        }
    }
    m_restoring = false;
    freshGame();
}

QCoro::Task<> LinkGameController::loadUserName()
{
    const std::optional<QString> name = store().getString(QString::fromLatin1(kGameUserNameKey));
    if (name && !name->isEmpty())
        setUserName(*name);
    co_return;
}

bool LinkGameController::restoreFrom(const SavedGame &saved)
{
    const int levelIndex = std::clamp(saved.currentLevelIndex, 0, kGameLevelCount - 1);
    // Tile indexes are turned into rows and columns, so the count must fit the level: a 5x4 board
    // needs 20. The test comes before any assignment, so a refusal changes nothing.
    if (saved.tiles.size() != gameLevelAt(levelIndex).tileCount())
        return false;
    m_currentLevelIndex = levelIndex;
    m_tiles = saved.tiles;
    m_selectedIndexes.clear();
    for (int index : saved.selectedIndexes) {
        if (index >= 0 && index < m_tiles.size() && !m_tiles[index].cleared) {
            m_selectedIndexes << index;
            // One selected tile at most is taken over. A game saved during the wait holds two, and
            // with both restored the next tap would make three.
            break;
        }
    }
    m_hintIndexes.clear();
    m_busy = false;
    m_moves = std::max(0, saved.moves);
    int cleared = 0;
    for (const GameTile &tile : m_tiles)
        cleared += tile.cleared ? 1 : 0;
    // Counted from the tiles so that it agrees with the board: 10 cleared tiles are 5 pairs.
    m_clearedPairs = cleared / 2;
    m_aidChargesRemaining = std::clamp(saved.aidChargesRemaining, 0, kMaxAidCharges);
    // Time and aids are measured afresh from the restore, not from when the level was first begun.
    m_aidsAtLevelStart = m_aidChargesRemaining;
    m_startedAt = Clock::current().nowMicros();
    // The level being played is always unlocked, even when the saved limit is lower.
    m_maxUnlockedLevelIndex = std::max(std::clamp(saved.maxUnlockedLevelIndex, 0, kGameLevelCount - 1), levelIndex);
    return true;
}

void LinkGameController::saveState()
{
    // Saving before restore has finished would overwrite the stored game with an empty board.
    if (!m_loaded)
        return;
    SavedGame saved;
    saved.currentLevelIndex = m_currentLevelIndex;
    saved.maxUnlockedLevelIndex = m_maxUnlockedLevelIndex;
    saved.aidChargesRemaining = m_aidChargesRemaining;
    saved.moves = m_moves;
    saved.selectedIndexes = m_selectedIndexes;
    saved.tiles = m_tiles;
    store().setString(QString::fromLatin1(kGameStateKey), QString::fromStdString(saved.toJson().dump()));
}

void LinkGameController::saveRunId()
{
    if (m_runId)
        store().setString(QString::fromLatin1(kGameRunIdKey), *m_runId);
    else
        store().remove(QString::fromLatin1(kGameRunIdKey));
}

void LinkGameController::onAppLifecycleChanged(AppLifecycle state)
{
    if (state == AppLifecycle::inactive || state == AppLifecycle::paused || state == AppLifecycle::detached)
        saveState();
}

void LinkGameController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // saveState looks at m_loaded and not at m_disposed, so this last write still goes through.
    saveState();
    // Dropping the callback also releases whatever it captured.
    m_options.onNotice = nullptr;
}

QCoro::Task<> LinkGameController::postLevelRecord(int levelNumber, std::optional<qint64> startedAt, int aidsAtStart,
                                                  int moves)
{
    // Without a user, a brand and a sender there is nothing to post, and the game goes on without
    // records.
    if (!m_options.userId || !m_options.brandCode || !m_options.onRecord)
        co_return;
    LevelRecord record;
    record.userId = *m_options.userId;
    record.userName = m_userName;
    record.shopId = m_options.shopId;
    record.shopName = m_options.shopName;
    record.brandCode = *m_options.brandCode;
    record.levelNumber = levelNumber;
    record.runId = m_runId;
    record.startedAtMicros = startedAt;
    record.completedAtMicros = Clock::current().nowMicros();
    record.aidsAtLevelStart = aidsAtStart;
    record.aidChargesRemaining = m_aidChargesRemaining;
    record.moves = moves;
    // The body is complete before the first suspension and no member is read after it, so later
    // play cannot change the record being sent.
    const Json body = record.toJson();
    try {
        auto send = m_options.onRecord(body);
        co_await send;
    } catch (const std::exception &error) {
        qDebug().noquote() << "[Game] level record not sent:" << error.what();
    } catch (...) {
        qDebug().noquote() << "[Game] level record not sent";
    }
}
