#pragma once
// The shop's catalogue as the server sends it. Records are read strictly by JSON type: a value of
// the wrong type (a number where a text belongs, a numeric text where a number belongs) fails the
// whole read with CatalogTypeError; absent or null keys take their defaults.

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// A catalogue answer or record of the wrong shape. The message names the offending key.
class CatalogTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A point in time read from an ISO 8601 text. QDateTime holds milliseconds; the microseconds
// beyond them are kept aside so that writing gives back what was read.
struct CatalogTime {
    QDateTime at;
    int extraMicros = 0; // 0 to 999, below the millisecond

    // Date alone, or date and time separated by "T" or a space, optional fraction and zone.
    static std::optional<CatalogTime> parse(const QString &text);
    // Date, "T", time with milliseconds (microseconds when not zero), "Z" only for UTC.
    QString toIsoText() const;
    bool operator==(const CatalogTime &other) const = default;
};

// One priceable garment kind of the shop.
struct Product {
    QString id;
    QString name;
    QString code;
    QString pccode;
    std::optional<QString> style; // top-level category name
    std::optional<QString> stuff; // second-level category name (the picker's "款式")
    double price = 0;
    double advPrice = 0; // fine-wash price; 0 means no fine wash
    double cost = 0;
    qint64 od = 0;       // sort weight, larger first
    QString unit;
    CatalogTime createdAt;
    std::optional<CatalogTime> updatedAt;
    QString status;
    double etaHours = 0;
    bool isVirtual = false;

    // `now` is "the time of reading" used for an absent or unparsable "created_at".
    static Product fromJson(const Json &json, const QDateTime &now = QDateTime::currentDateTime());
    Json toJson() const;
};

// The strict copy of a Product that the garment picker, photo intake and the cart carry.
struct PickerProduct {
    QString id;
    QString name;
    QString code;
    QString pccode;
    std::optional<QString> style;
    std::optional<QString> stuff;
    double price = 0;
    double advPrice = 0;
    double cost = 0;
    qint64 od = 0;
    QString unit;
    QString createdAt;
    std::optional<QString> updatedAt;
    QString status;
    double etaHours = 0;
    std::optional<bool> isVirtual;

    bool virtualFlag() const { return isVirtual.value_or(false); }
    QString trimmedStyle() const { return style.value_or(QString()).trimmed(); }
    QString trimmedStuff() const { return stuff.value_or(QString()).trimmed(); }

    // Requires "id", "name", "code", "pccode", "unit", "created_at", "status" (texts), "price",
    // "cost", "eta_hours" (numbers) and "od" (integer).
    static PickerProduct fromJson(const Json &json);
    static PickerProduct fromProduct(const Product &product); // never fails
    Json toJson() const;
};

// A node of a catalogue tree; also the record of the colours, details, effects and parts.
struct Category {
    qint64 id = 0;
    QString type;
    QString name;
    std::optional<qint64> parentId;
    qint64 od = 0;
    std::optional<Json> extra; // only when the server sent an object
    QList<Category> children;

    static Category fromJson(const Json &json);
    // "id", "name", "parent_id", "od", "type", and "children" only when there are any.
    Json toJson() const;
    // The positive "price" in "extra", if any.
    std::optional<double> surcharge() const;
};

// A garment brand with its logo (data URL or bare base64) and reference price range.
struct Brand {
    QString name;
    std::optional<QString> logo;
    std::optional<double> priceMin;
    std::optional<double> priceMax;

    static Brand fromJson(const Json &json);
};

// Keys "颜色:<name>", "细节:<name>", "配饰:<name>", "洗后效果:<name>" with their surcharge, in the
// order first inserted (colours, details, parts, effects); a repeated key keeps its place and
// takes the later price.
class AttributePriceMap {
public:
    void set(const QString &key, double price);
    std::optional<double> value(const QString &key) const;
    bool contains(const QString &key) const { return value(key).has_value(); }
    const std::vector<std::pair<QString, double>> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }

private:
    std::vector<std::pair<QString, double>> m_entries;
};

// The five category lists of the catalogue call.
struct CatalogAttributes {
    QList<Category> categories; // the garment tree
    QList<Category> colors;
    QList<Category> details;
    QList<Category> effects;
    QList<Category> parts;

    static CatalogAttributes fromJson(const Json &json);
    AttributePriceMap priceMap() const;
};

// The five lists as JSON maps (Category::toJson), the form the pickers read.
struct CatalogAttributeMaps {
    Json categories = Json::array();
    Json colors = Json::array();
    Json details = Json::array();
    Json parts = Json::array();
    Json effects = Json::array();

    static CatalogAttributeMaps fromAttributes(const CatalogAttributes &attributes);
};

// A list value (absent or null: empty) of JSON objects, each read as a Category.
QList<Category> readCategoryList(const Json &value);
QList<Product> readProductList(const Json &value, const QDateTime &now = QDateTime::currentDateTime());
// Brands with an empty name are dropped.
QList<Brand> readBrandList(const Json &value);
