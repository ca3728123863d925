#pragma once
// The camera frame source of Linux: Qt Multimedia's video inputs, one QCamera in a capture
// session whose video sink hands each frame over as a QImage.

#include "channels/camera_frame_source.h"

#include <QMutex>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

class QtCameraFrameSource : public CameraFrameSource {
    Q_OBJECT
public:
    explicit QtCameraFrameSource(QObject *parent = nullptr);
    ~QtCameraFrameSource() override;

    QStringList videoInputs() const override;
    bool start(const QString &name) override;
    void stop() override;
    QString pixelFormat() const override;
    QString requestedFormat() const override { return m_requested; }
    QStringList takeEvents() override;

private:
    void onVideoFrame(const QVideoFrame &frame);

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QVideoSink> m_sink;
    QString m_requested;
    mutable QMutex m_mutex; // the pixel format and the events are written by the sink's thread
    QString m_pixelFormat = QStringLiteral("unknown");
    QStringList m_events;
};
