#pragma once
// The sizes of the coupon screens (the administration sizes) and their button and title.

#include "backoffice/admin_sizes.h"
#include "backoffice/admin_widgets.h" // setStyleFontPx

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;

using CouponSizes = AdminSizes;

// A push button as the administration pages draw it, at the given sizes' text and padding.
QPushButton *makeCouponButton(const QString &text, const QString &objectName, std::optional<QColor> fill,
                              const CouponSizes &sizes, QWidget *parent = nullptr);
// A bold title, `normal` high before screen scaling, 24 in large print.
QLabel *makeCouponTitle(const QString &text, int normal, const CouponSizes &sizes, QWidget *parent = nullptr);
