#pragma once
// The assistant's client of the host's audio channel "com.qiv.pos/audio": recordings into
// temporary WAV files for push-to-talk, playback of spoken replies, and the list of microphones.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "embedding/method_channel.h"

inline constexpr const char *kAudioChannelName = "com.qiv.pos/audio";

struct RecordedClip {
    QByteArray bytes; // a whole WAV file
    QString fileName;
};

// One recording device: its position in the host's list (the id) and its name.
struct RecordDevice {
    QString id;
    QString name;
    bool operator==(const RecordDevice &) const = default;
};

class AssistantAudio {
public:
    // `messenger` may be null (no host): every call then fails as an unknown method would.
    explicit AssistantAudio(Messenger *messenger);

    // Starts recording into a new temporary file; fails with a MicError.
    QCoro::Task<> startRecording(QString micId);
    // The finished recording, or none for a missing or too short one.
    QCoro::Task<std::optional<RecordedClip>> stopRecording();
    QCoro::Task<> cancelRecording();
    // Writes the reply to a temporary file and plays it; a failure of the host is passed on.
    QCoro::Task<> playSpeech(QByteArray wav);
    QCoro::Task<> stopPlayback();
    // The host's recording devices; an empty list after a failure (logged).
    QCoro::Task<std::vector<RecordDevice>> listRecordDevices();
    // Deletes this feature's temporary audio files older than an hour, at most every 6 hours.
    void cleanAssistantTempFiles();
    bool checkMicPermission() const { return true; }

    // Marks the companion released (it plays nothing more), stops playback and deletes the last
    // speech file.
    QCoro::Task<> release();
    // The same for a companion that is going away now: the stop is sent without waiting.
    void releaseDetached();
    // Released without a word to the host (it may be gone): the last speech file goes.
    void forgetSpeech();
    bool released() const { return m_released; }

    // For tests.
    std::optional<QString> recordingPath() const { return m_recordingPath; }
    std::optional<QString> lastSpeechPath() const { return m_lastSpeechPath; }
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

private:
    QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {}) const;
    QString tempPath(const char *prefix) const;

    QPointer<Messenger> m_messenger;
    std::optional<QDateTime> m_lastClean;
    std::optional<QString> m_recordingPath;
    std::optional<QString> m_lastSpeechPath;
    bool m_released = false;
};
