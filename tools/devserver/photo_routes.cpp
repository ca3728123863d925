// Garment photos: "/garment/recognize" answers what it "sees" in a photo with a product of the
// shop's demo catalogue and two alternatives (chosen from the photo's bytes, so one photo always
// gives the same answer); "/order-images" keeps each order photo in memory and answers its record.
#include "catalogue_data.h"
#include "dev_server.h"

#include <QCryptographicHash>
#include <QHash>

namespace {

// A repeated "file" part replaces the one before it, and none gives an empty array. lineId is left
// as it was when its part is absent.
QByteArray photoOf(const RecordedRequest &request, QString *lineId = nullptr)
{
    QByteArray file;
    for (const fake::FormPart &part : request.formParts()) {
        if (part.name == QLatin1String("file"))
            file = part.body;
        else if (lineId && part.name == QLatin1String("order_line_id"))
            *lineId = QString::fromUtf8(part.body);
    }
    return file;
}

// Each choice reads its own byte of the SHA-256 digest, so the same bytes and catalogue repeat the
// answer. products must not be empty, because pick() takes a remainder by its size.
Json recognition(const Json &products, const QByteArray &photo)
{
    const QByteArray digest = QCryptographicHash::hash(photo, QCryptographicHash::Sha256);
    const auto pick = [&](int byte) -> const Json & {
        // The cast keeps a byte above 127 from turning into a negative index: 200 with 12 products
        // gives 200 % 12 = 8.
        return products[size_t(quint8(digest[byte])) % products.size()];
    };
    static const char *const colours[] = {"白色", "黑色", "灰色", "蓝色", "红色", "米色"};
    static const char *const details[] = {"污渍", "起球", "破洞", "褪色"};
    auto candidate = [](const Json &product, double confidence) {
        return Json{{"product_id", product.value("id", "")}, {"name", product.value("name", "")},
                    {"confidence", confidence}};
    };
    Json observed = {{"color", colours[quint8(digest[0]) % 6]}, {"details", Json::array()}, {"parts", Json::array()}};
    // An odd byte adds one detail and an even one leaves the list empty; the parts below work the
    // same way.
    if (digest[1] & 1)
        observed["details"].push_back(details[quint8(digest[2]) % 4]);
    if (digest[3] & 1)
        observed["parts"].push_back("腰带");
    // One photo in eight is not recognised: the cashier picks by hand.
    const bool matched = (quint8(digest[4]) % 8) != 0;
    // The confidence of a match runs from 0.60 to 0.99: a byte of 57 gives 57 % 40 = 17, so 0.77.
    // The alternatives are answered even without a match.
    return {{"observed", observed},
            {"match", matched ? candidate(pick(5), 0.6 + (quint8(digest[6]) % 40) / 100.0) : Json(nullptr)},
            {"alternatives", {candidate(pick(7), 0.2), candidate(pick(8), 0.1)}}};
}

void registerPhotoRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // One catalogue per shop id, fetched at that shop's first recognition and reused after it. The
    // handler holds the shared pointer, since it runs after this function has returned.
    auto products = std::make_shared<QHash<QString, Json>>();
    server.on("POST", QStringLiteral("/garment/recognize"),
              dev.authed([products](const RecordedRequest &request, DemoSession &session) {
                  const QByteArray photo = photoOf(request);
                  if (photo.isEmpty())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("缺少照片"));
                  auto it = products->find(session.shopId);
                  if (it == products->end())
                      it = products->insert(session.shopId, demoCatalogueProducts(session.shopId)["products"]);
                  // Answered here because recognition() cannot choose from an empty catalogue.
                  if (it->empty())
                      return FakeResponse::data({{"observed", Json::object()}, {"match", nullptr}});
                  return FakeResponse::data(recognition(*it, photo));
              }));
    auto stored = std::make_shared<int>(0);
    server.on("POST", QStringLiteral("/order-images"), dev.authed([stored](const RecordedRequest &request, DemoSession &) {
                  QString lineId;
                  const QByteArray photo = photoOf(request, &lineId);
                  if (photo.isEmpty() || lineId.isEmpty())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("缺少照片或订单行"));
                  // Counts over all order lines, so the first photo is img-1 and the sort order
                  // does not start again for a new line.
                  const int id = ++*stored;
                  return FakeResponse::data({{"id", "img-" + std::to_string(id)},
                                             {"order_line_id", lineId.toStdString()},
                                             {"url", "/images/order/img-" + std::to_string(id) + ".jpg"},
                                             {"sort_order", id}});
              }));
}

} // namespace

DEVSERVER_FAMILY(photos, registerPhotoRoutes)
