#include "shelving/shelf_rules.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "shelving/shelf_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cmath>

namespace {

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

void ShelfRulesPageState::rulesArrived(Json arrived)
{
    rules = arrived.is_array() ? std::move(arrived) : Json::array();
    loading = false;
}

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
        for (int i = 0; i < count; ++i) {
            const long long startI = wholeAt(rules[size_t(i)], "position_start");
            const long long endI = wholeAt(rules[size_t(i)], "position_end");
            for (int j = i + 1; j < count; ++j) {
                const long long startJ = wholeAt(rules[size_t(j)], "position_start");
                const long long endJ = wholeAt(rules[size_t(j)], "position_end");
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

void OccupiedShelvesNotifier::set(OccupiedShelvesState state)
{
    m_state = std::move(state);
    emit changed();
}

QCoro::Task<> OccupiedShelvesNotifier::loadOccupiedShelves(bool force)
{
    if (m_state.loading && !force)
        co_return;
    QPointer<OccupiedShelvesNotifier> self(this);
    set(m_state.copyWith(true));
    try {
        auto fetching = m_service->fetchOccupiedShelves();
        Json shelves = co_await fetching;
        if (self)
            set(m_state.copyWith(false, std::nullopt, std::move(shelves)));
    } catch (const ApiError &error) {
        if (self)
            set(m_state.copyWith(false, error.message));
    } catch (...) {
        if (self)
            set(m_state.copyWith(false, QStringLiteral("数据加载失败，请重试")));
    }
}

Json shelfOrderLines(const Json &shelf)
{
    Json result = Json::array();
    if (!shelf.is_object())
        return result;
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
        if (line.contains("id") && seen.contains(jsonTextForm(line["id"])))
            return result;
        const auto order = shelf.find("order");
        if (order != shelf.end() && !order->is_null())
            line["_order"] = *order;
        result.push_back(std::move(line));
    }
    return result;
}
