/*
 * Takes photos for one order line in a loop: a tap captures a frame, the frame is uploaded at
 * once, and success brings back the live picture for the next tap. The state sits in m_camera,
 * m_shot, m_capturing and m_uploading; methods change these fields and call refresh(), which
 * derives the visible page, covers and buttons from them. A failed upload keeps m_shot, so the
 * same bytes can be sent again or dropped. The coroutines hold a QPointer to the page and test it
 * before they touch members after a wait, because the page may be deleted meanwhile.
 */
#include "camera/order_photo_capture_page.h"

#include "camera/camera_preview.h"
#include "camera/camera_services.h"
#include "camera/intake_photo_store.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"

#include "core/json_fields.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kLivePage = CameraPages::live;
// The constructor adds the shot's widget to the stack after the pages from addCameraPages(), so
// this index must equal the number of pages added there.
constexpr int kShotPage = 3;

QString buttonStyle(const QString &background)
{
    return FlatButtonStyle()
        .colors(background)
        .padding(8, 18)
        .font(int(sp(14)))
        .disabled(pal::grey700, pal::grey400)
        .sheet();
}

// Returned without a parent: the layout it is added to gives it one. With an empty text only the
// ring is shown.
QWidget *dimCover(const QString &text)
{
    auto *cover = new QWidget;
    cover->setAttribute(Qt::WA_StyledBackground);
    cover->setStyleSheet(QStringLiteral("background:rgba(0,0,0,150);"));
    auto *layout = new QVBoxLayout(cover);
    layout->addStretch();
    layout->addWidget(new ProgressRing(32, QColor(Qt::white)), 0, Qt::AlignCenter);
    if (!text.isEmpty()) {
        auto *label = plainLabel(text);
        label->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
        layout->addWidget(label, 0, Qt::AlignCenter);
    }
    layout->addStretch();
    return cover;
}

} // namespace

QString capturedPhotoFileName(const QString &lineId, qint64 millis)
{
    // Line id "A12" at 1700000000000 gives capture_A12_1700000000000.jpg. An id such as "A/12"
    // fails the check and gives capture_1700000000000.jpg, so no path separator gets into the
    // name.
    const QString id = IntakePhotoStore::isSafeFileId(lineId) ? lineId + QLatin1Char('_') : QString();
    return QStringLiteral("capture_") + id + QString::number(millis) + QStringLiteral(".jpg");
}

