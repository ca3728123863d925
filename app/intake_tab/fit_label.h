#pragma once
// A one-line plain-text label that never wraps: a text wider than the label is either cut with
// an ellipsis or drawn in a smaller font until it fits (down to a third of its size).

#include <QColor>
#include <QFont>
#include <QWidget>

class FitLabel : public QWidget {
    Q_OBJECT
public:
    enum class Overflow { elide, shrink };

    FitLabel(const QString &text, const QFont &font, const QColor &colour, Overflow overflow,
             Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }
    QFont textFont() const { return m_font; }
    // The font the text is drawn in at the current width (smaller than textFont() when shrunk).
    QFont drawnFont() const;
    // What is drawn at the current width: the text, or its elided form.
    QString drawnText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_colour;
    Overflow m_overflow;
    Qt::Alignment m_alignment;
};

// A font of `pixelSize` logical pixels at `weight` (400 normal, 700 bold, 800/900 heavy).
QFont intakeFont(int pixelSize, int weight = 400);
