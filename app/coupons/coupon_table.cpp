/*
 * Draws coupon rows as widgets in a scrollable list and keeps their columns aligned, although each
 * row has a layout of its own. setRows and setLargePrint store their input and call build, which
 * makes all the rows anew, then sets equal minimum widths per column across header and records,
 * and last lets fitContent widen the content if those minimums need it. Alignment rests on the
 * cell index: the same index means the same column in every row.
 */
#include "coupons/coupon_table.h"

#include "ui/elided_label.h"
#include "ui/flow_layout.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

QPushButton *actionButton(const QString &text, const char *name, const std::function<void()> &action,
                          const CouponTableSizes &sizes, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(sizes.actionHeight);
    button->setStyleSheet("QPushButton{color:@blue800;font-size:%1px;padding:0 %2px;border:none;}"_qss
                              .arg(sizes.actionText).arg(sizes.actionPadding));
    // The action is copied into the connection, so the button does not depend on the row data it
    // came from. An empty action leaves the button unconnected, as calling an empty std::function
    // would throw.
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

QWidget *cellWidget(const std::variant<CouponTableCell, CouponRowActions> &cell, const CouponTableSizes &sizes,
                    QWidget *parent)
{
    if (const auto *actions = std::get_if<CouponRowActions>(&cell))
        return buildCouponActions(*actions, parent, sizes);
    return buildCouponCell(std::get<CouponTableCell>(cell), parent, sizes);
}

int flexOf(const std::variant<CouponTableCell, CouponRowActions> &cell)
{
    // One lambda serves both variant types because CouponRowActions inherits flex from
    // CouponTableCell. Values below 1 are raised to 1, so that a cell with a flex of 0 still gets
    // a share of the width.
    return std::visit([](const auto &c) { return std::max(1, c.flex); }, cell);
}

} // namespace

CouponTableSizes CouponTableSizes::of(bool largePrint)
{
    // Large print keeps the body text at 18 like the other large-print tables, the code at 22.
    if (largePrint)
        return {.rowHeight = 60, .cellText = 18, .emphasisedText = 22, .actionHeight = 40, .actionText = 18,
                .actionPadding = 8, .cellGap = 10};
    return {.rowHeight = hpx(kCouponRowHeight), .cellText = sppx(kCouponCellTextSize),
            .emphasisedText = sppx(kCouponEmphasisedTextSize), .actionHeight = hpx(kCouponActionHeight),
            .actionText = sppx(kCouponCellTextSize), .actionPadding = wpx(6), .cellGap = wpx(8)};
}

QWidget *buildCouponCell(const CouponTableCell &cell, QWidget *parent, const CouponTableSizes &sizes)
{
    auto *label = new ElidedLabel(std::max(1, cell.maxLines), parent);
    label->setObjectName(QStringLiteral("couponCell"));
    QFont font = label->font();
    font.setPixelSize(cell.emphasised ? sizes.emphasisedText : sizes.cellText);
    font.setWeight(cell.header || cell.emphasised ? QFont::Bold : QFont::Medium);
    label->setFont(font);
    label->setTextColor(cell.colour.value_or(QColor(pal::blackA87)));
    label->setText(cell.text);
    label->setToolTip(cell.text);
    // Ignored keeps the text's own length out of the layout. Otherwise a long name would widen its
    // cell in one row only and the columns would no longer line up.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QWidget *buildCouponActions(const CouponRowActions &actions, QWidget *parent, const CouponTableSizes &sizes)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("couponActions"));
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QWidget(cell);
    auto *flow = new FlowLayout(buttons, wpx(2));
    flow->addWidget(actionButton(QStringLiteral("打印"), "couponPrint", actions.onPrint, sizes, buttons));
    flow->addWidget(actionButton(QStringLiteral("用量"), "couponUsage", actions.onUsage, sizes, buttons));
    if (actions.active)
        flow->addWidget(actionButton(QStringLiteral("作废"), "couponVoid", actions.onVoid, sizes, buttons));
    // The stretches before and after hold the buttons at mid-height in the row.
    column->addStretch(1);
    column->addWidget(buttons);
    column->addStretch(1);
    return cell;
}

CouponTableRowWidget::CouponTableRowWidget(const CouponTableRow &row, QWidget *parent, const CouponTableSizes &sizes)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("couponRow"));
    setFixedHeight(sizes.rowHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(sizes.cellGap, 0, sizes.cellGap, 0);
    layout->setSpacing(sizes.cellGap);
    for (const auto &cell : row.cells) {
        // Every cell is stored, including the actions cell, so an index in m_cells equals the
        // index in row.cells; build relies on this.
        m_cells.push_back(cellWidget(cell, sizes, this));
        layout->addWidget(m_cells.back(), flexOf(cell));
    }
}

QWidget *CouponTableRowWidget::cell(int index) const
{
    // Null for a negative index as well, and for a row with fewer cells than another; build tests
    // for it before setting widths.
    return index >= 0 && index < static_cast<int>(m_cells.size()) ? m_cells[static_cast<size_t>(index)] : nullptr;
}

// m_list is constructed on m_content, so m_content has to stay declared before it in the class.
CouponTable::CouponTable(int contentWidth, QWidget *parent)
    : QScrollArea(parent), m_content(new QWidget), m_list(new QVBoxLayout(m_content))
{
    setObjectName(QStringLiteral("couponTable"));
    setFrameShape(QFrame::NoFrame);
    // The content's width is set by fitContent; a resizable scroll area would size it to the
    // viewport instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    setWidget(m_content);
    setContentWidth(contentWidth);
}

