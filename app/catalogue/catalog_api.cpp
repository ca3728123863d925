/*
 * Fetches the catalogue with GET requests and turns the answers into typed records. A fetch checks
 * the client, sends the request, waits, and hands the body to a separate reader, which unwraps it
 * and requires an object before the model code parses it. The readers do no network work, so they
 * can be run on any body at hand.
 */
#include "catalogue/catalog_api.h"

#include "core/clock.h"
#include "core/json_fields.h"
#include "server/api_client.h"

namespace {

// The check applies to what unwrapResponse returns, not to the raw body; the label only names the
// path in the error.
Json requireObjectData(const Json &body, const char *what)
{
    Json data = unwrapResponse(body);
    if (!data.is_object())
        throw CatalogTypeError(std::string(what) + ": the answer is not a JSON object");
    return data;
}

ApiClient &requireClient(ApiClient *client)
{
    // No session yet (or it was torn down): a clear failure instead of a call on nothing.
    if (!client)
        throw std::runtime_error("catalogue: no server client");
    return *client;
}

ApiRequest getRequest(const char *path)
{
    ApiRequest request;
    request.path = QString::fromLatin1(path);
    request.method = QStringLiteral("GET");
    return request;
}

} // namespace

// Tasks and their arguments are named before they are awaited: g++ 12 destroys temporaries of a
// co_await full-expression twice.

QList<Product> readProductsAnswer(const Json &body)
{
    const Json data = requireObjectData(body, "/products");
    // The clock is read once, so products without a readable creation time all get the same one.
    return readProductList(valueAt(data, "products"), Clock::current().now());
}

CatalogAttributes readCatalogAnswer(const Json &body)
{
    return CatalogAttributes::fromJson(requireObjectData(body, "/catalog"));
}

QList<Brand> readBrandsAnswer(const Json &body)
{
    const Json data = requireObjectData(body, "/product-brands");
    return readBrandList(valueAt(data, "brands"));
}

QCoro::Task<QList<Product>> CatalogApi::fetchProducts()
{
    // requireClient throws inside the coroutine, so a missing client surfaces when the returned
    // task is awaited, not at the call.
    auto reply = requireClient(m_client).request(getRequest("/products"));
    const Json body = co_await reply;
    co_return readProductsAnswer(body);
}

QCoro::Task<CatalogAttributes> CatalogApi::fetchCatalog()
{
    auto reply = requireClient(m_client).request(getRequest("/catalog"));
    const Json body = co_await reply;
    co_return readCatalogAnswer(body);
}

QCoro::Task<QList<Brand>> CatalogApi::fetchBrands()
{
    auto reply = requireClient(m_client).request(getRequest("/product-brands"));
    const Json body = co_await reply;
    co_return readBrandsAnswer(body);
}
