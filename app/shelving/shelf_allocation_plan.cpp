/*
 * Turns a new order's lines into a first shelf plan, numbering garment pieces one position at a
 * time or collecting them in an unnumbered rule slot. Order lines are first cut down to planning
 * lines; a plan then comes either from shop rules, where lines are grouped by matching rule and
 * laid out group by group, or from the lowest free positions. Both paths count pieces the same
 * way, check the total before laying anything out, and look for one unbroken run of positions
 * before falling back to scattered ones. The remaining functions prepare the occupied positions
 * and reduce a plan to a comparable text. No state outlives a call.
 */
#include "shelving/shelf_allocation_plan.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "shelving/shelf_plan.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

const QString kUnknownName = QStringLiteral("未知");

// A rule's "style" or "stuff" against a line's: none only meets absent or null, a text only the
// identical text.
bool ruleValueEquals(const Json &rule, const char *key, const std::optional<QString> &value)
{
    const Json *ruleValue = fieldAt(rule, key);
    if (!value)
        return !ruleValue;
    // A rule value that is not a string, such as a number, matches no text.
    return ruleValue && ruleValue->is_string() && stringAt(rule, key) == *value;
}

Json productNameOf(const Json &line)
{
    const Json *name = fieldAt(line, "product_name");
    return name ? *name : Json(kUnknownName.toStdString());
}

// Stands for a single piece, hence the fixed quantity of 1: a line of 3 pieces yields three
// entries with three numbers.
Json positionEntry(int number, const Json &line)
{
    Json item = Json::object();
    item["line_id"] = valueAt(line, "id");
    item["product_name"] = productNameOf(line);
    item["color"] = valueAt(line, "color");
    item["quantity"] = 1;
    Json entry = Json::object();
    entry["number"] = number;
    entry["items"] = Json::array({item});
    return entry;
}

// Clamping at 0 keeps a negative quantity from lowering the sums that size a block.
int piecesOf(const Json &line)
{
    return std::max(0, linePieces(line));
}

// The rule-slot name: "short_name" trimmed when not empty, else "name", else the empty text.
QString ruleSlotName(const Json &rule)
{
    const QString shortName = textAt(rule, "short_name").trimmed();
    if (!shortName.isEmpty())
        return shortName;
    return textAt(rule, "name");
}

// The pointer leads into `rules`, so it holds only while that list is unchanged. When an id occurs
// twice, the first rule wins.
const Json *ruleById(const Json &rules, const QString &id)
{
    for (const Json &rule : rules)
        if (rule.is_object() && optionalTextAt(rule, "id") == id)
            return &rule;
    return nullptr;
}

// Appends one rule's group to `result`. `used` is shared by the groups of one plan, so rules with
// overlapping ranges do not hand out the same number twice.
void placeGroup(const Json &rule, const std::vector<const Json *> &group, QSet<int> &used, Json &result)
{
    // Only an explicit false makes a slot without numbers; a rule lacking the field is laid out on
    // positions. A slot keeps a line's pieces together as one item and takes nothing from `used`.
    if (valueAt(rule, "auto_assign") == Json(false)) {
        Json items = Json::array();
        for (const Json *line : group) {
            const int pieces = piecesOf(*line);
            if (pieces < 1)
                continue;
            Json item = Json::object();
            item["line_id"] = valueAt(*line, "id");
            item["product_name"] = productNameOf(*line);
            item["color"] = valueAt(*line, "color");
            item["quantity"] = pieces;
            items.push_back(std::move(item));
        }
        if (items.empty())
            return;
        Json slot = Json::object();
        slot["rule_id"] = valueAt(rule, "id");
        slot["rule_name"] = ruleSlotName(rule).toStdString();
        slot["items"] = std::move(items);
        result.push_back(std::move(slot));
        return;
    }

    const int first = intAt(rule, "position_start", 1);
    const int last = intAt(rule, "position_end", 9999);
    int count = 0;
    for (const Json *line : group)
        count += piecesOf(*line);
    // `count` sums the same piecesOf values the loop below places, so a found block fits the group
    // exactly and needs no further check against `used`.
    const std::optional<int> block = findFreeShelfBlock(used, first, last, count);
    int p = block.value_or(first);
    for (const Json *line : group) {
        for (int piece = 0; piece < piecesOf(*line); ++piece) {
            // Without a block the pieces fill the gaps. With range 1..5, 2 and 4 used and three
            // pieces, no run of three exists, so they go to 1, 3 and 5.
            if (!block) {
                while (p <= last && used.contains(p))
                    ++p;
                if (p > last)
                    return; // the range is full: this piece and the group's later ones stay unplaced
            }
            result.push_back(positionEntry(p, *line));
            used.insert(p);
            ++p;
        }
    }
}

} // namespace

