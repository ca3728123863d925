#pragma once
// Small pieces the screens of the "上架" tab share: an area that acts on a tap anywhere but on its
// controls, and the photos of an order line for a thumbnail strip.

#include "core/json.h"
#include "ui/image_gallery.h"

#include <QFrame>

#include <functional>
#include <vector>

class TapArea : public QFrame {
public:
    TapArea(std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

// The line's "order_images" objects; one that cannot be read is logged and left out.
std::vector<GalleryImage> lineGalleryImages(const Json &line);
