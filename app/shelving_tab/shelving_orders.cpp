/*
 * Works on orders held as raw JSON and sends shelving changes to the server, keeping the order
 * list that listeners of changed() read. The free functions pull shelf ids, shelf entries,
 * delivery state and an allocation plan out of an order, skipping lines that are not objects.
 * ShelvingNotifier holds one state value and replaces it whole through publish. A batch change
 * patches that state from the answered lines, or reloads when there are none; the reassign, clear
 * and restore requests share one post-then-reload path. Changes return no value on success or a
 * text to show, while a search leaves its failure in the state.
 */
#include "shelving_tab/shelving_orders.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "server/server_config.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

const QString kNetworkText = QStringLiteral("网络异常，请重试");

// Rethrows the stored exception so that its type can pick the text: an ApiError gives its own
// message, anything else the general network text. The pointer must hold an exception, since
// rethrowing a null one is undefined; callers pass std::current_exception() from inside a handler.
QString ordersFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &apiError) {
        return apiError.message;
    } catch (...) {
        return kNetworkText;
    }
}

// The first of "shelves", "shelfs", "shelf" that the line has.
const Json *lineShelfList(const Json &line)
{
    // Presence of the key decides, not its value: a "shelves" that is null still hides a filled
    // "shelf", so callers must check the type of what they get.
    for (const char *key : {"shelves", "shelfs", "shelf"}) {
        const auto it = line.find(key);
        if (it != line.end())
            return &*it;
    }
    return nullptr;
}

// An item's shelf map: "shelves", else "shelf".
const Json *itemShelfMap(const Json &item)
{
    auto it = item.find("shelves");
    if (it == item.end())
        it = item.find("shelf");
    if (it == item.end() || !it->is_object())
        return nullptr;
    return &*it;
}

// Keeps first-seen order and drops empty texts, so the id lists built with it hold no blanks or
// repeats.
void addDistinct(QStringList &list, const QString &text)
{
    if (!text.isEmpty() && !list.contains(text))
        list << text;
}

bool isDelivered(const QString &text)
{
    return text == QStringLiteral("已完成") || text == QStringLiteral("已取衣");
}

} // namespace

// Collects ids from the line's own shelf list first and turns to "shelf_items" when that list is
// missing, empty or yields no id. For example, entries with ids "7", "7" and "9" give "7", "9",
// and the shelf items are then not read.
QStringList lineShelfIds(const Json &line)
{
    QStringList ids;
    if (!line.is_object())
        return ids;
    const Json *list = lineShelfList(line);
    if (list && list->is_array() && !list->empty()) {
        for (const Json &entry : *list)
            if (entry.is_object())
                addDistinct(ids, textAt(entry, "id"));
        if (!ids.isEmpty())
            return ids;
    }
    const Json &items = listAt(line, "shelf_items");
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        if (const Json *shelf = itemShelfMap(item))
            addDistinct(ids, textAt(*shelf, "id"));
    }
    return ids;
}

QStringList orderShelfIds(const Json &order)
{
    QStringList ids;
    for (const Json &line : listAt(order, "order_lines"))
        for (const QString &id : lineShelfIds(line))
            addDistinct(ids, id);
    return ids;
}

QStringList orderLineIds(const Json &order)
{
    QStringList ids;
    for (const Json &line : listAt(order, "order_lines"))
        if (line.is_object())
            addDistinct(ids, textAt(line, "id"));
    return ids;
}

// A key absent from the source leaves the target's value alone, but a key present with null
// overwrites it. An answer with "shelf_no": null therefore clears the number, while one without
// "shelf_no" keeps it.
void copyLineStatusKeys(Json &target, const Json &source)
{
    if (!target.is_object() || !source.is_object())
        return;
    for (const char *key : {"status", "service_status", "shelved_at", "shelf_no"}) {
        const auto it = source.find(key);
        if (it != source.end())
            target[key] = *it;
    }
}

