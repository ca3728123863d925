/*
 * Draws the home screen's navigation column and reports taps through callbacks. The rail builds
 * its tiles once, in tab order, and leaves the selection as it is when a tile is tapped: the owner
 * is told the index and has to call setSelectedIndex to move the highlight. Each tile then keeps
 * two states, the selection flag, which switches at once and sets type sizes and padding, and a
 * progress value, which runs between 0 and 1 and drives size and colours. Painting derives the
 * geometry from both on each pass: content box, then label box, then a label fitted to that width.
 */
#include "app/side_nav_rail.h"

#include "ui/palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QColor kAccent(pal::tealL39);
const QColor kAccentDeep(pal::cyanL28);
const QColor kTileText(pal::tealGreyL18);
const QColor kTileBackground(pal::greyL959);

// Linear blend of two colours, channel by channel and including alpha: t = 0 gives a, t = 1 gives
// b, and 0.5 lies halfway. Callers keep t within 0 to 1.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Splits at runs of whitespace, so doubled spaces yield no empty words. A blank label gives an
// empty list, which callers must check before taking the first word.
QStringList words(const QString &label)
{
    return label.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}
} // namespace

// An item that is created selected starts with progress 1, so it appears highlighted at once
// instead of animating in.
SideNavItem::SideNavItem(const QString &icon, const QString &label, bool selected, double scale, bool largeFont,
                         std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_label(label), m_selected(selected), m_scale(scale), m_large(largeFont),
      m_progress(selected ? 1.0 : 0.0), m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A floor for low windows. Above it the expanding policy and the rail's stretch factors decide
    // the height.
    setMinimumHeight(static_cast<int>(24 * scale));
    setAccessibleName(label);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(220);
    // This curve slows towards its end without overshooting, so the progress stays within 0 to 1,
    // as the opacity and the colour blend in paintEvent need.
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

// Switches the flag at once and lets the progress follow in 220 ms. During that time the text
// already has its new size while the background is still fading.
void SideNavItem::setSelected(bool selected)
{
    // The rail calls this on all its tiles for each change, so a tile whose state stays the same
    // must not restart its animation.
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_animation->stop();
    // Starting from the present progress keeps a reversal smooth: a tile deselected at 0.6 fades
    // from 0.6 to 0 instead of jumping to 1 first.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
}

// The first word of the label, or an empty string for a blank one. "Orders and stock" gives
// "Orders" here and "and stock" as the secondary text.
QString SideNavItem::primaryText() const
{
    const QStringList parts = words(m_label);
    if (parts.isEmpty())
        return QString();
    return parts.size() == 1 ? m_label.trimmed() : parts.first();
}

// The words after the first, joined again with single spaces. Large-font mode drops them, so there
// a label of several words is shown by its first word alone.
QString SideNavItem::secondaryText() const
{
    if (m_large)
        return QString();
    const QStringList parts = words(m_label);
    return parts.size() > 1 ? parts.mid(1).join(u' ') : QString();
}

void SideNavItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt delivers the release to the widget that took the press, even when the pointer has since
    // left it. The rectangle test therefore lets the user cancel a tap by dragging away before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

// Gives the area for icon, label and arrow, and through `tile` the painted background around it.
// The shrink follows the animated progress, while the vertical padding follows the selection flag.
// At rest an unselected tile 200 wide is painted 197 wide, centred, which leaves 177 for the
// content at scale 1.
QRectF SideNavItem::contentBox(double progress, QRectF *tile) const
{
    // Unselected tiles are drawn at 98.5 % of their size.
    const double shrink = 1.0 - 0.015 * (1.0 - progress);
    QRectF box(0, 0, width() * shrink, height() * shrink);
    box.moveCenter(QRectF(rect()).center());
    if (tile)
        *tile = box;
    const double padX = 10 * m_scale;
    const double padY = (m_selected ? 8 : 5) * m_scale;
    return box.adjusted(padX, padY, -padX, -padY);
}

// Between the icon and the arrow, each 19 wide, with small gaps.
QRectF SideNavItem::labelBox(const QRectF &content) const
{
    // Large-font tiles have neither icon nor arrow, so the label gets the whole content width.
    if (m_large)
        return content;
    const double iconSize = 19 * m_scale;
    return content.adjusted(iconSize + 6 * m_scale, 0, -(iconSize + 3 * m_scale), 0);
}

// Picks fonts and texts for the given width. Shrinking comes first and applies one factor to both
// parts, which keeps their proportion; cutting follows, and there the first word takes precedence
// over the rest.
SideNavItem::LabelFit SideNavItem::fitLabel(double width) const
{
    const double s = m_scale;
    LabelFit fit{font(), font(), primaryText(), secondaryText()};
    double boldSize = 0;
    double smallSize = 0;
    if (m_large) {
        fit.bold.setWeight(QFont::ExtraBold);
        boldSize = (m_selected ? 28 : 25) * s;
    } else if (fit.rest.isEmpty()) {
        fit.bold.setWeight(QFont::Bold);
        boldSize = (m_selected ? 20 : 18) * s;
    } else {
        fit.bold.setWeight(QFont::Bold);
        fit.small.setWeight(QFont::DemiBold);
        boldSize = (m_selected ? 22 : 20) * s;
        smallSize = (m_selected ? 15 : 13) * s;
    }
    auto setSizes = [&](double factor) {
        fit.bold.setPixelSize(std::max(1, static_cast<int>(std::lround(boldSize * factor))));
        // With no second part smallSize is 0. The lower bounds keep the pixel size at 1 or more,
        // since Qt does not accept a font size of zero.
        fit.small.setPixelSize(std::max(1, static_cast<int>(std::lround(std::max(smallSize, 1.0) * factor))));
    };
    // Measures the line as paintEvent lays it out: bold part, one space in the small font, then
    // the rest. A change to the spacing there has to be made here as well.
    auto needed = [&] {
        double w = QFontMetricsF(fit.bold).horizontalAdvance(fit.first);
        if (!fit.rest.isEmpty()) {
            const QFontMetricsF small(fit.small);
            w += small.horizontalAdvance(u' ') + small.horizontalAdvance(fit.rest);
        }
        return w;
    };
    // The sizes of the design where the label fits; else both shrink together (to 75 % at most)
    // so that it stays whole, and only past that is it cut.
    double factor = 1.0;
    setSizes(factor);
    // The factor falls in steps of 0.02, and the last step can start just above 0.75 and end near
    // 0.74. Bold type of 20 px then becomes 15 px. Each step measures again with the rounded pixel
    // sizes.
    while (factor > 0.75 && needed() > width) {
        factor -= 0.02;
        setSizes(factor);
    }
    const QFontMetricsF bold(fit.bold);
    // Returns the text unchanged when it fits, so this line needs no test of its own.
    fit.first = bold.elidedText(fit.first, Qt::ElideRight, width);
    if (!fit.rest.isEmpty()) {
        const QFontMetricsF small(fit.small);
        const double restWidth = width - bold.horizontalAdvance(fit.first) - small.horizontalAdvance(u' ');
        // The rest gets what the first part leaves over. Where not even the ellipsis would fit, it
        // is dropped, and paintEvent then draws the label as a single part.
        fit.rest = restWidth > small.horizontalAdvance(QStringLiteral("…")) ? small.elidedText(fit.rest, Qt::ElideRight, restWidth) : QString();
    }
    return fit;
}

QStringList SideNavItem::paintedTexts() const
{
    // Uses the end value of the progress and not the animated one, so the answer is the same
    // during an animation as after it.
    const LabelFit fit = fitLabel(labelBox(contentBox(m_selected ? 1.0 : 0.0)).width());
    return fit.rest.isEmpty() ? QStringList{fit.first} : QStringList{fit.first, fit.rest};
}

void SideNavItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = m_scale;
    const double t = m_progress;
    QRectF box;
    const QRectF content = contentBox(t, &box);
    const double radius = m_large ? 0.0 : 14 * s;

    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    const QColor plain = m_large ? QColor(Qt::white) : kTileBackground;
    // Part way through the selection's animation the tile is the accent gradient with the plain
    // colour over it at 1 - t: the same blend as a gradient of mixed stops, but the gradient is
    // always the same one. The raster engine keeps a colour table (12 KB) for each gradient it
    // draws, so mixed stops left one per frame of every animation.
    if (t > 0.0) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, QColor(pal::tealL47));
        gradient.setColorAt(1, kAccentDeep);
        p.fillPath(shape, gradient);
    }
    if (t < 1.0) {
        p.setOpacity(1.0 - t);
        p.fillPath(shape, plain);
        // Opacity is painter state: without this reset the outline and the text below would fade
        // along with the plain colour.
        p.setOpacity(1.0);
    }
    // The outline keeps full strength throughout the animation and disappears once the progress
    // reaches 1.
    if (t < 1.0) {
        p.setPen(m_large ? QPen(QColor(pal::greyL44), 1.5) : QPen(QColor(pal::tealGreyL875), 1.0));
        p.drawPath(shape);
    }

    const QColor fg = mix(kTileText, QColor(Qt::white), t);
    const QRectF textRect = labelBox(content);
    const LabelFit fit = fitLabel(textRect.width());

    // Here the text colour follows the selection flag and so switches at once, whereas the normal
    // mode below blends it with the progress.
    if (m_large) {
        p.setFont(fit.bold);
        p.setPen(m_selected ? QColor(Qt::white) : QColor(pal::greyL7));
        p.drawText(content, Qt::AlignCenter, fit.first);
        return;
    }

    const double iconSize = 19 * s;
    QFont iconFont = font();
    iconFont.setPixelSize(std::max(1, static_cast<int>(std::lround(iconSize))));
    p.setFont(iconFont);
    p.setPen(fg);
    const QRectF iconRect(content.left(), content.center().y() - iconSize / 2 - 2, iconSize, iconSize + 4);
    p.drawText(iconRect, Qt::AlignCenter, m_icon);
    const QRectF arrowRect(content.right() - iconSize, content.center().y() - iconSize / 2 - 2, iconSize, iconSize + 4);
    p.drawText(arrowRect, Qt::AlignCenter, QStringLiteral("›"));

    p.setFont(fit.bold);
    if (fit.rest.isEmpty()) {
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fit.first);
        return;
    }
    const QFontMetricsF boldMetrics(fit.bold);
    const QFontMetricsF smallMetrics(fit.small);
    // Centres the bold line vertically. With ascent 20, descent 6 and the centre at 30, the
    // baseline is 37 and the line covers 17 to 43. The smaller rest is drawn on the same baseline,
    // so both parts read as one line.
    const double baseline = textRect.center().y() + (boldMetrics.ascent() - boldMetrics.descent()) / 2;
    p.drawText(QPointF(textRect.left(), baseline), fit.first);
    const double restLeft = textRect.left() + boldMetrics.horizontalAdvance(fit.first) + smallMetrics.horizontalAdvance(u' ');
    QColor restColor = fg;
    restColor.setAlphaF(m_selected ? 0.96f : 0.90f);
    p.setFont(fit.small);
    p.setPen(restColor);
    p.drawText(QPointF(restLeft, baseline), fit.rest);
}

