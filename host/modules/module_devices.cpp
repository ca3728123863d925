/*
 * Stands between the host and the media module, making the real sound device and camera source
 * only when a call needs them. Such calls go through device() or source(), which fetch a factory
 * with mediaEntry and keep the object it makes. The other calls look only at the stored pointer
 * and give an idle answer while it is null. Both classes share the one HostModule in
 * mediaModule(), so the library is loaded once for the two.
 */
#include "host/modules/module_devices.h"

#include "host/modules/host_module.h"
#include "host/modules/media_module.h"

namespace {

HostModule &mediaModule()
{
    // Constructed on the first call, which C++ makes thread-safe, and kept until the program
    // exits.
    static HostModule module(QString::fromLatin1(kMediaModuleName));
    return module;
}

// The module's entry `symbol`, after its table version is checked; null when either is missing.
QFunctionPointer mediaEntry(const char *symbol)
{
    // Not passed on, since resolve logs each failure itself.
    QString error;
    const auto abi = reinterpret_cast<MediaAbiEntry>(mediaModule().resolve(kMediaAbiEntry, error));
    if (!abi)
        return nullptr;
    // Checked before any factory is called: the entry points are reached through casts, so the
    // compiler cannot notice a module whose functions differ.
    if (abi() != kMediaModuleAbi) {
        qWarning("[Module] %s is from another build", qPrintable(mediaModule().fileName()));
        return nullptr;
    }
    return mediaModule().resolve(symbol, error);
}

} // namespace

ModuleAudioDevice::~ModuleAudioDevice() = default;

// A failed attempt leaves m_device null, so each later call that needs the device tries the module
// again.
AudioDevice *ModuleAudioDevice::device()
{
    if (!m_device) {
        if (auto make = reinterpret_cast<MediaAudioEntry>(mediaEntry(kMediaAudioEntry)))
            m_device.reset(make());
    }
    return m_device.get();
}

bool ModuleAudioDevice::playWav(const QString &path)
{
    AudioDevice *d = device();
    return d && d->playWav(path);
}

void ModuleAudioDevice::stopSound()
{
    if (m_device)
        m_device->stopSound();
}

QStringList ModuleAudioDevice::recordDevices()
{
    AudioDevice *d = device();
    return d ? d->recordDevices() : QStringList();
}

bool ModuleAudioDevice::startRecord(const QString &path, int deviceId)
{
    AudioDevice *d = device();
    return d && d->startRecord(path, deviceId);
}

RecordStop ModuleAudioDevice::stopRecord()
{
    // Without a device no recording can have been started, so idle is the true answer and loading
    // the module would be pointless.
    return m_device ? m_device->stopRecord() : RecordStop::idle;
}

bool ModuleAudioDevice::cancelRecord()
{
    return m_device && m_device->cancelRecord();
}

bool ModuleAudioDevice::isRecording() const
{
    return m_device && m_device->isRecording();
}

ModuleCameraFrameSource::~ModuleCameraFrameSource() = default;

// Const because videoInputs() is const yet may be the first call; m_source is mutable for that
// reason.
CameraFrameSource *ModuleCameraFrameSource::source() const
{
    if (!m_source) {
        if (auto make = reinterpret_cast<MediaCameraEntry>(mediaEntry(kMediaCameraEntry))) {
            m_source.reset(make());
            // Frames come from the sink's thread: passed on there, as the source's own are.
            connect(m_source.get(), &CameraFrameSource::frameArrived, this, &CameraFrameSource::frameArrived,
                    Qt::DirectConnection);
        }
    }
    return m_source.get();
}

QStringList ModuleCameraFrameSource::videoInputs() const
{
    CameraFrameSource *s = source();
    return s ? s->videoInputs() : QStringList();
}

bool ModuleCameraFrameSource::start(const QString &name)
{
    CameraFrameSource *s = source();
    return s && s->start(name);
}

void ModuleCameraFrameSource::stop()
{
    if (m_source)
        m_source->stop();
}

QString ModuleCameraFrameSource::pixelFormat() const
{
    // Until a source exists there is no format to report, and asking does not create one.
    return m_source ? m_source->pixelFormat() : QStringLiteral("unknown");
}

QString ModuleCameraFrameSource::requestedFormat() const
{
    return m_source ? m_source->requestedFormat() : QString();
}

QStringList ModuleCameraFrameSource::takeEvents()
{
    return m_source ? m_source->takeEvents() : QStringList();
}

void ModuleCameraFrameSource::addDiagnostics(QVariantMap &map)
{
    if (m_source)
        m_source->addDiagnostics(map);
}
