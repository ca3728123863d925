#pragma once
// The cashier's conversation with the server's laundry assistant. One controller per
// application holds what the 助手 tab shows in one AssistantUiState, replaced as a whole on every
// change, and runs every step: typed, scanned, chosen and spoken turns, the questions before a
// change of card or scene, confirmations, session restores, spoken replies and push-to-talk.
// Everything runs on the UI thread; the busy flag keeps turns from overlapping and the speech
// load tags drop speech and recordings that a newer request has overtaken.

#include "assistant/assistant_api.h"
#include "assistant/assistant_audio.h"
#include "assistant/assistant_models.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AssistantSettings;
class QTimer;

enum class AssistantVoicePhase { idle, recording, transcribing };
enum class AssistantMessageKind { text, sheet };

// "AssistantVoicePhase.idle", "AssistantMessageKind.sheet", ...
QString printableName(AssistantVoicePhase phase);
QString printableName(AssistantMessageKind kind);

// One garment of a draft card; every field is display text, empty when not shown.
struct DraftLineView {
    QString name;
    QString colorText;
    QString kindLabel;     // " · 一口价", " · 计次" or empty
    QString tagsText;      // details, parts and effects joined by "、"
    QString amountText;    // 2 decimals, or "—"
    QString originalAmountText;
    QString formulaText;
    bool operator==(const DraftLineView &) const = default;
};

struct AssistantMessage {
    QString id;
    QString role; // "user" or "assistant"
    QString text;
    AssistantMessageKind kind = AssistantMessageKind::text;
    std::vector<DraftLineView> lines;
    QString payableText;
    QString rawPayableText;
    QString itemCountText;
    std::vector<AssistantChoice> choices;
};

struct AssistantUiState {
    std::vector<AssistantMessage> messages;
    QString sessionId;
    bool busy = false;
    bool confirmPending = false;
    QString confirmLabel = QStringLiteral("确认执行");
    bool historyShown = false;
    std::vector<SessionSummary> sessions;
    AssistantVoicePhase voicePhase = AssistantVoicePhase::idle;
};

bool hasConversation(const AssistantUiState &state);

// x with 2 decimals, trailing zeros and a trailing point removed ("12.5", "12", "0").
QString trimNumberText(double x);
// How a draft line's amount was reached; `discount` is the card's rate when it is applied, else 0.
QString formatDraftLinePrice(const DraftLine &line, double discount);
DraftLineView draftLineView(const DraftLine &line, double discount);

// What the controller needs of the screen: the yes/no question and the toast. Without a screen
// the question answers no and the toast goes to the debug log.
struct AssistantPrompts {
    std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel, bool danger)> confirm;
    std::function<void(QString text)> toast;
};

class AssistantController : public QObject {
    Q_OBJECT
public:
    // `audio` and `settings` must outlive the controller. ensureSession is started on the next
    // turn of the event loop.
    AssistantController(AssistantApi api, AssistantAudio &audio, AssistantSettings &settings,
                        QObject *parent = nullptr);
    ~AssistantController() override;

    const AssistantUiState &state() const { return m_state; }
    AssistantSettings &settings() const { return m_settings; }
    AssistantAudio &audio() const { return m_audio; }
    void setPrompts(AssistantPrompts prompts) { m_prompts = std::move(prompts); }

    // Conversation
    QCoro::Task<> sendAssistantText(QString text, std::optional<ChoiceValue> choice = std::nullopt);
    QCoro::Task<> sendScannedCode(QString code);
    QCoro::Task<> sendChoice(AssistantChoice choice);
    QCoro::Task<> processAssistantTurn(QString text = {}, QString scannedCode = {},
                                       std::optional<ChoiceValue> choice = std::nullopt);
    QCoro::Task<> confirmPendingAction();
    QCoro::Task<> confirmFromBar();

    // Sessions
    QCoro::Task<> ensureSession();
    QCoro::Task<> loadAssistantSession();
    void applyRestoredSession(const RestoredSession &session);
    QCoro::Task<> restoreChosenSession(QString sessionId);
    QCoro::Task<> startNewConversation();
    QCoro::Task<> clearConversation();
    QCoro::Task<> resetAssistantSession();
    QCoro::Task<> toggleSessionHistory();
    void hideSessionHistory();

    // Speech and settings
    QCoro::Task<> speakReply(QString text, QString suggestedVoice);
    QCoro::Task<VoiceList> fetchTtsVoices();
    void selectTtsVoice(const QString &voiceId);
    QCoro::Task<std::vector<RecordDevice>> listMicDevices();
    QCoro::Task<> previewVoice(QString voiceId);
    QCoro::Task<> toggleTtsEnabled();

    // Push-to-talk
    QCoro::Task<> togglePushToTalk();
    QCoro::Task<> startVoiceInput();
    QCoro::Task<> finishVoiceInput();

    // For tests.
    int messageCounter() const { return m_messageCounter; }
    bool recordingStarting() const { return m_recordingStarting; }
    bool sessionLoadInFlight() const { return m_sessionLoading; }
    bool recordingTimerActive() const;
    // The automatic finish of a recording; 60 s unless a test shortens it.
    void setRecordingLimitMs(int ms) { m_recordingLimitMs = ms; }

signals:
    void stateChanged();
    void sessionLoadFinished();

private:
    void setState(AssistantUiState next);
    // A turn the cashier started: refused while one runs, `shown` as the cashier's message, busy
    // until the answer is handled.
    QCoro::Task<> runCashierTurn(QString shown, QString text, QString scannedCode, std::optional<ChoiceValue> choice);
    // The server's session reset and the conversation emptied; false when the controller went.
    QCoro::Task<bool> resetConversation();
    template <typename F>
    void change(F &&edit)
    {
        AssistantUiState next = m_state;
        edit(next);
        setState(std::move(next));
    }
    QString nextMessageId();
    void addChatMessage(const QString &role, const QString &text);
    void attachChoices(const std::vector<AssistantChoice> &choices);
    QCoro::Task<bool> askSwitchConfirmation(QString message, QString title);
    void showDraftSheet(const QString &replyText, const AssistantOrderDraft &draft);
    void speakLater(const QString &text, const QString &voice);
    void toast(const QString &text) const;

    AssistantApi m_api;
    AssistantAudio &m_audio;
    AssistantSettings &m_settings;
    AssistantPrompts m_prompts;
    AssistantUiState m_state;
    bool m_sessionLoading = false;
    int m_messageCounter = 0;
    LoadTags m_loads;
    bool m_recordingStarting = false;
    int m_recordingLimitMs = 60000;
    QTimer *m_recordingTimer = nullptr;
};
