/*
 * Turns a list of garment codes into one string and paints it on one or two lines in a fixed-pitch
 * font. Painting and heightForWidth both get their lines from linesAt at the width left inside the
 * margins, so the height a layout reserves matches what is drawn. An empty code list leaves the
 * text empty, and the size, height and paint methods then return early.
 */
#include "ui/garment_code_label.h"

#include "ui/palette.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

constexpr double kLineHeight = 1.3;

} // namespace

// The initialisers rely on m_codes being declared before m_text: textFor reads the list that has
// just been moved in.
GarmentCodeLabel::GarmentCodeLabel(QStringList codes, GarmentCodeLabelStyle style, QWidget *parent)
    : QWidget(parent), m_codes(std::move(codes)), m_text(textFor(m_codes)),
      m_color(style.color.value_or(QColor(pal::grey600))), m_spacing(style.spacing)
{
    setObjectName(QStringLiteral("garmentCodeLabel"));
    // A fixed-pitch face keeps the digits of equal width, so codes stacked in a table line up.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // lineHeight reads pixelSize() back, which is only valid for a font sized in pixels; the floor
    // of 1 keeps that so for a zero or negative style.
    f.setPixelSize(std::max(1, style.pixelSize));
    setFont(f);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setToolTip(m_text);
    // An explicit hide keeps the label hidden when its parent is shown later.
    if (m_text.isEmpty())
        setVisible(false);
}

QString GarmentCodeLabel::textFor(const QStringList &codes)
{
    if (codes.isEmpty())
        return QString();
    return QStringLiteral("衣物码 ") + codes.join(QStringLiteral(" / "));
}

int GarmentCodeLabel::lineHeight() const
{
    const QFontMetrics fm(font());
    // A 12 px font gives ceil(15.6) = 16, unless the font's own height is greater.
    return std::max(fm.height(), int(std::ceil(font().pixelSize() * kLineHeight)));
}

QStringList GarmentCodeLabel::linesAt(int width) const
{
    if (m_text.isEmpty())
        return {};
    width = std::max(1, width);
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    // Only one line is laid out; its end splits the text, and trimming both parts drops the space
    // at the break.
    const int rest = first.textStart() + first.textLength();
    layout.endLayout();
    QStringList lines{m_text.left(rest).trimmed()};
    // At most two lines: the second takes the rest, elided.
    if (rest < m_text.size())
        lines << QFontMetrics(font()).elidedText(m_text.mid(rest).trimmed(), Qt::ElideRight, width);
    return lines;
}

QSize GarmentCodeLabel::sizeHint() const
{
    if (m_text.isEmpty())
        return QSize(0, 0);
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(m_text) + m_spacing.left() + m_spacing.right() + 1,
                 lineHeight() + m_spacing.top() + m_spacing.bottom());
}

QSize GarmentCodeLabel::minimumSizeHint() const
{
    if (m_text.isEmpty())
        return QSize(0, 0);
    return QSize(QFontMetrics(font()).horizontalAdvance(QStringLiteral("衣物码 …")) + m_spacing.left() +
                     m_spacing.right(),
                 lineHeight() + m_spacing.top() + m_spacing.bottom());
}

int GarmentCodeLabel::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    // Two lines of 16 px with vertical margins of 2 and 2 give 36.
    const int lines = int(linesAt(width - m_spacing.left() - m_spacing.right()).size());
    return lines * lineHeight() + m_spacing.top() + m_spacing.bottom();
}

void GarmentCodeLabel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    const QRect area = rect().marginsRemoved(m_spacing);
    const QFontMetrics fm(font());
    const int step = lineHeight();
    int top = area.top();
    for (const QString &line : linesAt(area.width())) {
        // Centres the font's height in the line: with a step of 16, a height of 14 and an ascent
        // of 11, the baseline lies 12 below top.
        const int baseline = top + (step - fm.height()) / 2 + fm.ascent();
        painter.drawText(area.left(), baseline, line);
        top += step;
    }
}
