/*
 * The shop is replaced before the signal, so slots read the new one.
 */
#include "server/current_shop_provider.h"

void CurrentShopProvider::set(std::optional<Shop> shop)
{
    m_shop = std::move(shop);
    emit changed();
}
