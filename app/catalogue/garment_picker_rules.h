#pragma once
// The garment picker's rules without any widget: category order, count-card filtering, product
// search and order, brand lists and labels, and the validation of a choice.

#include "catalogue/catalog_models.h"
#include "catalogue/usage_counts.h"
#include "catalogue/count_card_style_rules.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the picker hands back: texts under "id", "name", "unit", "color", "details", "parts",
// "effects" and "brand", in that order; the attribute texts exactly as typed.
struct PickedGarment {
    QString id;
    QString name;
    QString unit;
    QString color;
    QString details;
    QString parts;
    QString effects;
    QString brand;

    Json toJson() const;
    bool operator==(const PickedGarment &other) const = default;
};

// Category maps ordered by "od" descending (absent 0), then "name" ascending; children too.
Json sortCategoryMaps(const Json &list);
// No "parent_id" (absent or null). A category's "id" is read with jsonWholeAt, its "name" with
// stringAt (core/json_fields.h).
bool isRootCategory(const Json &category);

// The count-card view of a catalogue: which products, roots and sub-categories a card offers,
// and which styles it really pays for (the "次" badge).
struct CountCardView {
    bool active = false;
    CountCardStyleRules rules;
    QSet<QString> permittedStyles;             // trimmed styles of permitted products
    QHash<QString, QSet<QString>> permittedStuffs; // trimmed style -> trimmed stuffs
    QSet<QString> coveredStyles;               // countCardCoveredStyles

    static CountCardView build(const Json &card, const std::vector<PickerProduct> &products);
    bool permits(const PickerProduct &product) const;
    bool rootListed(const Json &root) const;
    bool subcategoryListed(const Json &root, const Json &child) const;
};

// Products pre-ordered once per catalogue, usage and sort flag, so that each keystroke's search
// and each style change only filters, keeping the order.
class ProductIndex {
public:
    void reset(std::vector<PickerProduct> products);
    // Orders by usage (when dynamicSort) then "od" descending, then name ascending.
    void reorder(const UsageCounts &productUsage, bool dynamicSort);
    // A count card's view hides what it does not permit; inactive shows everything.
    void setCountCard(const CountCardView *view);

    const std::vector<PickerProduct> &products() const { return m_products; }
    // The first product (of all, not restricted) with this id.
    const PickerProduct *findById(const QString &id) const;

    // Indexes into products(), in display order.
    std::vector<int> search(const QString &text) const;
    std::vector<int> byStyle(const QString &style, const QString &stuff) const;

private:
    std::vector<PickerProduct> m_products;
    std::vector<QString> m_lowerName, m_lowerCode, m_lowerPccode;
    std::vector<int> m_order;
    std::vector<char> m_permitted;
    QHash<QString, int> m_byId;
    // The last search, which a longer text narrows.
    mutable bool m_lastSearch = false;
    mutable QString m_lastQuery;
    mutable std::vector<int> m_lastResult;
};

// "品牌:" item of a remark, trimmed; empty when there is none.
QString brandFromRemark(const QString &remark);

// Whole numbers without decimals, others in shortest decimal form.
QString formatPlainNumber(double value);
// "¥1000–¥5000", "¥1000 起", "¥5000 内" or empty.
QString priceRangeText(const Brand &brand);

// Value name -> "+¥5" from the shop's priced attributes; the last label in the order colours,
// details, parts, effects wins for a name priced twice.
QHash<QString, QString> attributeSurchargeLabels(const CatalogAttributes &attributes);

// Brands of the server keyed by name (a repeat replaces the data and keeps the place), then the
// custom brand names not yet present.
QList<Brand> buildBrandList(const QList<Brand> &brands, const QStringList &customBrands);

// The toast that refuses a confirmation, or none when the choice may close the picker.
std::optional<QString> validateGarmentChoice(const PickerProduct *product, bool countCard,
                                             const QString &colorText);
