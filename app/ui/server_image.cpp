/*
 * Downloads a picture, decodes it and shows one of four stacked widgets that stand for the
 * loading, shown, retrying and failed states. load() drops a running request, resolves the address
 * and sends a new one; finished() then ends in a picture, an error or one more load() over HTTP.
 * m_retryOverHttp carries that choice from finished() into the second load() and is cleared when
 * the path changes. showState() is the one place that switches the visible widget and tells the
 * outside.
 */
#include "ui/server_image.h"

#include "server/api_client.h"
#include "server/server_image_url.h"
#include "ui/palette.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>

namespace {

// Paints the loaded picture with the chosen fit.
class PictureView : public QWidget {
public:
    // The image is borrowed, not copied: the view paints whatever its owner holds at that moment,
    // so a new picture needs no more than an update().
    PictureView(const QImage *image, ImageFit fit, QWidget *parent)
        : QWidget(parent), m_image(image), m_fit(fit)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image->isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF box = size();
        QSizeF drawn = m_image->size();
        switch (m_fit) {
        case ImageFit::fill: drawn = box; break;
        case ImageFit::contain: drawn.scale(box, Qt::KeepAspectRatio); break;
        case ImageFit::cover: drawn.scale(box, Qt::KeepAspectRatioByExpanding); break;
        }
        // The picture is centred, and an overflow gives negative offsets. A 400 x 200 picture in a
        // 100 x 100 box becomes 100 x 50 at (0, 25) with contain, and 200 x 100 at (-50, 0) with
        // cover, where 50 pixels are cut at each side.
        const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2,
                            drawn.width(), drawn.height());
        p.setClipRect(rect());
        p.drawImage(target, *m_image);
    }

private:
    const QImage *m_image;
    ImageFit m_fit;
};

// The standard "broken picture" sign.
class PlaceholderIcon : public QWidget {
public:
    explicit PlaceholderIcon(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("serverImagePlaceholder"));
        setMinimumSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(width(), height()) * 0.6;
        const QRectF r((width() - side) / 2, (height() - side) / 2, side, side);
        p.setPen(QPen(QColor(pal::grey500), qMax<qreal>(1.5, side / 14)));
        p.drawRoundedRect(r, side / 10, side / 10);
        QPainterPath crack;
        crack.moveTo(r.left(), r.top() + r.height() * 0.7);
        crack.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.4);
        crack.lineTo(r.left() + r.width() * 0.55, r.top() + r.height() * 0.6);
        crack.lineTo(r.right(), r.top() + r.height() * 0.25);
        p.drawPath(crack);
    }
};

// Connection-level failures: sockets, TLS and the HTTP protocol itself; not error statuses.
bool isConnectionFailure(QNetworkReply *reply)
{
    // A status code means that the server did answer over HTTP, so the connection worked and
    // another scheme is no remedy, whatever error the reply carries.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::UnknownServerError: return true;
    default: return false;
    }
}

} // namespace

ServerImage::ServerImage(const QString &path, ServerImageOptions options, QWidget *parent)
    : QWidget(parent), m_path(path), m_options(std::move(options))
{
    setObjectName(QStringLiteral("serverImage"));
    // Only the sides that were given are fixed; a missing one is left to the surrounding layout.
    if (m_options.width && m_options.height)
        setFixedSize(qRound(*m_options.width), qRound(*m_options.height));
    else if (m_options.width)
        setFixedWidth(qRound(*m_options.width));
    else if (m_options.height)
        setFixedHeight(qRound(*m_options.height));

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The view gets the address of the member, so load() and finished() can replace the image
    // without telling the view where it is.
    m_picture = new PictureView(&m_image, m_options.fit, this);
    m_picture->setObjectName(QStringLiteral("serverImagePicture"));
    m_loading = m_options.loadingBuilder ? m_options.loadingBuilder(this) : new QWidget(this);
    m_loading->setObjectName(m_loading->objectName().isEmpty() ? QStringLiteral("serverImageLoading") : m_loading->objectName());
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("serverImageRetrying"));
    m_empty->setFixedSize(0, 0);
    m_error = m_options.errorBuilder ? m_options.errorBuilder(this) : new PlaceholderIcon(this);
    for (QWidget *w : {m_picture, m_loading, m_empty, m_error})
        m_stack->addWidget(w);
    load();
}

ServerImage::~ServerImage()
{
    // abort() also emits finished(), so finished() still runs here, while the members it uses
    // exist, and schedules the reply's deletion.
    if (m_reply)
        m_reply->abort();
}

QNetworkAccessManager &ServerImage::network()
{
    // Held by pointer and never deleted, so no static destructor runs on it after the application
    // object has gone.
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return *manager;
}

void ServerImage::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_retryOverHttp = false;
    load();
}

void ServerImage::load()
{
    if (m_reply) {
        // Disconnected before abort(), whose finished() signal would otherwise put up the error
        // display for a request that was merely replaced.
        m_reply->disconnect(this);
        m_reply->abort();
    }
    m_image = QImage();
    m_address = resolveImageUrl(m_path);
    if (m_retryOverHttp) {
        // Without an HTTP form of the address the resolved one is kept as it is.
        if (const auto http = httpVariant(m_address))
            m_address = *http;
    }
    // Strict parsing makes a malformed address invalid instead of repairing it, so it fails here
    // without a request.
    const QUrl url(m_address, QUrl::StrictMode);
    if (m_address.isEmpty() || !url.isValid()) {
        showState(State::failed);
        return;
    }
    showState(State::loading);
    QNetworkReply *reply = network().get(QNetworkRequest(url));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void ServerImage::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without a status reads as 0 and so counts as failed too.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        const bool https = m_address.startsWith(QLatin1String("https://"));
        // The flag is what limits this to one retry: the second load() comes back with it set and
        // goes on to the failed state.
        if (https && !m_retryOverHttp && isConnectionFailure(reply) && imageHttpFallbackAllowed()) {
            m_retryOverHttp = true;
            showState(State::retrying);
            // The load starts after this handler has returned to the event loop, and with `this`
            // as context it is dropped if the widget is destroyed first.
            QTimer::singleShot(0, this, [this] { load(); });
            return;
        }
        showState(State::failed);
        return;
    }
    QImage decoded;
    if (!decoded.loadFromData(reply->readAll())) {
        showState(State::failed);
        return;
    }
    m_image = std::move(decoded);
    // HTTP is adopted for later pictures only now, when it has delivered data that really decodes;
    // an HTTP answer that is no picture does not get this far.
    if (m_retryOverHttp)
        switchImagesToHttp();
    showState(State::shown);
}

void ServerImage::showState(State state)
{
    // Stored before the signal goes out, so a slot that calls state() reads the new value.
    m_state = state;
    switch (state) {
    case State::loading: m_stack->setCurrentWidget(m_loading); break;
    case State::shown: m_stack->setCurrentWidget(m_picture); break;
    case State::retrying: m_stack->setCurrentWidget(m_empty); break;
    case State::failed: m_stack->setCurrentWidget(m_error); break;
    }
    m_picture->update();
    emit stateChanged(state);
}
