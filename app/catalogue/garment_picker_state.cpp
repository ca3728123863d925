/*
 * Drives a garment picking page from loaded catalogue to picked result. applyCatalogue feeds the
 * products to the index and the count card view first, because the category filters read that
 * view, and then sets the starting selection. The walk through the tree changes ids and search
 * text, which visibleRows turns into product indexes, reordering the index lazily when a product
 * count or the sort switch has changed. Choices write into the value fields and raise usage
 * counts, which are kept in memory, saved and signalled. garmentChoice finally reads the fields
 * back into one result or a refusal.
 */
#include "catalogue/garment_picker_state.h"

#include "catalogue/option_picker_rules.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/json_fields.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "ui/pos_text_field.h"

namespace {

// Any kind outside the four tested ones falls through to the product key, which is how "product"
// itself is served. "brand" would land there too, so chooseAttribute turns it away before anything
// is counted.
const char *usageKeyFor(const QString &kind)
{
    if (kind == QLatin1String("color"))
        return kColorUsageKey;
    if (kind == QLatin1String("detail"))
        return kDetailUsageKey;
    if (kind == QLatin1String("part"))
        return kPartUsageKey;
    if (kind == QLatin1String("effect"))
        return kEffectUsageKey;
    return kProductUsageKey;
}

const QString kProduct = QStringLiteral("product");

} // namespace

// m_countCard is computed from m_card, not from the moved-from parameter, so m_card has to stay
// declared before it in the class. The leading :: is needed because the member isCountCard hides
// the free function of the same name.
GarmentPickerState::GarmentPickerState(Json card, std::optional<Json> line, CollectDynamicSortNotifier *dynamicSort,
                                       QObject *parent)
    : QObject(parent),
      m_dynamicSort(dynamicSort),
      m_card(std::move(card)),
      m_line(std::move(line)),
      m_countCard(::isCountCard(m_card))
{
    // These five entries exist for the whole life of the object, which is why later code
    // dereferences m_fields.value() for a fixed kind without a null check.
    for (const char *kind : {"color", "detail", "part", "effect", "brand"})
        m_fields.insert(QString::fromLatin1(kind), new TextController(this));
    m_search = new TextController(this);
    for (const char *kind : {"color", "detail", "part", "effect"})
        m_attributes.insert(QString::fromLatin1(kind), Json::array());
}

GarmentPickerState::~GarmentPickerState() = default;

bool GarmentPickerState::dynamicSortOn() const
{
    // The QPointer turns null when the notifier is destroyed, so this test covers a notifier that
    // died later as well as one that was not given.
    return m_dynamicSort && m_dynamicSort->value();
}

// ---- the catalogue --------------------------------------------------------------------------

