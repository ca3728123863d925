/*
 * Turns the assistant's operations into server requests and the answers into typed results. Each
 * method builds a JSON body or query, looks up the current client, awaits the call and parses the
 * unwrapped answer; closing a session ignores the answer, and speech synthesis returns it as raw
 * bytes. The methods share no state beyond the client lookup, so they need no particular order
 * among themselves. Errors of a request are not caught here and pass to the awaiting caller.
 */
#include "assistant/assistant_api.h"

#include "core/json_fields.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/api_service.h"

AssistantApi::AssistantApi(std::function<ApiClient *()> client) : m_client(std::move(client)) {}

// The lookup runs anew for each request, so the returned reference should not be stored beyond the
// call it serves.
ApiClient &AssistantApi::client() const
{
    return currentClient(m_client);
}

namespace {

ApiRequest post(const char *path, Json body)
{
    ApiRequest request;
    request.path = QString::fromLatin1(path);
    request.method = QStringLiteral("POST");
    request.data = std::move(body);
    return request;
}

// Leaves the method at the request's default; a query is added by the caller where one is needed.
ApiRequest get(const char *path)
{
    ApiRequest request;
    request.path = QString::fromLatin1(path);
    return request;
}

} // namespace

QCoro::Task<AssistantReply> AssistantApi::sendAssistantMessage(QString text, QString sessionId, QString scan,
                                                               std::optional<ChoiceValue> choice) const
{
    // Optional parts are left out of the body when they are empty, so the server sees a missing
    // key instead of an empty string. The text itself is sent even when empty.
    Json body = Json::object();
    body["text"] = text.toStdString();
    if (!sessionId.isEmpty())
        body["session_id"] = sessionId.toStdString();
    if (!scan.isEmpty())
        body["scan"] = scan.toStdString();
    if (choice)
        body["choice"] = choice->toJson();
    ApiRequest request = post("/assistant/message", std::move(body));
    auto call = client().request(std::move(request));
    const Json answer = co_await call;
    co_return AssistantReply::fromJson(unwrapObject(answer));
}

QCoro::Task<ConfirmReply> AssistantApi::confirmAssistantSession(QString sessionId) const
{
    // Unlike closing, confirming has no check for an empty id: the request is sent with whatever
    // id the caller gives.
    Json body = Json::object();
    body["session_id"] = sessionId.toStdString();
    ApiRequest request = post("/assistant/confirm", std::move(body));
    auto call = client().request(std::move(request));
    const Json answer = co_await call;
    co_return ConfirmReply::fromJson(unwrapObject(answer));
}

QCoro::Task<> AssistantApi::closeAssistantSession(QString sessionId) const
{
    if (sessionId.isEmpty())
        co_return;
    Json body = Json::object();
    body["session_id"] = sessionId.toStdString();
    ApiRequest request = post("/assistant/session/close", std::move(body));
    auto call = client().request(std::move(request));
    co_await call;
}

QCoro::Task<RestoredSession> AssistantApi::fetchAssistantSession(QString sessionId) const
{
    ApiRequest request = get("/assistant/session");
    // An empty id sends the request without a query, which leaves the choice of session to the
    // server.
    if (!sessionId.isEmpty())
        request.query = Json{{"session_id", sessionId.toStdString()}};
    auto call = client().request(std::move(request));
    const Json answer = co_await call;
    co_return RestoredSession::fromJson(unwrapObject(answer));
}

QCoro::Task<std::vector<SessionSummary>> AssistantApi::listAssistantSessions() const
{
    ApiRequest request = get("/assistant/sessions");
    auto call = client().request(std::move(request));
    const Json answer = co_await call;
    std::vector<SessionSummary> out;
    // Elements that are not objects are skipped, so a list of an object, a null and another object
    // gives two summaries, in the server's order.
    for (const Json &element : unwrapArray(answer))
        if (element.is_object())
            out.push_back(SessionSummary::fromJson(element));
    co_return out;
}

QCoro::Task<QString> AssistantApi::transcribeSpeech(QByteArray wav, QString fileName) const
{
    // Format and sample rate are fixed values, not read from the bytes. A caller must therefore
    // pass a WAV recorded at 16000 Hz for the description to be true.
    Json fields = Json::object();
    fields["format"] = "wav";
    fields["sample_rate"] = "16000";
    auto call = client().uploadBytes(QStringLiteral("/assistant/transcribe"), std::move(wav), std::move(fileName),
                                     std::nullopt, std::move(fields));
    const Json answer = co_await call;
    const Json data = unwrapObject(answer);
    const QString text = textAt(data, "text").trimmed();
    // Blank recognition becomes an error here, so a caller that gets a result can rely on it
    // having visible text.
    if (text.isEmpty())
        throw InvalidParamsError(QStringLiteral("未能识别到语音内容，请重试"));
    co_return text;
}

QCoro::Task<QByteArray> AssistantApi::synthesizeSpeech(QString text, QString voice, bool preview) const
{
    Json body = Json::object();
    body["text"] = text.toStdString();
    body["voice"] = voice.toStdString();
    // The key is present only for a preview; a normal request does not carry it as false.
    if (preview)
        body["preview"] = true;
    ApiRequest request = post("/assistant/tts", std::move(body));
    auto call = client().requestBytes(std::move(request));
    co_return co_await call;
}

QCoro::Task<VoiceList> AssistantApi::listTtsVoices() const
{
    ApiRequest request = get("/assistant/tts/voices");
    auto call = client().request(std::move(request));
    const Json answer = co_await call;
    co_return VoiceList::fromJson(unwrapObject(answer));
}
