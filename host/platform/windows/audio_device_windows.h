#pragma once
// The audio channel's device on Windows: playback through the system's sound playback and
// recording through the process-wide wave-in recorder of audio_windows.h.

#include "host/channels/audio_channel.h"

class WinmmAudioDevice : public AudioDevice {
    Q_OBJECT
public:
    using AudioDevice::AudioDevice;

    bool playWav(const QString &path) override;
    void stopSound() override;
    QStringList recordDevices() override;
    bool startRecord(const QString &path, int deviceId) override;
    RecordStop stopRecord() override;
    bool cancelRecord() override;
    bool isRecording() const override;
};
