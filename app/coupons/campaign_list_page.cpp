/*
 * Draws the app-wide campaign list as cards and runs the shop's actions on it. The constructor
 * lays out fixed widgets once; render() then rebuilds the cards from the notifier's state after
 * each list change and each edit of the search text. Switching and reloading go through the
 * notifier, while a deletion calls the service and then reloads, so a card changes because the
 * list did. The actions are coroutines that may outlive the page, hence the guarded pointers
 * tested after a wait before the page is touched again.
 */
#include "coupons/campaign_list_page.h"

#include "campaigns/campaign_admin_state.h"
#include "campaigns/campaign_service.h"
#include "core/clock.h"
#include "core/error_handlers.h"
#include "coupons/campaign_editor_page.h"
#include "coupons/campaign_page_parts.h"
#include "coupons/campaign_usage_page.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CampaignListPage::CampaignListPage(CampaignPagesEnv env, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_search(new TextController(this))
{
    setObjectName(QStringLiteral("campaignListPage"));
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(12), wpx(12), hpx(12));
    column->setSpacing(hpx(8));

    auto *header = new QHBoxLayout;
    header->addWidget(makeCouponTitle(QStringLiteral("活动促销"), 18, sizes, this));
    m_count = namedLabel(QStringLiteral("campaignCount"), QString(), this,
                         "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption()));
    header->addWidget(m_count);
    header->addStretch(1);
    auto *create = makeCouponButton(QStringLiteral("新建活动"), QStringLiteral("campaignCreate"), QColor(pal::teal700), sizes, this);
    connect(create, &QPushButton::clicked, this, [this] { spawnGuarded(createCampaign()); });
    header->addWidget(create);
    auto *refresh = makeCouponButton(QStringLiteral("⟳"), QStringLiteral("campaignRefresh"), std::nullopt, sizes, this);
    refresh->setToolTip(QStringLiteral("刷新"));
    connect(refresh, &QPushButton::clicked, this, [this] {
        // The list may be absent, so it is tested at the moment of the click; without one the
        // button does nothing.
        if (m_env.list)
            spawnGuarded(m_env.list->loadCampaigns());
    });
    header->addWidget(refresh);
    column->addLayout(header);

    auto *searchRow = new QHBoxLayout;
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("搜索活动名称");
    options.keyboardType = KeyboardKind::Text;
    auto *search = new PosTextField(m_search, options, this);
    search->setObjectName(QStringLiteral("campaignSearch"));
    searchRow->addWidget(search, 1);
    m_clear = makeCouponButton(QStringLiteral("✕"), QStringLiteral("campaignSearchClear"), std::nullopt, sizes, this);
    m_clear->setToolTip(QStringLiteral("清空"));
    connect(m_clear, &QPushButton::clicked, m_search, &TextController::clear);
    searchRow->addWidget(m_clear);
    column->addLayout(searchRow);
    // Filtering works on the campaigns already held, so typing costs a redraw and no request.
    connect(m_search, &TextController::textChanged, this, [this] { render(); });

    m_error = campaignErrorLine(QStringLiteral("campaignError"), sizes, this);
    column->addWidget(m_error);

    const CampaignRowsArea area = addCampaignRows(column, QStringLiteral("campaignEmpty"), sizes, this);
    m_scroll = area.scroll;
    m_cards = area.rows;
    m_empty = area.empty;

    // Connected before the first render(), so that no change signalled by the load which that call
    // starts is missed.
    if (m_env.list)
        connect(m_env.list, &CampaignListNotifier::changed, this, [this] { render(); });
    render(); // the first read starts the list's first load
}

// Trimmed, so a search of spaces alone counts as no search: every consumer here sees an empty
// keyword, and the clear button stays hidden.
QString CampaignListPage::keyword() const { return m_search->text().trimmed(); }

// Returns copies in the list's own order, so the result stays valid if the notifier replaces its
// state. Without a list it is empty.
std::vector<Campaign> CampaignListPage::shownCampaigns() const
{
    std::vector<Campaign> out;
    if (!m_env.list)
        return out;
    for (const Campaign &c : m_env.list->state().campaigns)
        if (campaignMatchesKeyword(c, keyword()))
            out.push_back(c);
    return out;
}

// Rebuilds everything that depends on the list or the search. It keeps no card between calls, so
// anything that must survive a redraw belongs in the notifier's state or in the search controller.
void CampaignListPage::render()
{
    if (!m_env.list)
        return;
    const CampaignListState &state = m_env.list->state();
    const bool loading = state.status == CampaignLoadStatus::loading;
    // The count is that of the whole list, not of the search result: with 12 campaigns of which 3
    // match, it still says 12. A reload over existing campaigns keeps the number; the loading text
    // appears here just when there is nothing to count.
    m_count->setText(loading && state.campaigns.empty()
                         ? QStringLiteral("加载中...")
                         : QStringLiteral("本门店可见 %1 条").arg(state.campaigns.size()));
    m_clear->setVisible(!keyword().isEmpty());
    setCampaignError(m_error, state.error);
    // The old cards and the trailing stretch have to go first, because the loop below appends to
    // the same layout.
    clearLayout(m_cards);
    const std::vector<Campaign> shown = shownCampaigns();
    const QString toggling = state.togglingId.value_or(QString());
    for (const Campaign &c : shown)
        m_cards->addWidget(buildCard(c, state.togglingId ? toggling : QString()));
    // Takes the spare height, so that a few cards stay at the top instead of spreading over the
    // area.
    m_cards->addStretch(1);
    const bool empty = shown.empty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    // Loading is tested first: while a load runs, a search without matches must not claim that
    // nothing matches. The text is set even when cards hide the label.
    if (loading)
        m_empty->setText(QStringLiteral("加载中..."));
    else if (!keyword().isEmpty())
        m_empty->setText(QStringLiteral("没有匹配「%1」的活动").arg(keyword()));
    else
        m_empty->setText(QStringLiteral("本门店没有可见的活动"));
}

