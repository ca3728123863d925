#pragma once
// The rules of the product library, its batch change and the product form, apart from the
// widgets: the 大类/小类 options from the catalogue tree, the filters, the batch request and its
// sentence, and the form's checks and answer.

#include "core/json.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

struct Category;

inline const QString kAllFilter = QStringLiteral("__all__");

struct ProductStyleOptions {
    QStringList styles;
    QMap<QString, QStringList> stuffsByStyle;
};

bool isClassCategory(const Category &node);
bool isTopCategoryNode(const Category &node);
ProductStyleOptions buildProductStyleOptions(const QList<Category> &categories);

// The id's text form, untrimmed; none when "id" is missing.
std::optional<QString> productIdText(const Json &product);
// "eta_hours" and friends: two decimals, then trailing zeros and point removed.
QString hoursText(const Json &value);

// The library tab's filter; `source` is "all", "system" or "custom".
Json filterLibraryProducts(const Json &products, const QString &source, const QString &style, const QString &stuff,
                           const QString &search);
// The batch tab's filter (no source filter).
Json filterBatchProducts(const Json &products, const QString &style, const QString &stuff, const QString &search);
// Distinct non-empty "stuff" texts of the products of that 大类 (all while it is __all__), sorted.
QStringList stuffChoices(const Json &products, const QString &styleFilter);
// Distinct non-empty "style" texts, sorted.
QStringList styleChoices(const Json &products);

struct BatchForm {
    QString scope = QStringLiteral("selected");
    QString target = QStringLiteral("price");
    QString mode = QStringLiteral("increase");
    QString status = QStringLiteral("正常");
    QString value = QStringLiteral("0");
    QString valueType = QStringLiteral("int");
    bool round = true;
};

// The check of "数值"; the toast text of a failure, none when it passes (or is not used).
std::optional<QString> validateBatchValue(const BatchForm &form);
QString describeProductBatchEdit(const BatchForm &form);
// The request body: the ticked ids for the selected scope, only the filters for the filtered one
// (the server applies them to the library itself).
Json buildBatchBody(const BatchForm &form, const QStringList &selectedIds, const QString &styleFilter,
                    const QString &stuffFilter, const QString &search);

struct ProductEditResult {
    QString name;
    double price = 0;
    std::optional<double> advPrice;
    std::optional<double> etaHours;
    QString unit;
    QString style;
    QString stuff;
};
// The create and update body.
Json productBody(const ProductEditResult &result);

const QStringList &commonProductUnits();

// The form's values while it is open.
struct ProductEditForm {
    QString name;
    QString price;
    QString advPrice;
    QString etaHours;
    QString unit;
    std::optional<QString> style;
    std::optional<QString> stuff;
    QStringList styleOptions;
    QMap<QString, QStringList> stuffOptionsByStyle;

    // Fills the form for a new product (none) or from a product map, then picks the defaults.
    static ProductEditForm init(const std::optional<Json> &product, const QStringList &styleOptions,
                                const QMap<QString, QStringList> &stuffOptionsByStyle);
    QStringList productStyleOptions() const;
    QStringList productStuffOptions() const;
    void pickDefaultProductCategory();
    // A change of 大类: keeps a chosen 小类, else the first of the new list.
    void chooseStyle(const QString &style);
};

// Either the answer or the text of the first refused field.
std::variant<ProductEditResult, QString> validateProductForm(const ProductEditForm &form);
// The unit filters: whitespace dropped, cut to 5 characters.
QString filterUnitInput(const QString &text);
