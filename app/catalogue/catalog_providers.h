#pragma once
// The catalogue held in memory for the whole application: three loaders that fetch from the
// server (attributes, products, brands) and two derived lists in the forms the pickers use.
// A loader reloads when the current shop changes, when the shop's data version of its kind is
// raised, and, when a picker asks, when its last load started more than 30 minutes ago.
// A rebuild started while a fetch is in flight supersedes it; the stale answer is dropped.

#include "catalogue/catalog_api.h"
#include "catalogue/catalog_models.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApiClient;
class CurrentShopProvider;
class DataVersionProvider;

// The provider layer's asynchronous value. While loading, the previous value stays readable.
template <class T>
struct AsyncValue {
    bool loading = true;
    std::optional<T> value;
    std::exception_ptr error; // the last build's failure (value is then the one before, if any)

    bool hasError() const { return !loading && error != nullptr; }
    bool hasData() const { return !loading && !error && value.has_value(); }
};

inline constexpr qint64 kCatalogStaleMicros = 1'800'000'000; // 30 minutes

class CatalogProviders;

// What the three loaders share: the kind word, the start time of the last load, the watches.
class CatalogLoader : public QObject {
    Q_OBJECT
public:
    CatalogLoader(QString kindWord, CatalogProviders *providers);

    const QString &kindWord() const { return m_kind; }
    // Microseconds since the epoch at which the last load started; none before the first.
    std::optional<qint64> fetchedAt() const { return m_fetchedAt; }
    // No load yet, or the last one started more than 30 minutes ago (exactly 30 is fresh).
    bool isCatalogStale() const;
    bool isLoading() const { return m_loading; }
    int buildCount() const { return m_builds; } // how many loads were started

    // First use builds; later calls do nothing.
    void ensureBuilt();
    // Throws the current build away and loads again.
    void invalidate();
    // Resolves once the loader is not loading (at once when it is not, or was never built).
    QCoro::Task<> settled();

signals:
    void changed();

protected:
    virtual QCoro::Task<> fetch(LoadTag build) = 0;
    void finish(const LoadTag &build); // ends loading for the current build and emits changed
    CatalogApi api() const;

    bool m_loading = true;

private:
    void build();
    void watchCatalogReload();
    void markCatalogFetched();

    QString m_kind;
    QPointer<CatalogProviders> m_providers;
    std::optional<qint64> m_fetchedAt;
    QString m_watchedKey; // the data-version key watched, empty without a shop
    bool m_built = false;
    LoadTags m_loads;
    int m_builds = 0;
};

template <class T>
class TypedCatalogLoader : public CatalogLoader {
public:
    using CatalogLoader::CatalogLoader;

    // The state; the first read builds the loader.
    const AsyncValue<T> &state()
    {
        ensureBuilt();
        return m_state;
    }
    // Waits for the end of the current load; gives the data or throws the failure.
    QCoro::Task<T> future()
    {
        ensureBuilt();
        auto settling = settled();
        co_await settling;
        if (m_state.error)
            std::rethrow_exception(m_state.error);
        co_return m_state.value.value_or(T{});
    }

protected:
    virtual QCoro::Task<T> fetchValue(CatalogApi api) = 0;

    QCoro::Task<> fetch(LoadTag build) override
    {
        m_state.loading = true;
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            // Starting the fetch can throw as well; that must end as an error, not as a load
            // that never finishes.
            auto task = fetchValue(api());
            result = co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!build)
            co_return; // superseded by a later build, or the loader is gone
        if (result) {
            m_state.value = std::move(result);
            m_state.error = nullptr;
        } else {
            m_state.error = failure;
        }
        m_state.loading = false;
        finish(build);
    }

    AsyncValue<T> m_state;
};

class CatalogNotifier : public TypedCatalogLoader<CatalogAttributes> {
public:
    explicit CatalogNotifier(CatalogProviders *providers)
        : TypedCatalogLoader(QStringLiteral("catalog"), providers) {}

protected:
    QCoro::Task<CatalogAttributes> fetchValue(CatalogApi api) override;
};

