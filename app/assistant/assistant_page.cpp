/*
 * Builds the assistant's page in code and keeps it in step with the controller. buildUi() creates
 * the whole widget tree for one scale and runs again when the scale changes; refresh() then brings
 * header, chat, overlays and foot up to date from the controller's state, and runs again on
 * stateChanged. Taps start the controller's coroutines, whose outcome is drawn when the state
 * changes, not where they were started. Header and chat compare a key with the last drawn one, so
 * buildUi() must reset both before it calls refresh().
 */
#include "assistant/assistant_page.h"

#include "assistant/assistant_chat_widgets.h"
#include "assistant/assistant_controller.h"
#include "assistant/assistant_input_bar.h"
#include "assistant/assistant_look.h"
#include "assistant/assistant_panel_widgets.h"
#include "assistant/assistant_settings.h"
#include "assistant/voice_settings_dialog.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace assistant_look;

namespace {

class ChatCard : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(pal::tealGreyL971));
        g.setColorAt(1, QColor(pal::tealGreyL941));
        p.setPen(QPen(QColor(pal::tealGreyL896), 1.0));
        p.setBrush(g);
        const double r = property("radius").toDouble();
        // The one pixel line is centred on the path, so the half pixel inset keeps its outer half
        // from being cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// Folds what the chat is drawn from into one number: busy, the message count and, in order, each
// message's id, text, number of choices and kind. refreshChat() skips the redraw while the key
// stays the same, so a further field that should cause a redraw has to be mixed in here too.
size_t chatKey(const AssistantUiState &state)
{
    size_t key = qHash(state.busy) ^ (state.messages.size() * 0x9E3779B97F4A7C15ull);
    for (const AssistantMessage &m : state.messages)
        key = key * 31 + qHash(m.id) + qHash(m.text) + m.choices.size() * 7 + static_cast<size_t>(m.kind);
    return key;
}

// A tap beside the dialog counts as no.
QCoro::Task<bool> askInOverlay(QPointer<QWidget> page, QString title, QString message, QString label, bool danger)
{
    // The page may be gone by the time the controller asks; then there is no overlay and the
    // answer is no, without a dialog. The parameters are taken by value because the coroutine
    // outlives the call that started it.
    Overlay *overlay = page ? Overlay::of(page) : nullptr;
    if (!overlay)
        co_return false;
    auto *dialog = new AssistantConfirmDialog(title, message, label, danger);
    auto shown = overlay->showDialog(dialog);
    const std::optional<bool> answer = co_await shown;
    co_return answer.value_or(false);
}

} // namespace

