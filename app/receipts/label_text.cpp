/*
 * Turns loosely typed print data into the texts, counts and codes of a label. Small converters
 * reduce JSON values to trimmed text or whole numbers, and the line-level functions build on them
 * to number the pieces and assign shelves and garment codes. forEachLabelPiece joins these: it
 * checks the order's size, numbers all lines, then resolves each visited line's shelves and ids
 * and passes its pieces to the visitor. Results that refer to order lines point into the caller's
 * JSON, which must outlive them.
 */
#include "receipts/label_text.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/order_piece_limit.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A shelf item's piece count: a number's whole part clamped to 1..1048576, else 1.
int itemQuantity(const Json &item)
{
    const Json &q = valueAt(item, "quantity");
    if (!q.is_number())
        return 1;
    const double v = std::trunc(q.get<double>());
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // values.
    if (!(v >= 1))
        return 1;
    // Limited while still a double, because converting an out-of-range double to int is undefined.
    return int(std::min(v, 1048576.0));
}

// Cuts or pads the list to exactly `count` entries. Shelves A, B for 4 pieces become A, B, B, B
// with `repeatLast`, else A, B and two blank shelves. The filler is a copy, so it stays valid when
// push_back reallocates.
std::vector<PieceShelf> fitted(std::vector<PieceShelf> list, int count, bool repeatLast)
{
    if (int(list.size()) > count)
        list.resize(size_t(count));
    const PieceShelf fill = repeatLast && !list.empty() ? list.back() : PieceShelf{};
    while (int(list.size()) < count)
        list.push_back(fill);
    return list;
}

PieceShelf shelfOf(const Json &shelf)
{
    PieceShelf s;
    s.name = textAt(shelf, "name");
    s.id = optionalTextAt(shelf, "id");
    return s;
}

// Divides rounding up: 25 units at 10 per line give (25 + 9) / 10 = 3 lines. A width below 1
// counts as 1, which avoids a division by zero, and `most` caps the result.
int lineCount(const QString &text, int unitsPerLine, int most)
{
    if (text.trimmed().isEmpty())
        return 0;
    const int per = std::max(1, unitsPerLine);
    const int units = labelTextUnits(text);
    return std::clamp((units + per - 1) / per, 1, most);
}

} // namespace

QString flattenText(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return jsonTextForm(value).trimmed();
    if (value.is_array()) {
        QStringList parts;
        for (const Json &e : value) {
            const QString t = flattenText(e);
            if (!t.isEmpty())
                parts << t;
        }
        return parts.join(QLatin1Char(' '));
    }
    if (value.is_object()) {
        // The first of these keys with a non-empty text wins, in this order, and the other entries
        // are dropped. Only when none has text are all entries joined, so {"color": "red", "size":
        // "L"} gives both values.
        for (const char *k : {"name", "label", "value", "text", "title"}) {
            const QString t = flattenText(valueAt(value, k));
            if (!t.isEmpty())
                return t;
        }
        QStringList parts;
        for (const auto &[k, v] : value.items()) {
            const QString t = flattenText(v);
            if (!t.isEmpty())
                parts << t;
        }
        return parts.join(QLatin1Char(' '));
    }
    return jsonTextForm(value).trimmed();
}

// Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts once, as
// 2 units. "AB水" gives 1 + 1 + 2 = 4.
int labelTextUnits(const QString &text)
{
    int units = 0;
    for (const char32_t c : text.toUcs4())
        units += c < 0x80 ? 1 : 2;
    return units;
}

int textLineCount(const QString &text, int unitsPerLine)
{
    return lineCount(text, unitsPerLine, 8);
}

int washTagLineCount(const QString &text, int unitsPerLine)
{
    return lineCount(text, unitsPerLine, 10);
}

// Keeps the first character and puts one star for each further one: "张小明" becomes "张**". Working
// on code points keeps a surrogate pair whole. The walk-in name "散客" and names of one character
// stay as they are.
QString maskLabelName(const Json &value)
{
    const QString name = jsonTextForm(value).trimmed();
    const QList<uint> points = name.toUcs4();
    if (name.isEmpty() || name == QStringLiteral("散客") || points.size() <= 1)
        return name;
    const char32_t first = points.front();
    return QString::fromUcs4(&first, 1) + QString(points.size() - 1, QLatin1Char('*'));
}

