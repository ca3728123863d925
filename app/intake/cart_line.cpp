/*
 * Prices a garment choice into a cart line and checks a cashier's price against the member guide
 * price. A CartPricer prepares its lookups once, in the constructor: products sorted by id and one
 * surcharge table per attribute kind. buildCartLine then finds the product, carries settings over
 * from the previous line, picks fixed, count-card or standard pricing, adds the surcharges and
 * writes the keys in order. The guide price functions stand apart from the pricer and share only
 * the card's rate with it.
 */
#include "intake/cart_line.h"

#include "catalogue/count_card_style_rules.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "intake/pricing.h"

#include <QStringEncoder>

#include <algorithm>

namespace {

// jsonTextForm in UTF-8, without a copy for the usual text values.
struct Utf8Text {
    // Filled only for values that are neither text nor null. For text the view borrows the Json's
    // own string, so that Json must outlive this object.
    std::string owned;
    std::string_view view;

    // A copied view would still point into the first object's owned string.
    Utf8Text(const Utf8Text &) = delete;
    Utf8Text &operator=(const Utf8Text &) = delete;
    explicit Utf8Text(const Json &value)
    {
        if (value.is_string()) {
            view = value.get_ref<const std::string &>();
        } else if (!value.is_null()) {
            owned = value.dump();
            view = owned;
        }
    }
};

// UTF-8 of a short text without the intermediate byte array of QString::toStdString.
std::string utf8Of(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8);
    // This is an upper bound, so the real length is taken from the end pointer that appendToBuffer
    // returns.
    const qsizetype needed = encoder.requiredSpace(text.size());
    char stack[256];
    if (needed <= qsizetype(sizeof stack)) {
        const char *end = encoder.appendToBuffer(stack, text);
        return std::string(stack, static_cast<size_t>(end - stack));
    }
    std::string out(static_cast<size_t>(needed), '\0');
    const char *end = encoder.appendToBuffer(out.data(), text);
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

// Keys are written in order and never repeat, so they go straight to the end of the map.
void append(Json &object, const char *key, Json value)
{
    // emplace_back does not search for an existing key, so appending one twice would leave both in
    // the object.
    object.get_ref<Json::object_t &>().emplace_back(key, std::move(value));
}

struct AttributeKey {
    const char *key;
    const char *label;
};

// The position here is also the index into m_prices, whose size must match, and it sets the order
// of both the surcharges and the line's attribute keys.
constexpr AttributeKey kAttributeKeys[] = {
    {"color", "颜色"},
    {"details", "细节"},
    {"parts", "配饰"},
    {"effects", "洗后效果"},
};

} // namespace

bool countCardCovers(const CountCardStyleRules &rules, const PickerProduct &product)
{
    return countCardCovers(rules, product.virtualFlag(), product.price,
                           product.stuff.value_or(QString()), product.style.value_or(QString()));
}

CartPricer::CartPricer(const Json &card, const QList<PickerProduct> &products,
                       const CatalogAttributes *catalog)
    : m_products(products)
    , m_countCard(isCountCard(card))
    , m_rules(countCardRulesOf(card))
    , m_rate(cardDiscountRate(card))
    , m_useCost(countCardUseCost(card))
{
    // The views point into m_products, which this pricer never changes.
    m_productIndex.reserve(static_cast<size_t>(m_products.size()));
    for (qsizetype i = 0; i < m_products.size(); ++i)
        m_productIndex.emplace_back(QStringView(m_products.at(i).id), i);
    // Only ids are compared, so products sharing an id stay in list order and the lower_bound in
    // findProduct lands on the first of them.
    std::stable_sort(m_productIndex.begin(), m_productIndex.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!catalog)
        return;
    m_hasCatalog = true;
    // The catalogue's price map is keyed "label:name"; the same lookup, split by label.
    const AttributePriceMap prices = catalog->priceMap();
    for (const auto &[key, price] : prices.entries()) {
        const std::string utf8 = utf8Of(key);
        for (size_t kind = 0; kind < std::size(kAttributeKeys); ++kind) {
            // The key "颜色:红" with price 5 becomes the entry "红", 5 in the first table. Keys under
            // a label not listed above are left out.
            const std::string prefix = std::string(kAttributeKeys[kind].label) + ':';
            if (utf8.starts_with(prefix)) {
                m_prices[kind].emplace_back(utf8.substr(prefix.size()), price);
                break;
            }
        }
    }
    // priceMap holds each key once, so sorting leaves no duplicates to resolve.
    for (PriceTable &table : m_prices)
        std::sort(table.begin(), table.end());
}

