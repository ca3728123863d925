#pragma once
// "活动促销": the campaigns the current shop sees, with a search over their names, the shop's own
// switch per campaign, the creation of a campaign of the shop's own, the deletion of an own
// campaign that no order used, and each campaign's usage report. The list is the app-wide
// CampaignListNotifier's; the page draws it after every change.

#include "campaigns/campaign_records.h"
#include "coupons/campaign_pages.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QBoxLayout;
class TextController;

class CampaignListPage : public QWidget {
    Q_OBJECT
public:
    explicit CampaignListPage(CampaignPagesEnv env, QWidget *parent = nullptr);

    QString keyword() const;
    // The campaigns shown, after the search.
    std::vector<Campaign> shownCampaigns() const;

    QCoro::Task<> createCampaign();
    QCoro::Task<> switchCampaign(Campaign campaign, bool enabled);
    QCoro::Task<> deleteCampaign(Campaign campaign);
    void openUsageReport(const Campaign &campaign);

signals:
    void actionFinished();

private:
    void render();
    QWidget *buildCard(const Campaign &campaign, const QString &togglingId);

    CampaignPagesEnv m_env;
    TextController *m_search;
    QLabel *m_count = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_empty = nullptr;
    class QScrollArea *m_scroll = nullptr;
    QBoxLayout *m_cards = nullptr;
};
