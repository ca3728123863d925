/*
 * Draws a soft shadow for a card as a separate widget, a sibling stacked directly under it.
 * attach() creates or updates the shadow and records it in a property of the card, where of()
 * finds it again. An event filter on the card calls follow() whenever it moves, resizes, shows,
 * hides or changes parent or stacking, and paintEvent draws from a cached blurred tile that is
 * rebuilt when the look, the scale or the kind of tile changes.
 */
#include "ui/card_shadow.h"

#include <QEvent>
#include <QPainter>
#include <QVariant>

#include <cmath>
#include <vector>

namespace {

constexpr char kShadowProperty[] = "_dravix_card_shadow";

// One box blur of half-width h along a line of n values, `step` apart, through `tmp`.
void boxLine(uchar *line, int n, int step, int h, std::vector<int> &tmp)
{
    // Sums go to `tmp` first, because the sliding window still needs the unblurred values in
    // `line`.
    tmp.assign(static_cast<size_t>(n), 0);
    int sum = 0;
    const int width = 2 * h + 1;
    auto at = [&](int i) { return (i < 0 || i >= n) ? 0 : int(line[i * step]); };
    for (int i = -h; i <= h; ++i)
        sum += at(i);
    for (int i = 0; i < n; ++i) {
        tmp[static_cast<size_t>(i)] = sum;
        sum += at(i + h + 1) - at(i - h);
    }
    for (int i = 0; i < n; ++i)
        line[i * step] = static_cast<uchar>((tmp[static_cast<size_t>(i)] + width / 2) / width);
}

// Three box blurs in each direction come close to a Gaussian one, reaching 3h past the edge.
void blurAlpha(std::vector<uchar> &alpha, int w, int h, int half)
{
    std::vector<int> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            boxLine(alpha.data() + static_cast<size_t>(y) * w, w, 1, half, tmp);
        for (int x = 0; x < w; ++x)
            boxLine(alpha.data() + x, h, w, half, tmp);
    }
}

// A third of the blur, at least 1, because three passes add up their reach: a blur of 12 gives 4
// and reaches 12.
int blurHalf(double blur) { return std::max(1, static_cast<int>(std::lround(blur / 3.0))); }

} // namespace

QImage CardShadow::shadowImage(QSize cardSize, const ShadowLook &look, qreal dpr)
{
    // Rounded down here while the margin is rounded up, so the blur stays within the image. Blur 9
    // at scale 1.25 gives half 3, reaching 9 pixels, and a margin of 12.
    const int half = std::max(1, static_cast<int>(blurHalf(look.blur) * dpr));
    const int margin = static_cast<int>(std::ceil(3 * blurHalf(look.blur) * dpr));
    const int cw = static_cast<int>(std::lround(cardSize.width() * dpr));
    const int ch = static_cast<int>(std::lround(cardSize.height() * dpr));
    const int w = cw + 2 * margin;
    const int h = ch + 2 * margin;
    if (cw <= 0 || ch <= 0)
        return {};

    QImage shape(w, h, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const double r = look.cornerRadius * dpr;
        p.drawRoundedRect(QRectF(margin, margin, cw, ch), r, r);
    }
    std::vector<uchar> alpha(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y) * w + x] = static_cast<uchar>(qAlpha(row[x]));
    }
    if (look.blur > 0)
        blurAlpha(alpha, w, h, half);

    const QColor c = look.color.toRgb();
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(shape.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Scales the colour's own alpha by the blurred coverage: 128 and 128 give 64.
            const int a = c.alpha() * alpha[static_cast<size_t>(y) * w + x] / 255;
            row[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), a));
        }
    }
    shape.setDevicePixelRatio(dpr);
    return shape;
}

CardShadow::CardShadow(QWidget *card, const ShadowLook &look)
    : QWidget(nullptr), m_card(card), m_look(look)
{
    // The shadow reaches past the card, so clicks there must go through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("cardShadow"));
    card->installEventFilter(this);
    // The shadow goes with its card, whether or not it has a parent by then.
    connect(card, &QObject::destroyed, this, &QObject::deleteLater);
}

CardShadow::~CardShadow()
{
    // Clears the property only while it still names this shadow, so no dangling pointer stays on
    // the card.
    if (m_card && of(m_card) == this)
        m_card->setProperty(kShadowProperty, QVariant());
}

CardShadow *CardShadow::of(const QWidget *card)
{
    return card ? dynamic_cast<CardShadow *>(card->property(kShadowProperty).value<QObject *>()) : nullptr;
}

