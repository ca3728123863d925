/*
 * Runs the assistant conversation: typed text, tapped choices, scanned codes and transcribed
 * speech become requests to the server, and its answers become chat messages, confirmation flags
 * and speech. The user's turns meet in runCashierTurn, which lets one through at a time by the
 * busy flag, and processAssistantTurn decides what the reply means. What the screen needs sits in
 * one state object, announced by stateChanged. The work is done in QCoro coroutines that may
 * resume after the controller is gone, so they test a QPointer before touching members again.
 * Speech and recording each have a load channel on which a newer start makes the older one stale.
 */
#include "assistant/assistant_controller.h"

#include "assistant/assistant_settings.h"
#include "assistant/assistant_wav.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/money.h"
#include "server/api_error.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <cmath>

namespace {

// The load channels: a newer reply to speak, or a newer recording, supersedes the older.
const QString kSpeechChannel = QStringLiteral("speech");
const QString kRecordingChannel = QStringLiteral("recording");

// Marks assistant bubbles that report a failure instead of an answer.
const QString kWarning = QStringLiteral("⚠️ ");
const QString kConfirmCreate = QStringLiteral("confirm_create");
const QString kRetrieval = QStringLiteral("retrieval");

// The two stages that wait for the user's go-ahead. For an empty or unknown stage this is false,
// which withdraws a pending confirmation.
bool stagePending(const QString &stage)
{
    return stage == kConfirmCreate || stage == kRetrieval;
}

// Stages other than retrieval share the general label, so callers can set it without testing
// stagePending first.
QString stageLabel(const QString &stage)
{
    return stage == kRetrieval ? QStringLiteral("取完确认") : QStringLiteral("确认执行");
}

// Rounds before formatting, so an exact half goes away from zero: 0.125 gives "0.13", where
// formatting alone would work from the unrounded binary value.
QString fixed2(double x)
{
    return QString::number(roundHalfAwayFromZero(x, 2), 'f', 2);
}

} // namespace

QString printableName(AssistantVoicePhase phase)
{
    switch (phase) {
    case AssistantVoicePhase::idle:
        return QStringLiteral("AssistantVoicePhase.idle");
    case AssistantVoicePhase::recording:
        return QStringLiteral("AssistantVoicePhase.recording");
    case AssistantVoicePhase::transcribing:
        return QStringLiteral("AssistantVoicePhase.transcribing");
    }
    // Reached only by a value outside the enumerators. With no default case in the switch,
    // compilers can warn when a new phase is left out.
    return {};
}

QString printableName(AssistantMessageKind kind)
{
    return kind == AssistantMessageKind::sheet ? QStringLiteral("AssistantMessageKind.sheet")
                                               : QStringLiteral("AssistantMessageKind.text");
}

// A session id without messages counts too, so a conversation the server has opened can still be
// cleared.
bool hasConversation(const AssistantUiState &state)
{
    return !state.sessionId.isEmpty() || !state.messages.empty();
}

