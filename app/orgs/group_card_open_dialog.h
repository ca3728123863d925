#pragma once
// Opens a batch of group cards for one organisation in one request: a card type, the members
// (typed one by one or pasted as lines), the initial recharge per card (billed per card) or the
// yearly cap per card (organisation account), and the payment. The server assigns the numbers.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "orgs/org_bodies.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TextController;

// The card types whose status is exactly "正常", in order.
Json activeOrgCardTypes(const Json &cardTypes);
// The drop-down text of a card type: name, "（", discount x 10, "折）".
QString orgCardTypeOptionText(const Json &cardType);
// The members of pasted lines ("姓名,手机号" each; comma, full-width comma, tab or blanks);
// lines whose phone is not 6 to 20 digits are skipped.
std::vector<GroupMember> parseMemberLines(const QString &text);
bool isMemberPhone(const QString &phone); // 6 to 20 digits

// The lines of the result dialog after an opening.
QStringList groupCardOpenResultLines(const Json &reply);

class GroupCardOpenDialog : public QWidget {
    Q_OBJECT
public:
    // `onDone` runs once after a successful opening, when the result has been seen; the dialog
    // has closed itself by then.
    GroupCardOpenDialog(AdminEnv env, Json org, Json cardTypes, std::function<void()> onDone, QWidget *parent = nullptr);

    bool orgAccountMode() const { return m_orgAccount; }
    QString selectedCardTypeId() const { return m_cardTypeId; }
    const std::vector<GroupMember> &members() const { return m_members; }
    bool submitting() const { return m_submitting; }
    QString totalText() const;

    void addMember();
    void importMemberLines();
    void removeMember(int index);
    QCoro::Task<> submitGroupCardOpen();

signals:
    void resultShown();

private:
    void render();
    void updateTotal();
    AdminEnv m_env;
    QString m_orgId, m_orgName, m_prefix;
    bool m_orgAccount = false;
    Json m_cardTypes;
    std::function<void()> m_onDone;
    QString m_cardTypeId;
    std::vector<GroupMember> m_members;
    bool m_batchOpen = false;
    bool m_submitting = false;
    QString m_payment = QStringLiteral("现金");
    TextController *m_name, *m_phone, *m_amount, *m_quota, *m_batch;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_body = nullptr;
    QLabel *m_total = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};

// Shows the dialog over the window of `over`; see GroupCardOpenDialog for `onDone`.
void openGroupCardOpenDialog(QWidget *over, const AdminEnv &env, const Json &org, const Json &cardTypes,
                             std::function<void()> onDone);
