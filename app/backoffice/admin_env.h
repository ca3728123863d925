#pragma once
// What every administration page takes from the composition root: the current server client,
// the current shop, the data versions and the catalogue providers. The objects outlive the
// pages; a page keeps this by value.

#include "server/api_service.h"

#include <QPointer>
#include <QString>

#include <optional>

class CatalogProviders;
class CurrentShopProvider;
class DataVersionProvider;
struct Shop;

struct AdminEnv {
    ApiClientAccess client;
    CurrentShopProvider *shop = nullptr;
    DataVersionProvider *versions = nullptr;
    CatalogProviders *catalogue = nullptr;

    bool hasShop() const;
    QString shopId() const;               // "" without a shop
    std::optional<Shop> currentShop() const;

    // Raises the data version "<scope>:<shop id>" when a shop with an id is selected.
    void bumpShopVersion(const QString &scope) const;
    void bumpCatalogRefresh() const { bumpShopVersion(QStringLiteral("catalog")); }
    void bumpProductsVersion() const { bumpShopVersion(QStringLiteral("products")); }
};
