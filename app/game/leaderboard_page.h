#pragma once
// "连连看排行榜": the best ten of the user's brand, overall ("全通关") or for one level, with the
// user's own row tinted and the user's rank below when it lies beyond the ten.

#include "core/json.h"
#include "game/game_api.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;
class QVBoxLayout;

// "-" for none; 59 gives "59秒", 125 gives "2分5秒".
QString formatDuration(std::optional<qint64> seconds);
// "-" for none; an ISO date-time as "M/d HH:mm" in its own fields; any other text as it is.
QString formatPlayTime(const Json &value);

class LeaderboardPage : public QWidget {
    Q_OBJECT
public:
    LeaderboardPage(GameApi &api, QString brandCode, QString userId, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> selectLevel(std::optional<int> level);

    std::optional<int> selectedLevel() const { return m_selectedLevel; }
    const QList<Json> &entries() const { return m_entries; }
    std::optional<int> myRank() const { return m_myRank; }
    bool loading() const { return m_loading; }
    QComboBox *levelChoice() const { return m_choice; }

signals:
    void backRequested();
    void loaded();

private:
    void render();

    GameApi &m_api;
    QString m_brandCode;
    QString m_userId;
    std::optional<int> m_selectedLevel;
    QList<Json> m_entries;
    std::optional<int> m_myRank;
    bool m_loading = false;
    QComboBox *m_choice = nullptr;
    QWidget *m_content = nullptr;
};
