#pragma once
// A small shop catalogue on the fake server, the providers over a real client, a window with the
// overlay, and helpers to open the garment picker and click its tiles.

#include "catalogue/catalog_providers.h"
#include "catalogue/garment_picker_dialog.h"
#include "catalogue/tile_grid_view.h"
#include "core/display_flags.h"
#include "core/data_version.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class Overlay;

Json fixtureProduct(const char *id, const char *name, const char *style, const char *stuff, double price,
                    qint64 od = 0, bool isVirtual = false, double advPrice = 0);
Json fixtureProducts();
Json fixtureCatalog();
Json fixtureBrands();
QString fixturePngDataUrl();

class PickerFixture {
public:
    PickerFixture();
    ~PickerFixture();

    // Starts the picker on the window; `outcome` is set when it closes.
    GarmentPickerDialog *open(Json card = nullptr, std::optional<Json> line = std::nullopt, bool elder = false);
    bool closed() const { return m_outcome.has_value(); }
    std::optional<PickedGarment> outcome() const { return m_outcome.value_or(std::nullopt); }

    // Clicks in a tile grid at the centre of tile `index` (scrolled into view first).
    static void clickTile(TileGridView *view, int index);
    // Clicks the tab with this label.
    void clickTab(const QString &label);
    // Index of the shown option in a grid (tile index = option index + 1).
    static int optionIndex(OptionPickerGrid *grid, const QString &option);
    void clickOption(const QString &kind, const QString &option);
    void clickProduct(const QString &name);
    void clickCategory(const QString &name);
    QString toast() const;

    std::unique_ptr<TempHome> home;
    fake::FakeServer server;
    CurrentShopProvider shop;
    DataVersionProvider versions;
    CollectDynamicSortNotifier dynamicSort;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<CatalogProviders> providers;
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;
    QPointer<GarmentPickerDialog> picker;

private:
    QCoro::Task<> run(Json card, std::optional<Json> line, bool elder);
    std::optional<std::optional<PickedGarment>> m_outcome;
};
