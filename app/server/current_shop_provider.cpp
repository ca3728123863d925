#include "server/current_shop_provider.h"

void CurrentShopProvider::set(std::optional<Shop> shop)
{
    shop_ = std::move(shop);
    emit changed();
}
