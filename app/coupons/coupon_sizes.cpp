#include "coupons/coupon_sizes.h"

#include "backoffice/admin_widgets.h"
#include "core/display_flags.h"
#include "ui/screen_adapt.h"

#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>

QPushButton *makeCouponButton(const QString &text, const QString &objectName, std::optional<QColor> fill,
                              const CouponSizes &sizes, QWidget *parent)
{
    QPushButton *button = makeButton(text, objectName, fill, parent);
    if (sizes.large) {
        static const QRegularExpression padding(QStringLiteral("padding:\\s*\\d+px \\d+px"));
        QString style = button->styleSheet();
        style.replace(padding, QStringLiteral("padding:10px 18px"));
        button->setStyleSheet(style);
        setStyleFontPx(button, sizes.button());
        button->setMinimumHeight(48);
    }
    return button;
}

QLabel *makeCouponTitle(const QString &text, int normal, const CouponSizes &sizes, QWidget *parent)
{
    QLabel *title = makeTitle(text, normal, parent);
    if (sizes.large)
        setStyleFontPx(title, sizes.title(normal));
    return title;
}
