/*
 * Shows the cart as a header band over either a scrolling list of rows or an empty notice, in a
 * standard or a large-print column set chosen at construction. Each setLines call throws the rows
 * away and builds them again from the JSON lines, which keeps the index held by a row's delete
 * button equal to its position in the cart. Header and rows are laid out by flex numbers alone, so
 * the two lists of numbers must match column for column. Every cell also carries its full text as
 * a property, from which the text accessors read.
 */
#include "intake_tab/order_line_table.h"

#include "core/lenient_json.h"
#include "intake_tab/fit_label.h"
#include "intake_tab/intake_icons.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Name of the dynamic property that holds a cell's unshortened text; buildCell and buildRow write
// it, headerTitles and rowTexts read it.
const char *kCellText = "cellText";
const QColor kGrey(pal::grey600);
const QColor kRed(pal::red700);
const QColor kBlue(pal::blue800);

// A line that is not an object, a missing key and a JSON null all come back as a null QString, so
// callers need only one isEmpty check to pick their fallback.
QString textAt(const Json &line, const char *key)
{
    if (!line.is_object())
        return {};
    const auto it = line.find(key);
    return it == line.end() || it->is_null() ? QString() : jsonTextForm(*it);
}

// The object check lets a malformed line show zero amounts instead of reaching the keyed lookup.
double amountAt(const Json &line, const char *key)
{
    return line.is_object() ? lenientDoubleAt(line, key) : 0.0;
}

// Keeps the horizontal part and replaces the vertical one: left with top becomes left with
// vertical centre, so cells of different heights share a middle line within a row.
Qt::Alignment horizontal(Qt::Alignment alignment)
{
    return (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

// A row or header band with its background colour and a thin line under it.
class RowFrame : public QWidget {
public:
    RowFrame(QColor background, QColor line, int lineWidth, QWidget *parent)
        : QWidget(parent), m_background(background), m_line(line), m_lineWidth(lineWidth)
    {
    }

protected:
    // The line is painted second because the background fill covers the whole rectangle. With a
    // height of 40 and a line width of 1 it occupies the pixel row at y 39.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_background);
        p.fillRect(QRect(0, height() - m_lineWidth, width(), m_lineWidth), m_line);
    }

private:
    QColor m_background;
    QColor m_line;
    int m_lineWidth;
};

// Used by the header and by every row: equal margins and spacing are what let equal flex numbers
// produce the same column edges. A change for only one of them would shift its columns.
QHBoxLayout *rowLayout(QWidget *row, bool large)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(wpx(large ? 12 : 16), hpx(large ? 10 : 8), wpx(large ? 12 : 16), hpx(large ? 10 : 8));
    layout->setSpacing(wpx(8));
    return layout;
}

// The Ignored policy takes the cell's own width hint out of the calculation, so the flex number
// decides the column width. Otherwise a long garment name would widen its column in one row and
// break the line-up with the others. The vertical policy is kept, so the content still determines
// the row height.
void addCell(QHBoxLayout *layout, QWidget *cell, int flex)
{
    cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
    layout->addWidget(cell, flex);
}

} // namespace

namespace {

// A fitted cell shrinks its text into the width; a plain one is a label (wrapping for body cells).
QWidget *buildCell(const QString &text, const QFont &font, const QColor &colour, bool fit, bool wrap,
                   Qt::Alignment alignment, QWidget *parent)
{
    QWidget *cell = nullptr;
    if (fit) {
        cell = new FitLabel(text, font, colour, FitLabel::Overflow::shrink, horizontal(alignment), parent);
    } else {
        auto *label = new QLabel(text, parent);
        // QLabel guesses the format by default; plain text makes sure that a name containing angle
        // brackets appears as typed and is not read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(wrap);
        label->setFont(font);
        label->setAlignment(horizontal(alignment));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        cell = label;
    }
    // Stored separately because a fitted label may draw its text differently from the string it
    // was given.
    cell->setProperty(kCellText, text);
    return cell;
}

} // namespace

