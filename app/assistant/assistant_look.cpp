/*
 * Turns the tab's palette into fonts, style-sheet strings, gradients and line icons, and
 * implements two small widgets: a frame that behaves like a button and a text block that wraps and
 * cuts its text. The free functions build on one another, so dialogFrame gets its header from
 * iconSquare, lookLabel and softShadow. HoverTile sends enter, leave and enabled changes to the
 * virtual restyle, and turns a press and its release into clicked. ElidedText derives its lines in
 * linesFor, which both the height it reports and its painting use, so the measured and the drawn
 * lines agree.
 */
#include "assistant/assistant_look.h"

#include "ui/widget_blocks.h"

#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace assistant_look {

QString css(const QColor &color)
{
    // HexRgb leaves out the alpha channel, so a translucent colour comes out opaque; cssAlpha is
    // the way to write a translucent one.
    return color.name(QColor::HexRgb);
}

QString cssAlpha(const QColor &color, double alpha)
{
    // The colour's own alpha is ignored in favour of the argument. arg() writes the double with a
    // dot in every locale, which this comma-separated list depends on.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QString gradientCss()
{
    // The corners are fractions of the box being painted, so one string fits any widget size. The
    // stops 0, 0.55 and 1 are repeated in accentGradient and have to change together with it.
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:0.55 %2, stop:1 %3)")
        .arg(css(primary), css(primaryLight), css(paleCyan));
}

QLinearGradient accentGradient(QSize size)
{
    // The end point is in widget coordinates, so the brush fits one size and must be rebuilt after
    // a resize. For 200 x 100 it runs from (0,0) to (200,100), with primaryLight reached at
    // (110,55).
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, primary);
    g.setColorAt(0.55, primaryLight);
    g.setColorAt(1, paleCyan);
    return g;
}

QFont lookFont(double pixelSize, int weight)
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    // Qt accepts only pixel sizes above zero, so a size that rounds to 0, such as 0.3, becomes 1.
    f.setPixelSize(std::max(1, qRound(pixelSize)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QWidget *iconSquare(Icon which, int square, int iconSize, int radius, QWidget *parent)
{
    auto *box = new QLabel(parent);
    box->setFixedSize(square, square);
    box->setAlignment(Qt::AlignCenter);
    // The pixmap carries a device pixel ratio of 2, so the label centres it as iconSize logical
    // pixels although it holds twice as many each way.
    box->setPixmap(icon(which, iconSize, primary));
    box->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(css(lightTeal)).arg(radius));
    return box;
}

void softShadow(QWidget *w, double blur, double dy, int alpha)
{
    auto *shadow = new QGraphicsDropShadowEffect(w);
    shadow->setBlurRadius(blur);
    shadow->setOffset(0, dy);
    shadow->setColor(QColor(0, 0, 0, alpha));
    // The widget takes ownership of the effect and deletes the one it had before. A widget holds a
    // single effect, so this replaces any other effect on w.
    w->setGraphicsEffect(shadow);
}

DialogFrame dialogFrame(QFrame *dialog, const QString &objectName, int width, Icon headerIcon, const QString &title)
{
    dialog->setObjectName(objectName);
    dialog->setFixedWidth(width);
    // The #name selector confines the rule to the dialog itself; a bare rule would also give the
    // children the white background and the rounded corners.
    dialog->setStyleSheet(QStringLiteral("#%1{background:white;border-radius:16px;}").arg(objectName));
    softShadow(dialog);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconSquare(headerIcon, 34, 19, 10));
    // The stretch of 1 lets the title take the spare width, so a widget added to the header later
    // ends up at the right edge.
    header->addWidget(lookLabel(title, lookFont(17, 700), dark), 1);
    // The icon square and the title were made without a parent. Adding the row to the dialog's
    // column reparents them to the dialog, which then owns them.
    column->addLayout(header);
    return {column, header};
}

QLabel *lookLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setFont(font);
    // Text colour and background share this one sheet, so a later setStyleSheet on the label has
    // to restate both.
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(css(color)));
    return label;
}

double panelScale(int windowHeight, bool largePrint)
{
    // Large print multiplies after the clamp, so the result can reach 1.95. A height of 600 gives
    // 1.0, 1000 gives 1.25 (1.625 in large print) and 1400 is held at 1.5.
    const double layout = std::clamp(windowHeight / 800.0, 1.0, 1.5);
    return layout * (largePrint ? 1.3 : 1.0);
}

