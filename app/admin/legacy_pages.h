#pragma once
// The former system's data on the server: its member accounts ("门店历史账号", import as a client
// with a card, or roll an import back) and its orders ("门店历史订单", mark as picked up). Both
// lists load 20 rows a page as they scroll. An id that is not a positive whole number disables
// the row's action, so that nothing is ever sent for id 0.

#include "admin/legacy_data_api.h"
#include "backoffice/paged_list.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;
struct ConfirmOptions;

// What sets one former-system list apart from the other: its texts, its columns, its request and
// where its answer keeps the rows.
struct LegacyListKind {
    QString title, searchLabel, searchHint, emptyText, failureToast;
    QList<QPair<QString, int>> headers;
    QCoro::Task<Json> (*fetch)(LegacyDataApi &api, int page, QString keyword);
    Json (*rows)(const Json &answer);
};

// The search bar, the header line and the banner of a former-system list over the paged-list base,
// and the confirmed action of one of its rows.
class LegacyListPage : public ShopPagedListPage {
    Q_OBJECT
public:
    TextController *search() const { return m_search; }
    // The rows whose action runs, by their id's text.
    const QSet<QString> &busyIds() const { return m_busy; }

protected:
    LegacyListPage(AdminEnv env, LegacyListKind kind, QWidget *parent);

    QCoro::Task<Json> fetch(int page) override;
    Json rowsOf(const Json &answer) override;
    qint64 totalOf(const Json &answer, qint64 held) override;
    QString failureText(std::exception_ptr failure) const override;
    QWidget *buildHeaderRow() override;
    void renderControls() override;

    // Asks `confirm`; on yes runs `call` with the row marked busy, then toasts `done` and reloads.
    // A row already busy asks nothing.
    QCoro::Task<> runRowAction(QString id, ConfirmOptions confirm, std::function<QCoro::Task<>(LegacyDataApi)> call,
                               QString done);

private:
    LegacyListKind m_kind;
    QSet<QString> m_busy;
    TextController *m_search = nullptr;
    QLabel *m_header = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_clear = nullptr;
    QVBoxLayout *m_banner = nullptr;
};

class LegacyMemberListPage : public LegacyListPage {
    Q_OBJECT
public:
    explicit LegacyMemberListPage(AdminEnv env, QWidget *parent = nullptr);
    QCoro::Task<> reloadLegacyMembers() { return load(true); }
    QCoro::Task<> rollbackLegacyImport(Json row);
    QCoro::Task<> openLegacyImportDialog(Json row);

protected:
    QWidget *buildRow(const Json &row, int index) override;
};

class LegacyOrderListPage : public LegacyListPage {
    Q_OBJECT
public:
    explicit LegacyOrderListPage(AdminEnv env, QWidget *parent = nullptr);
    QCoro::Task<> reloadLegacyOrders() { return load(true); }
    QCoro::Task<> completeLegacyOrder(Json row);

protected:
    QWidget *buildRow(const Json &row, int index) override;
};