// The animation and the scale must both exist before buildUi(), which points the animation at the
// new scroll bar and sizes every widget by the scale.
AssistantPage::AssistantPage(AssistantController &controller, ElderModeNotifier *elderMode, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_elderMode(elderMode)
{
    setObjectName(QStringLiteral("assistantPage"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_scrollAnimation = new QPropertyAnimation(this);
    m_scrollAnimation->setPropertyName("value");
    m_scrollAnimation->setDuration(220);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Two control points and the end point of a curve from (0,0) to (1,1): the scroll starts fast
    // and slows down towards the end of the chat.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_scrollAnimation->setEasingCurve(curve);
    connect(m_scrollAnimation, &QPropertyAnimation::finished, this, &AssistantPage::scrolledToEnd);

    // The controller outlives the page and keeps these callbacks, so they hold a QPointer instead
    // of `this`. After the page's end a toast does nothing and a question is answered with no.
    QPointer<AssistantPage> self(this);
    AssistantPrompts prompts;
    prompts.toast = [self](QString text) {
        if (self)
            Overlay::toast(self, text);
    };
    prompts.confirm = [self](QString title, QString message, QString label, bool danger) {
        return askInOverlay(QPointer<QWidget>(self.data()), std::move(title), std::move(message), std::move(label), danger);
    };
    m_controller.setPrompts(std::move(prompts));

    connect(&m_controller, &AssistantController::stateChanged, this, &AssistantPage::refresh);
    // Of the page's parts only the header depends on the settings: its voice button shows whether
    // speech output is on.
    connect(&m_controller.settings(), &AssistantSettings::changed, this, &AssistantPage::refreshHeader);
    if (m_elderMode)
        connect(m_elderMode, &ElderModeNotifier::changed, this, &AssistantPage::rescaleIfNeeded);
    // A provisional scale: the page may not sit in its final window yet, so window() can still be
    // the page itself. showEvent() and resizeEvent() measure again.
    m_scale = assistant_look::panelScale(window()->height(), m_elderMode && m_elderMode->value());
    buildUi();
}

AssistantPage::~AssistantPage()
{
    m_controller.setPrompts({});
}

QStringList AssistantPage::toolLabels() const
{
    // Read back from the layout, so the list follows the buttons really shown. Before the first
    // buildUi() there is no layout and the list is empty.
    QStringList labels;
    for (int i = 0; m_tools && i < m_tools->count(); ++i)
        if (auto *button = qobject_cast<PanelIconButton *>(m_tools->itemAt(i)->widget()))
            labels << button->label();
    return labels;
}

void AssistantPage::buildUi()
{
    // The rebuild replaces the input field, so what the user has typed is kept here and put into
    // the new field below. On the first build there is no field and the text stays empty.
    if (m_inputBar)
        m_pendingText = m_inputBar->field()->text();
    if (m_body) {
        // The old body is hidden at once so that it takes no room beside the new one, but deleted
        // only from the event loop, as one of its own widgets may still be handling an event.
        m_body->hide();
        m_body->deleteLater();
    }
    const double k = m_scale;
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("assistantPanel"));
    m_column->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(px(18, k), px(16, k), px(18, k), px(16, k));
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(px(12, k));
    header->addWidget(new AssistantAvatar(px(44, k), px(21, k)));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(px(3, k));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(px(8, k));
    auto *title = new QLabel(QStringLiteral("洗衣语音助手"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(lookFont(19 * k, 800));
    title->setStyleSheet(QStringLiteral("color:%1;").arg(css(dark)));
    titleRow->addWidget(title);
    m_badge = new PendingConfirmBadge(k);
    titleRow->addWidget(m_badge);
    titleRow->addStretch();
    titles->addLayout(titleRow);
    m_stateLine = new QLabel;
    m_stateLine->setObjectName(QStringLiteral("assistantStateLine"));
    m_stateLine->setTextFormat(Qt::PlainText);
    m_stateLine->setFont(lookFont(12.5 * k));
    m_stateLine->setStyleSheet(QStringLiteral("color:%1;").arg(css(grey)));
    titles->addWidget(m_stateLine);
    header->addLayout(titles, 1);
    m_tools = new QHBoxLayout;
    m_tools->setSpacing(px(8, k));
    header->addLayout(m_tools);
    column->addLayout(header);
    column->addSpacing(px(14, k));

    m_chatCard = new ChatCard;
    m_chatCard->setObjectName(QStringLiteral("chatCard"));
    m_chatCard->setProperty("radius", 16 * k);
    auto *cardLayout = new QVBoxLayout(m_chatCard);
    // One pixel on each side keeps the children off the border line that ChatCard paints.
    cardLayout->setContentsMargins(1, 1, 1, 1);
    m_chatList = new QScrollArea;
    m_chatList->setObjectName(QStringLiteral("chatList"));
    m_chatList->setFrameShape(QFrame::NoFrame);
    m_chatList->setWidgetResizable(true);
    m_chatList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chatList->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // An unfilled viewport lets the card's gradient show through behind the messages.
    m_chatList->viewport()->setAutoFillBackground(false);
    cardLayout->addWidget(m_chatList);
    m_welcome = new AssistantWelcomeTips(k);
    connect(static_cast<AssistantWelcomeTips *>(m_welcome), &AssistantWelcomeTips::exampleTapped, this,
            [this](const QString &title) { spawnGuarded(m_controller.sendAssistantText(title)); });
    cardLayout->addWidget(m_welcome);
    column->addWidget(m_chatCard, 1);
    // The former scroll bar goes with the former body, so the animation, which lives as long as
    // the page, needs the new one as its target.
    m_scrollAnimation->setTargetObject(m_chatList->verticalScrollBar());

    column->addSpacing(px(12, k));
    // The holder carries the gap below the confirm bar as its margin, so hiding the holder removes
    // bar and gap together.
    m_confirmHolder = new QWidget;
    auto *confirmColumn = new QVBoxLayout(m_confirmHolder);
    confirmColumn->setContentsMargins(0, 0, 0, px(12, k));
    m_confirmBar = new ConfirmBar(m_controller.state().confirmLabel, k);
    connect(m_confirmBar, &QPushButton::clicked, this, [this] { spawnGuarded(m_controller.confirmFromBar()); });
    confirmColumn->addWidget(m_confirmBar);
    column->addWidget(m_confirmHolder);
    m_inputBar = new AssistantInputBar(k);
    m_inputBar->field()->setText(m_pendingText);
    connect(m_inputBar, &AssistantInputBar::sendRequested, this, &AssistantPage::sendTypedText);
    connect(m_inputBar, &AssistantInputBar::scanRequested, this, [this] { spawnGuarded(scanOrderCode()); });
    connect(m_inputBar, &AssistantInputBar::pushToTalk, this, [this] { spawnGuarded(m_controller.togglePushToTalk()); });
    column->addWidget(m_inputBar);

    // Both overlays were children of the former chat card and are deleted with it. Clearing the
    // pointers makes refreshOverlays() create new ones; clearing the two draw marks makes header
    // and chat fill the new, empty widgets although the state is unchanged.
    m_recording = nullptr;
    m_sheet = nullptr;
    m_chatDrawn = false;
    m_headerKey.clear();
    // Has to come before refresh(), which returns at once while this is false.
    m_built = true;
    refresh();
}

void AssistantPage::rescaleIfNeeded()
{
    const double scale = assistant_look::panelScale(window()->height(), m_elderMode && m_elderMode->value());
    // Resize events come in quick succession while a window is dragged; the tree is rebuilt only
    // when the scale really differs. A change of width alone ends here, since the scale depends on
    // window height and large print.
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    buildUi();
}

void AssistantPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rescaleIfNeeded();
    // The overlays lie on the chat card outside its layout, so nothing else would fit them to a
    // new size.
    placeOverlays();
}

void AssistantPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rescaleIfNeeded();
    placeOverlays();
}

void AssistantPage::refresh()
{
    if (!m_built)
        return;
    refreshHeader();
    refreshChat();
    refreshOverlays();
    refreshFoot();
    const AssistantUiState &state = m_controller.state();
    const qsizetype count = static_cast<qsizetype>(state.messages.size());
    // Scrolls only when a message was added or removed, or the typing indicator came or went.
    // Going from 3 messages to 4 scrolls; a change of voice phase does not, so it leaves a reader
    // further up where they are.
    if (count != m_seenCount || state.busy != m_seenBusy) {
        m_seenCount = count;
        m_seenBusy = state.busy;
        QPointer<AssistantPage> self(this);
        // Waits for the event loop, so that the rows made by this refresh can be laid out before
        // the end of the chat is measured.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->scrollChatToEnd();
        });
    }
}