// Gives whole shelf entries rather than ids. A non-empty shelf list settles the result, even if
// none of its elements is an object; otherwise the entries are built from "shelf_items".
Json lineShelfEntries(const Json &line)
{
    Json entries = Json::array();
    if (!line.is_object())
        return entries;
    const Json *list = lineShelfList(line);
    if (list) {
        if (list->is_array() && !list->empty()) {
            for (const Json &entry : *list)
                if (entry.is_object())
                    entries.push_back(entry);
            return entries;
        }
    }
    for (const Json &item : listAt(line, "shelf_items")) {
        if (!item.is_object())
            continue;
        const Json *shelf = itemShelfMap(item);
        if (!shelf)
            continue;
        Json copy = *shelf;
        // The shelf map's own quantity wins. Only when it is missing or null does the item's
        // quantity fill in, and null is stored if the item has none either, so entries built here
        // always carry the key.
        if (!copy.contains("quantity") || copy["quantity"].is_null()) {
            const auto quantity = item.find("quantity");
            copy["quantity"] = quantity != item.end() ? *quantity : Json(nullptr);
        }
        entries.push_back(std::move(copy));
    }
    return entries;
}

// Applies a batch change to a copy of the orders without asking the server again. Line statuses
// come from the answered lines, whereas the status of shelf entries comes from the request, for
// entries whose id is among shelfIds. Orders that are not an array give an empty array.
Json patchShelvedOrders(const Json &orders, const Json &updatedLines, const QStringList &shelfIds,
                        const std::optional<QString> &shelfStatus)
{
    if (!orders.is_array())
        return Json::array();
    // Ids compared in their text form; std::string keys spare a conversion per line.
    const auto idText = [](const Json &map) -> std::string {
        const auto it = map.find("id");
        if (it == map.end() || it->is_null())
            return {};
        return it->is_string() ? it->get<std::string>() : jsonTextForm(*it).toStdString();
    };
    // The map points into updatedLines, which must stay alive and unchanged while the map is used.
    // Lines without an id are left out, so a listed line that has no id matches nothing; with a
    // repeated id the later line wins.
    std::unordered_map<std::string, const Json *> updated;
    if (updatedLines.is_array())
        for (const Json &line : updatedLines)
            if (line.is_object())
                if (std::string id = idText(line); !id.empty())
                    updated[std::move(id)] = &line;
    std::unordered_set<std::string> touched;
    for (const QString &id : shelfIds)
        touched.insert(id.toStdString());
    // An empty status counts as none: line keys are still copied below, but shelf entries keep
    // their status.
    const bool setStatus = shelfStatus && !shelfStatus->isEmpty();
    const Json status = setStatus ? Json(shelfStatus->toStdString()) : Json();
    Json result = orders; // one copy, patched in place
    for (Json &order : result) {
        if (!order.is_object())
            continue;
        auto lines = order.find("order_lines");
        if (lines == order.end() || !lines->is_array()) {
            order["order_lines"] = Json::array();
            continue;
        }
        for (Json &line : *lines) {
            if (!line.is_object())
                continue;
            // Done before the setStatus check, because a change of service status alone must still
            // reach the lines.
            if (const auto found = updated.find(idText(line)); found != updated.end())
                copyLineStatusKeys(line, *found->second);
            if (!setStatus)
                continue;
            auto shelves = line.find("shelves");
            if (shelves != line.end() && shelves->is_array())
                for (Json &entry : *shelves)
                    if (entry.is_object() && touched.count(idText(entry)))
                        entry["status"] = status;
        }
    }
    return result;
}

// A line counts as delivered when either its status or its service status says so, and one
// undelivered line settles the answer. Virtual lines are passed over.
bool allLinesDelivered(const Json &order)
{
    const Json *lines = fieldAt(order, "order_lines");
    if (!lines || !lines->is_array())
        return false;
    int counted = 0;
    for (const Json &line : *lines) {
        if (!line.is_object())
            continue;
        // Only a boolean true marks a line as virtual; any other value leaves it to be checked
        // like a normal line.
        const auto isVirtual = line.find("is_virtual");
        if (isVirtual != line.end() && isVirtual->is_boolean() && isVirtual->get<bool>())
            continue;
        if (!isDelivered(textAt(line, "status")) && !isDelivered(textAt(line, "service_status")))
            return false;
        ++counted;
    }
    // At least one real line is required. An order with one virtual and one finished line gives
    // true; an order with no lines, or only virtual ones, gives false.
    return counted > 0;
}

bool canRestoreInProgress(const Json &order)
{
    return textAt(order, "status") == QStringLiteral("已支付") && allLinesDelivered(order);
}

