#pragma once
// The shop's clients ("客户列表"): name, phone, card count, cumulative consumption and recharge
// and creation time, searched and sorted by the server, with each client's flow log and the
// top-five dialog.

#include "backoffice/paged_list.h"
#include "reports/client_report_rules.h"
#include "reports/report_api.h"

class QLabel;
class QPushButton;
class TextController;

class ShopClientListPage : public ShopPagedListPage {
    Q_OBJECT
public:
    explicit ShopClientListPage(AdminEnv env, const ElderModeNotifier *elder = nullptr, QWidget *parent = nullptr);

    QCoro::Task<> reloadShopClients() { return load(true); }
    QCoro::Task<> loadMoreShopClients() { return load(false); }
    void toggleSort(const QString &key);
    const ClientSort &sort() const { return m_sort; }
    TextController *search() const { return m_search; }

    // Opens the flow log of a row as a full page; the row's id, name and phone cell texts.
    void openFlowLog(const Json &row);
    void openTopCustomers();

protected:
    QCoro::Task<Json> fetch(int page) override;
    Json rowsOf(const Json &answer) override;
    QWidget *buildHeaderRow() override;
    QWidget *buildRow(const Json &row, int index) override;
    void renderControls() override;

private:
    const ElderModeNotifier *m_elderMode = nullptr;
    TextController *m_search = nullptr;
    ClientSort m_sort;
    QPushButton *m_query = nullptr;
    QPushButton *m_top = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
};
