/*
 * Shows the orders that used one campaign within a range of days, page by page, and exports the
 * same range as a CSV file. The page holds its own range, page number, last result and loading
 * flags; the coroutines change these and call render(), which redraws from them. Loads can
 * overlap, so each takes a tag and drops its answer when a newer load has begun. Changing a day
 * goes through setStart() or setEnd(), which keep the range in order, and then through a load of
 * page 1.
 */
#include "coupons/campaign_usage_page.h"

#include "campaigns/campaign_service.h"
#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/whole_file.h"
#include "coupons/campaign_page_parts.h"
#include "server/api_error.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// MM-dd HH:mm in local time, "—" without a time.
QString usageTime(const std::optional<QDateTime> &at)
{
    return at ? at->toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : QStringLiteral("—");
}

} // namespace

// Takes the range from the campaign's own dates where it has them, builds the widgets, draws them
// once and leaves the first load to the event loop.
CampaignUsageReportPage::CampaignUsageReportPage(CampaignPagesEnv env, Campaign campaign, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_campaign(std::move(campaign))
{
    setObjectName(QStringLiteral("campaignUsagePage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#campaignUsagePage{background:@greyL967_1;}"_qss);
    // The calendar dates as the server wrote them, in the zone it wrote them in.
    const QDateTime now = Clock::current().now();
    // A missing start falls back to 30 days ago and a missing end to today. A campaign without
    // either, opened on 31 March, gets 1 March to 31 March.
    m_start = m_campaign.startTime ? m_campaign.startTime->date() : now.addDays(-30).date();
    m_end = m_campaign.endTime ? m_campaign.endTime->date() : now.date();
    // Needed for a campaign that starts in the future and has no end: with a start of 10 May and
    // today 1 May, the end is raised to 10 May.
    if (m_end < m_start)
        m_end = m_start;

    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("campaignUsageBar"));
    bar->setStyleSheet("#campaignUsageBar{background:white;border-bottom:1px solid @grey300;}"_qss);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(wpx(8), hpx(6), wpx(12), hpx(6));
    barRow->addWidget(pageBackButton(this, QStringLiteral("campaignUsageBack"), bar));
    auto *title = makeCouponTitle(m_campaign.name + QStringLiteral(" · 活动报表"), 16, sizes, bar);
    // QLabel guesses the format by default, so a campaign name that looks like markup would be
    // rendered as rich text; this shows it as typed.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("campaignUsageTitle"));
    barRow->addWidget(title, 1);
    m_exportRing = new ProgressRing(sppx(16), QColor(pal::teal700), bar);
    m_exportRing->hide();
    barRow->addWidget(m_exportRing);
    m_export = makeCouponButton(QStringLiteral("⇩ 导出"), QStringLiteral("usageExport"), std::nullopt, sizes, bar);
    connect(m_export, &QPushButton::clicked, this, [this] { spawnGuarded(saveCampaignUsageCsv()); });
    barRow->addWidget(m_export);
    root->addWidget(bar);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(wpx(12), hpx(12), wpx(12), hpx(12));
    column->setSpacing(hpx(8));
    root->addWidget(body, 1);

    auto *range = new QHBoxLayout;
    m_startButton = campaignDateButton(QStringLiteral("usageStart"), sizes, body);
    m_endButton = campaignDateButton(QStringLiteral("usageEnd"), sizes, body);
    connect(m_startButton, &QPushButton::clicked, this, [this] { spawnGuarded(pickDay(true)); });
    connect(m_endButton, &QPushButton::clicked, this, [this] { spawnGuarded(pickDay(false)); });
    range->addWidget(m_startButton);
    range->addWidget(plainLabel(QStringLiteral(" 至 "), body));
    range->addWidget(m_endButton);
    auto *refresh = makeCouponButton(QStringLiteral("⟳"), QStringLiteral("usageRefresh"), std::nullopt, sizes, body);
    refresh->setToolTip(QStringLiteral("刷新"));
    // A refresh goes back to page 1, where the newest load may have fewer pages than the one
    // before.
    connect(refresh, &QPushButton::clicked, this, [this] { spawnGuarded(loadUsageOrders(1)); });
    range->addWidget(refresh);
    range->addStretch(1);
    column->addLayout(range);

    m_summary = std::make_unique<CampaignSummaryBox>(campaignSummaryBox(QStringLiteral("usage"), sizes, body));
    column->addWidget(m_summary->box);
    m_errorLine = campaignErrorLine(QStringLiteral("usageError"), sizes, body);
    column->addWidget(m_errorLine);
    const CampaignRowsArea area = addCampaignRows(column, QStringLiteral("usageEmpty"), sizes, body);
    m_scroll = area.scroll;
    m_rows = area.rows;
    m_empty = area.empty;
    m_pager = std::make_unique<CampaignPager>(campaignPager(QStringLiteral("usage"), sizes, body));
    connect(m_pager->previous, &QPushButton::clicked, this, [this] { spawnGuarded(loadUsageOrders(m_page - 1)); });
    connect(m_pager->next, &QPushButton::clicked, this, [this] { spawnGuarded(loadUsageOrders(m_page + 1)); });
    column->addWidget(m_pager->bar);

    // Fills the date buttons and the empty area before the first answer arrives.
    render();
    QPointer<CampaignUsageReportPage> self(this);
    // Runs the load after the constructor has returned, so a caller has time to connect to
    // loadFinished first. The page may be gone before the timer fires, hence the check.
    QTimer::singleShot(0, this, [self] {
        if (self)
            spawnGuarded(self->loadUsageOrders());
    });
}

// Closing the tags makes a load that is still waiting count as out of date when it resumes.
CampaignUsageReportPage::~CampaignUsageReportPage() { m_tags.close(); }

QString CampaignUsageReportPage::startText() const { return formatYmd(m_start); }
// The end is sent as the day after the one shown: a range ending on 31 March is sent with 1 April.
// The load and the export both use these two texts, so they ask for the same days.
QString CampaignUsageReportPage::endText() const { return formatYmd(m_end.addDays(1)); }

// A start after the end pulls the end along: start 10 with end 5 becomes 10 to 10. Nothing is
// loaded here; the caller has to do that.
void CampaignUsageReportPage::setStart(const QDate &day)
{
    m_start = day;
    if (m_end < m_start)
        m_end = m_start;
}

// An end before the start is raised to the start, so here the start wins and stays where it was.
void CampaignUsageReportPage::setEnd(const QDate &day) { m_end = day < m_start ? m_start : day; }

// Loads the given page, or the current one without an argument. The state is set and drawn before
// the wait, and up to the check after it the coroutine touches just its own locals, as the page
// may be gone by then.
QCoro::Task<> CampaignUsageReportPage::loadUsageOrders(std::optional<int> page)
{
    const LoadTag tag = m_tags.begin(QStringLiteral("usage"));
    QPointer<CampaignUsageReportPage> self(this);
    // Kept even if the load fails, so a later call without a page asks for this one again.
    m_page = page.value_or(m_page);
    m_loading = true;
    m_error.reset();
    render();
    // The exception is carried out of the try block so that the check for an outdated load comes
    // first; a failure of a replaced load thus shows no error.
    std::exception_ptr failure;
    CampaignUsageResult result;
    try {
        CampaignService service(m_env.admin.client);
        auto fetched = service.fetchCampaignUsageOrders(m_campaign.id, startText(), endText(), m_page);
        result = co_await fetched;
    } catch (...) {
        failure = std::current_exception();
    }
    // A closed page, or a newer load (another range or page), drops this answer.
    if (!tag || !self) {
        // A replaced load still reports its end, but it leaves m_loading set because the newer
        // load is running and will clear it.
        if (self)
            emit self->loadFinished();
        co_return;
    }
    // A failure leaves m_result alone, so the rows and totals of the last good load stay in view
    // under the error line.
    if (failure) {
        debugConsole(QStringLiteral("0xCAM_USAGE: load usage orders failed: ") + exceptionText(failure));
        m_error = errorText(failure);
    } else {
        m_result = std::move(result);
    }
    m_loading = false;
    render();
    emit loadFinished();
}

// Fetches the file first and asks for a place to save it afterwards, so a failed download never
// opens the dialog. Errors thrown on the way, its own included, end up in one message.
QCoro::Task<> CampaignUsageReportPage::saveCampaignUsageCsv()
{
    QPointer<CampaignUsageReportPage> self(this);
    m_exporting = true;
    render();
    ScreenBusy busy(this, m_exporting, [this] { render(); });
    try {
        CampaignService service(m_env.admin.client);
        auto exported = service.exportCampaignUsageOrders(m_campaign.id, startText(), endText());
        const QByteArray bytes = co_await exported;
        if (!self)
            co_return;
        const QString suggested = campaignUsageFileName(m_campaign.name, Clock::current().now().date());
        // The picker is a function that may have been left unset; throwing here turns that into
        // the common failure message.
        if (!m_env.pickSaveLocation)
            throw std::runtime_error("no save dialog");
        auto picked = m_env.pickSaveLocation(QStringLiteral("CSV 文件"), QStringLiteral("csv"), suggested);
        // None means that the user cancelled: nothing is written, no message appears, and the
        // export simply ends.
        const std::optional<QString> path = co_await picked;
        if (path && self) {
            // A returned text means that the write failed. Both values go into one arg call, so a
            // path that itself contains %2 is not filled in a second time.
            if (const std::optional<QString> error = saveWholeFile(*path, bytes))
                throw std::runtime_error(QStringLiteral("无法写入文件 %1：%2").arg(*path, *error).toStdString());
            // The limit and the total come from the last result loaded on the page, as the export
            // returns just bytes. With a limit of 1000 and a total of 1200 the message says that
            // the newest 1000 were written; with a total of 1000 or less it is the plain success
            // text.
            const CampaignUsageResult &last = m_result;
            busy.toast(last.exportLimit < last.total
                           ? QStringLiteral("已导出最新 %1 条（共 %2 条，请缩小日期区间导全）").arg(last.exportLimit).arg(last.total)
                           : QStringLiteral("导出成功"));
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("导出失败: "), error);
    }
    // exportFinished is emitted just when end() returns true, which is also the case that allows
    // touching the page again.
    if (!busy.end())
        co_return;
    emit exportFinished();
}

// Lets the user choose one end of the range between 1 January 2020 and now. A cancelled dialog or
// a closed page leaves the range as it is and loads nothing.
QCoro::Task<> CampaignUsageReportPage::pickDay(bool start)
{
    QPointer<CampaignUsageReportPage> self(this);
    DatePickerOptions options;
    options.largeFont = CouponSizes::of(m_env.elder).large;
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
    auto picked = showDatePickerDialog(this, first, (start ? m_start : m_end).startOfDay(), Clock::current().now(), options);
    const std::optional<QDateTime> day = co_await picked;
    if (!self || !day)
        co_return;
    if (start)
        setStart(day->date());
    else
        setEnd(day->date());
    // The old page number means nothing in a new range, so loading starts at page 1. It is
    // awaited, so pickDay() ends after the load has.
    co_await loadUsageOrders(1);
}

// Redraws everything that changes from the members alone, and so can be called at any point once
// the widgets exist. The cards are rebuilt each time.
void CampaignUsageReportPage::render()
{
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    // Disabled while an export runs, so a second click cannot start another one beside it.
    m_export->setEnabled(!m_exporting);
    m_exportRing->setVisible(m_exporting);
    m_startButton->setText(formatYmd(m_start));
    m_endButton->setText(formatYmd(m_end));
    m_summary->uses->setText(QString::number(m_result.uses));
    m_summary->discount->setText(campaignMoney(m_result.discountTotal));
    m_summary->note->setText(QStringLiteral("共 %1 单 · 只统计已生效").arg(m_result.total));
    setCampaignError(m_errorLine, m_error);
    clearLayout(m_rows);
    QWidget *host = m_rows->parentWidget();
    for (const CampaignUsageRow &row : m_result.rows) {
        auto *card = new QWidget(host);
        card->setObjectName(QStringLiteral("usageRow"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet("#usageRow{background:white;border:1px solid @grey300;border-radius:%1px;}"_qss.arg(rpx(8)));
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
        auto *left = new QVBoxLayout;
        // An order without a number is shown by its id, so that the card still has a heading.
        left->addWidget(namedLabel(QStringLiteral("usageOrder"), row.orderNumber.isEmpty() ? row.orderId : row.orderNumber, card,
                                   QStringLiteral("font-weight:700;font-size:%1px;").arg(sizes.body())));
        auto *client = new QHBoxLayout;
        client->addWidget(namedLabel(QStringLiteral("usageClient"), row.clientName.isEmpty() ? QStringLiteral("—") : row.clientName,
                                     card, QStringLiteral("font-size:%1px;").arg(sizes.caption())));
        if (!row.clientPhone.isEmpty())
            client->addWidget(namedLabel(QStringLiteral("usagePhone"), row.clientPhone, card,
                                         "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption())));
        addClientChips(client, row.isNewClient, row.isSan, sizes, card);
        client->addStretch(1);
        left->addLayout(client);
        left->addWidget(namedLabel(QStringLiteral("usageHit"), row.hitLabel, card,
                                   "color:@orange800;font-size:%1px;"_qss.arg(sizes.caption())));
        line->addLayout(left, 1);
        auto *right = new QVBoxLayout;
        // Adds one right-aligned line to the card. It captures the card and the column by
        // reference and must not be kept beyond this turn of the loop.
        auto addRight = [&](const QString &name, const QString &text, const QString &sheet) {
            auto *label = namedLabel(name, text, card, sheet);
            label->setAlignment(Qt::AlignRight);
            right->addWidget(label);
        };
        const QString small = "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption());
        addRight(QStringLiteral("usageTime"), usageTime(row.usedAt), small);
        addRight(QStringLiteral("usageTotal"), QStringLiteral("原价 ") + campaignMoney(row.orderTotal), small);
        addRight(QStringLiteral("usagePaid"), QStringLiteral("实付 ") + campaignMoney(row.orderAmount),
                 QStringLiteral("font-weight:700;font-size:%1px;").arg(sizes.body()));
        // The minus is part of the text, so a positive row.discount reads as a reduction.
        addRight(QStringLiteral("usageRowDiscount"), QStringLiteral("活动优惠 -") + campaignMoney(row.discount),
                 "color:@orange800;font-weight:700;font-size:%1px;"_qss.arg(sizes.body()));
        line->addLayout(right);
        m_rows->addWidget(card);
    }
    m_rows->addStretch(1);
    const bool empty = m_result.rows.empty();
    // Rows from the last result stay visible during a reload; the loading text shows just when
    // there are none.
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    m_empty->setText(m_loading ? QStringLiteral("加载中...") : QStringLiteral("该区间没有参与记录"));
    m_pager->show(m_page, reportPageCount(m_result.total, m_result.pageSize), m_result.total, QStringLiteral("单"));
}
