#include "camera/garment_recognizer.h"

#include "core/lenient_json.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"

#include <cmath>

namespace {

QStringList textList(const Json &value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json &element : value) {
        const QString text = jsonTextForm(element);
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

} // namespace

RecognitionMatch RecognitionMatch::fromJson(const Json &json)
{
    RecognitionMatch match;
    if (!json.is_object())
        return match;
    match.productId = json.contains("product_id") ? jsonTextForm(json["product_id"]) : QString();
    match.name = json.contains("name") ? jsonTextForm(json["name"]) : QString();
    match.confidence = lenientDoubleAt(json, "confidence");
    return match;
}

QString RecognitionMatch::chipText() const
{
    if (productId.isEmpty())
        return QStringLiteral("未匹配");
    return name + QLatin1Char(' ') + QString::number(std::llround(confidence * 100)) + QLatin1Char('%');
}

RecognitionResult RecognitionResult::fromJson(const Json &payload)
{
    if (!payload.is_object())
        throw FormatError("recognition answer is not an object");
    RecognitionResult result;
    const Json observed = payload.contains("observed") && payload["observed"].is_object() ? payload["observed"]
                                                                                          : Json::object();
    if (observed.contains("color"))
        result.color = jsonTextForm(observed["color"]);
    if (observed.contains("details"))
        result.details = textList(observed["details"]);
    if (observed.contains("parts"))
        result.parts = textList(observed["parts"]);
    if (payload.contains("match") && payload["match"].is_object())
        result.match = RecognitionMatch::fromJson(payload["match"]);
    if (payload.contains("alternatives") && payload["alternatives"].is_array())
        for (const Json &alternative : payload["alternatives"])
            if (alternative.is_object())
                result.alternatives.push_back(RecognitionMatch::fromJson(alternative));
    return result;
}

GarmentRecognizer::GarmentRecognizer(std::function<ApiClient *()> client) : m_client(std::move(client)) {}

QCoro::Task<RecognitionResult> GarmentRecognizer::recognizeGarment(QByteArray jpeg, QString fileName) const
{
    ApiClient *client = m_client ? m_client() : nullptr;
    if (!client)
        throw ApiError(QStringLiteral("NETWORK"), QStringLiteral("未登录"));
    auto uploading = client->uploadBytes(QStringLiteral("/garment/recognize"), std::move(jpeg), std::move(fileName),
                                         QStringLiteral("image/jpeg"));
    const Json answer = co_await uploading;
    co_return RecognitionResult::fromJson(unwrapResponse(answer));
}
