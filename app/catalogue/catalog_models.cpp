/*
 * Translates catalogue JSON to records and back through one field table per record type, so a
 * key's name, type and member are stated together. The list readers walk a JSON array and call the
 * record's fromJson for each element, which runs the table; a mismatch ends in raiseCatalogError
 * and abandons the whole read. Categories nest, so their table calls readCategoryList again for
 * the children. Times have their own parser and writer, and surcharges are gathered from parsed
 * categories into a price map.
 */
#include "catalogue/catalog_models.h"

#include "core/json_record.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

using namespace json_record;

// CatalogTypeError: "<record>: \"<key>\" is not <kind>"; a missing required key reads as one of
// the wrong type.
[[noreturn]] void raiseCatalogError(const Problem &p)
{
    // Tested first because this fault concerns the whole record, so the message names no key.
    if (p.fault == Fault::notAnObject)
        throw CatalogTypeError(std::string(p.record) + ": not a JSON object");
    const char *expected = "a value";
    // Range comes before the kinds; otherwise an integer that is too large would be reported as
    // not being an integer.
    if (p.fault == Fault::outOfRange)
        expected = "an integer in range";
    else if (p.kind == Kind::text)
        expected = "a text";
    else if (p.kind == Kind::real || p.kind == Kind::whole)
        expected = "a number";
    else if (p.kind == Kind::integer)
        expected = "an integer";
    else if (p.kind == Kind::flag)
        expected = "a flag";
    throw CatalogTypeError(std::string(p.record) + ": \"" + p.key + "\" is not " + expected);
}

template <typename T, typename Read>
QList<T> readList(const Json &value, const char *what, Read read)
{
    QList<T> out;
    // Null counts as an empty list, while another non-array, such as {} or a text, is an error.
    if (value.is_null())
        return out;
    if (!value.is_array())
        throw CatalogTypeError(std::string(what) + ": not a list");
    out.reserve(qsizetype(value.size()));
    for (const Json &element : value) {
        // Checked here so that the error names the list; a throw discards the elements already
        // read.
        if (!element.is_object())
            throw CatalogTypeError(std::string(what) + ": an element is not a JSON object");
        out.append(read(element));
    }
    return out;
}

} // namespace

// ---- CatalogTime ----------------------------------------------------------------------------

std::optional<CatalogTime> CatalogTime::parse(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 7 the time and its fraction, 8 the zone, which can only
    // follow a time. Separators are optional: for "20240305" the year first takes six digits, then
    // gives two back so that month and day can match, leaving 2024, 03 and 05.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d\d(?::?\d\d)?)?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern accepts any two digits for month and day, so 2024-02-30 gets this far and is
    // refused by the calendar check.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    QString fraction = m.captured(7);
    // Padding and cutting to six digits gives microseconds: "5" becomes 500000 and "1234567"
    // becomes 123456, truncated rather than rounded.
    fraction = (fraction + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    // Hour 24 is accepted only as exact midnight at the end of a day; 24:00:01 is refused, and so
    // is second 60.
    if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || micros)))
        return std::nullopt;
    bool nextDay = false;
    // QTime has no hour 24, so 2024-02-28T24:00 is carried as 00:00 on 2024-02-29.
    if (hour == 24) {
        hour = 0;
        nextDay = true;
    }
    // 123456 microseconds become 123 ms here and 456 in extraMicros.
    const QTime time(hour, minute, second, micros / 1000);
    CatalogTime out;
    out.extraMicros = micros % 1000;
    const QString zone = m.captured(8);
    // Without a zone the text is taken as local time of this machine.
    if (zone.isEmpty()) {
        out.at = QDateTime(nextDay ? date.addDays(1) : date, time, Qt::LocalTime);
    } else {
        // The wall time is first entered as if it were UTC, then shifted by the offset.
        QDateTime utc(nextDay ? date.addDays(1) : date, time, Qt::UTC);
        if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) != 0) {
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            const int hours = digits.left(2).toInt();
            const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
            const int offset = (hours * 60 + minutes) * 60;
            // Zones with a plus run ahead of UTC, so their offset is subtracted: 08:30+08:00 loses
            // 28800 seconds and becomes 00:30 UTC. The offset itself is not kept.
            utc = utc.addSecs(zone.startsWith(QLatin1Char('+')) ? -offset : offset);
        }
        out.at = utc;
    }
    if (!out.at.isValid())
        return std::nullopt;
    return out;
}

