/*
 * Shows one of four stacked child widgets according to the state of a single picture download.
 * load() drops a running request, resolves the address and starts a new one; finished() decodes
 * the answer, or after a connection failure over HTTPS schedules one more load() over HTTP;
 * showState() swaps the visible widget and emits the signal. The flag retryOverHttp_ limits a path
 * to that single retry, and a retry that yields a decodable picture moves the process-wide image
 * setting to HTTP.
 */
#include "server/server_image.h"

#include "server/api_client.h"
#include "server/server_image_url.h"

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
    // Borrows the owner's image instead of copying it: the owner may replace the picture in place,
    // but the image must outlive this widget and a change needs an update() call.
    PictureView(const QImage *image, ImageFit fit, QWidget *parent)
        : QWidget(parent), image_(image), fit_(fit)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (image_->isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF box = size();
        QSizeF drawn = image_->size();
        // For a 400x400 picture in a 200x100 box, contain gives 100x100 with its left edge at x
        // 50, cover gives 200x200 with its top at y -50 (the clip below cuts the overhang), and
        // fill stretches to 200x100.
        switch (fit_) {
        case ImageFit::fill: drawn = box; break;
        case ImageFit::contain: drawn.scale(box, Qt::KeepAspectRatio); break;
        case ImageFit::cover: drawn.scale(box, Qt::KeepAspectRatioByExpanding); break;
        }
        const QRectF target((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2,
                            drawn.width(), drawn.height());
        p.setClipRect(rect());
        p.drawImage(target, *image_);
    }

private:
    const QImage *image_;
    ImageFit fit_;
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
        p.setPen(QPen(QColor(0x9e, 0x9e, 0x9e), qMax<qreal>(1.5, side / 14)));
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
    // A status means that a server answered, so the failure is not one of the connection, whatever
    // error() says.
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
    : QWidget(parent), path_(path), options_(std::move(options))
{
    setObjectName(QStringLiteral("serverImage"));
    if (options_.width && options_.height)
        setFixedSize(qRound(*options_.width), qRound(*options_.height));
    else if (options_.width)
        setFixedWidth(qRound(*options_.width));
    else if (options_.height)
        setFixedHeight(qRound(*options_.height));

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    picture_ = new PictureView(&image_, options_.fit, this);
    picture_->setObjectName(QStringLiteral("serverImagePicture"));
    loading_ = options_.loadingBuilder ? options_.loadingBuilder(this) : new QWidget(this);
    loading_->setObjectName(loading_->objectName().isEmpty() ? QStringLiteral("serverImageLoading") : loading_->objectName());
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("serverImageRetrying"));
    empty_->setFixedSize(0, 0);
    error_ = options_.errorBuilder ? options_.errorBuilder(this) : new PlaceholderIcon(this);
    for (QWidget *w : {picture_, loading_, empty_, error_})
        stack_->addWidget(w);
    // Comes last because load() calls showState(), which needs all four widgets. With an empty
    // path the state is already failed here, before a caller can connect to stateChanged, so a new
    // control's state has to be read with state().
    load();
}

ServerImage::~ServerImage()
{
    if (reply_)
        reply_->abort();
}

QNetworkAccessManager &ServerImage::network()
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return *manager;
}

void ServerImage::setPath(const QString &path)
{
    // The same path is ignored even after a failure, so this call cannot serve as a reload.
    if (path == path_)
        return;
    path_ = path;
    retryOverHttp_ = false;
    load();
}

void ServerImage::load()
{
    // abort() makes the reply emit finished(), which would put the failed state on a control that
    // is about to load another picture, so the connection is cut first.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    image_ = QImage();
    address_ = resolveImageUrl(path_);
    if (retryOverHttp_) {
        if (const auto http = httpVariant(address_))
            address_ = *http;
    }
    const QUrl url(address_, QUrl::StrictMode);
    // StrictMode rejects an address with illegal characters instead of repairing it; such an
    // address and an empty one fail without a request.
    if (address_.isEmpty() || !url.isValid()) {
        showState(State::failed);
        return;
    }
    showState(State::loading);
    QNetworkReply *reply = network().get(QNetworkRequest(url));
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void ServerImage::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_.clear();
    // Without a status toInt() gives 0, which lies outside 200 to 299 and counts as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        const bool https = address_.startsWith(QLatin1String("https://"));
        if (https && !retryOverHttp_ && isConnectionFailure(reply) && imageHttpFallbackAllowed()) {
            // Set before the reload so that load() picks the HTTP address and a second failure
            // ends in the failed state. The timer starts the reload from the event loop, after
            // this handler has returned, and drops it if the control is destroyed first.
            retryOverHttp_ = true;
            showState(State::retrying);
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
    image_ = std::move(decoded);
    // Reached only once the bytes have decoded, so an HTTP answer that is no picture leaves the
    // others on HTTPS.
    if (retryOverHttp_)
        switchImagesToHttp();
    showState(State::shown);
}

void ServerImage::showState(State state)
{
    state_ = state;
    switch (state) {
    case State::loading: stack_->setCurrentWidget(loading_); break;
    case State::shown: stack_->setCurrentWidget(picture_); break;
    case State::retrying: stack_->setCurrentWidget(empty_); break;
    case State::failed: stack_->setCurrentWidget(error_); break;
    }
    // PictureView is not told when image_ changes, so it is asked to repaint on each state change.
    picture_->update();
    emit stateChanged(state);
}