Json CartPricer::attributeSurcharges(const Json &choice) const
{
    Json entries = Json::array();
    if (!m_hasCatalog)
        return entries;
    entries.get_ref<Json::array_t &>().reserve(8);
    for (size_t kind = 0; kind < std::size(kAttributeKeys); ++kind) {
        const PriceTable &table = m_prices[kind];
        if (table.empty())
            continue;
        const Utf8Text text(valueAt(choice, kAttributeKeys[kind].key));
        // These are views into text, which therefore has to stay alive through the loop. A
        // repeated value is split out once and so charged once.
        SplitValues values;
        splitValuesUtf8(text.view, values);
        for (const std::string_view value : values) {
            const auto found = std::lower_bound(
                table.begin(), table.end(), value,
                [](const auto &entry, std::string_view name) { return entry.first < name; });
            // lower_bound may stop at the next larger name, hence the equality test. The negated
            // comparison drops a NaN price as well as zero and negative ones.
            if (found == table.end() || found->first != value || !(found->second > 0))
                continue;
            Json entry(Json::value_t::object);
            entry.get_ref<Json::object_t &>().reserve(3);
            append(entry, "type", kAttributeKeys[kind].label);
            append(entry, "name", std::string(value));
            append(entry, "price", found->second);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

const PickerProduct *CartPricer::findProduct(const Json &id) const
{
    if (id.is_null())
        return nullptr;
    const QString wanted = jsonTextForm(id);
    const auto found = std::lower_bound(
        m_productIndex.begin(), m_productIndex.end(), QStringView(wanted),
        [](const auto &entry, QStringView key) { return entry.first < key; });
    if (found == m_productIndex.end() || found->first != QStringView(wanted))
        return nullptr;
    // Points into m_products, so the result must not be kept longer than this pricer.
    return &m_products.at(found->second);
}

std::optional<Json> CartPricer::buildCartLine(const Json &choice, const Json &previous) const
{
    const PickerProduct *product = findProduct(valueAt(choice, "id"));
    if (!product)
        return std::nullopt;

    // A null quantity counts as 1, as does one whose text does not parse as a whole number; an
    // integer is taken as it stands.
    const Json &previousQuantity = valueAt(previous, "quantity");
    long long quantity = 1;
    if (previousQuantity.is_number_integer())
        quantity = previousQuantity.get<long long>();
    else if (!previousQuantity.is_null())
        quantity = parseWholeText(jsonTextForm(previousQuantity)).value_or(1);
    const bool fine = flagAt(previous, "is_adv_wash");
    const bool fixed = flagAt(previous, "is_fixed_price");
    const double adjustment = lenientDoubleAt(previous, "adjust_price");
    const Utf8Text previousRemark(valueAt(previous, "remark"));
    std::string remark;
    // A choice that has the brand key replaces the brand item in the remark, and an empty brand
    // removes it. Without the key the previous remark is kept untouched.
    if (choice.contains("brand"))
        remark = mergeBrandIntoRemarkUtf8(previousRemark.view, Utf8Text(valueAt(choice, "brand")).view);
    else
        remark = previousRemark.view;

    const double base = fine ? product->advPrice : product->price;
    const double unit = base + adjustment;

    const char *priceType = kPriceTypeStandard;
    bool freeTimes = false;
    double rate = m_rate;
    // Fixed price is tested first, so it wins over a count card that covers the product. The rate
    // of 1.0 keeps the card's discount off a fixed price.
    if (fixed) {
        priceType = kPriceTypeFixed;
        rate = 1.0;
    } else if (m_countCard && countCardCovers(m_rules, *product)) {
        priceType = kPriceTypeFreeTimes;
        freeTimes = true;
    }

    const double lineAmount = freeTimes ? m_useCost * static_cast<double>(quantity)
                                        : discountedAmount(unit, quantity, rate);
    Json surcharges = (fixed || freeTimes) ? Json::array() : attributeSurcharges(choice);
    double surchargeTotal = 0;
    for (const Json &entry : surcharges)
        surchargeTotal += lenientDoubleAt(entry, "price");

    // Surcharges are added once per line, after the card's rate and regardless of quantity. With
    // unit 30, quantity 2, rate 0.85 and a surcharge of 5, lineAmount is 51.00, tagAmount 65.00,
    // actualAmount 56.00 and the discount 9.00.
    const double tagAmount = roundMoney(unit * static_cast<double>(quantity) + surchargeTotal);
    const double actualAmount = roundMoney(lineAmount + surchargeTotal);
    // Taken from the two rounded amounts so that tagAmount less discount gives actualAmount, which
    // the total in linesForCard relies on.
    const double discount = roundMoney(tagAmount - actualAmount);

    const Json &choicePhoto = valueAt(choice, "photo_local_path");
    // Only a null photo falls back to the previous one. An empty text in the choice is not null,
    // so it drops the photo and its key.
    const Utf8Text photo(choicePhoto.is_null() ? valueAt(previous, "photo_local_path") : choicePhoto);

    Json line(Json::value_t::object);
    // A line with a photo has 21 keys, one without has 20.
    line.get_ref<Json::object_t &>().reserve(21);
    append(line, "id", utf8Of(product->id));
    // The suffix goes on the catalogue name, not on the previous line's name, so repricing does
    // not add it twice.
    append(line, "name", fine ? utf8Of(product->name) + "-精洗" : utf8Of(product->name));
    if (!photo.view.empty())
        append(line, "photo_local_path", std::string(photo.view));
    append(line, "is_adv_wash", fine);
    append(line, "base_price", roundMoney(base));
    append(line, "adjust_price", roundMoney(adjustment));
    append(line, "price", roundMoney(unit));
    append(line, "unit", utf8Of(product->unit));
    append(line, "priceType", priceType);
    append(line, "is_free_times", freeTimes);
    append(line, "is_fixed_price", fixed);
    append(line, "quantity", quantity);
    for (const AttributeKey &attribute : kAttributeKeys)
        append(line, attribute.key, std::string(Utf8Text(valueAt(choice, attribute.key)).view));
    append(line, "tagAmount", tagAmount);
    append(line, "discount", discount);
    append(line, "actualAmount", actualAmount);
    append(line, "surcharges", std::move(surcharges));
    append(line, "remark", std::move(remark));
    return line;
}

std::optional<QString> guidePriceRefusal(const Json &card, bool forbidBelowGuide, double base,
                                         bool fixed, const QString &label, double final,
                                         bool freeTimes)
{
    if (freeTimes || !forbidBelowGuide)
        return std::nullopt;
    const double rate = cardDiscountRate(card);
    const double guide = roundMoney(base * rate);
    const double t = fixed ? roundMoney(final) : roundMoney(final * rate);
    // A fixed price is compared as it is, any other after the card's rate. With base 40 and rate
    // 0.8 the guide is 32.00: a fixed 32 passes, a standard 39 comes to 31.20 and is refused. The
    // margin is just under a cent, so 31.99 is still refused.
    if (t >= guide - 0.009)
        return std::nullopt;
    return QStringLiteral("价格过低！") + label + QStringLiteral(" 最终单价 ")
        + QString::number(t, 'f', 2) + QStringLiteral(" 低于会员指导价 ")
        + QString::number(guide, 'f', 2);
}

bool checkGuidePrice(const Json &card, bool forbidBelowGuide, double base, bool fixed,
                     const QString &label, double final, bool freeTimes,
                     const std::function<void(const QString &)> &showToast)
{
    const auto refusal = guidePriceRefusal(card, forbidBelowGuide, base, fixed, label, final,
                                           freeTimes);
    if (!refusal)
        return false;
    // The toast is optional; the refusal is reported to the caller either way.
    if (showToast)
        showToast(*refusal);
    return true;
}

bool checkGuidePrice(const Json &card, const Shop *currentShop, double base, bool fixed,
                     const QString &label, double final, bool freeTimes,
                     const std::function<void(const QString &)> &showToast)
{
    const bool forbid = currentShop && currentShop->forbidBelowGuide;
    return checkGuidePrice(card, forbid, base, fixed, label, final, freeTimes, showToast);
}
