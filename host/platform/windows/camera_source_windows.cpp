#include "host/platform/windows/camera_source_windows.h"

#include <QVariantMap>

#include <mutex>

DirectShowFrameSource::DirectShowFrameSource(QObject *parent) : CameraFrameSource(parent) {}

DirectShowFrameSource::~DirectShowFrameSource()
{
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
    return m_capture.Start(name.toStdString(), this, &id);
}

void DirectShowFrameSource::stop()
{
    m_capture.Stop();
}

wincam::CameraDiagnostics DirectShowFrameSource::readDiagnostics() const
{
    wincam::CameraDiagnostics record;
    m_capture.FillCameraDiagnostics(record);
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
    readDiagnostics();
    QStringList events;
    events.swap(m_events);
    return events;
}

void DirectShowFrameSource::addDiagnostics(QVariantMap &map)
{
    const wincam::CameraDiagnostics record = readDiagnostics();
    map.insert(QStringLiteral("graph_state"), QString::fromStdString(record.graphState));
    map.insert(QStringLiteral("bpp"), record.bpp);
    map.insert(QStringLiteral("stride"), record.stride);
    map.insert(QStringLiteral("bottom_up"), record.bottomUp);
}

// On the graph's streaming thread, with the frame lock held by the conversion.
void DirectShowFrameSource::MarkFrameAvailable(int64_t)
{
    wincam::CameraFrameState &state = m_capture.frameState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    if (state.width <= 0 || state.height <= 0 || state.rgba.size() < size_t(state.width) * size_t(state.height) * 4)
        return;
    const QImage view(state.rgba.data(), state.width, state.height, state.width * 4, QImage::Format_RGBA8888);
    emit frameArrived(view.copy());
}
