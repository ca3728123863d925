/*
 * Turns catalogue, card and usage data into what the picker lists and accepts. A count card is
 * first reduced to a CountCardView, which ProductIndex copies into one flag per product. The index
 * leaves the products in place and sorts a list of positions, so searches and style lookups walk
 * that list, skip what is not permitted and return positions in display order. reset must come
 * first, as it sizes the lookup data; reorder and setCountCard may then follow in either order.
 * The other functions sort categories, format prices and labels, merge brands and check the final
 * choice.
 */
#include "catalogue/garment_picker_rules.h"

#include "catalogue/option_picker_rules.h"
#include "catalogue/count_card_style_rules.h"
#include "core/json_fields.h"

#include <QLocale>
#include <QStringMatcher>

#include <algorithm>
#include <cmath>

// Every key is written, so a field left blank appears as an empty text rather than being absent.
// The texts are converted to UTF-8.
Json PickedGarment::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["unit"] = unit.toStdString();
    j["color"] = color.toStdString();
    j["details"] = details.toStdString();
    j["parts"] = parts.toStdString();
    j["effects"] = effects.toStdString();
    j["brand"] = brand.toStdString();
    return j;
}

bool isRootCategory(const Json &category) { return !fieldAt(category, "parent_id"); }

Json sortCategoryMaps(const Json &list)
{
    if (!list.is_array())
        return Json::array();
    std::vector<Json> items;
    items.reserve(list.size());
    for (const Json &c : list) {
        // The caller's list stays untouched: each level is copied, and children are sorted
        // recursively inside the copy. An entry that is not an object passes through to the sort
        // as it is.
        Json copy = c;
        if (copy.is_object()) {
            auto children = copy.find("children");
            if (children != copy.end() && children->is_array())
                *children = sortCategoryMaps(*children);
        }
        items.push_back(std::move(copy));
    }
    // For example, "B" with od 5, "A" with od 5 and "C" without od come out as A, B, C. Entries
    // equal in both keep their incoming order.
    std::stable_sort(items.begin(), items.end(), [](const Json &a, const Json &b) {
        const qint64 oa = jsonWholeAt(a, "od"), ob = jsonWholeAt(b, "od");
        if (oa != ob)
            return oa > ob;
        return stringAt(a, "name") < stringAt(b, "name");
    });
    Json out = Json::array();
    for (Json &c : items)
        out.push_back(std::move(c));
    return out;
}

// ---- count cards ----------------------------------------------------------------------------

CountCardView CountCardView::build(const Json &card, const std::vector<PickerProduct> &products)
{
    CountCardView view;
    // An inactive view keeps its sets empty; the query methods test active first, so empty sets
    // are not taken to mean that nothing is allowed.
    view.active = isCountCard(card);
    if (!view.active)
        return view;
    // The rules must be in place before the loop, because permits reads both them and active from
    // this half-built view.
    view.rules = countCardRulesOf(card);
    for (const PickerProduct &p : products) {
        const QString style = p.trimmedStyle();
        if (view.permits(p)) {
            view.permittedStyles.insert(style);
            view.permittedStuffs[style].insert(p.trimmedStuff());
        }
        // Coverage is tested separately from permission, so a style can be listed without being
        // marked as covered. One covered product is enough to mark its style, and a product
        // without a style marks nothing.
        if (!style.isEmpty()
            && countCardCovers(view.rules, p.virtualFlag(), p.price, p.stuff.value_or(QString()),
                               p.style.value_or(QString())))
            view.coveredStyles.insert(style);
    }
    return view;
}

bool CountCardView::permits(const PickerProduct &product) const
{
    if (!active)
        return true;
    return rules.permits(product.virtualFlag(), product.price, product.stuff.value_or(QString()),
                         product.style.value_or(QString()));
}

bool CountCardView::rootListed(const Json &root) const
{
    return !active || permittedStyles.contains(stringAt(root, "name"));
}

