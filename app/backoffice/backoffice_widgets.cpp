/*
 * Builds the labels, buttons, rows and form fields of the administration pages, with sizes scaled
 * to the screen unless the caller gives pixels. Table cells come from one builder in two forms:
 * styled by a sheet of their own, or painted with a stored colour and the label's font, which is
 * cheaper for rows built during scrolling. Widgets made without a parent belong to the caller
 * until a layout or parent takes them. Sizes are worked out when a widget is built, so a change of
 * scale needs a rebuild.
 */
#include "backoffice/backoffice_widgets.h"

#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QRegularExpression>

CaptionText::CaptionText(const QString &text, std::optional<QColor> color, QWidget *parent) : QLabel(text, parent)
{
    // Plain text keeps a caption containing markup from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    const QColor c = color.value_or(QColor(pal::grey600));
    // name() gives "#rrggbb", so the alpha of a given colour is lost here.
    setStyleSheet(QStringLiteral("color:%1;font-size:%2px;background:transparent;").arg(c.name()).arg(sppx(12)));
}

LabelledFieldRow::LabelledFieldRow(const QString &label, QWidget *field, bool keepFieldWidth, QWidget *parent)
    : QWidget(parent), m_field(field)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(wpx(8));
    auto *caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    // The fixed width lines up the fields of rows stacked above each other; a longer caption wraps
    // instead of pushing its field.
    caption->setFixedWidth(wpx(80));
    // Both columns are aligned to the top, so this margin moves the caption's first line down
    // beside the field's text.
    caption->setContentsMargins(0, hpx(10), 0, 0);
    caption->setStyleSheet("font-size:%1px;color:@greyL20;"_qss.arg(sppx(14)));
    row->addWidget(caption, 0, Qt::AlignTop);
    if (keepFieldWidth) {
        row->addWidget(field, 0, Qt::AlignTop | Qt::AlignLeft);
        // The stretch takes the spare width, so the field stays at the left at its own size.
        row->addStretch(1);
    } else {
        row->addWidget(field, 1, Qt::AlignTop);
    }
}

namespace {

// A cell that draws its text in its own colour: a style sheet above it resets the palette, and one
// of its own would be parsed for every cell of every row that scrolls into a list.
class InkLabel : public QLabel {
public:
    explicit InkLabel(QColor ink) : m_ink(ink) {}

protected:
    // Replaces QLabel's painting entirely: only the text is drawn, within the contents margins.
    // Font, alignment and wrapping are read from the label at each paint, so changing them later
    // still works, but the colour is fixed at construction.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(m_ink);
        p.setFont(font());
        p.drawText(contentsRect(), int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
    }

private:
    QColor m_ink;
};

// `styled`: colour and size by a style sheet of the cell's own; else an InkLabel with its font.
QLabel *tableCellAt(const QString &text, CellAlign align, bool header, std::optional<QColor> color, int maxLines, int textPx,
                    bool styled)
{
    const QColor ink = color.value_or(header ? QColor(pal::blueGrey700) : QColor(pal::blackA87));
    QLabel *label = styled ? new QLabel : new InkLabel(ink);
    label->setTextFormat(Qt::PlainText);
    const QColor &c = ink;
    if (styled) {
        // The colour is written out with its alpha because name() would drop it and turn a
        // translucent ink solid.
        label->setStyleSheet(QStringLiteral("color:rgba(%1,%2,%3,%4);font-size:%5px;font-weight:%6;background:transparent;")
                                 .arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha())
                                 .arg(textPx).arg(header ? 700 : 500));
    } else {
        QFont font = label->font();
        font.setPixelSize(textPx);
        // The same weights as 700 and 500 in the styled branch, so both kinds of cell look alike.
        font.setWeight(header ? QFont::Bold : QFont::Medium);
        label->setFont(font);
    }
    Qt::Alignment a = Qt::AlignVCenter;
    a |= align == CellAlign::Left ? Qt::AlignLeft : align == CellAlign::Right ? Qt::AlignRight : Qt::AlignHCenter;
    label->setAlignment(a);
    // The tooltip carries the whole text for a cell too narrow to show it.
    label->setToolTip(text);
    label->setProperty("fullText", text);
    // Any value but 1 turns wrapping on; the number itself sets no limit on the lines here.
    if (maxLines != 1) {
        label->setWordWrap(true);
        label->setText(text);
    } else {
        label->setMinimumWidth(1);
        label->setText(text);
    }
    // Ignored makes the layout disregard the text's width, so columns follow their stretch factors
    // and line up from row to row whatever the cells contain.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

QLabel *buildTableCell(const QString &text, CellAlign align, bool header, std::optional<QColor> color, int maxLines)
{
    return tableCellAt(text, align, header, color, maxLines, sppx(13), true);
}

QLabel *makeTag(const QString &text, const QColor &fill, const QColor &textColor, QWidget *parent)
{
    auto *tag = new QLabel(text, parent);
    tag->setTextFormat(Qt::PlainText);
    // The two-argument arg fills %1 and %2 together, then each further arg fills the lowest marker
    // left, so the order of the calls must follow the numbers. The fill keeps its alpha through
    // HexArgb; the text colour does not.
    tag->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:%3px;padding:%4px %5px;font-size:%6px;")
                           .arg(fill.name(QColor::HexArgb), textColor.name()).arg(rpx(4)).arg(hpx(2)).arg(wpx(6))
                           .arg(sppx(11)));
    // Maximum stops a layout from stretching the tag beyond the size of its text and padding.
    tag->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return tag;
}

