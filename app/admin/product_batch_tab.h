#pragma once
// The tab "产品批量修改" of the product library page: the products ticked or filtered, and one
// change of price, fine-wash price, washing time or status sent for all of them, after the
// cashier confirmed its sentence.

#include "admin/product_library_rules.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

class ProductLibraryPage;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

class ProductBatchTab : public QWidget {
    Q_OBJECT
public:
    explicit ProductBatchTab(ProductLibraryPage *page);

    const QSet<QString> &selectedIds() const { return m_selectedIds; }
    BatchForm &form() { return m_batch; }
    Json filtered() const;
    // A reloaded list keeps only the ticks of the products it still holds.
    void keepSelectedOf(const Json &products);
    void render();

    QCoro::Task<> applyProductBatchEdit();

private:
    void renderTable();
    void syncForm();
    void syncFilters();

    ProductLibraryPage *m_page;
    QString m_styleFilter = kAllFilter;
    QString m_stuffFilter = kAllFilter;
    QSet<QString> m_selectedIds;
    BatchForm m_batch;
    bool m_running = false;

    TextController *m_search = nullptr;
    TextController *m_value = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_refresh = nullptr;
    QComboBox *m_style = nullptr;
    QComboBox *m_stuff = nullptr;
    QComboBox *m_scope = nullptr;
    QComboBox *m_target = nullptr;
    QComboBox *m_status = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_valueType = nullptr;
    QCheckBox *m_round = nullptr;
    QWidget *m_valueField = nullptr;
    QPushButton *m_apply = nullptr;
    QVBoxLayout *m_body = nullptr;
};