// Builds one card from a snapshot of the campaign. An empty `togglingId` means that no switch is
// being submitted. The click handlers capture the campaign by value, since the reference is good
// for the duration of this call and the clicks come later.
QWidget *CampaignListPage::buildCard(const Campaign &campaign, const QString &togglingId)
{
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    const QString shopId = m_env.admin.shopId();
    // The emptiness test keeps a campaign with an empty id from matching "no switch pending".
    const bool toggling = !togglingId.isEmpty() && togglingId == campaign.id;
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("campaignCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the border and background to the card itself; a bare rule would be
    // inherited by the labels inside it.
    card->setStyleSheet("#campaignCard{background:white;border:1px solid @grey300;border-radius:%1px;}"_qss.arg(rpx(10)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(wpx(14), hpx(10), wpx(14), hpx(10));
    column->setSpacing(hpx(4));

    auto *first = new QHBoxLayout;
    first->addWidget(namedLabel(QStringLiteral("campaignName"), campaign.name, card,
                                QStringLiteral("font-weight:700;font-size:%1px;").arg(sizes.text(15, 20))), 1);
    if (isOwnCampaign(campaign, shopId))
        first->addWidget(campaignChip(QStringLiteral("本店创建"), true, sizes, card));
    // The text comes from the stored status but the highlight from the clock, so the two can
    // disagree. The highlight is worked out when the card is built and does not change until the
    // next redraw.
    auto *status = campaignChip(campaignStatusText(campaign.status), isCampaignRunning(campaign, Clock::current().now()), sizes, card);
    // Replaces the name given by campaignChip(). The look is unaffected because the chip's sheet
    // has no id selector.
    status->setObjectName(QStringLiteral("campaignStatus"));
    first->addWidget(status);
    auto *toggle = new PosCheckBox(QString(), card);
    toggle->setObjectName(QStringLiteral("campaignSwitch"));
    toggle->setChecked(campaign.shopEnabled);
    // Locked while this campaign's change is on its way, which prevents a second request from the
    // same card; the other cards stay usable.
    toggle->setEnabled(!toggling);
    // `clicked` is emitted for the user's action and not for setChecked(), so showing the stored
    // state never sends a request.
    connect(toggle, &QCheckBox::clicked, this, [this, campaign](bool on) { spawnGuarded(switchCampaign(campaign, on)); });
    first->addWidget(toggle);
    column->addLayout(first);

    auto *second = new QHBoxLayout;
    auto *window = namedLabel(QStringLiteral("campaignWindow"), campaignTimeWindowText(campaign), card,
                              "color:@grey700;font-size:%1px;"_qss.arg(sizes.caption()));
    // An ignored width lets a long time window be cut short instead of pushing the label and
    // buttons on its right out of the card.
    window->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    second->addWidget(window, 1);
    QString switchText = campaign.shopEnabled ? QStringLiteral("本门店已开启") : QStringLiteral("本门店已关闭");
    QString switchColour = campaign.shopEnabled ? pal::green700 : pal::grey600;
    // The pending state overrides both the text and the colour, as the stored value is not yet
    // confirmed.
    if (toggling) {
        switchText = QStringLiteral("提交中...");
        switchColour = pal::grey600;
    }
    second->addWidget(namedLabel(QStringLiteral("campaignSwitchLabel"), switchText, card,
                                 QStringLiteral("color:%1;font-size:%2px;").arg(switchColour).arg(sizes.caption())));
    const QString textButton = QStringLiteral("QPushButton{border:none;background:transparent;color:%1;font-size:%2px;padding:2px 6px;}");
    if (canDeleteCampaign(campaign, shopId)) {
        auto *remove = new QPushButton(QStringLiteral("删除"), card);
        remove->setObjectName(QStringLiteral("campaignDelete"));
        remove->setStyleSheet(textButton.arg(pal::red700).arg(sizes.button()));
        connect(remove, &QPushButton::clicked, this, [this, campaign] { spawnGuarded(deleteCampaign(campaign)); });
        second->addWidget(remove);
    }
    auto *report = new QPushButton(QStringLiteral("报表"), card);
    report->setObjectName(QStringLiteral("campaignReport"));
    report->setStyleSheet(textButton.arg(pal::teal700).arg(sizes.button()));
    connect(report, &QPushButton::clicked, this, [this, campaign] { openUsageReport(campaign); });
    second->addWidget(report);
    column->addLayout(second);

    // One line for each price rule, with a placeholder for a missing label so that the rule still
    // shows.
    for (const CampaignRule &rule : campaign.rules)
        column->addWidget(namedLabel(QStringLiteral("campaignRule"), rule.label.isEmpty() ? QStringLiteral("(无摘要)") : rule.label,
                                     card, "color:@orange800;font-size:%1px;"_qss.arg(sizes.body())));
    auto *conditions = wrappedLabel(campaignConditionsText(campaign), card,
                                    "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption()));
    conditions->setObjectName(QStringLiteral("campaignConditions"));
    column->addWidget(conditions);
    const QString note = campaignShopOverrideNote(campaign);
    if (!note.isEmpty())
        column->addWidget(namedLabel(QStringLiteral("campaignOverride"), note, card,
                                     "color:@orange800;font-size:%1px;"_qss.arg(sizes.caption())));
    return card;
}

// Opens the editor and waits until it closes. The toast depends on the editor's result, whereas
// the reload hangs on its callback, so neither needs the other.
QCoro::Task<> CampaignListPage::createCampaign()
{
    QPointer<CampaignListPage> self(this);
    Overlay *overlay = Overlay::forPages(this);
    if (!overlay)
        co_return;
    // The list reloads on a creation even when the user has left the editor meanwhile.
    QPointer<CampaignListNotifier> list = m_env.list;
    auto *editor = new CampaignEditorPage(m_env, [list] {
        if (list)
            spawnGuarded(list->loadCampaigns());
    });
    auto shown = overlay->showPage(editor);
    const std::any result = co_await shown;
    // The pointer form of any_cast gives null for an empty result or one of another type instead
    // of throwing, so every outcome but a true bool passes without a toast.
    const bool *created = std::any_cast<bool>(&result);
    if (self && created && *created)
        Overlay::toast(self, QStringLiteral("活动已创建（仅本门店可用）"));
    if (self)
        emit self->actionFinished();
}

// The campaign is taken by value because the coroutine outlives the card whose click started it: a
// redraw replaces that card while the answer is awaited.
QCoro::Task<> CampaignListPage::switchCampaign(Campaign campaign, bool enabled)
{
    QPointer<CampaignListPage> self(this);
    if (!m_env.list)
        co_return;
    auto toggled = m_env.list->toggleCampaign(campaign, enabled);
    // No value means there is no answered state to report, so the toast is skipped but the action
    // still counts as finished.
    const std::optional<bool> answered = co_await toggled;
    if (!self)
        co_return;
    // The state the server answered, which may differ from the one asked for.
    if (answered)
        Overlay::toast(self, (*answered ? QStringLiteral("本门店已开启「") : QStringLiteral("本门店已关闭「"))
                                  + campaign.name + QStringLiteral("」"));
    emit self->actionFinished();
}

// Runs in a fixed order: confirmation, loading layer, server call, toast, reload. The card is not
// removed by hand; it goes when the reloaded list is drawn.
QCoro::Task<> CampaignListPage::deleteCampaign(Campaign campaign)
{
    QPointer<CampaignListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    ConfirmOptions confirm;
    confirm.title = QStringLiteral("删除活动");
    confirm.text = QStringLiteral("确定删除「") + campaign.name
                   + QStringLiteral("」？\n\n只有还没被任何订单使用过的活动才能删除，删除后不可恢复。");
    confirm.confirmText = QStringLiteral("删除");
    confirm.destructive = true;
    auto asked = overlay->showConfirmDialog(confirm);
    const bool yes = co_await asked;
    // The dialog may stay open for long, so a refusal, a closed page and a vanished overlay all
    // end here, before anything is sent.
    if (!yes || !self || !overlay) {
        if (self)
            emit self->actionFinished();
        co_return;
    }
    overlay->showLoading(QStringLiteral("正在删除..."));
    try {
        // `m_env` can still be read, since `self` was tested above and nothing has suspended
        // since. The service lives in the coroutine's frame and so lasts through the wait.
        CampaignService service(m_env.admin.client);
        auto removed = service.deleteCampaign(campaign.id);
        co_await removed;
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("删除失败："), error, LoadingLayer::hidden);
        if (self)
            emit self->actionFinished();
        co_return;
    }
    // Comes before the test of the page, because the loading layer belongs to the overlay and
    // would otherwise stay up after the page has gone.
    if (overlay)
        overlay->hideLoading();
    if (!self)
        co_return;
    Overlay::toast(self, QStringLiteral("已删除「") + campaign.name + QStringLiteral("」"));
    // The reload suspends once more, which is why `self` is tested again before the signal.
    if (self->m_env.list)
        co_await self->m_env.list->loadCampaigns();
    if (self)
        emit self->actionFinished();
}

void CampaignListPage::openUsageReport(const Campaign &campaign)
{
    // Nothing is awaited, unlike for the editor: the list takes no result from the report.
    if (Overlay *overlay = Overlay::forPages(this))
        overlay->openPage(new CampaignUsageReportPage(m_env, campaign));
}
