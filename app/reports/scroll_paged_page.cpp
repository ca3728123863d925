/*
 * Loads a report list page by page and redraws it after each change of state. Opening, scrolling
 * near the end and the retry button all go through load, which updates m_state around the request
 * and then calls render. Subclasses supply the request, the reading of rows and the widgets, while
 * the flags in m_state and the load tag decide which calls may run and which answers still count.
 * A subclass adds its own controls to the column first, then calls addBody and startFirstLoad. The
 * free functions at the end build the cells and rows of such tables.
 */
#include "reports/scroll_paged_page.h"

#include "admin/admin_readers.h"
#include "admin/admin_widgets.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

ScrollPagedPage::ScrollPagedPage(AdminEnv env, Texts texts, const ElderModeNotifier *elder, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_texts(std::move(texts)), m_elder(elder)
{
    if (elder)
        connect(elder, &ElderModeNotifier::changed, this, [this] { render(); });
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    m_column->setSpacing(hpx(8));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(m_texts.prefix + QStringLiteral("Scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *rowsHost = new QWidget;
    rowsHost->setStyleSheet(QStringLiteral("background:white;"));
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(rowsHost);
    m_scroll->hide();
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onScroll(); });
}

// The body takes all stretch of the column, so controls added before this call stay above the
// list. Until it has run, render stops after renderControls.
void ScrollPagedPage::addBody()
{
    auto *bodyHost = new QWidget(this);
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(bodyHost, 1);
}

// Waits for the event loop because load and render call virtual methods, which would not reach the
// overrides of a subclass still under construction. With the page as context object, the timer
// does nothing if the page is destroyed first.
void ScrollPagedPage::startFirstLoad()
{
    QTimer::singleShot(0, this, [this] {
        render();
        spawnGuarded(load(true));
    });
}

void ScrollPagedPage::onScroll()
{
    // A hidden area or one with nothing to scroll never asks for a page. With a maximum of 1000,
    // loading starts once the value reaches 860; the many signals after that are stopped by the
    // flags checked in load.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (!m_scroll->isVisible() || bar->maximum() <= 0)
        return;
    if (bar->value() + 140 >= bar->maximum())
        spawnGuarded(load(false));
}

QCoro::Task<> ScrollPagedPage::load(bool reset)
{
    // The page can be destroyed while the request is out, so self must be checked after the await
    // before any member is touched.
    QPointer<ScrollPagedPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (reset) {
        if (m_state.loading)
            co_return;
        // Replacing the whole state also clears loadingMore, which lets a reload start while a
        // further page is still out. It sets nextPage back to 1 as well.
        m_state = ScrollPagedState{};
        m_state.loading = true;
        resetExtras();
        m_scroll->verticalScrollBar()->setValue(0); // the fresh list starts at its top
    } else {
        if (m_state.loading || m_state.loadingMore || !m_state.hasMore)
            co_return;
        m_state.loadingMore = true;
    }
    // A reload supersedes a further page still out: its rows were just dropped.
    const LoadTag tag = reset ? m_tags.begin() : m_tags.join();
    // Without a shop no request is made. A reload has already emptied the rows by now, so render
    // shows this text in place of the table.
    if (!m_env.hasShop()) {
        m_state.loading = false;
        m_state.loadingMore = false;
        m_state.error = QStringLiteral("未选择门店");
        render();
        emit loadFinished();
        co_return;
    }
    render();
    const int page = m_state.nextPage;
    try {
        auto task = fetch(ReportApi(m_env.client), page);
        const Json answer = co_await task;
        if (!self)
            co_return;
        // A superseded load leaves m_state alone, because the flags and rows now belong to the
        // reload that replaced it. It still reports that it finished.
        if (!tag) {
            emit loadFinished();
            co_return;
        }
        // The rows are read before the state changes, so an exception here keeps the rows already
        // held and the page number.
        const Json rows = rowsOf(answer);
        if (reset)
            m_state.rows = rows;
        else
            for (const Json &row : rows)
                m_state.rows.push_back(row);
        const qint64 held = static_cast<qint64>(m_state.rows.size());
        // With 40 rows held and a total of 95, more pages follow. A total of 0 or less is replaced
        // by the number of rows held, so hasMore becomes false and paging stops.
        const qint64 total = intOrZero(valueAt(answer, "total"));
        m_state.total = total > 0 ? total : held;
        m_state.hasMore = held < m_state.total;
        m_state.nextPage = page + 1;
        takeAnswer(answer);
        m_state.loading = false;
        m_state.loadingMore = false;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        if (!tag) {
            emit loadFinished();
            co_return;
        }
        // nextPage is not advanced on a failure, so the next attempt asks for the same page. Rows
        // from earlier pages stay on screen.
        m_state.loading = false;
        m_state.loadingMore = false;
        m_state.error = errorText(error);
        if (overlay)
            overlay->showToast(m_texts.failureToast);
    }
    render();
    emit loadFinished();
}

void ScrollPagedPage::render()
{
    renderControls();
    if (!m_body)
        return;
    // The scroll area lives across renders: its position is the paging trigger.
    m_body->removeWidget(m_scroll);
    // m_scroll has to be out of the layout before this line, or it would be cleared along with the
    // other widgets.
    clearLayout(m_body);
    // While the area is hidden, onScroll ignores the value and range changes that rebuilding the
    // rows can cause.
    m_scroll->hide();
    const QString prefix = m_texts.prefix;
    auto retryButton = [this, prefix] {
        auto *retry = makeButton(QStringLiteral("重试"), prefix + QStringLiteral("Retry"));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
        return retry;
    };
    // The large ring appears only without rows. During a further page the table stays and the
    // footer shows a small ring instead.
    if (m_state.loading && m_state.rows.empty()) {
        m_body->addWidget(new ProgressRing(wpx(32), QColor(pal::blueGrey700)), 1, Qt::AlignCenter);
        return;
    }
    // An error with rows present falls through to the table, so a failed further page does not
    // hide what was already loaded.
    if (m_state.error && m_state.rows.empty()) {
        m_body->addStretch(1);
        m_body->addWidget(makeHint(QStringLiteral("加载失败: ") + *m_state.error, prefix + QStringLiteral("Error")));
        m_body->addWidget(retryButton(), 0, Qt::AlignCenter);
        m_body->addStretch(1);
        return;
    }
    if (m_state.rows.empty()) {
        m_body->addWidget(makeHint(m_texts.empty, prefix + QStringLiteral("Empty")), 1);
        return;
    }
    // The header sits above the scroll area: keep its columns over those beside the scroll bar.
    QWidget *header = buildHeaderRow();
    // The vertical bar is always on, so its width can be reserved at all times: a right margin of
    // 8 and a bar 14 wide give 22.
    if (QLayout *line = header->layout()) {
        const QMargins m = line->contentsMargins();
        line->setContentsMargins(m.left(), m.top(), m.right() + m_scroll->verticalScrollBar()->sizeHint().width(), m.bottom());
    }
    m_body->addWidget(header);
    // The position is kept across the rebuild and put back once the area is shown again. After a
    // reload it is 0, since load moved the bar to the top.
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    clearLayout(m_rows);
    int index = 0;
    for (const Json &row : m_state.rows)
        m_rows->addWidget(buildRow(row, index++));
    QWidget *footer = nullptr;
    if (m_state.loadingMore)
        footer = new ProgressRing(wpx(20), QColor(pal::blueGrey700));
    else
        footer = makeHint(m_state.hasMore ? QStringLiteral("下拉加载更多") : QStringLiteral("已加载全部"), prefix + QStringLiteral("Footer"));
    footer->setMinimumHeight(hpx(40));
    m_rows->addWidget(footer, 0, Qt::AlignCenter);
    m_rows->addStretch(1);
    m_body->addWidget(m_scroll, 1);
    m_scroll->show();
    m_scroll->verticalScrollBar()->setValue(scrollValue);
}

// The notifier is held by a QPointer, so the mode reads as off once the notifier has been
// destroyed.
bool ScrollPagedPage::elder() const { return m_elder && m_elder->value(); }

int ScrollPagedPage::textPx(double normal, int large) const { return elder() ? large : sppx(normal); }

int ScrollPagedPage::rowPx(double normal, int large) const { return elder() ? large : hpx(normal); }

// Swaps the size inside the style sheet buildTableCell made, which keeps its colour and weight
// rules. A style without a "font-size:…px" entry stays unchanged.
QLabel *reportCell(const QString &text, CellAlign align, bool header, std::optional<QColor> color, int maxLines, int textPx)
{
    QLabel *label = buildTableCell(text, align, header, color, maxLines);
    static const QRegularExpression size(QStringLiteral("font-size:\\d+px"));
    QString style = label->styleSheet();
    style.replace(size, QStringLiteral("font-size:%1px").arg(textPx));
    label->setStyleSheet(style);
    return label;
}

QWidget *buildStripedRow(int index, bool stripe, int minHeight)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("reportRow"));
    // A plain QWidget paints a style sheet background only with this attribute. The #reportRow
    // selector keeps the fill and the line off the cells inside.
    row->setAttribute(Qt::WA_StyledBackground);
    const QString fill = stripe && index % 2 == 1 ? QString(pal::grey50) : QStringLiteral("white");
    row->setStyleSheet("#reportRow{background:%1;border-bottom:1px solid @grey200;}"_qss.arg(fill));
    row->setMinimumHeight(minHeight);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(wpx(8), hpx(4), wpx(8), hpx(4));
    line->setSpacing(wpx(6));
    return row;
}
