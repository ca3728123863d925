/*
 * Keeps three stored choices in members, so the getters need no store access. load() does its
 * reading at most once and takes over stored values that differ from the members; a setter updates
 * its member, announces the change and then writes to the store.
 */
#include "assistant/assistant_settings.h"

#include "core/debug_console.h"
#include "core/kv_store.h"

#include <QTimer>

AssistantSettings::AssistantSettings(KVStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    // With this object as the timer's context, the call is dropped if the object is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { load(); });
}

KVStore &AssistantSettings::store() const
{
    return m_store ? *m_store : KVStore::instance();
}

void AssistantSettings::load()
{
    if (m_loaded)
        return;
    // Set before the reads, so a read that throws is not tried again.
    m_loaded = true;
    try {
        KVStore &kv = store();
        bool change = false;
        if (const auto on = kv.getBool(QString::fromLatin1(kAssistantTtsEnabledKey)); on && *on != m_ttsEnabled) {
            m_ttsEnabled = *on;
            change = true;
        }
        if (const auto voice = kv.getString(QString::fromLatin1(kAssistantTtsVoiceKey)); voice && *voice != m_voice) {
            m_voice = *voice;
            change = true;
        }
        if (const auto mic = kv.getString(QString::fromLatin1(kAssistantMicDeviceKey)); mic && *mic != m_micDevice) {
            m_micDevice = *mic;
            change = true;
        }
        if (change)
            emit changed();
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[assistant] 读取语音设置失败：") + QString::fromUtf8(e.what()));
    }
}

void AssistantSettings::setTtsEnabled(bool on)
{
    if (m_ttsEnabled != on) {
        m_ttsEnabled = on;
        emit changed();
    }
    // Written even when the member already matches: before load() the member may hold the default
    // while the store holds another value.
    store().setBool(QString::fromLatin1(kAssistantTtsEnabledKey), on);
}

void AssistantSettings::setTtsVoice(const QString &id)
{
    if (m_voice != id) {
        m_voice = id;
        emit changed();
    }
    store().setString(QString::fromLatin1(kAssistantTtsVoiceKey), id);
}

void AssistantSettings::setMicDevice(const QString &id)
{
    if (m_micDevice != id) {
        m_micDevice = id;
        emit changed();
    }
    store().setString(QString::fromLatin1(kAssistantMicDeviceKey), id);
}
