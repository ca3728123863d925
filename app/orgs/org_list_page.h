#pragma once
// The shop's organisations (group clients), opened by the management centre's tile "团单管理":
// the list with its search and status toggle, the edit dialog, and for each organisation its
// cards page and its fixed-price garments page.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class PullRefreshArea;
class TextController;

// The organisations whose name, contact or card number prefix contains the trimmed search text,
// case ignored; every organisation for an empty search.
Json filterOrgs(const Json &orgs, const QString &search);
// The caption line of a row, in order, each only under its condition.
QStringList orgRowCaptions(const Json &org);

// Builds the cards page ("卡号管理") of one organisation; `onChanged` reloads the list.
using OrgCardsPageFactory = std::function<QWidget *(const AdminEnv &env, const Json &org, std::function<void()> onChanged)>;

struct OrgListPageOptions {
    // What "卡号管理" opens; the organisation's cards page when not set.
    OrgCardsPageFactory cardsPage;
};

class OrgListPage : public QWidget {
    Q_OBJECT
public:
    explicit OrgListPage(AdminEnv env, OrgListPageOptions options = {}, QWidget *parent = nullptr);

    const Json &orgs() const { return m_orgs; }
    bool loading() const { return m_loading; }
    Json filteredOrgs() const;

    QCoro::Task<> loadOrgs();
    QCoro::Task<> toggleOrgStatus(Json org);
    QCoro::Task<> openOrgDialog(std::optional<Json> org);
    void openOrgCards(const Json &org);
    void openOrgGarments(const Json &org);

signals:
    void orgsLoaded();

private:
    void render();
    QWidget *buildRow(const Json &org);
    QWidget *buildOrdersTab();
    AdminEnv m_env;
    OrgListPageOptions m_options;
    Json m_orgs = Json::array();
    bool m_loading = false;
    TextController *m_search = nullptr;
    QTabWidget *m_tabs = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_add = nullptr;
    PullRefreshArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    LoadTags m_tags;
};
