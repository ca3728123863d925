/*
 * Sends level records and leaderboard queries through a client looked up for each call, and
 * converts a leaderboard object into typed fields. Fetching only unwraps the answer;
 * LeaderboardAnswer::fromJson does the field checks.
 */
#include "game/game_api.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/api_service.h"

#include <stdexcept>

ApiClient &GameApi::client() const
{
    return currentClient(m_client, QStringLiteral("尚未登录，无法连接服务器"));
}

QCoro::Task<> GameApi::postGameRecord(Json record)
{
    ApiRequest request;
    request.path = QStringLiteral("/admin/game/records");
    request.method = QStringLiteral("POST");
    request.data = std::move(record);
    co_await client().request(std::move(request));
}

QCoro::Task<Json> GameApi::fetchLeaderboard(QString brandCode, std::optional<int> levelNumber, QString userId)
{
    Json query = Json::object();
    query["brand_code"] = brandCode.toStdString();
    // Sent as text, so level 3 goes out as "3"; without a level the key is left out.
    if (levelNumber)
        query["level_number"] = std::to_string(*levelNumber);
    if (!userId.isEmpty())
        query["user_id"] = userId.toStdString();
    ApiRequest request;
    request.path = QStringLiteral("/admin/game/leaderboard");
    request.query = std::move(query);
    const Json answer = co_await client().request(std::move(request));
    co_return unwrapObject(answer);
}

LeaderboardAnswer LeaderboardAnswer::fromJson(const Json &data)
{
    LeaderboardAnswer out;
    const auto top = data.find("top10");
    // An absent or null list leaves entries empty; only a value of another kind is an error, and
    // one bad entry rejects the whole answer.
    if (top != data.end() && !top->is_null()) {
        if (!top->is_array())
            throw std::runtime_error("top10 is not a list");
        for (const Json &entry : *top) {
            if (!entry.is_object())
                throw std::runtime_error("top10 holds an entry that is not an object");
            out.entries << entry;
        }
    }
    const auto rank = data.find("my_rank");
    if (rank != data.end() && !rank->is_null()) {
        // The test is on the stored number type, so 3.0 is refused even though its value is whole.
        if (!rank->is_number_integer())
            throw std::runtime_error("my_rank is not a whole number");
        out.myRank = static_cast<int>(rank->get<long long>());
    }
    return out;
}