// Rounds to cents first, then shortens; if nothing is left of the text, "0" stands in so a formula
// has no gap.
QString trimNumberText(double x)
{
    const QString text = withoutTrailingZeros(fixed2(x));
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// Spells out how a line's amount came about. It is empty when the line has no amount, and also
// when it carries an original amount, which draftLineView hands over as a text of its own.
QString formatDraftLinePrice(const DraftLine &line, double discount)
{
    if (line.originalAmount || !line.amount)
        return {};
    const double amount = *line.amount;
    // Surcharges up to half a cent count as none, since they would show as a pointless "+ ¥0"
    // step.
    const double s = line.surchargeTotal && *line.surchargeTotal > 0.005 ? *line.surchargeTotal : 0.0;
    const QString yuan = QStringLiteral("¥");
    if (line.kind == QLatin1String("fixed")) {
        // The list price appears only if the fixed price is really lower: list 50 and amount 39
        // give "¥50 → 一口价 ¥39", while list 39 and amount 39 give "¥39 一口价".
        if (line.listPrice && *line.listPrice - amount > 0.005)
            return yuan + trimNumberText(*line.listPrice) + QStringLiteral(" → 一口价 ¥") + trimNumberText(amount);
        return yuan + trimNumberText(amount) + QStringLiteral(" 一口价");
    }
    if (line.kind == QLatin1String("metered"))
        return yuan + trimNumberText(amount) + QStringLiteral("/次");
    if (!line.listPrice)
        return {};
    QString start = yuan + trimNumberText(*line.listPrice);
    const bool adjusted = line.adjustPrice && *line.adjustPrice != 0.0;
    // The sign goes into the operator and the number is shown without it, so -5 reads " - ¥5" and
    // not " + ¥-5".
    if (adjusted)
        start += (*line.adjustPrice > 0 ? QStringLiteral(" + ¥") : QStringLiteral(" - ¥")) +
                 trimNumberText(std::fabs(*line.adjustPrice));
    // The discount is the fraction still to pay, and 折 counts it in tenths: 0.85 becomes "8.5折".
    // Zero means no discount and leaves the step out.
    const QString discountPart =
        discount > 0 ? QStringLiteral(" × ") + trimNumberText(discount * 10) + QStringLiteral("折") : QString();
    const bool worked = adjusted || !discountPart.isEmpty();
    // The middle figure is taken back from the final amount, so the printed sum agrees with it.
    // List 100, adjustment 20, discount 0.85, surcharge 10 and amount 112 give "¥100 + ¥20 × 8.5折
    // = ¥102 + 增值费 ¥10 = ¥112". With neither adjustment nor discount it starts at amount minus
    // surcharge.
    if (s > 0) {
        const QString base = worked ? start + discountPart + QStringLiteral(" = ¥") + trimNumberText(amount - s)
                                    : yuan + trimNumberText(amount - s);
        return base + QStringLiteral(" + 增值费 ¥") + trimNumberText(s) + QStringLiteral(" = ¥") + trimNumberText(amount);
    }
    // Without a calculation to show, the bare amount is enough; "¥30 = ¥30" would say nothing.
    return worked ? start + discountPart + QStringLiteral(" = ¥") + trimNumberText(amount) : yuan + trimNumberText(amount);
}

// Turns a draft line into ready texts, so the widgets need no price rules. A missing amount
// becomes a dash, and a missing original amount an empty text.
DraftLineView draftLineView(const DraftLine &line, double discount)
{
    DraftLineView view;
    view.name = line.name;
    view.colorText = line.color;
    if (line.kind == QLatin1String("fixed"))
        view.kindLabel = QStringLiteral(" · 一口价");
    else if (line.kind == QLatin1String("metered"))
        view.kindLabel = QStringLiteral(" · 计次");
    view.tagsText = (line.details + line.parts + line.effects).join(QStringLiteral("、"));
    view.amountText = line.amount ? fixed2(*line.amount) : QStringLiteral("—");
    view.originalAmountText = line.originalAmount ? fixed2(*line.originalAmount) : QString();
    view.formulaText = formatDraftLinePrice(line, discount);
    return view;
}

AssistantController::AssistantController(AssistantApi api, AssistantAudio &audio, AssistantSettings &settings,
                                         QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_audio(audio), m_settings(settings),
      m_recordingTimer(new QTimer(this))
{
    // Limits a recording's length: when it fires, the recording is finished and transcribed just
    // as by a second tap on the button.
    m_recordingTimer->setSingleShot(true);
    connect(m_recordingTimer, &QTimer::timeout, this, [this] { spawnGuarded(finishVoiceInput()); });
    // Deferred to the event loop, so the creator can connect to stateChanged and install the
    // prompts before the first load reports anything. With this object as context, the call is
    // dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { spawnGuarded(ensureSession()); });
}

AssistantController::~AssistantController()
{
    m_recordingTimer->stop();
}

bool AssistantController::recordingTimerActive() const
{
    return m_recordingTimer->isActive();
}

// Announces every call, even if the new state equals the old. Directly connected slots run before
// this returns, so the state must be complete when it is passed in.
void AssistantController::setState(AssistantUiState next)
{
    m_state = std::move(next);
    emit stateChanged();
}

// Without an installed toast prompt the text goes to the debug console, so callers need not check
// for one.
void AssistantController::toast(const QString &text) const
{
    if (m_prompts.toast)
        m_prompts.toast(text);
    else
        debugConsole(QStringLiteral("[assistant] ") + text);
}

// The counter goes on across conversations, so an id is not handed out again after the messages
// were cleared.
QString AssistantController::nextMessageId()
{
    return QStringLiteral("chat-msg-") + QString::number(++m_messageCounter);
}

void AssistantController::addChatMessage(const QString &role, const QString &text)
{
    AssistantMessage message;
    message.id = nextMessageId();
    message.role = role;
    message.text = text;
    change([&](AssistantUiState &s) { s.messages.push_back(std::move(message)); });
}

// Puts the chips on the newest message, so it has to follow directly after the reply was added. An
// empty chat or a user message at the end is left alone.
void AssistantController::attachChoices(const std::vector<AssistantChoice> &choices)
{
    if (m_state.messages.empty() || m_state.messages.back().role == QLatin1String("user"))
        return;
    change([&](AssistantUiState &s) { s.messages.back().choices = choices; });
}

// With no confirm prompt installed the answer is no, so a conversation is not thrown away unasked.
// The texts are taken by value because a coroutine's reference parameters could dangle once it is
// suspended.
QCoro::Task<bool> AssistantController::askSwitchConfirmation(QString message, QString title)
{
    if (!m_prompts.confirm)
        co_return false;
    auto asked = m_prompts.confirm(std::move(title), std::move(message), QStringLiteral("继续"), false);
    co_return co_await asked;
}

// Adds the reply as a sheet message whose figures are fixed as text now, so a later draft does not
// alter a card already in the chat.
void AssistantController::showDraftSheet(const QString &replyText, const AssistantOrderDraft &draft)
{
    // Only a discount strictly between 0 and 1 is one: 0.85 is kept, while 1 or a missing value
    // becomes 0, which formatDraftLinePrice takes as no discount.
    const double d = draft.discount && *draft.discount > 0 && *draft.discount < 1 ? *draft.discount : 0.0;
    AssistantMessage message;
    message.id = nextMessageId();
    message.role = QStringLiteral("assistant");
    message.text = replyText;
    message.kind = AssistantMessageKind::sheet;
    for (const DraftLine &line : draft.lines)
        message.lines.push_back(draftLineView(line, d));
    const std::optional<double> estimate = draft.derived ? draft.derived->payableEstimate : std::nullopt;
    const std::optional<double> raw = draft.derived ? draft.derived->payableRaw : std::nullopt;
    message.payableText = estimate ? fixed2(*estimate) : QStringLiteral("—");
    // The price before reductions is shown only when it is more than a cent higher: raw 120 and
    // estimate 102 show "120.00", while two equal figures leave the text unset.
    if (estimate && raw && *raw - *estimate > 0.01)
        message.rawPayableText = fixed2(*raw);
    // Without derived figures the number of lines stands in for the item count.
    message.itemCountText = QString::number(draft.derived ? draft.derived->itemsCount
                                                          : static_cast<int>(draft.lines.size()));
    change([&](AssistantUiState &s) { s.messages.push_back(std::move(message)); });
}

// Not awaited, so the turn can end and busy can be cleared while the reply is still being
// synthesized or played.
void AssistantController::speakLater(const QString &text, const QString &voice)
{
    spawnGuarded(speakReply(text, voice));
}

// The trimmed text is both the bubble and the request. Blank text ends here, before the busy test,
// and so brings no toast.
QCoro::Task<> AssistantController::sendAssistantText(QString text, std::optional<ChoiceValue> choice)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    auto turn = runCashierTurn(trimmed, trimmed, QString(), std::move(choice));
    co_await turn;
}

// The code travels in its own field with an empty text; the prefix is for the bubble alone.
QCoro::Task<> AssistantController::sendScannedCode(QString code)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        co_return;
    auto turn = runCashierTurn(QStringLiteral("扫码：") + trimmed, QString(), trimmed, std::nullopt);
    co_await turn;
}

