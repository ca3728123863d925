#pragma once
// The smaller pieces of the 助手 tab around the chat: the header's tool buttons, the pending
// badge, the avatar, the recent-session sheet, the microphone picker, a voice tile of the voice
// settings, and the assistant's yes/no dialog. Header pieces and the session sheet are sized by
// the panel's scale; the picker, the voice tile and the dialog have fixed sizes.

#include "assistant/assistant_audio.h"
#include "assistant/assistant_look.h"
#include "assistant/assistant_models.h"

#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

class PanelIconButton : public HoverTile {
    Q_OBJECT
public:
    PanelIconButton(assistant_look::Icon icon, const QString &label, bool active, bool danger, double scale,
                    QWidget *parent = nullptr);
    QString label() const { return toolTip(); }
    bool active() const { return m_active; }
    bool danger() const { return m_danger; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    assistant_look::Icon m_icon;
    bool m_active;
    bool m_danger;
    double m_scale;
};

// "待确认" in an amber pill.
class PendingConfirmBadge : public QWidget {
    Q_OBJECT
public:
    explicit PendingConfirmBadge(double scale, QWidget *parent = nullptr);
};

class AssistantAvatar : public QWidget {
    Q_OBJECT
public:
    AssistantAvatar(int diameter, int iconSize, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_diameter;
    int m_iconSize;
};

// "2024-03-05 09:07" in local time, "--" without a time.
QString sessionTimeText(const std::optional<QDateTime> &time);

class SessionTile : public HoverTile {
    Q_OBJECT
public:
    SessionTile(const SessionSummary &session, bool selected, double scale, QWidget *parent = nullptr);
    const SessionSummary &session() const { return m_session; }
    bool selected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SessionSummary m_session;
    bool m_selected;
    double m_scale;
};

// The recent sessions over the chat area; a tap on the dimmed area or the close button closes it.
class SessionHistorySheet : public QWidget {
    Q_OBJECT
public:
    SessionHistorySheet(const std::vector<SessionSummary> &sessions, const QString &currentSessionId, double scale,
                        QWidget *parent = nullptr);
    QWidget *panel() const { return m_panel; }
    void setWindowHeight(int height);

signals:
    void sessionChosen(const QString &sessionId);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanel();
    QWidget *m_panel = nullptr;
    double m_scale;
    int m_windowHeight = 768;
};

// The microphone choice: "系统默认设备" (the empty id) and one row per device.
class MicDevicePicker : public QFrame {
    Q_OBJECT
public:
    MicDevicePicker(const std::vector<RecordDevice> &devices, const QString &chosenId, QWidget *parent = nullptr);

signals:
    void deviceChosen(const QString &deviceId);
};

class VoiceTile : public HoverTile {
    Q_OBJECT
public:
    VoiceTile(const Voice &voice, bool selected, bool isDefault, bool disabled, QWidget *parent = nullptr);
    const Voice &voice() const { return m_voice; }
    bool selected() const { return m_selected; }
    bool disabled() const { return m_disabled; }
    QString genderText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Voice m_voice;
    bool m_selected;
    bool m_default;
    bool m_disabled;
};

// The yes/no question: closes its dialog with true for the confirm button, false for "取消".
class AssistantConfirmDialog : public QFrame {
    Q_OBJECT
public:
    AssistantConfirmDialog(const QString &title, const QString &message, const QString &confirmLabel,
                           bool danger = false, QWidget *parent = nullptr);
};