// Reduces each line to id, product name, color and quantity. A line without a color still gets the
// key, set to null, and a missing quantity becomes 1.
Json assignDialogLines(const Json &order)
{
    Json lines = Json::array();
    for (const Json &line : listAt(order, "order_lines")) {
        if (!line.is_object())
            continue;
        Json entry = Json::object();
        entry["id"] = textAt(line, "id").toStdString();
        entry["product_name"] = textAt(line, "product_name", QStringLiteral("未知")).toStdString();
        const auto color = optionalTextAt(line, "color");
        entry["color"] = color ? Json(color->toStdString()) : Json(nullptr);
        entry["quantity"] = intAt(line, "quantity", 1);
        lines.push_back(std::move(entry));
    }
    return lines;
}

// Turns the shelves the lines occupy now into allocation slots, grouping items that share a
// position or a rule. Entries at positions 3, 1 and 3 become slot 1 with one item and slot 3 with
// two. Entries of the same line are added as separate items, not summed.
QList<ShelfAllocationEntry> buildPlanFromCurrentShelves(const Json &orderLines, const Json &rules)
{
    std::vector<ShelfAllocationEntry> numbered;
    std::vector<ShelfAllocationEntry> ruled;
    // The returned pointer goes into the vector, so it is valid only until the next push_back.
    // That is why a new slot is taken from back() after it has been added.
    const auto slotOf = [](std::vector<ShelfAllocationEntry> &list, auto matches) -> ShelfAllocationEntry * {
        for (ShelfAllocationEntry &slot : list)
            if (matches(slot))
                return &slot;
        return nullptr;
    };
    if (!orderLines.is_array())
        return {};
    for (const Json &line : orderLines) {
        if (!line.is_object())
            continue;
        const QString lineId = textAt(line, "id");
        const QString productName = textAt(line, "product_name", QStringLiteral("未知"));
        for (const Json &entry : lineShelfEntries(line)) {
            // Positions start at 1. A missing position reads as -1 and, like 0, sends the entry to
            // the search by rule name below.
            const int position = intAt(entry, "position", -1);
            const ShelfAllocationItem item{lineId, productName, intAt(entry, "quantity", 1)};
            if (position >= 1) {
                ShelfAllocationEntry *slot =
                    slotOf(numbered, [position](const ShelfAllocationEntry &s) { return s.number == position; });
                if (!slot) {
                    ShelfAllocationEntry fresh;
                    fresh.number = position;
                    numbered.push_back(fresh);
                    slot = &numbered.back();
                }
                slot->items << item;
                continue;
            }
            // A rule slot is named as intake names it: the short name, or the name when the short
            // name is empty, so a rule saved with "" still finds its slot.
            const QString name = textAt(entry, "name");
            // The first rule whose slot name equals the entry's name wins, so the order of the
            // rules matters when names repeat.
            const Json *rule = nullptr;
            if (rules.is_array())
                for (const Json &candidate : rules) {
                    if (!candidate.is_object())
                        continue;
                    QString slotName = textAt(candidate, "short_name").trimmed();
                    if (slotName.isEmpty())
                        slotName = textAt(candidate, "name");
                    if (slotName == name) {
                        rule = &candidate;
                        break;
                    }
                }
            const QString ruleId = rule ? textAt(*rule, "id") : QString();
            // An entry without a position that matches no rule, or a rule without an id, has no
            // slot to go to and is left out of the plan.
            if (ruleId.isEmpty())
                continue;
            ShelfAllocationEntry *slot =
                slotOf(ruled, [&ruleId](const ShelfAllocationEntry &s) { return s.ruleId == ruleId; });
            if (!slot) {
                ShelfAllocationEntry fresh;
                fresh.ruleId = ruleId;
                fresh.ruleName = textAt(*rule, "name", name);
                ruled.push_back(fresh);
                slot = &ruled.back();
            }
            slot->items << item;
        }
    }
    // Rule slots (number 0) first, numbered slots by number, equal numbers in their order.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const ShelfAllocationEntry &a, const ShelfAllocationEntry &b) { return a.number < b.number; });
    QList<ShelfAllocationEntry> plan(ruled.begin(), ruled.end());
    plan.append(QList<ShelfAllocationEntry>(numbered.begin(), numbered.end()));
    return plan;
}