CardShadow *CardShadow::attach(QWidget *card, const ShadowLook &look)
{
    CardShadow *shadow = of(card);
    if (!shadow) {
        shadow = new CardShadow(card, look);
        card->setProperty(kShadowProperty, QVariant::fromValue<QObject *>(shadow));
    }
    // A page that rebuilds asks again with the same look: the drawn tile stays.
    const ShadowLook &was = shadow->m_look;
    if (was.blur != look.blur || was.offset != look.offset || was.color != look.color
        || was.cornerRadius != look.cornerRadius)
        shadow->m_tile = QImage();
    // Must come after the comparison, since `was` refers to this very member.
    shadow->m_look = look;
    shadow->follow();
    shadow->update();
    return shadow;
}

void CardShadow::detach(QWidget *card)
{
    if (CardShadow *shadow = of(card)) {
        card->setProperty(kShadowProperty, QVariant());
        card->removeEventFilter(shadow);
        delete shadow;
    }
}

int CardShadow::margin() const { return 3 * blurHalf(m_look.blur); }

void CardShadow::follow()
{
    if (!m_card)
        return;
    QWidget *parent = m_card->parentWidget();
    // Without a parent, or as a window of its own, the card has no siblings to put a shadow among,
    // so the shadow is detached and hidden.
    if (!parent || m_card->isWindow()) {
        if (parentWidget())
            setParent(nullptr);
        hide();
        return;
    }
    // Qt hides a widget when its parent changes; setVisible() at the end brings it back.
    // stackUnder() also needs both to share a parent.
    if (parentWidget() != parent)
        setParent(parent);
    const int m = margin();
    // A 100 x 50 card at (10, 10) with offset (0, 4) and margin 12 gives a shadow of 124 x 74 at
    // (-2, 2).
    setGeometry(m_card->geometry()
                    .translated(static_cast<int>(std::lround(m_look.offset.x())),
                                static_cast<int>(std::lround(m_look.offset.y())))
                    .adjusted(-m, -m, m, m));
    stackUnder(m_card);
    // Shown with the card: hidden only while the card itself is hidden by hand.
    const bool cardHidden = m_card->testAttribute(Qt::WA_WState_ExplicitShowHide) && m_card->isHidden();
    setVisible(!cardHidden);
}

bool CardShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    // The event goes on to the card; the filter just observes.
    return QWidget::eventFilter(watched, event);
}

void CardShadow::paintEvent(QPaintEvent *)
{
    const int m = margin();
    const QSize card = size() - QSize(2 * m, 2 * m);
    if (card.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    // A corner piece covers the outer margin, the same reach inwards and the rounding. Margin 12
    // and radius 8 give 32, hence a tile 65 across with a one-unit middle.
    const int corner = 2 * m + static_cast<int>(std::ceil(m_look.cornerRadius));
    // The tile's middle row and column lie where the blur sees only straight edges, so they
    // stretch without a seam; a card smaller than the tile gets its whole shadow drawn instead.
    const bool whole = width() < 2 * corner + 1 || height() < 2 * corner + 1;
    const QSize tileCard = whole ? card : QSize(2 * corner + 1 - 2 * m, 2 * corner + 1 - 2 * m);
    // The stretchable tile does not depend on the card's size, so resizing reuses it; a whole
    // shadow fits one size only.
    if (m_tile.isNull() || m_whole != whole || m_tileDpr != dpr || (whole && m_tileFor != card)) {
        m_tile = shadowImage(tileCard, m_look, dpr);
        m_tileFor = tileCard;
        m_tileDpr = dpr;
        m_whole = whole;
    }
    if (m_tile.isNull())
        return;
    QPainter p(this);
    if (whole) {
        p.drawImage(rect(), m_tile);
        return;
    }
    // Source positions are in the tile's device pixels, target positions in widget units. With
    // corner 32 at scale 2 the source cuts are 0, 64, 66 and 130; a widget 200 wide has them at 0,
    // 32, 168 and 200.
    const double k = corner * dpr;
    const double t = m_tile.width();
    const double sx[] = {0, k, k + dpr, t};
    const double sy[] = {0, k, k + dpr, double(m_tile.height())};
    const int tx[] = {0, corner, width() - corner, width()};
    const int ty[] = {0, corner, height() - corner, height()};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawImage(QRectF(tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]), m_tile,
                        QRectF(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]));
}
