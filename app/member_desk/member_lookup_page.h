#pragma once
// "储值": the member desk. The cashier finds a client by phone, card number or name, sees his
// profile and his cards of this shop and of others, disables or enables a card, changes its
// remark and the client's data, hands a card to the intake tab and opens a card's transactions.
// The card dialogs come through MemberCardDialogs; without it their buttons are hidden.

#include "member_desk/card_dialogs.h"
#include "members/member_card.h"
#include "member_desk/member_lookup.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CardFlowsProvider;
class CurrentShopProvider;
class ElderModeNotifier;
class MemberCardDialogs;
class PendingIntakeCardProvider;
class PosTextField;
class QPushButton;
class QVBoxLayout;
class TextController;

struct MemberDeskEnv {
    MemberLookupNotifier *lookup = nullptr;
    CardFlowsProvider *flows = nullptr;
    CurrentShopProvider *shop = nullptr;
    ElderModeNotifier *elderMode = nullptr;
    PendingIntakeCardProvider *pendingCard = nullptr;
    std::function<void(int)> showHomeTab; // the home tab by index (0: intake)
    MemberCardDialogs *dialogs = nullptr;  // none: the card dialog buttons are hidden
    std::function<void()> clearPole;       // the pole display after a recharge
    std::function<int()> currentYear;      // the local year (the client edit dialog's checks)
};

class MemberLookupPage : public QWidget {
    Q_OBJECT
public:
    explicit MemberLookupPage(MemberDeskEnv env, QWidget *parent = nullptr);
    ~MemberLookupPage() override;

    // The actions of the page, as its buttons run them.
    void runSearch();
    void chooseClient(const Client &client);
    void refreshLookup();
    void openIntakeWithCard(const MemberCard &card);
    void setCardSection(int section);
    QCoro::Task<> toggleCardStatus(MemberCard card);
    QCoro::Task<> editCardRemark(MemberCard card);
    QCoro::Task<> editClient(Client client);
    QCoro::Task<> openTransactions(MemberCard card);
    // The card issue dialog, then a search for the holder of the new card.
    QCoro::Task<> issueCard(std::optional<Client> client, std::optional<QString> phone);
    // The end of a card dialog: the pole display cleared when asked, the lookup read again when
    // the dialog changed something.
    QCoro::Task<> afterDialog(QCoro::Task<bool> dialog, bool clearPole);
    bool hasShop() const;

    int cardSection() const { return m_cardSection; }
    TextController *searchText() const { return m_searchText; }
    PosTextField *searchField() const { return m_searchField; }
    QPushButton *clearButton() const { return m_clear; }
    QWidget *panel() const { return m_panel; }

private:
    void rebuild();
    void searchFor(const QString &keyword);
    QString shopId() const;
    bool largePrint() const;
    void toast(const QString &text);

    MemberDeskEnv m_env;
    TextController *m_searchText;
    PosTextField *m_searchField = nullptr;
    QPushButton *m_clear = nullptr;
    QVBoxLayout *m_panelLayout = nullptr;
    QWidget *m_panel = nullptr;
    int m_cardSection = 0;
};
