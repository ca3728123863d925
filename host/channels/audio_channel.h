#pragma once
// The host's side of "com.qiv.pos/audio": plays WAV files, lists the recording devices and
// records the chosen one into a WAV file. The handler checks the arguments and turns the
// device's outcomes into the channel's codes and Chinese messages; the device does the work
// (Qt Multimedia on Linux, a fake in tests).

#include "embedding/method_channel.h"
#include "host/channels/audio_wav.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class HostWindow;

// What the channel needs of the sound system. Every call comes from the main thread.
class AudioDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioDevice() override = default;

    // Starts playing the WAV file (after mending its size fields); replaces what was playing.
    // False when it can't be played.
    virtual bool playWav(const QString &path) = 0;
    virtual void stopSound() = 0;
    // The recording devices' names; the list index is the device id. A device whose name can't
    // be read has an empty entry, so that index and id stay equal.
    virtual QStringList recordDevices() = 0;
    // Starts recording into `path` (replacing the file) from device `deviceId`, -1 for the
    // system default; an explicit device that can't be opened falls back to the default. False
    // while recording or when no device records.
    virtual bool startRecord(const QString &path, int deviceId) = 0;
    // How the stop went; a recording stops even when its header cannot be written.
    virtual RecordStop stopRecord() = 0;
    // True when a recording was stopped; its file is deleted.
    virtual bool cancelRecord() = 0;
    virtual bool isRecording() const = 0;
};

// The arguments of "startRecord" as the channel reads them: "path" when it is a text, "device"
// when it is a 32-bit integer, else -1.
struct StartRecordRequest {
    QString path;
    int device = -1;
};
StartRecordRequest ReadStartRecordArguments(const QVariant &arguments);

class AudioChannelHandler {
public:
    explicit AudioChannelHandler(std::unique_ptr<AudioDevice> device);
    ~AudioChannelHandler();

    QCoro::Task<MethodResult> handle(QString method, QVariant arguments);
    // The window's step for the sound when it is destroyed: stops the sound and cancels a
    // running recording (its file is deleted).
    void shutdown();

    AudioDevice &device() const { return *m_device; }

private:
    std::unique_ptr<AudioDevice> m_device;
};

// Serves the audio channel of the main window with this device; the window stops the sound
// and cancels a recording when it is destroyed. Does nothing on a window without the channel.
AudioChannelHandler *installAudioChannel(HostWindow &window, std::unique_ptr<AudioDevice> device);
