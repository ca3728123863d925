#pragma once
// The host's one camera session over a frame source: it registers a texture for the preview,
// keeps the newest frame, publishes each frame to the texture registry and, on request, encodes
// the newest frame as a JPEG (quality 90, at most 20 MiB) away from the UI thread. It counts
// what it received for the diagnostics.

#include "camera_frame_source.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QVariantMap>

#include <chrono>
#include <variant>

class TextureRegistry;

// Capture error codes and their names, as the application reads them.
enum class CaptureError {
    None = 0,
    NotRunning = 1,
    NoFrame = 2,
    GdiplusInit = 3,
    BitmapCreate = 4,
    NoJpegEncoder = 5,
    StreamCreate = 6,
    Encode = 7,
    TooLarge = 8,
    Read = 9,
};
QString captureErrorName(int code);

inline constexpr qint64 kMaxJpegBytes = 20 * 1024 * 1024;
inline constexpr int kJpegQuality = 90;

struct JpegCapture {
    QByteArray jpeg;
    int width = 0;
    int height = 0;
};

// The JPEG of an image at quality 90, or the error of the encoding ("encode" when the writer
// fails or writes nothing, "too_large" above 20 MiB; exactly 20 MiB passes).
std::variant<JpegCapture, CaptureError> encodeJpeg(const QImage &frame, qint64 limit = kMaxJpegBytes);
CaptureError checkJpegSize(qint64 size, qint64 limit = kMaxJpegBytes);

class CameraCapture : public QObject {
    Q_OBJECT
public:
    CameraCapture(CameraFrameSource &source, QObject *parent = nullptr);
    ~CameraCapture() override;

    // Stops a running session, opens `name` and registers a new texture; the texture id, or -1
    // when the device is missing or cannot start (the session is then stopped).
    qint64 start(const QString &name, TextureRegistry &registry);
    // Harmless when nothing runs.
    void stop();
    bool isRunning() const { return m_running; }

    // Waits up to 25 x 100 ms for a frame (without blocking the UI thread), then encodes the
    // newest one on a worker thread.
    QCoro::Task<std::variant<JpegCapture, CaptureError>> captureJpeg();
    // The seventeen entries of the diagnostics.
    QVariantMap diagnostics();

    // Tests shorten the wait for a frame.
    void setFrameWait(int rounds, std::chrono::milliseconds interval);

private:
    void onFrame(const QImage &frame);

    CameraFrameSource &m_source;
    QPointer<TextureRegistry> m_registry;
    qint64 m_textureId = -1;
    bool m_running = false;
    QString m_device;
    QString m_pin;
    QString m_setFormat;
    QImage m_frame;
    bool m_frameReady = false;
    int m_width = 0;
    int m_height = 0;
    quint64 m_samples = 0;
    quint64 m_dropped = 0;
    quint64 m_lastLength = 0;
    quint64 m_expected = 0;
    int m_waitRounds = 25;
    std::chrono::milliseconds m_waitInterval{100};
};
