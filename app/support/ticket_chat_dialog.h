#pragma once
// The conversation of one support ticket: header, messages with their pictures (newest at the
// top), and adding text, uploading pictures and closing until the ticket is finished. Shown as
// an overlay dialog; a tap outside closes it at any time and the work under way then finishes
// without touching it.

#include "support/support_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QScrollArea;
class SupportTicketService;

class TicketChatDialog : public QWidget {
    Q_OBJECT
public:
    TicketChatDialog(SupportTicketService &service, SupportTicket ticket, QWidget *parent = nullptr);

    // The file to upload; none when the user chose nothing. Defaults to the platform's dialog.
    std::function<std::optional<QString>()> pickTicketImage;

    QCoro::Task<> reloadTicketThread();
    QCoro::Task<> sendTicketMessage();
    QCoro::Task<> uploadTicketImage();
    QCoro::Task<> closeTicket();

    bool isTicketFinished() const;
    bool isBusy() const { return m_sending || m_uploading || m_closing; }
    bool loading() const { return m_loading; }
    QString status() const { return m_status; }
    const QList<TicketMessage> &messages() const { return m_messages; }
    QPlainTextEdit *messageInput() const { return m_input; }

private:
    void render();
    void renderMessages();
    void dismiss();

    SupportTicketService &m_service;
    SupportTicket m_ticket;
    QString m_ticketNo;
    QString m_title;
    QString m_status;
    QList<TicketMessage> m_messages;
    bool m_loading = false;
    bool m_sending = false;
    bool m_uploading = false;
    bool m_closing = false;

    QLabel *m_header = nullptr;
    QLabel *m_statusLine = nullptr;
    QLabel *m_finishedNotice = nullptr;
    QWidget *m_inputBox = nullptr;
    QPlainTextEdit *m_input = nullptr;
    QLabel *m_counter = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_messagesHost = nullptr;
    QPushButton *m_closeTicketButton = nullptr;
    QPushButton *m_uploadButton = nullptr;
    QPushButton *m_dismissButton = nullptr;
    QPushButton *m_sendButton = nullptr;
};

// A picture of a message, whole, which the user can zoom (wheel) and move (drag).
class TicketImageViewer : public QWidget {
    Q_OBJECT
public:
    explicit TicketImageViewer(const QString &url, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *m_scroll;
    QWidget *m_image;
    double m_zoom = 1.0;
    QPoint m_dragFrom;
};

// Limits the plain text edit to `maxLength` UTF-16 units and shows "n/max" in `counter`.
void limitPlainText(QPlainTextEdit *edit, int maxLength, QLabel *counter);
