/*
 * Loads one picture over the network and paints it inside the widget's box. The constructor only
 * queues start(), which sends the request; the finished handler then either stores the pixmap,
 * queues start() once more with an HTTP address, or calls fail(). Painting follows m_state, so the
 * loading ring, the picture and the error widget replace one another. Wheel, pinch and drag change
 * only m_zoom and m_pan, which pictureRect() turns into the target rectangle at the next paint.
 */
#include "ui/photo_view.h"

#include "server/server_image_url.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

QNetworkAccessManager *PhotoView::network()
{
    // Created on first use and without a parent, so it outlives every view and no view may delete
    // it.
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return manager;
}

PhotoView::PhotoView(const QString &path, Fit fit, QWidget *parent)
    : QWidget(parent), m_address(resolveImageUrl(path)), m_fit(fit)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Builders and options are set by the owner right after construction; load afterwards.
    QTimer::singleShot(0, this, &PhotoView::start);
}

PhotoView::~PhotoView()
{
    // Aborting finishes the reply at once: its handlers must not reach this half-gone view.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        // The finished handler normally frees the reply, but it has just been disconnected, so it
        // must be freed here. A reply already gone has cleared the QPointer and skips this block.
        m_reply->deleteLater();
    }
}

void PhotoView::start()
{
    // Even this early failure happens in the event loop, so an owner that connects to failed()
    // right after construction still hears it.
    if (m_address.isEmpty()) {
        fail();
        return;
    }
    if (m_ring)
        m_spinTimer = startTimer(80);
    QNetworkRequest request{QUrl(m_address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    // A retry comes through here again and replaces m_reply; the finished handler has zeroed
    // m_spinTimer by then, so the first attempt's timer is not left running beside the new one.
    m_reply = network()->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // A total of zero or less gives -1, which avoids dividing by zero and makes the ring spin
        // instead of fill.
        m_progress = total > 0 ? double(received) / double(total) : -1;
        update();
    });
    // The lambda holds its own pointer to the reply, so it does not depend on what m_reply points
    // to later.
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply.data()] {
        reply->deleteLater();
        if (m_spinTimer) {
            killTimer(m_spinTimer);
            m_spinTimer = 0;
        }
        QPixmap picture;
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError && picture.loadFromData(reply->readAll())) {
            // Reached only once the HTTP attempt has delivered a picture that decodes, so a failed
            // retry does not switch the other images.
            if (m_retriedOverHttp)
                switchImagesToHttp(); // the same move to HTTP as the API's fallback
            m_pixmap = picture;
            m_state = State::Loaded;
            update();
            emit loaded();
            return;
        }
        // A connection-level failure of an HTTPS picture is tried once more over HTTP, where the
        // till allows the fallback; a server's answer (404 and the like) is not.
        const bool connectionLevel = error < QNetworkReply::ContentAccessDenied
                                     || error == QNetworkReply::ProtocolFailure
                                     || error == QNetworkReply::ProtocolUnknownError;
        if (connectionLevel && error != QNetworkReply::OperationCanceledError && !m_retriedOverHttp
            && imageHttpFallbackAllowed() && m_address.startsWith(QStringLiteral("https://"))) {
            // Set before the second start(), this flag limits the view to one retry. The state
            // stays Loading and no signal is sent in between.
            m_retriedOverHttp = true;
            m_address = QStringLiteral("http://") + m_address.mid(8);
            QTimer::singleShot(0, this, &PhotoView::start);
            return;
        }
        fail();
    });
}

void PhotoView::fail()
{
    m_state = State::Failed;
    if (m_errorBuilder) {
        m_errorWidget = m_errorBuilder(this);
    } else {
        auto *icon = new QLabel(QStringLiteral("▣"), this);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet("color:@grey500;font-size:%1px;"_qss.arg(sppx(20)));
        m_errorWidget = icon;
    }
    // A builder may return null; the view then stays empty but still reports the failure. The
    // explicit show() is needed because a child added to a visible parent starts hidden.
    if (m_errorWidget) {
        m_errorWidget->setObjectName(QStringLiteral("photoError"));
        m_errorWidget->setGeometry(rect());
        m_errorWidget->show();
    }
    update();
    emit failed();
}

