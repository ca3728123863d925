#pragma once
// The game's two server calls: a level record posted after each completed level, and the
// leaderboard of a brand (overall or for one level).

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class ApiClient;

class GameApi {
public:
    // The client is looked up at every call (the session may have replaced it).
    explicit GameApi(std::function<ApiClient *()> client) : m_client(std::move(client)) {}

    // POST "/admin/game/records"; the answer is not read.
    QCoro::Task<> postGameRecord(Json record);
    // GET "/admin/game/leaderboard"; the unwrapped object (FormatError for another shape).
    QCoro::Task<Json> fetchLeaderboard(QString brandCode, std::optional<int> levelNumber, QString userId);

private:
    ApiClient &client() const;
    std::function<ApiClient *()> m_client;
};

// The leaderboard answer as the page shows it.
struct LeaderboardAnswer {
    QList<Json> entries;       // "top10", each an object
    std::optional<int> myRank; // "my_rank"

    // Throws std::runtime_error when "top10" is not a list of objects or "my_rank" is not whole.
    static LeaderboardAnswer fromJson(const Json &data);
};
