#include "ui/lazy_row_list.h"

#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace {

// Before the first row is measured: about one line of table cells.
int firstRowGuess() { return hpx(44); }

} // namespace

LazyRowList::LazyRowList(RowFactory factory, QWidget *parent)
    : QAbstractScrollArea(parent), m_factory(std::move(factory)), m_firstGuess(firstRowGuess()), m_typical(m_firstGuess)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

LazyRowList::~LazyRowList() = default;

void LazyRowList::setRows(int count, int kept)
{
    count = std::max(0, count);
    kept = std::clamp(kept, 0, std::min(count, rowCount()));
    std::vector<int> previous(size_t(count), -1);
    for (int i = 0; i < kept; ++i)
        previous[size_t(i)] = i;
    setRows(previous);
}

void LazyRowList::setRows(const std::vector<int> &previous)
{
    std::vector<Row> next(previous.size());
    for (size_t i = 0; i < previous.size(); ++i) {
        const int from = previous[i];
        if (from >= 0 && from < rowCount())
            next[i] = std::exchange(m_rows[size_t(from)], Row{}); // a second claim finds it empty
    }
    for (Row &row : m_rows)
        dropRow(row);
    m_rows = std::move(next);
    ++m_epoch;
    layoutRows();
}

void LazyRowList::rebuildRows()
{
    for (Row &row : m_rows) {
        dropRow(row);
        row = Row{};
    }
    m_typical = m_firstGuess;
    ++m_epoch;
    layoutRows();
}

void LazyRowList::forgetHeight(int index)
{
    if (index >= 0 && index < rowCount() && !m_rows[size_t(index)].widget)
        m_rows[size_t(index)].height = -1;
    scheduleLayout();
}

void LazyRowList::setFooterShown(bool shown)
{
    if (m_footerShown == shown)
        return;
    m_footerShown = shown;
    if (m_footer && !shown)
        m_footer->hide();
    // From the event loop: the rows are often set right after, and one layout serves both.
    ++m_epoch;
    scheduleLayout();
}

void LazyRowList::setRowMargins(const QMargins &margins)
{
    m_margins = margins;
    layoutRows();
}

void LazyRowList::setLookAhead(double viewports)
{
    m_lookAhead = std::max(0.0, viewports);
    layoutRows();
}

void LazyRowList::setFirstGuess(int height)
{
    m_firstGuess = std::max(1, height);
    m_typical = m_firstGuess;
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

QWidget *LazyRowList::rowWidget(int index) const
{
    return index >= 0 && index < rowCount() ? m_rows[size_t(index)].widget : nullptr;
}

bool LazyRowList::isTypical(QWidget *) const { return true; }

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
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(m_width) : -1;
    if (height < 0)
        height = widget->sizeHint().height();
    return std::max(height, widget->minimumHeight());
}

int LazyRowList::footerHeight() const
{
    return m_footer && m_footerShown ? std::max(m_footer->sizeHint().height(), m_footer->minimumHeight()) : 0;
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
        if (isTypical(row.widget))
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
        const int width = viewport()->width() - m_margins.left() - m_margins.right();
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
        const int value = bar->value() - m_margins.top(); // in the rows' own coordinates
        const int n = rowCount();

        // The anchor is the first row that reaches below the top of the viewport; it stays where
        // it is on screen while rows are measured.
        int anchor = 0;
        int anchorTop = 0;
        while (anchor < n && anchorTop + heightOf(m_rows[size_t(anchor)]) <= value)
            anchorTop += heightOf(m_rows[size_t(anchor++)]);
        const int offset = value - anchorTop;

        // Rows from the look-ahead above the viewport to the look-ahead below it (a quarter of a
        // viewport by default: enough for a scroll step, few enough to build in the frame in which
        // they come near).
        const int ahead = int(viewHeight * m_lookAhead);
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
        const int total = m_margins.top() + rowsBottom + footer + m_margins.bottom();

        bar->setPageStep(viewHeight);
        bar->setSingleStep(px(40));
        bar->setRange(0, std::max(0, total - viewHeight));
        bar->setValue(m_margins.top() + newAnchorTop + offset);
        if (m_epoch != epoch)
            continue; // the rows changed under the range: the indices above are stale
        if (m_again && round < 3)
            continue;
        const int contentTop = m_margins.top() - bar->value();
        int top = contentTop + firstTop;
        for (int i = first; i <= last; ++i) {
            Row &row = m_rows[size_t(i)];
            const int height = heightOf(row);
            row.widget->setGeometry(m_margins.left(), top, m_width, height);
            row.widget->show();
            top += height;
        }
        if (m_footer && m_footerShown) {
            const int footerWidth = std::min(m_width, std::max(m_footer->sizeHint().width(), m_footer->minimumWidth()));
            m_footer->setGeometry(m_margins.left() + (m_width - footerWidth) / 2, contentTop + rowsBottom, footerWidth, footer);
            m_footer->show();
        } else if (m_footer) {
            m_footer->hide();
        }
        placed = true;
    }
    m_inLayout = false;
    if (!placed || m_again)
        scheduleLayout();
}