QWidget *LineTableHeaderCell::build(QWidget *parent) const
{
    QFont font = intakeFont(sppx(fontSize), 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return buildCell(text, font, colour, fit, false, alignment, parent);
}

// Passes wrap as true, which takes effect only when fit is off, as a fitted cell never reaches the
// label branch. The flex is not applied here; whoever adds the widget to a layout does that.
QWidget *LineTableCell::build(QWidget *parent) const
{
    return buildCell(text, intakeFont(sppx(fontSize), bold ? 700 : 400), colour, fit, true, alignment, parent);
}

// Keeps the fixed order details, parts, effects and drops those without text, so a line with only
// details A and effects C yields "细节:A" and "效果:C". Large print gives each entry its own label,
// and standard print joins them through orderLineDetailText.
QStringList orderLineDetailParts(const Json &line)
{
    QStringList parts;
    static const std::pair<const char *, const char *> keys[] = {
        {"details", "细节:"}, {"parts", "配件:"}, {"effects", "效果:"}};
    for (const auto &[key, prefix] : keys) {
        const QString value = textAt(line, key);
        if (!value.isEmpty())
            parts << QString::fromUtf8(prefix) + value;
    }
    return parts;
}

// For details A and parts B the result is "细节:A | 配件:B"; with no entries it is a dash, so the
// column is never blank.
QString orderLineDetailText(const Json &line)
{
    const QStringList parts = orderLineDetailParts(line);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(" | "));
}

// A line without a quantity counts as one piece on screen. Only absent or empty text is replaced,
// so a quantity whose text is "0" stays visible as 0.
QString orderLineQuantityText(const Json &line)
{
    const QString quantity = textAt(line, "quantity");
    return quantity.isEmpty() ? QStringLiteral("1") : quantity;
}

