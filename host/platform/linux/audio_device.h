#pragma once
// The audio channel's device on Linux, over Qt Multimedia (PulseAudio): WAV files play through
// a QAudioSink on the default output; recordings come from a QAudioSource in the recording
// format (16 kHz, mono, 16 bits), written as they arrive behind a 44-byte placeholder header
// that the stop fills in (and reports when it cannot). Everything runs on the main thread, where Qt delivers the audio.

#include "host/channels/audio_channel.h"

#include <QAudioDevice>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <memory>

class QAudioSink;
class QAudioSource;
class QBuffer;
class QIODevice;

// Writes the RIFF and data size fields of a WAV file whose writer did not know its final
// length; true when it changed the file. A file it does not understand stays as it is.
bool RepairWavHeader(const QString &path);

// The samples of a PCM WAV file and the format Qt plays them in; 24-bit samples are widened to
// 32 bits. Empty (no channels) when the bytes are not a WAV file Qt can play.
struct PlayableWav {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0; // as played: 8, 16 or 32
    bool isFloat = false;
    QByteArray samples;
};
PlayableWav ReadPlayableWav(const QByteArray &file);

class QtAudioDevice : public AudioDevice {
    Q_OBJECT
public:
    explicit QtAudioDevice(QObject *parent = nullptr);
    ~QtAudioDevice() override;

    bool playWav(const QString &path) override;
    void stopSound() override;
    QStringList recordDevices() override;
    bool startRecord(const QString &path, int deviceId) override;
    RecordStop stopRecord() override;
    bool cancelRecord() override;
    bool isRecording() const override { return m_source != nullptr; }

    bool isPlaying() const { return m_sink != nullptr; }
    // Audio bytes written to the running recording so far.
    quint32 recordedBytes() const { return m_byteCount; }

signals:
    // The sound that playWav started has played to its end (not sent for a stopped one).
    void playbackFinished();

private:
    bool openSource(const QAudioDevice &device);
    void takeRecordedAudio();
    void releasePlayback();

    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QBuffer> m_playing;
    QElapsedTimer m_playClock;
    quint64 m_playGeneration = 0; // a finish timer of a replaced sound does nothing
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_sourceIo = nullptr; // owned by m_source
    QFile m_file;
    quint32 m_byteCount = 0;
};