QString CatalogTime::toIsoText() const
{
    QString s = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits because they continue the fraction: 123 ms and 5 extra must read
    // .123005, not .1235.
    if (extraMicros != 0)
        s += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    // A local time gets no mark, and parse() reads an unmarked text as local again.
    if (at.timeSpec() == Qt::UTC)
        s += QLatin1Char('Z');
    return s;
}

// ---- the tables -----------------------------------------------------------------------------

namespace {

// An unreadable "created_at" is left unset here; Product::fromJson puts the time of reading there.
void readCreatedAt(const Value &in, Product &p)
{
    // Only a successful parse is stored; otherwise the time stays invalid, which is the state
    // Product::fromJson tests for.
    if (const auto text = in.text())
        if (const auto at = CatalogTime::parse(*text))
            p.createdAt = *at;
}

Json writeCreatedAt(const Product &p)
{
    return p.createdAt.toIsoText().toStdString();
}

void readUpdatedAt(const Value &in, Product &p)
{
    // Unlike "created_at", a text that does not parse leaves this unset, with no substitute.
    if (const auto text = in.text())
        p.updatedAt = CatalogTime::parse(*text);
}

Json writeUpdatedAt(const Product &p)
{
    return p.updatedAt ? Json(p.updatedAt->toIsoText().toStdString()) : Json();
}

// Serves both reading and writing. PickerProduct::fromProduct reads what this table writes, so a
// key that pickerProductTable requires must not be dropped here.
const Table<Product> productTable{"Product", raiseCatalogError, {
    text("id", &Product::id),
    text("name", &Product::name),
    text("code", &Product::code),
    text("pccode", &Product::pccode),
    text("style", &Product::style),
    text("stuff", &Product::stuff),
    real("price", &Product::price),
    real("adv_price", &Product::advPrice),
    real("cost", &Product::cost),
    whole("od", &Product::od),
    text("unit", &Product::unit),
    hook("created_at", readCreatedAt, writeCreatedAt),
    hook("updated_at", readUpdatedAt, writeUpdatedAt),
    text("status", &Product::status),
    real("eta_hours", &Product::etaHours),
    flag("is_virtual", &Product::isVirtual),
}};

// Keys not marked required fall back to the member's default. "created_at" is kept as text and is
// not checked as a time.
const Table<PickerProduct> pickerProductTable{"PickerProduct", raiseCatalogError, {
    text("id", &PickerProduct::id, required),
    text("name", &PickerProduct::name, required),
    text("code", &PickerProduct::code, required),
    text("pccode", &PickerProduct::pccode, required),
    text("style", &PickerProduct::style),
    text("stuff", &PickerProduct::stuff),
    real("price", &PickerProduct::price, required),
    real("adv_price", &PickerProduct::advPrice),
    real("cost", &PickerProduct::cost, required),
    integer("od", &PickerProduct::od, required),
    text("unit", &PickerProduct::unit, required),
    text("created_at", &PickerProduct::createdAt, required),
    text("updated_at", &PickerProduct::updatedAt),
    text("status", &PickerProduct::status, required),
    real("eta_hours", &PickerProduct::etaHours, required),
    flag("is_virtual", &PickerProduct::isVirtual),
}};

// Nested lists are read by readCategoryList, which names them "category list" in its errors.
const Table<Category> categoryTable{"Category", raiseCatalogError, {
    whole("id", &Category::id),
    text("name", &Category::name),
    whole("parent_id", &Category::parentId),
    whole("od", &Category::od),
    text("type", &Category::type),
    object("extra", &Category::extra, readOnly),
    records("children", &Category::children, readCategoryList, omitWhenEmpty),
}};

// Logo and both prices are optional members, so a brand without a price range stays distinct from
// one priced at 0.
const Table<Brand> brandTable{"Brand", raiseCatalogError, {
    text("name", &Brand::name),
    text("logo", &Brand::logo),
    real("price_min", &Brand::priceMin),
    real("price_max", &Brand::priceMax),
}};

// One malformed entry in any of these lists fails the whole answer.
const Table<CatalogAttributes> attributesTable{"CatalogAttributes", raiseCatalogError, {
    records("categories", &CatalogAttributes::categories, readCategoryList),
    records("colors", &CatalogAttributes::colors, readCategoryList),
    records("details", &CatalogAttributes::details, readCategoryList),
    records("effects", &CatalogAttributes::effects, readCategoryList),
    records("parts", &CatalogAttributes::parts, readCategoryList),
}};

} // namespace

// ---- Product --------------------------------------------------------------------------------

Product Product::fromJson(const Json &json, const QDateTime &now)
{
    Product p = json_record::read(productTable, json);
    if (!p.createdAt.at.isValid())
        p.createdAt = CatalogTime{now, 0};
    return p;
}

