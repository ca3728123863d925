#include "orders_tab/order_list_view.h"

#include "orders_tab/order_card.h"

#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QEvent>
#include <QHash>
#include <QScrollBar>

#include <algorithm>

namespace {

// Before the first card is measured: about a collapsed card of one client row and one amount.
int firstGuess() { return hpx(110); }

} // namespace

OrderListView::OrderListView(CardFactory factory, QWidget *footer, QWidget *parent)
    : QAbstractScrollArea(parent), m_factory(std::move(factory)), m_footer(footer), m_typical(firstGuess())
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The tab's background shows between and behind the cards.
    viewport()->setAutoFillBackground(false);
    m_footer->setParent(viewport());
    m_footer->hide();
}

OrderListView::~OrderListView() = default;

int OrderListView::contentWidth() const { return viewport()->width() - 2 * wpx(8); }

void OrderListView::setOrders(const std::vector<OrderPtr> &orders, bool showFooter)
{
    std::vector<Row> next;
    next.reserve(orders.size());
    // A page appended keeps every row before it: those are matched without a look-up.
    size_t same = 0;
    while (same < orders.size() && same < m_rows.size() && orders[same].get() == m_rows[same].order.get())
        ++same;
    for (size_t i = 0; i < same; ++i)
        next.push_back(std::move(m_rows[i]));
    QHash<const Order *, Row *> earlier;
    for (size_t i = same; i < m_rows.size(); ++i)
        earlier.insert(m_rows[i].order.get(), &m_rows[i]);
    for (size_t i = same; i < orders.size(); ++i) {
        Row row;
        row.order = orders[i];
        if (Row *was = earlier.value(orders[i].get())) {
            row.height = was->height;
            row.card = was->card;
            was->card = nullptr;
        }
        next.push_back(std::move(row));
    }
    for (size_t i = same; i < m_rows.size(); ++i)
        dropCard(m_rows[i]);
    m_rows = std::move(next);
    m_footerShown = showFooter;
    layoutRows();
}

void OrderListView::rebuildCards()
{
    for (Row &row : m_rows) {
        dropCard(row);
        row.height = -1;
    }
    m_typical = firstGuess();
    layoutRows();
}

std::vector<OrderCard *> OrderListView::cards() const
{
    std::vector<OrderCard *> built;
    for (const Row &row : m_rows)
        if (row.card)
            built.push_back(row.card);
    return built;
}

OrderCard *OrderListView::cardFor(const QString &orderId) const
{
    for (const Row &row : m_rows)
        if (row.card && row.order->id == orderId)
            return row.card;
    return nullptr;
}

void OrderListView::forgetHeight(const QString &orderId)
{
    for (Row &row : m_rows)
        if (!row.card && row.order->id == orderId)
            row.height = -1;
    scheduleLayout();
}

void OrderListView::resizeEvent(QResizeEvent *) { layoutRows(); }

void OrderListView::scrollContentsBy(int, int) { layoutRows(); }

bool OrderListView::eventFilter(QObject *watched, QEvent *event)
{
    // A card's contents changed size (expanding, its animation, a late style): measure again.
    if (event->type() == QEvent::LayoutRequest && watched != m_footer) {
        m_remeasure = true;
        scheduleLayout();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void OrderListView::scheduleLayout()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            layoutRows();
        },
        Qt::QueuedConnection);
}

int OrderListView::measure(OrderCard *card) const
{
    card->ensurePolished();
    const int height = card->hasHeightForWidth() ? card->heightForWidth(m_width) : -1;
    return height >= 0 ? height : card->sizeHint().height();
}

void OrderListView::ensureCard(Row &row)
{
    if (!row.card) {
        row.card = m_factory(row.order, viewport());
        row.card->installEventFilter(this);
    }
    if (row.height < 0) {
        row.height = measure(row.card);
        if (!row.card->isExpanded())
            m_typical = row.height;
    }
}

void OrderListView::dropCard(Row &row)
{
    if (!row.card)
        return;
    row.card->removeEventFilter(this);
    discardWidget(row.card);
    row.card = nullptr;
}

void OrderListView::layoutRows()
{
    if (m_inLayout) {
        m_again = true; // the scroll bar moved under the layout: once more with the new position
        return;
    }
    m_inLayout = true;
    // Setting the range can show or hide the scroll bar and so change the width: a few rounds at most.
    for (int round = 0; round < 4; ++round) {
        m_again = false;
        const int width = contentWidth();
        if (width != m_width) {
            m_width = width;
            for (Row &row : m_rows)
                row.height = -1;
        } else if (m_remeasure) {
            for (Row &row : m_rows)
                if (row.card)
                    row.height = measure(row.card);
        }
        m_remeasure = false;
        const int viewHeight = viewport()->height();
        if (width <= 0 || viewHeight <= 0)
            break;
        QScrollBar *bar = verticalScrollBar();
        const int value = bar->value();
        const int n = rowCount();

        // The anchor is the first row that reaches below the top of the viewport; it stays where it
        // is on screen while rows are measured.
        int anchor = 0;
        int anchorTop = 0;
        while (anchor < n && anchorTop + heightOf(m_rows[anchor]) <= value)
            anchorTop += heightOf(m_rows[anchor++]);
        const int offset = value - anchorTop;

        // Cards from a viewport's height above the viewport to one below it.
        int last = anchor - 1;
        for (int i = anchor, y = -offset; i < n && y < 2 * viewHeight; ++i) {
            ensureCard(m_rows[i]);
            y += heightOf(m_rows[i]);
            last = i;
        }
        int first = anchor;
        for (int i = anchor - 1, y = -offset; i >= 0 && y > -viewHeight; --i) {
            ensureCard(m_rows[i]);
            y -= heightOf(m_rows[i]);
            first = i;
        }
        int firstTop = 0;
        for (int i = 0; i < n; ++i) {
            if (i < first)
                firstTop += heightOf(m_rows[i]);
            if (m_rows[i].card && (i < first || i > last))
                dropCard(m_rows[i]);
        }
        int rowsBottom = firstTop;
        int newAnchorTop = firstTop;
        for (int i = first; i < n; ++i) {
            if (i == anchor)
                newAnchorTop = rowsBottom;
            rowsBottom += heightOf(m_rows[i]);
        }
        if (anchor >= n)
            newAnchorTop = rowsBottom;
        const int footerHeight = m_footerShown ? m_footer->sizeHint().height() : 0;
        const int total = rowsBottom + footerHeight + hpx(8);

        bar->setPageStep(viewHeight);
        bar->setSingleStep(px(40));
        bar->setRange(0, std::max(0, total - viewHeight));
        bar->setValue(newAnchorTop + offset);
        if (m_again && round < 3)
            continue;
        placeRows(first, last, firstTop);
        if (m_footerShown) {
            m_footer->setGeometry(wpx(8), rowsBottom - bar->value(), m_width, footerHeight);
            m_footer->show();
        } else {
            m_footer->hide();
        }
        break;
    }
    m_inLayout = false;
}

void OrderListView::placeRows(int first, int last, int firstTop)
{
    int top = firstTop - verticalScrollBar()->value();
    for (int i = first; i <= last; ++i) {
        Row &row = m_rows[i];
        const int height = heightOf(row);
        row.card->setGeometry(wpx(8), top, m_width, height);
        row.card->show();
        top += height;
    }
}
