/*
 * Sends a garment photo to the server and turns the answer into a RecognitionResult.
 * recognizeGarment() uploads the bytes, unwraps the reply and hands it to
 * RecognitionResult::fromJson(), which reads it through resultTable; the hooks there call
 * RecognitionMatch::fromJson(), and so matchTable, for the match and the alternatives. Nested
 * parts of an unexpected shape are passed over, while a payload that is not an object throws.
 */
#include "camera/garment_recognizer.h"

#include "core/json_fields.h"
#include "core/json_record.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"

#include <cmath>

namespace {

[[noreturn]] void raiseRecognitionError(const json_record::Problem &problem)
{
    // For key "match" the text is "RecognitionResult: match unreadable"; a null key is worded as
    // "the answer".
    throw FormatError(std::string(problem.record) + ": " + (problem.key ? problem.key : "the answer") + " unreadable");
}

// The server's recognition is read leniently: any value is taken as its text, lists drop the
// empty texts, and what is missing reads as empty.
const json_record::Table<RecognitionMatch> matchTable{
    "RecognitionMatch", raiseRecognitionError,
    {json_record::hook<RecognitionMatch>(
         "product_id", [](const json_record::Value &in, RecognitionMatch &m) { m.productId = textAt(in.object(), in.key()); }, nullptr),
     json_record::hook<RecognitionMatch>(
         "name", [](const json_record::Value &in, RecognitionMatch &m) { m.name = textAt(in.object(), in.key()); }, nullptr),
     json_record::lenientReal("confidence", &RecognitionMatch::confidence)}};

const json_record::Table<RecognitionResult> resultTable{
    "RecognitionResult", raiseRecognitionError,
    {json_record::hook<RecognitionResult>(
         "observed",
         [](const json_record::Value &in, RecognitionResult &r) {
             const Json *observed = in.json();
             // A missing or non-object "observed" leaves colour, details and parts at their empty
             // defaults.
             if (!observed || !observed->is_object())
                 return;
             r.color = textAt(*observed, "color");
             r.details = textsAt(*observed, "details");
             r.parts = textsAt(*observed, "parts");
         },
         nullptr),
     json_record::hook<RecognitionResult>(
         "match",
         [](const json_record::Value &in, RecognitionResult &r) {
             // Without an object here r.match stays unset, which differs from a match that is
             // there but has an empty productId.
             if (const Json *match = in.json(); match && match->is_object())
                 r.match = RecognitionMatch::fromJson(*match);
         },
         nullptr),
     json_record::hook<RecognitionResult>(
         "alternatives",
         [](const json_record::Value &in, RecognitionResult &r) {
             // Entries that are not objects are skipped, so the result can be shorter than the
             // server's list; the order is kept.
             if (const Json *list = in.json(); list && list->is_array())
                 for (const Json &alternative : *list)
                     if (alternative.is_object())
                         r.alternatives.push_back(RecognitionMatch::fromJson(alternative));
         },
         nullptr)}};

} // namespace

RecognitionMatch RecognitionMatch::fromJson(const Json &json)
{
    if (!json.is_object())
        return {};
    return json_record::read(matchTable, json);
}

QString RecognitionMatch::chipText() const
{
    // An empty product id counts as no match, whatever the name and confidence say.
    if (productId.isEmpty())
        return QStringLiteral("未匹配");
    // The fraction becomes a rounded whole percent: 0.876 gives 87.6 and then "88%".
    return name + QLatin1Char(' ') + QString::number(std::llround(confidence * 100)) + QLatin1Char('%');
}

RecognitionResult RecognitionResult::fromJson(const Json &payload)
{
    if (!payload.is_object())
        throw FormatError("recognition answer is not an object");
    return json_record::read(resultTable, payload);
}

GarmentRecognizer::GarmentRecognizer(std::function<ApiClient *()> client) : m_client(std::move(client)) {}

QCoro::Task<RecognitionResult> GarmentRecognizer::recognizeGarment(QByteArray jpeg, QString fileName) const
{
    // An empty std::function would throw when called, so it is treated like a missing client.
    ApiClient *client = m_client ? m_client() : nullptr;
    if (!client)
        throw ApiError(QStringLiteral("NETWORK"), QStringLiteral("未登录"));
    auto uploading = client->uploadBytes(QStringLiteral("/garment/recognize"), std::move(jpeg), std::move(fileName),
                                         QStringLiteral("image/jpeg"));
    const Json answer = co_await uploading;
    co_return RecognitionResult::fromJson(unwrapResponse(answer));
}
