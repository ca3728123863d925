#pragma once
// The product library ("产品库管理") and its batch change ("产品批量修改"): two tabs over one
// product list and one loader, which the page holds. Every change reloads the list and raises the
// shop's products data version.

#include "admin/product_library_rules.h"
#include "backoffice/backoffice_env.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QWidget>

class ProductBatchTab;
class ProductLibraryTab;
class QTabWidget;

class ProductLibraryPage : public QWidget {
    Q_OBJECT
public:
    explicit ProductLibraryPage(AdminEnv env, QWidget *parent = nullptr);

    const AdminEnv &env() const { return m_env; }
    const Json &products() const { return m_products; }
    bool loading() const { return m_loading; }
    bool styleOptionsLoading() const { return m_styleOptionsLoading; }
    std::optional<QString> loadError() const { return m_loadError; }
    const QStringList &styles() const { return m_styles; }
    const QMap<QString, QStringList> &stuffsByStyle() const { return m_stuffsByStyle; }
    const QSet<QString> &selectedIds() const;
    BatchForm &batchForm();
    QTabWidget *tabs() const { return m_tabs; }

    QCoro::Task<> loadLibraryProducts();
    QCoro::Task<> loadStyleOptions(bool force = false);
    QCoro::Task<> createLibraryProduct();
    QCoro::Task<> updateLibraryProduct(Json product);
    QCoro::Task<> deleteLibraryProduct(Json product);
    QCoro::Task<> applyProductBatchEdit();
    // After a change: the list again, then the shop's products data version raised.
    QCoro::Task<> reloadLibraryAfterChange();

    Json libraryFiltered() const;
    Json batchFiltered() const;

signals:
    void productsLoaded();
    void styleOptionsLoaded();
    void batchFinished();

private:
    void render();

    AdminEnv m_env;
    Json m_products = Json::array();
    bool m_loading = false;
    bool m_styleOptionsLoading = false;
    std::optional<QString> m_loadError;
    QStringList m_styles;
    QMap<QString, QStringList> m_stuffsByStyle;

    QTabWidget *m_tabs = nullptr;
    ProductLibraryTab *m_library = nullptr;
    ProductBatchTab *m_batch = nullptr;
};
