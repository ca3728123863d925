/*
 * Derives what the shelf screens paint from shelf records held as loose JSON: search order,
 * garment texts and counts, colours and times. A search enters at rankedShelves, which asks
 * rankShelfMatch about the records, may add one made by virtualShelf, and copies the sorted
 * matches into a new array. No state is kept and the arguments stay unchanged, so calls can come
 * in any order. The garment list and the garment count both match the older order_line against the
 * items by id, so a change of that rule belongs in both.
 */
#include "shelving/shelf_views.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "ui/palette.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// A date and time in ISO form ("T" or a blank between); invalid when the text is none.
QDateTime readTime(const QString &text)
{
    // The date takes ten characters, so place 10 holds the separator; a blank there becomes the
    // "T" that the ISO parser expects.
    QString iso = text.trimmed();
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(iso, Qt::ISODate);
    return time;
}

QString shownTime(const QDateTime &time)
{
    // A stamp with a zone is shown as the cashier's clock reads; one without as it was stored.
    const QDateTime local = time.timeSpec() == Qt::LocalTime ? time : time.toLocalTime();
    return local.toString(QStringLiteral("MM-dd HH:mm"));
}

bool containsText(const Json &map, const char *key, const QString &q)
{
    return map.is_object() && textAt(map, key).contains(q);
}

// The order line of a shelf item, or null.
const Json *itemLine(const Json &item)
{
    if (!item.is_object())
        return nullptr;
    // The returned pointer points into item, so it holds just as long as that record lives
    // unchanged.
    const auto line = item.find("order_lines");
    return line != item.end() && line->is_object() ? &*line : nullptr;
}

QString garmentText(const Json &line)
{
    const QString name = textAt(line, "product_name");
    // Callers skip the empty text of a line without a product name. A coat in red with quantity 2
    // gives "coat(red) ×2", and without a colour "coat ×2".
    if (name.isEmpty())
        return {};
    const QString color = textAt(line, "color");
    const QString quantity = textAt(line, "quantity", QStringLiteral("1"));
    return color.isEmpty() ? name + QStringLiteral(" ×") + quantity
                           : name + QStringLiteral("(") + color + QStringLiteral(") ×") + quantity;
}

} // namespace

// The checks run from the closest match to the loosest and stop at the first hit, so their order
// is the ranking: for "12", position "12" gives 0, "120" gives 1 and "312" gives 2. q must not be
// empty, since an empty text begins every name and would match each shelf.
int rankShelfMatch(const Json &shelf, const QString &q)
{
    const QString name = textAt(shelf, "name");
    const QString position = textAt(shelf, "position");
    if (name == q || position == q)
        return 0;
    if (name.startsWith(q) || position.startsWith(q))
        return 1;
    if (name.contains(q) || position.contains(q))
        return 2;
    if (containsText(objectAt(shelf, "order_line"), "product_name", q))
        return 3;
    for (const Json &item : listAt(shelf, "shelf_items"))
        if (const Json *line = itemLine(item); line && containsText(*line, "product_name", q))
            return 3;
    if (containsText(objectAt(shelf, "order"), "client_name", q))
        return 3;
    return -1;
}

Json virtualShelf(int number)
{
    Json entry = Json::object();
    entry["id"] = "virtual-" + std::to_string(number);
    entry["name"] = std::to_string(number) + "号";
    entry["position"] = number;
    entry["status"] = "空闲";
    // The target picker and the move read this flag to tell a shelf still to be created from a
    // listed one; the move then sends the position instead of the id.
    entry["_virtual"] = true;
    return entry;
}

