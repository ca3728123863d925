/*
 * Builds the styled parts that forms and dialogs are made of: button style sheets, a hand-painted
 * check box, a scrolling dialog frame, a labelled row, a dashed outline and an action button. They
 * work independently of one another and share mainly the palette and the screen scaling helpers.
 * Buttons get their look from generated style sheets, so a change there is a change of text; the
 * check box and the dashed outline are drawn with QPainter, so their geometry is computed here.
 */
#include "ui/form_widgets.h"

#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Keeps the alpha, as a number from 0 to 255, which QColor::name() would drop.
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
// The colour seen through a white highlight of the given strength.
QColor whiteOverlay(const QColor &base, double amount)
{
    // Each channel goes the given share of its way to 1: 0.5 with amount 0.24 becomes 0.62. The
    // alpha stays that of the base.
    return QColor::fromRgbF(static_cast<float>(base.redF() + (1 - base.redF()) * amount),
                            static_cast<float>(base.greenF() + (1 - base.greenF()) * amount),
                            static_cast<float>(base.blueF() + (1 - base.blueF()) * amount), base.alphaF());
}
} // namespace

void ButtonStyle::apply(QAbstractButton *button) const
{
    button->setStyleSheet(styleSheet);
    if (minimumSize)
        button->setMinimumSize(*minimumSize);
}

// Options left unset add no declaration, so the button keeps what it would otherwise have for
// them. Hover, focus and pressed colours are added only when a foreground colour is given.
ButtonStyle buildButtonStyle(std::optional<QColor> backgroundColor, const ButtonStyleOptions &options)
{
    QString common;
    if (backgroundColor)
        common += QStringLiteral("background-color:%1;").arg(rgba(*backgroundColor));
    if (options.foregroundColor)
        common += QStringLiteral("color:%1;").arg(rgba(*options.foregroundColor));
    if (options.padding)
        common += QStringLiteral("padding:%1px %2px %3px %4px;")
                      .arg(options.padding->top()).arg(options.padding->right())
                      .arg(options.padding->bottom()).arg(options.padding->left());
    if (options.cornerRadius)
        common += QStringLiteral("border-radius:%1px;").arg(*options.cornerRadius);
    if (options.minimumSize)
        common += QStringLiteral("min-width:%1px;min-height:%2px;").arg(options.minimumSize->width()).arg(options.minimumSize->height());
    common += QStringLiteral("border:none;");

    QString sheet = QStringLiteral("QPushButton,QToolButton{%1}").arg(common);
    // The same declarations again, so a disabled button keeps its resting colours.
    QString disabled = QStringLiteral("QPushButton:disabled,QToolButton:disabled{%1}").arg(common);
    sheet += disabled;
    if (options.foregroundColor) {
        const QColor base = backgroundColor.value_or(QColor(pal::blackClear));
        // whiteOverlay() keeps the alpha, so on a fully transparent base its result would stay
        // invisible; such buttons get a translucent white instead.
        const bool transparent = base.alpha() == 0;
        const QColor hover = transparent ? QColor(pal::whiteA8) : whiteOverlay(base, 0.08);
        const QColor pressed = transparent ? QColor(pal::whiteA24) : whiteOverlay(base, 0.24);
        // Pressed comes after hover because a pressed button is usually hovered too, and of
        // equally specific rules the later one wins.
        sheet += QStringLiteral("QPushButton:hover,QToolButton:hover,QPushButton:focus{background-color:%1;}"
                                "QPushButton:pressed,QToolButton:pressed{background-color:%2;}")
                     .arg(rgba(hover), rgba(pressed));
    }
    return ButtonStyle{sheet, options.minimumSize};
}

PosCheckBox::PosCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent), m_boxSide(std::max(14, rpx(18)))
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves, which the highlight in paintEvent()
    // relies on.
    setAttribute(Qt::WA_Hover);
}

void PosCheckBox::setBoxSide(int side)
{
    m_boxSide = std::max(8, side);
    // The hint is derived from the box side, so the layout must be told as well.
    updateGeometry();
    update();
}

void PosCheckBox::setAccent(const QColor &accent)
{
    m_accent = accent;
    update();
}

