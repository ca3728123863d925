/*
 * Holds the cart behind the page: lines brought in and lines added, addressed by one running
 * position, plus the selected position and its editor values. Selecting a line loads the editor
 * values, the page changes them, and rebuilding writes them back and prices the line again.
 * Pricing goes through a lazily built pricer fed from a cached product list, so both caches must
 * be dropped when their source changes. The refusal checks change nothing and return the text to
 * show, so they belong before the change they judge.
 */
#include "add_garments/add_garments_state.h"

#include "camera/photo_intake_lines.h"
#include "catalogue/catalog_providers.h"
#include "catalogue/count_card_style_rules.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "intake/pricing.h"
#include "server/current_shop_provider.h"

#include <cmath>

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be private to this file.
const QString kBadUnitPriceText = QStringLiteral("单价无效：请输入不小于 0、最多两位小数的金额");

namespace {

// The choice of a line as the pricer takes it: its product and attributes as texts.
Json choiceOf(const Json &line)
{
    // Quantity, remark and the wash and price flags are left out; callers that want them kept hand
    // the pricer the previous line as well.
    Json choice = Json::object();
    for (const char *key : {"id", "color", "details", "parts", "effects"})
        choice[key] = textAt(line, key).toStdString();
    return choice;
}

// A unit price the line may take: a finite amount of 0 or more (cents are rounded).
bool acceptableUnitPrice(double value)
{
    return std::isfinite(value) && value >= 0;
}

} // namespace

TypedPrice readTypedPrice(const QString &typed, double base, double adjustment)
{
    // With base 20 and adjustment -2, "18" gives -2 again and is kept, while "25" becomes an
    // adjustment of 5. An empty field restores the text when there is no adjustment to take off.
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return adjustment != 0 ? TypedPrice{TypedPrice::adjust, 0} : TypedPrice{TypedPrice::restore};
    bool readable = false;
    const double price = text.toDouble(&readable);
    if (!readable)
        return {TypedPrice::restore};
    if (!acceptableUnitPrice(price))
        return {TypedPrice::refuse};
    const double wanted = roundMoney(price - base);
    if (std::fabs(wanted - adjustment) < 0.005)
        return {TypedPrice::keep};
    return {TypedPrice::adjust, wanted};
}

// With position 4 selected, removing 2 moves the selection to 3, while removing 6 leaves it at 4.
std::optional<int> selectionAfterRemoval(std::optional<int> selected, int removed)
{
    if (!selected || *selected == removed)
        return std::nullopt;
    return *selected > removed ? *selected - 1 : *selected;
}

double poleAmount(const CartLines &existing, const CartLines &added)
{
    // Both sums run over all lines and are rounded once at the end, so rounding errors do not
    // build up per line. Tags of 30 and 45 with one discount of 5 show 70.
    double tags = 0;
    double discounts = 0;
    for (const CartLines *lines : {&existing, &added}) {
        for (const Json &line : *lines) {
            if (!line.is_object())
                continue;
            tags += lenientDoubleAt(line, "tagAmount");
            discounts += lenientDoubleAt(line, "discount");
        }
    }
    return roundMoney(tags - discounts);
}

AddGarmentsState::AddGarmentsState(Json card, CartLines lines, CatalogProviders *catalogue, CurrentShopProvider *shop)
    : m_card(std::move(card)), m_catalogue(catalogue), m_shop(shop), m_existing(std::move(lines))
{
}

AddGarmentsState::~AddGarmentsState() = default;

bool AddGarmentsState::countCard() const
{
    return isCountCard(m_card);
}

const Shop *AddGarmentsState::shop() const
{
    // The pointer leads into the provider's own value, so each rule fetches it anew instead of
    // keeping it.
    return m_shop && m_shop->value() ? &*m_shop->value() : nullptr;
}

CartLines AddGarmentsState::allLines() const
{
    CartLines all;
    all.reserve(m_existing.size() + m_added.size());
    all.insert(all.end(), m_existing.begin(), m_existing.end());
    all.insert(all.end(), m_added.begin(), m_added.end());
    return all;
}

const Json *AddGarmentsState::lineAt(int position) const
{
    if (position < 0)
        return nullptr;
    const size_t p = size_t(position);
    if (p < m_existing.size())
        return &m_existing[p];
    if (p - m_existing.size() < m_added.size())
        return &m_added[p - m_existing.size()];
    return nullptr;
}

Json *AddGarmentsState::mutableLineAt(int position)
{
    // The cast is sound because this method is non-const, so the line found belongs to a
    // modifiable cart.
    return const_cast<Json *>(lineAt(position));
}

