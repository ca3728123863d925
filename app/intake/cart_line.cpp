#include "cart_line.h"

#include "foundation/lenient_json.h"
#include "intake/pricing.h"

namespace {

const Json &valueOf(const Json &map, const char *key)
{
    static const Json null;
    if (!map.is_object())
        return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

bool hasKey(const Json &map, const char *key)
{
    return map.is_object() && map.contains(key);
}

bool isTrue(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

struct AttributeKey {
    const char *key;
    const char *label;
};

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
    m_productIndex.reserve(m_products.size());
    for (qsizetype i = 0; i < m_products.size(); ++i)
        if (!m_productIndex.contains(m_products[i].id))
            m_productIndex.insert(m_products[i].id, i);
    if (catalog) {
        m_hasCatalog = true;
        const AttributePriceMap prices = catalog->priceMap();
        for (const auto &[key, price] : prices.entries())
            m_prices.insert(key, price);
    }
}

Json CartPricer::attributeSurcharges(const Json &choice) const
{
    Json entries = Json::array();
    if (!m_hasCatalog)
        return entries;
    for (const AttributeKey &attribute : kAttributeKeys) {
        const QString label = QString::fromUtf8(attribute.label);
        for (const QString &value : splitValues(jsonTextForm(valueOf(choice, attribute.key)))) {
            const auto found = m_prices.constFind(label + QLatin1Char(':') + value);
            if (found != m_prices.constEnd() && *found > 0) {
                Json entry = Json::object();
                entry["type"] = attribute.label;
                entry["name"] = utf8(value);
                entry["price"] = *found;
                entries.push_back(std::move(entry));
            }
        }
    }
    return entries;
}

const PickerProduct *CartPricer::findProduct(const Json &id) const
{
    if (id.is_null())
        return nullptr;
    const auto found = m_productIndex.constFind(jsonTextForm(id));
    return found == m_productIndex.constEnd() ? nullptr : &m_products[*found];
}

std::optional<Json> CartPricer::buildCartLine(const Json &choice, const Json &previous) const
{
    const PickerProduct *product = findProduct(valueOf(choice, "id"));
    if (!product)
        return std::nullopt;

    const Json &previousQuantity = valueOf(previous, "quantity");
    const long long quantity = previousQuantity.is_null()
        ? 1
        : parseWholeText(jsonTextForm(previousQuantity)).value_or(1);
    const bool fine = isTrue(valueOf(previous, "is_adv_wash"));
    const bool fixed = isTrue(valueOf(previous, "is_fixed_price"));
    const double adjustment = parseLenientDouble(valueOf(previous, "adjust_price"));
    QString remark = jsonTextForm(valueOf(previous, "remark"));
    if (hasKey(choice, "brand"))
        remark = mergeBrandIntoRemark(remark, jsonTextForm(valueOf(choice, "brand")));

    const double base = fine ? product->advPrice : product->price;
    const double unit = base + adjustment;

    const char *priceType = kPriceTypeStandard;
    bool freeTimes = false;
    double rate = m_rate;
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
        surchargeTotal += parseLenientDouble(valueOf(entry, "price"));

    const double tagAmount = roundMoney(unit * static_cast<double>(quantity) + surchargeTotal);
    const double actualAmount = roundMoney(lineAmount + surchargeTotal);
    const double discount = roundMoney(tagAmount - actualAmount);

    const Json &choicePhoto = valueOf(choice, "photo_local_path");
    const QString photo = jsonTextForm(choicePhoto.is_null() ? valueOf(previous, "photo_local_path")
                                                             : choicePhoto);

    Json line = Json::object();
    line["id"] = utf8(product->id);
    line["name"] = utf8(fine ? product->name + QStringLiteral("-精洗") : product->name);
    if (!photo.isEmpty())
        line["photo_local_path"] = utf8(photo);
    line["is_adv_wash"] = fine;
    line["base_price"] = roundMoney(base);
    line["adjust_price"] = roundMoney(adjustment);
    line["price"] = roundMoney(unit);
    line["unit"] = utf8(product->unit);
    line["priceType"] = priceType;
    line["is_free_times"] = freeTimes;
    line["is_fixed_price"] = fixed;
    line["quantity"] = quantity;
    for (const AttributeKey &attribute : kAttributeKeys)
        line[attribute.key] = utf8(jsonTextForm(valueOf(choice, attribute.key)));
    line["tagAmount"] = tagAmount;
    line["discount"] = discount;
    line["actualAmount"] = actualAmount;
    line["surcharges"] = std::move(surcharges);
    line["remark"] = utf8(remark);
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
    if (showToast)
        showToast(*refusal);
    return true;
}
