#pragma once
// The client side of the assistant's eight server endpoints. It keeps no state: the server
// client is looked up at every call, so a request always carries the current session's token.
// Failures reach the caller as the ApiError of the request.

#include "assistant/assistant_models.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class ApiClient;

class AssistantApi {
public:
    // `client` gives the session's server client; none makes every call fail with NetworkError.
    explicit AssistantApi(std::function<ApiClient *()> client);

    QCoro::Task<AssistantReply> sendAssistantMessage(QString text, QString sessionId, QString scan,
                                                     std::optional<ChoiceValue> choice) const;
    QCoro::Task<ConfirmReply> confirmAssistantSession(QString sessionId) const;
    // Sends nothing for an empty id; the answer is not read.
    QCoro::Task<> closeAssistantSession(QString sessionId) const;
    QCoro::Task<RestoredSession> fetchAssistantSession(QString sessionId = {}) const;
    QCoro::Task<std::vector<SessionSummary>> listAssistantSessions() const;
    // The recognised text, trimmed; InvalidParamsError when it is empty.
    QCoro::Task<QString> transcribeSpeech(QByteArray wav, QString fileName) const;
    // The WAV bytes of the spoken text.
    QCoro::Task<QByteArray> synthesizeSpeech(QString text, QString voice, bool preview = false) const;
    QCoro::Task<VoiceList> listTtsVoices() const;

private:
    ApiClient &client() const;
    std::function<ApiClient *()> m_client;
};