void AssistantPage::refreshHeader()
{
    if (!m_built)
        return;
    const AssistantUiState &state = m_controller.state();
    const bool tts = m_controller.settings().ttsEnabled();
    m_badge->setVisible(state.confirmPending);
    m_stateLine->setText(hasConversation(state) ? QStringLiteral("当前会话进行中，需要做什么直接说")
                                                : QStringLiteral("点「点击说话」开录，或直接输入指令"));
    // A new conversation is offered only when a session exists and no action waits for
    // confirmation.
    const bool showNew = !state.sessionId.isEmpty() && !state.confirmPending;
    const bool showClear = hasConversation(state);
    // The four flags as digits: history open, speech off and both optional buttons shown gives
    // "1011". While the key is equal the buttons stay as they are, instead of being replaced under
    // the pointer at each state change.
    const QString key = QStringLiteral("%1%2%3%4").arg(state.historyShown).arg(tts).arg(showNew).arg(showClear);
    if (key == m_headerKey)
        return;
    m_headerKey = key;
    clearLayout(m_tools);
    const double k = m_scale;
    // `action` is generic because every lambda has its own type. connect() stores a copy of it, so
    // the captures by reference are used only during this call.
    auto add = [&](Icon glyph, const QString &label, bool active, bool danger, const char *name, auto action) {
        auto *button = new PanelIconButton(glyph, label, active, danger, k);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &HoverTile::clicked, this, action);
        m_tools->addWidget(button);
    };
    add(Icon::history, QStringLiteral("历史会话"), state.historyShown, false, "historyButton",
        [this] { spawnGuarded(m_controller.toggleSessionHistory()); });
    add(Icon::mic, QStringLiteral("麦克风设备"), false, false, "micButton", [this] { spawnGuarded(openMicDevicePicker()); });
    add(tts ? Icon::speakerOn : Icon::speakerOff,
        tts ? QStringLiteral("语音设置（播报已开）") : QStringLiteral("语音设置（播报已关）"), tts, false, "voiceButton",
        [this] { spawnGuarded(openVoiceSettings()); });
    if (showNew)
        add(Icon::plus, QStringLiteral("开新对话"), false, false, "newChatButton",
            [this] { spawnGuarded(m_controller.startNewConversation()); });
    if (showClear)
        add(Icon::trash, QStringLiteral("清空当前对话"), false, true, "clearChatButton",
            [this] { spawnGuarded(m_controller.clearConversation()); });
}