QPixmap icon(Icon which, int size, const QColor &color)
{
    const qreal dpr = 2.0;
    // Twice the logical size each way keeps strokes sharp on dense screens: size 19 gets 38 x 38
    // pixels. Once the ratio is set below, the painter works in logical units again.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0); // every glyph is drawn on a 24 x 24 grid
    // The pen is scaled with the grid, so strokes keep their proportion: at size 19 the width of 2
    // comes out at about 1.6 logical pixels.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // There is no default branch, so a new enumerator without a case here would yield a fully
    // transparent pixmap.
    switch (which) {
    case Icon::mic:
    case Icon::micActive:
        if (which == Icon::micActive)
            p.setBrush(color);
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // From 200 through 340 degrees is the lower curve, the cup under the capsule.
        p.drawArc(QRectF(5.5, 6.5, 13, 11), 200 * 16, 140 * 16);
        p.drawLine(QPointF(12, 17.5), QPointF(12, 21));
        p.drawLine(QPointF(9, 21), QPointF(15, 21));
        break;
    case Icon::speakerOn:
    // The braces give the path its own scope; without them the later case labels would jump over
    // its initialisation, which C++ forbids.
    case Icon::speakerOff: {
        QPainterPath body;
        body.moveTo(4, 9);
        body.lineTo(8, 9);
        body.lineTo(13, 5);
        body.lineTo(13, 19);
        body.lineTo(8, 15);
        body.lineTo(4, 15);
        body.closeSubpath();
        p.drawPath(body);
        if (which == Icon::speakerOn) {
            p.drawArc(QRectF(12, 8, 6, 8), -60 * 16, 120 * 16);
            p.drawArc(QRectF(12, 5, 10, 14), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(16, 9), QPointF(21, 15));
            p.drawLine(QPointF(21, 9), QPointF(16, 15));
        }
        break;
    }
    case Icon::history:
        // The arc starts at 100 degrees and ends at 400, which is 40, leaving a gap of 60 degrees
        // at the upper right.
        p.drawArc(QRectF(4, 4, 16, 16), 100 * 16, 300 * 16);
        p.drawLine(QPointF(12, 8), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15, 14));
        p.drawLine(QPointF(4.5, 6), QPointF(5.5, 10));
        p.drawLine(QPointF(5.5, 10), QPointF(9.5, 9));
        break;
    case Icon::plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case Icon::trash:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(9, 7), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(15, 7));
        p.drawRoundedRect(QRectF(6, 7, 12, 13), 2, 2);
        p.drawLine(QPointF(10, 11), QPointF(10, 16));
        p.drawLine(QPointF(14, 11), QPointF(14, 16));
        break;
    case Icon::scan:
        p.drawLine(QPointF(3, 8), QPointF(3, 4));
        p.drawLine(QPointF(3, 4), QPointF(7, 4));
        p.drawLine(QPointF(17, 4), QPointF(21, 4));
        p.drawLine(QPointF(21, 4), QPointF(21, 8));
        p.drawLine(QPointF(3, 16), QPointF(3, 20));
        p.drawLine(QPointF(3, 20), QPointF(7, 20));
        p.drawLine(QPointF(21, 16), QPointF(21, 20));
        p.drawLine(QPointF(21, 20), QPointF(17, 20));
        for (double x : {7.5, 10.5, 12.5, 15.5})
            p.drawLine(QPointF(x, 8), QPointF(x, 16));
        break;
    case Icon::send: {
        QPainterPath plane;
        plane.moveTo(3, 11);
        plane.lineTo(21, 3);
        plane.lineTo(14, 21);
        plane.lineTo(11, 13);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(11, 13), QPointF(21, 3));
        break;
    }
    case Icon::check:
        p.drawLine(QPointF(5, 12.5), QPointF(10, 17.5));
        p.drawLine(QPointF(10, 17.5), QPointF(19, 7));
        break;
    case Icon::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case Icon::gear:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // Eight teeth stand 45 degrees apart. Save and restore undo each turn, so the translation
        // and rotation do not add up from tooth to tooth.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -6.5), QPointF(0, -9));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    case Icon::spark: {
        p.setBrush(color);
        QPainterPath star;
        star.moveTo(12, 3);
        // The control points lie close to the centre, which bends the four sides inward and leaves
        // sharp points at the top, right, bottom and left.
        star.quadTo(13, 11, 21, 12);
        star.quadTo(13, 13, 12, 21);
        star.quadTo(11, 13, 3, 12);
        star.quadTo(11, 11, 12, 3);
        p.drawPath(star);
        break;
    }
    case Icon::chevron:
        p.drawLine(QPointF(9, 6), QPointF(15, 12));
        p.drawLine(QPointF(15, 12), QPointF(9, 18));
        break;
    case Icon::laundry: {
        QPainterPath shirt;
        shirt.moveTo(8, 4);
        shirt.lineTo(3, 7);
        shirt.lineTo(5, 11);
        shirt.lineTo(7, 10);
        shirt.lineTo(7, 20);
        shirt.lineTo(17, 20);
        shirt.lineTo(17, 10);
        shirt.lineTo(19, 11);
        shirt.lineTo(21, 7);
        shirt.lineTo(16, 4);
        shirt.quadTo(12, 8, 8, 4);
        p.drawPath(shirt);
        break;
    }
    case Icon::pickup:
        p.drawRoundedRect(QRectF(4, 8, 16, 12), 2, 2);
        // A start of 0 and a span of 180 degrees draw only the upper half of the ellipse, the
        // handle over the box.
        p.drawArc(QRectF(8, 3, 8, 9), 0, 180 * 16);
        break;
    case Icon::wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2.5, 2.5);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawEllipse(QPointF(16.5, 14.5), 1.2, 1.2);
        break;
    case Icon::shelf:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawLine(QPointF(12, 6), QPointF(12, 9));
        p.drawArc(QRectF(9, 8, 6, 4), 0, 180 * 16);
        p.drawLine(QPointF(9, 10), QPointF(5, 19));
        p.drawLine(QPointF(15, 10), QPointF(19, 19));
        p.drawLine(QPointF(5, 19), QPointF(19, 19));
        break;
    case Icon::circle:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        break;
    // The outer ring is the same as in circle, so switching between the two changes only the dot
    // inside.
    case Icon::circleChecked:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 4, 4);
        break;
    case Icon::orderCard:
        p.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        p.drawLine(QPointF(8.5, 16), QPointF(12.5, 16));
        break;
    }
    return pixmap;
}

} // namespace assistant_look

