/*
 * Draws a page of date buttons, a campaign drop-down, totals, result cards and a pager from the
 * state of a stats notifier. The page keeps no figures itself: a user action becomes a load or a
 * filter change on the notifier, its changed signal calls render(), and render() redraws from the
 * state. A second notifier supplies the drop-down's choices through fillCampaigns(), while the
 * chosen entry follows the stats state. Either notifier may be null, and each use checks for that.
 */
#include "coupons/campaign_report_page.h"

#include "campaigns/campaign_admin_state.h"
#include "core/clock.h"
#include "core/error_handlers.h"
#include "coupons/campaign_page_parts.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Builds the widgets first and fills them last, because fillCampaigns() and render() write through
// the member pointers set here. The sizes are read once for the fixed widgets; render() reads them
// again for the cards.
CampaignReportPage::CampaignReportPage(CampaignPagesEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("campaignReportPage"));
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(12), wpx(12), hpx(12));
    column->setSpacing(hpx(8));

    auto *header = new QHBoxLayout;
    header->addWidget(makeCouponTitle(QStringLiteral("活动报表"), 18, sizes, this), 1);
    auto *refresh = makeCouponButton(QStringLiteral("⟳"), QStringLiteral("statsRefresh"), std::nullopt, sizes, this);
    refresh->setToolTip(QStringLiteral("刷新"));
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (m_env.stats)
            spawnGuarded(m_env.stats->loadCampaignStats());
    });
    header->addWidget(refresh);
    column->addLayout(header);

    auto *range = new QHBoxLayout;
    m_start = campaignDateButton(QStringLiteral("statsStart"), sizes, this);
    m_end = campaignDateButton(QStringLiteral("statsEnd"), sizes, this);
    connect(m_start, &QPushButton::clicked, this, [this] { spawnGuarded(pickDay(true)); });
    connect(m_end, &QPushButton::clicked, this, [this] { spawnGuarded(pickDay(false)); });
    range->addWidget(m_start);
    range->addWidget(plainLabel(QStringLiteral(" 至 "), this));
    range->addWidget(m_end);
    range->addStretch(1);
    column->addLayout(range);
    m_campaign = new QComboBox(this);
    m_campaign->setObjectName(QStringLiteral("statsCampaign"));
    m_campaign->setPlaceholderText(QStringLiteral("全部活动"));
    m_campaign->setMinimumWidth(wpx(260));
    m_campaign->setStyleSheet(QStringLiteral("QComboBox{font-size:%1px;padding:4px 8px;}").arg(sizes.body()));
    // activated fires on a user's choice and not on a change made in code, so the setCurrentIndex
    // calls in fillCampaigns() and render() do not come back here as new filters. The two nullopt
    // arguments stand for the days, which this choice does not touch.
    connect(m_campaign, &QComboBox::activated, this, [this] {
        if (m_env.stats)
            m_env.stats->updateStatsFilter(m_campaign->currentData().toString(), std::nullopt, std::nullopt);
    });
    column->addWidget(m_campaign, 0, Qt::AlignLeft);

    m_summary = std::make_unique<CampaignSummaryBox>(campaignSummaryBox(QStringLiteral("stats"), sizes, this));
    m_summary->note->setText(QStringLiteral("只统计已生效（redeemed）"));
    column->addWidget(m_summary->box);
    m_error = campaignErrorLine(QStringLiteral("statsError"), sizes, this);
    column->addWidget(m_error);

    const CampaignRowsArea area = addCampaignRows(column, QStringLiteral("statsEmpty"), sizes, this);
    m_scroll = area.scroll;
    m_rows = area.rows;
    m_empty = area.empty;

    m_pager = std::make_unique<CampaignPager>(campaignPager(QStringLiteral("stats"), sizes, this));
    // The handler does not check the lower bound itself; it relies on the pager enabling this
    // button from page 2 on, so the page asked for is at least 1.
    connect(m_pager->previous, &QPushButton::clicked, this, [this] {
        if (m_env.stats)
            spawnGuarded(m_env.stats->loadCampaignStats(m_env.stats->state().page - 1));
    });
    connect(m_pager->next, &QPushButton::clicked, this, [this] {
        if (m_env.stats)
            spawnGuarded(m_env.stats->loadCampaignStats(m_env.stats->state().page + 1));
    });
    column->addWidget(m_pager->bar);

    if (m_env.stats)
        connect(m_env.stats, &CampaignStatsNotifier::changed, this, [this] { render(); });
    // Watching the campaign list starts its first load when nothing else has.
    if (m_env.list)
        connect(m_env.list, &CampaignListNotifier::changed, this, [this] { fillCampaigns(); });
    // The choices go in before the first render(), which looks up the chosen campaign among them
    // with findData.
    fillCampaigns();
    render();
}

// Defined here and not in the header because the unique_ptr members point to types the header only
// forward-declares; deleting them needs the full definitions included above.
CampaignReportPage::~CampaignReportPage() = default;

