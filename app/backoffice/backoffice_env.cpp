/*
 * Answers the pages' questions through pointers that may be null: a missing provider reads as no
 * shop or large print off.
 */
#include "backoffice/backoffice_env.h"

#include "core/data_version.h"
#include "core/display_flags.h"
#include "server/current_shop_provider.h"

bool AdminEnv::hasShop() const { return shop && shop->value().has_value(); }

bool AdminEnv::largePrint() const { return elder && elder->value(); }

QString AdminEnv::shopId() const { return shop ? shop->shopId() : QString(); }

std::optional<Shop> AdminEnv::currentShop() const
{
    if (!shop)
        return std::nullopt;
    return shop->value();
}

void AdminEnv::bumpShopVersion(const QString &scope) const
{
    const QString id = shopId();
    // Without an id the key would belong to no shop.
    if (!versions || id.isEmpty())
        return;
    versions->bumpRefreshTick(scopeKey(scope, id));
}
