/*
 * Keeps a paged list in m_state and draws it again from there after each change. load() fetches
 * the first page or the next one, marks the state as loading, renders, awaits the answer and
 * renders once more; scrolling near the end asks for the next page. Load tags let a reload
 * overtake a page still on its way, whose answer is then ignored. addBody must run before rows can
 * be shown, since without a body render() draws only the controls.
 */
#include "backoffice/paged_list.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/lazy_row_list.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

PagedListPage::PagedListPage(Texts texts, const ElderModeNotifier *elder, QWidget *parent)
    : QWidget(parent), m_texts(std::move(texts)), m_elder(elder)
{
    if (elder)
        connect(elder, &ElderModeNotifier::changed, this, [this] { render(); });
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    m_column->setSpacing(hpx(8));
}

void PagedListPage::addBody()
{
    auto *bodyHost = new QWidget(this);
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(bodyHost, 1);
    // Rows are built on demand from the state at that moment. An index past its end gets a blank
    // widget, as reading beyond the array would be undefined.
    m_list = new LazyRowList(
        [this](int index) {
            const Json &rows = m_state.rows;
            return size_t(index) < rows.size() ? buildRow(rows[size_t(index)], index) : new QWidget;
        },
        bodyHost);
    m_list->setObjectName(m_texts.prefix + QStringLiteral("Scroll"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // White by its palette: a style sheet here would reach every cell of every row.
    QPalette white = m_list->viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_list->viewport()->setPalette(white);
    m_list->viewport()->setAutoFillBackground(true);
    m_list->hide();
    watchScrollArea(m_list);
}

void PagedListPage::watchScrollArea(QAbstractScrollArea *area)
{
    m_scroll = area;
    // A scroll asks, not a change of the content's size (a banner shown above, a page landed), and it
    // is checked once the layout has settled: a list still taking its size may look scrolled to its end.
    auto check = [this] {
        // A burst of scroll steps leads to a single check; the flag is cleared before onScroll so
        // that later steps can queue another.
        if (m_scrollCheckPending)
            return;
        m_scrollCheckPending = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollCheckPending = false;
            onScroll();
        });
    };
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, check);
}

void PagedListPage::startFirstLoad()
{
    // Runs from the event loop, after the calling code, a constructor included, has finished. With
    // this page as context the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        render();
        spawnGuarded(load(true));
    });
}

void PagedListPage::onScroll()
{
    if (!m_scroll)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // A maximum of 0 means that everything fits or nothing is laid out yet; the test below would
    // then always hold.
    if (!m_scroll->isVisible() || bar->maximum() <= 0)
        return;
    // With a distance of 200 and a maximum of 1000, loading starts at position 800. Repeated
    // triggers are harmless, as load(false) returns while a load is running.
    if (bar->value() + m_loadMoreDistance >= bar->maximum())
        spawnGuarded(load(false));
}

QCoro::Task<> PagedListPage::load(bool reset)
{
    // The coroutine can outlive the page, so after the await this pointer is tested before any
    // member is touched.
    QPointer<PagedListPage> self(this);
    if (reset) {
        if (m_state.loading)
            co_return; // the reload under way stands
        m_state = PagedListState{};
        m_state.loading = true;
        m_replaced = true;
        if (m_list)
            m_list->setRows(0, 0); // before anything can lay out the rows just dropped
        resetExtras();
        if (m_scroll)
            m_scroll->verticalScrollBar()->setValue(0); // the fresh list starts at its top
    } else {
        if (m_state.loading || m_state.loadingMore || !m_state.hasMore)
            co_return;
        m_state.loadingMore = true;
    }
    // A reload supersedes a further page still out: its rows were just dropped.
    const LoadTag tag = reset ? m_tags.begin() : m_tags.join();
    // A refusal ends the load without a request. The flags set above must be cleared, or every
    // later load would return at once.
    if (const std::optional<QString> refused = refusal()) {
        m_state.loading = false;
        m_state.loadingMore = false;
        m_state.error = refused;
        renderPaging();
        emit loadFinished();
        co_return;
    }
    renderPaging();
    // The number is fixed before the wait and advanced only once the page's rows are in, so a
    // failed page is asked for again.
    const int page = m_state.nextPage;
    std::exception_ptr failure;
    try {
        auto task = fetch(page);
        const Json answer = co_await task;
        if (!self)
            co_return;
        // The loading flags now belong to the newer load and stay untouched; listeners still get
        // their signal for this one.
        if (!tag) {
            emit loadFinished();
            co_return;
        }
        const Json rows = rowsOf(answer);
        if (reset) {
            m_state.rows = rows;
            // Set again because the render before the fetch, finding no rows, has cleared it.
            m_replaced = true;
        } else
            for (const Json &row : rows)
                m_state.rows.push_back(row);
        // The order matters: the total may fall back on the rows held, and moreAfter compares
        // both. With 400 of 450 rows held there is more; without a total, held and total are equal
        // and paging stops.
        m_state.total = totalOf(answer, static_cast<qint64>(m_state.rows.size()));
        m_state.hasMore = moreAfter(static_cast<qint64>(rows.size()));
        m_state.nextPage = page + 1;
        takeAnswer(answer, reset);
        m_state.loading = false;
        m_state.loadingMore = false;
    } catch (...) {
        // Anything thrown while the answer is being read lands here as well, not just a failed
        // request.
        failure = std::current_exception();
    }
    if (failure) {
        if (!self)
            co_return;
        if (!tag) {
            emit loadFinished();
            co_return;
        }
        m_state.loading = false;
        m_state.loadingMore = false;
        takeFailure(failure, reset);
    }
    renderPaging();
    emit loadFinished();
}

