/*
 * Sends the requests on stored images through callObject and hands back the server's JSON answer
 * unchecked, so telling success from failure is left to the caller. Listing is a GET with its
 * filters in the query; deleting and recalculating are POSTs.
 */
#include "admin/photo_storage_api.h"

QCoro::Task<Json> PhotoStorageApi::listShopImages(QString stime, QString etime, bool onlyClosed, int page)
{
    Json query = {{"stime", stime.toStdString()}, {"etime", etime.toStdString()},
                  {"page", QString::number(page).toStdString()}, {"page_size", "30"}};
    // The filter is sent only when it is on, here as the text "true", in the body of deleteImages
    // as a JSON boolean.
    if (onlyClosed)
        query["only_closed"] = "true";
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/images"), nullptr, std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> PhotoStorageApi::deleteOldImages()
{
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/images/delete-old"));
    co_return co_await task;
}

QCoro::Task<Json> PhotoStorageApi::deleteImages(QString stime, QString etime, bool onlyClosed)
{
    Json body = {{"stime", stime.toStdString()}, {"etime", etime.toStdString()}};
    if (onlyClosed)
        body["only_closed"] = true;
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/images/delete"), std::move(body));
    co_return co_await task;
}

QCoro::Task<Json> PhotoStorageApi::recalcImageCapacity()
{
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/images/recalc-capacity"));
    co_return co_await task;
}
