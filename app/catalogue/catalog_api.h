#pragma once
// The three catalogue reads. Each is one GET with the path alone; the client adds the token and
// the current shop. Failures arrive as ApiError (server, transport) or CatalogTypeError (an
// answer of the wrong shape); nothing partial is returned.

#include "catalogue/catalog_models.h"

#include <QCoro/QCoroTask>
#include <QList>

class ApiClient;

class CatalogApi {
public:
    explicit CatalogApi(ApiClient *client) : m_client(client) {}

    QCoro::Task<QList<Product>> fetchProducts();
    QCoro::Task<CatalogAttributes> fetchCatalog();
    QCoro::Task<QList<Brand>> fetchBrands();

    ApiClient *client() const { return m_client; }

private:
    ApiClient *m_client;
};

// The answers' readings, for the fetches and for tests.
QList<Product> readProductsAnswer(const Json &body);
CatalogAttributes readCatalogAnswer(const Json &body);
QList<Brand> readBrandsAnswer(const Json &body);
