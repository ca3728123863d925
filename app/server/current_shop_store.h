#pragma once
// The shop the cashier entered, kept from one start to the next as the JSON of Shop::toJson in
// the single record of the local database's current-shop collection.

#include "server/session_models.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class LocalDatabase;

class CurrentShopStore {
public:
    explicit CurrentShopStore(std::function<LocalDatabase &()> database);

    // None when nothing is stored or the stored text is not a readable shop.
    QCoro::Task<std::optional<Shop>> load();
    QCoro::Task<> save(Shop shop);
    QCoro::Task<> clear();

private:
    std::function<LocalDatabase &()> m_database;
};
