/*
 * Holds the logic of the shelf pages apart from their widgets. Rules stay JSON maps: an overlap
 * check records their indexes for the page to highlight, and a draft turns one into editable text,
 * which validation turns back into a map to send. The occupied shelves live in a notifier that
 * replaces its whole state at each step of a load and then signals the change. Overlap indexes
 * hold only for the list they were computed from, so both must be replaced together.
 */
#include "shelving/shelf_rules.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "shelving/shelf_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cmath>

namespace {

// An empty type counts as a category, and a parent id of 0 means the same as no parent.
bool isTopCategory(const Category &category)
{
    return (category.type.isEmpty() || category.type == QStringLiteral("分类")) &&
           (!category.parentId || *category.parentId == 0);
}

} // namespace

void ShelfRulesPageState::noCurrentShop()
{
    loading = false;
    error = QStringLiteral("未选择门店");
}

void ShelfRulesPageState::requestStarted()
{
    loading = true;
    error.reset();
}

// An answer that is not an array becomes an empty list, so the page can iterate and append without
// checking. The error needs no reset here because requestStarted has already cleared it.
void ShelfRulesPageState::rulesArrived(Json arrived)
{
    rules = arrived.is_array() ? std::move(arrived) : Json::array();
    loading = false;
}

// The rules are left as they are, so a failed refresh does not empty a list that is already on
// screen.
void ShelfRulesPageState::requestFailed(const QString &errorText)
{
    error = errorText;
    loading = false;
}

QString ShelfRulesPageState::overlapBanner() const
{
    if (overlappingRules.isEmpty())
        return {};
    return QStringLiteral("检测到 %1 条规则的格架号范围存在叠加，已用橙色高亮标记").arg(overlappingRules.size());
}

void markOverlappingRules(ShelfRulesPageState &state, const Json &rules)
{
    QSet<int> marked;
    if (rules.is_array()) {
        const int count = int(rules.size());
        // Each pair is compared once, with j always above i, and a hit marks both rules.
        for (int i = 0; i < count; ++i) {
            const long long startI = wholeAt(rules[size_t(i)], "position_start");
            const long long endI = wholeAt(rules[size_t(i)], "position_end");
            if (startI == 0 && endI == 0)
                continue; // no range: meets nothing
            for (int j = i + 1; j < count; ++j) {
                const long long startJ = wholeAt(rules[size_t(j)], "position_start");
                const long long endJ = wholeAt(rules[size_t(j)], "position_end");
                if (startJ == 0 && endJ == 0)
                    continue;
                // Both ends belong to a range, so 100 to 200 and 200 to 300 overlap at 200, while
                // 100 to 199 and 200 to 300 do not.
                if (endJ >= startI && endI >= startJ) {
                    marked.insert(i);
                    marked.insert(j);
                }
            }
        }
    }
    state.overlappingRules = marked;
}

StyleStuffOptions buildStyleStuffOptions(const QList<Category> &categories)
{
    StyleStuffOptions options;
    for (const Category &category : categories) {
        if (!isTopCategory(category))
            continue;
        const QString style = category.name;
        // The first category with a given name wins; a later one of the same name is skipped
        // together with its children.
        if (style.isEmpty() || options.styles.contains(style))
            continue;
        options.styles << style;
        QStringList stuffs;
        for (const Category &child : category.children) {
            if (!(child.type.isEmpty() || child.type == QStringLiteral("分类")))
                continue;
            if (child.name.isEmpty() || stuffs.contains(child.name))
                continue;
            stuffs << child.name;
        }
        // A style without children gets no entry in the hash, so readers need a lookup that gives
        // an empty list for a missing key.
        if (!stuffs.isEmpty())
            options.stuffsByStyle.insert(style, stuffs);
    }
    return options;
}

OccupiedShelvesState OccupiedShelvesState::copyWith(bool loadingFlag, std::optional<QString> error,
                                                    std::optional<Json> newShelves) const
{
    OccupiedShelvesState next;
    next.shelves = newShelves ? std::move(*newShelves) : shelves;
    next.loading = loadingFlag;
    next.errorMessage = std::move(error);
    return next;
}

OccupiedShelvesNotifier::OccupiedShelvesNotifier(ShelfService *service, QObject *parent)
    : QObject(parent), m_service(service)
{
}

// The state is replaced before the signal goes out, so a listener that calls state() sees the new
// one.
void OccupiedShelvesNotifier::set(OccupiedShelvesState state)
{
    m_state = std::move(state);
    emit changed();
}

