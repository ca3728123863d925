/*
 * Shows the records of one report type over a fixed time range: a title bar with three text sizes,
 * a totals section, and an area that holds a busy view, an empty view, a failure view or the
 * table. Each answer is read twice by readReportDetailAnswer, once for its rows and once for its
 * totals, which land in m_state.rows and m_answer. render() then redraws the whole page from those
 * two, m_state's flags and m_fontScale. Scrolling near the end of the table, the retry button and
 * the constructor start loads; a chip can open a dialog built from m_answer.
 */
#include "reports/report_detail_page.h"

#include "reports/report_api.h"
#include "reports/report_detail_settings.h"
#include "reports/report_detail_tables.h"
#include "reports/report_readers.h"
#include "reports/store_report_rules.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/flow_layout.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The scale is applied before sppx, so 13 units at 15/13 ask for about 15 units and at 19/13 for
// about 19. The floor of 6 pixels keeps text and marks visible on very small screens.
int scaled(double units, double scale) { return std::max(6, sppx(units * scale)); }

// A chip: label, bold amount, suffix; clickable when it opens the cross-month list.
class TotalChip : public QLabel {
public:
    // Copies what it needs from the chip, which may go away afterwards. The text size is fixed
    // here: a new scale needs a new TotalChip, which renderTotals makes on each redraw.
    TotalChip(const ReportDetailChip &chip, double scale, QWidget *parent) : QLabel(parent), m_opens(chip.opensCrossMonth)
    {
        setObjectName(QStringLiteral("detailChip"));
        const ChipColours c = chipColours(chip.tone);
        setTextFormat(Qt::RichText); // only our own texts and a formatted amount; the label is escaped
        setText(chip.label.toHtmlEscaped() + QStringLiteral("<b>") + formatMoney(chip.amount).toHtmlEscaped() +
                QStringLiteral("</b>") + chip.suffix.toHtmlEscaped());
        // text() would return the markup with its tags and escapes, so the readable form is kept
        // beside it as a property.
        setProperty("plainText", chip.label + formatMoney(chip.amount) + chip.suffix);
        // The first arg call fills %1 to %3 in one go; each later call fills the lowest number
        // left, so the order from %4 to %7 must match the order of the calls.
        setStyleSheet(QStringLiteral("QLabel{background:%1;border:1px solid %2;color:%3;border-radius:%4px;padding:%5px %6px;font-size:%7px;}")
                          .arg(c.background.name(), c.border.name(), c.text.name())
                          .arg(rpx(14))
                          .arg(hpx(4))
                          .arg(wpx(10))
                          .arg(scaled(13, scale)));
        if (m_opens)
            setCursor(Qt::PointingHandCursor);
    }
    // Set by renderTotals on the cross-month chip and empty on the others, which is why the
    // release handler tests it before calling.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_opens && onTap && event->button() == Qt::LeftButton)
            onTap();
    }

private:
    bool m_opens;
};

} // namespace