int PosCheckBox::textGap() const
{
    // A third of the box but at least 4 pixels: a side of 18 gives 6, a side of 8 gives 4. No
    // text, no gap.
    return text().isEmpty() ? 0 : std::max(4, m_boxSide / 3);
}

QRect PosCheckBox::boxRect() const
{
    return QRect(1, (height() - m_boxSide) / 2, m_boxSide, m_boxSide);
}

QSize PosCheckBox::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    // The 2 is one pixel on either side of the box, matching the x of 1 in boxRect(). A side of 18
    // with text 40 wide makes 18 + 2 + 6 + 40 = 66.
    return QSize(m_boxSide + 2 + textGap() + textWidth, std::max(m_boxSide + 2, fm.height()));
}

QSize PosCheckBox::minimumSizeHint() const
{
    return sizeHint();
}

bool PosCheckBox::hitButton(const QPoint &pos) const
{
    // The whole widget toggles, since the style's own click area would not follow the box and text
    // painted here.
    return rect().contains(pos);
}

void PosCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool hot = enabled && (underMouse() || hasFocus());
    // Inset by half the 1.5 pen width, so the outline stays within boxRect().
    const QRectF box = QRectF(boxRect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const double radius = m_boxSide / 5.0;
    QColor fill = m_accent;
    if (!enabled)
        fill.setAlphaF(0.45f);
    if (checkState() == Qt::Unchecked) {
        p.setPen(QPen(hot ? m_accent : (enabled ? QColor(pal::tealGreyL57) : QColor(pal::tealGreyL796)), 1.5));
        p.setBrush(enabled ? QColor(Qt::white) : QColor(pal::greyL953_1));
        p.drawRoundedRect(box, radius, radius);
    } else {
        p.setPen(QPen(fill, 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(box, radius, radius);
        QPen mark(Qt::white, std::max(1.5, m_boxSide / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        const double s = box.width();
        const QPointF o = box.topLeft();
        if (checkState() == Qt::PartiallyChecked) {
            p.drawLine(o + QPointF(s * 0.25, s * 0.5), o + QPointF(s * 0.75, s * 0.5));
        } else {
            // The points are fractions of the inset box, so the tick scales with the box side.
            const QPointF tick[] = {o + QPointF(s * 0.24, s * 0.52), o + QPointF(s * 0.43, s * 0.70),
                                    o + QPointF(s * 0.77, s * 0.32)};
            p.drawPolyline(tick, 3);
        }
    }
    if (!text().isEmpty()) {
        p.setPen(palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // right() is the last pixel of the box, hence the + 1: a side of 18 puts the text at 18 +
        // 1 + 6 = 25.
        const QRect textRect = rect().adjusted(boxRect().right() + 1 + textGap(), 0, 0, 0);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

DialogFrame::DialogFrame(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dialogFrameScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the child; m_child is kept just to ask for its size.
    m_scroll->setWidget(child);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    layout->addWidget(m_scroll);
    // Taken from the screen size at construction, whereas sizeHint() works the limit out anew on
    // each call.
    setMaximumSize(maximumFrameSize());
}

QSize DialogFrame::maximumFrameSize() const
{
    const QSizeF screen = ScreenAdapt::instance().screenSize();
    return QSize(static_cast<int>(screen.width() * 0.96), static_cast<int>(screen.height() * 0.90));
}

QSize DialogFrame::sizeHint() const
{
    const QSize wanted = m_child->sizeHint().expandedTo(m_child->minimumSize());
    const QSize limit = maximumFrameSize();
    int width = std::min(wanted.width(), limit.width());
    int height = std::min(wanted.height(), limit.height());
    // A child that is too tall brings up the vertical bar, which would take its width from the
    // child, and with the horizontal bar off the cut part could not be reached. On a 1000 by 800
    // screen the limit is 960 by 720, so a child of 400 by 900 gets height 720 and width 400 plus
    // the bar.
    if (wanted.height() > limit.height())
        width = std::min(width + m_scroll->verticalScrollBar()->sizeHint().width(), limit.width());
    return QSize(width, height);
}

FormLabelRow::FormLabelRow(const QString &label, QWidget *child, bool largeFont, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, hpx(10));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(label, this);
    text->setObjectName(QStringLiteral("formLabel"));
    text->setTextFormat(Qt::PlainText);
    // The large variant uses plain pixel values; the other goes through the scaling helpers.
    text->setFixedWidth(largeFont ? 110 : wpx(78));
    text->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:600;color:%2;")
                            .arg(largeFont ? 19 : sppx(13))
                            .arg(largeFont ? QString(pal::greyL10) : QString(pal::tealGreyL42)));
    row->addWidget(text, 0, Qt::AlignVCenter);
    // The row layout has no parent widget until it joins the outer one, so the child is handed to
    // this widget explicitly.
    child->setParent(this);
    row->addWidget(child, 1, Qt::AlignVCenter);
    outer->addLayout(row);
}

// The stroke is centred on the outline, so half of it falls outside the given size. The painter's
// state is restored at the end.
void DashedBorderPainter::paint(QPainter &painter, const QSizeF &size) const
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth);
    // Qt's default square cap would lengthen each dash at both ends and eat into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Walk each flattened contour: dash, gap, dash ... the final dash stops at the contour end.
    for (const QPolygonF &contour : outline.toSubpathPolygons()) {
        bool drawing = true;
        double left = dashLength;
        QPainterPath dashes;
        for (int i = 1; i < contour.size(); ++i) {
            QPointF from = contour[i - 1];
            const QPointF to = contour[i];
            double segment = std::hypot(to.x() - from.x(), to.y() - from.y());
            // A segment is consumed in steps that end at its end or at the end of the current dash
            // or gap. With dash 5 and gap 3, a segment of 12 is drawn from 0 to 5 and from 8 to
            // 12, and the 1 left of that dash carries over to the next segment, so the pattern
            // runs on round the corners. Zero-length segments are skipped, which avoids a division
            // by zero. The dash and gap lengths must not both be zero, or the loop would not
            // advance.
            while (segment > 0) {
                const double step = std::min(segment, left);
                const QPointF next = from + (to - from) * (step / segment);
                if (drawing) {
                    dashes.moveTo(from);
                    dashes.lineTo(next);
                }
                from = next;
                segment -= step;
                left -= step;
                // The tolerance absorbs rounding left over from the subtractions.
                if (left <= 1e-9) {
                    drawing = !drawing;
                    left = drawing ? dashLength : gapLength;
                }
            }
        }
        painter.drawPath(dashes);
    }
    painter.restore();
}

OrderActionButton::OrderActionButton(Options options, QWidget *parent)
    : QPushButton(parent), m_options(std::move(options))
{
    const bool large = m_options.large;
    setText(m_options.icon.isEmpty() ? m_options.label : m_options.icon + QStringLiteral(" ") + m_options.label);
    QColor fill, border, fg;
    int borderWidth = 0;
    // The filled look is the same whether or not the action is destructive; that option matters to
    // the outlined one.
    if (m_options.filled) {
        fill = large ? QColor(pal::cyanL28) : QColor(pal::cyanL43);
        fg = Qt::white;
    } else {
        fill = QColor(pal::greyL99);
        borderWidth = large ? 2 : 1;
        border = large ? QColor(pal::greyL44) : (m_options.destructive ? QColor(pal::warmGreyL81) : QColor(pal::tealGreyL825));
        fg = large ? (m_options.destructive ? QColor(pal::red800) : QColor(pal::cyanL28))
                   : (m_options.destructive ? QColor(pal::warmGreyL48) : QColor(pal::tealGreyL410));
    }
    QString sheet = QStringLiteral("QPushButton{background:%1;color:%2;font-weight:600;font-size:%3px;"
                                   "padding:%4px %5px;border-radius:%6px;")
                        .arg(fill.name(), fg.name())
                        .arg(large ? 20 : 14)
                        .arg(large ? 18 : 12)
                        .arg(large ? 22 : 14)
                        .arg(large ? 0 : 10);
    // Also closes the rule opened above. The border colour is unset for filled buttons, whose
    // width of 0 keeps it from being used.
    sheet += borderWidth ? QStringLiteral("border:%1px solid %2;}").arg(borderWidth).arg(border.name())
                         : QStringLiteral("border:none;}");
    setStyleSheet(sheet);
    setCursor(Qt::PointingHandCursor);
    // The action is looked up at the click, and an empty one makes the click do nothing here.
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_options.action)
            m_options.action();
    });
}