// Loads in three steps: show the loading state over the old shelves, fetch, then store either the
// shelves or an error. A failure keeps the old shelves, because copyWith carries them over when no
// list is given.
QCoro::Task<> OccupiedShelvesNotifier::loadOccupiedShelves(bool force)
{
    if (m_state.loading && !force)
        co_return;
    // The notifier may be destroyed while the fetch is suspended, so the guarded pointer is tested
    // before any member is used again.
    QPointer<OccupiedShelvesNotifier> self(this);
    // The tag is taken before the wait, so a load started later makes this one outdated.
    const LoadTag tag = m_loads.begin();
    set(m_state.copyWith(true));
    std::optional<QString> failure;
    Json shelves;
    try {
        auto fetching = m_service->fetchOccupiedShelves();
        shelves = co_await fetching;
    } catch (...) {
        failure = errorText(std::current_exception(), QStringLiteral("数据加载失败，请重试"), ErrorTextFrom::serverOnly);
    }
    // An older load that ends after a forced one must not put back what hung before a move.
    if (!self || !tag)
        co_return;
    if (failure)
        set(m_state.copyWith(false, failure));
    else
        set(m_state.copyWith(false, std::nullopt, std::move(shelves)));
}

Json shelfOrderLines(const Json &shelf)
{
    Json result = Json::array();
    if (!shelf.is_object())
        return result;
    // The ids already listed, in text form, so that the shelf's own line can be recognised below.
    // Repeats within "shelf_items" are not filtered.
    QSet<QString> seen;
    const auto items = shelf.find("shelf_items");
    if (items != shelf.end() && items->is_array()) {
        for (const Json &entry : *items) {
            if (!entry.is_object())
                continue;
            const auto lines = entry.find("order_lines");
            if (lines == entry.end() || lines->is_null() || !lines->is_object())
                continue;
            Json line = *lines;
            const auto order = line.find("order");
            if (order != line.end() && !order->is_null())
                line["_order"] = *order;
            if (line.contains("id"))
                seen.insert(jsonTextForm(line["id"]));
            result.push_back(std::move(line));
        }
    }
    const auto own = shelf.find("order_line");
    if (own != shelf.end() && own->is_object()) {
        Json line = *own;
        // A line without an id cannot be matched and is therefore added. Its order comes from the
        // shelf map, whereas the lines above carry theirs inside themselves.
        if (line.contains("id") && seen.contains(jsonTextForm(line["id"])))
            return result;
        const auto order = shelf.find("order");
        if (order != shelf.end() && !order->is_null())
            line["_order"] = *order;
        result.push_back(std::move(line));
    }
    return result;
}

ShelfRuleDraft ShelfRuleDraft::fromRule(const Json &rule)
{
    ShelfRuleDraft draft;
    draft.name = textAt(rule, "name");
    draft.shortName = textAt(rule, "short_name");
    // A stored bound below 1 becomes an empty input, so a rule without a range opens with blank
    // fields instead of 0.
    const auto bound = [&rule](const char *key) {
        const qint64 value = wholeAt(rule, key);
        return value >= 1 ? QString::number(value) : QString();
    };
    draft.start = bound("position_start");
    draft.end = bound("position_end");
    draft.style = optionalTextAt(rule, "style");
    draft.stuff = optionalTextAt(rule, "stuff");
    const auto flag = [&rule](const char *key) {
        const Json *value = fieldAt(rule, key);
        // Only an explicit false switches a flag off; a missing, null or non-boolean value counts
        // as on.
        return !value || !(value->is_boolean() && !value->get<bool>());
    };
    draft.enabled = flag("enabled");
    draft.autoAssign = flag("auto_assign");
    return draft;
}

// The checks run in a fixed order and the first one that fails decides the message, with a null
// rule beside it. The map is built only once all have passed, from trimmed texts.
ShelfRuleCheck validateShelfRule(const ShelfRuleDraft &draft)
{
    const QString name = draft.name.trimmed();
    const QString shortName = draft.shortName.trimmed();
    const std::optional<long long> start = parseWholeText(draft.start.trimmed());
    const std::optional<long long> end = parseWholeText(draft.end.trimmed());
    if (name.isEmpty())
        return {QStringLiteral("请输入规则名称"), nullptr};
    if (draft.autoAssign) {
        if (!start || !end)
            return {QStringLiteral("自动分配格架号时必须填写格架号范围"), nullptr};
        // Equal bounds pass, so 100 to 100 is a range of one position.
        if (*start < 1 || *end < 1 || *end < *start)
            return {QStringLiteral("格架号范围不合法"), nullptr};
    } else if (start || end) {
        return {QStringLiteral("不分配货架号时不能填写格架号范围（两者互斥）"), nullptr};
    }
    if (!draft.style && !draft.stuff)
        return {QStringLiteral("规则必须限定大类或小类（至少一项），否则会命中所有商品，属无效规则"), nullptr};
    Json rule = Json::object();
    rule["name"] = name.toStdString();
    rule["short_name"] = shortName.toStdString();
    // Absent bounds, style and stuff are sent as null, so the map has all its keys whatever was
    // filled in.
    rule["position_start"] = start ? Json(*start) : Json(nullptr);
    rule["position_end"] = end ? Json(*end) : Json(nullptr);
    rule["style"] = draft.style ? Json(draft.style->toStdString()) : Json(nullptr);
    rule["stuff"] = draft.stuff ? Json(draft.stuff->toStdString()) : Json(nullptr);
    rule["enabled"] = draft.enabled;
    rule["auto_assign"] = draft.autoAssign;
    return {std::nullopt, std::move(rule)};
}
