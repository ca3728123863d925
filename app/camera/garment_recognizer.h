#pragma once
// The server's garment recognition of one photo: what it observed (colour, details, parts), the
// matched catalogue product and further candidates.

#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class ApiClient;

struct RecognitionMatch {
    QString productId;
    QString name;
    double confidence = 0; // a fraction

    static RecognitionMatch fromJson(const Json &json);
    // name + " " + the confidence in whole percent + "%", or "未匹配" without a product.
    QString chipText() const;
};

struct RecognitionResult {
    QString color;
    QStringList details;
    QStringList parts;
    std::optional<RecognitionMatch> match;
    std::vector<RecognitionMatch> alternatives;

    // Read leniently: missing keys give empty values; FormatError for a payload that is not an object.
    static RecognitionResult fromJson(const Json &payload);
};

class GarmentRecognizer {
public:
    explicit GarmentRecognizer(std::function<ApiClient *()> client);

    // Multipart POST "/garment/recognize", field "file" (image/jpeg). Errors pass to the caller.
    QCoro::Task<RecognitionResult> recognizeGarment(QByteArray jpeg, QString fileName) const;

private:
    std::function<ApiClient *()> m_client;
};
