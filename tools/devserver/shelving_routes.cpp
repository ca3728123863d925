// Shelving: the paid orders of the "上架" tab (the demo order store's, its samples below among
// them), shelf and service statuses, the line shelf lookups and moves, the order shelf re-plan,
// clearing and restore, and the rule writes.
#include "demo_orders.h"
#include "dev_server.h"
#include "shelf_data.h"
#include "shelving_store.h"

#include <QDateTime>
#include <QUrl>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <vector>

namespace {

// Reads a value as text whatever its JSON type. A missing key, a null or a map that is no object
// gives an empty string, and a number is dumped, so the id 12 compares equal to "12".
std::string text(const Json &map, const char *key)
{
    const auto it = map.is_object() ? map.find(key) : map.end();
    if (!map.is_object() || it == map.end() || it->is_null())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
}

// The id is built from the position, 12 giving "sh12". linesAt rebuilds this id to find lines and
// move-lines cuts the number back out of it, so the three must keep the same form.
Json shelfEntry(int position, const std::string &status, int quantity)
{
    return Json{{"id", "sh" + std::to_string(position)},
                {"name", std::to_string(position)},
                {"position", position},
                {"status", status},
                {"quantity", quantity}};
}

Json line(const char *id, const char *name, const char *color, int quantity, const char *service, Json shelves)
{
    return Json{{"id", id},           {"product_name", name},         {"color", color},
                {"quantity", quantity}, {"status", "已支付"},           {"service_status", service},
                {"created_at", "2026-12-14T10:20:00"}, {"eta", "2026-12-18T18:00:00"}, {"shelves", std::move(shelves)},
                {"details", ""},      {"parts", ""},                  {"effects", ""}, {"remark", ""}};
}

// The paid orders the "上架" tab lists: the store's orders past payment, not cancelled.
bool listedForShelving(const Json &order)
{
    // A missing status reads as empty text and keeps the order out of the list, like any status
    // but these four.
    const std::string status = text(order, "status");
    return status == "已支付" || status == "已收货" || status == "已完成" || status == "赊账";
}

// The samples are added oldest first, because eachOrder walks the store backwards. Together they
// cover the main cases: a line already on its shelf (SL4), a line with no shelf (SL3), two lines
// sharing position 12 (SL1 and SL2) and one line spread over two positions (SL2).
void addSamples()
{
    demoOrders().add(Json{{"id", "SH1003"}, {"order_number", "DX20261213008"}, {"client_name", "张女士"},
                          {"client_phone", "13700004321"}, {"status", "已支付"},
                          {"order_lines", Json::array({line("SL4", "羽绒服", "藏青", 1, "待取衣", Json::array({shelfEntry(40, "已上架", 1)}))})}});
    demoOrders().add(Json{{"id", "SH1002"}, {"order_number", "DX20261214035"}, {"client_name", "李先生"},
                          {"client_phone", "13900005678"}, {"status", "已支付"},
                          {"order_lines", Json::array({line("SL3", "西裤", "黑色", 1, "待清洗", Json::array())})}});
    demoOrders().add(Json{{"id", "SH1001"}, {"order_number", "DX20261214021"}, {"client_name", "王女士"},
                          {"client_phone", "13800001234"}, {"status", "已支付"},
                          {"order_lines", Json::array({line("SL1", "羊毛大衣", "驼色", 1, "熨烫中", Json::array({shelfEntry(12, "待上架", 1)})),
                                                       line("SL2", "真丝衬衫", "白色", 2, "清洗中",
                                                            Json::array({shelfEntry(12, "待上架", 1), shelfEntry(13, "待上架", 1)}))})}});
}

// The listed orders, newest first.
template <class F> void eachOrder(F f)
{
    // f gets a reference into this vector, so it may change an order but must not add or remove
    // one: that would invalidate the iterators of the walk.
    std::vector<Json> &all = demoOrders().all();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (listedForShelving(*it))
            f(*it);
}

Json *orderById(const std::string &id)
{
    Json *order = demoOrders().byId(QString::fromStdString(id));
    // An order in any other status counts as not found, so callers need only the null check.
    return order && listedForShelving(*order) ? order : nullptr;
}

// Every line of every order, with its order.
template <class F> void eachLine(F f)
{
    // Lines are passed by reference, and what f writes lands in the store. A missing order_lines
    // key becomes a null here, which loops zero times.
    eachOrder([&f](Json &order) {
        for (Json &l : order["order_lines"])
            f(order, l);
    });
}

// Finds a line across all listed orders and returns a pointer into the store, so writes through it
// last. Returns null when no line matches, and then leaves orderOut untouched.
Json *lineById(const std::string &id, Json **orderOut = nullptr)
{
    Json *found = nullptr;
    eachLine([&](Json &order, Json &l) {
        // eachLine cannot stop early, so the check on found keeps the first match, the one in the
        // newest order.
        if (!found && text(l, "id") == id) {
            found = &l;
            if (orderOut)
                *orderOut = &order;
        }
    });
    return found;
}

bool lineOnShelf(const Json &l, const std::string &shelfId)
{
    // Compares ids, not positions, so an entry placed by rule, whose id starts with "rule-", does
    // not match a numbered shelf.
    for (const Json &entry : l.value("shelves", Json::array()))
        if (text(entry, "id") == shelfId)
            return true;
    return false;
}

// What hangs on a position: the lines with their order.
std::vector<std::pair<Json *, Json *>> linesAt(int position)
{
    std::vector<std::pair<Json *, Json *>> found;
    // A line is added once per position even if several of its entries name it. The pointers lead
    // into the store and hold only while its orders and lines stay in place.
    const std::string id = "sh" + std::to_string(position);
    eachLine([&](Json &order, Json &l) {
        if (lineOnShelf(l, id))
            found.push_back({&order, &l});
    });
    return found;
}

// The first entry found at the position speaks for the whole shelf, taken from the newest order
// hanging there. With no line at the position the shelf is idle.
std::string shelfStatusOf(int position)
{
    for (auto &[order, l] : linesAt(position))
        for (const Json &entry : (*l)["shelves"])
            if (entry.value("position", 0) == position)
                return text(entry, "status");
    return "空闲";
}

// Puts the whole line on one position. Its earlier entries are all replaced, so a line spread over
// 12 and 13 and hung on 40 leaves both.
void hang(Json &l, int position)
{
    // The line joins the shelf in the state the shelf already has: SL1 moved to 40 in the samples
    // becomes "已上架" like SL4, while on an empty position it starts as "待上架". This must be read
    // before shelves is overwritten, since the line itself may be what hangs there.
    const std::string status = shelfStatusOf(position) == "空闲" ? "待上架" : shelfStatusOf(position);
    l["shelves"] = Json::array({shelfEntry(position, status, l.value("quantity", 1))});
    l["shelf_no"] = std::to_string(position);
}

// Matches the end of the order number or phone, so the last digits are enough: "4021" finds
// DX20261214021. An empty key lets every order through.
bool matchesSearch(const Json &order, const QString &key)
{
    if (key.isEmpty())
        return true;
    return QString::fromStdString(text(order, "order_number")).endsWith(key) ||
           QString::fromStdString(text(order, "client_phone")).endsWith(key);
}

// An order fits a stage as soon as one of its lines does, so it can show under several stages at
// once.
bool matchesStage(const Json &order, const QString &stage)
{
    if (stage.isEmpty())
        return true;
    // Completion is read from the order and the other stages from its shelf entries. The next
    // check then keeps completed orders out of those stages, whatever status their entries still
    // carry.
    if (stage == QStringLiteral("已完成"))
        return text(order, "status") == "已完成";
    if (text(order, "status") == "已完成")
        return false;
    // The order is const here, and const access adds no missing keys: each listed order must have
    // order_lines and each of its lines shelves.
    for (const Json &l : order["order_lines"]) {
        const Json &shelves = l["shelves"];
        // A line with no shelf at all still waits for one, so SL3 shows under "待上架".
        if (shelves.empty() && stage == QStringLiteral("待上架"))
            return true;
        for (const Json &entry : shelves)
            if (QString::fromStdString(text(entry, "status")) == stage)
                return true;
    }
    return false;
}

FakeResponse ok()
{
    return FakeResponse::data(Json{{"ok", true}});
}

// The handlers capture nothing; they meet in the demo order store and the rule store, so a write
// through one route shows in the next read through another.
void registerShelvingRoutes(DevServer &dev)
{
    addSamples();
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/orders/for-shelving"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const QString key = r.queryValue(QStringLiteral("skey")).trimmed();
                  const QString stage = r.queryValue(QStringLiteral("stage"));
                  Json list = Json::array();
                  // Both filters must pass, and an empty filter passes everything, so a request
                  // without parameters gets the full list.
                  eachOrder([&](const Json &order) {
                      if (matchesSearch(order, key) && matchesStage(order, stage))
                          list.push_back(order);
                  });
                  return FakeResponse::data(Json{{"orders", list}});
              }));
    server.on("PUT", QStringLiteral("/shelves/status"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  // The two id sets work differently: shelf_ids picks entries on whichever lines
                  // hang there, line_ids picks the lines themselves. Ids may come as strings or
                  // numbers and are compared as text.
                  QSet<std::string> shelfIds;
                  for (const Json &id : body.value("shelf_ids", Json::array()))
                      shelfIds.insert(id.is_string() ? id.get<std::string>() : id.dump());
                  QSet<std::string> lineIds;
                  for (const Json &id : body.value("line_ids", Json::array()))
                      lineIds.insert(id.is_string() ? id.get<std::string>() : id.dump());
                  const std::string status = text(body, "status");
                  const std::string service = text(body, "service_status");
                  Json updated = Json::array();
                  // With shelf_ids ["sh12"], the samples change one entry each on SL1 and SL2,
                  // while the entry of SL2 at 13 keeps its status. Entries change only when a
                  // status was sent, so a request with just a service_status does not blank them.
                  eachLine([&](Json &order, Json &l) {
                      bool touched = false;
                      for (Json &entry : l["shelves"])
                          if (shelfIds.contains(text(entry, "id")) && !status.empty()) {
                              entry["status"] = status;
                              touched = true;
                          }
                      const bool named = lineIds.contains(text(l, "id"));
                      if (named && !service.empty()) {
                          l["service_status"] = service;
                          touched = true;
                      }
                      // The shelving time is kept per line, so a request that names only shelves
                      // does not set it.
                      if (named && status == "已上架")
                          l["shelved_at"] = now();
                      // Completing works through line_ids: one named line also completes its
                      // order, which moves the order to the completed stage.
                      if (named && status == "已完成") {
                          l["status"] = "已完成";
                          order["status"] = "已完成";
                      }
                      // A named line is reported even if nothing on it changed. The error below
                      // therefore means that no named line was found and no shelf entry was
                      // updated.
                      if (touched || named)
                          updated.push_back(l);
                  });
                  if (updated.empty())
                      return FakeResponse::json(Json{{"error", Json{{"code", "INVALID_PARAMS"}, {"message", "没有可更新的衣物"}}}});
                  return FakeResponse::data(Json{{"lines", updated}});
              }));
    server.on("PUT", QStringLiteral("/order-lines/service-status"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  // Unknown ids are passed over and the answer is still ok. An absent
                  // service_status is written as an empty one.
                  for (const Json &id : body.value("line_ids", Json::array()))
                      if (Json *l = lineById(id.is_string() ? id.get<std::string>() : id.dump()))
                          (*l)["service_status"] = body.value("service_status", std::string());
                  return ok();
              }));
    server.on("GET", QStringLiteral("/shelves/position"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  // A missing or unreadable number becomes 0 and is looked up like any other
                  // position.
                  const int position = r.queryValue(QStringLiteral("position")).toInt();
                  Json items = Json::array();
                  for (auto &[order, l] : linesAt(position))
                      items.push_back(Json{{"product_name", (*l)["product_name"]}, {"quantity", (*l)["quantity"]},
                                           {"order_number", (*order)["order_number"]}, {"client_name", (*order)["client_name"]},
                                           {"line_status", shelfStatusOf(position)}});
                  // The text counts lines, not pieces: position 12 in the samples holds SL1 and
                  // SL2 and reports 2. The shelf_id is sent only for an occupied position.
                  const bool free = items.empty();
                  Json answer{{"free", free},
                              {"status_text", free ? std::to_string(position) + " 号位空闲"
                                                   : std::to_string(position) + " 号位已有 " + std::to_string(items.size()) + " 件"}};
                  if (!free)
                      answer["shelf_id"] = "sh" + std::to_string(position);
                  answer["items"] = items;
                  return FakeResponse::data(answer);
              }));
    server.on("GET", QStringLiteral("/shelves/candidates"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const int position = std::max(1, r.queryValue(QStringLiteral("position")).toInt());
                  Json candidates = Json::array();
                  // Searches outwards from the wanted position, the higher neighbour first, so the
                  // list is sorted by distance and leaves out the position itself. For 12 in the
                  // samples, 13 is taken and the answer is 11, 14, 10, 15, 9, 16, 8, 17. The inner
                  // size check is needed because one step can add two: here step 5 adds 17 as the
                  // eighth and must stop before 7. The step limit ends the search when few
                  // positions are free.
                  for (int step = 1; candidates.size() < 8 && step < 200; ++step)
                      for (int p : {position + step, position - step})
                          if (p >= 1 && p <= 9999 && candidates.size() < 8 && linesAt(p).empty())
                              candidates.push_back(Json{{"position", p}, {"free", true}, {"detail", "空位，距离 " + std::to_string(step)}});
                  return FakeResponse::data(Json{{"candidates", candidates}});
              }));
    server.on("POST", QStringLiteral("/shelves/adjust-line"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  Json *l = lineById(text(body, "line_id"));
                  const int position = body.value("target_position", 0);
                  // Checked before hang, which uses the pointer and the position as they are.
                  if (!l || position < 1 || position > 9999)
                      return FakeResponse::json(Json{{"error", Json{{"code", "INVALID_PARAMS"}, {"message", "衣物或位号不存在"}}}});
                  // Must be read before hang, after which the line is on the target in every case.
                  // hang also leaves exactly one entry, so the index 0 in the answer exists.
                  const bool already = lineOnShelf(*l, "sh" + std::to_string(position));
                  hang(*l, position);
                  return FakeResponse::data(Json{{"shelf", (*l)["shelves"][0]}, {"line", *l}, {"already_there", already}});
              }));
    server.on("POST", QStringLiteral("/shelves/move-lines"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  int target = body.value("target_position", 0);
                  const std::string targetId = text(body, "target_shelf_id");
                  // A shelf id of the form "sh40" wins over target_position and gives 40. Any
                  // other id leaves target_position in force, and without that the target stays 0
                  // and is refused.
                  if (!targetId.empty() && targetId.rfind("sh", 0) == 0)
                      target = std::stoi(targetId.substr(2));
                  if (target < 1)
                      return FakeResponse::json(Json{{"error", Json{{"code", "INVALID_PARAMS"}, {"message", "目标货架不存在"}}}});
                  // Lines are hung one after another, so on an empty position the first sets the
                  // status and the later ones take it over. Unknown ids are skipped.
                  for (const Json &id : body.value("line_ids", Json::array()))
                      if (Json *l = lineById(id.is_string() ? id.get<std::string>() : id.dump()))
                          hang(*l, target);
                  return ok();
              }));
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/orders/[^/]+/shelves/(reassign|clear|restore-in-progress)$")),
                     dev.authed([](const RecordedRequest &r, DemoSession &) {
                         // "/orders/SH1001/shelves/clear" splits into four parts, with the order
                         // id at index 1 and the action at index 3. The id is decoded after the
                         // split, so an encoded slash in it does not shift the parts.
                         const QStringList parts = r.route.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                         Json *order = orderById(QUrl::fromPercentEncoding(parts.value(1).toUtf8()).toStdString());
                         if (!order)
                             return FakeResponse::json(Json{{"error", Json{{"code", "NOT_FOUND"}, {"message", "订单不存在"}}}});
                         const QString action = parts.value(3);
                         const Json body = r.json();
                         if (action == QStringLiteral("reassign")) {
                             // Every line is emptied first because the plan below only appends. A
                             // line the plan does not name ends up without a shelf.
                             for (Json &l : (*order)["order_lines"])
                                 l["shelves"] = Json::array();
                             // A line may appear in several slots and gets one entry for each,
                             // which is how its quantity is spread over positions.
                             for (const Json &slot : body.value("shelf_allocation", Json::array()))
                                 for (const Json &item : slot.value("items", Json::array()))
                                     if (Json *l = lineById(text(item, "line_id"))) {
                                         // A slot without a position is placed by rule only: its
                                         // entry gets an id such as "rule-r3" and position 0, so
                                         // it occupies no numbered shelf and stays out of the
                                         // shelf maps.
                                         Json entry = slot.contains("position")
                                                          ? shelfEntry(slot.value("position", 0), "待上架", item.value("quantity", 1))
                                                          : Json{{"id", "rule-" + text(slot, "rule_id")}, {"name", slot.value("rule_name", Json(""))},
                                                                 {"position", 0}, {"status", "待上架"}, {"quantity", item.value("quantity", 1)}};
                                         (*l)["shelves"].push_back(entry);
                                     }
                         } else if (action == QStringLiteral("clear")) {
                             // Only the named lines lose their shelves, and they start again at
                             // the cleaning stage. Without line_ids nothing changes.
                             for (const Json &id : body.value("line_ids", Json::array()))
                                 if (Json *l = lineById(id.is_string() ? id.get<std::string>() : id.dump())) {
                                     (*l)["shelves"] = Json::array();
                                     (*l)["service_status"] = "待清洗";
                                 }
                         } else {
                             (*order)["status"] = "已支付";
                             // The route pattern allows three actions, so this is
                             // restore-in-progress, which takes back a completion made through
                             // "/shelves/status". It can find the order because completed orders
                             // are still listed. Finished lines return to paid, every line waits
                             // for pickup again, and the shelf entries stay as they are.
                             for (Json &l : (*order)["order_lines"]) {
                                 if (text(l, "status") == "已完成")
                                     l["status"] = "已支付";
                                 l["service_status"] = "待取衣";
                             }
                         }
                         return ok();
                     }));
    server.on("POST", QStringLiteral("/shelf-rules"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  Json rule = r.json();
                  // Anything but an object is refused here, since update below throws on other
                  // JSON types.
                  if (!rule.is_object() || text(rule, "name").empty())
                      return FakeResponse::json(Json{{"error", Json{{"code", "INVALID_PARAMS"}, {"message", "规则名称不能为空"}}}});
                  // The counter lives across requests; the first new rule gets r101, clear of the
                  // built-in r1 to r5.
                  static int next = 100;
                  Json created = Json{{"id", "r" + std::to_string(++next)}};
                  // The body is merged over the new map, so its keys win, an id included.
                  created.update(rule);
                  demoShelfRuleStore().push_back(created);
                  return FakeResponse::data(created);
              }));
    server.onPattern("PUT", QRegularExpression(QStringLiteral("^/shelf-rules/[^/]+$")), dev.authed([](const RecordedRequest &r, DemoSession &) {
                         const std::string id = QUrl::fromPercentEncoding(r.route.section(QLatin1Char('/'), -1).toUtf8()).toStdString();
                         for (Json &rule : demoShelfRuleStore())
                             if (text(rule, "id") == id) {
                                 // A merge, not a replacement: sending only enabled switches the
                                 // rule and keeps its name and range.
                                 rule.update(r.json());
                                 return ok();
                             }
                         return FakeResponse::json(Json{{"error", Json{{"code", "NOT_FOUND"}, {"message", "规则不存在"}}}});
                     }));
    server.onPattern("DELETE", QRegularExpression(QStringLiteral("^/shelf-rules/[^/]+$")), dev.authed([](const RecordedRequest &r, DemoSession &) {
                         const std::string id = QUrl::fromPercentEncoding(r.route.section(QLatin1Char('/'), -1).toUtf8()).toStdString();
                         Json &rules = demoShelfRuleStore();
                         for (auto it = rules.begin(); it != rules.end(); ++it)
                             if (text(*it, "id") == id) {
                                 // Erasing invalidates the iterator, so the handler must return at
                                 // once instead of going on with the loop.
                                 rules.erase(it);
                                 return ok();
                             }
                         return FakeResponse::json(Json{{"error", Json{{"code", "NOT_FOUND"}, {"message", "规则不存在"}}}});
                     }));
}

} // namespace