QString shelvingDateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

ShelvingNotifier::ShelvingNotifier(ApiClientAccess client, QObject *parent)
    : QObject(parent), ApiService(std::move(client))
{
}

// The state is stored before the signal goes out, so a directly connected slot already reads the
// new one. Callers build a full copy of the state, since nothing is merged here.
void ShelvingNotifier::publish(ShelvingState next)
{
    m_state = std::move(next);
    emit changed();
}

// An argument without a value keeps the filter already in the state, so a call with no arguments
// reloads the current view. The arguments are taken by value because the coroutine outlives the
// call expression.
QCoro::Task<> ShelvingNotifier::searchShelvingOrders(std::optional<QString> searchKey, std::optional<QString> stage,
                                                     std::optional<QDate> startDate, std::optional<QDate> endDate)
{
    const LoadTag tag = m_loads.begin();
    ShelvingState next = m_state;
    next.loading = true;
    next.error.reset();
    if (searchKey)
        next.searchKey = *searchKey;
    if (stage)
        next.stage = *stage;
    if (startDate)
        next.startDate = startDate;
    if (endDate)
        next.endDate = endDate;
    // The query is built from the merged filters before the state is moved into publish. The
    // search key is sent even when empty; an empty stage is left out.
    Json query = Json::object();
    query["skey"] = next.searchKey.toStdString();
    if (!next.stage.isEmpty())
        query["stage"] = next.stage.toStdString();
    if (next.startDate)
        query["sdate"] = shelvingDateText(*next.startDate).toStdString();
    if (next.endDate)
        query["edate"] = shelvingDateText(*next.endDate).toStdString();
    publish(std::move(next));
    QPointer<ShelvingNotifier> self(this);
    std::optional<QString> failure;
    Json orders;
    try {
        auto asked = call(QStringLiteral("GET"), QStringLiteral("/orders/for-shelving"), nullptr, std::move(query));
        const Json answer = co_await asked;
        const Json *list = fieldAt(answer, "orders");
        // A missing list means no orders, but a value of another type is treated as a failed load
        // so that it does not replace the shown orders.
        if (list && !list->is_array())
            throw std::runtime_error("orders is not a list");
        orders = list ? *list : Json::array();
    } catch (...) {
        failure = errorText(std::current_exception(), QStringLiteral("数据加载失败，请重试"), ErrorTextFrom::serverOnly);
    }
    // The notifier may be gone after the wait, so self is tested before any member is touched. A
    // load whose tag no longer holds drops its answer and leaves the state as it is.
    if (!self || !tag)
        co_return;
    // Starts from the present state, not the one published before the wait, so changes made
    // meanwhile survive. On failure the earlier orders stay in place beside the error.
    ShelvingState done = m_state;
    done.loading = false;
    if (failure) {
        done.error = failure;
    } else {
        done.error.reset();
        done.orders = std::move(orders);
        done.loaded = true;
    }
    publish(std::move(done));
}

// Sends one status change for lines and shelves, then brings the held orders in step. It returns
// no value on success, otherwise the text to show.
QCoro::Task<std::optional<QString>> ShelvingNotifier::batchUpdateShelving(QStringList lineIds,
                                                                          std::optional<QString> serviceStatus,
                                                                          QStringList shelfIds,
                                                                          std::optional<QString> shelfStatus)
{
    Json body = Json::object();
    body["shelf_ids"] = textListJson(shelfIds);
    if (!lineIds.isEmpty())
        body["line_ids"] = textListJson(lineIds);
    if (shelfStatus)
        body["status"] = shelfStatus->toStdString();
    if (serviceStatus)
        body["service_status"] = serviceStatus->toStdString();
    QPointer<ShelvingNotifier> self(this);
    Json answer;
    try {
        // Uses send and unwraps the answer in a second step, so that a refusal can be told from an
        // answer that merely cannot be read: the first is returned as a failure, the second leads
        // to a reload.
        auto sent = send(QStringLiteral("PUT"), QStringLiteral("/shelves/status"), std::move(body));
        answer = co_await sent;
    } catch (...) {
        co_return ordersFailureText(std::current_exception());
    }
    // Stays null unless the answer carries a list of lines; null is what selects the reload
    // further down. The reload has to wait until after the handlers, as co_await is not allowed
    // inside a catch block.
    Json updated;
    try {
        const Json data = unwrapResponse(answer);
        const Json *lines = fieldAt(data, "lines");
        if (lines && lines->is_array())
            updated = *lines;
    } catch (const ApiError &error) {
        // A refusal in a successful answer is the server's word, not an answer without lines.
        co_return error.message;
    } catch (const std::exception &) {
        updated = nullptr; // an answer that cannot be read: reload below
    }
    // The server has already accepted the change, so a vanished notifier still reports success and
    // only the update of the state is skipped.
    if (!self)
        co_return std::nullopt;
    if (updated.is_array()) {
        ShelvingState next = m_state;
        next.orders = patchShelvedOrders(m_state.orders, updated, shelfIds, shelfStatus);
        next.error.reset();
        publish(std::move(next));
    } else {
        auto reloading = searchShelvingOrders();
        co_await reloading;
    }
    co_return std::nullopt;
}

