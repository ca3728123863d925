/*
 * Serves camera frames through Qt Multimedia. start() looks a device up by its description, builds
 * a fresh camera, sink and capture session, and lets the sink call onVideoFrame(), which passes
 * each valid frame on as an image. stop() takes that chain apart and is also how start() clears an
 * earlier run. The last pixel format and the error events are shared between threads under one
 * mutex.
 */
#include "camera_source.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutexLocker>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace {

// The preferred format of the counter: 640 x 480, as the Windows host negotiates it.
QCameraFormat preferredFormat(const QCameraDevice &device)
{
    // The first 640 x 480 entry wins, whatever its pixel format or frame rate. A null format means
    // that there is none, and start() then leaves the camera on its own default.
    for (const QCameraFormat &format : device.videoFormats())
        if (format.resolution() == QSize(640, 480))
            return format;
    return {};
}

QString pixelFormatName(QVideoFrameFormat::PixelFormat format)
{
    QString name = QVideoFrameFormat::pixelFormatToString(format);
    // Spaces become underscores so that the name stays one word when start() appends "_640x480" to
    // it.
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

} // namespace

QtCameraFrameSource::QtCameraFrameSource(QObject *parent) : CameraFrameSource(parent) {}

QtCameraFrameSource::~QtCameraFrameSource()
{
    stop();
}

QStringList QtCameraFrameSource::videoInputs() const
{
    QStringList names;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        names << device.description();
    return names;
}

bool QtCameraFrameSource::start(const QString &name)
{
    stop();
    QCameraDevice chosen;
    // Devices are matched by the text that videoInputs() returns; of two with the same description
    // the first is taken.
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.description() == name) {
            chosen = device;
            break;
        }
    }
    if (chosen.isNull())
        return false;
    m_camera = std::make_unique<QCamera>(chosen);
    const QCameraFormat format = preferredFormat(chosen);
    m_requested.clear();
    if (!format.isNull()) {
        m_camera->setCameraFormat(format);
        m_requested = pixelFormatName(format.pixelFormat()) + QStringLiteral("_640x480");
        // Reading the format back shows whether the camera took it: an NV12 request is kept as
        // "NV12_640x480", or as "NV12_640x480_rejected" when another format is still set.
        if (m_camera->cameraFormat() != format)
            m_requested += QStringLiteral("_rejected");
    }
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &) {
        QMutexLocker locker(&m_mutex);
        m_events << QString::number(int(error));
    });
    m_sink = std::make_unique<QVideoSink>();
    // A direct connection runs the slot on the thread that emits the frame, hence the mutex there.
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, &QtCameraFrameSource::onVideoFrame,
            Qt::DirectConnection);
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    m_camera->start();
    if (m_camera->error() != QCamera::NoError) {
        stop();
        return false;
    }
    return true;
}

void QtCameraFrameSource::stop()
{
    if (m_camera)
        m_camera->stop();
    if (m_session) {
        // The session lets go of sink and camera before they are destroyed. Unset members are
        // skipped, so a repeated call does nothing.
        m_session->setVideoSink(nullptr);
        m_session->setCamera(nullptr);
    }
    m_session.reset();
    m_sink.reset();
    m_camera.reset();
}

QString QtCameraFrameSource::pixelFormat() const
{
    QMutexLocker locker(&m_mutex);
    return m_pixelFormat;
}

QStringList QtCameraFrameSource::takeEvents()
{
    QMutexLocker locker(&m_mutex);
    QStringList events;
    // Swapping under the lock hands each event out once; start() and stop() leave untaken ones in
    // place.
    events.swap(m_events);
    return events;
}

void QtCameraFrameSource::onVideoFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    {
        // The lock ends before the emit, so a directly connected slot may call pixelFormat()
        // without deadlocking.
        QMutexLocker locker(&m_mutex);
        m_pixelFormat = pixelFormatName(frame.pixelFormat());
    }
    // Converted on the sink's thread; the session receives it queued as a shared image.
    emit frameArrived(frame.toImage());
}