void AssistantPage::refreshChat()
{
    const AssistantUiState &state = m_controller.state();
    // Busy without messages still shows the list, because the typing indicator is one of its rows.
    const bool listShown = !state.messages.empty() || state.busy;
    m_chatList->setVisible(listShown);
    m_welcome->setVisible(!listShown);
    const size_t key = chatKey(state);
    if (m_chatDrawn && key == m_drawnKey)
        return;
    m_chatDrawn = true;
    m_drawnKey = key;
    const double k = m_scale;
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("chatRows"));
    rows->setAutoFillBackground(false);
    rows->setStyleSheet(QStringLiteral("#chatRows{background:transparent;}"));
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(px(16, k), px(16, k), px(16, k), px(18, k));
    column->setSpacing(px(14, k));
    const int maxBubble = static_cast<int>(window()->width() * 0.52);
    for (size_t i = 0; i < state.messages.size(); ++i) {
        const AssistantMessage &message = state.messages[i];
        // Only the last message offers its choices, and only if it is not the user's own and no
        // request runs. With four messages that is i = 3; earlier choices belong to questions
        // already passed.
        const bool choices = i + 1 == state.messages.size() && message.role != QLatin1String("user") && !state.busy;
        auto *bubble = new ChatBubble(message, choices, k, maxBubble);
        connect(bubble, &ChatBubble::choiceTapped, this,
                [this](const AssistantChoice &choice) { spawnGuarded(m_controller.sendChoice(choice)); });
        column->addWidget(bubble);
    }
    if (state.busy) {
        auto *typing = new TypingIndicator(k);
        auto *row = new QHBoxLayout;
        row->addWidget(typing);
        row->addStretch();
        typing->setFixedWidth(px(16 * 2 + 7 * 3 + 5 * 2 + 2, k));
        column->addLayout(row);
    }
    // Takes up the spare height, so that a short chat stays at the top instead of spreading over
    // the card.
    column->addStretch(1);
    // setWidget() would delete the old rows at once, yet this refresh may come from a tap on a
    // choice inside them. Taking them out first hands them over, and deleteLater() lets the tap
    // finish.
    QWidget *old = m_chatList->takeWidget();
    m_chatList->setWidget(rows);
    if (old)
        old->deleteLater();
    m_chatRows = rows;
}

