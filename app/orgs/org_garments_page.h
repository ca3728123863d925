#pragma once
// An organisation's fixed-price garments ("衣物管理 - " and its name): the list, enabling and
// disabling, and the add and edit dialog. Every change raises the shop's product data version,
// so that the screens showing products load them again.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class PullRefreshArea;
class TextController;

// The caption line of a garment row, in order, each only under its condition.
QStringList orgGarmentCaptions(const Json &garment);

struct OrgGarmentFields {
    QString name, price, advPrice, style, stuff, unit;
};
// The field messages of a save attempt ("name", "price", "adv_price" -> message).
QMap<QString, QString> validateOrgGarment(const OrgGarmentFields &fields);

class OrgGarmentDialog : public QWidget {
    Q_OBJECT
public:
    OrgGarmentDialog(AdminEnv env, QString orgId, std::optional<Json> garment, std::function<void()> onSaved,
                     QWidget *parent = nullptr);
    bool saving() const { return m_saving; }
    QCoro::Task<> saveOrgGarment();

private:
    void render();
    AdminEnv m_env;
    QString m_orgId;
    std::optional<Json> m_garment;
    std::function<void()> m_onSaved;
    QMap<QString, TextController *> m_fields;
    QMap<QString, QString> m_errors;
    bool m_saving = false;
    QVBoxLayout *m_body = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

class OrgGarmentsPage : public QWidget {
    Q_OBJECT
public:
    OrgGarmentsPage(AdminEnv env, Json org, std::function<void()> onChanged = {}, QWidget *parent = nullptr);

    const Json &garments() const { return m_garments; }
    bool loading() const { return m_loading; }

    QCoro::Task<> loadOrgGarments();
    QCoro::Task<> toggleOrgGarment(Json garment);
    QCoro::Task<> openOrgGarmentDialog(std::optional<Json> garment);

signals:
    void garmentsLoaded();

private:
    void render();
    QWidget *buildRow(const Json &garment);
    AdminEnv m_env;
    Json m_org;
    QString m_orgId;
    std::function<void()> m_onChanged;
    Json m_garments = Json::array();
    bool m_loading = false;
    QLabel *m_count = nullptr;
    QPushButton *m_add = nullptr;
    PullRefreshArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    LoadTags m_tags;
};
