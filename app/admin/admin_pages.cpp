// The pages of this folder behind their management tiles.
#include "admin/attribute_catalog_page.h"
#include "admin/card_preset_pages.h"
#include "admin/legacy_pages.h"
#include "admin/management_center.h"
#include "admin/photo_storage_page.h"
#include "admin/product_library_page.h"
#include "admin/staff_page.h"

// Hands the registry one factory for each page key. Each factory allocates its page without a
// parent, so whoever calls it has to give the page an owner.
void registerAdminPages()
{
    // A repeated call returns before it touches the registry. The flag is a plain bool without a
    // lock, so calls are expected from one thread.
    static bool done = false;
    if (done)
        return;
    done = true;
    ManagementPageRegistry &registry = ManagementPageRegistry::instance();
    registry.setPage(QStringLiteral("products"), [](const AdminEnv &env) { return new ProductLibraryPage(env); });
    registry.setPage(QStringLiteral("attributes"), [](const AdminEnv &env) { return new AttributeCatalogPage(env); });
    registry.setPage(QStringLiteral("staff"), [](const AdminEnv &env) { return new StaffPage(env); });
    registry.setPage(QStringLiteral("legacy_members"), [](const AdminEnv &env) { return new LegacyMemberListPage(env); });
    registry.setPage(QStringLiteral("legacy_orders"), [](const AdminEnv &env) { return new LegacyOrderListPage(env); });
    registry.setPage(QStringLiteral("card_presets"), [](const AdminEnv &env) { return new CardPresetListPage(env); });
    registry.setPage(QStringLiteral("photos"), [](const AdminEnv &env) { return new PhotoStoragePage(env); });
}