bool hasShelfLineId(const Json &line)
{
    const Json *id = fieldAt(line, "id");
    return id && (id->is_string() || id->is_number()) && !jsonTextForm(*id).trimmed().isEmpty();
}

QStringList linesWithoutShelfId(const Json &orderLines)
{
    QStringList names;
    if (!orderLines.is_array())
        return names;
    for (const Json &line : orderLines)
        if (line.is_object() && !hasShelfLineId(line))
            names << textAt(line, "product_name", kUnknownName) + QStringLiteral(" ×") + QString::number(std::max(1, linePieces(line)));
    // A quantity of 0 or less is still shown as ×1, so the line stays visible in the list although
    // it would count no pieces in a plan.
    return names;
}

Json planningLinesOf(const Json &orderLines)
{
    Json lines = Json::array();
    if (!orderLines.is_array())
        return lines;
    for (const Json &line : orderLines) {
        if (!line.is_object() || !hasShelfLineId(line))
            continue;
        Json planning = Json::object();
        planning["id"] = valueAt(line, "id");
        planning["product_name"] = productNameOf(line);
        planning["color"] = valueAt(line, "color");
        const auto quantity = line.find("quantity");
        // An explicit 0 is copied as it stands, so that line later yields no pieces; only a
        // missing or null quantity becomes 1.
        planning["quantity"] = quantity == line.end() || quantity->is_null() ? Json(1) : *quantity;
        planning["style"] = valueAt(line, "style");
        planning["stuff"] = valueAt(line, "stuff");
        lines.push_back(std::move(planning));
    }
    return lines;
}

std::optional<QString> matchShelfRule(const Json &rules, const std::optional<QString> &style,
                                      const std::optional<QString> &stuff)
{
    // A line with neither value gets no rule, even if a rule without style and stuff exists.
    if (!style && !stuff)
        return std::nullopt;
    if (!rules.is_array())
        return std::nullopt;
    const auto firstWhere = [&](auto &&matches) -> const Json * {
        for (const Json &rule : rules)
            if (rule.is_object() && matches(rule))
                return &rule;
        return nullptr;
    };
    const Json *found = firstWhere([&](const Json &rule) {
        return ruleValueEquals(rule, "style", style) && ruleValueEquals(rule, "stuff", stuff);
    });
    if (!found)
        found = firstWhere([&](const Json &rule) {
            return ruleValueEquals(rule, "style", style) && !fieldAt(rule, "stuff");
        });
    // A missing value equals a missing rule field, so this pass can reach a rule with neither
    // field: style "A" with no stuff ends there when no rule for "A" without stuff exists.
    if (!found)
        found = firstWhere([&](const Json &rule) {
            return ruleValueEquals(rule, "stuff", stuff) && !fieldAt(rule, "style");
        });
    if (!found)
        return std::nullopt;
    return optionalTextAt(*found, "id");
}

std::optional<int> findFreeShelfBlock(const QSet<int> &used, int first, int last, int count)
{
    // Nothing to place: `first` is returned without looking at `used`.
    if (count <= 0)
        return first;
    // 64-bit arithmetic keeps s + count from overflowing near the top of the int range.
    long long s = first;
    while (s + count - 1 <= last) {
        long long blocker = 0;
        bool blocked = false;
        for (long long p = s; p < s + count; ++p) {
            if (used.contains(static_cast<int>(p))) {
                blocker = p;
                blocked = true;
                break;
            }
        }
        if (!blocked)
            return static_cast<int>(s);
        // Any start up to the blocker would still cover it, so the search jumps past it. With 3
        // used and count 3 from 1, the run 1..3 fails at 3 and the next try is 4..6.
        s = blocker + 1;
    }
    return std::nullopt;
}

int plannablePieces(const Json &lines)
{
    // Summed in 64 bits, and checked before the narrowing to int below, which relies on that
    // bound.
    qint64 total = 0;
    if (lines.is_array())
        for (const Json &line : lines)
            if (hasShelfLineId(line))
                total += piecesOf(line);
    checkPlannablePieces(total);
    return int(total);
}