QPushButton *makeButton(const QString &text, const QString &objectName, std::optional<QColor> fill, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    // Without a fill the button is outlined on white. Each variant needs its own disabled rule,
    // since the fixed colours would otherwise hide that the button is off.
    if (fill)
        button->setStyleSheet("QPushButton{background:%1;color:white;border:none;border-radius:%2px;"
                                             "padding:%3px %4px;font-size:%5px;}QPushButton:disabled{background:@grey400;}"_qss
                                  .arg(fill->name()).arg(rpx(6)).arg(hpx(6)).arg(wpx(12)).arg(sppx(13)));
    else
        button->setStyleSheet("QPushButton{background:white;color:@teal800;border:1px solid @teal100;"_qss
                                             "border-radius:%1px;padding:%2px %3px;font-size:%4px;}"
                                             "QPushButton:disabled{color:@grey500;border-color:@grey300;}"_qss
                                  .arg(rpx(6)).arg(hpx(6)).arg(wpx(12)).arg(sppx(13)));
    return button;
}

QLabel *makeTitle(const QString &text, int size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("font-size:%1px;font-weight:700;color:@grey900;"_qss.arg(sppx(size)));
    return label;
}

QLabel *makeHint(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet("color:@grey500;font-size:%1px;"_qss.arg(sppx(14)));
    return label;
}

// 12.5 becomes "¥12.50"; the sign of a negative amount follows the symbol, as in "¥-3.00".
QString yuanText(double amount) { return QStringLiteral("¥") + QString::number(amount, 'f', 2); }

// textPx is used as it stands, unlike the scaled 13 of buildTableCell, so the caller does the
// scaling.
QLabel *reportCell(const QString &text, CellAlign align, bool header, std::optional<QColor> color, int maxLines, int textPx)
{
    return tableCellAt(text, align, header, color, maxLines, textPx, false);
}

void setStyleFontPx(QWidget *widget, int px)
{
    // Matches whole pixel sizes only: "font-size: 14px" is replaced, while "10pt" or "13.5px"
    // stays. Being static, the pattern is built once.
    static const QRegularExpression size(QStringLiteral("font-size:\\s*\\d+px"));
    QString style = widget->styleSheet();
    style.replace(size, QStringLiteral("font-size:%1px").arg(px));
    widget->setStyleSheet(style);
}

namespace {

// Painted rather than styled: no style sheet to parse for each row that scrolls into a list.
class StripedRow : public QWidget {
public:
    explicit StripedRow(QColor fill) : m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_fill);
        // The line covers the bottom pixel row inside the widget, so it adds nothing to the row's
        // height.
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor(pal::grey200));
    }

private:
    QColor m_fill;
};

} // namespace

QWidget *buildStripedRow(int index, bool stripe, int minHeight)
{
    // Rows count from 0: with stripe on, 1, 3 and 5 are grey and 0, 2 and 4 white. Without it all
    // are white.
    auto *row = new StripedRow(stripe && index % 2 == 1 ? QColor(pal::grey50) : QColor(Qt::white));
    row->setObjectName(QStringLiteral("reportRow"));
    row->setMinimumHeight(minHeight);
    // The layout starts empty; callers reach it through layout() to add their cells.
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(wpx(8), hpx(4), wpx(8), hpx(4));
    line->setSpacing(wpx(6));
    return row;
}

QWidget *makeFormField(TextController *controller, const QString &name, const QString &hint, KeyboardKind kind,
                       const QString &suffix, const QString &error, int maxLines, bool enabled, int fieldWidth,
                       const QString &errorName)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = kind;
    options.maxLines = maxLines;
    options.enabled = enabled;
    auto *input = new PosTextField(controller, options, box);
    input->setObjectName(name);
    if (fieldWidth > 0)
        input->setFixedWidth(fieldWidth);
    // A fixed field gets no stretch, so the spacer added after the suffix takes the rest of the
    // row. Otherwise the field takes it and pushes the suffix to the right edge.
    line->addWidget(input, fieldWidth > 0 ? 0 : 1);
    if (!suffix.isEmpty())
        line->addWidget(new QLabel(suffix, box));
    if (fieldWidth > 0)
        line->addStretch(1);
    column->addLayout(line);
    // The message label exists only when there is an error, so showing or clearing one later means
    // building the field again. A field named "price" gets a message named "priceError" unless
    // errorName says otherwise.
    if (!error.isEmpty()) {
        auto *message = new QLabel(error, box);
        message->setObjectName(errorName.isEmpty() ? name + QStringLiteral("Error") : errorName);
        message->setStyleSheet("color:@red700;font-size:%1px;"_qss.arg(sppx(12)));
        column->addWidget(message);
    }
    return box;
}