// Rebuilds the choices from the list state and then restores the selection from the stats state,
// since clear() loses it. Runs once from the constructor and again on each change of the list.
void CampaignReportPage::fillCampaigns()
{
    const QSignalBlocker block(m_campaign);
    m_campaign->clear();
    // The entry for no narrowing carries an empty id, the same value that the state uses for no
    // chosen campaign. It takes index 0, so the campaigns start at index 1.
    m_campaign->addItem(QStringLiteral("全部活动"), QString());
    if (m_env.list)
        for (const Campaign &c : m_env.list->state().campaigns)
            m_campaign->addItem(c.name, c.id);
    const QString chosen = m_env.stats ? m_env.stats->state().campaignId : QString();
    // Index -1 makes the combo show its placeholder, which has the same text as the first entry.
    // With campaigns A and B loaded and B chosen, findData gives 2.
    m_campaign->setCurrentIndex(chosen.isEmpty() ? -1 : m_campaign->findData(chosen));
}

// Redraws everything that depends on the stats state; it is called on each change and does not
// itself start a load. The cards are thrown away and rebuilt, so no pointer to a card may be kept
// between calls.
void CampaignReportPage::render()
{
    if (!m_env.stats)
        return;
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    const CampaignStatsState &state = m_env.stats->state();
    m_start->setText(formatYmd(state.start.date()));
    m_end->setText(formatYmd(state.end.date()));
    {
        // The index is set to mirror the state, so the combo's signals stay blocked for this short
        // scope.
        const QSignalBlocker block(m_campaign);
        m_campaign->setCurrentIndex(state.campaignId.isEmpty() ? -1 : m_campaign->findData(state.campaignId));
    }
    m_summary->uses->setText(QString::number(state.result.uses));
    m_summary->discount->setText(campaignMoney(state.result.discountTotal));
    setCampaignError(m_error, state.error);
    // Removes the old cards together with the stretch added at the end of the last run; otherwise
    // both would pile up with each redraw.
    clearLayout(m_rows);
    QWidget *host = m_rows->parentWidget();
    for (const CampaignStatsRow &row : state.result.rows) {
        auto *card = new QWidget(host);
        card->setObjectName(QStringLiteral("statsRow"));
        card->setAttribute(Qt::WA_StyledBackground);
        // The selector names the card's object name, so the border and the background do not
        // spread to the labels inside it.
        card->setStyleSheet("#statsRow{background:white;border:1px solid @grey300;border-radius:%1px;}"_qss.arg(rpx(8)));
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
        auto *left = new QVBoxLayout;
        left->addWidget(namedLabel(QStringLiteral("statsRowName"), row.campaignName, card,
                                   QStringLiteral("font-weight:700;font-size:%1px;").arg(sizes.body())));
        auto *chips = new QHBoxLayout;
        addClientChips(chips, row.isNewClient, row.isSan, sizes, card);
        chips->addStretch(1);
        left->addLayout(chips);
        line->addLayout(left, 1);
        auto *right = new QVBoxLayout;
        auto *uses = namedLabel(QStringLiteral("statsRowUses"), QString::number(row.uses) + QStringLiteral(" 次"), card,
                                QStringLiteral("font-size:%1px;").arg(sizes.body()));
        uses->setAlignment(Qt::AlignRight);
        right->addWidget(uses);
        auto *discount = namedLabel(QStringLiteral("statsRowDiscount"), campaignMoney(row.discountTotal), card,
                                    "color:@orange800;font-weight:700;font-size:%1px;"_qss.arg(sizes.body()));
        discount->setAlignment(Qt::AlignRight);
        right->addWidget(discount);
        line->addLayout(right);
        m_rows->addWidget(card);
    }
    // The stretch takes up the spare height, so that a few cards stay at the top at their natural
    // size.
    m_rows->addStretch(1);
    // Cards and empty text exclude each other. Rows still held in the state during a reload
    // therefore stay in view, and the loading text appears just when there are no rows.
    const bool empty = state.result.rows.empty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    m_empty->setText(state.status == CampaignLoadStatus::loading ? QStringLiteral("加载中...")
                                                                 : QStringLiteral("该区间没有活动参与记录"));
    m_pager->show(state.page, reportPageCount(state.result.total, state.result.pageSize), state.result.total,
                  QStringLiteral("组"));
}

// Opens the calendar on the current start or end day and passes the choice to the notifier as a
// filter change. The page itself stores nothing; its date buttons change when the notifier reports
// its new state.
QCoro::Task<> CampaignReportPage::pickDay(bool start)
{
    if (!m_env.stats)
        co_return;
    // The page can be closed while the dialog is open, so after the co_await no member may be
    // touched before this pointer is checked.
    QPointer<CampaignReportPage> self(this);
    DatePickerOptions options;
    options.largeFont = CouponSizes::of(m_env.elder).large;
    // The calendar runs from 1 January 2020 to the present moment of the app's clock.
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
    const QDateTime initial = start ? m_env.stats->state().start : m_env.stats->state().end;
    auto picked = showDatePickerDialog(this, first, initial, Clock::current().now(), options);
    // Empty when the dialog gives no day, and the filter then stays as it is. Otherwise just one
    // side is passed on: 5 March picked with start true goes out as (nullopt, 5 March, nullopt).
    const std::optional<QDateTime> day = co_await picked;
    // No order between the two days is enforced.
    if (self && day && self->m_env.stats)
        self->m_env.stats->updateStatsFilter(std::nullopt, start ? day : std::nullopt, start ? std::nullopt : day);
}