Json planShelfAllocation(const Json &rules, const Json &lines)
{
    Json result = Json::array();
    if (!rules.is_array() || rules.empty() || !lines.is_array())
        return result;
    // Called for its bound check alone; the count is not needed here.
    plannablePieces(lines);

    // QHash keeps no order, so this list remembers it: the rule met first among the lines is
    // placed first and gets first choice of positions. The groups hold pointers into `lines`.
    QStringList groupOrder;
    QHash<QString, std::vector<const Json *>> groups;
    for (const Json &line : lines) {
        if (!line.is_object() || !hasShelfLineId(line))
            continue;
        const std::optional<QString> ruleId =
            matchShelfRule(rules, optionalTextAt(line, "style"), optionalTextAt(line, "stuff"));
        // A line without a rule is left out of this plan; it does not fall back to the default
        // positions.
        if (!ruleId)
            continue;
        if (!groups.contains(*ruleId))
            groupOrder << *ruleId;
        groups[*ruleId].push_back(&line);
    }

    QSet<int> used;
    for (const QString &ruleId : std::as_const(groupOrder)) {
        const Json *rule = ruleById(rules, ruleId);
        if (!rule)
            continue;
        placeGroup(*rule, groups.value(ruleId), used, result);
    }
    return result;
}

QList<ShelfAllocationEntry> planDefaultShelfAllocation(const QSet<int> &occupied, const Json &lines)
{
    QList<ShelfAllocationEntry> plan;
    if (!lines.is_array())
        return plan;
    const int count = plannablePieces(lines);
    const std::optional<int> block = findFreeShelfBlock(occupied, 1, 9999, count);
    int p = block.value_or(1);
    plan.reserve(count);
    for (const Json &line : lines) {
        if (!line.is_object() || !hasShelfLineId(line))
            continue;
        // Read once a line: the largest order is 9999 pieces of a few lines.
        const int pieces = piecesOf(line);
        const ShelfAllocationItem item{textAt(line, "id"), textAt(line, "product_name", kUnknownName), 1};
        for (int piece = 0; piece < pieces; ++piece) {
            // `occupied` is not updated with the numbers given out. Since p only grows, no number
            // repeats within the plan.
            if (!block)
                while (occupied.contains(p))
                    ++p;
            ShelfAllocationEntry entry;
            entry.number = p;
            entry.items.push_back(item);
            plan.push_back(std::move(entry));
            ++p;
        }
    }
    return plan;
}

QSet<int> occupiedPositionSet(const Json &occupiedShelves, int *skipped)
{
    QSet<int> positions;
    int bad = 0;
    if (occupiedShelves.is_array()) {
        for (const Json &entry : occupiedShelves) {
            const std::optional<double> position = optionalNumberAt(entry, "position");
            // The bound keeps the cast to int in range. Fractions are cut off, so 12.7 becomes 12.
            if (!position || std::abs(*position) > 1e9) {
                ++bad;
                continue;
            }
            positions.insert(static_cast<int>(std::trunc(*position)));
        }
    }
    // Overwrites the caller's count instead of adding to it; it is 0 when the input is not an
    // array.
    if (skipped)
        *skipped = bad;
    return positions;
}

Json occupiedPositionMap(const Json &entry)
{
    Json map = Json::object();
    map["position"] = valueAt(entry, "position");
    const Json &count = valueAt(entry, "item_count");
    map["item_count"] = count.is_null() ? Json(0) : count;
    return map;
}

QString allocationSignature(const QList<ShelfAllocationEntry> &entries)
{
    QList<const ShelfAllocationEntry *> sorted;
    for (const ShelfAllocationEntry &entry : entries)
        sorted.push_back(&entry);
    // Numbered entries come first by number, then rule slots by rule id. Sorting pointers leaves
    // the caller's list in its order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ShelfAllocationEntry *a, const ShelfAllocationEntry *b) {
        if (a->ruleId.has_value() != b->ruleId.has_value())
            return !a->ruleId.has_value();
        if (!a->ruleId)
            return a->number < b->number;
        return *a->ruleId < *b->ruleId;
    });
    QStringList texts;
    for (const ShelfAllocationEntry *entry : std::as_const(sorted)) {
        if (entry->items.isEmpty())
            continue;
        QStringList items;
        for (const ShelfAllocationItem &item : entry->items)
            items << item.lineId + QLatin1Char(':') + QString::number(item.quantity);
        // Sorted as text, so 10 pieces may come before 2; that is enough, as the order only has to
        // be the same for both plans. Position 5 holding b and a, plus slot r1 with two of a,
        // gives "5[a:1,b:1]|R:r1[a:2]".
        items.sort();
        const QString joined = QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
        texts << (entry->ruleId ? QStringLiteral("R:") + *entry->ruleId + joined : QString::number(entry->number) + joined);
    }
    return texts.join(QLatin1Char('|'));
}
