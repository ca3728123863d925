#pragma once
// Binds the real customer to a group card that still carries its organisation's reserved phone:
// the customer's name and own phone replace the organisation's data, once. Later changes are
// made in the back office. The page offers it only while the rule holds; the dialog checks the
// rule again, against the server's present card, right before it sends.

#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class BusyButton;
class QPushButton;
class TextController;

class CardHolderOnceDialog : public QWidget {
    Q_OBJECT
public:
    CardHolderOnceDialog(AdminEnv env, QString orgId, Json card, QString orgPhone, std::function<void()> onSaved,
                         QWidget *parent = nullptr);

    TextController *nameField() const { return m_name; }
    TextController *phoneField() const { return m_phone; }
    bool busy() const { return m_busy; }

    QCoro::Task<> setOrgCardHolder();

signals:
    void finished();

private:
    void setBusy(bool busy);
    // The card as the server lists it now still carries the organisation's phone.
    QCoro::Task<bool> cardStillReserved();

    AdminEnv m_env;
    QString m_orgId;
    Json m_card;
    QString m_orgPhone;
    std::function<void()> m_onSaved;
    TextController *m_name;
    TextController *m_phone;
    bool m_busy = false;
    QPushButton *m_cancel = nullptr;
    BusyButton *m_confirm = nullptr;
};
