// The mini game: level records are kept in memory; the leaderboard ranks a brand's records of
// one level (fastest first) or, overall, each player's fastest level-7 run.
#include "dev_server.h"

#include <QHash>

#include <algorithm>
#include <memory>

namespace {

void registerGameRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // Both handlers capture this shared pointer by value, so the vector outlives this function and
    // a record posted to one route shows in the next board of the other.
    auto records = std::make_shared<std::vector<Json>>();
    // A few players of the demo brand so that the board is not empty on a first look.
    const char *names[] = {"小王", "小李", "阿芳", "老陈"};
    // The formula 25 * level + 17 * i puts demo-0 first on each level: level 7 gives 175, 192, 209
    // and 226 seconds.
    for (int i = 0; i < 4; ++i)
        for (int level = 1; level <= 7; ++level)
            records->push_back(Json{{"user_id", "demo-" + std::to_string(i)}, {"user_name", names[i]},
                                    {"brand_code", "qiv"}, {"level_number", level},
                                    {"duration_seconds", 25 * level + 17 * i}, {"aid_charges_consumed", (i + level) % 3},
                                    {"completed_at", "2024-05-0" + std::to_string(i + 1) + "T1" + std::to_string(level) + ":05:00"},
                                    {"moves", level * 12}});

    server.on("POST", QStringLiteral("/admin/game/records"), dev.authed([records](const RecordedRequest &request, DemoSession &) {
        const Json body = request.json();
        // Only the presence of level_number is checked here. The body is stored as it came, so the
        // leaderboard has to cope with records that lack other fields.
        if (!body.is_object() || !body.contains("level_number"))
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("记录不完整"));
        records->push_back(body);
        return FakeResponse::data(Json{{"ok", true}});
    }));
    server.on("GET", QStringLiteral("/admin/game/leaderboard"), dev.authed([records](const RecordedRequest &request, DemoSession &) {
        const std::string brand = request.queryValue(QStringLiteral("brand_code")).toStdString();
        const QString levelText = request.queryValue(QStringLiteral("level_number"));
        const std::string userId = request.queryValue(QStringLiteral("user_id")).toStdString();
        // Without a level the board is the overall one and ranks level 7. The empty text, not the
        // number, marks that case further down.
        const int level = levelText.isEmpty() ? 7 : levelText.toInt();
        // Best record per user.
        QHash<QString, Json> best;
        QHash<QString, int> plays;
        for (const Json &r : *records) {
            if (r.value("brand_code", "") != brand || r.value("level_number", 0) != level)
                continue;
            const QString user = QString::fromStdString(r.value("user_id", ""));
            // Counted before the duration is looked at, so a run without a numeric duration adds
            // to play_count but can't be ranked.
            plays[user] += 1;
            const Json duration = r.value("duration_seconds", Json());
            if (!duration.is_number())
                continue;
            auto it = best.find(user);
            // The strict comparison keeps the earlier record when a user repeats the same time.
            if (it == best.end() || (*it)["duration_seconds"].get<long long>() > duration.get<long long>())
                best.insert(user, r);
        }
        std::vector<Json> ranked;
        for (auto it = best.begin(); it != best.end(); ++it) {
            // A copy, so the two extra keys of the overall board don't end up in the stored
            // records.
            Json entry = *it;
            if (levelText.isEmpty()) {
                entry["play_count"] = plays.value(it.key());
                entry["updated_at"] = entry.value("completed_at", "");
            }
            ranked.push_back(entry);
        }
        std::sort(ranked.begin(), ranked.end(), [](const Json &a, const Json &b) {
            return a["duration_seconds"].get<long long>() < b["duration_seconds"].get<long long>();
        });
        Json top = Json::array();
        // Stays null when no user_id was asked for or that user has no ranked record.
        Json myRank;
        // The loop runs past the tenth entry because a player in place 14 still gets my_rank 14
        // without being in top10.
        for (size_t i = 0; i < ranked.size(); ++i) {
            if (i < 10)
                top.push_back(ranked[i]);
            if (!userId.empty() && ranked[i].value("user_id", "") == userId)
                myRank = static_cast<int>(i + 1);
        }
        return FakeResponse::data(Json{{"top10", top}, {"my_rank", myRank}});
    }));
}

} // namespace

DEVSERVER_FAMILY(game, registerGameRoutes)
