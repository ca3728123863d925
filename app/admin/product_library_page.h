#pragma once
// The product library ("产品库管理") and its batch change ("产品批量修改"): two tabs over one
// product list and one loader. Every change reloads the list and raises the shop's products
// data version.

#include "admin/product_library_rules.h"
#include "backoffice/backoffice_env.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class TextController;

class ProductLibraryPage : public QWidget {
    Q_OBJECT
public:
    explicit ProductLibraryPage(AdminEnv env, QWidget *parent = nullptr);

    const Json &products() const { return m_products; }
    bool loading() const { return m_loading; }
    std::optional<QString> loadError() const { return m_loadError; }
    const QStringList &styles() const { return m_styles; }
    const QSet<QString> &selectedIds() const { return m_selectedIds; }
    BatchForm &batchForm() { return m_batch; }
    QTabWidget *tabs() const { return m_tabs; }

    QCoro::Task<> loadLibraryProducts();
    QCoro::Task<> loadStyleOptions(bool force = false);
    QCoro::Task<> createLibraryProduct();
    QCoro::Task<> updateLibraryProduct(Json product);
    QCoro::Task<> deleteLibraryProduct(Json product);
    QCoro::Task<> applyProductBatchEdit();

    Json libraryFiltered() const;
    Json batchFiltered() const;

signals:
    void productsLoaded();
    void styleOptionsLoaded();
    void batchFinished();

private:
    QWidget *buildLibraryTab();
    QWidget *buildBatchTab();
    void render();
    void renderLibraryTable();
    void renderBatchTable();
    void syncFilterCombos();
    void syncBatchForm();
    QCoro::Task<bool> runProductRequest(QCoro::Task<> call, QString failureText, QString successText);
    QCoro::Task<> reloadLibraryAfterChange();
    QCoro::Task<std::optional<ProductEditResult>> openProductEdit(bool isNew, std::optional<Json> product);

    AdminEnv m_env;
    Json m_products = Json::array();
    bool m_loading = false;
    bool m_styleOptionsLoading = false;
    std::optional<QString> m_loadError;
    QStringList m_styles;
    QMap<QString, QStringList> m_stuffsByStyle;
    QString m_sourceFilter = QStringLiteral("all");
    QString m_libraryStyleFilter = kAllFilter;
    QString m_libraryStuffFilter = kAllFilter;
    QString m_batchStyleFilter = kAllFilter;
    QString m_batchStuffFilter = kAllFilter;
    QSet<QString> m_selectedIds;
    BatchForm m_batch;
    bool m_batchRunning = false;

    QTabWidget *m_tabs = nullptr;
    TextController *m_librarySearch = nullptr;
    TextController *m_batchSearch = nullptr;
    TextController *m_batchValue = nullptr;
    QLabel *m_libraryCount = nullptr;
    QLabel *m_batchCount = nullptr;
    QPushButton *m_refreshStyles = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_batchRefresh = nullptr;
    QComboBox *m_source = nullptr;
    QComboBox *m_libraryStyle = nullptr;
    QComboBox *m_libraryStuff = nullptr;
    QComboBox *m_batchStyle = nullptr;
    QComboBox *m_batchStuff = nullptr;
    QComboBox *m_scope = nullptr;
    QComboBox *m_target = nullptr;
    QComboBox *m_status = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_valueType = nullptr;
    QCheckBox *m_round = nullptr;
    QWidget *m_valueField = nullptr;
    QPushButton *m_apply = nullptr;
    QVBoxLayout *m_libraryBody = nullptr;
    QVBoxLayout *m_batchBody = nullptr;
};
