#pragma once
// A scrolling grid of painted tiles. Only the visible tiles are painted, so a grid of thousands of
// products or brands opens and filters without building a widget per tile.

#include <QAbstractScrollArea>

#include <functional>

class TileGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TileGridView(QWidget *parent = nullptr);

    // Columns for a viewport width in logical pixels, and the width-to-height ratio of a tile.
    std::function<int(int width)> columnsFor = [](int) { return 2; };
    std::function<double(int columns)> aspectFor = [](int) { return 1.0; };
    // Paints tile `index` in `rect`; `hovered` while the pointer is over it.
    std::function<void(QPainter &, int index, const QRect &rect, bool hovered)> paintTile;
    // A tap on tile `index` at `pos` relative to the tile's top-left corner.
    std::function<void(int index, const QPoint &pos, const QSize &tileSize)> onTap;

    void setCount(int count);
    int count() const { return m_count; }
    void setSpacing(int spacing);

    int columns() const;
    QSize tileSize() const;
    // The tile's rectangle in viewport coordinates (after scrolling it into view when asked).
    QRect tileRect(int index) const;
    void ensureVisible(int index);
    void scrollToTop();
    void refresh(); // repaint with the same tiles

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateScrollRange();
    int indexAt(const QPoint &pos) const;

    int m_count = 0;
    int m_spacing = 8;
    int m_hovered = -1;
};
