#pragma once
// The page of the home tab "助手 Assistant": a header with the assistant's name, its state and
// its tool buttons; the chat; the confirmation bar while an action waits; and the input bar. It
// holds no conversation of its own: it shows the controller's state and turns taps into the
// controller's operations. Its sizes follow the panel scale (window height, large print).

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AssistantController;
class AssistantInputBar;
class ConfirmBar;
class ElderModeNotifier;
class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RecordingStatus;
class SessionHistorySheet;
class QPropertyAnimation;

class AssistantPage : public QWidget {
    Q_OBJECT
public:
    // `elderMode` may be null. The controller must outlive the page.
    AssistantPage(AssistantController &controller, ElderModeNotifier *elderMode, QWidget *parent = nullptr);
    ~AssistantPage() override;

    double panelScale() const { return m_scale; }
    AssistantInputBar *inputBar() const { return m_inputBar; }
    QScrollArea *chatList() const { return m_chatList; }
    // The header's tool buttons by their labels, in order.
    QStringList toolLabels() const;

    void sendTypedText();
    QCoro::Task<> scanOrderCode();
    QCoro::Task<> openMicDevicePicker();
    QCoro::Task<> openVoiceSettings();

signals:
    // The chat was scrolled to its end after a change (for tests and screenshots).
    void scrolledToEnd();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void refresh();
    void refreshHeader();
    void refreshChat();
    void refreshOverlays();
    void refreshFoot();
    void placeOverlays();
    void rescaleIfNeeded();
    void scrollChatToEnd();

    AssistantController &m_controller;
    QPointer<ElderModeNotifier> m_elderMode;
    double m_scale = 1.0;
    bool m_built = false;
    QString m_pendingText;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
    QHBoxLayout *m_tools = nullptr;
    QWidget *m_badge = nullptr;
    QLabel *m_stateLine = nullptr;
    QFrame *m_chatCard = nullptr;
    QScrollArea *m_chatList = nullptr;
    QWidget *m_chatRows = nullptr;
    QWidget *m_welcome = nullptr;
    RecordingStatus *m_recording = nullptr;
    SessionHistorySheet *m_sheet = nullptr;
    ConfirmBar *m_confirmBar = nullptr;
    QWidget *m_confirmHolder = nullptr;
    AssistantInputBar *m_inputBar = nullptr;
    QPropertyAnimation *m_scrollAnimation = nullptr;

    // What the chat was last drawn from, so that only a change of messages or busy redraws it.
    size_t m_drawnKey = 0;
    bool m_chatDrawn = false;
    qsizetype m_seenCount = 0;
    bool m_seenBusy = false;
    QString m_headerKey;
};
