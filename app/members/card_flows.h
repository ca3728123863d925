#pragma once
// A member card's transactions, page by page: the record of one flow, the list state of one card
// and its notifier, and the app-wide family of notifiers keyed by card id, which returns every
// list to idle when the current shop changes.

#include "core/json.h"
#include "core/load_tags.h"
#include "members/card_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class CurrentShopProvider;

struct CardFlow {
    QString id;
    QString operatorName = QStringLiteral("系统");
    std::optional<QString> clientName;
    std::optional<QString> clientPhone;
    QString type = QStringLiteral("充值");
    std::optional<QString> paymentType;
    double funds = 0;
    double fundsBalance = 0;
    double bonusFunds = 0;
    double bonusFundsBalance = 0;
    std::optional<QString> remark;
    std::optional<QString> orderNumber;
    QString content;
    QString createdAt;

    // Missing or null keys take their defaults; a value of another kind throws JsonReadError.
    static CardFlow fromJson(const Json &json);
};

// The undo is offered for these two types.
bool canUndoFlow(const CardFlow &flow);
// The voucher can be printed again for a recharge or an opening that brought money.
bool canReprintFlow(const CardFlow &flow);
bool isOpeningFlow(const QString &type);
bool isRechargeFlow(const QString &type);
// "yyyy-MM-dd HH:mm:ss" in local time; a text that is no date-time comes back unchanged.
QString formatFlowTime(const QString &text);

enum class CardFlowStatus { idle, loading, success, error };

struct CardFlowsState {
    CardFlowStatus status = CardFlowStatus::idle;
    QList<CardFlow> flows;
    std::optional<QString> error;
    int page = 1;
    bool hasMore = true;
    int total = 0;
};

class CardFlowsNotifier : public QObject {
    Q_OBJECT
public:
    CardFlowsNotifier(CardService service, QString cardId, QObject *parent = nullptr);

    const CardFlowsState &state() const { return m_state; }
    const QString &cardId() const { return m_cardId; }

    // A refresh loads page 1 and supersedes every load in flight; without refresh the page after
    // the last one loaded is appended, skipped while a load runs or when no page is left. A
    // failure keeps the rows and the last page loaded, so the next scroll asks for the page that
    // failed.
    QCoro::Task<> loadCardFlows(bool refresh = true);
    // Undoes one flow on the server and reloads from page 1; throws the server's reason.
    QCoro::Task<bool> rollbackCardFlow(QString flowId);
    // Back to idle (a new current shop).
    void reset();

signals:
    void changed();

private:
    void set(CardFlowsState state);

    CardService m_service;
    QString m_cardId;
    CardFlowsState m_state;
    int m_pagesLoaded = 0;
    LoadTags m_loads;
};

// cardFlowsProvider: one notifier per card id, created on first use.
class CardFlowsProvider : public QObject {
    Q_OBJECT
public:
    CardFlowsProvider(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent = nullptr);
    CardFlowsNotifier *flows(const QString &cardId);

private:
    ApiClientAccess m_client;
    QHash<QString, QPointer<CardFlowsNotifier>> m_notifiers;
};
