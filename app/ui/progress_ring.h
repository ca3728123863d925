#pragma once
// A small spinning arc that stands in for a control's content while its work runs (a login
// button, a code box, a search button). It turns only while it is visible.

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    // An arc of three quarters of a ring, `diameter` logical pixels across, drawn in `color`.
    explicit ProgressRing(int diameter, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // The stroke, by default about a ninth of the diameter and never under 2 pixels.
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);

    bool isSpinning() const { return m_timer.isActive(); }
    int angle() const { return m_angle; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QColor m_color;
    double m_strokeWidth;
    int m_diameter;
    int m_angle = 0;
    QBasicTimer m_timer;
};
