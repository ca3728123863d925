#pragma once
// "新建活动": the full page on which the shop creates a campaign valid in this shop only. It
// loads the category and product options when it opens, collects the basic data, the scope, one
// or more price rules and the conditions, checks them in a fixed order and sends one creation.
// It closes with true after a creation, with false from the back arrow or "取消"; a creation that
// ends after the page has closed still calls `onCreated`.

#include "campaigns/campaign_editor_rules.h"
#include "campaigns/campaign_records.h"
#include "coupons/campaign_pages.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

class CampaignEditorPage : public QWidget {
    Q_OBJECT
public:
    CampaignEditorPage(CampaignPagesEnv env, std::function<void()> onCreated, QWidget *parent = nullptr);

    const CampaignDraft &draft() const { return m_draft; }
    bool optionsLoading() const { return m_optionsLoading; }
    std::optional<QString> optionsError() const { return m_optionsError; }
    const std::vector<CampaignCategoryOption> &categoryOptions() const { return m_categoryOptions; }
    const std::vector<CampaignProductOption> &productOptions() const { return m_productOptions; }
    bool submitting() const { return m_submitting; }

    QCoro::Task<> loadCampaignOptions();
    // The confirmed selection, or none (after a toast when nothing can be picked now).
    QCoro::Task<std::optional<QStringList>> pickCampaignCategories(QStringList selection);
    QCoro::Task<std::optional<QStringList>> pickCampaignProducts(QStringList selection);
    QCoro::Task<> pickStart();
    QCoro::Task<> pickEnd();
    QCoro::Task<> submitCampaign();
    void addRule();
    void removeRule(int index);
    void setRuleType(int index, const QString &type);

signals:
    void optionsLoaded();
    void submitFinished();

private:
    void close(bool created);
    QWidget *section(const QString &title, QWidget *body);
    void renderDates();
    void renderScope();
    void renderRules();
    void renderSubmit();
    QWidget *buildRuleCard(int index);
    using Pick = QCoro::Task<std::optional<QStringList>> (CampaignEditorPage::*)(QStringList);
    // A scope field that opens `pick` over the draft's `selection` and takes what was chosen; while
    // the options have failed, a click loads them again instead.
    QPushButton *scopePicker(const QString &name, const QString &text, QStringList CampaignDraft::*selection, Pick pick,
                             QWidget *host);
    // Whether the options can be picked now; else a toast says why (`what`: "分类", "商品") and a
    // failed load is retried.
    QCoro::Task<bool> optionsReady(QString what, bool none, QString noneText);

    CampaignPagesEnv m_env;
    std::function<void()> m_onCreated;
    CampaignDraft m_draft;
    std::vector<CampaignCategoryOption> m_categoryOptions;
    std::vector<CampaignProductOption> m_productOptions;
    bool m_optionsLoading = true;
    std::optional<QString> m_optionsError;
    bool m_submitting = false;

    TextController *m_name;
    TextController *m_remark;
    QPushButton *m_start = nullptr;
    QPushButton *m_end = nullptr;
    QVBoxLayout *m_scope = nullptr;
    QVBoxLayout *m_rules = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};
