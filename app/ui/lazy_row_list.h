#pragma once
// A scrolling column of rows of which only those in or near the viewport exist: the factory builds
// a row when it comes within a quarter of a viewport of the view, and the list drops it once it
// is that far out again. A row's height is measured when it is built (at the current width); a row
// not built yet counts with the height last measured. So a page appended below the view builds
// only what comes into that band, and the row at the top of the viewport keeps its place while
// the rows around it are measured. An optional footer (owned by the list) follows the last row,
// centred.

#include <QAbstractScrollArea>
#include <QList>
#include <QSet>

#include <functional>
#include <vector>

class LazyRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Builds the widget of row `index` (without a parent; the list takes it).
    using RowFactory = std::function<QWidget *(int index)>;
    explicit LazyRowList(RowFactory factory, QWidget *parent = nullptr);
    ~LazyRowList() override;

    // `count` rows, of which the first `kept` are the rows shown before, unchanged (a page
    // appended): they keep their widgets and heights. The others are built as they come into view.
    void setRows(int count, int kept);
    // Builds the rows that exist again (what they show changed), measuring them anew; the others
    // keep their heights until they are built.
    void refreshRows();
    // The row after the last (none: no footer); the previous footer goes.
    void setFooter(QWidget *footer);

    int rowCount() const { return int(m_rows.size()); }
    // The rows that exist now, in row order.
    QList<QWidget *> builtRows() const;

protected:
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
    int m_width = -1;
    int m_typical;
    unsigned m_epoch = 0; // counts changes of the rows and the footer
    bool m_inLayout = false;
    bool m_again = false;
    bool m_scheduled = false;
    QSet<QWidget *> m_remeasure; // rows whose contents asked for a new layout
};
