/*
 * Keeps the newest image of each registered texture id under one mutex and announces changes by
 * signals. The lock is released before a signal goes out, so a directly connected slot may call
 * back into the registry.
 */
#include "texture_registry.h"

#include <QMetaObject>
#include <QMutexLocker>

qint64 TextureRegistry::registerTexture()
{
    QMutexLocker locker(&m_mutex);
    const qint64 id = m_next++;
    m_frames.insert(id, QImage());
    return id;
}

void TextureRegistry::unregisterTexture(qint64 id)
{
    {
        QMutexLocker locker(&m_mutex);
        // An unknown or already removed id ends here, so one texture is announced as unregistered
        // once.
        if (!m_frames.remove(id))
            return;
    }
    emit textureUnregistered(id);
}

bool TextureRegistry::isRegistered(qint64 id) const
{
    QMutexLocker locker(&m_mutex);
    return m_frames.contains(id);
}

void TextureRegistry::markFrameAvailable(qint64 id, const QImage &frame)
{
    {
        QMutexLocker locker(&m_mutex);
        auto it = m_frames.find(id);
        if (it == m_frames.end())
            return;
        *it = frame;
    }
    // Queued also from the registry's own thread: a frame never re-enters a paint.
    QMetaObject::invokeMethod(
        this,
        [this, id, frame] {
            // The id may have been unregistered while this call waited in the event queue; its
            // frame is then dropped.
            if (isRegistered(id))
                emit frameAvailable(id, frame);
        },
        Qt::QueuedConnection);
}

QImage TextureRegistry::latestFrame(qint64 id) const
{
    QMutexLocker locker(&m_mutex);
    return m_frames.value(id);
}
