/*
 * Loads the catalogue lists on demand and keeps them current. A loader starts its first fetch
 * through ensureBuilt(); later a shop change, a new version of the watched key or invalidate()
 * starts another, and the load tag lets only the latest one finish. A finished load emits
 * changed(), on which the derived notifiers recompute their maps or picker products from the
 * source's state. Code that needs the result waits through settled() or future().
 */
#include "catalogue/catalog_providers.h"

#include "core/clock.h"
#include "core/data_version.h"
#include "server/current_shop_provider.h"

#include <QCoro/QCoroSignal>

// ---- CatalogLoader --------------------------------------------------------------------------

CatalogLoader::CatalogLoader(QString kindWord, CatalogProviders *providers)
    : QObject(providers), m_kind(std::move(kindWord)), m_providers(providers)
{
    if (auto *shop = providers->currentShop())
        connect(shop, &CurrentShopProvider::changed, this, [this] {
            // Before the first build nobody has asked for the data, so a shop change starts no
            // request.
            if (m_built)
                build();
        });
    if (auto *versions = providers->dataVersions())
        connect(versions, &DataVersionProvider::changed, this, [this](const QString &key, int) {
            // The key is empty when no shop was current at the last build, and then no version
            // change matches.
            if (m_built && !m_watchedKey.isEmpty() && key == m_watchedKey)
                build();
        });
}

bool CatalogLoader::isCatalogStale() const
{
    if (!m_fetchedAt)
        return true;
    // Strictly greater, so data exactly kCatalogStaleMicros old still counts as fresh.
    return Clock::current().nowMicros() - *m_fetchedAt > kCatalogStaleMicros;
}

void CatalogLoader::ensureBuilt()
{
    if (!m_built)
        build();
}

void CatalogLoader::invalidate()
{
    build();
}

void CatalogLoader::watchCatalogReload()
{
    // Cleared first, so that without a current shop the previous shop's key is no longer watched.
    m_watchedKey.clear();
    auto *shop = m_providers ? m_providers->currentShop() : nullptr;
    if (shop && shop->value())
        m_watchedKey = scopeKey(m_kind, shop->value()->id);
}

void CatalogLoader::markCatalogFetched()
{
    m_fetchedAt = Clock::current().nowMicros();
}

void CatalogLoader::build()
{
    m_built = true;
    const LoadTag tag = m_loads.begin();
    ++m_builds;
    watchCatalogReload();
    // Age counts from the start of the load, not from its answer.
    markCatalogFetched();
    m_loading = true;
    fetch(tag); // runs on; a later build makes its answer stale
    // If fetch() finished without suspending, finish() has already cleared m_loading and emitted,
    // so a second signal is not needed.
    if (tag && m_loading)
        emit changed();
}

void CatalogLoader::finish(const LoadTag &build)
{
    // A superseded load must not touch m_loading, which now belongs to the newer one.
    if (!build)
        return;
    m_loading = false;
    emit changed();
}

QCoro::Task<> CatalogLoader::settled()
{
    // The loader may be destroyed while this coroutine is suspended, so the guard is tested before
    // any member is read.
    QPointer<CatalogLoader> self(this);
    // changed() also fires when a load starts, so the condition is tested again after each signal.
    // A loader that was never built returns at once.
    while (self && self->m_built && self->m_loading)
    {
        auto change = qCoro(this, &CatalogLoader::changed);
        co_await change;
    }
}

CatalogApi CatalogLoader::api() const
{
    // Without providers the API gets a null client, and its fetches then throw.
    return m_providers ? m_providers->catalogApi() : CatalogApi(nullptr);
}

QCoro::Task<CatalogAttributes> CatalogNotifier::fetchValue(CatalogApi api)
{
    // The by-value parameter lives in this coroutine's frame, so it outlasts the task that was
    // started on it.
    auto task = api.fetchCatalog();
    auto value = co_await task;
    co_return value;
}

QCoro::Task<QList<Product>> ProductsNotifier::fetchValue(CatalogApi api)
{
    auto task = api.fetchProducts();
    auto value = co_await task;
    co_return value;
}

QCoro::Task<QList<Brand>> BrandListNotifier::fetchValue(CatalogApi api)
{
    auto task = api.fetchBrands();
    auto value = co_await task;
    co_return value;
}

void refreshCatalogIfStale(CatalogLoader &loader)
{
    // A first build stamps the fetch time, so the stale test right after it does not start a
    // second request.
    loader.ensureBuilt();
    if (loader.isCatalogStale())
        loader.invalidate();
}

// ---- derived --------------------------------------------------------------------------------

