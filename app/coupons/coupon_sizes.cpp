/*
 * Builds the coupon screens' button and title on top of the shared back-office ones, and fills a
 * table's area while it has no rows. The large-print changes are made afterwards to the finished
 * widget, so the normal look stays that of makeButton, makeTitle and makeHint. The add functions
 * only append to the area; clearing it first is the caller's part.
 */
#include "coupons/coupon_sizes.h"

#include "backoffice/backoffice_widgets.h"
#include "core/display_flags.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

QPushButton *makeCouponButton(const QString &text, const QString &objectName, std::optional<QColor> fill,
                              const CouponSizes &sizes, QWidget *parent)
{
    QPushButton *button = makeButton(text, objectName, fill, parent);
    if (sizes.large) {
        // Matches a padding of two pixel values only; a style sheet without one passes through
        // unchanged.
        static const QRegularExpression padding(QStringLiteral("padding:\\s*\\d+px \\d+px"));
        QString style = button->styleSheet();
        style.replace(padding, QStringLiteral("padding:10px 18px"));
        button->setStyleSheet(style);
        // Set after the sheet is written back, so that the edited copy cannot undo the font size.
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

void addCouponLoading(QVBoxLayout *area, const QString &name)
{
    auto *ring = new ProgressRing(wpx(32), QColor(pal::teal700));
    ring->setObjectName(name);
    area->addWidget(ring, 1, Qt::AlignCenter);
}

void addCouponLoadFailure(QVBoxLayout *area, const QString &text, const QString &name, const QString &retryName,
                          std::optional<QColor> retryColour, const CouponSizes &sizes, std::function<void()> retry)
{
    area->addStretch(1);
    auto *label = new QLabel(text);
    label->setObjectName(name);
    // The text may carry an error message from elsewhere, so it must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("color:@red700;font-size:%1px;"_qss.arg(sizes.body()));
    area->addWidget(label);
    QPushButton *button = makeCouponButton(QStringLiteral("重试"), retryName, retryColour, sizes);
    // With the button as context, the connection and the stored retry go when the button does.
    QObject::connect(button, &QPushButton::clicked, button, std::move(retry));
    area->addWidget(button, 0, Qt::AlignCenter);
    // Equal stretches above and below keep the message and button in the middle.
    area->addStretch(1);
}

void addCouponEmptyHint(QVBoxLayout *area, const QString &text, const QString &name, const CouponSizes &sizes)
{
    QLabel *empty = makeHint(text, name);
    if (sizes.large)
        setStyleFontPx(empty, sizes.body());
    area->addWidget(empty, 1);
}