// Frames a turn: refuses it while another is running, shows the user's bubble at once and holds
// busy until the answer is dealt with. The arguments are taken by value because they must outlive
// the wait.
QCoro::Task<> AssistantController::runCashierTurn(QString shown, QString text, QString scannedCode,
                                                  std::optional<ChoiceValue> choice)
{
    if (m_state.busy) {
        toast(QStringLiteral("上一条还在处理"));
        co_return;
    }
    AssistantMessage message;
    message.id = nextMessageId();
    message.role = QStringLiteral("user");
    message.text = shown;
    change([&](AssistantUiState &s) {
        s.busy = true;
        s.messages.push_back(std::move(message));
    });
    QPointer<AssistantController> self(this);
    std::exception_ptr escaped;
    try {
        auto turn = processAssistantTurn(text, scannedCode, std::move(choice));
        co_await turn;
    } catch (...) {
        // Kept until busy has been cleared, then thrown on to the caller; otherwise an error would
        // leave the input blocked.
        escaped = std::current_exception();
    }
    // confirmPendingAction may have cleared the flag already during this turn; clearing it again
    // does no harm.
    if (self)
        change([](AssistantUiState &s) { s.busy = false; });
    if (escaped)
        std::rethrow_exception(escaped);
}

// The choice's text becomes the user's bubble, and its structured value goes along so the server
// need not interpret the words.
QCoro::Task<> AssistantController::sendChoice(AssistantChoice choice)
{
    const QString send = choice.send.trimmed();
    if (send.isEmpty())
        co_return;
    auto turn = sendAssistantText(send, choice.choice);
    co_await turn;
}

