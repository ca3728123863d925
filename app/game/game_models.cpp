#include "game/game_models.h"

#include "core/clock.h"
#include "core/lenient_json.h"

#include <QRandomGenerator>

#include <cmath>

namespace {

int readCount(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return 0;
    if (!it->is_number())
        throw JsonReadError(key, "a number");
    if (it->is_number_integer())
        return static_cast<int>(it->get<long long>());
    return static_cast<int>(std::trunc(it->get<double>()));
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json();
}

} // namespace

SavedGame SavedGame::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonReadError("SavedGame", "an object");
    SavedGame game;
    game.currentLevelIndex = readCount(json, "currentLevelIndex");
    game.maxUnlockedLevelIndex = readCount(json, "maxUnlockedLevelIndex");
    game.aidChargesRemaining = readCount(json, "aidChargesRemaining");
    game.moves = readCount(json, "moves");
    const auto selected = json.find("selectedIndexes");
    if (selected != json.end() && selected->is_array()) {
        for (const Json &item : *selected) {
            const Json wrapped = {{"selectedIndexes", item}};
            game.selectedIndexes << readCount(wrapped, "selectedIndexes");
        }
    }
    const auto tiles = json.find("tiles");
    if (tiles != json.end() && tiles->is_array()) {
        for (const Json &item : *tiles) {
            if (!item.is_object())
                throw JsonReadError("tiles", "a list of objects");
            game.tiles << GameTile::fromJson(item);
        }
    }
    return game;
}

Json SavedGame::toJson() const
{
    Json out = Json::object();
    out["currentLevelIndex"] = currentLevelIndex;
    out["maxUnlockedLevelIndex"] = maxUnlockedLevelIndex;
    out["aidChargesRemaining"] = aidChargesRemaining;
    out["moves"] = moves;
    Json selected = Json::array();
    for (int index : selectedIndexes)
        selected.push_back(index);
    out["selectedIndexes"] = std::move(selected);
    Json list = Json::array();
    for (const GameTile &tile : tiles)
        list.push_back(tile.toJson());
    out["tiles"] = std::move(list);
    return out;
}

std::optional<qint64> LevelRecord::durationSeconds() const
{
    if (!startedAtMicros)
        return std::nullopt;
    return (completedAtMicros - *startedAtMicros) / 1000000;
}

int LevelRecord::aidChargesConsumed() const
{
    return std::max(0, aidsAtLevelStart - aidChargesRemaining);
}

Json LevelRecord::toJson() const
{
    Json out = Json::object();
    out["user_id"] = userId.toStdString();
    out["user_name"] = textOrNull(userName);
    out["shop_id"] = textOrNull(shopId);
    out["shop_name"] = textOrNull(shopName);
    out["brand_code"] = brandCode.toStdString();
    out["level_number"] = levelNumber;
    out["run_id"] = textOrNull(runId);
    out["started_at"] = startedAtMicros ? Json(formatLocalIsoMicros(*startedAtMicros).toStdString()) : Json();
    out["completed_at"] = formatLocalIsoMicros(completedAtMicros).toStdString();
    const auto duration = durationSeconds();
    out["duration_seconds"] = duration ? Json(*duration) : Json();
    out["aid_charges_consumed"] = aidChargesConsumed();
    out["moves"] = moves;
    return out;
}

QString makeGameRunId(qint64 epochMillis)
{
    QRandomGenerator fresh = QRandomGenerator::securelySeeded();
    return QStringLiteral("run_%1_%2").arg(epochMillis).arg(fresh.bounded(99999));
}