// Builds the widgets first, then reads the stored text size, draws once and starts the first load;
// render() uses the views and the totals layout, so they must exist before it runs. The parameters
// are moved into members, so the body has to read m_type, m_label, m_start and m_end, not the
// emptied arguments.
ReportDetailPage::ReportDetailPage(AdminEnv env, QString reportType, QString label, QDateTime rangeStart,
                                   QDateTime rangeEnd, QWidget *parent)
    : PagedListPage({QStringLiteral("detail"), QString(), QString()}, nullptr, parent), m_env(std::move(env)),
      m_type(std::move(reportType)), m_label(std::move(label)), m_start(std::move(rangeStart)), m_end(std::move(rangeEnd))
{
    setObjectName(QStringLiteral("reportDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#reportDetailPage{background:white;}"));
    QVBoxLayout *column = this->column();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar (not scaled).
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("detailTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("#detailTitleBar{background:white;border-bottom:1px solid @grey200;}"_qss);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(wpx(8), hpx(8), wpx(16), hpx(8));
    auto *back = new QPushButton(QStringLiteral("‹"), bar);
    back->setObjectName(QStringLiteral("detailBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet("QPushButton{font-size:%1px;border:none;background:transparent;color:@grey900;padding:0 %2px;}"_qss
                            .arg(sppx(28))
                            .arg(wpx(8)));
    // The overlay gets the first chance to take the page down. Without an overlay, or when
    // closePage returns false, the page closes itself as a plain widget.
    connect(back, &QPushButton::clicked, this, [this] {
        Overlay *overlay = Overlay::of(this);
        if (!overlay || !overlay->closePage(this))
            close();
    });
    barRow->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *title = new QLabel(m_label + QStringLiteral("明细"), bar);
    title->setObjectName(QStringLiteral("detailTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(sppx(17)));
    titles->addWidget(title);
    auto *range = new QLabel(reportRangeText(m_start, m_end), bar);
    range->setObjectName(QStringLiteral("detailRange"));
    range->setStyleSheet("font-size:%1px;color:@grey500;"_qss.arg(sppx(12)));
    titles->addWidget(range);
    barRow->addLayout(titles);
    barRow->addStretch(1);
    auto *fontWord = new QLabel(QStringLiteral("字体"), bar);
    fontWord->setStyleSheet("font-size:%1px;color:@grey500;"_qss.arg(sppx(13)));
    barRow->addWidget(fontWord);
    // Names, buttons and reportDetailFontScales() are matched by index: "小" is 1.0, "中" 15/13 and
    // "大" 19/13. A change to one list has to be made in the others and in the loop bound.
    const QStringList names{QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大")};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(names[i], bar);
        button->setObjectName(QStringLiteral("detailScale_") + names[i]);
        button->setCursor(Qt::PointingHandCursor);
        const double scale = reportDetailFontScales()[size_t(i)];
        connect(button, &QPushButton::clicked, this, [this, scale] { setReportDetailFontScale(scale); });
        barRow->addWidget(button);
        m_scaleButtons.push_back(button);
    }
    column->addWidget(bar);

    // Totals section.
    m_totals = new QWidget(this);
    m_totalsColumn = new QVBoxLayout(m_totals);
    m_totalsColumn->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(8));
    column->addWidget(m_totals);

    // Table area.
    auto *areaHost = new QWidget(this);
    // One of four views is visible at a time, and render() alone picks it. They are built once and
    // kept, so switching loses neither the table nor its contents.
    m_area = new QStackedLayout(areaHost);
    m_busyView = new QWidget(areaHost);
    auto *busy = new QVBoxLayout(m_busyView);
    busy->addWidget(new ProgressRing(rpx(36), QColor(pal::blue500), m_busyView), 0, Qt::AlignCenter);
    m_area->addWidget(m_busyView);

    m_emptyView = new QWidget(areaHost);
    auto *empty = new QVBoxLayout(m_emptyView);
    empty->addStretch(1);
    auto *emptyIcon = new QLabel(QStringLiteral("▤"), m_emptyView);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyIcon->setStyleSheet("font-size:%1px;color:@grey400;"_qss.arg(sppx(56)));
    empty->addWidget(emptyIcon);
    auto *emptyText = new QLabel(QStringLiteral("该时间段内暂无明细数据"), m_emptyView);
    emptyText->setObjectName(QStringLiteral("detailEmpty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet("font-size:%1px;color:@grey500;"_qss.arg(sppx(14)));
    empty->addWidget(emptyText);
    empty->addStretch(1);
    m_area->addWidget(m_emptyView);

    m_failureView = new QWidget(areaHost);
    auto *failure = new QVBoxLayout(m_failureView);
    failure->addStretch(1);
    m_failureText = new QLabel(m_failureView);
    m_failureText->setObjectName(QStringLiteral("detailFailure"));
    m_failureText->setTextFormat(Qt::PlainText);
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignCenter);
    m_failureText->setStyleSheet("font-size:%1px;color:@red600;"_qss.arg(sppx(14)));
    failure->addWidget(m_failureText);
    auto *retry = new QPushButton(QStringLiteral("重试"), m_failureView);
    retry->setObjectName(QStringLiteral("detailRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet("QPushButton{font-size:%1px;color:@blue700;background:transparent;border:none;}"_qss.arg(sppx(15)));
    // false means "not a further page", which loadReportDetails turns into load(true): the retry
    // starts again from a reset rather than from the page that failed.
    connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadReportDetails(false)); });
    failure->addWidget(retry, 0, Qt::AlignCenter);
    failure->addStretch(1);
    m_area->addWidget(m_failureView);

    m_tableHost = new QWidget(areaHost);
    auto *tableColumn = new QVBoxLayout(m_tableHost);
    tableColumn->setContentsMargins(wpx(16), 0, wpx(16), hpx(8));
    // A type without a table layout gets a label instead and leaves m_table null, so code that
    // uses m_table must check it. The table starts at the default scale, because the stored one is
    // read further down; render() passes it on when there are rows.
    if (const std::optional<DetailTableSpec> spec = detailTableFor(m_type)) {
        m_table = new ReportDetailTable(*spec, m_type, m_fontScale, m_tableHost);
        connect(m_table, &ReportDetailTable::scrolled, this, &ReportDetailPage::onTableScrolled);
        tableColumn->addWidget(m_table);
    } else {
        m_unknownType = new QLabel(QStringLiteral("未知报表类型"), m_tableHost);
        m_unknownType->setObjectName(QStringLiteral("detailUnknownType"));
        m_unknownType->setAlignment(Qt::AlignCenter);
        tableColumn->addWidget(m_unknownType);
    }
    m_area->addWidget(m_tableHost);
    column->addWidget(areaHost, 1);

    // This call redraws only if it finds a stored size, so the render() after it is needed for the
    // case where nothing was stored.
    loadReportDetailFontScale();
    render();
    spawnGuarded(loadReportDetails(false));
}

// The leading :: picks the free function from the settings. Without it the name would resolve to
// this member, which returns nothing. When no valid size is stored, m_fontScale keeps its value
// and no redraw happens.
void ReportDetailPage::loadReportDetailFontScale()
{
    if (const std::optional<double> stored = ::loadReportDetailFontScale()) {
        m_fontScale = *stored;
        render();
    }
}

// The new size is shown before it is stored, and a failed write is only logged, so the choice
// still holds for this page. The scale isn't checked here: a value outside the three would be
// drawn, but refused when the setting is next read.
void ReportDetailPage::setReportDetailFontScale(double scale)
{
    m_fontScale = scale;
    render();
    storeReportDetailFontScale(scale);
}

// The api object is a local of this coroutine and so outlives the awaited call, whose member
// coroutine may still use it after suspending. Exceptions from the request pass through to the
// caller.
QCoro::Task<Json> ReportDetailPage::fetch(int page)
{
    ReportApi api(m_env.client);
    auto task = api.getReportDetail(m_type, reportQueryTime(m_start), reportQueryTime(m_end), page);
    co_return co_await task;
}

Json ReportDetailPage::rowsOf(const Json &answer) { return readReportDetailAnswer(m_type, answer).records; }

// A full page is taken as a sign of more: 20 rows give true, 19 give false. The server's total
// isn't consulted, so with exactly 40 records the second page still answers true and the end shows
// only on an empty third page.
bool ReportDetailPage::moreAfter(qint64 received) const { return received >= ReportApi::pageSize; }

// A reset replaces all totals. A further page leaves the count, the payment chips and the
// write-off and credit figures of the first answer alone; only for "charge_total" does it update
// the three charge totals. The records are dropped here because rowsOf delivers them separately.
void ReportDetailPage::takeAnswer(const Json &answer, bool reset)
{
    ReportDetailPageAnswer read = readReportDetailAnswer(m_type, answer);
    read.records = Json::array();
    if (reset) {
        m_answer = std::move(read);
        return;
    }
    // Each total is replaced only if this page sent it, so a later page that omits one doesn't
    // wipe the value, and the chip, from an earlier page.
    if (m_type == QLatin1String("charge_total")) {
        if (read.walkinTotal)
            m_answer.walkinTotal = read.walkinTotal;
        if (read.incomeTotal)
            m_answer.incomeTotal = read.incomeTotal;
        if (read.cancelCashRefundTotal)
            m_answer.cancelCashRefundTotal = read.cancelCashRefundTotal;
    }
}

// Both kinds of failure are logged, but only a failed first page sets the error text, which
// render() shows when there are no rows.
void ReportDetailPage::takeFailure(std::exception_ptr failure, bool reset)
{
    debugConsole(QStringLiteral("0xREPORT_DETAILS_ERROR: ") + exceptionText(failure));
    // A further page that fails leaves the rows as they are; scrolling asks for it again.
    if (reset)
        m_state.error = QStringLiteral("明细加载失败: ") + errorText(failure);
}

// With maxOffset 1000 a load starts from offset 800 on. A table too short to scroll reports
// maxOffset 0, and 0 >= -200 holds, so it asks for more as well. The flags stop requests while a
// further page is under way or after the last one. The timer is bound to this page, so a queued
// call is dropped if the page is destroyed first.
void ReportDetailPage::onTableScrolled(int offset, int maxOffset)
{
    if (m_state.loadingMore || !m_state.hasMore)
        return;
    // Queued: the report may come from inside a redraw of the table.
    if (offset >= maxOffset - 200)
        QTimer::singleShot(0, this, [this] { spawnGuarded(loadReportDetails(true)); });
}

// Does nothing without an overlay. All rows are copied from m_answer into labels before the
// coroutine first suspends, so a reload that replaces m_answer leaves an open dialog unchanged.
QCoro::Task<> ReportDetailPage::showCrossMonthDialog()
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("crossMonthDialog"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#crossMonthDialog{background:white;border-radius:%1px;}").arg(rpx(12)));
    content->setMinimumWidth(wpx(520));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(12));
    auto *title = new QLabel(QStringLiteral("跨月退款冲减明细"), content);
    title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;").arg(sppx(17)));
    column->addWidget(title);
    auto *note = new QLabel(QStringLiteral("退款发生在所选区间内，但订单下单日在区间外，故订单列表里看不到，核销合计已按退款日冲减。"), content);
    note->setWordWrap(true);
    note->setStyleSheet("font-size:%1px;color:@grey500;"_qss.arg(sppx(13)));
    column->addWidget(note);
    for (const Json &entry : m_answer.writeoffAdjustments) {
        // A field without a text form becomes an empty string, so an incomplete entry still gets
        // its line.
        const auto text = [&](const char *key) { return textFormOf(valueAt(entry, key)).value_or(QString()); };
        auto *row = new QLabel(text("order_number") + QStringLiteral("  下单 ") + text("order_created_at") + QStringLiteral("  退款 ") +
                                   text("refund_at") + QStringLiteral("  ") + formatMoney(numFromAny(valueAt(entry, "amount"))),
                               content);
        row->setObjectName(QStringLiteral("crossMonthLine"));
        row->setTextFormat(Qt::PlainText);
        row->setWordWrap(true);
        row->setStyleSheet("font-size:%1px;color:@grey900;"_qss.arg(sppx(13)));
        column->addWidget(row);
    }
    auto *closeButton = new QPushButton(QStringLiteral("关闭"), content);
    closeButton->setObjectName(QStringLiteral("crossMonthClose"));
    // The dialog refers to the overlay through a QPointer, which turns null if the overlay is
    // destroyed; the click then does nothing. The connection itself ends with content.
    QPointer<Overlay> guard(overlay);
    connect(closeButton, &QPushButton::clicked, content, [guard, content] {
        if (guard)
            guard->dismissContaining(content);
    });
    column->addWidget(closeButton, 0, Qt::AlignRight);
    auto shown = overlay->showDialog(content);
    co_await shown;
}

// Compares doubles exactly, which works because the scale comes from the same list, either through
// a button or through the checked setting; the default 1.0 is in it too. A scale from elsewhere
// would leave no button highlighted.
void ReportDetailPage::renderScaleButtons()
{
    const auto &scales = reportDetailFontScales();
    for (size_t i = 0; i < m_scaleButtons.size(); ++i) {
        const bool selected = scales[i] == m_fontScale;
        m_scaleButtons[i]->setProperty("selected", selected);
        // Each state gets a complete style sheet of its own, so the look doesn't depend on the
        // "selected" property being re-evaluated. The _qss suffix covers both halves of the first
        // text, since adjacent literals are joined into one.
        m_scaleButtons[i]->setStyleSheet(
            selected ? "QPushButton{background:@blue500;color:white;font-weight:bold;border:none;border-radius:%1px;"_qss
                                      "font-size:%2px;padding:%3px %4px;}"
                           .arg(rpx(6))
                           .arg(sppx(13))
                           .arg(hpx(3))
                           .arg(wpx(10))
                     : QStringLiteral("QPushButton{background:transparent;color:rgba(0,0,0,221);border:none;font-size:%1px;"
                                      "padding:%2px %3px;}")
                           .arg(sppx(13))
                           .arg(hpx(3))
                           .arg(wpx(10)));
    }
}

// Rebuilds the heading and the chips on every call, so no member may keep a pointer to a widget
// made here. That is also how a new text size reaches them.
void ReportDetailPage::renderTotals()
{
    clearLayout(m_totalsColumn);
    auto *heading = new QWidget(m_totals);
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    auto *mark = new QWidget(heading);
    mark->setFixedSize(4, scaled(16, m_fontScale));
    mark->setStyleSheet("background:@blue700;border-radius:2px;"_qss);
    row->addWidget(mark);
    auto *section = new QLabel(reportDetailSectionTitle(m_type), heading);
    section->setObjectName(QStringLiteral("detailSectionTitle"));
    section->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(scaled(15, m_fontScale)));
    row->addWidget(section);
    row->addStretch(1);
    // During a first-page load a ring takes the place of the count. Otherwise the count is the one
    // read from the answer, so it can say 57 while only 20 rows are loaded.
    if (m_state.loading) {
        row->addWidget(new ProgressRing(scaled(16, m_fontScale), QColor(pal::grey500), heading));
    } else {
        auto *count = new QLabel(QStringLiteral("共 ") + QString::number(m_answer.count) + QStringLiteral(" 条记录"), heading);
        count->setObjectName(QStringLiteral("detailCount"));
        count->setStyleSheet("font-size:%1px;color:@grey500;"_qss.arg(scaled(13, m_fontScale)));
        row->addWidget(count);
    }
    m_totalsColumn->addWidget(heading);

    const std::vector<ReportDetailChip> chips = reportDetailChips(m_type, m_answer);
    if (!chips.empty()) {
        auto *chipHost = new QWidget(m_totals);
        chipHost->setObjectName(QStringLiteral("detailChips"));
        auto *flow = new FlowLayout(chipHost, rpx(8));
        flow->setContentsMargins(0, hpx(8), 0, 0);
        for (const ReportDetailChip &chip : chips) {
            auto *label = new TotalChip(chip, m_fontScale, chipHost);
            if (chip.opensCrossMonth)
                label->onTap = [this] { spawnGuarded(showCrossMonthDialog()); };
            flow->addWidget(label);
        }
        m_totalsColumn->addWidget(chipHost);
    }
}

// The order of the cases matters. Existing rows win over both loading and an error, so they stay
// visible meanwhile; the failure view needs an error and no rows, and the empty view is left for a
// finished load with neither.
void ReportDetailPage::render()
{
    renderScaleButtons();
    renderTotals();
    const bool empty = m_state.rows.empty();
    if (m_state.loading && empty) {
        m_area->setCurrentWidget(m_busyView);
    } else if (!empty) {
        if (m_table) {
            // The table learns of a new scale only here, once there are rows, and before it
            // receives them. A size chosen while the table is hidden thus waits in m_fontScale
            // until the next records arrive.
            if (m_table->fontScale() != m_fontScale)
                m_table->setFontScale(m_fontScale);
            m_table->setRecords(m_state.rows, m_state.hasMore);
        }
        m_area->setCurrentWidget(m_tableHost);
    } else if (m_state.error) {
        m_failureText->setText(*m_state.error);
        m_area->setCurrentWidget(m_failureView);
    } else {
        m_area->setCurrentWidget(m_emptyView);
    }
}
