#pragma once
// The shop's consumption and recharge records ("店铺明细") for a range of at most 31 days, twenty
// a page with page buttons, and both lists saved for the range: the recharge records as CSV
// text behind a byte-order mark, the consumption records as the server's workbook.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class ElderModeNotifier;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTabBar;
class QVBoxLayout;

// The selected shop's id ("" for a shop sent without one), none without a shop.
std::optional<QString> currentShopKey(const AdminEnv &env);

class ShopDetailRecordsPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { Consume = 0, Recharge = 1 };
    struct TabState {
        Json rows = Json::array();
        bool loading = false;
        int page = 1;
        qint64 total = 0;
        std::optional<QString> error;
    };

    // `elder`: the app-wide large-print flag (none: never on); it changes sizes only.
    explicit ShopDetailRecordsPage(AdminEnv env, const ElderModeNotifier *elder = nullptr, QWidget *parent = nullptr);

    bool validateRecordRange();
    QCoro::Task<> loadConsumeRecords(bool reset) { return loadTab(Consume, reset ? std::optional<int>(1) : std::nullopt); }
    QCoro::Task<> loadRechargeRecords(bool reset) { return loadTab(Recharge, reset ? std::optional<int>(1) : std::nullopt); }
    QCoro::Task<> exportConsumeRecords();
    QCoro::Task<> exportRechargeRecords();
    QCoro::Task<> pickRecordDate(bool start);
    void applyRecordsShopKey(std::optional<QString> id);

    const TabState &tab(Tab which) const { return m_tabs[which]; }
    Tab currentTab() const { return m_currentTab; }
    void selectTab(Tab which);
    std::optional<QDateTime> start() const { return m_start; }
    std::optional<QDateTime> end() const { return m_end; }
    void setRange(std::optional<QDateTime> start, std::optional<QDateTime> end);
    QString customerKind() const { return m_kind; }
    void setCustomerKind(const QString &kind);
    bool includeAutoRecharge() const { return m_includeAuto; }
    void setIncludeAutoRecharge(bool on);
    bool exporting() const { return m_exporting; }

signals:
    void loadFinished(int tab);
    void exportFinished();

private:
    QCoro::Task<> loadTab(Tab which, std::optional<int> page);
    QCoro::Task<> runExport(Tab which);
    void queryBoth();
    void render();
    void renderTab();
    QWidget *buildTable(Tab which);

    bool elder() const;
    AdminEnv m_env;
    QPointer<const ElderModeNotifier> m_elder;
    Tab m_currentTab = Consume;
    std::optional<QDateTime> m_start;
    std::optional<QDateTime> m_end;
    QString m_kind = QStringLiteral("all");
    bool m_includeAuto = false;
    bool m_exporting = false;
    std::optional<QString> m_lastShopId;
    std::optional<QString> m_seenShopId;
    TabState m_tabs[2];
    LoadTags m_loads;

    QStackedLayout *m_stack = nullptr;
    QPushButton *m_startField = nullptr;
    QPushButton *m_endField = nullptr;
    QPushButton *m_clearStart = nullptr;
    QPushButton *m_clearEnd = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_reset = nullptr;
    QCheckBox *m_autoSwitch = nullptr;
    QPushButton *m_exportRecharge = nullptr;
    QPushButton *m_exportConsume = nullptr;
    QTabBar *m_tabBar = nullptr;
    QWidget *m_chips = nullptr;
    QList<QPushButton *> m_chipButtons;
    QVBoxLayout *m_body = nullptr;
};