std::optional<Json> AddGarmentsState::selectedLine() const
{
    if (!m_selected)
        return std::nullopt;
    const Json *line = lineAt(*m_selected);
    if (!line || !line->is_object())
        return std::nullopt;
    return *line;
}

const QList<PickerProduct> &AddGarmentsState::products() const
{
    // An empty result is cached too, so productsChanged() has to run once the products arrive or
    // the list stays empty.
    if (!m_products) {
        QList<PickerProduct> list;
        if (m_catalogue) {
            // An empty list while the products load or after a failed load: lines are then kept
            // with their stored amounts rather than priced from a list that may be stale.
            const auto &state = m_catalogue->pickerProductsProvider().state();
            if (state.hasData())
                list = QList<PickerProduct>(state.value->begin(), state.value->end());
        }
        m_products = std::move(list);
    }
    return *m_products;
}

void AddGarmentsState::productsChanged()
{
    // The pricer was built from this list, so it has to go along with it.
    m_products.reset();
    m_pricer.reset();
}

void AddGarmentsState::pricesChanged()
{
    // The product list stays cached; only the pricer is built again, with the catalogue attributes
    // read afresh.
    m_pricer.reset();
}

const CartPricer &AddGarmentsState::pricer() const
{
    if (!m_pricer) {
        const CatalogAttributes *catalog = nullptr;
        if (m_catalogue) {
            const auto &state = m_catalogue->catalogProvider().state();
            // Any present value is enough here, unlike the product list, which asks for hasData().
            // Without one the pricer gets a null catalogue.
            if (state.value)
                catalog = &*state.value;
        }
        m_pricer = std::make_unique<CartPricer>(m_card, products(), catalog);
    }
    return *m_pricer;
}

std::optional<PickerProduct> AddGarmentsState::productOf(const Json &line) const
{
    const QString id = textAt(line, "id");
    for (const PickerProduct &product : products())
        if (product.id == id)
            return product;
    return std::nullopt;
}

std::optional<PickerProduct> AddGarmentsState::selectedProduct() const
{
    const std::optional<Json> line = selectedLine();
    return line ? productOf(*line) : std::nullopt;
}

double AddGarmentsState::basePrice() const
{
    const std::optional<PickerProduct> product = selectedProduct();
    if (!product)
        return 0;
    return fineWash ? product->advPrice : product->price;
}

QString AddGarmentsState::productLabel() const
{
    const std::optional<PickerProduct> product = selectedProduct();
    return QStringLiteral("「") + (product ? product->name : QString()) + QStringLiteral("」");
}

std::optional<PickerProduct> AddGarmentsState::select(int position)
{
    const Json *line = lineAt(position);
    if (!line || !line->is_object())
        return std::nullopt;
    std::optional<PickerProduct> product = productOf(*line);
    if (!product)
        return std::nullopt;
    // Position and editor values change together, after every check has passed. rebuildSelected()
    // writes these values into the selected line, so leftovers from another line would end up in
    // this one.
    m_selected = position;
    fineWash = flagAt(*line, "is_adv_wash");
    fixedPrice = flagAt(*line, "is_fixed_price");
    adjustment = lenientDoubleAt(*line, "adjust_price");
    return product;
}

bool AddGarmentsState::rebuildSelected(long long quantity, const QString &remark)
{
    Json *entry = m_selected ? mutableLineAt(*m_selected) : nullptr;
    if (!entry || !entry->is_object())
        return false;
    Json previous = *entry;
    previous["quantity"] = quantity;
    previous["is_adv_wash"] = fineWash;
    previous["is_fixed_price"] = fixedPrice;
    previous["adjust_price"] = adjustment;
    previous["remark"] = remark.toStdString();
    // When the pricer cannot build the line, the copy is stored instead: it has the new quantity,
    // flags and remark but keeps its old amounts.
    std::optional<Json> rebuilt = pricer().buildCartLine(choiceOf(previous), previous);
    *entry = rebuilt ? std::move(*rebuilt) : std::move(previous);
    return true;
}

int AddGarmentsState::addCopiesOfSelected(int count)
{
    // This is a copy, so growing the added lines below cannot disturb the source. Copies go to the
    // end, which leaves the selected position valid.
    const std::optional<Json> line = selectedLine();
    if (!line)
        return 0;
    int built = 0;
    for (int i = 0; i < count; ++i) {
        Json previous = *line;
        previous["quantity"] = 1;
        if (std::optional<Json> copy = pricer().buildCartLine(choiceOf(*line), previous)) {
            m_added.push_back(std::move(*copy));
            ++built;
        }
    }
    return built;
}

