#include "catalogue/catalog_models.h"

#include "core/strict_json.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

const Json *member(const Json &json, const char *key)
{
    return json_field::find(json, key);
}

[[noreturn]] void typeError(const char *record, const char *key, const char *expected)
{
    throw CatalogTypeError(std::string(record) + ": \"" + key + "\" is not " + expected);
}

json_field::Failure notA(const char *record, const char *key, const char *expected)
{
    return [=](const Json &) { typeError(record, key, expected); };
}

void requireObject(const Json &json, const char *record)
{
    if (!json.is_object())
        throw CatalogTypeError(std::string(record) + ": not a JSON object");
}

std::optional<QString> optText(const Json &json, const char *key, const char *record)
{
    return json_field::text(json, key, notA(record, key, "a text"));
}

QString text(const Json &json, const char *key, const char *record)
{
    return optText(json, key, record).value_or(QString());
}

std::optional<double> optReal(const Json &json, const char *key, const char *record)
{
    return json_field::number(json, key, notA(record, key, "a number"));
}

double real(const Json &json, const char *key, const char *record)
{
    return optReal(json, key, record).value_or(0.0);
}

std::optional<qint64> optInteger(const Json &json, const char *key, const char *record)
{
    return json_field::wholeNumber(json, key, notA(record, key, "a number"),
                                   notA(record, key, "an integer in range"));
}

qint64 integer(const Json &json, const char *key, const char *record)
{
    return optInteger(json, key, record).value_or(0);
}

std::optional<bool> optFlag(const Json &json, const char *key, const char *record)
{
    return json_field::flag(json, key, notA(record, key, "a flag"));
}

// Required members of the picker copy: present, not null, of the type.
QString requiredText(const Json &json, const char *key)
{
    const auto v = optText(json, key, "PickerProduct");
    if (!v)
        typeError("PickerProduct", key, "a text");
    return *v;
}

double requiredReal(const Json &json, const char *key)
{
    const auto v = optReal(json, key, "PickerProduct");
    if (!v)
        typeError("PickerProduct", key, "a number");
    return *v;
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json textJson(const QString &value) { return Json(value.toStdString()); }

template <typename T, typename Read>
QList<T> readList(const Json &value, const char *what, Read read)
{
    QList<T> out;
    if (value.is_null())
        return out;
    if (!value.is_array())
        throw CatalogTypeError(std::string(what) + ": not a list");
    out.reserve(qsizetype(value.size()));
    for (const Json &element : value) {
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
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d\d(?::?\d\d)?)?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    QString fraction = m.captured(7);
    fraction = (fraction + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || micros)))
        return std::nullopt;
    bool nextDay = false;
    if (hour == 24) {
        hour = 0;
        nextDay = true;
    }
    const QTime time(hour, minute, second, micros / 1000);
    CatalogTime out;
    out.extraMicros = micros % 1000;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        out.at = QDateTime(nextDay ? date.addDays(1) : date, time, Qt::LocalTime);
    } else {
        QDateTime utc(nextDay ? date.addDays(1) : date, time, Qt::UTC);
        if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) != 0) {
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            const int hours = digits.left(2).toInt();
            const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
            const int offset = (hours * 60 + minutes) * 60;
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
    if (extraMicros != 0)
        s += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    if (at.timeSpec() == Qt::UTC)
        s += QLatin1Char('Z');
    return s;
}

// ---- Product --------------------------------------------------------------------------------

Product Product::fromJson(const Json &json, const QDateTime &now)
{
    constexpr const char *r = "Product";
    requireObject(json, r);
    Product p;
    p.id = text(json, "id", r);
    p.name = text(json, "name", r);
    p.code = text(json, "code", r);
    p.pccode = text(json, "pccode", r);
    p.style = optText(json, "style", r);
    p.stuff = optText(json, "stuff", r);
    p.price = real(json, "price", r);
    p.advPrice = real(json, "adv_price", r);
    p.cost = real(json, "cost", r);
    p.od = integer(json, "od", r);
    p.unit = text(json, "unit", r);
    const auto created = optText(json, "created_at", r);
    const auto createdAt = created ? CatalogTime::parse(*created) : std::nullopt;
    p.createdAt = createdAt ? *createdAt : CatalogTime{now, 0};
    if (const auto updated = optText(json, "updated_at", r))
        p.updatedAt = CatalogTime::parse(*updated);
    p.status = text(json, "status", r);
    p.etaHours = real(json, "eta_hours", r);
    p.isVirtual = optFlag(json, "is_virtual", r).value_or(false);
    return p;
}

Json Product::toJson() const
{
    Json j = Json::object();
    j["id"] = textJson(id);
    j["name"] = textJson(name);
    j["code"] = textJson(code);
    j["pccode"] = textJson(pccode);
    j["style"] = textOrNull(style);
    j["stuff"] = textOrNull(stuff);
    j["price"] = price;
    j["adv_price"] = advPrice;
    j["cost"] = cost;
    j["od"] = od;
    j["unit"] = textJson(unit);
    j["created_at"] = textJson(createdAt.toIsoText());
    j["updated_at"] = updatedAt ? Json(updatedAt->toIsoText().toStdString()) : Json(nullptr);
    j["status"] = textJson(status);
    j["eta_hours"] = etaHours;
    j["is_virtual"] = isVirtual;
    return j;
}

