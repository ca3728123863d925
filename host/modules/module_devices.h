#pragma once
// The sound device and the camera source of the host, standing in for the media module's until
// a call needs the device: only then is the module loaded (once) and its device made. Calls that
// only stop or ask whether something runs never load it. When the module cannot be loaded the
// device answers as one with no sound system or camera, and the reason is logged.

#include "host/channels/audio_channel.h"
#include "host/channels/camera_frame_source.h"

#include <memory>

class ModuleAudioDevice : public AudioDevice {
    Q_OBJECT
public:
    using AudioDevice::AudioDevice;
    ~ModuleAudioDevice() override;

    bool playWav(const QString &path) override;
    void stopSound() override;
    QStringList recordDevices() override;
    bool startRecord(const QString &path, int deviceId) override;
    RecordStop stopRecord() override;
    bool cancelRecord() override;
    bool isRecording() const override;

    // The media module's device, made on the first call; null when the module is missing.
    AudioDevice *device();

private:
    std::unique_ptr<AudioDevice> m_device;
};

class ModuleCameraFrameSource : public CameraFrameSource {
    Q_OBJECT
public:
    using CameraFrameSource::CameraFrameSource;
    ~ModuleCameraFrameSource() override;

    QStringList videoInputs() const override;
    bool start(const QString &name) override;
    void stop() override;
    QString pixelFormat() const override;
    QString requestedFormat() const override;
    QStringList takeEvents() override;
    void addDiagnostics(QVariantMap &map) override;

    CameraFrameSource *source() const;

private:
    mutable std::unique_ptr<CameraFrameSource> m_source;
};
