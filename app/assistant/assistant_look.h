#pragma once
// The assistant tab's look: its colours, the panel's scale factor, drawn icons, and the hover
// tile that its chips, tiles and buttons are built on.

#include "ui/palette.h"

#include <QColor>
#include <QFrame>
#include <QLinearGradient>
#include <QPixmap>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace assistant_look {

inline const QColor primary{pal::tealL34};
inline const QColor primaryLight{pal::tealL50};
inline const QColor paleCyan{pal::cyanL77};
inline const QColor lightTeal{pal::tealGreyL927};
inline const QColor veryLightTeal{pal::tealGreyL967};
inline const QColor tealBorder{pal::tealL76};
inline const QColor border{pal::blueGreyL906};
inline const QColor dark{pal::blueGreyL16};
inline const QColor grey{pal::blueGreyL47};
inline const QColor lightGrey{pal::blueGreyL68};
inline const QColor red{pal::redL59};
inline const QColor amber{pal::amberL43};
inline const QColor lightAmber{pal::twAmber100};

// The accent gradient from top-left to bottom-right, as a style-sheet brush and as a brush over
// a widget of `size`.
QString gradientCss();
QLinearGradient accentGradient(QSize size);
QString css(const QColor &color);
QString cssAlpha(const QColor &color, double alpha);

// A font of `pixelSize` logical pixels (already scaled) and this weight.
QFont lookFont(double pixelSize, int weight = 400);
// A plain-text label in that font and colour, on whatever lies behind it.
QLabel *lookLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

// The window height divided by 800, held to 1.0 .. 1.5, times 1.3 in large-print mode.
double panelScale(int windowHeight, bool largePrint);

enum class Icon {
    mic, micActive, speakerOn, speakerOff, history, plus, trash, scan, send, check, close, gear,
    spark, chevron, laundry, pickup, wallet, shelf, circle, circleChecked, orderCard,
};
QPixmap icon(Icon which, int size, const QColor &color);
// An icon centred in a light teal rounded square, as the dialogs' headers show it.
QWidget *iconSquare(Icon which, int square, int iconSize, int radius, QWidget *parent = nullptr);
// The soft drop shadow under the panel's cards and dialogs.
void softShadow(QWidget *w, double blur = 28, double dy = 8, int alpha = 40);

// The frame every assistant dialog is built in: a white card of `width` named `objectName` with
// the soft shadow, a column with the card's margins, and its header row of the icon square and
// the title, to which a dialog may add (a "完成" button).
struct DialogFrame {
    QVBoxLayout *column;
    QHBoxLayout *header;
};
DialogFrame dialogFrame(QFrame *dialog, const QString &objectName, int width, Icon headerIcon, const QString &title);

} // namespace assistant_look

// The shared setters of a tile's hover flag: they change it and redraw the tile.
void setTileFlag(bool &flag, QWidget *tile);
void clearTileFlag(bool &flag, QWidget *tile);

// A frame that reports a click and keeps a hover flag; subclasses redraw by `restyle`.
class HoverTile : public QFrame {
    Q_OBJECT
public:
    explicit HoverTile(QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    // A disabled tile still reports its click when this is set.
    void setClickWhenDisabled(bool on) { m_clickWhenDisabled = on; }

signals:
    void clicked();

protected:
    virtual void restyle() {}
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_clickWhenDisabled = false;
};

// Plain text in at most `maxLines` lines, the last one cut with an ellipsis.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(const QString &text, const QFont &font, const QColor &color, int maxLines, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // The lines as drawn at the current width.
    QStringList shownLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList linesFor(int width) const;
    QString m_text;
    QColor m_color;
    int m_maxLines;
};