// The height is fixed, so this tile takes no part in the sharing of the remaining height among the
// tabs.
SideNavCloseTile::SideNavCloseTile(double scale, bool largeFont, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_scale(scale), m_large(largeFont), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("sideNavClose"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(static_cast<int>(std::lround((largeFont ? 52 : 46) * scale)));
    setAccessibleName(QStringLiteral("关闭"));
}

void SideNavCloseTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void SideNavCloseTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double border = (m_large ? 2.0 : 1.5) * m_scale;
    const double radius = m_large ? 0.0 : 14 * m_scale;
    // A pen paints half its width on either side of the path. Insetting the box by half the
    // border, 0.75 for a border of 1.5, keeps the whole stroke inside the widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setPen(QPen(m_large ? QColor(pal::greyL44) : QColor(pal::redL67), border));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, radius, radius);
    QFont f = font();
    f.setWeight(QFont::Bold);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround((m_large ? 20 : 18) * m_scale))));
    p.setFont(f);
    p.setPen(m_large ? QColor(pal::greyL7) : QColor(pal::redL46));
    p.drawText(box, Qt::AlignCenter, QStringLiteral("✕ 关闭"));
}

// The widget width must be set before fitTitle runs, because the title is measured against it.
SideNavRail::SideNavRail(std::vector<HomeTab> tabs, int selectedIndex, const QString &title, double scale,
                         bool largeFont, Actions actions, QWidget *parent)
    : QWidget(parent), m_title(title), m_scale(scale), m_large(largeFont), m_selected(selectedIndex),
      m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("sideNavRail"));
    setFixedWidth(static_cast<int>(std::lround((largeFont ? 140 : 204) * scale)));
    auto *column = new QVBoxLayout(this);
    const int mx = static_cast<int>(std::lround(4 * scale));
    const int my = static_cast<int>(std::lround(6 * scale));
    column->setContentsMargins(mx, my, mx, my);
    column->setSpacing(0);

    m_titleArea = new QWidget(this);
    m_titleArea->setObjectName(QStringLiteral("sideNavTitle"));
    m_titleArea->setCursor(Qt::PointingHandCursor);
    // The title area is a plain QWidget, so its taps are caught by the event filter below instead
    // of a subclass.
    m_titleArea->installEventFilter(this);
    auto *titleLayout = new QVBoxLayout(m_titleArea);
    titleLayout->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(8 * scale)));
    m_titleLabel = new QLabel(title, m_titleArea);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets mouse events pass through the label to the title area; otherwise the label would
    // receive them and the filter would not see the tap.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLayout->addWidget(m_titleLabel);
    column->addWidget(m_titleArea);
    fitTitle();

    const int gap = static_cast<int>(std::lround(6 * scale));
    for (size_t i = 0; i < tabs.size(); ++i) {
        const int index = static_cast<int>(i);
        auto *item = new SideNavItem(tabs[i].icon, tabs[i].label, index == selectedIndex, scale, largeFont,
                                     [this, index] {
                                         if (m_actions.tabChosen)
                                             m_actions.tabChosen(index);
                                     },
                                     this);
        item->setObjectName(QStringLiteral("sideNavItem_") + tabs[i].routeKey);
        // Equal stretch factors divide the height left by title, gaps and close tile evenly among
        // the tabs.
        column->addWidget(item, 1);
        if (i + 1 < tabs.size())
            column->addSpacing(gap);
        // The position in this list is the tab index, which setSelectedIndex relies on.
        m_items.push_back(item);
    }
    column->addSpacing(static_cast<int>(std::lround(8 * scale)));
    m_close = new SideNavCloseTile(scale, largeFont, [this] {
        if (m_actions.close)
            m_actions.close();
    }, this);
    column->addWidget(m_close);
}

