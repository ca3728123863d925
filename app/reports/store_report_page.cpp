/*
 * Shows a shop's report figures for a range of whole days as a grid of tiles, opens a detail page
 * for a tapped tile and prints a daily report. loadStoreReport() fills the summary or a failure
 * text, and render() picks one of four stacked views from that state: empty, busy, error or tiles.
 * The first load follows the first show event; later ones come from the refresh and retry buttons,
 * a new range or a return to the page. Printing fetches its own data for one day and does not use
 * the summary.
 */
#include "reports/store_report_page.h"

#include "reports/daily_report.h"
#include "reports/report_api.h"
#include "reports/report_detail_page.h"
#include "reports/store_report_rules.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "printing/print_service.h"
#include "server/api_error.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/widget_blocks.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shared by the code that shows the notice and the code that removes it, which finds the notice by
// this tag.
const QString dailyLoadingTag = QStringLiteral("daily_report_loading");

// Midnight at the start of 1 January, so as an upper limit the year 2100 offers just its first
// day.
QDateTime pickerBound(int year) { return QDateTime(QDate(year, 1, 1), QTime(0, 0)); }

// The supplied clock wins over the system date. The pickers get the same function, so page and
// dialogs agree on which day is today.
QDate todayOf(const StoreReportPage::Options &options)
{
    return options.today ? options.today() : QDate::currentDate();
}

} // namespace

// --- tile ---------------------------------------------------------------------------------------

StoreReportTile::StoreReportTile(QString label, QString reportType, QColor accent, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_type(std::move(reportType)), m_accent(accent)
{
    // Uses the member, because the parameter has already been moved from in the initialiser list.
    setObjectName(QStringLiteral("reportTile_") + m_type);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(hpx(96));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Only a repaint is needed: the size hint does not depend on the text, and paintEvent() fits the
// text to the tile.
void StoreReportTile::setValue(const QString &value)
{
    m_value = value;
    update();
}

void StoreReportTile::setHighlighted(bool on)
{
    m_highlighted = on;
    update();
}

QSize StoreReportTile::sizeHint() const { return QSize(wpx(220), hpx(110)); }

void StoreReportTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = m_highlighted ? 2.0 : 1.0;
    // A pen is centred on its path, so the box is drawn in by half the border. With the 2 pixel
    // border that is 1 pixel per side, and the whole stroke stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor fill = Qt::white;
    if (m_highlighted) {
        fill = m_accent;
        fill.setAlphaF(0.10);
    }
    QPainterPath path;
    path.addRoundedRect(box, rpx(12), rpx(12));
    // White goes first because the highlight is the accent at a tenth of its opacity; without it
    // the page background would show through.
    p.fillPath(path, Qt::white);
    p.fillPath(path, fill);
    p.setPen(QPen(m_highlighted ? m_accent : QColor(pal::grey300), border));
    p.drawPath(path);

    const int pad = rpx(16);
    QRectF inner = box.adjusted(pad, pad, -pad, -pad);
    QFont labelFont = font();
    labelFont.setPixelSize(sppx(15));
    p.setFont(labelFont);
    p.setPen(QColor(pal::grey700));
    // The label leaves room at the right for the arrow, which is drawn into that strip next.
    const QRectF labelBox(inner.left(), inner.top(), inner.width() - rpx(24), QFontMetricsF(labelFont).height());
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, m_label);
    p.setPen(m_highlighted ? m_accent : QColor(pal::grey400));
    p.drawText(QRectF(inner.right() - rpx(24), inner.top(), rpx(24), labelBox.height()), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("›"));

    // The value shrinks until it fits the tile's width.
    QFont valueFont = font();
    valueFont.setBold(true);
    int size = sppx(28);
    valueFont.setPixelSize(size);
    // Measured with the bold font that is also used for drawing, one pixel smaller per step. It
    // stops at 8 pixels, so a very long value may still be wider than the tile.
    while (size > 8 && QFontMetricsF(valueFont).horizontalAdvance(m_value) > inner.width()) {
        --size;
        valueFont.setPixelSize(size);
    }
    p.setFont(valueFont);
    p.setPen(m_accent);
    p.drawText(QRectF(inner.left(), labelBox.bottom() + rpx(8), inner.width(), inner.bottom() - labelBox.bottom() - rpx(8)),
               Qt::AlignLeft | Qt::AlignVCenter, m_value);
}

