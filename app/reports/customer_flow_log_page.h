#pragma once
// One client's card activity ("客户明细"): consumption, payment, recharge, refund, gift and the
// like, 50 flows a page as the list scrolls. A full page with its own title bar.

#include "backoffice/paged_list.h"
#include "reports/report_api.h"

class QLabel;
class QPushButton;

class CustomerFlowLogPage : public ShopPagedListPage {
    Q_OBJECT
public:
    // The name and phone as the caller shows them (possibly "-").
    CustomerFlowLogPage(AdminEnv env, QString clientId, QString clientName, QString clientPhone, QWidget *parent = nullptr);

    QCoro::Task<> reloadCustomerFlows() { return load(true); }
    QCoro::Task<> loadMoreCustomerFlows() { return load(false); }
    QString clientId() const { return m_clientId; }

protected:
    QCoro::Task<Json> fetch(int page) override;
    Json rowsOf(const Json &answer) override;
    QWidget *buildHeaderRow() override;
    QWidget *buildRow(const Json &row, int index) override;
    void renderControls() override;

private:
    QString m_clientId;
    QString m_clientName;
    QString m_clientPhone;
    QPushButton *m_refresh = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_warning = nullptr;
};
