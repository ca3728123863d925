#pragma once
// Screen-size adaptation: layouts are drawn for a 1024 x 768 screen and scaled to the real one.
// w() scales with the width, h() with the height, r() with the smaller factor and sp() (font
// pixel sizes) with the text factor, which is also the smaller one so text never outgrows its
// box on a wide screen. This is the only place that knows the design size.

#include <QObject>
#include <QSizeF>

class QWidget;

class ScreenAdapt : public QObject {
    Q_OBJECT
public:
    static ScreenAdapt &instance();

    // The logical size the layouts fill. Until set, the primary screen's available size.
    void setScreenSize(QSizeF size);
    QSizeF screenSize() const;
    // Follows the size of the given top-level widget from now on.
    void track(QWidget *window);

    double scaleWidth() const;
    double scaleHeight() const;
    double scaleText() const;

signals:
    void changed();

private:
    ScreenAdapt();
    bool eventFilter(QObject *watched, QEvent *event) override;
    QSizeF m_size;
};

double w(double n);
double h(double n);
double r(double n);
double sp(double n);

// Rounded to whole logical pixels, for widget sizes and font pixel sizes.
int wpx(double n);
int hpx(double n);
int rpx(double n);
int sppx(double n);
// At least one pixel, so that a border or a gap never vanishes: `n` design pixels scaled like r(),
// or times a factor of the caller's own (a panel's or a display's scale), rounded.
int px(double n);
int px(double n, double scale);
