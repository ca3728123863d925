#include "ui/lazy_row_list.h"

#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// Before the first row is measured: about one line of table cells.
int firstRowGuess() { return hpx(44); }

} // namespace

LazyRowList::LazyRowList(RowFactory factory, QWidget *parent)
    : QAbstractScrollArea(parent), m_factory(std::move(factory)), m_typical(firstRowGuess())
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

LazyRowList::~LazyRowList() = default;

void LazyRowList::setRows(int count, int kept)
{
    count = std::max(0, count);
    kept = std::clamp(kept, 0, std::min(count, rowCount()));
    for (size_t i = size_t(kept); i < m_rows.size(); ++i)
        dropRow(m_rows[i]);
    m_rows.resize(size_t(count));
    for (size_t i = size_t(kept); i < m_rows.size(); ++i)
        m_rows[i] = Row{};
    ++m_epoch;
    layoutRows();
}

void LazyRowList::setFooter(QWidget *footer)
{
    if (m_footer == footer)
        return;
    if (m_footer) {
        m_footer->removeEventFilter(this);
        discardWidget(m_footer);
    }
    m_footer = footer;
    if (m_footer) {
        m_footer->setParent(viewport());
        m_footer->installEventFilter(this);
    }
    ++m_epoch;
    layoutRows();
}

void LazyRowList::refreshRows()
{
    // The heights stay until the new widgets are measured, so the row at the top keeps its place.
    for (Row &row : m_rows) {
        if (row.widget) {
            dropRow(row);
            row.stale = true;
        }
    }
    ++m_epoch;
    layoutRows();
}

QList<QWidget *> LazyRowList::builtRows() const
{
    QList<QWidget *> built;
    for (const Row &row : m_rows)
        if (row.widget)
            built << row.widget;
    return built;
}

void LazyRowList::resizeEvent(QResizeEvent *) { layoutRows(); }

void LazyRowList::scrollContentsBy(int, int) { layoutRows(); }

bool LazyRowList::eventFilter(QObject *watched, QEvent *event)
{
    // A row's contents changed size (a late style, a longer text): measure again.
    if (event->type() == QEvent::LayoutRequest && watched != m_footer && watched->isWidgetType()) {
        m_remeasure.insert(static_cast<QWidget *>(watched));
        scheduleLayout();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyRowList::scheduleLayout()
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

int LazyRowList::measure(QWidget *widget) const
{
    widget->ensurePolished();
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(m_width) : widget->sizeHint().height();
    return std::max(height, widget->minimumHeight());
}

int LazyRowList::footerHeight() const
{
    return m_footer ? std::max(m_footer->sizeHint().height(), m_footer->minimumHeight()) : 0;
}

void LazyRowList::ensureRow(int index)
{
    Row &row = m_rows[size_t(index)];
    if (!row.widget) {
        row.widget = m_factory(index);
        if (!row.widget)
            row.widget = new QWidget;
        row.widget->setParent(viewport());
        row.widget->installEventFilter(this);
        if (row.stale) {
            row.stale = false;
            row.height = -1;
        }
    }
    if (row.height < 0) {
        row.height = measure(row.widget);
        m_typical = row.height;
    }
}

void LazyRowList::dropRow(Row &row)
{
    if (!row.widget)
        return;
    m_remeasure.remove(row.widget);
    row.widget->removeEventFilter(this);
    discardWidget(row.widget);
    row.widget = nullptr;
}

void LazyRowList::layoutRows()
{
    if (m_inLayout) {
        m_again = true; // the scroll bar moved, or the rows changed, under the layout
        return;
    }
    m_inLayout = true;
    bool placed = false;
    // Setting the range moves the scroll bar and may change the rows (a further page asked for at
    // the end): a few rounds at most, then once more from the event loop.
    for (int round = 0; round < 4 && !placed; ++round) {
        m_again = false;
        const unsigned epoch = m_epoch;
        const int width = viewport()->width();
        if (width != m_width) {
            m_width = width;
            for (Row &row : m_rows)
                row.height = -1;
        } else if (!m_remeasure.isEmpty()) {
            for (Row &row : m_rows)
                if (row.widget && m_remeasure.contains(row.widget))
                    row.height = measure(row.widget);
        }
        m_remeasure.clear();
        const int viewHeight = viewport()->height();
        if (width <= 0 || viewHeight <= 0) {
            placed = true;
            break;
        }
        QScrollBar *bar = verticalScrollBar();
        const int value = bar->value();
        const int n = rowCount();

        // The anchor is the first row that reaches below the top of the viewport; it stays where
        // it is on screen while rows are measured.
        int anchor = 0;
        int anchorTop = 0;
        while (anchor < n && anchorTop + heightOf(m_rows[size_t(anchor)]) <= value)
            anchorTop += heightOf(m_rows[size_t(anchor++)]);
        const int offset = value - anchorTop;

        // Rows from a quarter of a viewport above the viewport to a quarter below it: enough for a
        // scroll step, few enough to build in the frame in which they come near.
        const int ahead = viewHeight / 4;
        int last = anchor - 1;
        for (int i = anchor, y = -offset; i < n && y < viewHeight + ahead; ++i) {
            ensureRow(i);
            y += heightOf(m_rows[size_t(i)]);
            last = i;
        }
        int first = anchor;
        for (int i = anchor - 1, y = -offset; i >= 0 && y > -ahead; --i) {
            ensureRow(i);
            y -= heightOf(m_rows[size_t(i)]);
            first = i;
        }
        int firstTop = 0;
        for (int i = 0; i < n; ++i) {
            Row &row = m_rows[size_t(i)];
            if (i < first)
                firstTop += heightOf(row);
            if (row.widget && (i < first || i > last))
                dropRow(row);
        }
        int rowsBottom = firstTop;
        int newAnchorTop = firstTop;
        for (int i = first; i < n; ++i) {
            if (i == anchor)
                newAnchorTop = rowsBottom;
            rowsBottom += heightOf(m_rows[size_t(i)]);
        }
        if (anchor >= n)
            newAnchorTop = rowsBottom;
        const int footer = footerHeight();
        const int total = rowsBottom + footer;

        bar->setPageStep(viewHeight);
        bar->setSingleStep(px(40));
        bar->setRange(0, std::max(0, total - viewHeight));
        bar->setValue(newAnchorTop + offset);
        if (m_epoch != epoch)
            continue; // the rows changed under the range: the indices above are stale
        if (m_again && round < 3)
            continue;
        int top = firstTop - bar->value();
        for (int i = first; i <= last; ++i) {
            Row &row = m_rows[size_t(i)];
            const int height = heightOf(row);
            row.widget->setGeometry(0, top, m_width, height);
            row.widget->show();
            top += height;
        }
        if (m_footer) {
            const int footerWidth = std::min(m_width, std::max(m_footer->sizeHint().width(), m_footer->minimumWidth()));
            m_footer->setGeometry((m_width - footerWidth) / 2, rowsBottom - bar->value(), footerWidth, footer);
            m_footer->show();
        }
        placed = true;
    }
    m_inLayout = false;
    if (!placed || m_again)
        scheduleLayout();
}
