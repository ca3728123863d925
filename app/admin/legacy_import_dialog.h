#pragma once
// The import of one former member account: the phone is checked first (the server tells whether
// it matches a client of the shop and suggests the values), then the form is sent as a client with
// a card of the shop.

#include "admin/legacy_rules.h"
#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class TextController;

class LegacyMemberImportDialog : public QWidget {
    Q_OBJECT
public:
    LegacyMemberImportDialog(AdminEnv env, Json record, bool allowInternational, std::function<QCoro::Task<>()> afterImport,
                             QWidget *parent = nullptr);

    bool canImportLegacyMember() const;
    std::optional<QString> checkedPhone() const { return m_checkedPhone; }
    std::optional<Json> matchedClient() const { return m_matchedClient; }
    std::optional<QString> errorText() const { return m_error; }
    LegacyImportFields fields() const;
    TextController *field(const QString &key) const { return m_fields.value(key); }

    QCoro::Task<> checkLegacyMemberPhone();
    QCoro::Task<> importLegacyMember();

signals:
    void checkFinished();
    void importFinished();

private:
    void render();
    void onPhoneChanged(const QString &text);
    void setFields(const LegacyImportFields &fields);
    AdminEnv m_env;
    Json m_record;
    bool m_international;
    std::function<QCoro::Task<>()> m_afterImport;
    QMap<QString, TextController *> m_fields;
    QString m_sex = QStringLiteral("未知");
    bool m_checking = false;
    bool m_importing = false;
    std::optional<QString> m_error;
    std::optional<QString> m_checkedPhone;
    std::optional<Json> m_matchedClient;
    Json m_matchedCards = Json::array();
    QVBoxLayout *m_body = nullptr;
    QPointer<QPushButton> m_confirmButton;
};