class ProductsNotifier : public TypedCatalogLoader<QList<Product>> {
public:
    explicit ProductsNotifier(CatalogProviders *providers)
        : TypedCatalogLoader(QStringLiteral("products"), providers) {}

protected:
    QCoro::Task<QList<Product>> fetchValue(CatalogApi api) override;
};

class BrandListNotifier : public TypedCatalogLoader<QList<Brand>> {
public:
    explicit BrandListNotifier(CatalogProviders *providers)
        : TypedCatalogLoader(QStringLiteral("brands"), providers) {}

protected:
    QCoro::Task<QList<Brand>> fetchValue(CatalogApi api) override;
};

// A list derived from a loader's value: loading while the source loads (the previous value kept),
// its error while the source failed.
template <class Source, class T>
class DerivedCatalogValue {
public:
    const AsyncValue<T> &state() const { return m_state; }

protected:
    void follow(const AsyncValue<Source> &source, const std::function<T(const Source &)> &convert)
    {
        if (source.loading) {
            m_state.loading = true;
            return;
        }
        m_state.loading = false;
        if (source.error) {
            m_state.error = source.error;
            return;
        }
        try {
            m_state.value = convert(source.value.value_or(Source{}));
            m_state.error = nullptr;
        } catch (...) {
            m_state.error = std::current_exception();
        }
    }

    AsyncValue<T> m_state;
};

class CatalogAttributeMapsNotifier : public QObject,
                                     public DerivedCatalogValue<CatalogAttributes, CatalogAttributeMaps> {
    Q_OBJECT
public:
    explicit CatalogAttributeMapsNotifier(CatalogNotifier *source);

    const AsyncValue<CatalogAttributeMaps> &state();
    QCoro::Task<CatalogAttributeMaps> future();
    // Invalidates the catalogue, shows loading with the previous value, stores the new value or
    // the error. Never throws.
    QCoro::Task<> reloadCatalogAttributeMaps();

signals:
    void changed();

private:
    void update();
    CatalogNotifier *m_source;
};

class PickerProductsNotifier : public QObject,
                               public DerivedCatalogValue<QList<Product>, std::vector<PickerProduct>> {
    Q_OBJECT
public:
    explicit PickerProductsNotifier(ProductsNotifier *source);

    const AsyncValue<std::vector<PickerProduct>> &state();
    QCoro::Task<std::vector<PickerProduct>> future();
    // Invalidates the products, shows loading with the previous value, stores the new value or
    // the error. Never throws.
    QCoro::Task<> reloadPickerProducts();

signals:
    void changed();

private:
    void update();
    ProductsNotifier *m_source;
};

// The five providers, created on first use and kept for the life of the application scope.
class CatalogProviders : public QObject {
    Q_OBJECT
public:
    // `client` is the app-wide client (the catalogue API is built over whichever is current);
    // `shop` and `versions` may be null (no shop: nothing is watched).
    CatalogProviders(std::function<ApiClient *()> client, CurrentShopProvider *shop,
                     DataVersionProvider *versions, QObject *parent = nullptr);
    ~CatalogProviders() override;

    CatalogNotifier &catalogProvider();
    ProductsNotifier &productsProvider();
    BrandListNotifier &brandsProvider();
    CatalogAttributeMapsNotifier &catalogAttributeMapsProvider();
    PickerProductsNotifier &pickerProductsProvider();

    CurrentShopProvider *currentShop() const;
    DataVersionProvider *dataVersions() const;
    CatalogApi catalogApi() const { return CatalogApi(m_client()); }

private:
    std::function<ApiClient *()> m_client;
    QPointer<CurrentShopProvider> m_shop;
    QPointer<DataVersionProvider> m_versions;
    std::unique_ptr<CatalogNotifier> m_catalog;
    std::unique_ptr<ProductsNotifier> m_products;
    std::unique_ptr<BrandListNotifier> m_brands;
    std::unique_ptr<CatalogAttributeMapsNotifier> m_maps;
    std::unique_ptr<PickerProductsNotifier> m_pickerProducts;
};

// When the loader is stale, invalidates it so that it loads again; returns without waiting.
void refreshCatalogIfStale(CatalogLoader &loader);
