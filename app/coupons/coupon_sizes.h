#pragma once
// The sizes of the coupon screens (the administration sizes), their button and title, and what a
// coupon table's area shows in place of its rows.

#include "backoffice/backoffice_sizes.h"
#include "backoffice/backoffice_widgets.h" // setStyleFontPx

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

using CouponSizes = AdminSizes;

// A push button as the administration pages draw it, at the given sizes' text and padding.
QPushButton *makeCouponButton(const QString &text, const QString &objectName, std::optional<QColor> fill,
                              const CouponSizes &sizes, QWidget *parent = nullptr);
// A bold title, `normal` high before screen scaling, 24 in large print.
QLabel *makeCouponTitle(const QString &text, int normal, const CouponSizes &sizes, QWidget *parent = nullptr);

// Added to a table's area while it has no rows to show; `name` is the object name of what shows.
// A ring while loading:
void addCouponLoading(QVBoxLayout *area, const QString &name);
// a failed load in red over "重试" (named `retryName`, `retryColour` its fill), centred:
void addCouponLoadFailure(QVBoxLayout *area, const QString &text, const QString &name, const QString &retryName,
                          std::optional<QColor> retryColour, const CouponSizes &sizes, std::function<void()> retry);
// the hint that there is nothing:
void addCouponEmptyHint(QVBoxLayout *area, const QString &text, const QString &name, const CouponSizes &sizes);
