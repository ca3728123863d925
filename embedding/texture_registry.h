#pragma once
// The live pictures of the host's devices (the camera preview). A texture is an id that the
// host registers; each new frame travels as an implicitly shared QImage through a queued
// signal, so the application never holds a lock of the host and never sees a half-written
// buffer. Frames may be published from any thread; they are delivered on the registry's thread.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>

class TextureRegistry : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    qint64 registerTexture();
    // Later frames of that id are dropped; the last frame is forgotten.
    void unregisterTexture(qint64 id);
    bool isRegistered(qint64 id) const;

    // Thread-safe: keeps the frame as the texture's newest and emits frameAvailable queued.
    void markFrameAvailable(qint64 id, const QImage &frame);
    // The newest frame of a registered texture (null image when none arrived yet).
    QImage latestFrame(qint64 id) const;

signals:
    void frameAvailable(qint64 id, QImage frame);
    void textureUnregistered(qint64 id);

private:
    mutable QMutex m_mutex;
    QHash<qint64, QImage> m_frames;
    qint64 m_next = 1;
};