OrderPhotoCapturePage::OrderPhotoCapturePage(CameraServices &services, Json line, QWidget *parent)
    : QWidget(parent), m_services(services)
{
    m_lineId = textAt(line, "id");
    m_orderNumber = textAt(line, "order_number");
    m_productName = textAt(line, "product_name");
    setObjectName(QStringLiteral("orderPhotoPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#orderPhotoPage{background:black;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = plainLabel(m_productName);
    title->setObjectName(QStringLiteral("orderPhotoTitle"));
    title->setWordWrap(true);
    // Limits the wrapped title to three times its font size, so that a long product name cannot
    // take the room of the camera picture.
    title->setMaximumHeight(int(sp(18)) * 3);
    title->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:%1px;").arg(int(sp(18))));
    auto *subtitle = plainLabel(subtitleText());
    subtitle->setObjectName(QStringLiteral("orderPhotoSubtitle"));
    subtitle->setStyleSheet("color:@grey400;font-size:%1px;"_qss.arg(int(sp(13))));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    m_close = new QPushButton(QStringLiteral("✕"));
    m_close->setObjectName(QStringLiteral("orderPhotoClose"));
    m_close->setStyleSheet(buttonStyle(pal::greyL20));
    connect(m_close, &QPushButton::clicked, this, [this] { spawnGuarded(closePage()); });
    header->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(header);

    m_area = new QStackedWidget;
    CameraPagesLook look;
    look.namePrefix = QStringLiteral("orderPhoto");
    look.textPx = int(sp(15));
    look.retryStyle = buttonStyle(pal::blue700);
    // The camera state is restarted and drawn first; the start then runs in the background and
    // settles that state when it ends.
    look.retry = [this] {
        m_camera.restart();
        refresh();
        spawnGuarded(startCaptureCamera());
    };
    look.tapped = [this] { spawnGuarded(takeShot()); };
    m_cameraPages = addCameraPages(m_area, services.textures, look, this);
    QWidget *live = m_cameraPages.livePage;
    QGridLayout *liveLayout = m_cameraPages.liveLayout;
    auto *overlayText = plainLabel(QStringLiteral("点击画面任意位置拍照 · 自动上传"));
    // Presses pass through the caption, so a tap on the text counts as a tap on the picture.
    overlayText->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlayText->setStyleSheet(QStringLiteral("color:white;background:rgba(0,0,0,120);padding:4px 10px;"));
    liveLayout->addWidget(overlayText, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    m_capturingCover = dimCover(QString());
    // Shares the grid cell with the caption and is added after it, so it lies on top. refresh()
    // shows it only during a capture.
    liveLayout->addWidget(m_capturingCover, 0, 0);
    live->installEventFilter(this);
    // eventFilter() recognises the live area by this object name, so the two strings must stay
    // equal.
    live->setObjectName(QStringLiteral("orderPhotoLiveArea"));

    auto *shot = new QWidget;
    auto *shotLayout = new QGridLayout(shot);
    shotLayout->setContentsMargins(0, 0, 0, 0);
    m_shotView = new QLabel;
    m_shotView->setObjectName(QStringLiteral("orderPhotoShot"));
    m_shotView->setAlignment(Qt::AlignCenter);
    m_shotView->installEventFilter(this);
    shotLayout->addWidget(m_shotView, 0, 0);
    m_uploadCover = dimCover(QStringLiteral("上传中..."));
    shotLayout->addWidget(m_uploadCover, 0, 0);
    m_area->addWidget(shot);
    layout->addWidget(m_area, 1);

    auto *bottom = new QHBoxLayout;
    m_hint = plainLabel(hintText());
    m_hint->setObjectName(QStringLiteral("orderPhotoHint"));
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet("color:@grey400;font-size:%1px;"_qss.arg(int(sp(13))));
    bottom->addWidget(m_hint, 1);
    m_shotButtons = new QWidget;
    auto *buttons = new QHBoxLayout(m_shotButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_retake = new QPushButton(QStringLiteral("重拍"));
    m_retake->setObjectName(QStringLiteral("orderPhotoRetake"));
    m_retake->setStyleSheet(buttonStyle(pal::greyL33));
    connect(m_retake, &QPushButton::clicked, this, [this] { retake(); });
    m_retryUpload = new QPushButton(QStringLiteral("重试上传"));
    m_retryUpload->setObjectName(QStringLiteral("orderPhotoRetryUpload"));
    m_retryUpload->setStyleSheet(buttonStyle(pal::blue700));
    connect(m_retryUpload, &QPushButton::clicked, this, [this] { spawnGuarded(retryUpload()); });
    buttons->addWidget(m_retake);
    buttons->addWidget(m_retryUpload);
    bottom->addWidget(m_shotButtons);
    layout->addLayout(bottom);
    refresh();
}

OrderPhotoCapturePage::~OrderPhotoCapturePage()
{
    // closePage() sets m_stopped when it stops the camera itself. For a page destroyed in another
    // way the stop is started here, and it is given only the channel, since the page is gone
    // before it ends.
    if (!m_stopped)
        spawnGuarded(stopCameraDetached(m_services.channel));
}

QString OrderPhotoCapturePage::subtitleText() const
{
    return QStringLiteral("订单 ") + m_orderNumber + QStringLiteral(" · 点击画面拍照");
}

QString OrderPhotoCapturePage::hintText() const
{
    return QStringLiteral("拍照后自动上传到「") + m_productName + QStringLiteral("」，可连续拍摄多张，完成后点右上角关闭");
}

// Gives false at once when the host has no overlay. The camera start runs beside this task, which
// waits for the page to close. Overlay and page are held in QPointers because either may be
// deleted during that wait.
QCoro::Task<bool> OrderPhotoCapturePage::open(QWidget *host, CameraServices &services, Json line)
{
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return false;
    QPointer<OrderPhotoCapturePage> page = new OrderPhotoCapturePage(services, std::move(line), overlay->host());
    overlay->openPage(page);
    spawnGuarded(page->startCaptureCamera());
    auto closing = page->result();
    const bool uploaded = co_await closing;
    if (overlay)
        overlay->closePage(page);
    co_return uploaded;
}

QCoro::Task<bool> OrderPhotoCapturePage::result()
{
    QPointer<OrderPhotoCapturePage> self(this);
    // A closed page does not emit closed() again, so waiting for it then would never end; the
    // stored result is given at once. When the page is gone after the wait the answer is false.
    if (!m_closed) {
        auto closing = qCoro(this, &OrderPhotoCapturePage::closed);
        co_await closing;
    }
    co_return self ? self->m_result : false;
}

// A press on the held shot means retake, a press on the live area means a new shot. During an
// upload a press on the shot is passed on without effect here. takeShot() makes its own checks, so
// presses on the live area need none.
bool OrderPhotoCapturePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_shotView && !m_uploading) {
            retake();
            return true;
        }
        if (watched->objectName() == QLatin1String("orderPhotoLiveArea")) {
            spawnGuarded(takeShot());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OrderPhotoCapturePage::refresh()
{
    // When showStarting() returns true, the page it chose stays. Otherwise a held shot takes
    // precedence over the live picture.
    if (!m_cameraPages.showStarting(m_camera))
        m_area->setCurrentIndex(m_shot ? kShotPage : kLivePage);
    m_capturingCover->setVisible(m_capturing);
    m_uploadCover->setVisible(m_uploading);
    if (m_shot) {
        QPixmap picture;
        // Bytes that do not decode leave the pixmap null, and the label is then cleared. Otherwise
        // the picture is fitted to the area with its proportions kept.
        picture.loadFromData(m_shot->jpeg, "JPEG");
        m_shotView->setPixmap(picture.isNull() ? QPixmap()
                                               : picture.scaled(m_area->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    m_hint->setVisible(!m_shot);
    m_shotButtons->setVisible(m_shot.has_value());
    m_retake->setEnabled(!m_uploading);
    m_retryUpload->setEnabled(!m_uploading);
    m_retryUpload->setText(m_uploading ? QStringLiteral("上传中...") : QStringLiteral("重试上传"));
    // The page cannot be left during an upload, because its outcome still decides the count from
    // which the page's result is made.
    m_close->setEnabled(!m_uploading);
    emit stateChanged();
}

// The result is stored before the signal, since result() reads it as soon as it resumes. A second
// call does nothing, so the first result stands.
void OrderPhotoCapturePage::close(bool result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = result;
    hide();
    emit closed();
}

QCoro::Task<> OrderPhotoCapturePage::startCaptureCamera()
{
    QPointer<OrderPhotoCapturePage> self(this);
    // The first lambda tells whether the page still wants the camera. It tests `self` before
    // m_closed, so a deleted page is never read.
    auto starting = startScreenCamera(
        m_services, [self, this] { return self && !m_closed; }, QStringLiteral("[CameraCapture]"),
        [](const std::exception &e) { return QStringLiteral("摄像头启动失败: ") + errorText(e); });
    const ScreenCamera started = co_await starting;
    if (!self || started.abandoned)
        co_return;
    m_camera.settle(started);
    refresh();
}

QCoro::Task<> OrderPhotoCapturePage::takeShot()
{
    // A tap counts only when the camera has a texture and nothing else is going on. As m_capturing
    // is set before the first wait, a quick double tap takes one photo.
    if (m_shot || m_uploading || m_capturing || m_camera.loading || !m_camera.textureId || m_closed)
        co_return;
    QPointer<OrderPhotoCapturePage> self(this);
    m_capturing = true;
    refresh();
    auto capturing = m_services.channel.captureFrame();
    const CaptureResult captured = co_await capturing;
    if (!self || m_closed)
        co_return;
    if (!captured.frame) {
        m_capturing = false;
        refresh();
        Overlay::toast(this, QStringLiteral("截图失败：") + cameraErrorText(captured));
        co_return;
    }
    // The shot and m_uploading are set before the redraw: the page goes straight from the capture
    // cover to the shot under its upload cover, with retake already disabled.
    // uploadCapturedPhoto() needs both to be set.
    m_shot = captured.frame;
    m_capturing = false;
    m_uploading = true;
    refresh();
    auto uploading = uploadCapturedPhoto();
    co_await uploading;
}

QCoro::Task<> OrderPhotoCapturePage::uploadCapturedPhoto()
{
    // The caller sets m_uploading beforehand, as takeShot() and retryUpload() do; without it
    // nothing is sent.
    if (!m_shot || !m_uploading)
        co_return;
    QPointer<OrderPhotoCapturePage> self(this);
    const QByteArray jpeg = m_shot->jpeg;
    // The name is made from the current time at each attempt, so a retry sends the same bytes
    // under a new name.
    const QString fileName = capturedPhotoFileName(m_lineId, Clock::current().nowMillis());
    try {
        auto sending = m_services.orderImages.uploadShot(m_lineId, jpeg, fileName);
        co_await sending;
        if (!self || m_closed)
            co_return;
        // Only a finished upload drops the shot and raises the count. Without a shot, refresh()
        // goes back to the live picture.
        m_shot.reset();
        m_uploading = false;
        ++m_uploaded;
        refresh();
        Overlay::toast(this, QStringLiteral("第 ") + QString::number(m_uploaded) + QStringLiteral(" 张已上传，可继续拍摄"));
    } catch (const std::exception &e) {
        // Logged before the page is tested, so the failure is recorded even when the page has
        // gone.
        debugConsole(QStringLiteral("[CameraCapture] 上传失败: ") + QString::fromUtf8(e.what()));
        if (!self || m_closed)
            co_return;
        // m_shot stays, which leaves the retry and retake buttons visible and now enabled.
        m_uploading = false;
        refresh();
        showFailure(Overlay::of(this), QStringLiteral("上传失败: "), e);
    }
}

QCoro::Task<> OrderPhotoCapturePage::retryUpload()
{
    if (!m_shot || m_uploading)
        co_return;
    m_uploading = true;
    refresh();
    auto uploading = uploadCapturedPhoto();
    co_await uploading;
}

// Drops the held shot without sending it and leaves the count as it is. It is ignored during an
// upload, while the shot on show is the one being sent.
void OrderPhotoCapturePage::retake()
{
    if (m_uploading)
        return;
    m_shot.reset();
    refresh();
}

QCoro::Task<> OrderPhotoCapturePage::closePage()
{
    if (m_uploading || m_closed)
        co_return;
    QPointer<OrderPhotoCapturePage> self(this);
    // Set before the wait, so the destructor does not start a second stop when the page is deleted
    // during it.
    m_stopped = true;
    auto stopping = m_services.channel.stopCamera();
    co_await stopping;
    if (!self)
        co_return;
    // Two uploaded photos give true, none gives false, even if shots were taken and dropped.
    close(m_uploaded > 0);
}
