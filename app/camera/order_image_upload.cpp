/*
 * Sends one order photo, from memory or from a file on disk, and throws when it cannot be
 * delivered. Both uploads resolve the client first, start the multipart request with the line id
 * as a form field, then hand the answer to unwrapResponse(), so a caller that sees the task finish
 * normally knows that the server accepted the photo.
 */
#include "camera/order_image_upload.h"

#include "core/json.h"
#include "server/api_client.h"
#include "server/api_error.h"

namespace {

const QString kOrderImagesPath = QStringLiteral("/order-images");
const QString kJpeg = QStringLiteral("image/jpeg");

Json lineFields(const QString &orderLineId)
{
    Json fields = Json::object();
    fields["order_line_id"] = orderLineId.toStdString();
    return fields;
}

} // namespace

bool OrderImageUpload::hasClient() const
{
    return m_client && m_client();
}

ApiClient &OrderImageUpload::client() const
{
    // An empty getter and a getter that returns null end in the same error, so the uploads can use
    // the reference without a check.
    ApiClient *client = m_client ? m_client() : nullptr;
    if (!client)
        throw ApiError(QStringLiteral("NETWORK"), QStringLiteral("未登录"));
    return *client;
}

QCoro::Task<> OrderImageUpload::uploadShot(QString orderLineId, QByteArray jpeg, QString fileName) const
{
    auto sending = client().uploadBytes(kOrderImagesPath, std::move(jpeg), std::move(fileName), kJpeg,
                                        lineFields(orderLineId));
    const Json answer = co_await sending;
    unwrapResponse(answer);
}

QCoro::Task<> OrderImageUpload::uploadFile(QString orderLineId, QString path, QString fileName) const
{
    auto sending = client().uploadFile(kOrderImagesPath, std::move(fileName), std::move(path), kJpeg,
                                       lineFields(orderLineId));
    const Json answer = co_await sending;
    unwrapResponse(answer); // an error envelope is a refusal as well
}