bool GarmentPickerState::applyCatalogue(const CatalogAttributeMaps &maps, const std::vector<PickerProduct> &products)
{
    // Has to come first: rootListed and subcategoryListed below consult the count card view built
    // here, and findById needs the new index.
    takeProducts(products);
    m_tree = sortCategoryMaps(maps.categories);
    m_roots = Json::array();
    // m_tree keeps the whole sorted tree and m_roots the roots the count card view lists, so a
    // hidden root can still be found by id or name.
    for (const Json &c : m_tree)
        if (isRootCategory(c) && m_countView.rootListed(c))
            m_roots.push_back(c);
    m_attributes.insert(QStringLiteral("color"), maps.colors);
    m_attributes.insert(QStringLiteral("detail"), maps.details);
    m_attributes.insert(QStringLiteral("part"), maps.parts);
    m_attributes.insert(QStringLiteral("effect"), maps.effects);

    m_categoryId.reset();
    m_subcategoryId.reset();
    m_subcategories = Json::array();
    m_selected.reset();
    if (!m_line) {
        // With no listed root nothing is selected and the grid stays empty, yet adding still
        // counts as success.
        if (!m_roots.empty())
            selectCategory(jsonWholeAt(m_roots[0], "id"));
        return true;
    }
    const PickerProduct *product = m_index.findById(textAt(*m_line, "id"));
    if (!product)
        return false;
    // Stored as a copy, so the selection survives a later takeProducts that replaces the index's
    // list.
    m_selected = *product;
    const QString style = product->trimmedStyle(), stuff = product->trimmedStuff();
    // A product names its category and sub-category by text, so ids are recovered by comparing
    // trimmed names. The search runs over m_tree, so a root the count card hides can still be
    // matched; visibleRows then shows no products for it. The first matching root ends the loop.
    for (const Json &root : m_tree) {
        if (!isRootCategory(root) || stringAt(root, "name").trimmed() != style)
            continue;
        m_categoryId = jsonWholeAt(root, "id");
        for (const Json &child : listAt(root, "children")) {
            if (m_countView.subcategoryListed(root, child))
                m_subcategories.push_back(child);
            if (!m_subcategoryId && stringAt(child, "name").trimmed() == stuff)
                m_subcategoryId = jsonWholeAt(child, "id");
        }
        break;
    }
    m_fields.value(QStringLiteral("color"))->setText(textAt(*m_line, "color"));
    m_fields.value(QStringLiteral("detail"))->setText(textAt(*m_line, "details"));
    m_fields.value(QStringLiteral("part"))->setText(textAt(*m_line, "parts"));
    m_fields.value(QStringLiteral("effect"))->setText(textAt(*m_line, "effects"));
    m_fields.value(QStringLiteral("brand"))->setText(brandFromRemark(textAt(*m_line, "remark")));
    return true;
}

// The index receives the address of m_countView, so the view must live as long as the index uses
// it; both are members here. Sorting is left to the next visibleRows through m_orderDirty, and the
// current selection is not touched.
void GarmentPickerState::takeProducts(const std::vector<PickerProduct> &products)
{
    m_index.reset(products);
    m_countView = CountCardView::build(m_card, products);
    m_index.setCountCard(&m_countView);
    m_orderDirty = true;
}

// Looks at the top level of the tree, not at children. An unknown id gives an empty object instead
// of an error.
Json GarmentPickerState::findTreeEntry(qint64 id) const
{
    for (const Json &c : m_tree)
        if (jsonWholeAt(c, "id") == id)
            return c;
    return Json::object();
}

// ---- walking the tree -----------------------------------------------------------------------

void GarmentPickerState::selectCategory(qint64 id)
{
    // The search text must go as well as the old selection, since visibleRows prefers a non-empty
    // search over the category. If no child is listed, the sub-category stays unset and
    // visibleRows returns nothing.
    m_categoryId = id;
    m_searchText.clear();
    const Json category = findTreeEntry(id);
    m_subcategories = Json::array();
    for (const Json &child : sortCategoryMaps(listAt(category, "children")))
        if (m_countView.subcategoryListed(category, child))
            m_subcategories.push_back(child);
    m_subcategoryId.reset();
    m_selected.reset();
    m_search->clear();
    if (!m_subcategories.empty())
        selectSubcategory(jsonWholeAt(m_subcategories[0], "id"));
}

void GarmentPickerState::selectSubcategory(qint64 id)
{
    m_subcategoryId = id;
    m_selected.reset();
    m_searchText.clear();
    m_search->clear();
}

// The category ids are kept, so emptying the search brings back the products of the category shown
// before it.
void GarmentPickerState::searchProducts(const QString &text)
{
    m_searchText = text;
    m_selected.reset();
}

std::vector<int> GarmentPickerState::visibleRows()
{
    const bool dynamic = dynamicSortOn();
    // The sort switch is compared with the value used last time, so flipping it needs no signal
    // connection to this class. The flag starts true, which forces an ordering on the first call.
    if (m_orderDirty || dynamic != m_orderedWithDynamic) {
        m_index.reorder(usage(kProduct), dynamic);
        m_orderDirty = false;
        m_orderedWithDynamic = dynamic;
    }
    if (!m_searchText.isEmpty())
        return m_index.search(m_searchText);
    if (!m_categoryId || !m_subcategoryId)
        return {};
    // The root must be listed (a count card may hide it); the child is looked up in the tree.
    const Json *root = nullptr;
    for (const Json &r : m_roots)
        if (jsonWholeAt(r, "id") == *m_categoryId) {
            root = &r;
            break;
        }
    if (!root)
        return {};
    const Json entry = findTreeEntry(*m_categoryId);
    // byStyle works on names, so the selected ids are translated first. An id that is no longer in
    // the tree falls through to the empty result.
    for (const Json &c : listAt(entry, "children"))
        if (jsonWholeAt(c, "id") == *m_subcategoryId)
            return m_index.byStyle(stringAt(*root, "name"), stringAt(c, "name"));
    return {};
}