void setTileFlag(bool &flag, QWidget *tile)
{
    // An unchanged flag returns early and so costs no repaint.
    if (flag)
        return;
    flag = true;
    // With a null tile the flag still changes, only without a redraw.
    if (tile)
        tile->update();
}

void clearTileFlag(bool &flag, QWidget *tile)
{
    if (!flag)
        return;
    flag = false;
    if (tile)
        tile->update();
}

HoverTile::HoverTile(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::PointingHandCursor);
}

void HoverTile::enterEvent(QEnterEvent *event)
{
    // The flag is set before restyle runs, so an override that asks hovered() sees the new state.
    setTileFlag(m_hovered, this);
    restyle();
    QFrame::enterEvent(event);
}

void HoverTile::leaveEvent(QEvent *event)
{
    clearTileFlag(m_hovered, this);
    restyle();
    QFrame::leaveEvent(event);
}

void HoverTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // Accepting the press keeps it from going on to the parent. Qt then sends the release here
        // too, even when the pointer has left the tile.
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void HoverTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        // Releasing outside the tile cancels the click. The pressed flag is already cleared at
        // this point, so a slot that runs from clicked finds the tile at rest.
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void HoverTile::changeEvent(QEvent *event)
{
    // This event also arrives when an ancestor is enabled or disabled, so the cursor and the style
    // follow the effective state.
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        restyle();
    }
    QFrame::changeEvent(event);
}

bool HoverTile::event(QEvent *event)
{
    // A disabled widget receives no mouse events; a tile that still reports its tap takes them here.
    if (!isEnabled() && m_clickWhenDisabled) {
        // This has to come before QFrame::event, which drops mouse input for a disabled widget
        // without reaching mousePressEvent.
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = true;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
            m_pressed = false;
            emit clicked();
            return true;
        }
    }
    return QFrame::event(event);
}

#include <QTextLayout>

ElidedText::ElidedText(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color), m_maxLines(std::max(1, maxLines))
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Clicks and hovering pass through to the widget underneath, so text laid over a tile does not
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedText::setText(const QString &text)
{
    m_text = text;
    // The new text may need another number of lines, so the layout has to ask for the height
    // again; update alone would repaint in the old geometry.
    updateGeometry();
    update();
}

QStringList ElidedText::linesFor(int width) const
{
    QStringList out;
    if (width <= 0 || m_text.isEmpty())
        return out;
    const QFontMetrics metrics(font());
    QTextLayout layout(m_text, font());
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so it must be set before textLength is read.
        line.setLineWidth(width);
        // This is the last line allowed. All the text from its start is elided as one line, so an
        // ellipsis appears only if the rest does not fit. With a limit of 2, this happens when one
        // line is already in out.
        if (out.size() + 1 == m_maxLines) {
            const QString rest = m_text.mid(line.textStart());
            out << metrics.elidedText(QString(rest).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, width);
            break;
        }
        // Trimming removes the space that wrapping leaves at the end of a line.
        out << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

QStringList ElidedText::shownLines() const
{
    return linesFor(width());
}

int ElidedText::heightForWidth(int width) const
{
    // Empty text or a width of 0 yields no lines, yet the height of one line is still reserved.
    const int n = std::max<qsizetype>(1, linesFor(width).size());
    return n * QFontMetrics(font()).lineSpacing();
}

QSize ElidedText::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int natural = metrics.horizontalAdvance(m_text) + 2;
    // Text up to 480 pixels wide asks for its own width; longer text asks for 480 and for the
    // height its wrapped lines take there.
    const int w = std::min(natural, 480);
    return {w, heightForWidth(w)};
}

QSize ElidedText::minimumSizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("……")), QFontMetrics(font()).lineSpacing()};
}

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    const QFontMetrics metrics(font());
    // drawText places the baseline at y, so the first line starts one ascent below the top edge.
    int y = metrics.ascent();
    for (const QString &line : linesFor(width())) {
        p.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}
