/*
 * Shows one ticket's conversation and lets the user add text or pictures or close the ticket. User
 * actions follow one cycle: set a busy flag, render, await the service, reload the thread, clear
 * the flag and render again. Rendering derives the header, the buttons and the message rows from
 * the members, so a changed member shows only after the next render. The dialog can be destroyed
 * while a request is pending, so its coroutines hold a guarded pointer and test it after waiting
 * before they touch a member. Thumbnails open a separate viewer with zoom and drag.
 */
#include "support/ticket_chat_dialog.h"

#include "core/error_handlers.h"
#include "support/support_ticket_service.h"
#include "support/support_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/server_image.h"

#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

const QString kMessageHint = QStringLiteral("输入你要补充的内容");

// Takes from index 0 until nothing is left, because each removal shifts the rest down. Items that
// are neither widget nor layout, such as stretches, are simply deleted.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Widgets are deleted later, not at once, since one of them may still be handling the
        // event that led here. They remain children of their parent until the event loop gets to
        // them.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *child = item->layout())
            clearLayout(child);
        // For a nested layout the item is the layout object itself, so this frees it after its
        // contents. For a widget it frees only the wrapper.
        delete item;
    }
}

// A thumbnail that opens the viewer when tapped.
class TicketThumbnail : public QWidget {
public:
    TicketThumbnail(const QString &url, QWidget *parent) : QWidget(parent), m_url(url)
    {
        setObjectName(QStringLiteral("ticketThumbnail"));
        // The width scale is used for both sides so that the tile stays square when width and
        // height scale differently.
        setFixedSize(wpx(78), wpx(78));
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        ServerImageOptions options;
        options.fit = ImageFit::cover;
        options.width = wpx(78);
        options.height = wpx(78);
        options.errorBuilder = [](QWidget *p) {
            auto *box = new QLabel(QStringLiteral("▣"), p);
            box->setAlignment(Qt::AlignCenter);
            box->setStyleSheet("QLabel{background:@greyL939;color:@tealGreyL63;border-radius:8px;font-size:22px;}"_qss);
            return box;
        };
        // Loading and failure share one placeholder, so a picture that never arrives looks the
        // same as one still on its way.
        options.loadingBuilder = options.errorBuilder;
        layout->addWidget(new ServerImage(url, options, this));
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        if (Overlay *overlay = Overlay::of(this)) {
            auto shown = overlay->showDialog(new TicketImageViewer(m_url));
            // The task is moved into the parameter of a small coroutine, which keeps it alive
            // until the viewer closes. The lambda captures nothing, because the lambda object is
            // gone before the coroutine ends. The dialog's result is not needed.
            spawnGuarded([](QCoro::Task<std::optional<bool>> task) -> QCoro::Task<> { co_await task; }(std::move(shown)));
        }
    }

private:
    QString m_url;
};

} // namespace

// Cuts the text after each change, as QPlainTextEdit has no maximum length of its own. With a
// limit of 500, pasting 620 characters into an empty field keeps the first 500 and the counter
// reads "500/500". Lengths are UTF-16 units, so an emoji outside the basic plane counts as two.
// The counter may be null; otherwise it must live as long as the field.
void limitPlainText(QPlainTextEdit *edit, int maxLength, QLabel *counter)
{
    auto update = [edit, maxLength, counter] {
        const QString text = edit->toPlainText();
        if (text.size() > maxLength) {
            // setPlainText() emits textChanged, which would run this handler again from within
            // itself.
            QSignalBlocker block(edit);
            edit->setPlainText(text.left(maxLength));
            // Replacing the text puts the cursor at the start, so it is moved to the end to let
            // typing go on there.
            QTextCursor cursor = edit->textCursor();
            cursor.movePosition(QTextCursor::End);
            edit->setTextCursor(cursor);
        }
        if (counter)
            counter->setText(QStringLiteral("%1/%2").arg(edit->toPlainText().size()).arg(maxLength));
    };
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, update);
    // Runs once by hand so that the counter shows "0/500" before the first key press.
    update();
}

