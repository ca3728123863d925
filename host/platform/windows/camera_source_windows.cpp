/*
 * Runs a DirectShow capture session behind the CameraFrameSource interface and passes itself to
 * that session as its callback. Control enters through start and stop, while frames come back
 * through MarkFrameAvailable on the streaming thread and leave as the frameArrived signal. Each
 * query takes a new record through readDiagnostics, which also moves graph events into m_events
 * until takeEvents hands them out. A format set by feedInsteadOfDevice has to be in place before
 * start to have an effect.
 */
#include "host/platform/windows/camera_source_windows.h"

#include <QVariantMap>

namespace {

// QImage runs this cleanup when the last copy of the image goes, giving back the reference taken
// by AcquireNewestFrame.
void releaseFrameBuffer(void *buffer)
{
    static_cast<wincam::FrameBuffer *>(buffer)->release();
}

} // namespace

DirectShowFrameSource::DirectShowFrameSource(QObject *parent) : CameraFrameSource(parent) {}

DirectShowFrameSource::~DirectShowFrameSource()
{
    // The session calls back into this object, so it is stopped while the members are still alive.
    m_capture.Stop();
}

QStringList DirectShowFrameSource::videoInputs() const
{
    QStringList names;
    for (const std::string &name : wincam::EnumerateCameras())
        names << QString::fromStdString(name);
    return names;
}

bool DirectShowFrameSource::start(const QString &name)
{
    int64_t id = -1;
    if (m_fedFormat)
        return m_capture.StartFed(name.toStdString(), m_fedPin, *m_fedFormat, this, &id);
    return m_capture.Start(name.toStdString(), this, &id);
}

void DirectShowFrameSource::stop()
{
    m_capture.Stop();
}

void DirectShowFrameSource::feedInsteadOfDevice(const wincam::ConnectedFormat &format, const std::string &pin)
{
    m_fedFormat = format;
    m_fedPin = pin;
}

wincam::CameraDiagnostics DirectShowFrameSource::readDiagnostics() const
{
    wincam::CameraDiagnostics record;
    m_capture.FillCameraDiagnostics(record);
    // Skipping empty parts keeps a record without events from adding an empty code: "a,,b" adds a
    // and b.
    for (const QString &code : QString::fromStdString(record.events).split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_events << code;
    return record;
}

QString DirectShowFrameSource::pixelFormat() const
{
    const std::string format = readDiagnostics().format;
    return format.empty() ? QStringLiteral("unknown") : QString::fromStdString(format);
}

QString DirectShowFrameSource::requestedFormat() const
{
    return QString::fromStdString(readDiagnostics().setFormat);
}

QStringList DirectShowFrameSource::takeEvents()
{
    // Called only for its side effect: events still in the session move to m_events before the
    // swap empties it.
    readDiagnostics();
    QStringList events;
    events.swap(m_events);
    return events;
}

// The session's entries over those the shared capture keeps of the frames it was handed.
void DirectShowFrameSource::addDiagnostics(QVariantMap &map)
{
    const wincam::CameraDiagnostics record = readDiagnostics();
    map.insert(QStringLiteral("pin"), QString::fromStdString(record.pin));
    map.insert(QStringLiteral("graph_state"), QString::fromStdString(record.graphState));
    map.insert(QStringLiteral("width"), record.width);
    map.insert(QStringLiteral("height"), record.height);
    map.insert(QStringLiteral("bpp"), record.bpp);
    map.insert(QStringLiteral("stride"), record.stride);
    map.insert(QStringLiteral("bottom_up"), record.bottomUp);
    map.insert(QStringLiteral("samples"), qint64(record.samples));
    map.insert(QStringLiteral("dropped"), qint64(record.dropped));
    map.insert(QStringLiteral("last_len"), qint64(record.lastLength));
    map.insert(QStringLiteral("expected"), qint64(record.expected));
    map.insert(QStringLiteral("frame_ready"), record.frameReady);
    map.insert(QStringLiteral("running"), record.running);
}

// On the graph's streaming thread, with the frame lock held by the conversion: the image is the
// frame buffer itself, held until its last copy goes.
void DirectShowFrameSource::MarkFrameAvailable(int64_t)
{
    int width = 0;
    int height = 0;
    wincam::FrameBuffer *buffer = wincam::AcquireNewestFrame(m_capture.frameState(), &width, &height);
    if (!buffer)
        return;
    // Four bytes per RGBA pixel without row padding, so a width of 640 gives 2560 bytes per line.
    const QImage frame(static_cast<const uchar *>(buffer->data()), width, height, qsizetype(width) * 4, QImage::Format_RGBA8888, releaseFrameBuffer,
                       buffer);
    emit frameArrived(frame);
}
