#pragma once
// "消费/充值 Top5": the clients with the highest consumption and the highest recharge of a
// range of at most 60 days (the last seven days at first); one query gives both rankings and a
// switch chooses the one shown. Shown as a dialog of the overlay.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>

class ElderModeNotifier;
class QLabel;
class QPushButton;
class QVBoxLayout;

class TopCustomersDialog : public QWidget {
    Q_OBJECT
public:
    explicit TopCustomersDialog(AdminEnv env, const ElderModeNotifier *elder = nullptr, QWidget *parent = nullptr);

    QCoro::Task<> loadTopCustomers();
    QCoro::Task<> pickTopCustomersDate(bool start);
    void topCustomersSelectFirst(const std::set<QString> &selection);

    QDateTime start() const { return m_start; }
    QDateTime end() const { return m_end; }
    QString mode() const { return m_mode; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const Json &consumeRanking() const { return m_consume; }
    const Json &rechargeRanking() const { return m_recharge; }

signals:
    void loadFinished();

private:
    void render();

    bool elder() const;
    AdminEnv m_env;
    QPointer<const ElderModeNotifier> m_elder;
    QDateTime m_start;
    QDateTime m_end;
    QString m_mode = QStringLiteral("consume");
    bool m_loading = false;
    std::optional<QString> m_error;
    Json m_consume = Json::array();
    Json m_recharge = Json::array();
    LoadTags m_tags;

    QPushButton *m_startButton = nullptr;
    QPushButton *m_endButton = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_consumeSegment = nullptr;
    QPushButton *m_rechargeSegment = nullptr;
    QLabel *m_caption = nullptr;
    QVBoxLayout *m_body = nullptr;
};

// The badge of a rank: filled gold, silver and bronze for 1 to 3, a grey ring after.
QWidget *buildRankBadge(int rank, bool elder = false);