// Works on the order it is given and searches only that order's lines, so it does not depend on
// the order being found in the store. Shelves are reset first and then filled from the allocation,
// so a repeated call replaces the entries instead of doubling them.
void demoShelvingPaid(Json &order, const Json &allocation)
{
    order["status"] = "已支付";
    for (Json &l : order["order_lines"]) {
        l["shelves"] = Json::array();
        l["status"] = "已支付";
        // A service status the line already has is kept; only a line without one starts at
        // cleaning.
        if (!l.contains("service_status"))
            l["service_status"] = "待清洗";
    }
    // An allocation that is not an array, such as null, counts as empty: the order is paid, its
    // lines have no shelf and it shows under "待上架".
    for (const Json &slot : allocation.is_array() ? allocation : Json::array())
        for (const Json &item : slot.value("items", Json::array()))
            for (Json &l : order["order_lines"])
                if (text(l, "id") == text(item, "line_id")) {
                    // The same two kinds of entry as in the reassign action, and the two places
                    // must stay alike: a numbered shelf, or a rule with position 0.
                    if (slot.contains("position"))
                        l["shelves"].push_back(shelfEntry(slot.value("position", 0), "待上架", item.value("quantity", 1)));
                    else
                        l["shelves"].push_back(Json{{"id", "rule-" + text(slot, "rule_id")}, {"name", slot.value("rule_name", Json(""))},
                                                    {"position", 0}, {"status", "待上架"}, {"quantity", item.value("quantity", 1)}});
                }
}

