/*
 * Builds a flat arrow button whose click finds the overlay through the page at that moment and
 * closes the page there without a result.
 */
#include "ui/page_back_button.h"

#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QPushButton>

QPushButton *pageBackButton(QWidget *page, const QString &objectName, QWidget *parent)
{
    auto *back = new QPushButton(QStringLiteral("←"), parent);
    back->setObjectName(objectName);
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton{font-size:%1px;border:none;padding:4px 10px;}").arg(sppx(20)));
    // With the page as context object, the connection ends when the page is destroyed, so the
    // captured pointer is never used afterwards.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Overlay *overlay = Overlay::of(page))
            overlay->closePage(page);
    });
    return back;
}
