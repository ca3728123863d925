#pragma once
// The sizes of the coupon screens: design sizes scaled to the screen, or fixed larger ones while
// the large-print mode is on. The screens pick every text and control size through one of these,
// so that a change of the mode only has to rebuild them.

#include <QColor>
#include <QString>

#include <optional>

class ElderModeNotifier;
class QLabel;
class QPushButton;
class QWidget;

struct CouponSizes {
    bool large = false;

    static CouponSizes of(const ElderModeNotifier *elder);

    int text(double normal, int largePx) const;
    int height(double normal, int largePx) const;
    int width(double normal, int largePx) const;

    int body() const { return text(14, 18); }      // field and cell texts
    int caption() const { return text(12, 16); }   // labels over fields, small notes
    int button() const { return text(13, 18); }
    int title(double normal = 18) const { return text(normal, 24); }
};

// A push button as the administration pages draw it, at the given sizes' text and padding.
QPushButton *makeCouponButton(const QString &text, const QString &objectName, std::optional<QColor> fill,
                              const CouponSizes &sizes, QWidget *parent = nullptr);
// A bold title, `normal` high before screen scaling, 24 in large print.
QLabel *makeCouponTitle(const QString &text, int normal, const CouponSizes &sizes, QWidget *parent = nullptr);
// Sets every "font-size" of the widget's style sheet to `px`.
void setStyleFontPx(QWidget *widget, int px);
