/*
 * Shows the finance report and keeps it current. The constructor builds three stacked bodies once
 * (busy ring, content, error panel); after that only the content is rebuilt, out of m_report,
 * m_loading, m_error and m_updatedAt. loadFinanceReport changes these fields around its server
 * request and then calls render, which picks the body and, for the content, lets renderContent and
 * buildMatrix fill it anew. A load starts once after construction, from the two buttons, or from a
 * pull on the content seen in eventFilter. Loads may overlap, so each carries a tag, and one whose
 * tag no longer holds leaves the fields alone.
 */
#include "reports/finance_report_page.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/clock.h"
#include "core/error_handlers.h"
#include "reports/finance_report_rules.h"
#include "reports/report_api.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The card comes back without a parent: the layout the caller adds it to takes it over. inner is
// set to the card's own column, already holding the caption, so whatever the caller adds lands
// below the title. The style is bound to objectName, which keeps the border off the labels inside.
QWidget *sectionCard(const QString &title, const QString &objectName, QVBoxLayout *&inner)
{
    auto *card = new QWidget;
    card->setObjectName(objectName);
    // A plain QWidget draws a style sheet's border and rounded corners only with this attribute.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#%1{background:white;border-radius:%2px;border:1px solid @slate200;}"_qss.arg(objectName).arg(rpx(10)));
    inner = new QVBoxLayout(card);
    inner->setContentsMargins(wpx(6), hpx(10), wpx(6), hpx(10));
    inner->setSpacing(hpx(8));
    auto *caption = new QLabel(title, card);
    caption->setStyleSheet("font-weight:700;font-size:%1px;color:@slate900;padding-left:%2px;"_qss.arg(sppx(15)).arg(wpx(6)));
    inner->addWidget(caption);
    return card;
}