void PagedListPage::renderPaging()
{
    // Tells render() that only the loading state or the rows changed, so it may keep the header
    // and the rows already built.
    m_paging = true;
    render();
    m_paging = false;
}

qint64 PagedListPage::totalOf(const Json &answer, qint64 held)
{
    const qint64 total = intOrZero(valueAt(answer, "total"));
    return total > 0 ? total : held;
}

bool PagedListPage::moreAfter(qint64 received) const
{
    Q_UNUSED(received)
    return static_cast<qint64>(m_state.rows.size()) < m_state.total;
}

void PagedListPage::takeFailure(std::exception_ptr failure, bool reset)
{
    // The stored text is displayed only while the list is empty; when a further page fails, the
    // rows stay and the toast alone tells of it.
    Q_UNUSED(reset)
    m_state.error = failureText(failure);
    Overlay::toast(this, m_texts.failureToast);
}

QString PagedListPage::failureText(std::exception_ptr failure) const
{
    return errorText(failure);
}

void PagedListPage::render()
{
    renderControls();
    if (!m_body)
        return; // the list draws itself
    const QString prefix = m_texts.prefix;
    if (m_state.rows.empty()) {
        // The row list lives across renders: its position is the paging trigger, its rows the ones built.
        m_body->removeWidget(m_list);
        clearLayout(m_body);
        m_bodyHoldsRows = false;
        m_list->hide();
        m_list->setRows(0, 0);
        m_replaced = false;
        if (m_state.loading) {
            m_body->addWidget(new ProgressRing(wpx(32), QColor(pal::blueGrey700)), 1, Qt::AlignCenter);
        } else if (m_state.error) {
            auto *retry = makeButton(QStringLiteral("重试"), prefix + QStringLiteral("Retry"));
            connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
            m_body->addStretch(1);
            m_body->addWidget(makeHint(QStringLiteral("加载失败: ") + *m_state.error, prefix + QStringLiteral("Error")));
            m_body->addWidget(retry, 0, Qt::AlignCenter);
            m_body->addStretch(1);
        } else {
            m_body->addWidget(makeHint(m_texts.empty, prefix + QStringLiteral("Empty")), 1);
        }
        return;
    }
    // A load changes neither the header nor what the built rows show: it only adds rows (or replaces
    // them all) and turns the footer.
    if (!m_paging || !m_bodyHoldsRows) {
        m_body->removeWidget(m_list);
        clearLayout(m_body);
        // The header sits above the list: keep its columns over those beside the scroll bar.
        if (QWidget *header = buildHeaderRow()) {
            if (QLayout *line = header->layout()) {
                const QMargins m = line->contentsMargins();
                line->setContentsMargins(m.left(), m.top(), m.right() + m_list->verticalScrollBar()->sizeHint().width(), m.bottom());
            }
            m_body->addWidget(header);
        }
        m_body->addWidget(m_list, 1);
        m_bodyHoldsRows = true;
    }
    QWidget *footer = nullptr;
    if (m_state.loadingMore)
        footer = new ProgressRing(wpx(20), QColor(pal::blueGrey700));
    else
        footer = makeHint(m_state.hasMore ? QStringLiteral("下拉加载更多") : QStringLiteral("已加载全部"), prefix + QStringLiteral("Footer"));
    footer->setMinimumHeight(hpx(40));
    const int count = static_cast<int>(m_state.rows.size());
    // The second value is 0 after a replacement, else the previous row count: growing from 200 to
    // 400 rows passes 400 and 200.
    m_list->setRows(count, m_replaced ? 0 : m_list->rowCount());
    // Outside a load the count may be unchanged while the look is not, so the rows are refreshed
    // explicitly.
    if (!m_paging && !m_replaced)
        m_list->refreshRows();
    m_replaced = false;
    m_list->setFooter(footer);
    m_list->show();
}

bool PagedListPage::elder() const { return m_elder && m_elder->value(); }

// Only the normal size is scaled; the large one is already in pixels.
int PagedListPage::textPx(double normal, int large) const { return elder() ? large : sppx(normal); }

int PagedListPage::rowPx(double normal, int large) const { return elder() ? large : hpx(normal); }

// The text returned becomes the list's error, and load() then sends no request.
std::optional<QString> ShopPagedListPage::refusal() const
{
    if (!m_env.hasShop())
        return QStringLiteral("未选择门店");
    return std::nullopt;
}
