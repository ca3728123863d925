#pragma once
// The camera frame source of Windows: the DirectShow session of camera_capture_win.h, whose
// converted RGBA frames are handed over as QImages. The session's texture side is this source:
// the preview texture itself is the engine's, registered by the channel's CameraCapture.

#include "host/channels/camera_frame_source.h"
#include "host/platform/windows/camera_capture_win.h"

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

private:
    // The session's record; the graph events it consumes are kept for takeEvents.
    wincam::CameraDiagnostics readDiagnostics() const;

    // wincam::TextureRegistrar, called by the session
    int64_t RegisterTexture() override { return 0; }
    void UnregisterTexture(int64_t) override {}
    void MarkFrameAvailable(int64_t) override;

    mutable wincam::CameraCapture m_capture;
    mutable QStringList m_events;
};
