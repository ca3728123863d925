#pragma once
// Order-line photos: a row of square thumbnails, and the full-screen black viewer that a tap on
// one opens, with paging, zoom and a page badge.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// One picture of the gallery: its id (handed back on a delete) and its address.
struct GalleryImage {
    QString id;
    QString url;
};

class QLabel;
class QPushButton;
class QStackedWidget;
class PhotoView;

class ImageGallery : public QWidget {
    Q_OBJECT
public:
    ImageGallery(std::vector<GalleryImage> images, int initialIndex, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    void showPage(int index);
    void nextPage() { showPage(m_index + 1); }
    void previousPage() { showPage(m_index - 1); }
    QString badgeText() const; // empty when there is no badge
    PhotoView *page(int index) const;
    QPushButton *closeButton() const { return m_close; }

signals:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeOverlays();
    std::vector<GalleryImage> m_images;
    std::vector<PhotoView *> m_pages;
    QStackedWidget *m_stack = nullptr;
    QPushButton *m_close = nullptr;
    QLabel *m_badge = nullptr;
    int m_index = 0;
    QPointF m_pressAt;
};

// Opens the gallery over the context's window and returns at once; an empty list opens nothing.
void showImageGallery(QWidget *context, std::vector<GalleryImage> images, int initialIndex = 0);

class ImageThumbStrip : public QWidget {
    Q_OBJECT
public:
    ImageThumbStrip(std::vector<GalleryImage> images, double size, bool deletable,
                    std::function<void(const GalleryImage &)> onDelete = {}, QWidget *parent = nullptr);
    const std::vector<QWidget *> &thumbnails() const { return m_thumbs; }
    QSize sizeHint() const override;

private:
    std::vector<GalleryImage> m_images;
    std::vector<QWidget *> m_thumbs;
    double m_size;
};