// Sends one request and acts on the reply in a fixed order: a proposed switch, a changed session,
// an immediate confirmation, a draft card, a plain bubble. The user's bubble must already be in
// the chat. Failures end as a warning bubble instead of reaching the caller.
QCoro::Task<> AssistantController::processAssistantTurn(QString text, QString scannedCode,
                                                        std::optional<ChoiceValue> choice)
{
    // The same wording as the bubble from runCashierTurn, needed to put that bubble back after the
    // chat has been emptied.
    const QString display = !text.isEmpty()          ? text
                            : !scannedCode.isEmpty() ? QStringLiteral("扫码：") + scannedCode
                                                     : QString();
    QPointer<AssistantController> self(this);
    std::exception_ptr failure;
    try {
        auto sent = m_api.sendAssistantMessage(text, m_state.sessionId, scannedCode, choice);
        const AssistantReply reply = co_await sent;
        if (!self)
            co_return;

        // A proposed change of card or scene ends the current conversation, so it is asked first.
        std::optional<std::pair<QString, QString>> question;
        QString refusal;
        // If a reply proposes both switches, the card comes first and the scene is not asked
        // about.
        if (reply.cardSwitch) {
            const QString client =
                reply.cardSwitch->clientName.isEmpty() ? QStringLiteral("新客户") : reply.cardSwitch->clientName;
            question = {QStringLiteral("检测到更换会员卡：") + client + QStringLiteral("（尾号") + reply.cardSwitch->tail +
                            QStringLiteral("），是否继续？"),
                        QStringLiteral("切换卡将清空当前会话")};
            refusal = QStringLiteral("好的，已忽略换卡指令，继续当前对话。");
        } else if (reply.intentSwitch) {
            question = {QStringLiteral("检测到你要从") + reply.intentSwitch->from + QStringLiteral("切换到") +
                            reply.intentSwitch->to + QStringLiteral("，是否继续？"),
                        QStringLiteral("切换场景将清空当前会话")};
            refusal = QStringLiteral("好的，已忽略切换指令，继续当前对话。");
        }
        if (question) {
            // busy stays set while the question is open, so runCashierTurn turns away further
            // input until it is answered.
            auto asked = askSwitchConfirmation(question->first, question->second);
            const bool confirmed = co_await asked;
            if (!self)
                co_return;
            // On refusal nothing of the reply is adopted, neither its session id nor its stage, so
            // the current conversation continues as it was.
            if (!confirmed) {
                addChatMessage(QStringLiteral("assistant"), refusal);
                co_return;
            }
            auto clearing = resetConversation();
            if (!co_await clearing)
                co_return;
            addChatMessage(QStringLiteral("user"), display);
            // Repeats the request, now with an empty session id. It calls this method directly
            // because runCashierTurn would refuse it: busy is still set by the turn in progress. A
            // further switch proposal would be asked again.
            auto again = processAssistantTurn(text, scannedCode, choice);
            co_await again;
            co_return;
        }

        // The server answered from another conversation, so the old messages no longer belong to
        // it and only the user's last bubble is put back. A first turn, with no local id yet, is
        // not a change and keeps its messages.
        if (!reply.sessionId.isEmpty() && !m_state.sessionId.isEmpty() && reply.sessionId != m_state.sessionId) {
            change([](AssistantUiState &s) {
                s.messages.clear();
                s.confirmPending = false;
            });
            addChatMessage(QStringLiteral("user"), display);
        }
        // An empty id in the reply keeps the present one. This comes before the confirmation
        // below, which reads the session id from the state.
        change([&](AssistantUiState &s) {
            if (!reply.sessionId.isEmpty())
                s.sessionId = reply.sessionId;
            s.confirmPending = stagePending(reply.stage);
            s.confirmLabel = stageLabel(reply.stage);
        });

        // The reply asks for confirmation right away, so the order is confirmed without a tap on
        // the bar; the reply's own text is not shown, as the confirmation brings one.
        if (reply.confirmHint && reply.stage == kConfirmCreate) {
            auto confirm = confirmPendingAction();
            co_await confirm;
            co_return;
        }
        // A card needs at least one line; a draft without lines falls through to the plain bubble.
        if (reply.stage == kConfirmCreate && reply.card && !reply.card->lines.empty()) {
            showDraftSheet(reply.reply, *reply.card);
            speakLater(reply.reply, reply.voice);
            co_return;
        }
        addChatMessage(QStringLiteral("assistant"), reply.reply);
        if (!reply.choices.empty())
            attachChoices(reply.choices);
        speakLater(reply.reply, reply.voice);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failed turn the stage is uncertain, so no confirmation is offered any longer.
    if (failure && self) {
        change([](AssistantUiState &s) { s.confirmPending = false; });
        addChatMessage(QStringLiteral("assistant"), kWarning + errorText(failure));
    }
}

// Confirms the current session, from the bar or from within a turn. It sets busy itself because
// the bar does not go through runCashierTurn, and clears the pending flag before the request so
// the same confirmation is not offered twice.
QCoro::Task<> AssistantController::confirmPendingAction()
{
    change([](AssistantUiState &s) {
        s.busy = true;
        s.confirmPending = false;
    });
    QPointer<AssistantController> self(this);
    std::exception_ptr failure;
    try {
        auto confirm = m_api.confirmAssistantSession(m_state.sessionId);
        const ConfirmReply reply = co_await confirm;
        if (!self)
            co_return;
        // The server can refuse without an exception, by an error text in the reply. Such a reply
        // ends the pending state, is shown with its reason in brackets and is not spoken.
        const bool ok = reply.error.isEmpty();
        change([&](AssistantUiState &s) {
            if (!reply.sessionId.isEmpty())
                s.sessionId = reply.sessionId;
            // A successful confirmation may lead to another stage that needs one, and the bar's
            // flag and label follow it.
            s.confirmPending = ok && stagePending(reply.stage);
            s.confirmLabel = stageLabel(reply.stage);
        });
        QString text = ok ? reply.reply
                          : kWarning + reply.reply + QStringLiteral("（") + reply.error + QStringLiteral("）");
        if (!reply.orderNumber.isEmpty())
            text += QStringLiteral("\n订单号：") + reply.orderNumber;
        addChatMessage(QStringLiteral("assistant"), text);
        if (ok)
            speakLater(reply.reply, reply.voice);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        addChatMessage(QStringLiteral("assistant"), kWarning + errorText(failure));
    change([](AssistantUiState &s) { s.busy = false; });
}

// The busy test swallows a second tap while the first confirmation is on its way; without a
// session id there is nothing to confirm.
QCoro::Task<> AssistantController::confirmFromBar()
{
    if (m_state.busy || m_state.sessionId.isEmpty())
        co_return;
    auto confirm = confirmPendingAction();
    co_await confirm;
}

// Lets one load run at a time: a second caller waits for the running load's signal and does not
// fetch again.
QCoro::Task<> AssistantController::ensureSession()
{
    QPointer<AssistantController> self(this);
    if (m_sessionLoading) {
        auto finished = qCoro(this, &AssistantController::sessionLoadFinished);
        co_await finished;
        co_return;
    }
    m_sessionLoading = true;
    // The load reports its own failures and throws none.
    auto load = loadAssistantSession();
    co_await load;
    if (!self)
        co_return;
    // Cleared before the signal, so a waiter that resumes during the emit no longer sees a load in
    // progress.
    m_sessionLoading = false;
    emit sessionLoadFinished();
}

// Brings the chat in line with the server's current conversation. If that is absent or done, the
// local one is emptied; if it is another one, it replaces the local one.
QCoro::Task<> AssistantController::loadAssistantSession()
{
    QPointer<AssistantController> self(this);
    try {
        auto fetch = m_api.fetchAssistantSession();
        const RestoredSession restored = co_await fetch;
        if (!self)
            co_return;
        if (restored.sessionId.isEmpty() || restored.stage == QLatin1String("done")) {
            if (hasConversation(m_state))
                change([](AssistantUiState &s) {
                    s.sessionId.clear();
                    s.messages.clear();
                    s.confirmPending = false;
                    s.confirmLabel = QStringLiteral("确认执行");
                });
            co_return;
        }
        // The same conversation is already on screen. Rebuilding it would lose chips and draft
        // cards, as a restored message carries just role and text.
        if (restored.sessionId == m_state.sessionId)
            co_return;
        applyRestoredSession(restored);
    } catch (...) {
        // Looking at the server's conversation is best effort: the chat stays as it is.
        debugConsole(QStringLiteral("[assistant] 读取服务器会话失败：") + exceptionText(std::current_exception()));
    }
}

// Replaces the chat by the stored one. Any role but "user" becomes the assistant, so later role
// tests meet two values only.
void AssistantController::applyRestoredSession(const RestoredSession &session)
{
    std::vector<AssistantMessage> messages;
    for (size_t i = 0; i < session.messages.size(); ++i) {
        AssistantMessage m;
        // The numbers start at 0 for each restored session; the prefix keeps them apart from the
        // ids of nextMessageId.
        m.id = QStringLiteral("restored-") + QString::number(i);
        m.role = session.messages[i].role == QLatin1String("user") ? QStringLiteral("user") : QStringLiteral("assistant");
        m.text = session.messages[i].text;
        messages.push_back(std::move(m));
    }
    // Id, messages and stage change in one step, so no observer sees one session's id with
    // another's messages.
    change([&](AssistantUiState &s) {
        s.sessionId = session.sessionId;
        s.messages = std::move(messages);
        s.confirmPending = stagePending(session.stage);
        s.confirmLabel = stageLabel(session.stage);
    });
}

// Opens a conversation picked from the history. The list closes at once and busy blocks new turns
// during the fetch; if it fails, the present chat stays and a toast tells why. Finished sessions
// are shown too, without a pending confirmation.
QCoro::Task<> AssistantController::restoreChosenSession(QString sessionId)
{
    if (sessionId.isEmpty())
        co_return;
    change([](AssistantUiState &s) {
        s.historyShown = false;
        s.busy = true;
    });
    QPointer<AssistantController> self(this);
    std::exception_ptr failure;
    try {
        auto fetch = m_api.fetchAssistantSession(sessionId);
        const RestoredSession restored = co_await fetch;
        if (self)
            applyRestoredSession(restored);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        toast(errorText(failure));
    change([](AssistantUiState &s) { s.busy = false; });
}

// Closes the session on the server and leaves the local state to the caller. A failure is only
// logged, so it cannot stop the local reset. No member is used after the wait, hence no QPointer.
QCoro::Task<> AssistantController::resetAssistantSession()
{
    if (m_state.sessionId.isEmpty())
        co_return;
    try {
        auto close = m_api.closeAssistantSession(m_state.sessionId);
        co_await close;
    } catch (...) {
        // The server ends forgotten conversations by itself.
        debugConsole(QStringLiteral("[assistant] 关闭会话失败：") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<> AssistantController::startNewConversation()
{
    if (m_state.busy)
        co_return;
    auto clearing = resetConversation();
    if (!co_await clearing)
        co_return;
    // resetConversation leaves the label alone, so a retrieval label would otherwise carry over
    // into the new chat.
    change([](AssistantUiState &s) { s.confirmLabel = QStringLiteral("确认执行"); });
}

// False means only that the controller is gone; a failed close on the server still gives true. It
// does not test busy, since processAssistantTurn calls it in the middle of a turn.
QCoro::Task<bool> AssistantController::resetConversation()
{
    QPointer<AssistantController> self(this);
    auto reset = resetAssistantSession();
    co_await reset;
    if (!self)
        co_return false;
    change([](AssistantUiState &s) {
        s.sessionId.clear();
        s.messages.clear();
        s.confirmPending = false;
    });
    co_return true;
}

// Ends the conversation only after the user agrees; with no confirm prompt installed it does
// nothing.
QCoro::Task<> AssistantController::clearConversation()
{
    if (m_state.busy || !hasConversation(m_state) || !m_prompts.confirm)
        co_return;
    QPointer<AssistantController> self(this);
    auto asked = m_prompts.confirm(QStringLiteral("清空当前对话？"), QStringLiteral("将结束当前会话并从头开始"),
                                   QStringLiteral("清空"), true);
    const bool confirmed = co_await asked;
    if (!self || !confirmed)
        co_return;
    auto fresh = startNewConversation();
    co_await fresh;
    if (self)
        toast(QStringLiteral("已开新对话"));
}

// The list is fetched anew on each opening and shown once it has arrived; on failure the panel
// stays closed and a toast appears.
QCoro::Task<> AssistantController::toggleSessionHistory()
{
    if (m_state.busy)
        co_return;
    if (m_state.historyShown) {
        change([](AssistantUiState &s) { s.historyShown = false; });
        co_return;
    }
    QPointer<AssistantController> self(this);
    std::exception_ptr failure;
    try {
        auto list = m_api.listAssistantSessions();
        std::vector<SessionSummary> sessions = co_await list;
        if (!self)
            co_return;
        change([&](AssistantUiState &s) {
            s.sessions = std::move(sessions);
            s.historyShown = true;
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        toast(errorText(failure));
}

void AssistantController::hideSessionHistory()
{
    if (m_state.historyShown)
        change([](AssistantUiState &s) { s.historyShown = false; });
}

// Speaks a reply if speech is on and the text has at most 80 UTF-16 units: 80 are spoken, 81 are
// not. The voice from the settings goes before the one the reply suggests. Errors are logged and
// do not disturb the chat.
QCoro::Task<> AssistantController::speakReply(QString text, QString suggestedVoice)
{
    if (!m_settings.ttsEnabled() || text.isEmpty() || text.size() > 80)
        co_return;
    const QString voice = m_settings.voice().isEmpty() ? suggestedVoice : m_settings.voice();
    const LoadTag speech = m_loads.begin(kSpeechChannel);
    QPointer<AssistantController> self(this);
    try {
        // Older speech ends right away, not only when the new audio is ready.
        auto stop = m_audio.stopPlayback();
        co_await stop;
        if (!self)
            co_return;
        auto synth = m_api.synthesizeSpeech(text, voice);
        const QByteArray wav = co_await synth;
        // While the audio was being made, a newer reply, a preview or switching speech off may
        // have taken the channel; this audio is then dropped.
        if (!self || !speech.live())
            co_return;
        auto play = m_audio.playSpeech(wav);
        co_await play;
    } catch (...) {
        // The reply stays on screen unspoken.
        debugConsole(QStringLiteral("[assistant] 朗读回复失败：") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<VoiceList> AssistantController::fetchTtsVoices()
{
    auto list = m_api.listTtsVoices();
    co_return co_await list;
}

void AssistantController::selectTtsVoice(const QString &voiceId)
{
    m_settings.setTtsVoice(voiceId);
}

QCoro::Task<std::vector<RecordDevice>> AssistantController::listMicDevices()
{
    auto list = m_audio.listRecordDevices();
    co_return co_await list;
}

// Speaks a sample without storing the voice. It shares the channel with replies, so whichever
// starts later wins. Among failures, only the rate limit is told to the user.
QCoro::Task<> AssistantController::previewVoice(QString voiceId)
{
    if (!m_settings.ttsEnabled()) {
        toast(QStringLiteral("先打开语音播报"));
        co_return;
    }
    const LoadTag speech = m_loads.begin(kSpeechChannel);
    QPointer<AssistantController> self(this);
    try {
        auto stop = m_audio.stopPlayback();
        co_await stop;
        if (!self)
            co_return;
        auto synth = m_api.synthesizeSpeech(QStringLiteral("你好，我是洗衣语音助手，请问需要什么帮助？"), voiceId, true);
        const QByteArray wav = co_await synth;
        if (!self || !speech.live())
            co_return;
        auto play = m_audio.playSpeech(wav);
        co_await play;
    } catch (const ApiError &e) {
        if (self && e.code == QLatin1String("RATE_LIMITED"))
            toast(QStringLiteral("请稍后再试"));
    } catch (...) {
        // A failed preview is silent on screen.
        debugConsole(QStringLiteral("[assistant] 试听失败：") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<> AssistantController::toggleTtsEnabled()
{
    const bool on = !m_settings.ttsEnabled();
    m_settings.setTtsEnabled(on);
    if (!on) {
        // The tag is not kept: beginning a new load is enough to make audio still being
        // synthesized stale. stopPlayback then ends what is already sounding.
        m_loads.begin(kSpeechChannel);
        auto stop = m_audio.stopPlayback();
        co_await stop;
    }
}

// One button whose effect depends on the phase: it is ignored while transcribing, cancels a start
// in progress, finishes a running recording, or starts one if no turn is busy.
QCoro::Task<> AssistantController::togglePushToTalk()
{
    if (m_state.voicePhase == AssistantVoicePhase::transcribing)
        co_return;
    QPointer<AssistantController> self(this);
    // Tested by its own flag, because the phase turns to recording only once the device is open.
    // Beginning the channel anew tells the suspended startVoiceInput that it has been overtaken.
    if (m_recordingStarting) {
        m_loads.begin(kRecordingChannel);
        m_recordingStarting = false;
        auto cancel = m_audio.cancelRecording();
        co_await cancel;
        if (self)
            change([](AssistantUiState &s) { s.voicePhase = AssistantVoicePhase::idle; });
        co_return;
    }
    if (m_state.voicePhase == AssistantVoicePhase::recording) {
        auto finish = finishVoiceInput();
        co_await finish;
        co_return;
    }
    if (!m_state.busy) {
        auto start = startVoiceInput();
        co_await start;
    }
}

// Opens the microphone and sets the phase to recording once that has worked. The starting flag is
// raised before the first wait, so a tap in the meantime cancels instead of starting a second
// recording. Playback is stopped first, so it does not run into the recording.
QCoro::Task<> AssistantController::startVoiceInput()
{
    const LoadTag recording = m_loads.begin(kRecordingChannel);
    m_recordingStarting = true;
    QPointer<AssistantController> self(this);
    auto stop = m_audio.stopPlayback();
    co_await stop;
    if (!self || !recording.live())
        co_return;
    if (!m_audio.checkMicPermission() || !recording.live()) {
        m_recordingStarting = false;
        co_return;
    }
    // The saved device is tried first and then the system default, given as an empty name. If no
    // device is saved, the default is the only candidate.
    const QString saved = m_settings.micDevice();
    QStringList candidates{saved};
    if (!saved.isEmpty())
        candidates << QString();
    bool started = false;
    QString used;
    std::optional<MicError> failure;
    for (const QString &candidate : candidates) {
        try {
            auto start = m_audio.startRecording(candidate);
            co_await start;
            started = true;
            used = candidate;
        } catch (...) {
            failure = mapMicError(std::current_exception());
        }
        if (!self)
            co_return;
        // The next candidate is tried only if the device is missing; another error would not go
        // away by switching. If the start failed, the catch has set failure, so it can be read
        // here.
        if (started || !failure->deviceMissing())
            break;
    }
    // The names differ only if the default took over. The saved choice is then dropped so the next
    // recording does not try it first, and a failure to store that must not end the running
    // recording.
    if (started && used != saved) {
        try {
            m_settings.setMicDevice(QString());
        } catch (const std::exception &e) {
            debugConsole(QStringLiteral("[assistant] 清除麦克风选择失败：") + QString::fromUtf8(e.what()));
        }
        toast(QStringLiteral("原麦克风不可用，已切回系统默认设备"));
    }
    if (started && recording.live()) {
        m_recordingStarting = false;
        m_recordingTimer->start(m_recordingLimitMs);
        change([](AssistantUiState &s) { s.voicePhase = AssistantVoicePhase::recording; });
        co_return;
    }
    // Recording began but was cancelled while the device was opening, so it is discarded. The
    // starting flag is left alone here, as it may already belong to a newer start.
    if (started) {
        auto cancel = m_audio.cancelRecording();
        co_await cancel;
        co_return;
    }
    m_recordingStarting = false;
    toast(failure ? failure->message() : QStringLiteral("录音启动失败，请检查麦克风连接后重试"));
}

// Ends the recording, transcribes it and sends the text as an ordinary turn. Both the button and
// the time limit come here; the phase leaves recording before the first wait, so the later of the
// two does nothing.
QCoro::Task<> AssistantController::finishVoiceInput()
{
    m_loads.begin(kRecordingChannel);
    if (m_state.voicePhase != AssistantVoicePhase::recording)
        co_return;
    m_recordingTimer->stop();
    change([](AssistantUiState &s) { s.voicePhase = AssistantVoicePhase::transcribing; });
    QPointer<AssistantController> self(this);
    std::exception_ptr failure;
    try {
        auto stop = m_audio.stopRecording();
        const std::optional<RecordedClip> clip = co_await stop;
        if (!self)
            co_return;
        if (!clip) {
            change([](AssistantUiState &s) { s.voicePhase = AssistantVoicePhase::idle; });
            toast(QStringLiteral("说话太短啦"));
            co_return;
        }
        const TrimResult trimmed = trimSilence(clip->bytes);
        if (trimmed.cutMs > 0)
            debugConsole(QStringLiteral("[assistant] 裁剪首尾静音 %1ms：%2B → %3B")
                             .arg(trimmed.cutMs)
                             .arg(clip->bytes.size())
                             .arg(trimmed.wav.size()));
        auto transcribe = m_api.transcribeSpeech(trimmed.wav, clip->fileName);
        const QString text = co_await transcribe;
        if (!self)
            co_return;
        change([](AssistantUiState &s) { s.voicePhase = AssistantVoicePhase::idle; });
        // Without a session id the server's open conversation is looked up first, so the spoken
        // text joins it and its restored messages do not replace the new bubble.
        if (m_state.sessionId.isEmpty()) {
            auto ensure = ensureSession();
            co_await ensure;
            if (!self)
                co_return;
        }
        auto send = sendAssistantText(text);
        co_await send;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        // Without this the phase could stay at transcribing, in which togglePushToTalk ignores
        // taps.
        change([](AssistantUiState &s) { s.voicePhase = AssistantVoicePhase::idle; });
        toast(errorText(failure));
    }
}
