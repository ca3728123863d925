#pragma once
// The rows and cells of the coupon tables (coupon list, redemption records): a row of cells laid
// out by their flex, a header row in bold, the print / usage / void buttons of a coupon, and the
// table itself as a vertical list with 1-high dividers in a horizontally scrollable area.

#include <QColor>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QVBoxLayout;

struct CouponTableCell {
    QString text;
    int flex = 1;       // share of the row's width against the other cells' flex
    bool header = false;
    std::optional<QColor> colour;
    int maxLines = 1;   // then cut with "…"
    bool emphasised = false; // the code cell of the coupon list
    // Never cut (one line): its column is as wide as its longest such text, and the other
    // columns share what is left by their flex.
    bool whole = false;
};

// The action buttons of a coupon row; its text is not shown.
struct CouponRowActions : CouponTableCell {
    bool active = false; // the coupon may still be voided: "作废" is offered
    std::function<void()> onPrint;
    std::function<void()> onUsage;
    std::function<void()> onVoid;
};

// Plain cells and at most one actions cell, left to right.
struct CouponTableRow {
    std::vector<std::variant<CouponTableCell, CouponRowActions>> cells;
};

// The cell sizes, in design pixels before screen scaling.
inline constexpr int kCouponRowHeight = 48;
inline constexpr int kCouponCellTextSize = 14;
inline constexpr int kCouponEmphasisedTextSize = 18;
inline constexpr int kCouponActionHeight = 30;

// The sizes a table is drawn at, in device-independent pixels: the design sizes above scaled to
// the screen, or fixed larger ones in the large-print mode.
struct CouponTableSizes {
    int rowHeight;
    int cellText;
    int emphasisedText;
    int actionHeight;
    int actionText;
    int actionPadding;
    int cellGap;

    static CouponTableSizes of(bool largePrint);
};

// One plain cell: elided text, the emphasised size in bold when emphasised, else the cell size,
// bold for a header, else medium.
QWidget *buildCouponCell(const CouponTableCell &cell, QWidget *parent = nullptr,
                         const CouponTableSizes &sizes = CouponTableSizes::of(false));
// The compact buttons "打印", "用量" and, when active, "作废", wrapping in a narrow cell.
QWidget *buildCouponActions(const CouponRowActions &actions, QWidget *parent = nullptr,
                            const CouponTableSizes &sizes = CouponTableSizes::of(false));

// One row at the fixed row height.
class CouponTableRowWidget : public QWidget {
    Q_OBJECT
public:
    explicit CouponTableRowWidget(const CouponTableRow &row, QWidget *parent = nullptr,
                                  const CouponTableSizes &sizes = CouponTableSizes::of(false));

    QWidget *cell(int index) const; // null past the last cell

private:
    std::vector<QWidget *> m_cells;
};

// The header row and one row per record, separated by dividers; the screen gives the width of
// the content, which scrolls sideways when the view is narrower.
class CouponTable : public QScrollArea {
    Q_OBJECT
public:
    explicit CouponTable(int contentWidth, QWidget *parent = nullptr);

    void setRows(const CouponTableRow &header, const std::vector<CouponTableRow> &rows);
    void setContentWidth(int width);
    int rowCount() const; // the records' rows, without the header

    // The large-print mode: a change rebuilds the shown rows at the other sizes.
    void setLargePrint(bool on);
    bool largePrint() const { return m_largePrint; }

private:
    void build();
    void fitContent();

    QWidget *m_content;
    int m_contentWidth = 1;
    int m_rowsMinimum = 0; // what the rows' fixed and whole columns need
    QVBoxLayout *m_list;
    bool m_largePrint = false;
    CouponTableRow m_header;
    std::vector<CouponTableRow> m_rows;
};