// Replaces the characters at positions 3 to 6 with four stars, so "12345678901" becomes
// "123****8901". Anything shorter than 11 characters is returned unmasked.
QString maskLabelPhone(const Json &value)
{
    const QString phone = jsonTextForm(value);
    if (phone.size() < 11)
        return phone;
    return phone.left(3) + QStringLiteral("****") + phone.mid(7);
}

namespace {

// The fallback name "散客" is the one maskLabelName leaves alone, so masking does not change it. The
// texts are wrapped as JSON again because the mask functions take JSON values.
QPair<QString, QString> customerParts(const Json &order, bool mask)
{
    const QString name = textAt(order, "client_name", QStringLiteral("散客"));
    const QString phone = textAt(order, "client_phone");
    if (!mask)
        return {name, phone};
    return {maskLabelName(Json(name.toStdString())), maskLabelPhone(Json(phone.toStdString()))};
}

} // namespace

QString customerLine(const Json &order, bool mask)
{
    const auto [name, phone] = customerParts(order, mask);
    return QStringLiteral("客户:") + name + QStringLiteral(" 手机号:") + phone;
}

QString washTagCustomerLine(const Json &order, bool mask)
{
    const auto [name, phone] = customerParts(order, mask);
    return QStringLiteral("客户:") + name + QLatin1Char(' ') + phone;
}

QString washTagDetailText(const Json &line)
{
    QStringList parts;
    const QString details = flattenText(valueAt(line, "details"));
    const QString accessories = flattenText(valueAt(line, "parts"));
    const QString effects = flattenText(valueAt(line, "effects"));
    const QString remark = flattenText(valueAt(line, "remark"));
    if (!details.isEmpty())
        parts << details;
    if (!accessories.isEmpty())
        parts << QStringLiteral("配: ") + accessories;
    if (!effects.isEmpty())
        parts << QStringLiteral("洗后: ") + effects;
    if (!remark.isEmpty())
        parts << QStringLiteral("备注: ") + remark;
    return parts.join(QLatin1Char(' '));
}

// Fractions are cut towards zero, so 3.9 gives 3 and -3.9 gives -3. Doubles are limited to ±1e15
// before the cast, which keeps the conversion defined. A string is tried as a whole number first
// and as a decimal second; booleans, null, lists and objects give the fallback.
long long labelWholeNumber(const Json &value, long long fallback)
{
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number()) {
        const double v = value.get<double>();
        if (!std::isfinite(v))
            return fallback;
        return (long long)std::clamp(std::trunc(v), -1e15, 1e15);
    }
    if (value.is_string()) {
        if (auto whole = parseWholeText(jsonTextForm(value)))
            return *whole;
        if (auto real = parseDecimalText(jsonTextForm(value)); real && std::isfinite(*real))
            return (long long)std::clamp(std::trunc(*real), -1e15, 1e15);
    }
    return fallback;
}

// Each real line starts where the previous real one ended, and virtual lines take no numbers.
// Quantities 2, virtual, 3 give starts 1, 0, 3 and a sum of 5. With a repeated id the hash keeps
// the last line's start, while byPosition has one entry for each line.
PieceNumbering pieceSequenceStarts(const Json &lines, long long totalQuantity)
{
    PieceNumbering numbering;
    long long n = 1;
    long long sum = 0;
    if (lines.is_array()) {
        for (const Json &line : lines) {
            const QString id = textAt(line, "id");
            if (flagAt(line, "is_virtual")) {
                numbering.starts.insert(id, 0);
                numbering.byPosition.push_back(0);
                continue;
            }
            // A negative quantity would number the following lines backwards.
            const long long q = std::max(0LL, labelWholeNumber(valueAt(line, "quantity"), 1));
            numbering.starts.insert(id, int(std::min(n, 1LL << 30)));
            numbering.byPosition.push_back(int(std::min(n, 1LL << 30)));
            n += q;
            sum += q;
        }
    }
    // A given total of at least 1 takes precedence over the sum of the lines. The cap at 2^30
    // keeps the value within int.
    numbering.total = int(std::min(totalQuantity >= 1 ? totalQuantity : sum, 1LL << 30));
    return numbering;
}

// With start 3 and total 5, the piece at index 1 is "4/5". With start 0 the line counts by itself,
// so index 1 of quantity 2 is "2/2".
QString pieceLabel(int pieceIndex, int quantity, int start, int total)
{
    if (start >= 1)
        return QString::number(start + pieceIndex) + QLatin1Char('/') + QString::number(total);
    return QString::number(pieceIndex + 1) + QLatin1Char('/') + QString::number(quantity);
}

