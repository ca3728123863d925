#pragma once
// The assistant's voice settings: reading replies aloud on or off, and the voice that reads
// them, chosen from the server's list with a spoken preview. Opened in the dialog layer; it
// loads the voice list as soon as it is set up and returns nothing.

#include "assistant/assistant_models.h"

#include <QCoro/QCoroTask>
#include <QFrame>

#include <vector>

class AssistantController;
class QLabel;
class QVBoxLayout;
class HoverTile;

// The voice shown as selected: the chosen id when set, else the server's default when offered,
// else the first offered voice; empty without voices.
QString effectiveVoiceId(const QString &chosen, const QString &defaultId, const std::vector<Voice> &voices);

class VoiceSettingsDialog : public QFrame {
    Q_OBJECT
public:
    explicit VoiceSettingsDialog(AssistantController &controller, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    const std::vector<Voice> &voices() const { return m_voices; }
    const QString &defaultVoiceId() const { return m_defaultId; }

    QCoro::Task<> loadVoiceChoices();
    void chooseVoice(const QString &voiceId);

signals:
    void voicesShown();

private:
    void rebuild();
    AssistantController &m_controller;
    std::vector<Voice> m_voices;
    QString m_defaultId;
    bool m_loading = true;
    bool m_failed = false;
    QLabel *m_readLine = nullptr;
    QLabel *m_voiceHint = nullptr;
    HoverTile *m_switch = nullptr;
    QWidget *m_voiceArea = nullptr;
};
