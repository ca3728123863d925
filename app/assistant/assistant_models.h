#pragma once
// The records of the assistant's eight server answers. Every answer is read leniently: a missing
// or mistyped key never fails the reading, it takes the empty value of its kind.

#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The value a reply choice carries back to the server with its send text.
struct ChoiceValue {
    QString group;
    QString id;
    std::optional<qint64> index;
    QString value;

    static ChoiceValue fromJson(const Json &json);
    // "group" always, "id" and "value" when not empty, "index" when present.
    Json toJson() const;
    bool operator==(const ChoiceValue &) const = default;
};

struct AssistantChoice {
    QString label;
    QString send;
    std::optional<ChoiceValue> choice;

    static AssistantChoice fromJson(const Json &json);
    bool operator==(const AssistantChoice &) const = default;
};

struct DraftSummary {
    int itemsCount = 0;
    std::optional<double> payableEstimate;
    std::optional<double> payableRaw;

    static DraftSummary fromJson(const Json &json);
};

struct DraftLine {
    QString name;
    QString color;
    QStringList details;
    QStringList parts;
    QStringList effects;
    std::optional<double> amount;
    std::optional<double> originalAmount;
    std::optional<double> listPrice;
    std::optional<double> adjustPrice;
    std::optional<double> surchargeTotal;
    QString kind; // "fixed", "metered", anything else for an ordinary line

    static DraftLine fromJson(const Json &json);
};

struct AssistantOrderDraft {
    std::optional<double> discount; // the member card's rate, from the inner "card"
    std::vector<DraftLine> lines;
    std::optional<DraftSummary> derived;

    static AssistantOrderDraft fromJson(const Json &json);
};

struct CardSwitch {
    QString clientName;
    QString tail;
    static CardSwitch fromJson(const Json &json);
};

struct IntentSwitch {
    QString from;
    QString to;
    static IntentSwitch fromJson(const Json &json);
};

struct AssistantReply {
    QString reply;
    QString sessionId;
    QString stage;
    QString voice;
    bool confirmHint = false;
    std::optional<AssistantOrderDraft> card;
    std::vector<AssistantChoice> choices;
    std::optional<CardSwitch> cardSwitch;
    std::optional<IntentSwitch> intentSwitch;

    static AssistantReply fromJson(const Json &json);
};

struct ConfirmReply {
    QString reply;
    QString sessionId;
    QString stage;
    QString orderNumber;
    QString error;
    QString voice;

    static ConfirmReply fromJson(const Json &json);
};

struct RestoredMessage {
    QString role;
    QString text;
    static RestoredMessage fromJson(const Json &json);
};

struct RestoredSession {
    QString sessionId;
    QString stage;
    std::vector<RestoredMessage> messages;
    static RestoredSession fromJson(const Json &json);
};

struct SessionSummary {
    QString sessionId;
    QString status; // "active" for a running conversation
    std::optional<QDateTime> createdAt;
    QString firstMessage;
    static SessionSummary fromJson(const Json &json);
};

struct Voice {
    QString id;
    QString name;
    QString gender; // "male" for a male voice
    static Voice fromJson(const Json &json);
    bool operator==(const Voice &) const = default;
};

struct VoiceList {
    std::vector<Voice> voices;
    QString defaultVoice;
    static VoiceList fromJson(const Json &json);
};
