/*
 * Owns the product list, the style options and their loading state, which its two tabs draw from.
 * Loads change this state, redraw both tabs through render() and then emit a signal. The style
 * options are loaded first and the products after them, and a change made to the library is
 * followed by reloadLibraryAfterChange(), which also bumps the products version in the
 * environment.
 */
#include "admin/product_library_page.h"

#include "admin/catalogue_admin_api.h"
#include "admin/product_batch_tab.h"
#include "admin/product_library_tab.h"
#include "backoffice/backoffice_requests.h"
#include "catalogue/catalog_providers.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

ProductLibraryPage::ProductLibraryPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("productLibraryPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("productTabs"));
    m_library = new ProductLibraryTab(this);
    m_batch = new ProductBatchTab(this);
    m_tabs->addTab(m_library, QStringLiteral("产品库管理"));
    m_tabs->addTab(m_batch, QStringLiteral("产品批量修改"));
    column->addWidget(m_tabs);
    // Both tabs must exist by now, as render() calls into each of them.
    render();
    // Loading starts from the event loop, after the constructor has returned, so the caller can
    // place the page before Overlay::of(this) looks for its overlay.
    QTimer::singleShot(0, this, [this] {
        // The page is passed as a parameter, not captured: parameters are copied into the
        // coroutine's frame, while captures would go with the temporary lambda at the first
        // suspension.
        spawnGuarded([](QPointer<ProductLibraryPage> page) -> QCoro::Task<> {
            auto styles = page->loadStyleOptions(false);
            co_await styles;
            if (!page)
                co_return;
            auto products = page->loadLibraryProducts();
            co_await products;
        }(this));
    });
}

const QSet<QString> &ProductLibraryPage::selectedIds() const { return m_batch->selectedIds(); }

BatchForm &ProductLibraryPage::batchForm() { return m_batch->form(); }

Json ProductLibraryPage::libraryFiltered() const { return m_library->filtered(); }

Json ProductLibraryPage::batchFiltered() const { return m_batch->filtered(); }

// This and the following forwarders are no coroutines themselves; they hand on the tab's task for
// the caller to await.
QCoro::Task<> ProductLibraryPage::createLibraryProduct() { return m_library->createLibraryProduct(); }

QCoro::Task<> ProductLibraryPage::updateLibraryProduct(Json product) { return m_library->updateLibraryProduct(std::move(product)); }

QCoro::Task<> ProductLibraryPage::deleteLibraryProduct(Json product) { return m_library->deleteLibraryProduct(std::move(product)); }

QCoro::Task<> ProductLibraryPage::applyProductBatchEdit() { return m_batch->applyProductBatchEdit(); }

void ProductLibraryPage::render()
{
    m_library->render();
    m_batch->render();
}

QCoro::Task<> ProductLibraryPage::loadLibraryProducts()
{
    QPointer<ProductLibraryPage> self(this);
    if (!m_env.hasShop()) {
        m_loading = false;
        m_products = Json::array();
        m_loadError = QStringLiteral("未选择门店");
        render();
        emit productsLoaded();
        co_return;
    }
    m_loading = true;
    // The old error is dropped and the loading state drawn before the request goes out; the
    // previous products stay in m_products until an answer replaces them.
    m_loadError.reset();
    render();
    try {
        CatalogueAdminApi api(m_env.client);
        auto task = api.listLibraryProducts();
        Json products = co_await task;
        if (!self)
            co_return;
        m_products = std::move(products);
        m_loading = false;
        // Only a successful load trims the ticks. After a failure the old products and their ticks
        // remain, next to m_loadError.
        m_batch->keepSelectedOf(m_products);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_loading = false;
        m_loadError = errorTextForm(error);
        Overlay::toast(this, QStringLiteral("加载产品库失败"));
    }
    render();
    emit productsLoaded();
}

QCoro::Task<> ProductLibraryPage::loadStyleOptions(bool force)
{
    QPointer<ProductLibraryPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    m_styleOptionsLoading = true;
    render();
    try {
        // The throw sends a missing catalogue down the same path as a failed load: a message, the
        // earlier options kept, and the loading flag cleared below.
        if (!m_env.catalogue)
            throw std::runtime_error("catalogue unavailable");
        CatalogNotifier &catalog = m_env.catalogue->catalogProvider();
        // Has to come before future(), so that a forced load does not get the attributes already
        // held.
        if (force)
            catalog.invalidate();
        auto future = catalog.future();
        const CatalogAttributes attributes = co_await future;
        if (!self)
            co_return;
        const ProductStyleOptions options = buildProductStyleOptions(attributes.categories);
        m_styles = options.styles;
        m_stuffsByStyle = options.stuffsByStyle;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        showFailure(overlay, QStringLiteral("加载款式分类失败: "), error);
    }
    m_styleOptionsLoading = false;
    render();
    emit styleOptionsLoaded();
}

QCoro::Task<> ProductLibraryPage::reloadLibraryAfterChange()
{
    QPointer<ProductLibraryPage> self(this);
    // A copy, so that the version can still be bumped if the page is destroyed during the reload.
    // loadLibraryProducts() handles std::exception itself, so the bump also follows a failed load.
    AdminEnv env = m_env;
    QPointer<Overlay> overlay = Overlay::of(this);
    try {
        if (self) {
            auto load = self->loadLibraryProducts();
            co_await load;
        }
        env.bumpProductsVersion();
    } catch (...) {
        if (overlay)
            overlay->showToast(QStringLiteral("操作成功，但刷新列表失败，请手动刷新"));
    }
}