bool AddGarmentsState::removeSelectedAdded()
{
    if (!m_selected)
        return false;
    // With 2 existing lines, selected position 3 gives index 1. A selected existing line gives a
    // negative index and is not removed.
    const int p = *m_selected - int(m_existing.size());
    if (p < 0 || p >= int(m_added.size()))
        return false;
    m_added.erase(m_added.begin() + p);
    m_selected.reset();
    return true;
}

bool AddGarmentsState::addChoice(const Json &choice)
{
    std::optional<Json> line = pricer().buildCartLine(choice);
    if (!line)
        return false;
    m_added.push_back(std::move(*line));
    return true;
}

bool AddGarmentsState::replaceWithChoice(int position, const Json &choice)
{
    Json *entry = mutableLineAt(position);
    if (!entry || !entry->is_object())
        return false;
    // The old line goes in as the previous one, and a failed build leaves it untouched. Editor
    // values are not reloaded, so a caller replacing the selected line has to select it again.
    std::optional<Json> line = pricer().buildCartLine(choice, *entry);
    if (!line)
        return false;
    *entry = std::move(*line);
    return true;
}

int AddGarmentsState::addPhotoResults(const Json &results)
{
    Json maps = Json::array();
    for (const Json &element : results)
        if (element.is_object())
            maps.push_back(element);
    PhotoIntakeLines priced = photoIntakeCartLines(maps, pricer());
    for (Json &line : priced.lines)
        m_added.push_back(std::move(line));
    return int(priced.lines.size());
}

void AddGarmentsState::removeLine(int position)
{
    // This check also rules out negative positions, which the size_t cast below would turn into
    // huge ones.
    if (!lineAt(position))
        return;
    if (size_t(position) < m_existing.size())
        m_existing.erase(m_existing.begin() + position);
    else
        m_added.erase(m_added.begin() + (position - int(m_existing.size())));
    m_selected = selectionAfterRemoval(m_selected, position);
}

void AddGarmentsState::clearLines()
{
    m_existing.clear();
    m_added.clear();
    m_selected.reset();
}

void AddGarmentsState::restoreStash(const Json &items)
{
    // Restored lines all become added lines, including those that were existing lines when
    // stashed, and nothing is selected afterwards.
    clearLines();
    const Json copy = Json::parse(items.dump());
    for (const Json &element : copy) {
        const Json map = normalizedStashItem(element);
        // An item the pricer cannot build stays in the cart in its normalized form, so no garment
        // is lost.
        std::optional<Json> line = pricer().buildCartLine(choiceOf(map), map);
        m_added.push_back(line ? std::move(*line) : map);
    }
}

std::optional<QString> AddGarmentsState::adjustmentRefusal(double amount) const
{
    const double base = basePrice();
    // Base 20 with amount -25 gives -5 and is refused. Without a selected product the base is 0,
    // so a negative amount is refused before the product check is reached.
    if (!std::isfinite(amount) || !acceptableUnitPrice(roundMoney(base + amount)))
        return kBadUnitPriceText;
    if (!selectedProduct())
        return std::nullopt;
    const Shop *current = shop();
    return guidePriceRefusal(m_card, current && current->forbidBelowGuide, base, fixedPrice, productLabel(),
                             base + amount);
}

std::optional<QString> AddGarmentsState::fixedPriceRefusal(bool on) const
{
    if (!selectedProduct())
        return std::nullopt;
    // Judges the proposed flag against the current adjustment, so it can be asked before
    // fixedPrice is changed.
    const double base = basePrice();
    const Shop *current = shop();
    return guidePriceRefusal(m_card, current && current->forbidBelowGuide, base, on, productLabel(), base + adjustment);
}

std::optional<QString> AddGarmentsState::belowGuideRefusal(const CartLines &lines) const
{
    const Shop *current = shop();
    for (const Json &line : lines) {
        if (!line.is_object())
            continue;
        // Uses the amounts stored in the line rather than the current product list or editor
        // values; a line without a price counts as sold at its base price.
        const double base = numberAt(line, "base_price");
        const double price = numberAt(line, "price", base);
        const QString name = textAt(line, "name", QStringLiteral("该衣物"));
        if (auto refusal = guidePriceRefusal(m_card, current && current->forbidBelowGuide, base,
                                             flagAt(line, "is_fixed_price"), QStringLiteral("「") + name + QStringLiteral("」"),
                                             price, flagAt(line, "is_free_times")))
            return refusal;
    }
    return std::nullopt;
}
