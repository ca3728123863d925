/*
 * Converts the saved game to and from JSON, and a finished level's record to JSON only. Each
 * struct has a table pairing keys with members, which json_record walks, so a plain field is
 * declared in one place for its conversions. Hooks cover what a member pointer cannot: lists that
 * need their own checks and values computed at writing time. The tables are function-local
 * statics, built on first use and then shared.
 */
#include "game/game_models.h"

#include "core/clock.h"
#include "core/json_record.h"
#include "core/strict_json.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

// "selectedIndexes": a list of numbers (a fraction is cut off); anything but a list reads empty.
void readSelected(const json_record::Value &in, SavedGame &game)
{
    const Json *value = in.json();
    if (!value || !value->is_array())
        return;
    for (const Json &item : *value) {
        if (item.is_null()) {
            // A null keeps its place as 0 instead of being skipped, so later entries do not shift.
            game.selectedIndexes << 0;
            continue;
        }
        if (!item.is_number())
            throw JsonReadError("selectedIndexes", "a list of numbers");
        // Fractions are cut towards zero: 2.9 reads as 2 and -2.9 as -2.
        game.selectedIndexes << (item.is_number_integer() ? static_cast<int>(item.get<long long>())
                                                          : static_cast<int>(std::trunc(item.get<double>())));
    }
}

Json writeSelected(const SavedGame &game)
{
    // Starts as an array so that an empty selection is written as [] and not as null.
    Json list = Json::array();
    for (int index : game.selectedIndexes)
        list.push_back(index);
    return list;
}

// "tiles": a list of tile objects; anything but a list reads empty.
GameBoard readTiles(const Json &value)
{
    GameBoard board;
    if (!value.is_array())
        return board;
    for (const Json &item : value) {
        // Stricter than the selected indexes: a null among the tiles throws, as one bad tile fails
        // the whole read.
        if (!item.is_object())
            throw JsonReadError("tiles", "a list of objects");
        board << GameTile::fromJson(item);
    }
    return board;
}

const json_record::Table<SavedGame> &savedGameTable()
{
    static const json_record::Table<SavedGame> table{"SavedGame", json_record::raiseReadError, {
        json_record::whole("currentLevelIndex", &SavedGame::currentLevelIndex),
        json_record::whole("maxUnlockedLevelIndex", &SavedGame::maxUnlockedLevelIndex),
        json_record::whole("aidChargesRemaining", &SavedGame::aidChargesRemaining),
        json_record::whole("moves", &SavedGame::moves),
        json_record::hook<SavedGame>("selectedIndexes", readSelected, writeSelected),
        json_record::records("tiles", &SavedGame::tiles, readTiles),
    }};
    return table;
}

// The level record is only ever written; its computed keys are hooks.
void notRead(const json_record::Value &, LevelRecord &) {}

Json startedAtText(const LevelRecord &r)
{
    return r.startedAtMicros ? Json(formatLocalIsoMicros(*r.startedAtMicros).toStdString()) : Json();
}

Json completedAtText(const LevelRecord &r)
{
    return formatLocalIsoMicros(r.completedAtMicros).toStdString();
}

Json durationValue(const LevelRecord &r)
{
    const auto duration = r.durationSeconds();
    // Tests whether a duration exists, not its value, so a level finished within a second is
    // written as 0 and only a missing start gives null.
    return duration ? Json(*duration) : Json();
}

Json aidsConsumedValue(const LevelRecord &r)
{
    return r.aidChargesConsumed();
}

const json_record::Table<LevelRecord> &levelRecordTable()
{
    // aidsAtLevelStart and aidChargesRemaining have no keys of their own; just their difference is
    // written, through a hook.
    static const json_record::Table<LevelRecord> table{"LevelRecord", json_record::raiseReadError, {
        json_record::text("user_id", &LevelRecord::userId),
        json_record::text("user_name", &LevelRecord::userName),
        json_record::text("shop_id", &LevelRecord::shopId),
        json_record::text("shop_name", &LevelRecord::shopName),
        json_record::text("brand_code", &LevelRecord::brandCode),
        json_record::integer("level_number", &LevelRecord::levelNumber),
        json_record::text("run_id", &LevelRecord::runId),
        json_record::hook<LevelRecord>("started_at", notRead, startedAtText),
        json_record::hook<LevelRecord>("completed_at", notRead, completedAtText),
        json_record::hook<LevelRecord>("duration_seconds", notRead, durationValue),
        json_record::hook<LevelRecord>("aid_charges_consumed", notRead, aidsConsumedValue),
        json_record::integer("moves", &LevelRecord::moves),
    }};
    return table;
}

} // namespace

SavedGame SavedGame::fromJson(const Json &json)
{
    return json_record::read(savedGameTable(), json);
}

Json SavedGame::toJson() const
{
    return json_record::write(savedGameTable(), *this);
}

std::optional<qint64> LevelRecord::durationSeconds() const
{
    if (!startedAtMicros)
        return std::nullopt;
    // Integer division drops the rest: 1999999 microseconds count as 1 second.
    return (completedAtMicros - *startedAtMicros) / 1000000;
}

int LevelRecord::aidChargesConsumed() const
{
    // Starting with 3 and ending with 1 gives 2; starting with 1 and ending with 3 after a refill
    // gives 0, not -2.
    return std::max(0, aidsAtLevelStart - aidChargesRemaining);
}

Json LevelRecord::toJson() const
{
    return json_record::write(levelRecordTable(), *this);
}

QString makeGameRunId(qint64 epochMillis)
{
    // A freshly seeded generator on each call keeps the suffix independent of earlier calls. Ids
    // made in the same millisecond differ only by that suffix, which is not zero-padded: 42 gives
    // "run_1700000000000_42".
    QRandomGenerator fresh = QRandomGenerator::securelySeeded();
    return QStringLiteral("run_%1_%2").arg(epochMillis).arg(fresh.bounded(99999));
}