OrderLineTable::OrderLineTable(std::function<void(int)> onDeleteLine, bool largePrint, QWidget *parent)
    : QWidget(parent), m_onDelete(std::move(onDeleteLine)), m_largePrint(largePrint)
{
    setObjectName(QStringLiteral("orderLineTable"));
    auto *outer = new QVBoxLayout(this);
    const int border = largePrint ? rpx(3) : 1;
    // The margins equal the width of the frame drawn by the style sheet below, so the header and
    // body do not paint over it. Both widths have to change together.
    outer->setContentsMargins(border, border, border, border);
    outer->setSpacing(0);

    const bool large = largePrint;
    m_header = new RowFrame(large ? QColor(pal::blueGrey50) : QColor(pal::greyL971_1),
                            large ? QColor(pal::grey700) : QColor(pal::grey300), large ? rpx(3) : 1, this);
    m_header->setObjectName(QStringLiteral("orderLineHeader"));
    QHBoxLayout *header = rowLayout(m_header, large);
    std::vector<LineTableHeaderCell> titles;
    // Large print has seven columns with flex 6, 2, 2, 3, 2, 3, 2, a sum of 20. Standard print has
    // nine with 3, 2, 1, 1, 3, 2, 1, 2, 1, a sum of 16, because price type and details get columns
    // of their own there. buildRow repeats these numbers, so a column must be added, moved or
    // resized in both places.
    if (large) {
        const QColor ink(pal::grey900);
        titles = {{QStringLiteral("衣物名称"), 6, Qt::AlignLeft, 24, ink, true},
                  {QStringLiteral("数量"), 2, Qt::AlignHCenter, 24, ink, true},
                  {QStringLiteral("颜色"), 2, Qt::AlignHCenter, 24, ink, true},
                  {QStringLiteral("标签金额"), 3, Qt::AlignRight, 24, ink, true},
                  {QStringLiteral("优惠"), 2, Qt::AlignRight, 24, ink, true},
                  {QStringLiteral("实收"), 3, Qt::AlignRight, 24, ink, true},
                  {QStringLiteral("删除"), 2, Qt::AlignHCenter, 24, ink, true}};
    } else {
        titles = {{QStringLiteral("衣物名称"), 3, Qt::AlignLeft},   {QStringLiteral("价格类型"), 2, Qt::AlignLeft},
                  {QStringLiteral("数量"), 1, Qt::AlignHCenter},    {QStringLiteral("颜色"), 1, Qt::AlignHCenter},
                  {QStringLiteral("细节/配件/效果"), 3, Qt::AlignLeft}, {QStringLiteral("标签金额"), 2, Qt::AlignRight},
                  {QStringLiteral("优惠"), 1, Qt::AlignRight},      {QStringLiteral("实收"), 2, Qt::AlignRight},
                  {QStringLiteral("操作"), 1, Qt::AlignHCenter}};
        for (LineTableHeaderCell &title : titles)
            title.fit = true; // narrow windows shrink a title rather than cut it
    }
    for (const LineTableHeaderCell &title : titles)
        addCell(header, title.build(m_header), title.flex);
    outer->addWidget(m_header);

    m_body = new QStackedWidget(this);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Makes the rows box follow the viewport's width, so rows are squeezed or stretched to fit;
    // that is why the horizontal scroll bar can be switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsBox = new QWidget(m_scroll);
    m_rowsBox->setObjectName(QStringLiteral("orderLineRows"));
    // A plain QWidget paints a style sheet background only with this attribute set.
    m_rowsBox->setAttribute(Qt::WA_StyledBackground);
    m_rowsBox->setStyleSheet(QStringLiteral("#orderLineRows{background:white;}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // The stretch takes up the spare height so that a few rows stay at the top. It must remain the
    // last item, which is why setLines inserts rows by position and does not append them.
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_rowsBox);
    m_body->addWidget(m_scroll);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("orderLineEmpty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    if (!large) {
        auto *icon = new QLabel(m_empty);
        icon->setPixmap(intakeIcon(IntakeIcon::garment, rpx(48), QColor(pal::grey400)));
        icon->setAlignment(Qt::AlignCenter);
        empty->addWidget(icon);
    }
    auto *emptyText = new QLabel(large ? QStringLiteral("暂无衣物，请点上方按钮添加") : QStringLiteral("暂无衣物，请点击上方按钮添加"),
                                 m_empty);
    emptyText->setObjectName(QStringLiteral("orderLineEmptyText"));
    emptyText->setTextFormat(Qt::PlainText);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setFont(intakeFont(sppx(large ? 30 : 15), large ? 700 : 400));
    QPalette palette = emptyText->palette();
    palette.setColor(QPalette::WindowText, large ? QColor(pal::grey600) : QColor(pal::grey500));
    emptyText->setPalette(palette);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    m_body->addWidget(m_empty);
    // The notice is the starting page, so a table that has not been given lines yet reads as
    // empty.
    m_body->setCurrentWidget(m_empty);
    outer->addWidget(m_body, 1);

    setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, so the border applies to this widget and is not inherited
    // by the cells inside; renaming the object would lose it.
    setStyleSheet(large ? "#orderLineTable{background:white;border:%1px solid @grey600;}"_qss.arg(border)
                        : "#orderLineTable{background:white;border:1px solid @blueGreyL912;border-radius:10px;}"_qss);
}

// Replaces all rows, even if a single line changed. Deleting a row widget also removes its item
// from the layout, so afterwards only the stretch is left and inserting at index i puts row i in
// front of it. m_rows follows the same order, which rowWidget depends on.
void OrderLineTable::setLines(const CartLines &lines)
{
    for (QWidget *row : m_rows)
        delete row;
    m_rows.clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        QWidget *row = buildRow(lines[i], int(i), m_rowsBox);
        m_rowsLayout->insertWidget(int(i), row);
        m_rows.push_back(row);
    }
    m_body->setCurrentWidget(lines.empty() ? m_empty : static_cast<QWidget *>(m_scroll));
}