// Fills the header from the list's copy of the ticket, so something is readable before the thread
// arrives, then builds the widgets, renders once and starts the first load.
TicketChatDialog::TicketChatDialog(SupportTicketService &service, SupportTicket ticket, QWidget *parent)
    : QWidget(parent), m_service(service), m_ticket(std::move(ticket))
{
    setObjectName(QStringLiteral("ticketChatDialog"));
    setFixedSize(wpx(760), hpx(620));
    // A QWidget subclass paints the background from its style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#ticketChatDialog{background:white;border-radius:14px;}"));
    m_ticketNo = m_ticket.ticketNo;
    m_title = m_ticket.title;
    m_status = m_ticket.status;
    // The default chooser can be replaced from outside. An empty path, which the file dialog
    // returns on cancel, becomes nullopt.
    pickTicketImage = [this]() -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("images (*.jpg *.jpeg *.png *.webp)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(QStringLiteral("工单会话"), this, "font-size:18px;font-weight:600;color:@tealGreyL15;"_qss));
    m_header = plainLabel(QString(), this, "font-size:15px;font-weight:600;color:@tealGreyL15;"_qss);
    m_header->setObjectName(QStringLiteral("chatHeader"));
    layout->addWidget(m_header);
    m_statusLine = plainLabel(QString(), this, "color:@tealGreyL51;"_qss);
    m_statusLine->setObjectName(QStringLiteral("chatStatus"));
    layout->addWidget(m_statusLine);
    m_finishedNotice = plainLabel(QStringLiteral("你已确认关闭这张工单，历史消息会保留，但不能继续追加文字或图片。"), this,
                                  "background:@warmGreyL939;color:@orangeL35;border-radius:8px;padding:10px;"_qss);
    m_finishedNotice->setObjectName(QStringLiteral("finishedNotice"));
    layout->addWidget(m_finishedNotice);

    m_inputBox = new QWidget(this);
    auto *inputLayout = new QVBoxLayout(m_inputBox);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    inputLayout->setSpacing(2);
    m_input = new QPlainTextEdit(m_inputBox);
    m_input->setObjectName(QStringLiteral("messageInput"));
    m_input->setPlaceholderText(kMessageHint);
    m_input->setFixedHeight(m_input->fontMetrics().lineSpacing() * 3 + 16);
    m_counter = plainLabel(QString(), m_inputBox, "color:@tealGreyL63;font-size:12px;"_qss);
    m_counter->setAlignment(Qt::AlignRight);
    // The same 500 is checked again in sendTicketMessage(); change both together, and the text of
    // its message.
    limitPlainText(m_input, 500, m_counter);
    inputLayout->addWidget(m_input);
    inputLayout->addWidget(m_counter);
    layout->addWidget(m_inputBox);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_messagesHost = new QWidget(m_scroll);
    m_messagesHost->setObjectName(QStringLiteral("chatMessages"));
    // renderMessages() casts this layout to QVBoxLayout without checking, so the host must keep
    // this layout type.
    new QVBoxLayout(m_messagesHost);
    m_scroll->setWidget(m_messagesHost);
    // Must follow setWidget(), which switches background filling on for the widget it receives;
    // set earlier, it would be undone.
    m_messagesHost->setAutoFillBackground(false);
    // The stretch factor gives the messages the height that the other rows leave over.
    layout->addWidget(m_scroll, 1);

    auto *actions = new QHBoxLayout;
    // Buttons created without text get their label in render(), since it changes while their
    // action runs.
    m_closeTicketButton = supportButton(QString(), SupportButtonKind::tonal, this);
    m_closeTicketButton->setObjectName(QStringLiteral("closeTicketButton"));
    m_uploadButton = supportButton(QString(), SupportButtonKind::text, this);
    m_uploadButton->setObjectName(QStringLiteral("uploadButton"));
    m_dismissButton = supportButton(QStringLiteral("关闭"), SupportButtonKind::text, this);
    m_dismissButton->setObjectName(QStringLiteral("dismissButton"));
    m_sendButton = supportButton(QString(), SupportButtonKind::filled, this);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    actions->addWidget(m_closeTicketButton);
    actions->addWidget(m_uploadButton);
    actions->addStretch(1);
    actions->addWidget(m_dismissButton);
    actions->addWidget(m_sendButton);
    layout->addLayout(actions);

    connect(m_closeTicketButton, &QPushButton::clicked, this, [this] { spawnGuarded(closeTicket()); });
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { spawnGuarded(uploadTicketImage()); });
    connect(m_dismissButton, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(m_sendButton, &QPushButton::clicked, this, [this] { spawnGuarded(sendTicketMessage()); });

    render();
    // The task runs at once up to its first real wait, so the loading ring is already in place
    // when the constructor returns.
    spawnGuarded(reloadTicketThread());
}

// The leading "::" is required: the plain name would find this member, which takes no argument.
// The answer follows the status last loaded, not the one the list supplied.
bool TicketChatDialog::isTicketFinished() const
{
    return ::isTicketFinished(m_status);
}

// Closes the overlay entry that holds this widget, with an empty result. Without an overlay
// nothing happens.
void TicketChatDialog::dismiss()
{
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, std::any{});
}