bool CountCardView::subcategoryListed(const Json &root, const Json &child) const
{
    if (!active)
        return true;
    // The child is looked up only among the stuffs found under this root's own style, so a stuff
    // permitted under one style does not appear beneath another. A root with no permitted product
    // lists no children.
    const auto it = permittedStuffs.constFind(stringAt(root, "name").trimmed());
    return it != permittedStuffs.constEnd() && it->contains(stringAt(child, "name"));
}

// ---- products -------------------------------------------------------------------------------

void ProductIndex::reset(std::vector<PickerProduct> products)
{
    // The remembered result holds positions in the old product list, which could be wrong or out
    // of range in the new one.
    m_lastSearch = false;
    m_products = std::move(products);
    const size_t n = m_products.size();
    m_lowerName.resize(n);
    m_lowerCode.resize(n);
    m_lowerPccode.resize(n);
    m_byId.clear();
    for (size_t i = 0; i < n; ++i) {
        m_lowerName[i] = m_products[i].name.toLower();
        m_lowerCode[i] = m_products[i].code.toLower();
        m_lowerPccode[i] = m_products[i].pccode.toLower();
        // The first of several products sharing an id wins the lookup; the later ones still appear
        // in searches and style lists.
        if (!m_byId.contains(m_products[i].id))
            m_byId.insert(m_products[i].id, int(i));
    }
    // Everything starts out permitted and in catalogue order, so a count card or usage order in
    // force before must be applied again after a reset.
    m_permitted.assign(n, 1);
    m_order.resize(n);
    for (size_t i = 0; i < n; ++i)
        m_order[i] = int(i);
}

void ProductIndex::reorder(const UsageCounts &productUsage, bool dynamicSort)
{
    m_lastSearch = false;
    // Counts are fetched once per product rather than at each comparison. With dynamicSort off
    // they all stay 0, and the comparison falls through to od.
    std::vector<qint64> usage(m_products.size(), 0);
    if (dynamicSort)
        for (size_t i = 0; i < m_products.size(); ++i)
            usage[i] = productUsage.count(m_products[i].id);
    // Starting again from catalogue order makes full ties independent of the previous sorting.
    m_order.resize(m_products.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = int(i);
    // With usage on, a product used 3 times with od 1 precedes an unused one with od 9; with it
    // off, the od 9 product comes first.
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        if (usage[a] != usage[b])
            return usage[a] > usage[b];
        const PickerProduct &pa = m_products[a], &pb = m_products[b];
        if (pa.od != pb.od)
            return pa.od > pb.od;
        return pa.name < pb.name;
    });
}

void ProductIndex::setCountCard(const CountCardView *view)
{
    // A remembered result lacks what the previous card hid, so narrowing it under a wider card
    // would lose products.
    m_lastSearch = false;
    m_permitted.assign(m_products.size(), 1);
    if (!view || !view->active)
        return;
    // The answers are copied, so later changes to the view take effect only through another call.
    for (size_t i = 0; i < m_products.size(); ++i)
        m_permitted[i] = view->permits(m_products[i]) ? 1 : 0;
}

const PickerProduct *ProductIndex::findById(const QString &id) const
{
    const auto it = m_byId.constFind(id);
    // The pointer leads into m_products and must not be kept across a reset.
    return it == m_byId.constEnd() ? nullptr : &m_products[size_t(*it)];
}

std::vector<int> ProductIndex::search(const QString &text) const
{
    const QString q = text.toLower();
    // A longer text can only match products that matched a text it contains: typing narrows
    // the previous result instead of scanning every product again.
    const bool narrowing = m_lastSearch && !m_lastQuery.isEmpty() && q.contains(m_lastQuery);
    // After "ab", typing "abc" scans only the previous matches, while going back to "b" scans the
    // full order again. Matches go into a separate vector because candidates may refer to
    // m_lastResult, which is overwritten at the end.
    const std::vector<int> &candidates = narrowing ? m_lastResult : m_order;
    const QStringMatcher matcher(q);
    std::vector<int> out;
    for (int i : candidates) {
        if (!m_permitted[size_t(i)])
            continue;
        if (matcher.indexIn(m_lowerPccode[size_t(i)]) >= 0 || matcher.indexIn(m_lowerCode[size_t(i)]) >= 0
            || matcher.indexIn(m_lowerName[size_t(i)]) >= 0)
            out.push_back(i);
    }
    m_lastSearch = true;
    m_lastQuery = q;
    m_lastResult = out;
    return out;
}

