/*
 * Lays out equal tiles in a vertically scrolling grid and finds their positions by arithmetic, so
 * the tiles need no child widgets. columns() and tileSize() derive the geometry from the viewport
 * width on each call. tileRect() turns an index into a rectangle and indexAt() does the reverse
 * for the mouse, so the two must keep the same formula. Changes of count, spacing or size
 * recompute the scroll range. Painting and taps go to the paintTile and onTap callbacks, which may
 * be unset.
 */
#include "catalogue/tile_grid_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

TileGridView::TileGridView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(24);
}

void TileGridView::setCount(int count)
{
    m_count = std::max(0, count);
    // The old hovered index may now mean another tile, so it is dropped until the mouse moves
    // again.
    m_hovered = -1;
    updateScrollRange();
    viewport()->update();
}

void TileGridView::setSpacing(int spacing)
{
    m_spacing = std::max(0, spacing);
    updateScrollRange();
    viewport()->update();
}

int TileGridView::columns() const
{
    // A callback result below 1 is raised to 1, since the layout divides by this number.
    return std::max(1, columnsFor(viewport()->width()));
}

QSize TileGridView::tileSize() const
{
    const int cols = columns();
    // There is a gap at both outer edges as well as between tiles: a width of 600, spacing 8 and 3
    // columns give (600 - 32) / 3 = 189.
    const int width = std::max(1, (viewport()->width() - m_spacing * (cols + 1)) / cols);
    const double aspect = std::max(0.1, aspectFor(cols));
    return {width, std::max(1, int(width / aspect))};
}

QRect TileGridView::tileRect(int index) const
{
    const int cols = columns();
    const QSize size = tileSize();
    const int row = index / cols, col = index % cols;
    const int x = m_spacing + col * (size.width() + m_spacing);
    const int y = m_spacing + row * (size.height() + m_spacing) - verticalScrollBar()->value();
    return {QPoint(x, y), size};
}

void TileGridView::ensureVisible(int index)
{
    const QRect r = tileRect(index);
    QScrollBar *bar = verticalScrollBar();
    // Scrolls just far enough to leave one spacing above the tile; the scroll bar clamps values
    // outside its range.
    if (r.top() < 0)
        bar->setValue(bar->value() + r.top() - m_spacing);
    else if (r.bottom() > viewport()->height())
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + m_spacing);
}

void TileGridView::scrollToTop()
{
    verticalScrollBar()->setValue(0);
}

void TileGridView::refresh()
{
    viewport()->update();
}

void TileGridView::updateScrollRange()
{
    const int cols = columns();
    // Rounds up so that a part-filled last row counts: 7 tiles in 3 columns give 3 rows.
    const int rows = (m_count + cols - 1) / cols;
    const int content = m_spacing + rows * (tileSize().height() + m_spacing);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

int TileGridView::indexAt(const QPoint &pos) const
{
    const int cols = columns();
    const QSize size = tileSize();
    const int y = pos.y() + verticalScrollBar()->value() - m_spacing;
    const int x = pos.x() - m_spacing;
    if (x < 0 || y < 0)
        return -1;
    const int col = x / (size.width() + m_spacing), row = y / (size.height() + m_spacing);
    // The remainder tells where in a tile-plus-gap cell the point lies; a point in the gap hits no
    // tile.
    if (col >= cols || x % (size.width() + m_spacing) >= size.width()
        || y % (size.height() + m_spacing) >= size.height())
        return -1;
    const int index = row * cols + col;
    return index < m_count ? index : -1;
}

void TileGridView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (!paintTile || m_count == 0)
        return;
    const int cols = columns();
    const QSize size = tileSize();
    const int rowHeight = size.height() + m_spacing;
    const int scroll = verticalScrollBar()->value();
    const int firstRow = std::max(0, (scroll - m_spacing) / rowHeight);
    const int lastRow = (scroll + viewport()->height()) / rowHeight;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 0; col < cols; ++col) {
            const int index = row * cols + col;
            // Indexes rise through both loops, so the first one past the end finishes the
            // painting.
            if (index >= m_count)
                return;
            painter.save();
            paintTile(painter, index, tileRect(index), index == m_hovered);
            painter.restore();
        }
    }
}

void TileGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void TileGridView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int index = indexAt(pos);
    if (index >= 0 && onTap)
        onTap(index, pos - tileRect(index).topLeft(), tileSize());
}

void TileGridView::mouseMoveEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    if (index != m_hovered) {
        m_hovered = index;
        viewport()->update();
    }
}

void TileGridView::leaveEvent(QEvent *event)
{
    m_hovered = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

bool TileGridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize)
        updateScrollRange();
    return QAbstractScrollArea::viewportEvent(event);
}
