#pragma once
// The host's side of "com.qiv.pos/camera": five methods over one CameraCapture, created on the
// first "startCamera" and kept until the window goes. Errors are method errors with the codes
// and Chinese messages the application reads; an unknown method is not implemented.

#include "camera_capture.h"
#include "camera_frame_source.h"

#include "embedding/method_channel.h"

#include <memory>

class HostWindow;
class TextureRegistry;

class CameraChannelHandler {
public:
    // `registry` may be null: a start then fails with "no_registrar".
    CameraChannelHandler(std::unique_ptr<CameraFrameSource> source, TextureRegistry *registry);
    ~CameraChannelHandler();

    QCoro::Task<MethodResult> handle(QString method, QVariant arguments);
    // The window's last step for the camera: stops the session.
    void shutdown();

    CameraCapture *capture() const { return m_capture.get(); }
    CameraFrameSource &source() const { return *m_source; }
    // Applied to the session when it is created (tests shorten the wait for a frame).
    void setFrameWait(int rounds, std::chrono::milliseconds interval);

private:
    std::unique_ptr<CameraFrameSource> m_source;
    TextureRegistry *m_registry;
    std::unique_ptr<CameraCapture> m_capture;
    int m_waitRounds = 25;
    std::chrono::milliseconds m_waitInterval{100};
};

// Serves the camera channel of the main window with this source; the window stops the camera
// when it is destroyed. Does nothing on a window without the channel. The handler lives as long
// as the window.
CameraChannelHandler *installCameraChannel(HostWindow &window, std::unique_ptr<CameraFrameSource> source);