// Brings the widgets in line with the members and may be called at any time. On a finished ticket
// the input and the close button disappear, while upload and send stay visible but disabled. Each
// call also rebuilds the message rows, so pointers to those widgets must not be kept.
void TicketChatDialog::render()
{
    const bool finished = isTicketFinished();
    const bool busy = isBusy();
    m_header->setText(m_ticketNo + QStringLiteral(" · ") + m_title);
    m_statusLine->setText(QStringLiteral("状态：") + m_status);
    m_finishedNotice->setVisible(finished);
    m_inputBox->setVisible(!finished);
    m_closeTicketButton->setVisible(!finished);
    m_closeTicketButton->setText(m_closing ? QStringLiteral("完结中...") : QStringLiteral("确认已处理完成"));
    m_closeTicketButton->setEnabled(!busy);
    m_uploadButton->setText(m_uploading ? QStringLiteral("上传中...") : QStringLiteral("▣ 上传图片"));
    m_uploadButton->setEnabled(!busy && !finished);
    m_dismissButton->setEnabled(!busy);
    m_sendButton->setText(m_sending ? QStringLiteral("发送中...") : QStringLiteral("发送文字"));
    m_sendButton->setEnabled(!busy && !finished);
    renderMessages();
}

void TicketChatDialog::renderMessages()
{
    auto *layout = static_cast<QVBoxLayout *>(m_messagesHost->layout());
    clearLayout(layout);
    layout->setSpacing(10);
    // Loading takes precedence: during a reload the ring replaces messages that are already there,
    // and they come back with the next render.
    if (m_loading || m_messages.isEmpty()) {
        // One stretch above and one below keep the ring or the empty text vertically centred.
        layout->addStretch(1);
        if (m_loading) {
            auto *ring = new ProgressRing(28, QColor(pal::teal500), m_messagesHost);
            ring->setObjectName(QStringLiteral("chatLoading"));
            layout->addWidget(ring, 0, Qt::AlignCenter);
        } else {
            auto *empty = plainLabel(QStringLiteral("暂无会话消息"), m_messagesHost, "color:@tealGreyL63;"_qss);
            empty->setAlignment(Qt::AlignCenter);
            layout->addWidget(empty);
        }
        layout->addStretch(1);
        return;
    }
    // Walks backwards, so the last message of the list ends up on top: three messages are drawn as
    // 2, 1, 0. The index is signed, which lets the loop end after 0.
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i) {
        const TicketMessage &message = m_messages[i];
        const bool own = message.isOwn();
        auto *row = new QWidget(m_messagesHost);
        row->setObjectName(own ? QStringLiteral("ownMessage") : QStringLiteral("deskMessage"));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const Qt::Alignment side = own ? Qt::AlignRight : Qt::AlignLeft;
        auto *head = plainLabel(message.senderLabel() + QStringLiteral(" · ") + formatTicketTime(message.createdAt), row,
                                "color:@tealGreyL57;font-size:12px;"_qss);
        head->setObjectName(QStringLiteral("messageHeader"));
        // A wrapping label placed by alignment could be squeezed into several lines; the sender
        // and time are meant to stay on one.
        head->setWordWrap(false);
        column->addWidget(head, 0, side);
        auto *bubble = new QFrame(row);
        bubble->setObjectName(QStringLiteral("bubble"));
        bubble->setMaximumWidth(wpx(520));
        bubble->setStyleSheet(QStringLiteral("QFrame#bubble{background:%1;border-radius:12px;}")
                                  .arg(own ? QString(pal::tealGreyL892) : QString(pal::greyL953)));
        auto *bubbleLayout = new QVBoxLayout(bubble);
        bubbleLayout->setContentsMargins(12, 8, 12, 8);
        // A message with pictures only gets no text label, which would otherwise leave a gap above
        // the grid.
        if (!message.content.isEmpty()) {
            auto *content = plainLabel(message.content, bubble, "color:@tealGreyL15;"_qss);
            content->setObjectName(QStringLiteral("messageContent"));
            bubbleLayout->addWidget(content);
        }
        if (!message.images.isEmpty()) {
            auto *grid = new QWidget(bubble);
            auto *gridLayout = new QGridLayout(grid);
            gridLayout->setContentsMargins(0, 0, 0, 0);
            gridLayout->setSpacing(8);
            const int perRow = 5;
            // Fills rows of five from the left: the seventh picture has index 6 and lands in row 6
            // / 5 = 1, column 6 % 5 = 1, both counted from 0.
            for (qsizetype k = 0; k < message.images.size(); ++k)
                gridLayout->addWidget(new TicketThumbnail(message.images[k].url, grid), static_cast<int>(k / perRow),
                                      static_cast<int>(k % perRow));
            bubbleLayout->addWidget(grid);
        }
        column->addWidget(bubble, 0, side);
        layout->addWidget(row);
    }
    // Takes up the spare height, so a short conversation stays at the top instead of spreading
    // out.
    layout->addStretch(1);
}

