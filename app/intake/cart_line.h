#pragma once
// A garment collected for a member card becomes a cart line: a JSON map with its keys in a fixed
// order, which the intake tab, the add-garments page, the customer display, the stash and the
// order submission all read. CartPricer fills it from the catalogue product, the card's rate or
// count-card cost, the fixed-price choice and the priced attributes.

#include "catalogue/catalog_models.h"
#include "core/json.h"
#include "catalogue/count_card_style_rules.h"
#include "server/session_models.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using CartLines = std::vector<Json>;

inline constexpr const char *kPriceTypeStandard = "标准价";
inline constexpr const char *kPriceTypeFixed = "一口价";
inline constexpr const char *kPriceTypeFreeTimes = "计次抵扣";

// Whether count-card uses pay for the product (its standard price, whatever the fine-wash choice).
bool countCardCovers(const CountCardStyleRules &rules, const PickerProduct &product);

// The card, the product list and the catalogue of one moment. The catalogue's price map and the
// card's style rules are worked out once per pricer, so a whole cart reprices in one pass.
class CartPricer {
public:
    // card: the selected card's map (null for none); catalog: none while it loads or failed.
    CartPricer(const Json &card, const QList<PickerProduct> &products,
               const CatalogAttributes *catalog);

    // Surcharge entries {"type", "name", "price"} of the choice's priced colours, details,
    // parts and effects, in that order.
    Json attributeSurcharges(const Json &choice) const;

    // The cart line of a choice from the garment picker or photo intake (keys "id", "color",
    // "details", "parts", "effects", optionally "brand" and "photo_local_path"), keeping the
    // quantity, fine wash, fixed price, adjustment, remark and photo of `previous` (a map, or null).
    // None when the product is not in the product list.
    std::optional<Json> buildCartLine(const Json &choice, const Json &previous = Json()) const;

private:
    const PickerProduct *findProduct(const Json &id) const;

    QList<PickerProduct> m_products; // implicitly shared, not copied
    std::vector<std::pair<QStringView, qsizetype>> m_productIndex; // ids sorted, list order kept
    bool m_hasCatalog = false;
    // Surcharges by attribute kind (colour, detail, part, effect): value names in UTF-8, sorted.
    using PriceTable = std::vector<std::pair<std::string, double>>;
    PriceTable m_prices[4];
    bool m_countCard;
    CountCardStyleRules m_rules;
    double m_rate;
    double m_useCost;
};

// The refusal of a price below the member guide price (base × card rate), or none when it passes.
// forbidBelowGuide: the current shop forbids such prices (false when no shop is selected).
// label: the garment's name between "「" and "」"; final: the unit price the cashier set.
std::optional<QString> guidePriceRefusal(const Json &card, bool forbidBelowGuide, double base,
                                         bool fixed, const QString &label, double final,
                                         bool freeTimes = false);

// guidePriceRefusal, showing the refusal through `showToast`; true when the price is refused.
bool checkGuidePrice(const Json &card, bool forbidBelowGuide, double base, bool fixed,
                     const QString &label, double final, bool freeTimes,
                     const std::function<void(const QString &)> &showToast);

// The same, for the current shop (none before a shop is chosen: every price passes).
bool checkGuidePrice(const Json &card, const Shop *currentShop, double base, bool fixed,
                     const QString &label, double final, bool freeTimes,
                     const std::function<void(const QString &)> &showToast);