// Counts as a tap when the left button is released inside the tile, so dragging off the tile
// before letting go cancels it.
void StoreReportTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
}

// --- page ---------------------------------------------------------------------------------------

StoreReportPage::StoreReportPage(AdminEnv env, Options options, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("storeReportPage"));
    // Read once, so both ends of the opening range belong to the same day.
    const QDate today = todayOf(m_options);
    m_rangeStart = startOfReportDay(today);
    m_rangeEnd = endOfReportDay(today);
    // A handler passed in the options replaces the built-in detail page. The default one captures
    // this page, which is sound because the page owns the options that hold it.
    if (!m_options.openDetail) {
        m_options.openDetail = [this](QString type, QString label, QDateTime start, QDateTime end) {
            auto *detail = new ReportDetailPage(m_env, type, label, start, end);
            Overlay::forPages(this)->openPage(detail);
        };
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(24), hpx(16), wpx(24), hpx(16));
    column->setSpacing(hpx(16));

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("门店报表"), this);
    title->setObjectName(QStringLiteral("storeReportTitle"));
    title->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(sppx(20)));
    header->addWidget(title);
    header->addStretch(1);
    m_rangeButton = new QPushButton(this);
    m_rangeButton->setObjectName(QStringLiteral("storeReportRange"));
    m_rangeButton->setCursor(Qt::PointingHandCursor);
    const FlatButtonStyle headerButton = FlatButtonStyle().radius(rpx(8)).font(sppx(14));
    m_rangeButton->setStyleSheet(headerButton.colors(QString(pal::grey100), QString(pal::blueGrey800), QStringLiteral("1px solid ") + pal::grey300)
                                     .padding(hpx(6), wpx(12))
                                     .sheet());
    connect(m_rangeButton, &QPushButton::clicked, this, [this] { spawnGuarded(pickStoreReportRange()); });
    header->addWidget(m_rangeButton);
    m_printButton = new QPushButton(QStringLiteral("打印日报"), this);
    m_printButton->setObjectName(QStringLiteral("storeReportPrint"));
    m_printButton->setCursor(Qt::PointingHandCursor);
    m_printButton->setStyleSheet(
        headerButton.colors(QString(pal::cyanL43)).padding(hpx(7), wpx(14)).disabled(QString(pal::blueGrey200), QString()).sheet());
    connect(m_printButton, &QPushButton::clicked, this, [this] { spawnGuarded(printDailyReport()); });
    header->addWidget(m_printButton);
    auto *refresh = new QPushButton(QStringLiteral("⟳"), this);
    refresh->setObjectName(QStringLiteral("storeReportRefresh"));
    refresh->setToolTip(QStringLiteral("刷新数据"));
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setStyleSheet("QPushButton{font-size:%1px;color:@cyanL43;background:transparent;border:none;padding:%2px;}"_qss
                               .arg(sppx(20))
                               .arg(rpx(4)));
    // Not blocked during a load: a new load takes over and the older answer is dropped.
    connect(refresh, &QPushButton::clicked, this, [this] { spawnGuarded(loadStoreReport()); });
    header->addWidget(refresh);
    column->addLayout(header);

    auto *bodyHost = new QWidget(this);
    m_body = new QStackedLayout(bodyHost);

    m_emptyView = new QWidget(bodyHost);
    m_body->addWidget(m_emptyView);

    m_busyView = new QWidget(bodyHost);
    auto *busy = new QVBoxLayout(m_busyView);
    busy->addStretch(1);
    busy->addWidget(new ProgressRing(rpx(36), QColor(pal::cyanL43), m_busyView), 0, Qt::AlignCenter);
    busy->addStretch(1);
    m_body->addWidget(m_busyView);

    m_errorView = new QWidget(bodyHost);
    auto *error = new QVBoxLayout(m_errorView);
    error->addStretch(1);
    m_errorText = new QLabel(m_errorView);
    m_errorText->setObjectName(QStringLiteral("storeReportError"));
    // The message can contain text from a failed request, so it is shown literally and not read as
    // rich text.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setStyleSheet("font-size:%1px;color:@red600;"_qss.arg(sppx(15)));
    error->addWidget(m_errorText);
    auto *retry = new QPushButton(QStringLiteral("重试"), m_errorView);
    retry->setObjectName(QStringLiteral("storeReportRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet("QPushButton{font-size:%1px;color:@cyanL43;background:transparent;border:none;}"_qss.arg(sppx(15)));
    connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadStoreReport()); });
    error->addWidget(retry, 0, Qt::AlignCenter);
    error->addStretch(1);
    m_body->addWidget(m_errorView);

    m_tilesView = new QWidget(bodyHost);
    auto *tilesColumn = new QVBoxLayout(m_tilesView);
    tilesColumn->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout;
    grid->setSpacing(rpx(16));
    const auto &specs = storeReportTiles();
    for (size_t i = 0; i < specs.size(); ++i) {
        auto *tile = new StoreReportTile(specs[i].label, specs[i].reportType, specs[i].accent, m_tilesView);
        // The type is copied into the handler, so a tap does not depend on the list or on the loop
        // variable.
        connect(tile, &StoreReportTile::tapped, this, [this, type = specs[i].reportType] { openMetric(type); });
        // Three tiles to a row: index 4 lands in row 1, column 1, both counted from 0.
        grid->addWidget(tile, int(i / 3), int(i % 3));
        m_tiles.push_back(tile);
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    tilesColumn->addLayout(grid);
    tilesColumn->addStretch(1);
    m_body->addWidget(m_tilesView);

    column->addWidget(bodyHost, 1);
    setStyleSheet("#storeReportPage{background:@grey50;}"_qss);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    // Nothing is loading yet and there is no summary, so this shows the empty view and writes the
    // range on its button.
    render();
}

void StoreReportPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again each time the page is brought back. The flag limits this automatic
    // load to the first one; onStoreReportPageShown() handles later returns.
    if (m_firstShown)
        return;
    m_firstShown = true;
    // The first load starts once the first frame is drawn.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadStoreReport()); });
}

// The order of the tests decides what a reload looks like. The ring appears only while there is no
// summary; a refresh with a summary keeps the old tiles until the answer comes. A failure hides
// the tiles although the summary is kept, so pressing retry brings the old figures back while the
// new load runs.
void StoreReportPage::render()
{
    m_rangeButton->setText(QStringLiteral("▦ ") + reportRangeText(m_rangeStart, m_rangeEnd) + QStringLiteral(" ▾"));
    m_printButton->setEnabled(!m_dailyPrinting);
    if (m_loading && !m_summary) {
        m_body->setCurrentWidget(m_busyView);
    } else if (m_failure) {
        m_errorText->setText(*m_failure);
        m_body->setCurrentWidget(m_errorView);
    } else if (m_summary) {
        for (StoreReportTile *tile : m_tiles) {
            tile->setValue(storeReportTileValue(*m_summary, tile->reportType()));
            tile->setHighlighted(tile->reportType() == m_selectedMetric);
        }
        m_body->setCurrentWidget(m_tilesView);
    } else {
        m_body->setCurrentWidget(m_emptyView);
    }
}