// Moves the highlight without calling tabChosen, so the owner can call it from that callback
// without a loop. An index outside the list leaves no tile selected.
void SideNavRail::setSelectedIndex(int index)
{
    m_selected = index;
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(static_cast<int>(i) == index);
}

void SideNavRail::fitTitle()
{
    // One bold line, scaled down until it fits the rail's width.
    const double available = width() - 2 * 4 * m_scale;
    double size = (m_large ? 30 : 26) * m_scale;
    QFont f = m_titleLabel->font();
    f.setWeight(QFont::Bold);
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    // Each round takes 8 % off, for example 26, 23.9, 22.0. The loop ends once the size is 8 or
    // less, even if a very long title is still too wide.
    while (size > 8 && QFontMetricsF(f).horizontalAdvance(m_title) > available) {
        size *= 0.92;
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    }
    m_titleLabel->setFont(f);
    m_titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(m_large ? QString(pal::greyL7) : QString(pal::cyanL22)));
    // The height comes from the unshrunk size, 26 * 1.4 or 36 px at scale 1, so a long title does
    // not move the tiles below.
    m_titleLabel->setFixedHeight(static_cast<int>(std::lround((m_large ? 30 : 26) * m_scale * 1.4)));
}

bool SideNavRail::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_titleArea && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_actions.titleTapped)
            m_actions.titleTapped();
        // Releases of other mouse buttons are consumed here too, without any action.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
