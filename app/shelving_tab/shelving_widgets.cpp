#include "shelving_tab/shelving_widgets.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "intake/order.h"

#include <QMouseEvent>

TapArea::TapArea(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_StyledBackground);
}

void TapArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap)
        m_onTap();
}

std::vector<GalleryImage> lineGalleryImages(const Json &line)
{
    std::vector<GalleryImage> images;
    for (const Json &image : listAt(line, "order_images")) {
        if (!image.is_object())
            continue;
        try {
            const OrderImage read = OrderImage::fromJson(image);
            images.push_back({read.id, read.url});
        } catch (const std::exception &error) {
            debugConsole(QStringLiteral("[Shelving] photo skipped: ") + exceptionText(error));
        }
    }
    return images;
}
