#pragma once
// The tab "产品库管理" of the product library page: the list with its search, range and category
// filters, and the product form for a new product or a change, and the deletion.

#include "admin/product_library_rules.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class ProductLibraryPage;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

class ProductLibraryTab : public QWidget {
    Q_OBJECT
public:
    explicit ProductLibraryTab(ProductLibraryPage *page);

    Json filtered() const;
    void render();

    QCoro::Task<> createLibraryProduct();
    QCoro::Task<> updateLibraryProduct(Json product);
    QCoro::Task<> deleteLibraryProduct(Json product);

private:
    void renderTable();
    // The form of a new product (none) or of a change, then its request.
    QCoro::Task<> submitProductForm(std::optional<Json> product);
    // Runs the request under the loading layer; a toast of its failure, or of its success and the
    // list again.
    QCoro::Task<> runProductRequest(QCoro::Task<> call, QString loadingText, QString failureText, QString successText);
    QCoro::Task<std::optional<ProductEditResult>> openProductEdit(bool isNew, std::optional<Json> product);

    ProductLibraryPage *m_page;
    QString m_sourceFilter = QStringLiteral("all");
    QString m_styleFilter = kAllFilter;
    QString m_stuffFilter = kAllFilter;
    TextController *m_search = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_refreshStyles = nullptr;
    QPushButton *m_refresh = nullptr;
    QComboBox *m_source = nullptr;
    QComboBox *m_style = nullptr;
    QComboBox *m_stuff = nullptr;
    QVBoxLayout *m_body = nullptr;
};
