/*
 * Shows photos in two forms: a scrolling strip of thumbnails, and a black paged viewer placed on
 * an Overlay. A tap on a thumbnail passes the strip's images and the tapped index to
 * showImageGallery, which creates the viewer and connects its close signal to the overlay. Inside
 * the viewer, keys and swipes end in showPage, which ignores an index outside the list, so paging
 * stops at both ends. The close button and the badge float above the page stack and are placed
 * again after a resize or a page change.
 */
#include "ui/image_gallery.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/photo_view.h"
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QWidget *galleryError(QWidget *parent)
{
    auto *box = new QWidget(parent);
    // Lets presses and releases through to the PhotoView underneath, so a photo that failed to
    // load can still be swiped away.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *col = new QVBoxLayout(box);
    col->setAlignment(Qt::AlignCenter);
    col->setSpacing(hpx(8));
    auto *icon = new QLabel(QStringLiteral("▣"), box);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color:rgba(255,255,255,128);font-size:%1px;").arg(sppx(64)));
    auto *text = new QLabel(QStringLiteral("图片加载失败"), box);
    text->setObjectName(QStringLiteral("galleryErrorText"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color:rgba(255,255,255,128);font-size:%1px;").arg(sppx(14)));
    col->addWidget(icon);
    col->addWidget(text);
    return box;
}
} // namespace

ImageGallery::ImageGallery(std::vector<GalleryImage> images, int initialIndex, QWidget *parent)
    : QWidget(parent), m_images(std::move(images))
{
    setObjectName(QStringLiteral("imageGallery"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#imageGallery{background:black;}"));
    // The arrow and Escape keys arrive only while the gallery can hold focus.
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    for (const GalleryImage &image : m_images) {
        auto *page = new PhotoView(image.url, PhotoView::Fit::Contain, m_stack);
        page->setZoomable(true);
        page->setErrorBuilder(galleryError);
        // The pages cover the gallery and receive the mouse first, so swipes are watched from a
        // filter on each of them.
        page->installEventFilter(this);
        m_stack->addWidget(page);
        m_pages.push_back(page);
    }

    m_close = new QPushButton(QStringLiteral("✕"), this);
    m_close->setObjectName(QStringLiteral("galleryClose"));
    // The button grows with the scaled glyph but is never under 32: a glyph of 28 gives 44, one of
    // 10 gives 32. Half of it as the radius makes a circle.
    const int closeSize = std::max(32, sppx(28) + 16);
    m_close->setFixedSize(closeSize, closeSize);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("QPushButton{background:rgba(0,0,0,138);color:white;border:none;"
                                          "border-radius:%1px;font-size:%2px;}")
                               .arg(closeSize / 2).arg(sppx(28)));
    connect(m_close, &QPushButton::clicked, this, &ImageGallery::closeRequested);

    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("galleryBadge"));
    // A swipe that begins or ends on the badge still reaches the page below it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setStyleSheet(QStringLiteral("QLabel{background:rgba(0,0,0,138);color:white;font-size:%1px;"
                                          "border-radius:%2px;padding:%3px %4px;}")
                               .arg(sppx(14)).arg(rpx(20)).arg(hpx(6)).arg(wpx(12)));
    m_badge->setVisible(m_images.size() > 1);
    // With three images, a start index of 7 becomes 2. The inner max keeps the upper bound at 0
    // for an empty list, since clamp needs its bounds in order; showPage then returns at once
    // because there are no pages.
    showPage(std::clamp(initialIndex, 0, std::max(0, static_cast<int>(m_images.size()) - 1)));
}

void ImageGallery::showPage(int index)
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return;
    // The page being left goes back to its unzoomed state. Otherwise it would still be zoomed on
    // return, and the event filter would not take swipes on it.
    if (index != m_index && m_pages[static_cast<size_t>(m_index)])
        m_pages[static_cast<size_t>(m_index)]->setZoom(1.0);
    m_index = index;
    m_stack->setCurrentIndex(index);
    // The text has to be set before placeOverlays, which sizes and centres the badge by it: index
    // 0 of 12 reads "1 / 12".
    m_badge->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(m_images.size()));
    placeOverlays();
}

QString ImageGallery::badgeText() const { return m_images.size() > 1 ? m_badge->text() : QString(); }

PhotoView *ImageGallery::page(int index) const
{
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void ImageGallery::placeOverlays()
{
    m_close->move(width() - wpx(16) - m_close->width(), hpx(16));
    // The button and the badge are siblings of the stack, so raising them keeps them above the
    // photos.
    m_close->raise();
    m_badge->adjustSize();
    m_badge->move((width() - m_badge->width()) / 2, height() - hpx(24) - m_badge->height());
    m_badge->raise();
}

void ImageGallery::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ImageGallery::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Right: nextPage(); return;
    case Qt::Key_Left: previousPage(); return;
    case Qt::Key_Escape: emit closeRequested(); return;
    // Other keys go to the base class, which ignores them so that a parent can handle them.
    default: QWidget::keyPressEvent(event);
    }
}

// These two handlers leave the event accepted, so a click that gets as far as the gallery does not
// travel on to its parent.
void ImageGallery::mousePressEvent(QMouseEvent *event) { m_pressAt = event->position(); }
void ImageGallery::mouseReleaseEvent(QMouseEvent *event) { Q_UNUSED(event); }

