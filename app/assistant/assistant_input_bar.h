#pragma once
// The controls with which the cashier speaks to the assistant: the input bar at the foot of the
// tab (scan button, text field, push-to-talk button, send button), the overlay over the chat
// while the microphone listens or the recording is turned into text, and the dialog in which a
// receipt's order number is scanned or typed.

#include "assistant/assistant_look.h"

#include <QFrame>
#include <QVariantAnimation>

class QLabel;
class QLineEdit;
class ProgressRing;

class ScanButton : public HoverTile {
    Q_OBJECT
public:
    explicit ScanButton(double scale, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_scale;
};

class PushToTalkButton : public HoverTile {
    Q_OBJECT
public:
    explicit PushToTalkButton(double scale, QWidget *parent = nullptr);
    void setRecording(bool on);
    bool recording() const { return m_recording; }
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_scale;
    bool m_recording = false;
};

class SendButton : public HoverTile {
    Q_OBJECT
public:
    explicit SendButton(double scale, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    QString label() const { return m_busy ? QStringLiteral("处理中") : QStringLiteral("发送"); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_scale;
    bool m_busy = false;
    ProgressRing *m_ring = nullptr;
};

class AssistantInputBar : public QFrame {
    Q_OBJECT
public:
    explicit AssistantInputBar(double scale, QWidget *parent = nullptr);

    // Set by the page on every change of the controller's state.
    void setState(bool locked, bool recording, bool busy);
    bool locked() const { return m_locked; }
    bool highlighted() const { return m_focused && !m_locked; }

    QLineEdit *field() const { return m_field; }
    ScanButton *scanButton() const { return m_scan; }
    PushToTalkButton *talkButton() const { return m_talk; }
    SendButton *sendButton() const { return m_send; }

signals:
    void scanRequested();
    void sendRequested();
    void pushToTalk();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    double m_scale;
    bool m_locked = false;
    bool m_focused = false;
    ScanButton *m_scan = nullptr;
    QLineEdit *m_field = nullptr;
    PushToTalkButton *m_talk = nullptr;
    SendButton *m_send = nullptr;
};

// Covers the chat area while the voice phase is not idle.
class RecordingStatus : public QWidget {
    Q_OBJECT
public:
    RecordingStatus(double scale, bool recording, QWidget *parent = nullptr);
    void setRecording(bool recording);
    bool recording() const { return m_recording; }
    QString title() const;
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_scale;
    bool m_recording;
    QVariantAnimation m_animation;
};

// Closes its dialog with the field's text (a QString) on Enter and "确定", with nothing on "取消".
class ScanOrderDialog : public QFrame {
    Q_OBJECT
public:
    explicit ScanOrderDialog(QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    // How many of the two focus runs did take the focus.
    int focusRuns() const { return m_focusRuns; }

private:
    void focusField();
    QLineEdit *m_field = nullptr;
    int m_focusRuns = 0;
};
