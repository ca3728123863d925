#pragma once
// "卡号管理 - <organisation>": the account summary, the group cards (tab "卡列表") and the
// organisation card types (tab "卡种") of one organisation, and the hub of every card
// operation: opening, recharge, binding existing cards, the one-time holder, card type add and
// edit, status changes, card type deletion, batch renewal, annual caps and the reconciliation
// summary. Everything is loaded from the server and reloaded after each change.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"
#include "orgs/org_cards_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FlowLayout;
class PullRefreshArea;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class TextController;

class OrgCardsPage : public QWidget {
    Q_OBJECT
public:
    // `org` is the organisation map of the list; `onChanged` (the list's reload) runs after card
    // opening, recharge, binding and a card status change.
    OrgCardsPage(AdminEnv env, Json org, std::function<void()> onChanged = {}, QWidget *parent = nullptr);

    const OrgCardsPageState &state() const { return m_state; }
    const OrgCardsOrg &org() const { return m_org; }
    const Json &orgMap() const { return m_orgMap; }
    TextController *searchField() const { return m_search; }
    QTabWidget *tabs() const { return m_tabs; }

    QCoro::Task<> loadOrgCardsPage();
    QCoro::Task<> toggleOrgCard(Json card);
    QCoro::Task<> toggleOrgCardType(Json cardType);
    QCoro::Task<> deleteOrgCardType(Json cardType);
    // The submit operations of the batch dialogs: the selected cards in selection order.
    QCoro::Task<> renewOrgCards(qint64 validDays, QString cardTypeId);
    QCoro::Task<> setOrgCardsQuota(double amount);

    void setCardSelected(const QString &id, bool on);
    void clearSelection();

    void openGroupCardOpen();
    void openGroupRecharge();
    void openBindCards();
    void openCardTypeDialog(std::optional<Json> cardType);
    void openCardHolder(Json card);
    void openBatchRenew();
    void openAnnualCap();
    void openReport();

signals:
    void loaded(); // a load has ended, successfully or not

private:
    // Shows a card dialog; its completion action closes it, reloads the page and then runs `after`.
    void showCardDialog(QWidget *dialog, const QString &tag, std::shared_ptr<QPointer<QWidget>> shown);
    std::function<void()> completion(std::shared_ptr<QPointer<QWidget>> shown, bool notifyChanged, QString toast,
                                     bool clearSelection);
    void reloadLater();
    void renderHeader();
    void renderSummary();
    void renderSelectionBar();
    void renderCards();
    void renderCardTypes();
    void renderAll();
    QWidget *buildCardRow(const Json &card);
    QWidget *buildCardTypeRow(const Json &cardType);
    void styleCardRow(QWidget *row, bool disabled, bool selected);

    AdminEnv m_env;
    Json m_orgMap;
    OrgCardsOrg m_org;
    std::function<void()> m_onChanged;
    OrgCardsPageState m_state;
    TextController *m_search;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_bindAction = nullptr;
    QWidget *m_summary = nullptr;
    FlowLayout *m_summaryChips = nullptr;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectionCount = nullptr;
    PullRefreshArea *m_cardArea = nullptr;
    QVBoxLayout *m_cardList = nullptr;
    QVBoxLayout *m_typeList = nullptr;
    LoadTags m_tags;
};

// The cards page as the organisation list's "卡号管理" opens it.
QWidget *createOrgCardsPage(const AdminEnv &env, const Json &org, std::function<void()> onChanged);