// Repeats each item's id by its quantity until `count` slots are filled, then fills the rest with
// the last id. Item A twice and B once for 4 pieces give A, A, B, B. Items without an id take no
// slot, and without any id all slots stay empty.
QStringList expandShelfItemIds(const Json &line, int count)
{
    if (count < 1)
        return {};
    QStringList ids(count);
    const Json &items = valueAt(line, "shelf_items");
    if (!items.is_array() || items.empty())
        return ids;
    int pos = 0;
    bool anyId = false;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        const QString id = textAt(item, "id");
        if (id.isEmpty())
            continue;
        anyId = true;
        for (int k = itemQuantity(item); k > 0 && pos < count; --k)
            ids[pos++] = id;
    }
    if (anyId && pos >= 1 && pos < count) {
        const QString fill = ids[pos - 1];
        for (int k = pos; k < count; ++k)
            ids[k] = fill;
    }
    return ids;
}

// Sources are tried from the most specific to the least: lists of names, then shelf items repeated
// by quantity, then plain shelf lists. The first that yields entries decides, and the result has
// exactly `count` entries, blank where nothing is known.
std::vector<PieceShelf> shelfNamesOfPieces(const Json &line, int count)
{
    if (count < 1)
        return {};
    if (line.is_object()) {
        for (const char *key : {"shelf_names_prefixed", "shelf_names"}) {
            const Json &names = valueAt(line, key);
            if (!names.is_array() || names.empty())
                continue;
            std::vector<PieceShelf> list;
            for (const Json &n : names)
                list.push_back(PieceShelf{jsonTextForm(n), std::nullopt});
            return fitted(std::move(list), count, true);
        }
        const Json &items = valueAt(line, "shelf_items");
        if (items.is_array() && !items.empty()) {
            std::vector<PieceShelf> list;
            for (const Json &item : items) {
                if (!item.is_object())
                    continue;
                const Json &shelf = fieldAt(item, "shelves") ? valueAt(item, "shelves") : valueAt(item, "shelf");
                // An item without a shelf object still takes its slots, with a blank shelf, so the
                // shelves after it keep their places.
                const PieceShelf s = shelfOf(shelf.is_object() ? shelf : Json::object());
                for (int k = itemQuantity(item); k > 0 && int(list.size()) < count; --k)
                    list.push_back(s);
            }
            if (!list.empty())
                return fitted(std::move(list), count, true);
        }
        for (const char *key : {"shelves", "shelfs", "shelf"}) {
            const Json &shelves = valueAt(line, key);
            if (!shelves.is_array() || shelves.empty())
                continue;
            std::vector<PieceShelf> list;
            for (const Json &s : shelves)
                if (s.is_object())
                    list.push_back(shelfOf(s));
            // Unlike the sources above, the last shelf is not repeated here: pieces beyond the
            // list stay blank. The break means that the first non-empty array decides, even when
            // it holds no objects.
            if (!list.empty())
                return fitted(std::move(list), count, false);
            break;
        }
    }
    return std::vector<PieceShelf>(size_t(count));
}

// Reads the id as one long hexadecimal number and keeps its last 16 decimal digits. Reducing at
// every digit lets an id longer than 64 bits fit: "1f" gives 1 * 16 + 15 = 31, padded to
// "0000000000000031". One character that is not a hex digit makes the whole code empty.
QString garmentCodeFromUuid(const QString &id)
{
    const QString hex = QString(id).remove(QLatin1Char('-')).trimmed();
    if (hex.isEmpty())
        return QString();
    constexpr unsigned long long kModulus = 10000000000000000ULL; // 10^16
    unsigned long long rest = 0;
    for (const QChar c : hex) {
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            return QString();
        rest = (rest * 16 + unsigned(digit)) % kModulus; // below 1.6e17: no overflow
    }
    return QString::number(rest).rightJustified(16, QLatin1Char('0'));
}