QWidget *OrderLineTable::buildRow(const Json &line, int index, QWidget *parent)
{
    const bool large = m_largePrint;
    // Striping goes by position: row 0 is white, row 1 grey. Since rows are rebuilt after a
    // removal, the stripes keep alternating.
    const QColor background = index % 2 == 1 ? QColor(pal::grey100) : QColor(Qt::white);
    auto *row = new RowFrame(background, large ? QColor(pal::grey400) : QColor(pal::grey200), 1, parent);
    row->setObjectName(QStringLiteral("orderLineRow%1").arg(index));
    QHBoxLayout *layout = rowLayout(row, large);
    const QString name = textAt(line, "name");
    const QString priceType = textAt(line, "priceType");
    const QString color = textAt(line, "color");
    const QString tag = formatMoney(amountAt(line, "tagAmount"));
    const QString discount = formatMoney(amountAt(line, "discount"));
    const QString paid = formatMoney(amountAt(line, "actualAmount"));

    auto *remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("orderLineDelete"));
    remove->setToolTip(QStringLiteral("删除"));
    remove->setCursor(Qt::PointingHandCursor);
    // The index is captured by value when the row is built, so it is right only as long as the
    // rows mirror the cart that was last passed in.
    connect(remove, &QToolButton::clicked, this, [this, index] {
        if (m_onDelete)
            m_onDelete(index);
    });

    if (large) {
        // The name block: name, price type and each detail on its own line.
        auto *block = new QWidget(row);
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(new FitLabel(name, intakeFont(sppx(30), 800), QColor(pal::greyL7),
                                       FitLabel::Overflow::elide, Qt::AlignLeft | Qt::AlignVCenter, block));
        // Collects the whole strings next to the labels, because the name and price type are
        // elided when too long and the block has to report them in full.
        QStringList texts{name};
        if (!priceType.isEmpty()) {
            column->addWidget(new FitLabel(priceType, intakeFont(sppx(20)), QColor(pal::grey800),
                                           FitLabel::Overflow::elide, Qt::AlignLeft | Qt::AlignVCenter, block));
            texts << priceType;
        }
        for (const QString &part : orderLineDetailParts(line)) {
            // Built without fit, so a long detail wraps onto further lines and makes the row
            // taller, where the name and price type above are cut with an ellipsis. The flex of 1
            // has no effect, as the cell goes into the column directly.
            LineTableCell cell{part, 1, Qt::AlignLeft, false, kGrey, 20, false};
            column->addWidget(cell.build(block));
            texts << part;
        }
        block->setProperty(kCellText, texts.join(QLatin1Char('\n')));
        addCell(layout, block, 6);
        // The name block's 6, these five cells' 12 and the delete column's 2 add up to the
        // header's 20, which gives the name 6/20, or 30 percent, of the width left after margins
        // and spacing.
        const std::vector<LineTableCell> cells = {
            {orderLineQuantityText(line), 2, Qt::AlignHCenter, true, QColor(pal::blackA87), 30, true},
            {color.isEmpty() ? QStringLiteral("-") : color, 2, Qt::AlignHCenter, false, QColor(pal::blackA87), 26, true},
            {tag, 3, Qt::AlignRight, false, QColor(pal::blackA87), 28, true},
            {discount, 2, Qt::AlignRight, false, kRed, 28, true},
            {paid, 3, Qt::AlignRight, true, kBlue, 30, true}};
        for (const LineTableCell &cell : cells)
            addCell(layout, cell.build(row), cell.flex);
        remove->setIcon(intakeIconSet(IntakeIcon::remove, rpx(28), kRed));
        remove->setIconSize(QSize(rpx(28), rpx(28)));
        remove->setFixedSize(wpx(62), hpx(50));
        remove->setStyleSheet("QToolButton{border:2px solid @red700;border-radius:8px;background:white;}"_qss
                                             "QToolButton:pressed{background:@red50;}"_qss);
        // A button of fixed size placed straight in the row would force its own width on the
        // column. The holder takes the flex share instead and centres the button in it; addWidget
        // makes the holder the button's parent.
        auto *holder = new QWidget(row);
        auto *centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(remove, 0, Qt::AlignCenter);
        holder->setProperty(kCellText, QString());
        addCell(layout, holder, 2);
        return row;
    }

    // Same order and flex as the standard header, with the last 1 left for the delete button. The
    // three amounts ask for fit, so a long sum shrinks to its narrow column and stays on one line,
    // while names and details may wrap. A missing colour stays blank here, unlike the dash in
    // large print.
    const std::vector<LineTableCell> cells = {
        {name, 3, Qt::AlignLeft, true},
        {priceType, 2, Qt::AlignLeft, false, kGrey, 16},
        {orderLineQuantityText(line), 1, Qt::AlignHCenter},
        {color, 1, Qt::AlignHCenter},
        {orderLineDetailText(line), 3, Qt::AlignLeft, false, kGrey, 12},
        {tag, 2, Qt::AlignRight, false, QColor(pal::blackA87), 18, true},
        {discount, 1, Qt::AlignRight, false, kRed, 18, true},
        {paid, 2, Qt::AlignRight, true, kBlue, 18, true}};
    for (const LineTableCell &cell : cells)
        addCell(layout, cell.build(row), cell.flex);
    remove->setIcon(intakeIconSet(IntakeIcon::remove, rpx(20), kRed));
    remove->setIconSize(QSize(rpx(20), rpx(20)));
    remove->setAutoRaise(true);
    remove->setStyleSheet("QToolButton{border:none;background:transparent;padding:4px;}"
                                         "QToolButton:hover{background:@red50;border-radius:6px;}"_qss);
    auto *holder = new QWidget(row);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(remove, 0, Qt::AlignCenter);
    holder->setProperty(kCellText, QString());
    addCell(layout, holder, 1);
    return row;
}