// Works in two passes: it gathers the distinct positions of all listed lines and sorts them, then
// builds one map for each. The samples alone give 12, 13 and 40.
Json demoOccupiedShelfMaps()
{
    Json shelves = Json::array();
    // Without this set, position 12 would be listed twice in the samples, once for SL1 and once
    // for SL2.
    QSet<int> seen;
    std::vector<int> positions;
    eachLine([&](Json &, Json &l) {
        for (const Json &entry : l["shelves"]) {
            const int position = entry.value("position", 0);
            // Position 0 marks an entry placed by rule, which has no shelf to show.
            if (position > 0 && !seen.contains(position)) {
                seen.insert(position);
                positions.push_back(position);
            }
        }
    });
    std::sort(positions.begin(), positions.end());
    for (int position : positions) {
        Json items = Json::array();
        Json order;
        for (auto &[o, l] : linesAt(position)) {
            // A copy, so that the order fields added below stay out of the stored line.
            Json lineMap = *l;
            lineMap["order_number"] = (*o)["order_number"];
            lineMap["order"] = Json{{"order_number", (*o)["order_number"]}, {"client_name", (*o)["client_name"]},
                                    {"client_phone", (*o)["client_phone"]}};
            items.push_back(Json{{"order_lines", lineMap}});
            // Each line overwrites this, and linesAt runs from the newest order to the oldest, so
            // the shelf carries the oldest order hanging there.
            order = lineMap["order"];
        }
        shelves.push_back(Json{{"id", "sh" + std::to_string(position)},
                               {"name", std::to_string(position)},
                               {"position", position},
                               {"status", shelfStatusOf(position)},
                               {"updated_at", "2026-12-15T09:30:00"},
                               {"shelf_items", items},
                               {"order", order}});
    }
    return shelves;
}

Json &demoShelfRuleStore()
{
    // Filled from the fixed rules on the first call and then kept until the process ends. Callers
    // get a reference, so their edits change this one list.
    static Json rules = demoShelfRules();
    return rules;
}

DEVSERVER_FAMILY(shelving, registerShelvingRoutes)
