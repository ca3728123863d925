#pragma once
// Small pieces the screens of the "上架" tab share: an area that acts on a tap anywhere but on its
// controls, the photos of an order line for a thumbnail strip, and the framed search field.

#include "core/json.h"
#include "shelving/shelf_sizes.h"
#include "ui/image_gallery.h"
#include "ui/tap_area.h"

#include <QFrame>

#include <functional>
#include <vector>

class PosTextField;
class QToolButton;
class TextController;

// The line's "order_images" objects; one that cannot be read is logged and left out.
std::vector<GalleryImage> lineGalleryImages(const Json &line);

// A framed one-line search field with a clear button that shows while it holds text. Its parts
// are named `name`, `name` + "Box" (the frame) and `name` + "Clear".
class ShelfSearchBox : public QWidget {
    Q_OBJECT
public:
    ShelfSearchBox(const QString &name, const QString &placeholder, QWidget *parent = nullptr);

    TextController *text() const { return m_text; }
    PosTextField *field() const { return m_field; }
    void applySizes(const ShelfSizes &sizes);

    std::function<void()> onCleared; // after the clear button has emptied the field

private:
    TextController *m_text = nullptr;
    PosTextField *m_field = nullptr;
    QToolButton *m_clear = nullptr;
};