bool ImageGallery::eventFilter(QObject *watched, QEvent *event)
{
    // A horizontal swipe on a page that is not zoomed in pages to the next or previous photo.
    auto *page = qobject_cast<PhotoView *>(watched);
    // Above zoom 1.0 a drag is not taken as a swipe.
    if (page && page->zoom() <= 1.0) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = static_cast<QMouseEvent *>(event)->position();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // The distance runs from press to release: from x = 300 to x = 250 gives -50, which
            // shows the next photo. Movements of up to 40 either way count as a tap and change
            // nothing.
            const double dx = static_cast<QMouseEvent *>(event)->position().x() - m_pressAt.x();
            if (dx < -40)
                nextPage();
            else if (dx > 40)
                previousPage();
        }
    }
    // The event is observed, not consumed, so the page still handles it for itself.
    return QWidget::eventFilter(watched, event);
}

void showImageGallery(QWidget *context, std::vector<GalleryImage> images, int initialIndex)
{
    if (images.empty())
        return;
    QPointer<Overlay> overlay = Overlay::forPages(context);
    if (!overlay)
        return;
    auto *gallery = new ImageGallery(std::move(images), initialIndex);
    // The lambda holds a QPointer because the overlay may be destroyed before the gallery; closing
    // is then skipped. With the gallery as context object, the connection ends when it is
    // destroyed.
    QObject::connect(gallery, &ImageGallery::closeRequested, gallery, [overlay, gallery] {
        if (overlay)
            overlay->closePage(gallery);
    });
    overlay->openPage(gallery); // the caller goes on while the gallery is open
}

ImageThumbStrip::ImageThumbStrip(std::vector<GalleryImage> images, double size, bool deletable,
                                 std::function<void(const GalleryImage &)> onDelete, QWidget *parent)
    : QWidget(parent), m_images(std::move(images)), m_size(size)
{
    setObjectName(QStringLiteral("imageThumbStrip"));
    // An empty strip gets no child widgets and a height of 0, so it adds no height of its own to
    // the form around it.
    if (m_images.empty()) {
        setFixedHeight(0);
        hide();
        return;
    }
    // Rounded once and used for both the thumbnails and the scroll area, so their heights agree:
    // 59.6 becomes 60.
    const int edge = static_cast<int>(std::lround(size));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, hpx(8), 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(edge);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto *row = new QWidget(scroll);
    row->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(wpx(6));
    for (size_t i = 0; i < m_images.size(); ++i) {
        auto *photo = new PhotoView(m_images[i].url, PhotoView::Fit::Cover, row);
        photo->setObjectName(QStringLiteral("thumb%1").arg(i));
        photo->setFixedSize(edge, edge);
        photo->setCornerRadius(r(8));
        photo->setLoadingRing(true);
        photo->setLoadingBackground(QColor(pal::greyL965_1));
        photo->setCursor(Qt::PointingHandCursor);
        photo->setErrorBuilder([](QWidget *parent) {
            auto *icon = new QLabel(QStringLiteral("▣"), parent);
            icon->setAlignment(Qt::AlignCenter);
            icon->setStyleSheet("background:@blueGrey50;color:@grey500;font-size:%1px;"_qss.arg(sppx(20)));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            return icon;
        });
        // A tap on the thumbnail opens the gallery at this photo.
        struct Tap : QObject {
            Tap(ImageThumbStrip *strip, int index, QObject *parent) : QObject(parent), strip(strip), index(index) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::MouseButtonRelease
                    && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                    showImageGallery(strip, strip->m_images, index);
                // Returning false lets the photo process the release as well.
                return false;
            }
            ImageThumbStrip *strip;
            int index;
        };
        // The photo is the filter's parent and deletes it along with itself.
        photo->installEventFilter(new Tap(this, static_cast<int>(i), photo));
        // The delete button needs both the flag and a callback. It is a child of the photo but
        // handles its own clicks, so deleting does not also open the gallery.
        if (deletable && onDelete) {
            auto *del = new QPushButton(QStringLiteral("✕"), photo);
            del->setObjectName(QStringLiteral("thumbDelete"));
            del->setFixedSize(wpx(20), hpx(20));
            del->setStyleSheet(QStringLiteral("QPushButton{background:rgba(0,0,0,138);color:white;border:none;"
                                              "border-radius:%1px;font-size:%2px;padding:0;}")
                                   .arg(std::min(wpx(20), hpx(20)) / 2).arg(sppx(14)));
            del->move(edge - wpx(2) - del->width(), hpx(2));
            // The handler keeps its own copy of the image, so it does not depend on the loop
            // variable or on an index into the list.
            const GalleryImage image = m_images[i];
            connect(del, &QPushButton::clicked, this, [onDelete, image] { onDelete(image); });
        }
        rowLayout->addWidget(photo);
        m_thumbs.push_back(photo);
    }
    // The row is stretched to the scroll area's width when there are few photos; the stretch takes
    // the spare room and keeps them on the left.
    rowLayout->addStretch();
    scroll->setWidget(row);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
}

QSize ImageThumbStrip::sizeHint() const
{
    if (m_images.empty())
        return QSize(0, 0);
    return QWidget::sizeHint();
}