bool GarmentPickerState::hasCountBadge(const Json &root) const
{
    return m_countCard && m_countView.coveredStyles.contains(stringAt(root, "name"));
}

// ---- choosing -------------------------------------------------------------------------------

void GarmentPickerState::chooseProduct(const PickerProduct &product)
{
    // The argument may refer into products(). bumpProductUsage reads its id before emitting,
    // because a listener that calls visibleRows can reorder that list.
    m_selected = product;
    m_fields.value(QStringLiteral("color"))->setText(product.virtualFlag() ? QStringLiteral("无") : QString());
    m_fields.value(QStringLiteral("detail"))->clear();
    m_fields.value(QStringLiteral("part"))->clear();
    m_fields.value(QStringLiteral("effect"))->clear();
    bumpProductUsage(product);
}

void GarmentPickerState::chooseAttribute(const QString &kind, const QString &value)
{
    // An unknown kind yields a null controller and is ignored; brands go through selectBrand and
    // have no usage count.
    TextController *field = m_fields.value(kind);
    if (!field || kind == QLatin1String("brand"))
        return;
    if (kind == QLatin1String("color")) {
        field->setText(value);
        bumpAttributeUsage(kind, {value});
        return;
    }
    // The count goes up on each tap, whether the toggle put the value into the field or took it
    // out.
    field->setText(toggleAttributeValue(field->text(), value));
    bumpAttributeUsage(kind, splitMultiValue(value));
}

std::optional<Brand> GarmentPickerState::selectBrand(const QString &name, const QList<Brand> &serverBrands)
{
    // The field is set even if no brand in the merged list has this name. For a match, either
    // price bound alone is enough to return the brand.
    m_fields.value(QStringLiteral("brand"))->setText(name);
    for (const Brand &b : brandList(serverBrands))
        if (b.name == name)
            return (b.priceMin || b.priceMax) ? std::optional<Brand>(b) : std::nullopt;
    return std::nullopt;
}

std::variant<PickedGarment, QString> GarmentPickerState::garmentChoice() const
{
    const QString colour = m_fields.value(QStringLiteral("color"))->text();
    // Must precede the reads of m_selected below: they rely on a missing product having been
    // refused here.
    if (const auto refusal = validateGarmentChoice(m_selected ? &*m_selected : nullptr, m_countCard, colour))
        return *refusal;
    PickedGarment picked;
    picked.id = m_selected->id;
    picked.name = m_selected->name;
    picked.unit = m_selected->unit;
    picked.color = colour;
    picked.details = m_fields.value(QStringLiteral("detail"))->text();
    picked.parts = m_fields.value(QStringLiteral("part"))->text();
    picked.effects = m_fields.value(QStringLiteral("effect"))->text();
    picked.brand = m_fields.value(QStringLiteral("brand"))->text();
    return picked;
}

QStringList GarmentPickerState::attributeOptions(const QString &kind) const
{
    return attributeOptionValues(m_custom.value(kind), m_attributes.value(kind, Json::array()), usage(kind),
                                 dynamicSortOn());
}

QList<Brand> GarmentPickerState::brandList(const QList<Brand> &serverBrands) const
{
    return buildBrandList(serverBrands, m_custom.value(QStringLiteral("brand")));
}

// ---- custom values and usage ----------------------------------------------------------------