// Shared by reassign, clear and restore. A failed request returns its text and skips the reload. A
// failed reload does not turn the result into a failure: the search records its own error in the
// state, because the change itself went through.
QCoro::Task<std::optional<QString>> ShelvingNotifier::postAndReload(QString path, Json body)
{
    QPointer<ShelvingNotifier> self(this);
    try {
        // Through unwrapResponse: a refusal in a 2xx body is a failure, not a success.
        auto sent = call(QStringLiteral("POST"), std::move(path), std::move(body));
        co_await sent;
        if (self) {
            auto reloading = searchShelvingOrders();
            co_await reloading;
        }
    } catch (...) {
        co_return ordersFailureText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ShelvingNotifier::reassignOrderShelves(Json allocation, QString orderId)
{
    Json body = Json::object();
    body["shelf_allocation"] = std::move(allocation);
    auto posting = postAndReload(QStringLiteral("/orders/") + pathSegment(orderId) + QStringLiteral("/shelves/reassign"),
                                 std::move(body));
    co_return co_await posting;
}

// An empty selection is refused before any request, and the text comes back the same way as a
// server refusal, so callers need no separate check.
QCoro::Task<std::optional<QString>> ShelvingNotifier::clearOrderShelves(QStringList lineIds, QString orderId)
{
    if (lineIds.isEmpty())
        co_return QStringLiteral("请先选择要不上架的衣物");
    Json body = Json::object();
    body["line_ids"] = textListJson(lineIds);
    auto posting = postAndReload(QStringLiteral("/orders/") + pathSegment(orderId) + QStringLiteral("/shelves/clear"),
                                 std::move(body));
    co_return co_await posting;
}

QCoro::Task<std::optional<QString>> ShelvingNotifier::restoreInProgress(QString orderId)
{
    auto posting = postAndReload(
        QStringLiteral("/orders/") + pathSegment(orderId) + QStringLiteral("/shelves/restore-in-progress"), nullptr);
    co_return co_await posting;
}

// Patches one line of one order in the held state without a request; every other order and line is
// carried over unchanged.
void ShelvingNotifier::applyLineShelfChoice(const std::optional<Json> &answerLine, const QString &lineId,
                                            const QString &orderId, const Json &shelves)
{
    Json orders = Json::array();
    for (const Json &order : m_state.orders) {
        if (!order.is_object() || textAt(order, "id") != orderId) {
            orders.push_back(order);
            continue;
        }
        Json copy = order;
        Json lines = Json::array();
        for (const Json &line : listAt(order, "order_lines")) {
            if (!line.is_object() || textAt(line, "id") != lineId) {
                lines.push_back(line);
                continue;
            }
            Json patched = line;
            // The chosen shelves replace the line's list whole. The answered line then adds only
            // the status keys, which do not include "shelves", so it cannot undo the choice;
            // without an answered line the statuses stay as they were.
            patched["shelves"] = shelves;
            if (answerLine)
                copyLineStatusKeys(patched, *answerLine);
            lines.push_back(std::move(patched));
        }
        copy["order_lines"] = std::move(lines);
        orders.push_back(std::move(copy));
    }
    ShelvingState next = m_state;
    next.orders = std::move(orders);
    next.error.reset();
    publish(std::move(next));
}