// ---- PickerProduct --------------------------------------------------------------------------

PickerProduct PickerProduct::fromJson(const Json &json)
{
    constexpr const char *r = "PickerProduct";
    requireObject(json, r);
    PickerProduct p;
    p.id = requiredText(json, "id");
    p.name = requiredText(json, "name");
    p.code = requiredText(json, "code");
    p.pccode = requiredText(json, "pccode");
    p.style = optText(json, "style", r);
    p.stuff = optText(json, "stuff", r);
    p.price = requiredReal(json, "price");
    p.advPrice = real(json, "adv_price", r);
    p.cost = requiredReal(json, "cost");
    {
        auto it = json.find("od");
        if (it == json.end() || !it->is_number_integer())
            typeError(r, "od", "an integer");
        p.od = *optInteger(json, "od", r);
    }
    p.unit = requiredText(json, "unit");
    p.createdAt = requiredText(json, "created_at");
    p.updatedAt = optText(json, "updated_at", r);
    p.status = requiredText(json, "status");
    p.etaHours = requiredReal(json, "eta_hours");
    p.isVirtual = optFlag(json, "is_virtual", r);
    return p;
}

PickerProduct PickerProduct::fromProduct(const Product &product)
{
    return fromJson(product.toJson());
}

Json PickerProduct::toJson() const
{
    Json j = Json::object();
    j["id"] = textJson(id);
    j["name"] = textJson(name);
    j["code"] = textJson(code);
    j["pccode"] = textJson(pccode);
    j["style"] = textOrNull(style);
    j["stuff"] = textOrNull(stuff);
    j["price"] = price;
    j["adv_price"] = advPrice;
    j["cost"] = cost;
    j["od"] = od;
    j["unit"] = textJson(unit);
    j["created_at"] = textJson(createdAt);
    j["updated_at"] = textOrNull(updatedAt);
    j["status"] = textJson(status);
    j["eta_hours"] = etaHours;
    j["is_virtual"] = isVirtual ? Json(*isVirtual) : Json(nullptr);
    return j;
}

// ---- Category -------------------------------------------------------------------------------

Category Category::fromJson(const Json &json)
{
    constexpr const char *r = "Category";
    requireObject(json, r);
    Category c;
    c.id = integer(json, "id", r);
    c.type = text(json, "type", r);
    c.name = text(json, "name", r);
    c.parentId = optInteger(json, "parent_id", r);
    c.od = integer(json, "od", r);
    if (const Json *extra = member(json, "extra"); extra && extra->is_object())
        c.extra = *extra;
    if (const Json *children = member(json, "children"))
        c.children = readCategoryList(*children);
    return c;
}

Json Category::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["name"] = textJson(name);
    j["parent_id"] = parentId ? Json(*parentId) : Json(nullptr);
    j["od"] = od;
    j["type"] = textJson(type);
    if (!children.isEmpty()) {
        Json list = Json::array();
        for (const Category &child : children)
            list.push_back(child.toJson());
        j["children"] = std::move(list);
    }
    return j;
}

std::optional<double> Category::surcharge() const
{
    if (!extra)
        return std::nullopt;
    auto it = extra->find("price");
    if (it == extra->end() || !it->is_number())
        return std::nullopt;
    const double price = it->get<double>();
    if (!(price > 0))
        return std::nullopt;
    return price;
}

// ---- Brand ----------------------------------------------------------------------------------

Brand Brand::fromJson(const Json &json)
{
    constexpr const char *r = "Brand";
    requireObject(json, r);
    Brand b;
    b.name = text(json, "name", r);
    b.logo = optText(json, "logo", r);
    b.priceMin = optReal(json, "price_min", r);
    b.priceMax = optReal(json, "price_max", r);
    return b;
}

// ---- Attributes -----------------------------------------------------------------------------

void AttributePriceMap::set(const QString &key, double price)
{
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
    requireObject(json, "CatalogAttributes");
    auto list = [&](const char *key) {
        const Json *v = member(json, key);
        return v ? readCategoryList(*v) : QList<Category>();
    };
    CatalogAttributes a;
    a.categories = list("categories");
    a.colors = list("colors");
    a.details = list("details");
    a.effects = list("effects");
    a.parts = list("parts");
    return a;
}

AttributePriceMap CatalogAttributes::priceMap() const
{
    AttributePriceMap map;
    const std::pair<QString, const QList<Category> *> groups[] = {
        {QStringLiteral("颜色"), &colors},
        {QStringLiteral("细节"), &details},
        {QStringLiteral("配饰"), &parts},
        {QStringLiteral("洗后效果"), &effects},
    };
    for (const auto &[label, list] : groups)
        for (const Category &entry : *list)
            if (const auto price = entry.surcharge())
                map.set(label + QLatin1Char(':') + entry.name, *price);
    return map;
}

CatalogAttributeMaps CatalogAttributeMaps::fromAttributes(const CatalogAttributes &attributes)
{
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
    return readList<Product>(value, "products", [&](const Json &e) { return Product::fromJson(e, now); });
}

QList<Brand> readBrandList(const Json &value)
{
    QList<Brand> all = readList<Brand>(value, "brands", [](const Json &e) { return Brand::fromJson(e); });
    QList<Brand> out;
    out.reserve(all.size());
    for (Brand &b : all)
        if (!b.name.isEmpty())
            out.append(std::move(b));
    return out;
}
