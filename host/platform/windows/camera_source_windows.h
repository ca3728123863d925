#pragma once
// The camera frame source of Windows: the DirectShow session of camera_capture_win.h. Each
// converted frame reaches the preview as a QImage on the session's own frame buffer (no copy):
// the image holds the buffer, which the session leaves alone until the last copy of the image
// is gone. The diagnostics are the session's: its pin, its frame layout and its counts of the
// deliveries.

#include "host/channels/camera_frame_source.h"
#include "host/platform/windows/camera_capture_win.h"

#include <optional>

class DirectShowFrameSource : public CameraFrameSource, private wincam::TextureRegistrar {
    Q_OBJECT
public:
    explicit DirectShowFrameSource(QObject *parent = nullptr);
    ~DirectShowFrameSource() override;

    QStringList videoInputs() const override;
    bool start(const QString &name) override;
    void stop() override;
    // The kind of the connected media format: "VideoInfo", "VideoInfo2" or "unknown".
    QString pixelFormat() const override;
    QString requestedFormat() const override;
    QStringList takeEvents() override;
    void addDiagnostics(QVariantMap &map) override;

    // Tests: start() opens no device but a session of this connected format on the pin given,
    // whose samples the test delivers to frameState() through wincam::ConvertSample.
    void feedInsteadOfDevice(const wincam::ConnectedFormat &format, const std::string &pin);
    wincam::CameraFrameState &frameState() { return m_capture.frameState(); }

private:
    // The session's record; the graph events it consumes are kept for takeEvents.
    wincam::CameraDiagnostics readDiagnostics() const;

    // wincam::TextureRegistrar, called by the session
    int64_t RegisterTexture() override { return 0; }
    void UnregisterTexture(int64_t) override {}
    void MarkFrameAvailable(int64_t) override;

    mutable wincam::CameraCapture m_capture;
    mutable QStringList m_events;
    std::optional<wincam::ConnectedFormat> m_fedFormat;
    std::string m_fedPin;
};
