#pragma once
// A soft shadow under a rounded card, painted by a sibling widget just beneath it from one small
// blurred tile cut in nine pieces. A QGraphicsDropShadowEffect would instead render the card and
// everything in it into an offscreen pixmap and blur that on every repaint (a caret blinking in a
// field of the card included), and keep the pixmaps: several MiB for a large card.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

struct ShadowLook {
    double blur = 0;      // how far the shadow reaches past the card's edge, in pixels
    QPointF offset;       // where the shadow sits relative to the card
    QColor color;         // its colour where it is darkest
    double cornerRadius = 0; // the card's own corner radius
};

class CardShadow : public QWidget {
public:
    // Gives the card a shadow of this look, or changes the look of the one it has. The card may
    // still be without a parent (before a layout takes it): the shadow follows it when it gets one.
    static CardShadow *attach(QWidget *card, const ShadowLook &look);
    // Removes the card's shadow, if it has one.
    static void detach(QWidget *card);
    static CardShadow *of(const QWidget *card);
    ~CardShadow() override;

    const ShadowLook &look() const { return m_look; }
    // The blurred, coloured image of a rounded rectangle of this size (without the margin the
    // blur adds around it): what the shadow paints, at one device pixel ratio.
    static QImage shadowImage(QSize cardSize, const ShadowLook &look, qreal dpr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CardShadow(QWidget *card, const ShadowLook &look);
    void follow();
    int margin() const;

    QPointer<QWidget> m_card;
    ShadowLook m_look;
    QImage m_tile; // the nine-piece tile, or the whole shadow of a card too small for one
    QSize m_tileFor;
    qreal m_tileDpr = 0;
    bool m_whole = false;
};