Json rankedShelves(const Json &shelves, const QString &text, bool offerFreeNumber)
{
    const QString q = text.trimmed();
    Json result = Json::array();
    if (!shelves.is_array())
        return result;
    if (q.isEmpty()) {
        for (const Json &shelf : shelves)
            if (shelf.is_object())
                result.push_back(shelf);
        return result;
    }
    struct Ranked {
        int rank;
        QString position;
        const Json *shelf;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(shelves.size());
    bool numberListed = false;
    bool digitsOnly = true;
    for (QChar c : q)
        digitsOnly = digitsOnly && c.isDigit();
    // toLongLong gives 0 when the digits do not fit, so an oversized number, like 0 itself, is not
    // offered as a free shelf.
    const long long typed = digitsOnly ? q.toLongLong() : 0;
    for (const Json &shelf : shelves) {
        if (!shelf.is_object())
            continue;
        const int rank = rankShelfMatch(shelf, q);
        if (rank < 0)
            continue;
        const Json &position = valueAt(shelf, "position");
        if (typed > 0 && position.is_number() && (long long)position.get<double>() == typed)
            numberListed = true;
        ranked.push_back({rank, textAt(shelf, "position", QStringLiteral("0")), &shelf});
    }
    // Declared outside the block below because ranked keeps a pointer to it until the last loop
    // has copied the record.
    Json extra;
    if (offerFreeNumber && digitsOnly && typed > 0 && !numberListed) {
        // The cap keeps the cast to int in range: 5000000000 becomes 1073741824.
        extra = virtualShelf(int(std::min<long long>(typed, 1 << 30)));
        ranked.push_back({0, textAt(extra, "position"), &extra});
    }
    // Positions compare as text, so "10" comes before "9". Entries equal in rank and position keep
    // their order of arrival.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.position < b.position;
    });
    for (const Ranked &entry : ranked)
        result.push_back(*entry.shelf);
    return result;
}

QStringList shelfGarmentTexts(const Json &shelf)
{
    QStringList texts;
    QSet<QString> noted;
    for (const Json &item : listAt(shelf, "shelf_items")) {
        const Json *line = itemLine(item);
        if (!line)
            continue;
        // The id is noted even when the line gives no text, so that an order_line with the same id
        // is not listed after it.
        noted.insert(textAt(*line, "id"));
        if (const QString text = garmentText(*line); !text.isEmpty())
            texts << text;
    }
    const Json &own = objectAt(shelf, "order_line");
    if (!own.empty() && !noted.contains(textAt(own, "id")))
        if (const QString text = garmentText(own); !text.isEmpty())
            texts << text;
    return texts;
}

// Lines without a product name count too, so the result can exceed the number of texts from
// shelfGarmentTexts.
int countShelfGarments(const Json &shelf)
{
    int count = 0;
    QSet<QString> ids;
    for (const Json &item : listAt(shelf, "shelf_items"))
        if (const Json *line = itemLine(item)) {
            ++count;
            ids.insert(textAt(*line, "id"));
        }
    const Json *own = fieldAt(shelf, "order_line");
    if (own && own->is_object()) {
        const Json *id = fieldAt(*own, "id");
        // An order_line without an id counts as a garment of its own. Items with ids 5 and 6 plus
        // an order_line with id 6 make 2; with id 7 they make 3.
        if (!id || !ids.contains(jsonTextForm(*id)))
            ++count;
    }
    return count;
}

// The status must equal the stored text exactly; others, such as the "空闲" of a virtual shelf, fall
// to the grey at the end. Large print changes the orange and that grey, the other tones stay.
QColor shelfStatusColor(const QString &status, bool largePrint)
{
    if (status == QStringLiteral("待上架"))
        return QColor(largePrint ? pal::orange900 : pal::orange500);
    if (status == QStringLiteral("已上架"))
        return QColor(pal::green500);
    if (status == QStringLiteral("已打包"))
        return QColor(pal::blue500);
    if (status == QStringLiteral("需协商"))
        return QColor(pal::red500);
    return QColor(largePrint ? pal::greyL35 : pal::grey500);
}

QColor washStatusColor(const QString &status, bool largePrint)
{
    if (status == QStringLiteral("待清洗"))
        return QColor(largePrint ? pal::deepOrange800 : pal::orange500);
    if (status == QStringLiteral("清洗中"))
        return QColor(pal::blue500);
    if (status == QStringLiteral("烘干中"))
        return QColor(pal::cyan500);
    if (status == QStringLiteral("熨烫中"))
        return QColor(pal::purple500);
    if (status == QStringLiteral("待取衣"))
        return QColor(pal::green500);
    if (status == QStringLiteral("修补中"))
        return QColor(pal::red500);
    if (status == QStringLiteral("已完成"))
        return QColor(pal::blueGrey500);
    return QColor(largePrint ? pal::grey700 : pal::grey500);
}

QString formatShelfTime(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("-");
    // A value of another type, such as a number, is shown in its text form instead of being read
    // as a time.
    if (!value.is_string())
        return jsonTextForm(value);
    const QString text = QString::fromStdString(value.get<std::string>());
    const QDateTime time = readTime(text);
    return time.isValid() ? shownTime(time) : text;
}

QString formatCardTime(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("--");
    const QDateTime time = readTime(text);
    return time.isValid() ? shownTime(time) : QStringLiteral("--");
}
