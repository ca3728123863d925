#pragma once
// The garment picker's page state without any widget: the category tree and the walk through
// it, the products on show, the chosen product and the five value fields, the shop's own values
// (settings store) and how often things were chosen (preferences store). The page shows it and
// calls its operations; tests drive it without a window.

#include "catalogue/catalog_models.h"
#include "catalogue/garment_picker_rules.h"
#include "catalogue/usage_counts.h"
#include "core/json.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

class CollectDynamicSortNotifier;
class TextController;

class GarmentPickerState : public QObject {
    Q_OBJECT
public:
    // `card` is the intake tab's selected card map (null for none); `line` the cart line being
    // edited, or none when adding. `dynamicSort` may be null (ordering by use is then off).
    GarmentPickerState(Json card, std::optional<Json> line, CollectDynamicSortNotifier *dynamicSort,
                       QObject *parent = nullptr);
    ~GarmentPickerState() override;

    bool isCountCard() const { return m_countCard; }
    bool isEditing() const { return m_line.has_value(); }
    bool dynamicSortOn() const;

    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }
    bool isRefreshing() const { return m_refreshing; }
    void setRefreshing(bool refreshing) { m_refreshing = refreshing; }

    // The loaded catalogue in place of the previous one, then the starting selection: the first
    // category when adding, the edited line when editing. False when the edited line's product
    // is not in the list (nothing is selected then).
    bool applyCatalogue(const CatalogAttributeMaps &maps, const std::vector<PickerProduct> &products);
    // A new product list under the same category tree.
    void takeProducts(const std::vector<PickerProduct> &products);

    // Walking the tree. Choosing a category selects its first listed sub-category; each step
    // empties the search and drops the selected product.
    void selectCategory(qint64 id);
    void selectSubcategory(qint64 id);
    void searchProducts(const QString &text);
    // Indexes into products() of what the product grid shows, in display order: the search's
    // hits across all categories, else the products of the selected category and sub-category.
    std::vector<int> visibleRows();
    const std::vector<PickerProduct> &products() const { return m_index.products(); }

    // Choosing. A product resets the colour ("无" for a virtual one) and the three multi-value
    // fields, keeps the brand, and is counted. A colour replaces the field; a detail, part or
    // effect toggles its parts in the field; both are counted.
    void chooseProduct(const PickerProduct &product);
    void chooseAttribute(const QString &kind, const QString &value);
    // The brand field takes the name; gives the brand to warn about when it carries a price.
    std::optional<Brand> selectBrand(const QString &name, const QList<Brand> &serverBrands);
    // The result of the page, or the toast that refuses it.
    std::variant<PickedGarment, QString> garmentChoice() const;

    // The values the grids offer.
    QStringList attributeOptions(const QString &kind) const; // "color", "detail", "part", "effect"
    QList<Brand> brandList(const QList<Brand> &serverBrands) const;

    // The two memories, read at the start and written through at every change.
    void loadCustomOptions();
    void loadUsageCounts();
    enum class AddResult { Added, AlreadyPresent, Empty };
    // The trimmed text appended to the kind's custom values unless that list already holds it.
    AddResult addCustomOption(const QString &kind, const QString &text);
    void removeCustomOption(const QString &kind, const QString &value);

    const Json &rootList() const { return m_roots; }
    const Json &subcategories() const { return m_subcategories; }
    std::optional<qint64> selectedCategoryId() const { return m_categoryId; }
    std::optional<qint64> selectedSubcategoryId() const { return m_subcategoryId; }
    const std::optional<PickerProduct> &selectedProduct() const { return m_selected; }
    const QString &searchText() const { return m_searchText; }
    bool hasCountBadge(const Json &root) const;
    const CustomOptions &customValues() const { return m_custom; }
    const UsageCounts &usage(const QString &kind) const; // the kinds above and "product"
    // The value fields ("color", "detail", "part", "effect", "brand") and the search box.
    TextController *field(const QString &kind) const { return m_fields.value(kind); }
    TextController *searchField() const { return m_search; }

signals:
    void customValuesChanged();
    void usageChanged(const QString &kind);

private:
    Json findTreeEntry(qint64 id) const;
    void persistCustomOptions();
    void bumpProductUsage(const PickerProduct &product);
    void bumpAttributeUsage(const QString &kind, const QStringList &values);

    QPointer<CollectDynamicSortNotifier> m_dynamicSort;
    const Json m_card;
    const std::optional<Json> m_line;
    const bool m_countCard;

    Json m_tree = Json::array();
    Json m_roots = Json::array();
    Json m_subcategories = Json::array();
    QHash<QString, Json> m_attributes; // kind -> the catalogue's list
    std::optional<qint64> m_categoryId, m_subcategoryId;
    CustomOptions m_custom;
    QHash<QString, UsageCounts> m_usage;
    ProductIndex m_index;
    CountCardView m_countView;
    bool m_orderDirty = true;
    bool m_orderedWithDynamic = false;
    std::optional<PickerProduct> m_selected;
    QString m_searchText;
    bool m_loading = true;
    bool m_refreshing = false;
    QHash<QString, TextController *> m_fields;
    TextController *m_search = nullptr;
};