void CouponTable::setContentWidth(int width)
{
    m_contentWidth = width;
    fitContent();
}

// The width the screen gives, or more when the columns that must stay whole need it (it scrolls).
void CouponTable::fitContent()
{
    // With a given width of 1100 and rows that need 1180 the content becomes 1180 and scrolls. The
    // 1 keeps the width positive when a caller passes zero or less.
    m_content->setFixedWidth(std::max({1, m_contentWidth, m_rowsMinimum}));
    // The scroll area does not resize its content, so the height has to be brought up to date here
    // after the rows change.
    m_content->adjustSize();
}

void CouponTable::setRows(const CouponTableRow &header, const std::vector<CouponTableRow> &rows)
{
    // Copies are kept because setLargePrint builds the same rows again without the caller.
    m_header = header;
    m_rows = rows;
    build();
}

void CouponTable::setLargePrint(bool on)
{
    if (on == m_largePrint)
        return;
    m_largePrint = on;
    build();
}

void CouponTable::build()
{
    const CouponTableSizes sizes = CouponTableSizes::of(m_largePrint);
    const CouponTableRow &header = m_header;
    const std::vector<CouponTableRow> &rows = m_rows;
    clearLayout(m_list);
    auto divider = [this] {
        auto *line = new QFrame(m_content);
        line->setObjectName(QStringLiteral("couponDivider"));
        line->setFixedHeight(1);
        line->setStyleSheet("background:@grey300;border:none;"_qss);
        m_list->addWidget(line);
    };
    // The header takes index 0 and the records follow in order. The list all, further down, is
    // filled the same way, so built[r] is the widget of all[r].
    std::vector<CouponTableRowWidget *> built{new CouponTableRowWidget(header, m_content, sizes)};
    m_list->addWidget(built.back());
    for (const CouponTableRow &row : rows) {
        divider();
        built.push_back(new CouponTableRowWidget(row, m_content, sizes));
        m_list->addWidget(built.back());
    }
    // A wrapped second line of buttons would be cut off by the fixed row height, so the actions
    // column keeps the width of all three buttons in every row (the header too, to stay aligned)
    // and the text cells beside it elide instead.
    std::optional<int> actionsColumn;
    // Stops at the first actions cell found and takes its index as the column for all rows.
    // Without records there is none, and no width is reserved.
    for (const CouponTableRow &row : rows)
        for (size_t i = 0; i < row.cells.size() && !actionsColumn; ++i)
            if (std::holds_alternative<CouponRowActions>(row.cells[i]))
                actionsColumn = static_cast<int>(i);
    if (actionsColumn) {
        // A sample button is made only to be measured and has no parent, so the unique_ptr deletes
        // it. It can stand for all three because each label has two characters.
        std::unique_ptr<QPushButton> sample(actionButton(QStringLiteral("作废"), "couponVoid", {}, sizes, nullptr));
        // For a button 40 wide and a gap of 2 this gives 3 * 42 = 126, one gap more than the two
        // that lie between three buttons.
        const int width = 3 * (sample->sizeHint().width() + wpx(2));
        for (CouponTableRowWidget *row : built)
            if (QWidget *cell = row->cell(*actionsColumn))
                cell->setMinimumWidth(width);
    }
    // Columns of texts that must show whole (dates, codes) keep the width of their longest text,
    // in every row, so that the columns stay aligned; the other columns give up the room.
    std::vector<const CouponTableRow *> all{&header};
    for (const CouponTableRow &row : rows)
        all.push_back(&row);
    std::map<int, int> wholeWidths;
    // Each text is measured with the font of its own label, as emphasised cells are larger than
    // the others. Texts 118 and 131 wide give their column 133, with 2 to spare against eliding.
    // Cells not marked whole do not count, so a long title alone does not widen a column.
    for (size_t r = 0; r < all.size(); ++r)
        for (size_t i = 0; i < all[r]->cells.size(); ++i)
            if (const auto *cell = std::get_if<CouponTableCell>(&all[r]->cells[i]); cell && cell->whole)
                if (QWidget *shown = built[r]->cell(static_cast<int>(i)))
                    wholeWidths[static_cast<int>(i)] = std::max(wholeWidths[static_cast<int>(i)],
                                                                shown->fontMetrics().horizontalAdvance(cell->text) + 2);
    // Takes the larger of the two widths, so that a minimum already set for the actions column is
    // not lowered.
    for (const auto &[column, width] : wholeWidths)
        for (CouponTableRowWidget *row : built)
            if (QWidget *cell = row->cell(column))
                cell->setMinimumWidth(std::max(cell->minimumWidth(), width));
    // Starts from 0 so that the content can shrink again when the new rows need less. A row's
    // minimum includes its margins and gaps, while cells without a set minimum width add nothing.
    m_rowsMinimum = 0;
    for (CouponTableRowWidget *row : built)
        m_rowsMinimum = std::max(m_rowsMinimum, row->minimumSizeHint().width());
    fitContent();
}

int CouponTable::rowCount() const
{
    // Dividers share the layout with the rows, so only row widgets are counted and the header is
    // taken off. Before the first setRows the layout is empty, and the maximum turns -1 into 0.
    int rows = 0;
    for (int i = 0; i < m_list->count(); ++i)
        if (qobject_cast<CouponTableRowWidget *>(m_list->itemAt(i)->widget()))
            ++rows;
    return std::max(0, rows - 1);
}