Json Product::toJson() const
{
    return json_record::write(productTable, *this);
}

// ---- PickerProduct --------------------------------------------------------------------------

PickerProduct PickerProduct::fromJson(const Json &json)
{
    return json_record::read(pickerProductTable, json);
}

PickerProduct PickerProduct::fromProduct(const Product &product)
{
    // Going through JSON lets the two tables define the copy: times become ISO text, and an unset
    // update time travels as null.
    return fromJson(product.toJson());
}

Json PickerProduct::toJson() const
{
    return json_record::write(pickerProductTable, *this);
}

// ---- Category -------------------------------------------------------------------------------

Category Category::fromJson(const Json &json)
{
    return json_record::read(categoryTable, json);
}

Json Category::toJson() const
{
    return json_record::write(categoryTable, *this);
}

std::optional<double> Category::surcharge() const
{
    if (!extra)
        return std::nullopt;
    auto it = extra->find("price");
    // A "price" that is not a number is ignored rather than raised, as the contents of "extra" are
    // outside the table's type checks.
    if (it == extra->end() || !it->is_number())
        return std::nullopt;
    const double price = it->get<double>();
    // The negated test also rejects NaN; 0 and -2 give no surcharge, 3.5 gives 3.5.
    if (!(price > 0))
        return std::nullopt;
    return price;
}

// ---- Brand ----------------------------------------------------------------------------------

Brand Brand::fromJson(const Json &json)
{
    return json_record::read(brandTable, json);
}

// ---- Attributes -----------------------------------------------------------------------------

void AttributePriceMap::set(const QString &key, double price)
{
    // A scan over a vector keeps insertion order for entries(), which a hash would lose.
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            entry.second = price;
            return;
        }
    }
    m_entries.emplace_back(key, price);
}

std::optional<double> AttributePriceMap::value(const QString &key) const
{
    for (const auto &entry : m_entries)
        if (entry.first == key)
            return entry.second;
    return std::nullopt;
}

CatalogAttributes CatalogAttributes::fromJson(const Json &json)
{
    return json_record::read(attributesTable, json);
}

AttributePriceMap CatalogAttributes::priceMap() const
{
    AttributePriceMap map;
    // The label keeps equal names in different groups apart, and the order of this array sets the
    // order of entries().
    const std::pair<QString, const QList<Category> *> groups[] = {
        {QStringLiteral("颜色"), &colors},
        {QStringLiteral("细节"), &details},
        {QStringLiteral("配饰"), &parts},
        {QStringLiteral("洗后效果"), &effects},
    };
    // Only the top level of each list is visited, not children. A colour "红" with price 5 becomes
    // "颜色:红" with 5; entries without a surcharge are left out, so value() gives nullopt for them.
    for (const auto &[label, list] : groups)
        for (const Category &entry : *list)
            if (const auto price = entry.surcharge())
                map.set(label + QLatin1Char(':') + entry.name, *price);
    return map;
}

CatalogAttributeMaps CatalogAttributeMaps::fromAttributes(const CatalogAttributes &attributes)
{
    // Category::toJson does not write "extra", so surcharges have to come from priceMap() and not
    // from these maps.
    auto toMaps = [](const QList<Category> &list) {
        Json out = Json::array();
        for (const Category &c : list)
            out.push_back(c.toJson());
        return out;
    };
    CatalogAttributeMaps maps;
    maps.categories = toMaps(attributes.categories);
    maps.colors = toMaps(attributes.colors);
    maps.details = toMaps(attributes.details);
    maps.parts = toMaps(attributes.parts);
    maps.effects = toMaps(attributes.effects);
    return maps;
}

QList<Category> readCategoryList(const Json &value)
{
    return readList<Category>(value, "category list", [](const Json &e) { return Category::fromJson(e); });
}

QList<Product> readProductList(const Json &value, const QDateTime &now)
{
    // Capturing the time by reference works because readList calls the lambda before it returns.
    return readList<Product>(value, "products", [&](const Json &e) { return Product::fromJson(e, now); });
}

QList<Brand> readBrandList(const Json &value)
{
    QList<Brand> all = readList<Brand>(value, "brands", [](const Json &e) { return Brand::fromJson(e); });
    QList<Brand> out;
    out.reserve(all.size());
    // Names are tested after every brand has been read, so a malformed entry without a name still
    // fails the list. A name made of spaces is kept.
    for (Brand &b : all)
        if (!b.name.isEmpty())
            out.append(std::move(b));
    return out;
}
