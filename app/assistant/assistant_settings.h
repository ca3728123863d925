#pragma once
// The assistant's three choices kept on this till: whether replies are read aloud, which voice
// reads them, and which microphone push-to-talk records from. Each starts at its default and
// takes the stored value once it has been read; a setter changes the value first and then
// stores it (a failing store reaches the caller with the value already changed).

#include <QObject>
#include <QString>

class KVStore;

inline constexpr const char *kAssistantTtsEnabledKey = "assistant_tts_enabled";
inline constexpr const char *kAssistantTtsVoiceKey = "assistant_tts_voice";
inline constexpr const char *kAssistantMicDeviceKey = "assistant_mic_device_id";

class AssistantSettings : public QObject {
    Q_OBJECT
public:
    // `store` null: the process-wide KVStore. The stored values are read on the next turn of the
    // event loop.
    explicit AssistantSettings(KVStore *store = nullptr, QObject *parent = nullptr);

    bool ttsEnabled() const { return m_ttsEnabled; }
    QString voice() const { return m_voice; }
    QString micDevice() const { return m_micDevice; } // empty: the system default

    void setTtsEnabled(bool on);
    void setTtsVoice(const QString &id);
    void setMicDevice(const QString &id);

    // Reads the stored values now (done once by itself after construction).
    void load();

signals:
    void changed();

private:
    KVStore &store() const;
    KVStore *m_store;
    bool m_loaded = false;
    bool m_ttsEnabled = true;
    QString m_voice;
    QString m_micDevice;
};
