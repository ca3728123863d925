/*
 * Turns admin operations on library products, card presets and categories into HTTP-style
 * requests, each a coroutine that builds a path, hands it to call or callObject and awaits the
 * result. Reads go through callObject and hand back JSON, while most writes drop the answer and
 * finish with no value. The methods here keep no state between requests, so a caller that wants
 * fresh data after a write has to list again. An exception raised while a request is awaited
 * passes on to whoever awaits the method.
 */
#include "admin/catalogue_admin_api.h"

#include "backoffice/backoffice_readers.h"
#include "server/format_error.h"

QCoro::Task<Json> CatalogueAdminApi::listLibraryProducts()
{
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/products/library"));
    const Json answer = co_await task;
    const Json &products = valueAt(answer, "products");
    Json list = Json::array();
    // A null "products" counts as an empty library, but any other value that is not an array is a
    // format error.
    if (products.is_null())
        co_return list;
    if (!products.is_array())
        throw FormatError("products");
    // One item that is not an object rejects the whole answer, so callers never get a partial
    // list.
    for (const Json &item : products) {
        if (!item.is_object())
            throw FormatError("products");
        list.push_back(item);
    }
    co_return list;
}

// The body is taken by value so that the coroutine owns it even if the caller's copy is gone
// before the request runs.
QCoro::Task<> CatalogueAdminApi::createLibraryProduct(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/products/library"), std::move(body));
    co_await task;
}

QCoro::Task<> CatalogueAdminApi::updateLibraryProduct(QString id, Json body)
{
    auto task = call(QStringLiteral("PUT"), QStringLiteral("/admin/products/library/") + adminPathSegment(id), std::move(body));
    co_await task;
}

QCoro::Task<> CatalogueAdminApi::deleteLibraryProduct(QString id)
{
    auto task = call(QStringLiteral("DELETE"), QStringLiteral("/admin/products/library/") + adminPathSegment(id));
    co_await task;
}

QCoro::Task<Json> CatalogueAdminApi::batchUpdateLibraryProducts(Json body)
{
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/products/library/batch"), std::move(body));
    co_return co_await task;
}

// --- card presets --------------------------------------------------------------------------------

QCoro::Task<Json> CatalogueAdminApi::listSysCards()
{
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/sys-cards"));
    // The answer object is returned whole, unlike in listLibraryProducts, so the caller has to
    // pick the presets out of it.
    co_return co_await task;
}

QCoro::Task<> CatalogueAdminApi::createSysCard(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/sys-cards"), std::move(body));
    co_await task;
}

QCoro::Task<> CatalogueAdminApi::updateSysCard(QString id, Json body)
{
    auto task = call(QStringLiteral("PUT"), QStringLiteral("/admin/sys-cards/") + adminPathSegment(id), std::move(body));
    co_await task;
}

QCoro::Task<> CatalogueAdminApi::deleteSysCard(QString id)
{
    auto task = call(QStringLiteral("DELETE"), QStringLiteral("/admin/sys-cards/") + adminPathSegment(id));
    co_await task;
}

// --- attribute catalogue ---------------------------------------------------------------------------

QCoro::Task<Json> CatalogueAdminApi::listCategories(QString type, QString keyword)
{
    Json query = Json::object();
    // An empty filter is left out of the query: type "" with keyword "abc" sends only "keyword".
    if (!type.isEmpty())
        query["type"] = type.toStdString();
    if (!keyword.isEmpty())
        query["keyword"] = keyword.toStdString();
    // The nullptr fills the body argument, so that the filters land in the query argument after
    // it.
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/categories"), nullptr, std::move(query));
    const Json answer = co_await task;
    co_return mapsOfList(valueAt(answer, "items"));
}

QCoro::Task<qint64> CatalogueAdminApi::createCategory(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/categories"), std::move(body));
    const Json answer = co_await task;
    // This write does read its answer, since the new category's id comes from there.
    co_return intOrZero(valueAt(answer, "id"));
}

QCoro::Task<> CatalogueAdminApi::updateCategory(qint64 id, Json body)
{
    auto task = call(QStringLiteral("PUT"), QStringLiteral("/admin/categories/") + adminPathSegment(QString::number(id)),
                     std::move(body));
    co_await task;
}

QCoro::Task<> CatalogueAdminApi::deleteCategory(qint64 id)
{
    auto task = call(QStringLiteral("DELETE"), QStringLiteral("/admin/categories/") + adminPathSegment(QString::number(id)));
    co_await task;
}

QCoro::Task<> CatalogueAdminApi::restoreCategory(qint64 id)
{
    // The suffix is joined after adminPathSegment has handled the id, so its slash stays a path
    // separator: id 7 gives /admin/categories/7/restore.
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/categories/") + adminPathSegment(QString::number(id))
                                                 + QStringLiteral("/restore"));
    co_await task;
}
