/*
 * Keeps one shop as JSON text in the local database, asking for the database at every call.
 * Reading treats missing or unreadable data as no shop.
 */
#include "server/current_shop_store.h"

#include "core/local_database.h"

CurrentShopStore::CurrentShopStore(std::function<LocalDatabase &()> database)
    : m_database(std::move(database))
{
}

QCoro::Task<std::optional<Shop>> CurrentShopStore::load()
{
    const auto record = currentShopCollection(m_database()).get();
    if (!record || !record->shopJson || record->shopJson->isEmpty())
        co_return std::nullopt;
    const std::string text = record->shopJson->toStdString();
    // With exceptions off, bad JSON comes back as a discarded value.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        co_return std::nullopt;
    // Valid JSON can still lack the shape fromJson expects; that too counts as no shop.
    try {
        co_return Shop::fromJson(json);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> CurrentShopStore::save(Shop shop)
{
    CurrentShopBox box;
    box.shopJson = QString::fromStdString(shop.toJson().dump());
    currentShopCollection(m_database()).put(box);
    co_return;
}

QCoro::Task<> CurrentShopStore::clear()
{
    currentShopCollection(m_database()).clear();
    co_return;
}