namespace {

// The garment code of piece `pieceIndex` among the shelf item ids of its line.
std::optional<QString> garmentCodeAmong(const QStringList &ids, const Json &line, int pieceIndex)
{
    QString id = pieceIndex >= 0 && pieceIndex < ids.size() ? ids[pieceIndex] : QString();
    // The line's own id stands in when the piece has no shelf item, so such pieces of one line
    // share a code.
    if (id.isEmpty())
        id = textAt(line, "id");
    const QString code = garmentCodeFromUuid(id);
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

} // namespace

std::optional<QString> garmentCodeOfPiece(const Json &line, int pieceIndex, int count, bool garmentBarcodeEnabled)
{
    if (!garmentBarcodeEnabled)
        return std::nullopt;
    return garmentCodeAmong(expandShelfItemIds(line, count), line, pieceIndex);
}

// The two Chinese separators become commas first, and blank entries are not counted: "腰带、帽子，" has
// two names and gives 3 tags.
int accessoryTagCount(const Json &line)
{
    QString parts = textAt(line, "parts").trimmed();
    if (parts.isEmpty())
        return 1;
    parts.replace(QStringLiteral("、"), QStringLiteral(",")).replace(QStringLiteral("，"), QStringLiteral(","));
    int n = 0;
    for (const QString &piece : parts.split(QLatin1Char(',')))
        if (!piece.trimmed().isEmpty())
            ++n;
    return n + 1;
}

// Returns a reference into `order`, or to a static empty list, so the caller must keep `order`
// alive. An empty "order_line" array still wins over "order_lines".
const Json &orderLinesOf(const Json &order)
{
    static const Json none = Json::array();
    for (const char *key : {"order_line", "order_lines"}) {
        const Json &lines = valueAt(order, key);
        if (lines.is_array())
            return lines;
    }
    return none;
}

qint64 labelPieceCount(const Json &lines)
{
    qint64 total = 0;
    if (!lines.is_array())
        return total;
    for (const Json &line : lines) {
        // Each line is limited before it is added and the sum stops once past the limit, so a huge
        // quantity cannot overflow the total.
        total += std::clamp(labelWholeNumber(valueAt(line, "quantity"), 1), 0LL, kMaxPlannedPieces + 1);
        if (total > kMaxPlannedPieces)
            return kMaxPlannedPieces + 1;
    }
    return total;
}

void forEachLabelPiece(const Json &printData, const std::optional<QString> &lineId, int pieceIndex,
                       bool garmentBarcodeEnabled, const std::function<void(const LabelPiece &)> &visit)
{
    // The pieces refer to their lines in `printData`, which the jobs of a run keep.
    const Json &lines = orderLinesOf(valueAt(printData, "order"));
    // The whole order is counted, even when a single piece is wanted.
    checkPlannablePieces(labelPieceCount(lines));
    const PieceNumbering numbering = pieceSequenceStarts(lines, labelWholeNumber(valueAt(printData, "total_quantity"), 0));
    // The LabelPiece exists only during the call to `visit`, so a visitor must copy the texts it
    // wants to keep.
    auto piece = [&](const Json &line, int position, int i, int q, int start, const std::vector<PieceShelf> &shelves,
                     const QStringList &ids, int number) {
        const QString shelf = i < int(shelves.size()) ? shelves[size_t(i)].name : QString();
        visit(LabelPiece{line, position, i, number, lineId.has_value(), pieceLabel(i, q, start, numbering.total),
                         garmentBarcodeEnabled ? garmentCodeAmong(ids, line, i) : std::nullopt,
                         shelf.isEmpty() ? QStringLiteral("未分配") : shelf});
    };
    int number = 1;
    int position = 0;
    for (const Json &line : lines) {
        // Counted before the id filter, so a reprint finds the same start number as the full run.
        ++position;
        if (lineId && textAt(line, "id") != *lineId)
            continue;
        const int q = int(std::clamp(labelWholeNumber(valueAt(line, "quantity"), 1), -1LL, kMaxPlannedPieces));
        const int start = position - 1 < int(numbering.byPosition.size()) ? numbering.byPosition[size_t(position - 1)] : 1;
        const std::vector<PieceShelf> shelves = shelfNamesOfPieces(line, q);
        // Once a line: a piece's code is looked up among them.
        const QStringList ids = garmentBarcodeEnabled ? expandShelfItemIds(line, q) : QStringList();
        // A piece index outside the line is moved to its nearest end: 7 in a line of 3 prints the
        // piece at index 2. The walk stops at the first line with the id, even when that line has
        // no pieces.
        if (lineId) {
            if (q >= 1)
                piece(line, position, std::clamp(pieceIndex, 1, q) - 1, q, start, shelves, ids, 1);
            break;
        }
        // `number` runs on through virtual lines too, while the "n/N" label leaves them out of its
        // count.
        for (int i = 0; i < q; ++i)
            piece(line, position, i, q, start, shelves, ids, number++);
    }
}
