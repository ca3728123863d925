#pragma once
// The application's client of the host's camera channel "com.qiv.pos/camera". It keeps no
// state: it wraps the five methods, turns every failed capture into an error code with a user
// text, and records a diagnostic line for each failed capture.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class Messenger;

inline constexpr const char *kCameraChannelName = "com.qiv.pos/camera";

// The bytes of one JPEG-encoded frame, never empty.
struct JpegFrame {
    QByteArray jpeg;
};

// Exactly one of the two is set.
struct CaptureResult {
    std::optional<JpegFrame> frame;
    std::optional<QString> errorCode;
};

// The user text of a capture's error code.
QString cameraErrorText(const CaptureResult &result);

// The error of a start that gave no usable texture id.
class CameraStartError : public std::runtime_error {
public:
    CameraStartError() : std::runtime_error("摄像头启动失败") {}
};

class CameraChannel {
public:
    // `messenger` may be null (no host): every call then fails as a missing handler would.
    explicit CameraChannel(Messenger *messenger);

    // Names in the host's order; errors give an empty list after one debug line.
    QCoro::Task<QStringList> enumerateCameras() const;
    // The texture id; errors are logged and passed on (a missing or negative id included).
    QCoro::Task<qint64> startCamera(QString name) const;
    // Errors are only logged.
    QCoro::Task<> stopCamera() const;
    // Never fails: failures become a result with a code.
    QCoro::Task<CaptureResult> captureFrame() const;
    // One line "key=value ..." of the host's diagnostics, or "diagnostics_error=" + the error.
    QCoro::Task<QString> cameraDiagnostics() const;
    QCoro::Task<CaptureResult> reportCaptureFailure(QString code, QString message) const;

private:
    Messenger *m_messenger;
};

// stopCamera on a copy of the client, for a page that is taken down and cannot wait.
QCoro::Task<> stopCameraDetached(CameraChannel channel);

// Which camera a camera page starts: the saved name when it is listed, else the first listed
// one; none without cameras.
std::optional<QString> chooseCameraToStart(const std::optional<QString> &saved, const QStringList &listed);
