#pragma once
// Where the camera session gets its pictures: the Qt Multimedia side on Linux, a fed source in
// tests. A source lists its devices, opens one by its exact name and hands over each frame as a
// QImage (from any thread); it knows nothing of textures, JPEG or the channel.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CameraFrameSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraFrameSource() override = default;

    // The names of the video input devices, in the system's order.
    virtual QStringList videoInputs() const = 0;
    // Opens the device whose name equals `name` exactly and starts streaming; false when there
    // is no such device or it cannot be started. A running device is stopped first.
    virtual bool start(const QString &name) = 0;
    virtual void stop() = 0;
    // The pixel format of the frames as delivered ("NV12", "YUYV", ...), "unknown" before any.
    virtual QString pixelFormat() const = 0;
    // What the source asked of the device at start ("YUYV_640x480", or "" when it took the
    // device's default, "..._rejected" when the device refused it).
    virtual QString requestedFormat() const = 0;
    // Events since the last call (error codes of the device, in decimal), consumed by reading.
    virtual QStringList takeEvents() = 0;
    // Entries of the diagnostics that only the device knows (the graph's state, the layout of
    // the delivered samples), put over the session's own; none by default.
    virtual void addDiagnostics(QVariantMap &) {}

signals:
    void frameArrived(QImage frame);
};