void PhotoView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_spinTimer) {
        // With 30 degrees every 80 ms, twelve steps make a full turn in just under a second.
        m_spin = (m_spin + 30) % 360;
        update();
    }
}

void PhotoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the error widget, so it has to follow the box by hand.
    if (m_errorWidget)
        m_errorWidget->setGeometry(rect());
}

QRectF PhotoView::pictureRect() const
{
    if (m_pixmap.isNull())
        return {};
    const QSizeF box = size();
    QSizeF picture = m_pixmap.deviceIndependentSize();
    // A 400x300 picture in a 200x200 box becomes 200x150 with Contain and about 267x200 with
    // Cover. Zoom 2 then makes the contained one 400x300, centred on the box and shifted by m_pan.
    picture.scale(box, m_fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    picture *= m_zoom;
    QRectF target(QPointF(0, 0), picture);
    target.moveCenter(QRectF(rect()).center() + m_pan);
    return target;
}

void PhotoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.setClipPath(clip);
    }
    if (m_state == State::Loaded) {
        if (m_radius <= 0)
            p.setClipRect(rect());
        p.drawPixmap(pictureRect(), m_pixmap, QRectF(m_pixmap.rect()));
        return;
    }
    if (m_state == State::Loading) {
        if (m_loadingBackground.alpha() > 0)
            p.fillRect(rect(), m_loadingBackground);
        if (m_ring) {
            const QSizeF ring(w(16), h(16));
            QRectF area(QPointF(0, 0), ring);
            area.moveCenter(QRectF(rect()).center());
            p.setPen(QPen(QColor(pal::cyanL43), 1.5));
            // Angles are in sixteenths of a degree and a negative span runs clockwise: a progress
            // of 0.25 draws from the top through 90 degrees. Unknown progress draws a fixed 270
            // degree arc turned by m_spin.
            if (m_progress >= 0)
                p.drawArc(area, 90 * 16, -static_cast<int>(m_progress * 360 * 16));
            else
                p.drawArc(area, -m_spin * 16, 270 * 16);
        }
    }
}

void PhotoView::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Repeated multiplication seldom lands on exactly 1.0, hence the tolerance. At the fitted size
    // dragging is off, so a leftover pan could not be undone by hand.
    if (std::abs(m_zoom - 1.0) < 1e-9)
        m_pan = {};
    update();
}

void PhotoView::wheelEvent(QWheelEvent *event)
{
    if (!m_zoomable) {
        QWidget::wheelEvent(event);
        return;
    }
    // One wheel notch is 120 units and scales by 1.2, two by 1.44. The power makes equal turns up
    // and down cancel out, unless a limit was hit between them.
    const double steps = event->angleDelta().y() / 120.0;
    setZoom(m_zoom * std::pow(1.2, steps));
    event->accept();
}

bool PhotoView::event(QEvent *event)
{
    if (m_zoomable && event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Each pinch event carries a change relative to the current size: 0.1 enlarges by a
            // tenth.
            setZoom(m_zoom * (1.0 + gesture->value()));
            return true;
        }
    }
    return QWidget::event(event);
}

void PhotoView::mousePressEvent(QMouseEvent *event)
{
    if (m_zoomable && m_zoom > 1.0 && event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Storing the press point minus the current pan lets a new drag continue without a jump:
        // with pan (10,0), a press at (50,50) stores (40,50), and moving to (60,50) gives pan
        // (20,0).
        m_dragStart = event->position() - m_pan;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PhotoView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_pan = event->position() - m_dragStart;
        update();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PhotoView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
