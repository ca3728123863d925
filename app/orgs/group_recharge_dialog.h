#pragma once
// Puts money into an organisation: the same amount onto every active group card, one card after
// the other ("逐卡充值"), or one amount into the organisation's account ("组织账户"). A per-card
// run first reads every card of the organisation page by page, so that no active card is left
// out, and keeps each card's balance; a retry of the failed cards reads the balances again and
// skips a card whose charge was booked although its answer was lost (a time-out), so that no
// card is charged twice.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "orgs/org_api.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class TextController;

struct GroupChargeFailure {
    QString cardId;
    QString error;
};

// Every group card of an organisation, read page by page (200 a page) until the server's total
// is reached. Throws when a page fails or when the pages end before the total was read.
QCoro::Task<Json> loadAllOrgCards(OrgApi api, QString orgId);

class GroupRechargeDialog : public QWidget {
    Q_OBJECT
public:
    // `activeCardIds` and `activeCardCount` are what the cards page holds; the run itself covers
    // every active card the server lists. `onDone` runs after a fully successful recharge; the
    // dialog has closed itself by then.
    GroupRechargeDialog(AdminEnv env, Json org, QStringList activeCardIds, int activeCardCount, std::function<void()> onDone,
                        QWidget *parent = nullptr);

    QString mode() const { return m_mode; }
    bool busy() const { return m_busy; }
    int done() const { return m_done; }
    double runAmount() const { return m_runAmount; }
    const QStringList &runCardIds() const { return m_runIds; }
    const QList<GroupChargeFailure> &failures() const { return m_failures; }
    QString totalText() const;
    QString progressText() const;

    QCoro::Task<> rechargeEachCard();
    QCoro::Task<> retryFailedCharges();
    QCoro::Task<> rechargeOrgAccount();

signals:
    void runFinished();

private:
    void render();
    void updateProgress();
    void finishWithSuccess();
    // Charges these cards one after the other; failures are recorded. False when the dialog closed.
    QCoro::Task<bool> chargeCards(QStringList ids);
    // Reads every card of the organisation; on failure shows it, puts `failuresOnError` back and
    // ends the run (none).
    QCoro::Task<std::optional<Json>> readAllCards(QList<GroupChargeFailure> failuresOnError);
    AdminEnv m_env;
    QString m_orgId;
    int m_activeCount = 0;
    std::function<void()> m_onDone;
    QString m_mode;
    QString m_payment = QStringLiteral("现金");
    bool m_busy = false;
    bool m_reading = false; // the cards are being read before a run or retry
    int m_done = 0;
    double m_runAmount = 0;
    QStringList m_runIds;
    QHash<QString, double> m_balanceBefore; // each run card's balance when the run started
    QList<GroupChargeFailure> m_failures;
    TextController *m_perCard, *m_total;
    QVBoxLayout *m_body = nullptr;
    QLabel *m_totalBox = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressLine = nullptr;
};

// Shows the dialog over the window of `over`; see GroupRechargeDialog for the arguments.
void openGroupRechargeDialog(QWidget *over, const AdminEnv &env, const Json &org, const QStringList &activeCardIds,
                             int activeCardCount, std::function<void()> onDone);