// The coloured circle in front of a metric's name. Its fixed size of rpx(7) is also subtracted in
// buildMatrix when the name is shortened, so the two must change together.
class MetricDot : public QWidget {
public:
    explicit MetricDot(QColor color) : m_color(std::move(color)) { setFixedSize(rpx(7), rpx(7)); }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

FinanceReportPage::FinanceReportPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("financeReportPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    column->setSpacing(hpx(10));
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(makeTitle(QStringLiteral("财务报告"), 18, this));
    m_subtitle = plainLabel(QString(), nullptr, "color:@slate500;font-size:%1px;"_qss.arg(sppx(12)));
    m_subtitle->setObjectName(QStringLiteral("financeSubtitle"));
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_refresh = makeButton(QStringLiteral("⟳ 刷新"), QStringLiteral("financeRefresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { spawnGuarded(loadFinanceReport()); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *bodies = new QWidget(this);
    // The order of the addWidget calls below fixes the indexes that render and resizeEvent use: 0
    // is the busy ring, 1 the content, 2 the error panel.
    m_bodies = new QStackedLayout(bodies);
    auto *busy = new QWidget;
    auto *busyLine = new QVBoxLayout(busy);
    busyLine->addWidget(new ProgressRing(wpx(36), QColor(pal::indigo400)), 0, Qt::AlignCenter);
    m_bodies->addWidget(busy);

    auto *contentHost = new QWidget;
    auto *contentColumn = new QVBoxLayout(contentHost);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    m_reloadBar = new QProgressBar;
    m_reloadBar->setObjectName(QStringLiteral("financeReloadBar"));
    // An empty range makes the bar run without showing a share done, as the length of a request is
    // not known.
    m_reloadBar->setRange(0, 0);
    m_reloadBar->setTextVisible(false);
    m_reloadBar->setFixedHeight(hpx(2));
    contentColumn->addWidget(m_reloadBar);
    m_contentScroll = new QScrollArea;
    m_contentScroll->setObjectName(QStringLiteral("financeContent"));
    m_contentScroll->setWidgetResizable(true);
    m_contentScroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("financeInner"));
    inner->setStyleSheet(QStringLiteral("#financeInner{background:transparent;}"));
    m_content = new QVBoxLayout(inner);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(hpx(12));
    m_contentScroll->setWidget(inner);
    // Pulling the content down from its top reloads it.
    m_contentScroll->viewport()->installEventFilter(this);
    contentColumn->addWidget(m_contentScroll, 1);
    m_bodies->addWidget(contentHost);

    auto *errorHost = new QWidget;
    auto *errorColumn = new QVBoxLayout(errorHost);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("financeErrorPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#financeErrorPanel{background:white;border-radius:%1px;}").arg(rpx(10)));
    panel->setMaximumWidth(wpx(1080));
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(20));
    auto *icon = plainLabel(QStringLiteral("⚠"), nullptr, "color:@red700;font-size:%1px;"_qss.arg(sppx(32)));
    icon->setAlignment(Qt::AlignCenter);
    panelColumn->addWidget(icon);
    m_errorText = plainLabel(QString(), nullptr, "color:@red700;font-size:%1px;"_qss.arg(sppx(14)));
    m_errorText->setObjectName(QStringLiteral("financeError"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    panelColumn->addWidget(m_errorText);
    auto *retry = makeButton(QStringLiteral("⟳ 重试"), QStringLiteral("financeRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadFinanceReport()); });
    panelColumn->addWidget(retry, 0, Qt::AlignCenter);
    errorColumn->addStretch(1);
    errorColumn->addWidget(panel, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    m_bodies->addWidget(errorHost);
    column->addWidget(bodies, 1);

    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] { render(); });
    // With no report, no error and no load yet, this first pass shows the content body with its
    // placeholder texts.
    render();
    // Put off until the event loop runs, so that whoever creates the page can first connect to
    // loadFinished; without a shop that signal is emitted before loadFinanceReport ever waits. The
    // timer is bound to the page and does not fire once the page is gone.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadFinanceReport()); });
}

QCoro::Task<> FinanceReportPage::loadFinanceReport()
{
    // The page and the overlay can both be deleted while the request is awaited. The guards turn
    // null then, and are tested before a member or the overlay is touched after the wait.
    QPointer<FinanceReportPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // Taken before the shop is checked, so that a call which ends there has begun a tag of its own
    // too.
    const LoadTag tag = m_tags.begin();
    if (!m_env.hasShop()) {
        m_error = QStringLiteral("未选择门店，无法加载财务报告");
        // An earlier load that was overtaken returns without clearing this flag, so this path must
        // clear it, or the refresh button would stay disabled.
        m_loading = false;
        render();
        emit loadFinished();
        co_return;
    }
    // The old report stays in m_report during the load, so render keeps it on screen under the
    // thin bar; only the previous error goes.
    m_loading = true;
    m_error.reset();
    render();
    try {
        auto task = ReportApi(m_env.client).getFinancialReport();
        const Json answer = co_await task;
        // An overtaken load returns without render or loadFinished: the newer load owns the flags
        // now and reports its own end. Clearing m_loading here would enable the refresh button
        // while that one still runs.
        if (!self || !tag)
            co_return;
        // A refused answer leaves m_report and m_updatedAt as they were, so the subtitle keeps the
        // time of the last good load and renderContent puts the error in a banner above the old
        // figures.
        if (!financeAnswerSucceeded(answer)) {
            const QString text = financeFailureText(answer);
            m_loading = false;
            m_error = text;
            if (overlay)
                overlay->showToast(text);
        } else {
            m_report = answer;
            m_loading = false;
            m_error.reset();
            m_updatedAt = Clock::current().now();
        }
    } catch (const std::exception &error) {
        // The same test as after a normal answer, since an exception also arrives after the wait,
        // when the page may be gone or a newer load under way.
        if (!self || !tag)
            co_return;
        m_loading = false;
        m_error = QStringLiteral("加载失败: ") + errorText(error);
        if (overlay)
            overlay->showToast(QStringLiteral("财务报告加载失败"));
    }
    render();
    // Emitted after render, so a listener finds both the fields and the widgets in their final
    // state, for a failure as well as for a success.
    emit loadFinished();
}

// Picks the body from the fields alone, so it can be called at any time. The ring and the error
// panel appear only while there is no report; with one, a running load shows as the thin bar and a
// failed one as the banner, both within the content body.
void FinanceReportPage::render()
{
    const auto shop = m_env.currentShop();
    m_subtitle->setText(QStringLiteral("门店：") + (shop ? shop->name : QStringLiteral("未选择门店")) + QStringLiteral("  ·  更新时间：")
                        + (m_updatedAt ? m_updatedAt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("尚未更新")));
    m_refresh->setEnabled(!m_loading);
    if (m_loading && !m_report) {
        m_bodies->setCurrentIndex(0);
        return;
    }
    if (!m_loading && !m_report && m_error) {
        m_errorText->setText(*m_error);
        m_bodies->setCurrentIndex(2);
        return;
    }
    m_bodies->setCurrentIndex(1);
    m_reloadBar->setVisible(m_loading && m_report);
    renderContent();
}

void FinanceReportPage::renderContent()
{
    // Rebuilding the cards can move the scroll position, so it is read first and put back at the
    // end; setValue limits it to the range the bar has by then.
    const int scrollValue = m_contentScroll->verticalScrollBar()->value();
    clearLayout(m_content);
    // The old matrix leaves with the other content. The pointer is reset because eventFilter
    // compares against its viewport, and it stays null when there is no table to build.
    m_matrixScroll = nullptr;
    // An empty object stands in for a missing report, so the readers below find no periods and no
    // metrics and the placeholder texts are shown.
    const Json report = m_report.value_or(Json::object());
    if (m_error && m_report) {
        auto *banner = plainLabel(QStringLiteral("最近一次请求失败：") + *m_error, nullptr,
                                  "background:@amberL90;color:@amberL39;border-radius:%1px;padding:%2px;"_qss.arg(rpx(6)).arg(hpx(8)));
        banner->setObjectName(QStringLiteral("financeBanner"));
        banner->setWordWrap(true);
        m_content->addWidget(banner);
    }
    const QStringList periods = financePeriods(report);
    const QStringList metrics = financeMetrics(report);
    QVBoxLayout *status = nullptr;
    m_content->addWidget(sectionCard(QStringLiteral("近期状况"), QStringLiteral("financeStatus"), status));
    if (!periods.isEmpty() && !metrics.isEmpty()) {
        status->addWidget(buildMatrix(periods, metrics));
    } else {
        auto *none = plainLabel(QStringLiteral("暂无近期状况数据。"), nullptr, "color:@slate500;padding-left:%1px;"_qss.arg(wpx(6)));
        none->setObjectName(QStringLiteral("financeNoStatus"));
        status->addWidget(none);
    }
    auto *note = plainLabel(QStringLiteral("说明：充值/散客为实收款，退款、提现负向冲减，核销为卡内权益消费；支付宝～其他为收款渠道，「余额」= 用会员卡余额结算的收款。"), nullptr,
                            "color:@slate500;font-size:%1px;padding-left:%2px;"_qss.arg(sppx(11)).arg(wpx(6)));
    note->setWordWrap(true);
    status->addWidget(note);

    QVBoxLayout *ranges = nullptr;
    m_content->addWidget(sectionCard(QStringLiteral("周期说明"), QStringLiteral("financeRanges"), ranges));
    if (periods.isEmpty()) {
        ranges->addWidget(plainLabel(QStringLiteral("暂无周期说明。"), nullptr, "color:@slate500;padding-left:%1px;"_qss.arg(wpx(6))));
    } else {
        for (const QString &period : periods) {
            auto *line = new QHBoxLayout;
            line->setContentsMargins(wpx(6), 0, wpx(6), 0);
            line->addWidget(plainLabel(QStringLiteral("◷"), nullptr, QString()));
            auto *name = plainLabel(period, nullptr, QStringLiteral("font-weight:600;"));
            name->setFixedWidth(wpx(70));
            line->addWidget(name);
            auto *range = plainLabel(financePeriodRangeText(report, period), nullptr, "color:@slate700;"_qss);
            range->setObjectName(QStringLiteral("financeRange"));
            line->addWidget(range, 1);
            ranges->addLayout(line);
        }
    }
    // The inner widget is stretched to the viewport's height; the spare room goes here and not
    // between the cards.
    m_content->addStretch(1);
    m_contentScroll->verticalScrollBar()->setValue(scrollValue);
}

// Lays out one grid: row 0 holds the period names, column 0 the metric names, so the cell of
// metric r and period c sits at r + 1, c + 1. The grid lies in a scroll area of its own that moves
// sideways only. renderContent's layout takes ownership of the returned widget, while
// m_matrixScroll merely points to it.
QWidget *FinanceReportPage::buildMatrix(const QStringList &periods, const QStringList &metrics)
{
    // The width is worked out in design units and scaled again by wpx, so the pixels are divided
    // by the scale first; 1.0 avoids a division by zero.
    const double scale = ScreenAdapt::instance().scaleWidth() > 0 ? ScreenAdapt::instance().scaleWidth() : 1.0;
    // A viewport without a width yet is estimated from the page's width less its two side margins
    // of 16.
    const int viewport = m_contentScroll->viewport()->width() > 0 ? m_contentScroll->viewport()->width() : width() - wpx(32);
    // Off come the card's side margins (6 + 6) and its two border lines of one pixel. At scale 1 a
    // viewport of 500 leaves 486, which gives four periods 91.5 each before wpx.
    const double available = (viewport - wpx(12) - 2) / scale; // the card's inner width, in design units
    // resizeEvent compares with this width and rebuilds only when it has changed.
    m_matrixWidthFor = viewport;
    const int periodWidth = wpx(financePeriodColumnWidth(available, static_cast<int>(periods.size())));
    m_matrixScroll = new QScrollArea;
    m_matrixScroll->setObjectName(QStringLiteral("financeMatrixScroll"));
    m_matrixScroll->setFrameShape(QFrame::NoFrame);
    m_matrixScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table keeps its own width, so columns that do not fit can be reached by scrolling
    // instead of being squeezed.
    m_matrixScroll->setWidgetResizable(false);
    m_matrixScroll->setStyleSheet(QStringLiteral("QScrollArea{background:white;}"));
    m_matrixScroll->viewport()->setStyleSheet(QStringLiteral("background:white;"));
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("financeMatrix"));
    auto *grid = new QGridLayout(table);
    // The margin of 6, the spacing of 8 and the first column's 76 are the same numbers that
    // financePeriodColumnWidth subtracts; a change here has to be made there as well.
    grid->setContentsMargins(wpx(6), 0, wpx(6), 0);
    grid->setHorizontalSpacing(wpx(8));
    grid->setVerticalSpacing(0);
    table->setStyleSheet(QStringLiteral("#financeMatrix{background:white;}"));
    auto *band = new QWidget;
    band->setObjectName(QStringLiteral("financeHeading"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet("#financeHeading{background:@slate100;}"_qss);
    // Spans the whole heading row and is added before the heading labels, so it lies behind them;
    // their transparent background lets its colour through.
    grid->addWidget(band, 0, 0, 1, static_cast<int>(periods.size()) + 1);
    const QString headStyle = "background:transparent;font-weight:700;color:@slate900;padding:%1px %2px;"_qss.arg(hpx(6)).arg(wpx(4));
    auto *first = plainLabel(QStringLiteral("指标"), nullptr, headStyle);
    first->setFixedWidth(wpx(76));
    grid->addWidget(first, 0, 0);
    for (int c = 0; c < periods.size(); ++c) {
        auto *head = plainLabel(periods[c], nullptr, headStyle);
        head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        head->setFixedWidth(periodWidth);
        grid->addWidget(head, 0, c + 1);
    }
    const Json report = m_report.value_or(Json::object());
    for (int r = 0; r < metrics.size(); ++r) {
        auto *label = new QWidget;
        label->setFixedWidth(wpx(76));
        auto *labelLine = new QHBoxLayout(label);
        labelLine->setContentsMargins(wpx(4), hpx(6), 0, hpx(6));
        labelLine->setSpacing(wpx(4));
        labelLine->addWidget(new MetricDot(financeMetricColor(metrics[r])));
        auto *text = plainLabel(metrics[r]);
        text->setObjectName(QStringLiteral("financeMetric"));
        // Ignoring the text's own width keeps a long name from pushing against the fixed 76 of the
        // column.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        const QFontMetrics fm(text->font());
        // What remains beside the dot, the left margin of 4 and the gap of 4, with 2 to spare: 76
        // - 7 - 10 = 59 at scale 1. The tooltip keeps the full name.
        text->setText(fm.elidedText(metrics[r], Qt::ElideRight, wpx(76) - rpx(7) - wpx(10)));
        text->setToolTip(metrics[r]);
        labelLine->addWidget(text, 1);
        grid->addWidget(label, r + 1, 0);
        for (int c = 0; c < periods.size(); ++c) {
            const double amount = numFromAny(financeCellValue(report, metrics[r], periods[c]));
            auto *cell = plainLabel(financeAmountText(amount), nullptr, QStringLiteral("color:%1;padding:%2px %3px;")
                                                                  .arg(amount < 0 ? QString(pal::red700) : QString(pal::slate900))
                                                                  .arg(hpx(6))
                                                                  .arg(wpx(4)));
            cell->setObjectName(QStringLiteral("financeCell"));
            cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cell->setFixedWidth(periodWidth);
            grid->addWidget(cell, r + 1, c + 1);
        }
    }
    // The scroll area does not size the table, so it is brought to the size of its contents here.
    table->adjustSize();
    m_matrixScroll->setWidget(table);
    // There is no vertical bar, so the area must be tall enough for all rows. Room for the
    // horizontal bar is added, or the bar would cover the last row.
    m_matrixScroll->setFixedHeight(table->sizeHint().height() + m_matrixScroll->horizontalScrollBar()->sizeHint().height());
    m_matrixScroll->viewport()->installEventFilter(this);
    return m_matrixScroll;
}

// Serves two viewports: the wheel over the matrix is turned into sideways scrolling and used up,
// while the mouse events of a pull are only watched and passed on.
bool FinanceReportPage::eventFilter(QObject *watched, QEvent *event)
{
    if (m_matrixScroll && watched == m_matrixScroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = m_matrixScroll->horizontalScrollBar();
        // Turning the wheel down gives a negative y and moves the table right: -120 becomes +120,
        // and from 50 with a maximum of 100 the target is held at 100. A wheel that reports only x
        // is used the same way.
        int amount = -wheel->angleDelta().y();
        if (amount == 0)
            amount = -wheel->angleDelta().x();
        // Used up even when nothing can move, so the page does not scroll while the pointer is
        // over the matrix.
        if (amount == 0 || bar->maximum() <= bar->minimum())
            return true;
        const int target = std::clamp(bar->value() + amount, bar->minimum(), bar->maximum());
        if (std::abs(target - bar->value()) >= 0.5)
            bar->setValue(target);
        return true;
    }
    if (watched == m_contentScroll->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // A pull counts only when it begins with the content at its very top; -1 means that
            // none is under way.
            m_pullStartY = m_contentScroll->verticalScrollBar()->value() == 0 ? static_cast<QMouseEvent *>(event)->position().y() : -1;
        } else if (event->type() == QEvent::MouseMove && m_pullStartY >= 0) {
            // Only a downward move of more than hpx(60) counts. With that at 60, a press at y 100
            // starts a load at 161 but not at 160.
            if (static_cast<QMouseEvent *>(event)->position().y() - m_pullStartY > hpx(60)) {
                // Disarmed before the load starts, so one drag starts one load however far it goes
                // on.
                m_pullStartY = -1;
                spawnGuarded(loadFinanceReport());
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pullStartY = -1;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FinanceReportPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Column widths depend on the viewport's width, so a change of height alone does not rebuild a
    // table already fitted to it. The rebuild waits for the event loop, as it replaces child
    // widgets that the running resize may still be laying out.
    if (m_bodies && m_bodies->currentIndex() == 1 && m_contentScroll->viewport()->width() != m_matrixWidthFor)
        QTimer::singleShot(0, this, [this] {
            // Checked again, because a load may have switched to another body in the meantime.
            if (m_bodies->currentIndex() == 1)
                renderContent();
        });
}
