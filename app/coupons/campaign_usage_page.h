#pragma once
// One campaign's usage report: the orders that used it in a date range with their amounts and
// clients, paged, with totals, and "导出" to save the server's CSV of the same range where the
// user chooses. The range opens on the campaign's own validity window in local dates.

#include "campaigns/campaign_records.h"
#include "core/load_tags.h"
#include "coupons/campaign_pages.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QBoxLayout;
class ProgressRing;
struct CampaignPager;
struct CampaignSummaryBox;

class CampaignUsageReportPage : public QWidget {
    Q_OBJECT
public:
    CampaignUsageReportPage(CampaignPagesEnv env, Campaign campaign, QWidget *parent = nullptr);
    ~CampaignUsageReportPage() override;

    QDate start() const { return m_start; }
    QDate end() const { return m_end; }
    int page() const { return m_page; }
    bool loading() const { return m_loading; }
    bool exporting() const { return m_exporting; }
    const CampaignUsageResult &result() const { return m_result; }

    // Never throw.
    QCoro::Task<> loadUsageOrders(std::optional<int> page = std::nullopt);
    QCoro::Task<> saveCampaignUsageCsv();
    // A day for the start (or the end), then page 1 of the new range.
    QCoro::Task<> pickDay(bool start);
    void setStart(const QDate &day); // the end follows when it lies before
    void setEnd(const QDate &day);   // never before the start

signals:
    void loadFinished();
    void exportFinished();

private:
    void render();
    QString startText() const;
    QString endText() const;

    CampaignPagesEnv m_env;
    Campaign m_campaign;
    QDate m_start;
    QDate m_end;
    CampaignUsageResult m_result;
    int m_page = 1;
    bool m_loading = false;
    bool m_exporting = false;
    std::optional<QString> m_error;
    LoadTags m_tags;

    QPushButton *m_export = nullptr;
    ProgressRing *m_exportRing = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_endButton = nullptr;
    std::unique_ptr<CampaignSummaryBox> m_summary;
    QLabel *m_errorLine = nullptr;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QBoxLayout *m_rows = nullptr;
    std::unique_ptr<CampaignPager> m_pager;
};