// Walks the layout and not the child widgets, so the titles come out in column order.
QStringList OrderLineTable::headerTitles() const
{
    QStringList titles;
    if (auto *layout = m_header->layout())
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *cell = layout->itemAt(i)->widget())
                titles << cell->property(kCellText).toString();
    return titles;
}

// Returns one entry per column, the delete column included as an empty string, so positions match
// headerTitles. In large print the first entry holds name, price type and details separated by
// line breaks. A row out of range gives an empty list.
QStringList OrderLineTable::rowTexts(int row) const
{
    QStringList texts;
    QWidget *widget = rowWidget(row);
    if (!widget)
        return texts;
    QLayout *layout = widget->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget *cell = layout->itemAt(i)->widget())
            texts << cell->property(kCellText).toString();
    return texts;
}

// The single range check for row access: -1 or a row equal to the count gives null, and rowTexts
// and deleteButton pass that on as an empty result.
QWidget *OrderLineTable::rowWidget(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)] : nullptr;
}

QAbstractButton *OrderLineTable::deleteButton(int row) const
{
    QWidget *widget = rowWidget(row);
    // The search has to be recursive, as findChild is by default, because the button sits inside
    // the holder and not directly in the row.
    return widget ? widget->findChild<QToolButton *>(QStringLiteral("orderLineDelete")) : nullptr;
}

bool OrderLineTable::showsEmptyText() const
{
    return m_body->currentWidget() == m_empty;
}

// Gives the notice's wording for the print size in use, whether or not it is currently on screen;
// showsEmptyText answers that question.
QString OrderLineTable::emptyText() const
{
    auto *label = m_empty->findChild<QLabel *>(QStringLiteral("orderLineEmptyText"));
    return label ? label->text() : QString();
}