void GarmentPickerState::loadCustomOptions()
{
    try {
        const auto text = KVStore::instance().getString(QString::fromLatin1(kCustomOptionsKey));
        if (!text || text->isEmpty())
            return;
        const auto parsed = parseCustomOptions(*text);
        if (!parsed)
            return;
        m_custom = *parsed;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("_loadCustomOptions error: ") + QString::fromUtf8(e.what()));
        return;
    }
    emit customValuesChanged();
}

void GarmentPickerState::persistCustomOptions()
{
    try {
        KVStore::instance().setString(QString::fromLatin1(kCustomOptionsKey), customOptionsToText(m_custom));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("_persistCustomOptions error: ") + QString::fromUtf8(e.what()));
    }
}

GarmentPickerState::AddResult GarmentPickerState::addCustomOption(const QString &kind, const QString &text)
{
    // Trimming comes before the duplicate test, so " red " is reported as AlreadyPresent when
    // "red" is stored. The map is updated before persistCustomOptions because that writes the
    // whole of m_custom.
    const QString value = text.trimmed();
    if (value.isEmpty())
        return AddResult::Empty;
    QStringList values = m_custom.value(kind);
    if (values.contains(value))
        return AddResult::AlreadyPresent;
    values << value;
    m_custom.insert(kind, values);
    persistCustomOptions();
    emit customValuesChanged();
    return AddResult::Added;
}

void GarmentPickerState::removeCustomOption(const QString &kind, const QString &value)
{
    QStringList values = m_custom.value(kind);
    values.removeOne(value);
    m_custom.insert(kind, values);
    persistCustomOptions();
    emit customValuesChanged();
}

void GarmentPickerState::loadUsageCounts()
{
    QHash<QString, UsageCounts> loaded;
    try {
        PreferencesStore &store = PreferencesStore::shared();
        for (const char *kind : {"color", "detail", "part", "effect", "product"}) {
            const QString k = QString::fromLatin1(kind);
            std::optional<QString> text;
            // Caught per kind, so one wrongly typed value does not stop the others from loading.
            // Any other standard exception ends the loop, and the kinds read until then are still
            // taken over.
            try {
                text = store.getString(QString::fromLatin1(usageKeyFor(k)));
            } catch (const PreferencesTypeError &) {
                text.reset(); // a value of another type counts as none
            }
            loaded.insert(k, parseUsageCounts(text.value_or(QString())));
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("解析频次数据失败: ") + QString::fromUtf8(e.what()));
    }
    m_usage = loaded;
    m_orderDirty = true;
    // Names no single kind because the counts of all kinds were replaced together.
    emit usageChanged(QString());
}

// The reference points into m_usage or at a shared empty object. Inserting into m_usage can
// invalidate it, so the bump methods build their new counts as a separate value first.
const UsageCounts &GarmentPickerState::usage(const QString &kind) const
{
    static const UsageCounts empty;
    const auto it = m_usage.constFind(kind);
    return it == m_usage.constEnd() ? empty : *it;
}

void GarmentPickerState::bumpProductUsage(const PickerProduct &product)
{
    const UsageCounts next = usage(kProduct).bumped(product.id);
    m_usage.insert(kProduct, next);
    m_orderDirty = true;
    // A failed save is logged and the raised count stays in memory, so ordering still follows it
    // until the counts are loaded again.
    try {
        PreferencesStore::shared().setString(QString::fromLatin1(kProductUsageKey), next.toText());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("product usage not saved: ") + QString::fromUtf8(e.what()));
    }
    emit usageChanged(kProduct);
}

void GarmentPickerState::bumpAttributeUsage(const QString &kind, const QStringList &values)
{
    // Values that give no key are not counted. m_orderDirty is left alone here because product
    // order depends on product counts, not on attribute counts.
    const QString key = usageKeyOf(values);
    if (key.isEmpty())
        return;
    const UsageCounts next = usage(kind).bumped(key);
    try {
        PreferencesStore::shared().setString(QString::fromLatin1(usageKeyFor(kind)), next.toText());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("usage not saved: ") + QString::fromUtf8(e.what()));
    }
    m_usage.insert(kind, next);
    emit usageChanged(kind);
}
