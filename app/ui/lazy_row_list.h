#pragma once
// A scrolling column of rows of which only those in or near the viewport exist: the factory builds
// a row when it comes within the look-ahead (a quarter of a viewport unless set) of the view, and
// the list drops it once it is that far out again. A row's height is measured when it is built (at
// the current width); a row not built yet counts with the height last measured. So a page appended
// below the view builds only what comes into that band, and the row at the top of the viewport
// keeps its place while the rows around it are measured; a row that grows or shrinks moves the
// rows below it. An optional footer (owned by the list) follows the last row, centred.

#include <QAbstractScrollArea>
#include <QList>
#include <QMargins>
#include <QSet>

#include <functional>
#include <vector>

class LazyRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Builds the widget of row `index` (the list takes it and puts it on its viewport).
    using RowFactory = std::function<QWidget *(int index)>;
    explicit LazyRowList(RowFactory factory, QWidget *parent = nullptr);
    ~LazyRowList() override;

    // `count` rows, of which the first `kept` are the rows shown before, unchanged (a page
    // appended): they keep their widgets and heights. The others are built as they come into view.
    void setRows(int count, int kept);
    // One row for each entry: the entry is the index of the row shown before that it continues
    // (keeping its widget and height), or -1 for a new row. Rows no entry names go.
    void setRows(const std::vector<int> &previous);
    // Builds the rows that exist again (what they show changed), measuring them anew; the others
    // keep their heights until they are built.
    void refreshRows();
    // Drops every row widget and height (sizes or contents changed for all); the visible ones are
    // built again at once.
    void rebuildRows();
    // Row `index` changed height while it was not built.
    void forgetHeight(int index);
    // The row after the last (none: no footer); the previous footer goes.
    void setFooter(QWidget *footer);
    // A footer not shown takes no room.
    void setFooterShown(bool shown);
    QWidget *footer() const { return m_footer; }

    // Space kept around the rows and the footer inside the viewport.
    void setRowMargins(const QMargins &margins);
    // How far beyond the viewport, above and below, rows are built: in viewport heights.
    void setLookAhead(double viewports);
    // The height a row counts with before any has been measured.
    void setFirstGuess(int height);

    int rowCount() const { return int(m_rows.size()); }
    // The rows that exist now, in row order.
    QList<QWidget *> builtRows() const;
    // The widget of row `index` while it exists.
    QWidget *rowWidget(int index) const;

protected:
    // Whether a row just measured is the height rows not built yet count with.
    virtual bool isTypical(QWidget *row) const;

    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        QWidget *widget = nullptr;
        int height = -1;    // measured at m_width; -1 until then
        bool stale = false; // its height is that of a widget since dropped for a new one
    };

    void layoutRows();
    void scheduleLayout();
    void ensureRow(int index);
    void dropRow(Row &row);
    int measure(QWidget *widget) const;
    int heightOf(const Row &row) const { return row.height >= 0 ? row.height : m_typical; }
    int footerHeight() const;

    RowFactory m_factory;
    std::vector<Row> m_rows;
    QWidget *m_footer = nullptr;
    bool m_footerShown = true;
    QMargins m_margins;
    double m_lookAhead = 0.25;
    int m_firstGuess;
    int m_width = -1;
    int m_typical;
    unsigned m_epoch = 0; // counts changes of the rows and the footer
    bool m_inLayout = false;
    bool m_again = false;
    bool m_scheduled = false;
    QSet<QWidget *> m_remeasure; // rows whose contents asked for a new layout
};