// Replaces header, status and messages with the server's current state. A failure is reported here
// and not passed on, so an action awaiting this carries on as usual, and the old messages remain.
QCoro::Task<> TicketChatDialog::reloadTicketThread()
{
    QPointer<TicketChatDialog> self(this);
    m_loading = true;
    render();
    SupportTicketService &service = m_service;
    try {
        auto load = service.getThread(m_ticket.id);
        TicketThread thread = co_await load;
        // The dialog may have been destroyed during the wait. The coroutine still resumes, and
        // reading a member then would touch freed memory.
        if (!self)
            co_return;
        m_ticketNo = thread.ticketNo;
        m_title = thread.title;
        // This is where closing takes effect on screen: the status read here decides whether
        // render() offers the input.
        m_status = thread.status;
        m_messages = thread.messages;
    } catch (...) {
        // The exception also arrives after a wait, so the guard is needed here as well.
        if (!self)
            co_return;
        showTicketSnack(this, ticketErrorText(std::current_exception(), QStringLiteral("加载会话消息失败")));
    }
    // Reached after success and failure alike, so the ring cannot stay on when a load fails.
    m_loading = false;
    render();
}

// Checks the ticket and the text, posts the message, then reloads so that the new entry appears as
// the server stored it.
QCoro::Task<> TicketChatDialog::sendTicketMessage()
{
    if (isTicketFinished()) {
        showTicketSnack(this, QStringLiteral("工单已完结，不能继续追加消息"));
        co_return;
    }
    // Trimmed before the checks: a text of spaces counts as empty, and surrounding blanks are
    // neither counted nor sent.
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty()) {
        showTicketSnack(this, QStringLiteral("请输入要追加的消息内容"));
        co_return;
    }
    if (text.size() > 500) {
        showTicketSnack(this, QStringLiteral("消息内容不能超过 500 个字"));
        co_return;
    }
    QPointer<TicketChatDialog> self(this);
    m_sending = true;
    render();
    try {
        auto send = m_service.addMessage(m_ticket.id, text);
        co_await send;
        if (!self)
            co_return;
        // Cleared only once the server has accepted the message, so after a failed send the text
        // is still there to try again.
        m_input->clear();
        // The sending flag stays set during the reload, so the button keeps its progress label
        // until the thread is up to date.
        co_await reloadTicketThread();
        if (!self)
            co_return;
        showTicketSnack(this, QStringLiteral("消息已发送"));
    } catch (...) {
        // Covers the send only, in effect: a failed reload has already shown its own message and
        // does not land here.
        if (!self)
            co_return;
        showTicketSnack(this, ticketErrorText(std::current_exception(), QStringLiteral("发送失败")));
    }
    m_sending = false;
    render();
}

// Has the user pick a file, uploads it and reloads the thread. Cancelling the choice ends the call
// silently, before any flag is set.
QCoro::Task<> TicketChatDialog::uploadTicketImage()
{
    if (isTicketFinished()) {
        showTicketSnack(this, QStringLiteral("工单已完结，不能继续上传图片"));
        co_return;
    }
    // A chooser that was set to an empty function counts as a cancelled choice; calling it would
    // throw.
    const std::optional<QString> path = pickTicketImage ? pickTicketImage() : std::nullopt;
    if (!path || path->isEmpty())
        co_return;
    // The part after the last separator; Windows paths use "\".
    const qsizetype cut = std::max(path->lastIndexOf(QLatin1Char('\\')), path->lastIndexOf(QLatin1Char('/')));
    // For "C:\pics\a.png" the last separator is at 7, so the name starts at 8: "a.png". A path
    // without separators gives -1, and mid(0) keeps it whole.
    const QString fileName = path->mid(cut + 1);
    QPointer<TicketChatDialog> self(this);
    m_uploading = true;
    render();
    try {
        auto upload = m_service.addImage(m_ticket.id, fileName, *path);
        co_await upload;
        if (!self)
            co_return;
        co_await reloadTicketThread();
        if (!self)
            co_return;
        showTicketSnack(this, QStringLiteral("图片已上传"));
    } catch (...) {
        if (!self)
            co_return;
        showTicketSnack(this, ticketErrorText(std::current_exception(), QStringLiteral("图片上传失败")));
    }
    m_uploading = false;
    render();
}