void AssistantPage::refreshOverlays()
{
    const AssistantUiState &state = m_controller.state();
    const bool voiceShown = state.voicePhase != AssistantVoicePhase::idle;
    // The recording overlay is kept through the refreshes of one voice phase to the next and only
    // told whether it records; it goes when the phase returns to idle.
    if (voiceShown && !m_recording) {
        m_recording = new RecordingStatus(m_scale, state.voicePhase == AssistantVoicePhase::recording, m_chatCard);
        m_recording->show();
    } else if (!voiceShown && m_recording) {
        m_recording->deleteLater();
        m_recording = nullptr;
    }
    if (m_recording)
        m_recording->setRecording(state.voicePhase == AssistantVoicePhase::recording);
    // The sheet takes its sessions only at construction, so each refresh replaces it to show the
    // current list. The deletion is deferred because the refresh may stem from a signal of this
    // very sheet.
    if (m_sheet) {
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (state.historyShown) {
        m_sheet = new SessionHistorySheet(state.sessions, state.sessionId, m_scale, m_chatCard);
        connect(m_sheet, &SessionHistorySheet::closeRequested, this, [this] { m_controller.hideSessionHistory(); });
        connect(m_sheet, &SessionHistorySheet::sessionChosen, this,
                [this](const QString &id) { spawnGuarded(m_controller.restoreChosenSession(id)); });
        m_sheet->show();
    }
    placeOverlays();
}

void AssistantPage::placeOverlays()
{
    if (!m_chatCard)
        return;
    // In the card's own coordinates, as the overlays are its children. The sheet is raised last
    // and so lies above the recording overlay.
    const QRect area(QPoint(0, 0), m_chatCard->size());
    if (m_recording) {
        m_recording->setGeometry(area);
        m_recording->raise();
    }
    if (m_sheet) {
        m_sheet->setWindowHeight(window()->height());
        m_sheet->setGeometry(area);
        m_sheet->raise();
    }
}

void AssistantPage::refreshFoot()
{
    const AssistantUiState &state = m_controller.state();
    m_confirmBar->setText(state.confirmLabel);
    // Hidden while a request runs even if the confirmation is still pending, so the bar can't be
    // tapped a second time meanwhile.
    m_confirmHolder->setVisible(state.confirmPending && !state.busy);
    const bool locked = state.busy || state.voicePhase != AssistantVoicePhase::idle;
    m_inputBar->setState(locked, state.voicePhase == AssistantVoicePhase::recording, state.busy);
}

void AssistantPage::scrollChatToEnd()
{
    // With the welcome tips shown, or the page itself hidden, there is nothing to scroll and
    // scrolledToEnd is not emitted.
    if (!m_chatList || !m_chatList->isVisible())
        return;
    // Gives the rows the height their content asks for before the bar's maximum is read as the
    // target.
    if (m_chatRows)
        m_chatRows->adjustSize();
    QScrollBar *bar = m_chatList->verticalScrollBar();
    m_scrollAnimation->stop();
    m_scrollAnimation->setTargetObject(bar);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(bar->maximum());
    m_scrollAnimation->start();
}

void AssistantPage::sendTypedText()
{
    // Input of blanks only is not sent and stays in the field.
    const QString text = m_inputBar->field()->text().trimmed();
    if (text.isEmpty())
        return;
    m_inputBar->field()->clear();
    spawnGuarded(m_controller.sendAssistantText(text));
}

QCoro::Task<> AssistantPage::scanOrderCode()
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    QPointer<AssistantPage> self(this);
    auto shown = overlay->showDialogFor<QString>(new ScanOrderDialog);
    const std::optional<QString> code = co_await shown;
    // `self` is tested first: the page may have been destroyed while the dialog was open, and
    // m_controller below is reached through it. A closed dialog or a blank code ends here as well.
    if (!self || !code || code->trimmed().isEmpty())
        co_return;
    auto send = m_controller.sendScannedCode(code->trimmed());
    co_await send;
}

QCoro::Task<> AssistantPage::openMicDevicePicker()
{
    QPointer<AssistantPage> self(this);
    // Taken before the first wait, because the controller outlives the page and the resumed code
    // and the picker's handler must not reach it through a page that may be gone.
    AssistantController &controller = m_controller;
    auto list = controller.listMicDevices();
    const std::vector<RecordDevice> devices = co_await list;
    Overlay *overlay = self ? Overlay::of(self) : nullptr;
    if (!overlay)
        co_return;
    auto *picker = new MicDevicePicker(devices, controller.settings().micDevice());
    QPointer<Overlay> guard(overlay);
    // The picker is the context object, so the connection ends with it. A failure to store the
    // device is caught here, since an exception must not leave a slot, and is shown to the user;
    // the picker closes in both cases.
    connect(picker, &MicDevicePicker::deviceChosen, picker, [picker, guard, &controller](const QString &id) {
        try {
            controller.settings().setMicDevice(id);
        } catch (...) {
            showFailure(guard, QString(), std::current_exception());
        }
        if (guard)
            guard->dismissContaining(picker);
    });
    auto shown = overlay->showDialog(picker);
    co_await shown;
}

QCoro::Task<> AssistantPage::openVoiceSettings()
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    // Nothing of the page is used after the wait, so no QPointer is needed as in scanOrderCode().
    // The dialog gets the controller, which outlives the page.
    auto shown = overlay->showDialog(new VoiceSettingsDialog(m_controller));
    co_await shown;
}
