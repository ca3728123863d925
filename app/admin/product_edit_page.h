#pragma once
// The product form ("新增产品" / "编辑产品"), pushed over the product library and awaited: it
// closes with a ProductEditResult once its checks pass, with nothing when the user leaves it.

#include "admin/product_library_rules.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class TextController;

class ProductEditPage : public QWidget {
    Q_OBJECT
public:
    ProductEditPage(bool isNew, std::optional<Json> product, QStringList styleOptions,
                    QMap<QString, QStringList> stuffOptionsByStyle, QWidget *parent = nullptr);

    const ProductEditForm &form() const { return m_form; }
    // Runs the checks; closes the page with the answer when they pass.
    void submit();

private:
    void syncCategoryControls();
    ProductEditForm m_form;
    TextController *m_name;
    TextController *m_price;
    TextController *m_advPrice;
    TextController *m_eta;
    QLineEdit *m_unit = nullptr;
    QComboBox *m_style = nullptr;
    QComboBox *m_stuff = nullptr;
    QLabel *m_styleHelp = nullptr;
    QLabel *m_stuffHelp = nullptr;
};
