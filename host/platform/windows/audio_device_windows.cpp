/*
 * Adapts the audio channel's device interface to the winaudio functions, converting between
 * QString and UTF-8. It keeps no state of its own, so all objects of this class share one
 * recorder.
 */
#include "host/platform/windows/audio_device_windows.h"

#include "host/platform/windows/audio_windows.h"

bool WinmmAudioDevice::playWav(const QString &path)
{
    return winaudio::PlayWav(path.toStdString());
}

void WinmmAudioDevice::stopSound()
{
    winaudio::StopSound();
}

QStringList WinmmAudioDevice::recordDevices()
{
    QStringList names;
    // A name's position in the list is the device id that startRecord() takes; a negative id
    // selects the system's default input.
    for (const std::string &name : winaudio::EnumerateRecordDevices(winaudio::WaveRecorder::Ops()))
        names << QString::fromStdString(name);
    return names;
}

bool WinmmAudioDevice::startRecord(const QString &path, int deviceId)
{
    return winaudio::WaveRecorder::Start(path.toStdString(), deviceId);
}

RecordStop WinmmAudioDevice::stopRecord()
{
    return winaudio::WaveRecorder::Stop();
}

bool WinmmAudioDevice::cancelRecord()
{
    return winaudio::WaveRecorder::Cancel();
}

bool WinmmAudioDevice::isRecording() const
{
    return winaudio::WaveRecorder::IsRecording();
}
