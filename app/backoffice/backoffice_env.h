#pragma once
// What every administration page takes from the composition root: the current server client,
// the current shop, the data versions, the catalogue providers and the large-print mode. The objects outlive the
// pages; a page keeps this by value.

#include "server/api_service.h"

#include <QPointer>
#include <QString>

#include <optional>

class CatalogProviders;
class CurrentShopProvider;
class DataVersionProvider;
class ElderModeNotifier;
struct Shop;

struct AdminEnv {
    ApiClientAccess client;
    CurrentShopProvider *shop = nullptr;
    DataVersionProvider *versions = nullptr;
    CatalogProviders *catalogue = nullptr;
    const ElderModeNotifier *elder = nullptr; // none: large print never on

    bool hasShop() const;
    QString shopId() const;               // "" without a shop
    std::optional<Shop> currentShop() const;
    bool largePrint() const;

    // Raises the data version "<scope>:<shop id>" when a shop with an id is selected.
    void bumpShopVersion(const QString &scope) const;
    void bumpCatalogRefresh() const { bumpShopVersion(QStringLiteral("catalog")); }
    void bumpProductsVersion() const { bumpShopVersion(QStringLiteral("products")); }
};
