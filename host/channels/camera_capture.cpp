/*
 * Runs one camera session at a time: start opens the source and registers a texture, onFrame
 * stores the newest frame and hands it to the registry, captureJpeg encodes that frame on a worker
 * thread, and stop ends the session. A new start stops the old session first. Frames that arrive
 * while no session runs are ignored. The session's members are used on the UI thread only; the
 * worker gets its own QImage handle.
 */
#include "camera_capture.h"

#include "embedding/texture_registry.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QImageWriter>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

// The code is the index into the table, so the names must keep the order of CaptureError; a code
// outside 0 to 9 gives "unknown".
QString captureErrorName(int code)
{
    static const char *const names[] = {"none",   "not_running", "no_frame", "gdiplus_init", "bitmap_create",
                                        "no_jpeg_encoder", "stream_create", "encode", "too_large", "read"};
    if (code >= 0 && code < int(std::size(names)))
        return QString::fromLatin1(names[code]);
    return QStringLiteral("unknown");
}

CaptureError checkJpegSize(qint64 size, qint64 limit)
{
    if (size <= 0)
        return CaptureError::Encode;
    if (size > limit)
        return CaptureError::TooLarge;
    return CaptureError::None;
}

// Runs on a worker thread when called from captureJpeg, so it must keep to its arguments and
// locals.
std::variant<JpegCapture, CaptureError> encodeJpeg(const QImage &frame, qint64 limit)
{
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return CaptureError::NoFrame;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return CaptureError::StreamCreate;
    QImageWriter writer(&buffer, "jpeg");
    if (!writer.canWrite())
        return CaptureError::NoJpegEncoder;
    writer.setQuality(kJpegQuality);
    // The JPEG has no alpha: the frame is taken as opaque RGB.
    if (!writer.write(frame.convertToFormat(QImage::Format_RGB32)))
        return CaptureError::Encode;
    buffer.close();
    if (const CaptureError size = checkJpegSize(bytes.size(), limit); size != CaptureError::None)
        return size;
    return JpegCapture{bytes, frame.width(), frame.height()};
}

CameraCapture::CameraCapture(CameraFrameSource &source, QObject *parent)
    : QObject(parent), m_source(source)
{
    // Frames from the source's streaming thread arrive here queued, on the UI thread.
    connect(&m_source, &CameraFrameSource::frameArrived, this, &CameraCapture::onFrame);
}

CameraCapture::~CameraCapture()
{
    // This may still call the source, which is held by reference and so must outlive this object.
    stop();
}

void CameraCapture::setFrameWait(int rounds, std::chrono::milliseconds interval)
{
    m_waitRounds = rounds;
    m_waitInterval = interval;
}

qint64 CameraCapture::start(const QString &name, TextureRegistry &registry)
{
    stop();
    // Set before the source is opened, so the diagnostics name the device also when the start
    // fails.
    m_device = name;
    if (!m_source.start(name)) {
        // No texture is registered and m_running is false here, so this only resets the session's
        // fields and does not call the source.
        stop();
        return -1;
    }
    m_pin = QStringLiteral("capture");
    m_setFormat = m_source.requestedFormat();
    m_registry = &registry;
    m_textureId = registry.registerTexture();
    // Set last: a frame that comes earlier is ignored, and one accepted from now on finds the
    // texture id in place.
    m_running = true;
    return m_textureId;
}

void CameraCapture::stop()
{
    if (m_running || m_textureId >= 0)
        m_source.stop();
    // The QPointer turns null when the registry is destroyed first, so a late stop does not reach
    // for it.
    if (m_registry && m_textureId >= 0)
        m_registry->unregisterTexture(m_textureId);
    m_registry = nullptr;
    m_textureId = -1;
    m_running = false;
    // m_frame keeps its image, so clearing this flag is what stops a later capture from returning
    // the old session's picture.
    m_frameReady = false;
    m_samples = 0;
    m_dropped = 0;
    m_lastLength = 0;
    m_pin.clear();
    m_setFormat.clear();
    // The device name, the size and the last buffer stay for the diagnostics.
}

void CameraCapture::onFrame(const QImage &frame)
{
    if (!m_running)
        return;
    // Counted before the check, so the samples include the dropped frames: 10 samples with 2
    // dropped means 8 were kept.
    ++m_samples;
    m_lastLength = quint64(frame.sizeInBytes());
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0) {
        ++m_dropped;
        return;
    }
    m_width = frame.width();
    m_height = frame.height();
    // Assumes four bytes per pixel: 640 x 480 gives 1228800, which the diagnostics report next to
    // the frame's real length.
    m_expected = quint64(m_width) * quint64(m_height) * 4;
    m_frame = frame;
    m_frameReady = true;
    if (m_registry && m_textureId >= 0)
        m_registry->markFrameAvailable(m_textureId, frame);
}

QCoro::Task<std::variant<JpegCapture, CaptureError>> CameraCapture::captureJpeg()
{
    // The object can be destroyed while the timer is awaited, so no member may be read after that
    // wait until self has been checked.
    QPointer<CameraCapture> self(this);
    for (int round = 0; round < m_waitRounds; ++round) {
        // The flag is polled between waits: with the default interval, a frame that comes after
        // 130 ms is noticed at about 200 ms. A frame already there is taken without waiting.
        if (m_frameReady && m_width > 0 && m_height > 0)
            break;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(m_waitInterval);
        co_await timer;
        if (!self)
            co_return CaptureError::NotRunning;
    }
    if (!m_frameReady || m_frame.isNull())
        co_return CaptureError::NoFrame;
    const QImage frame = m_frame; // shared, not copied: the encoder reads it on its own thread
    auto encoding = QtConcurrent::run([frame] { return encodeJpeg(frame); });
    // Only locals are used after this wait, so the object may be gone by then.
    auto result = co_await encoding;
    co_return result;
}

// Can be read after a stop too: the size and expected length then come from the last good frame,
// while the counters are back at 0.
QVariantMap CameraCapture::diagnostics()
{
    QVariantMap map;
    map.insert(QStringLiteral("device"), m_device);
    map.insert(QStringLiteral("pin"), m_pin);
    map.insert(QStringLiteral("format"), m_source.pixelFormat());
    map.insert(QStringLiteral("set_format"), m_setFormat);
    map.insert(QStringLiteral("graph_state"), m_running ? QStringLiteral("running") : QString());
    map.insert(QStringLiteral("events"), m_source.takeEvents().join(QLatin1Char(',')));
    map.insert(QStringLiteral("width"), m_width);
    map.insert(QStringLiteral("height"), m_height);
    map.insert(QStringLiteral("bpp"), 4);
    map.insert(QStringLiteral("stride"), m_width * 4);
    map.insert(QStringLiteral("bottom_up"), false);
    map.insert(QStringLiteral("samples"), qint64(m_samples));
    map.insert(QStringLiteral("dropped"), qint64(m_dropped));
    map.insert(QStringLiteral("last_len"), qint64(m_lastLength));
    map.insert(QStringLiteral("expected"), qint64(m_expected));
    map.insert(QStringLiteral("frame_ready"), m_frameReady);
    map.insert(QStringLiteral("running"), m_running);
    m_source.addDiagnostics(map);
    return map;
}