// Asks first, because a closed ticket takes no further text or pictures. The status is not changed
// locally; it comes from the reload that follows.
QCoro::Task<> TicketChatDialog::closeTicket()
{
    if (isTicketFinished())
        co_return;
    Overlay *overlay = Overlay::of(this);
    // Without an overlay the question cannot be asked, so the ticket stays open.
    if (!overlay)
        co_return;
    QPointer<TicketChatDialog> self(this);
    ConfirmOptions confirm;
    confirm.title = QStringLiteral("确认完结工单");
    confirm.text = QStringLiteral("确认问题已经处理完成后，再关闭工单。关闭后将不能继续追加消息。");
    confirm.confirmText = QStringLiteral("确认完结");
    confirm.dialog.tag = QStringLiteral("confirmCloseTicket");
    auto ask = overlay->showConfirmDialog(confirm);
    const bool yes = co_await ask;
    // A refusal ends here with nothing changed. The closing flag is set only after a yes, so the
    // button does not show progress while the question is open.
    if (!self || !yes)
        co_return;
    m_closing = true;
    render();
    try {
        auto close = m_service.close(m_ticket.id);
        co_await close;
        if (!self)
            co_return;
        co_await reloadTicketThread();
        if (!self)
            co_return;
        showTicketSnack(this, QStringLiteral("工单已完结"));
    } catch (...) {
        if (!self)
            co_return;
        showTicketSnack(this, ticketErrorText(std::current_exception(), QStringLiteral("关闭工单失败")));
    }
    m_closing = false;
    render();
}

// Shows the picture fitted into the window at zoom 1. Zooming enlarges the image widget inside a
// scroll area, and dragging moves the scroll bars.
TicketImageViewer::TicketImageViewer(const QString &url, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ticketImageViewer"));
    setFixedSize(wpx(820), hpx(640));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#ticketImageViewer{background:@greyL7;border-radius:10px;}"_qss);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setStyleSheet(QStringLiteral("background:transparent;"));
    ServerImageOptions options;
    options.fit = ImageFit::contain;
    // Created without a parent because setWidget() below takes ownership.
    m_image = new ServerImage(url, options);
    // The scroll area is not set to resize its content, so the image's size has to be given here
    // and at each zoom step.
    m_image->setFixedSize(size());
    m_scroll->setWidget(m_image);
    // The filter sits on the viewport because the scroll area receives its wheel and mouse input
    // there.
    m_scroll->viewport()->installEventFilter(this);
    layout->addWidget(m_scroll);
}

// Returning true consumes an event, which keeps the wheel from also scrolling the area. Events of
// other kinds or other objects take their normal course.
bool TicketImageViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scroll->viewport())
        return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Each step multiplies or divides by 1.2, so one up and one down cancel out: 1.0, 1.2,
        // 1.44 and back. The clamp holds the ends: a step up from 4.5 would give 5.4 and becomes
        // 5.0, and a step down from 1.0 stays at 1.0.
        m_zoom = std::clamp(m_zoom * (wheel->angleDelta().y() > 0 ? 1.2 : 1 / 1.2), 1.0, 5.0);
        // Computed from the viewer's own size, not the image's current one, so rounding does not
        // add up over many steps.
        m_image->setFixedSize((QSizeF(size()) * m_zoom).toSize());
        return true;
    }
    case QEvent::MouseButtonPress:
        m_dragFrom = static_cast<QMouseEvent *>(event)->position().toPoint();
        return true;
    case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QPoint delta = at - m_dragFrom;
        // Moving the reference point along makes each delta the step since the last event;
        // measured from the press, the distance would be applied again with every move.
        m_dragFrom = at;
        // Subtracting makes the picture follow the pointer: a drag 30 pixels to the right lowers
        // the value by 30. Scroll bars limit their value to their range, so dragging stops at the
        // edge.
        m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->value() - delta.x());
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->value() - delta.y());
        return true;
    }
    default:
        return false;
    }
}