CatalogAttributeMapsNotifier::CatalogAttributeMapsNotifier(CatalogNotifier *source)
    : QObject(source), m_source(source)
{
    // Connected at construction, ahead of any wait in future(). Qt calls slots in connection
    // order, so m_state is already updated when a waiter resumes.
    connect(source, &CatalogLoader::changed, this, &CatalogAttributeMapsNotifier::update);
    update();
}

void CatalogAttributeMapsNotifier::update()
{
    follow(m_source->state(), [](const CatalogAttributes &a) {
        return CatalogAttributeMaps::fromAttributes(a);
    });
    emit changed();
}

const AsyncValue<CatalogAttributeMaps> &CatalogAttributeMapsNotifier::state()
{
    m_source->ensureBuilt();
    return m_state;
}

QCoro::Task<CatalogAttributeMaps> CatalogAttributeMapsNotifier::future()
{
    // Without this, settled() would return at once on a source that was never built.
    m_source->ensureBuilt();
    auto settling = m_source->settled();
    co_await settling;
    if (m_state.error)
        std::rethrow_exception(m_state.error);
    co_return m_state.value.value_or(CatalogAttributeMaps{});
}

QCoro::Task<> CatalogAttributeMapsNotifier::reloadCatalogAttributeMaps()
{
    // invalidate() marks the source as loading before it fetches, so settled() waits for the new
    // load. Unlike future(), this does not rethrow a stored error.
    m_source->invalidate();
    auto settling = m_source->settled();
    co_await settling;
}

PickerProductsNotifier::PickerProductsNotifier(ProductsNotifier *source)
    : QObject(source), m_source(source)
{
    connect(source, &CatalogLoader::changed, this, &PickerProductsNotifier::update);
    update();
}

void PickerProductsNotifier::update()
{
    follow(m_source->state(), [](const QList<Product> &products) {
        std::vector<PickerProduct> out;
        out.reserve(size_t(products.size()));
        for (const Product &p : products)
            out.push_back(PickerProduct::fromProduct(p));
        return out;
    });
    emit changed();
}

const AsyncValue<std::vector<PickerProduct>> &PickerProductsNotifier::state()
{
    m_source->ensureBuilt();
    return m_state;
}

QCoro::Task<std::vector<PickerProduct>> PickerProductsNotifier::future()
{
    m_source->ensureBuilt();
    auto settling = m_source->settled();
    co_await settling;
    // A failed load reaches the caller as its stored exception; with neither error nor value the
    // result is an empty list.
    if (m_state.error)
        std::rethrow_exception(m_state.error);
    co_return m_state.value.value_or(std::vector<PickerProduct>{});
}

QCoro::Task<> PickerProductsNotifier::reloadPickerProducts()
{
    m_source->invalidate();
    auto settling = m_source->settled();
    co_await settling;
}

// ---- CatalogProviders -----------------------------------------------------------------------

CatalogProviders::CatalogProviders(std::function<ApiClient *()> client, CurrentShopProvider *shop,
                                   DataVersionProvider *versions, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_shop(shop), m_versions(versions)
{
}

// release() deletes nothing: the loaders are QObject children of this object, and ~QObject deletes
// them along with their derived children. Leaving ownership with the smart pointers as well could
// delete an object twice.
CatalogProviders::~CatalogProviders()
{
    // Derived values are children of their sources; let them go first.
    m_pickerProducts.release();
    m_maps.release();
    m_products.release();
    m_catalog.release();
    m_brands.release();
}

CurrentShopProvider *CatalogProviders::currentShop() const
{
    return m_shop.data();
}

DataVersionProvider *CatalogProviders::dataVersions() const
{
    return m_versions.data();
}

CatalogNotifier &CatalogProviders::catalogProvider()
{
    // Created on first use and parented to this object, so the returned reference is valid only
    // while this object lives.
    if (!m_catalog)
        m_catalog = std::make_unique<CatalogNotifier>(this);
    return *m_catalog;
}

ProductsNotifier &CatalogProviders::productsProvider()
{
    if (!m_products)
        m_products = std::make_unique<ProductsNotifier>(this);
    return *m_products;
}

BrandListNotifier &CatalogProviders::brandsProvider()
{
    if (!m_brands)
        m_brands = std::make_unique<BrandListNotifier>(this);
    return *m_brands;
}

CatalogAttributeMapsNotifier &CatalogProviders::catalogAttributeMapsProvider()
{
    // Going through catalogProvider() creates the source when needed, so the maps and the
    // catalogue share one loader and its requests.
    if (!m_maps)
        m_maps = std::make_unique<CatalogAttributeMapsNotifier>(&catalogProvider());
    return *m_maps;
}

PickerProductsNotifier &CatalogProviders::pickerProductsProvider()
{
    if (!m_pickerProducts)
        m_pickerProducts = std::make_unique<PickerProductsNotifier>(&productsProvider());
    return *m_pickerProducts;
}
