#pragma once
// "活动报表": how often the current shop's orders used campaigns in a date range, one row per
// group of the server's count, with the totals; narrowed to one campaign by a drop-down whose
// choices come from the app-wide campaign list. The state is the app-wide CampaignStatsNotifier's.

#include "coupons/campaign_pages.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QBoxLayout;
struct CampaignPager;
struct CampaignSummaryBox;

class CampaignReportPage : public QWidget {
    Q_OBJECT
public:
    explicit CampaignReportPage(CampaignPagesEnv env, QWidget *parent = nullptr);
    ~CampaignReportPage() override;

    // A day for the start (or the end) of the range, then page 1 of the new range.
    QCoro::Task<> pickDay(bool start);

private:
    void render();
    void fillCampaigns();

    CampaignPagesEnv m_env;
    QPushButton *m_start = nullptr;
    QPushButton *m_end = nullptr;
    QComboBox *m_campaign = nullptr;
    std::unique_ptr<CampaignSummaryBox> m_summary;
    QLabel *m_error = nullptr;
    QLabel *m_empty = nullptr;
    class QScrollArea *m_scroll = nullptr;
    QBoxLayout *m_rows = nullptr;
    std::unique_ptr<CampaignPager> m_pager;
};