std::vector<int> ProductIndex::byStyle(const QString &style, const QString &stuff) const
{
    std::vector<int> out;
    for (int i : m_order) {
        if (!m_permitted[size_t(i)])
            continue;
        const PickerProduct &p = m_products[size_t(i)];
        // A product lacking either value is left out, even when the text asked for is empty.
        if (p.style && *p.style == style && p.stuff && *p.stuff == stuff)
            out.push_back(i);
    }
    return out;
}

// ---- brands and labels ----------------------------------------------------------------------

QString brandFromRemark(const QString &remark)
{
    if (remark.isEmpty())
        return {};
    const QString prefix = QStringLiteral("品牌:");
    // The first item with the prefix decides, and later ones are ignored: "品牌: ABC" gives "ABC".
    for (const QString &part : splitMultiValue(remark))
        if (part.startsWith(prefix))
            return part.mid(prefix.size()).trimmed();
    return {};
}

QString formatPlainNumber(double value)
{
    // The bound keeps the cast within qint64 and within the whole numbers a double holds exactly.
    // So 1000.0 gives "1000" and 12.5 gives "12.5"; NaN and infinities take the general path.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString priceRangeText(const Brand &brand)
{
    // Both bounds are tested first, or a brand with two would match the minimum-only case and lose
    // its upper one. Presence counts, not value: a lone minimum of 0 gives "¥0 起".
    if (brand.priceMin && brand.priceMax)
        return QStringLiteral("¥") + formatPlainNumber(*brand.priceMin) + QStringLiteral("–¥")
               + formatPlainNumber(*brand.priceMax);
    if (brand.priceMin)
        return QStringLiteral("¥") + formatPlainNumber(*brand.priceMin) + QStringLiteral(" 起");
    if (brand.priceMax)
        return QStringLiteral("¥") + formatPlainNumber(*brand.priceMax) + QStringLiteral(" 内");
    return {};
}

QHash<QString, QString> attributeSurchargeLabels(const CatalogAttributes &attributes)
{
    QHash<QString, QString> labels;
    const AttributePriceMap prices = attributes.priceMap();
    for (const auto &[key, price] : prices.entries()) {
        // Only the first colon separates, so "x:a:b" priced at 5 labels "a:b" with "+¥5".
        // Inserting overwrites, which lets the later entry win for a repeated name.
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        labels.insert(key.mid(colon + 1), QStringLiteral("+¥") + formatPlainNumber(price));
    }
    return labels;
}

QList<Brand> buildBrandList(const QList<Brand> &brands, const QStringList &customBrands)
{
    QList<Brand> out;
    // Maps each name to its index in out, which stays valid because out only grows. Server brands
    // A, B, A2 (also named A) with custom names B, C give A2, B, C.
    QHash<QString, qsizetype> position;
    for (const Brand &b : brands) {
        const auto it = position.constFind(b.name);
        if (it != position.constEnd()) {
            out[*it] = b;
        } else {
            position.insert(b.name, out.size());
            out.append(b);
        }
    }
    for (const QString &name : customBrands) {
        if (position.contains(name))
            continue;
        position.insert(name, out.size());
        // Recording the name as well drops repeats among the custom names. Such a brand carries
        // nothing but its name.
        out.append(Brand{name, std::nullopt, std::nullopt, std::nullopt});
    }
    return out;
}

std::optional<QString> validateGarmentChoice(const PickerProduct *product, bool countCard,
                                             const QString &colorText)
{
    // This test must stay first, since the later ones dereference the product.
    if (!product)
        return QStringLiteral("请先选择具体衣物");
    if (countCard && product->virtualFlag())
        return QStringLiteral("计次卡不允许选择虚拟商品");
    // Blanks alone count as no colour, but a virtual product needs none.
    if (colorText.trimmed().isEmpty() && !product->virtualFlag())
        return QStringLiteral("请选择或输入颜色");
    return std::nullopt;
}
