#pragma once
// The six typed tables of the report detail page. The cell rules are plain functions (a cell is
// a few styled lines), so they are read without a window; the table widget is a header over a
// list view whose rows are painted on demand, ending in a progress row while more may come.

#include "core/json.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QListView;

// One line of a cell: its own size (design units, before the page's text scale), weight, colour,
// strike-through, or drawn as a small badge.
struct DetailCellLine {
    QString text;
    double size = 13;
    int weight = QFont::Normal;
    QColor color = QColor::fromRgba(0xDD000000);
    bool strike = false;
    bool badge = false;
    QColor badgeFill;
    QColor badgeBorder;
};
using DetailCell = std::vector<DetailCellLine>;
using DetailRow = std::vector<DetailCell>;

struct DetailTableSpec {
    QString name;        // "PaymentLinesTable", ...
    QStringList titles;  // column titles
    std::vector<int> widths; // column proportions
};

// The table of a report type; none for any other type (the page shows "未知报表类型").
std::optional<DetailTableSpec> detailTableFor(const QString &reportType);
// The cells of one record in the table of the report type (empty for an unknown type).
DetailRow detailRowCells(const QString &reportType, const Json &record);

// A server date-time as local "yyyy-MM-dd HH:mm"; "-" for absent or empty; an unreadable text
// gives its part before the first "T" (formatDetailTime) or "-" (formatDetailTimeOrDash).
QString formatDetailTime(const Json &value);
QString formatDetailTimeOrDash(const Json &value);
// The text of all lines of a cell, joined by "\n" (what a reader of the table sees).
QString detailCellText(const DetailCell &cell);

class DetailRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<DetailRow> rows, bool hasMore);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const DetailRow *row(int index) const;
    bool isProgressRow(int index) const { return m_hasMore && index == int(m_rows.size()); }

private:
    std::vector<DetailRow> m_rows;
    bool m_hasMore = false;
};

// One of the six tables. Reports its scroll position: offset and largest offset in pixels.
class ReportDetailTable : public QWidget {
    Q_OBJECT
public:
    ReportDetailTable(DetailTableSpec spec, const QString &reportType, double fontScale, QWidget *parent = nullptr);
    void setRecords(const Json &records, bool hasMore);
    void setFontScale(double scale);
    const DetailTableSpec &spec() const { return m_spec; }
    DetailRowsModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    double fontScale() const { return m_scale; }

signals:
    void scrolled(int offset, int maxOffset);

private:
    void rebuildHeader();
    void placeProgressRow();
    DetailTableSpec m_spec;
    QString m_type;
    double m_scale;
    QWidget *m_header = nullptr;
    QListView *m_list = nullptr;
    DetailRowsModel *m_model = nullptr;
};

// The table for the report type, or the centred text "未知报表类型".
QWidget *buildReportDetailTable(const QString &reportType, const Json &records, bool hasMore, double fontScale,
                                QWidget *parent = nullptr);
