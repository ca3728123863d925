#pragma once
// Creates a card type of one organisation or edits one: name, discount, minimum first charge,
// minimum renewal, validity in days and a remark. The presence of a card type map alone decides
// between the two modes.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "orgs/org_card_rules.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class QPushButton;
class TextController;

class OrgCardTypeDialog : public QWidget {
    Q_OBJECT
public:
    OrgCardTypeDialog(AdminEnv env, QString orgId, std::optional<Json> cardType, std::function<void()> onSaved,
                      QWidget *parent = nullptr);

    bool editing() const { return m_cardType.has_value(); }
    bool saving() const { return m_saving; }
    OrgCardTypeFields fields() const;
    // The field of a body key ("name", "discount", ...).
    TextController *field(const QString &key) const { return m_fields.value(key); }

    QCoro::Task<> saveOrgCardType();

signals:
    void finished();

private:
    void setSaving(bool saving);
    AdminEnv m_env;
    QString m_orgId;
    std::optional<Json> m_cardType;
    std::function<void()> m_onSaved;
    QMap<QString, TextController *> m_fields;
    bool m_saving = false;
    QPushButton *m_cancel = nullptr;
    BusyButton *m_save = nullptr;
};
