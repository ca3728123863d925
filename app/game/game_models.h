#pragma once
// The stored game (the settings text "v2_clothes_link_game_state_v2") and the level record that
// is posted to the server after a completed level.

#include "core/json.h"
#include "game/game_rules.h"

#include <QList>
#include <QString>

#include <optional>

inline constexpr const char *kGameStateKey = "v2_clothes_link_game_state_v2";
inline constexpr const char *kGameRunIdKey = "v2_clothes_link_run_id";
inline constexpr const char *kGameUserNameKey = "user_name";

struct SavedGame {
    int currentLevelIndex = 0;
    int maxUnlockedLevelIndex = 0;
    int aidChargesRemaining = 0;
    int moves = 0;
    QList<int> selectedIndexes;
    GameBoard tiles;

    // Numbers may carry a fraction (cut off); absent or null reads as 0. A value of another kind
    // throws JsonReadError.
    static SavedGame fromJson(const Json &json);
    Json toJson() const;
};

struct LevelRecord {
    QString userId;
    std::optional<QString> userName;
    std::optional<QString> shopId;
    std::optional<QString> shopName;
    QString brandCode;
    int levelNumber = 1;
    std::optional<QString> runId;
    std::optional<qint64> startedAtMicros;
    qint64 completedAtMicros = 0;
    int aidsAtLevelStart = 0;
    int aidChargesRemaining = 0;
    int moves = 0;

    // Whole seconds from the start, fraction dropped; none without a start.
    std::optional<qint64> durationSeconds() const;
    // Aids used since the start; never below 0 (a completion refill can lift the count above it).
    int aidChargesConsumed() const;
    // The request body, keys in the server's order; times as local ISO text without a zone.
    Json toJson() const;
};

// "run_" + epoch milliseconds + "_" + a random number 0..99998.
QString makeGameRunId(qint64 epochMillis);