// Loads the summary for the current range. summaryLoadEnded follows success, failure and a missing
// shop; a load overtaken by a newer one ends without it.
QCoro::Task<> StoreReportPage::loadStoreReport()
{
    // Begun before the shop check, so a call that stops for lack of a shop still supersedes a
    // running load, whose late answer could otherwise replace the message.
    const LoadTag tag = m_tags.begin(QStringLiteral("summary"));
    QPointer<StoreReportPage> self(this);
    m_loading = true;
    m_failure.reset();
    render();
    if (!m_env.hasShop()) {
        m_loading = false;
        m_failure = QStringLiteral("未选中门店");
        render();
        emit summaryLoadEnded();
        co_return;
    }
    ReportApi api(m_env.client);
    const QString stime = reportQueryTime(m_rangeStart);
    const QString etime = reportQueryTime(m_rangeEnd);
    std::optional<Json> answer;
    // Success and failure both have to pass the check below before they touch the page, so the
    // exception is kept and handled after it.
    std::exception_ptr failure;
    try {
        auto task = api.getReportSummary(stime, etime);
        answer = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer load (another range, a refresh) owns the page now; a closed page takes nothing.
    if (!self || !tag.live())
        co_return;
    // Only the current load clears the flag. An overtaken one has to leave it set, because the
    // newer load is still running.
    m_loading = false;
    if (failure) {
        m_failure = QStringLiteral("请求失败: ") + errorText(failure);
        Overlay::toast(this, QStringLiteral("报表获取失败"));
    } else {
        m_summary = std::move(answer);
    }
    render();
    emit summaryLoadEnded();
}

// Asks for the start and then the end. The range changes after both answers, so cancelling either
// dialog keeps the old range and loads nothing.
QCoro::Task<> StoreReportPage::pickStoreReportRange()
{
    QPointer<StoreReportPage> self(this);
    DatePickerOptions first;
    first.title = QStringLiteral("选择开始日期");
    first.today = m_options.today;
    auto startPick = showDatePickerDialog(this, pickerBound(2020), m_rangeStart, pickerBound(2100), first);
    const std::optional<QDateTime> start = co_await startPick;
    if (!self || !start)
        co_return;
    DatePickerOptions second;
    second.title = QStringLiteral("选择结束日期");
    second.today = m_options.today;
    // The start is also the earliest day the second dialog offers, so its opening day may not lie
    // before it. With 1 to 5 March set, a start of 10 March opens on 10 March, while a start of 3
    // March still opens on the 5th.
    const QDateTime initialEnd = m_rangeEnd < *start ? *start : m_rangeEnd;
    auto endPick = showDatePickerDialog(this, *start, initialEnd, pickerBound(2100), second);
    const std::optional<QDateTime> end = co_await endPick;
    if (!self || !end)
        co_return;
    setStoreReportRange(start->date(), end->date());
    co_await loadStoreReport();
}

// Widens the two days to a range from the start of the first to the end of the last. It does not
// load: the tiles keep their former figures until the caller starts a load. The caller also has to
// pass the days in order.
void StoreReportPage::setStoreReportRange(const QDate &first, const QDate &last)
{
    m_rangeStart = startOfReportDay(first);
    m_rangeEnd = endOfReportDay(last);
    render();
}

void StoreReportPage::onStoreReportPageShown(const QString &previousKey, const QString &newKey)
{
    // Reacts to entering the manage page from elsewhere. Leaving it, or a change from "manage" to
    // "manage", does not reload.
    if (newKey != QLatin1String("manage") || previousKey == QLatin1String("manage"))
        return;
    debugConsole(QStringLiteral("0xREPORT_REFRESH: 检测到切换至管理页面，自动刷新报表"));
    spawnGuarded(loadStoreReport());
}

// Marks the tile and hands its type, its label and the range now set to the detail handler. A type
// not in the tile list changes nothing, so the former mark stays.
void StoreReportPage::openMetric(const QString &reportType)
{
    for (const StoreReportTileSpec &spec : storeReportTiles()) {
        if (spec.reportType != reportType)
            continue;
        m_selectedMetric = reportType;
        render();
        if (m_options.openDetail)
            m_options.openDetail(spec.reportType, spec.label, m_rangeStart, m_rangeEnd);
        return;
    }
}

// Prints the report of a single day. A one-day range is printed without asking; a longer one opens
// a picker, which starts on today and not on the range. All outcomes after that end as one toast
// text.
QCoro::Task<> StoreReportPage::printDailyReport()
{
    if (m_dailyPrinting)
        co_return;
    QPointer<StoreReportPage> self(this);
    QDate day = m_rangeStart.date();
    if (m_rangeStart.date() != m_rangeEnd.date()) {
        DatePickerOptions options;
        options.title = QStringLiteral("选择要打印的日报日期");
        options.today = m_options.today;
        const QDateTime today(todayOf(m_options), QTime(0, 0));
        auto pick = showDatePickerDialog(this, pickerBound(2020), today, pickerBound(2100), options);
        const std::optional<QDateTime> chosen = co_await pick;
        if (!self || !chosen)
            co_return;
        day = chosen->date();
    }
    const QString date = day.toString(QStringLiteral("yyyy-MM-dd"));
    // Set once the day is settled, so a cancelled picker leaves no flag to undo. From here the
    // button is disabled and further calls return at the top.
    m_dailyPrinting = true;
    render();

    // A closable notice rather than a blocking overlay: a tap outside hides it, the print goes on.
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay) {
        auto *notice = new QLabel(QStringLiteral("正在准备日报小票...\n点击空白处可关闭"));
        notice->setObjectName(QStringLiteral("dailyReportLoading"));
        notice->setAlignment(Qt::AlignCenter);
        notice->setStyleSheet("font-size:%1px;color:@tealGreyL20;background:white;border-radius:%2px;padding:%3px;"_qss
                                  .arg(sppx(15))
                                  .arg(rpx(12))
                                  .arg(rpx(24)));
        DialogOptions dialog;
        dialog.tag = dailyLoadingTag;
        auto shown = overlay->showDialog(notice, dialog);
        // The dialog's task ends when the notice closes, so it is awaited in a coroutine of its
        // own and the print does not wait for it. The task is passed as a parameter because
        // parameters move into the coroutine's frame, whereas captures would be lost with the
        // temporary lambda.
        spawnGuarded([](QCoro::Task<std::optional<bool>> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(shown)));
    }

    // Taken before the first wait: the page may close while the print goes on.
    PrintService *printing = m_options.printing;
    ReportApi api(m_env.client);
    QString toast;
    try {
        auto fetch = api.getDailyPrintReport(date);
        const Json answer = co_await fetch;
        Json data = toJsonMap(answer);
        // Done before the brand is read from the data on the next step; without a printer the data
        // stays as it was fetched.
        if (printing)
            data = printing->addCurrentBrand(std::move(data));
        const QString brand = dailyReportBrand(data);
        // Reached once the data has arrived. If the fetch fails, the handler below reports that
        // failure instead of the missing printer.
        if (!printing) {
            toast = QStringLiteral("未配置小票打印机，请先到「打印设置」绑定");
        } else {
            auto sent = sendDailyReportToPrinter(*printing, dailyReportBuilder(*printing, data, brand),
                                                 QStringLiteral("DailyReport_") + date);
            // No value means the job was accepted; a value is the reason it was refused and
            // becomes the toast as it stands.
            const std::optional<QString> refused = co_await sent;
            toast = refused.value_or(QStringLiteral("日报已发送打印"));
        }
    } catch (...) {
        toast = QStringLiteral("打印失败: ") + errorText(std::current_exception());
    }
    // The user may already have closed the notice, so it is dismissed only if still shown. The
    // toast comes either way, also after the page was closed.
    if (overlay) {
        if (overlay->isShown(dailyLoadingTag))
            overlay->dismissByTag(dailyLoadingTag);
        overlay->showToast(toast);
    }
    // The flag and the signal belong to the page, so they are skipped once it is gone. While it
    // exists, success, refusal and failure all pass here and enable the button again.
    if (self) {
        m_dailyPrinting = false;
        render();
        emit dailyPrintEnded();
    }
}
