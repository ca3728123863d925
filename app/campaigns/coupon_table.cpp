/*
 * Shows coupons as a header and fixed-height rows in a scroll area. A cell is either a text or a
 * group of action buttons, and its flex value becomes the stretch of its column. The header and
 * the rows share the same widget class, margins and spacing, so columns line up only when both
 * give matching flex values. CouponTable::setRows rebuilds the whole list each time, and the
 * layout itself is the only record of the rows, which rowCount reads back.
 */
#include "campaigns/coupon_table.h"

#include "catalogue/elided_label.h"
#include "catalogue/flow_layout.h"
#include "ui/screen_adapt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton *actionButton(const QString &text, const char *name, const std::function<void()> &action, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(hpx(kCouponActionHeight));
    button->setStyleSheet(QStringLiteral("QPushButton{color:#1565C0;font-size:%1px;padding:0 %2px;border:none;}")
                              .arg(sppx(kCouponCellTextSize)).arg(wpx(6)));
    // Calling an empty std::function would throw, so a button without an action is shown but not
    // connected. The lambda holds its own copy of the action and does not depend on the row data
    // staying alive.
    if (action)
        QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

QWidget *cellWidget(const std::variant<CouponTableCell, CouponRowActions> &cell, QWidget *parent)
{
    if (const auto *actions = std::get_if<CouponRowActions>(&cell))
        return buildCouponActions(*actions, parent);
    return buildCouponCell(std::get<CouponTableCell>(cell), parent);
}

int flexOf(const std::variant<CouponTableCell, CouponRowActions> &cell)
{
    // Both cell types have a flex member, so one generic lambda serves them. Values below 1 are
    // raised to 1, which keeps every cell taking part in the sharing of the width.
    return std::visit([](const auto &c) { return std::max(1, c.flex); }, cell);
}

} // namespace

QWidget *buildCouponCell(const CouponTableCell &cell, QWidget *parent)
{
    auto *label = new ElidedLabel(std::max(1, cell.maxLines), parent);
    label->setObjectName(QStringLiteral("couponCell"));
    QFont font = label->font();
    font.setPixelSize(sppx(cell.emphasised ? kCouponEmphasisedTextSize : kCouponCellTextSize));
    font.setWeight(cell.header || cell.emphasised ? QFont::Bold : QFont::Medium);
    label->setFont(font);
    // The fallback colour is black at an alpha of 222 out of 255, about 87 percent.
    label->setTextColor(cell.colour.value_or(QColor(0, 0, 0, 222)));
    label->setText(cell.text);
    label->setToolTip(cell.text);
    // With Ignored the length of the text has no say in the width; the stretch decides it, and a
    // long text does not push the other columns aside.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QWidget *buildCouponActions(const CouponRowActions &actions, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    cell->setObjectName(QStringLiteral("couponActions"));
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QWidget(cell);
    auto *flow = new FlowLayout(buttons, wpx(2));
    flow->addWidget(actionButton(QStringLiteral("打印"), "couponPrint", actions.onPrint, buttons));
    flow->addWidget(actionButton(QStringLiteral("用量"), "couponUsage", actions.onUsage, buttons));
    if (actions.active)
        flow->addWidget(actionButton(QStringLiteral("作废"), "couponVoid", actions.onVoid, buttons));
    // The stretches above and below the buttons centre them vertically. The void button exists
    // only for active coupons.
    column->addStretch(1);
    column->addWidget(buttons);
    column->addStretch(1);
    return cell;
}

CouponTableRowWidget::CouponTableRowWidget(const CouponTableRow &row, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("couponRow"));
    setFixedHeight(hpx(kCouponRowHeight));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(wpx(8), 0, wpx(8), 0);
    layout->setSpacing(wpx(8));
    for (const auto &cell : row.cells) {
        QWidget *widget = cellWidget(cell, this);
        // A wrapped second line of buttons would be cut off by the fixed row height, so in a row
        // the actions keep one line's width and the text cells beside them elide instead.
        if (std::holds_alternative<CouponRowActions>(cell)) {
            int oneLine = 0;
            // findChildren also searches the inner widget that holds the buttons. Each button adds
            // its hinted width and one gap: hints of 40, 40 and 40 with a gap of 2 make 126.
            for (const QPushButton *button : widget->findChildren<QPushButton *>())
                oneLine += button->sizeHint().width() + wpx(2);
            widget->setMinimumWidth(oneLine);
        }
        layout->addWidget(widget, flexOf(cell));
    }
}

// m_list is constructed from m_content, so m_content has to be declared first in the class. It
// starts without a parent, and setWidget hands its ownership to the scroll area.
CouponTable::CouponTable(int contentWidth, QWidget *parent)
    : QScrollArea(parent), m_content(new QWidget), m_list(new QVBoxLayout(m_content))
{
    setObjectName(QStringLiteral("couponTable"));
    setFrameShape(QFrame::NoFrame);
    // The content keeps its own width instead of following the viewport, which lets the horizontal
    // scroll bar appear when the table is wider.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    setWidget(m_content);
    setContentWidth(contentWidth);
}

void CouponTable::setContentWidth(int width)
{
    m_content->setFixedWidth(std::max(1, width));
    // The scroll area does not resize the content itself, so its size has to be renewed after each
    // change of width or rows.
    m_content->adjustSize();
}

void CouponTable::setRows(const CouponTableRow &header, const std::vector<CouponTableRow> &rows)
{
    // takeAt hands over the layout item but not the widget, so both are released. The widgets go
    // through deleteLater because a rebuild may be started from a click on a button inside one of
    // these rows, which must outlive its own signal.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    auto divider = [this] {
        auto *line = new QFrame(m_content);
        line->setObjectName(QStringLiteral("couponDivider"));
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background:#E0E0E0;border:none;"));
        m_list->addWidget(line);
    };
    m_list->addWidget(new CouponTableRowWidget(header, m_content));
    for (const CouponTableRow &row : rows) {
        divider();
        m_list->addWidget(new CouponTableRowWidget(row, m_content));
    }
    m_content->adjustSize();
}

int CouponTable::rowCount() const
{
    int rows = 0;
    for (int i = 0; i < m_list->count(); ++i)
        if (qobject_cast<CouponTableRowWidget *>(m_list->itemAt(i)->widget()))
            ++rows;
    // Dividers are not counted and the header is taken off: three rows give four row widgets and a
    // result of 3. Before the first setRows the count is 0, and the clamp prevents -1.
    return std::max(0, rows - 1);
}
