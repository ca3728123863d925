#pragma once
// Creates an organisation or edits its contact data. The billing and payment modes are chosen
// only when it is created; the card number prefix is the server's.

#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;
class TextController;

struct OrgEditFields {
    QString name, contact, phone, remark;
};
// The field messages of a save attempt ("name" / "phone" -> message); empty when both pass.
QMap<QString, QString> validateOrgFields(const OrgEditFields &fields);

class OrgEditDialog : public QWidget {
    Q_OBJECT
public:
    OrgEditDialog(AdminEnv env, std::optional<Json> org, std::function<void()> onSaved, QWidget *parent = nullptr);

    QString billingMode() const { return m_billingMode; }
    QString paymentMode() const { return m_paymentMode; }
    bool saving() const { return m_saving; }

    QCoro::Task<> saveOrg();

private:
    void render();
    AdminEnv m_env;
    std::optional<Json> m_org;
    std::function<void()> m_onSaved;
    TextController *m_name, *m_contact, *m_phone, *m_remark;
    QString m_billingMode, m_paymentMode;
    bool m_saving = false;
    QMap<QString, QString> m_errors;
    QVBoxLayout *m_body = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};
