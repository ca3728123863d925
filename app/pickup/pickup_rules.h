#pragma once
// The rules that read a pickup order as the server sends it (its "order_lines" and its shelf
// entries): which lines can still be handed out, where each hangs, whether the order is on
// credit or not fully shelved, and the display texts of the pickup screens. Pure functions over
// the JSON; none fails on a missing field.

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The group of shelf entries that hold no line.
inline constexpr const char *kUnassignedGroup = "unassigned";

// The text of a value: a text itself, null the empty text, numbers and flags in their text form.
QString pickupValueText(const Json &value);

// "shelves", else the older "shelfs", else an empty list ("shelves" wins even when empty).
const Json &shelfEntries(const Json &order);
const Json &pickupOrderLines(const Json &order);

bool isCreditOrder(const Json &order);
// False for none.
bool isVirtualLine(const Json *line);
// Completed: "已完成" as service status or status; closed: completed or handed out ("已取衣").
bool isLineCompleted(const Json &line);
bool isLineClosed(const Json &line);

double parseAmount(const Json &value);
long long parseCount(const Json &value, long long fallback = 0);

// The line a shelf entry holds ("order_line", else "order_lines"; of a list its first element).
const Json *lineOfShelfEntry(const Json &entry);

struct ShelfEntryGroup {
    QString key; // the line's id (or uuid), or kUnassignedGroup
    std::vector<const Json *> entries;
};
// In the order the keys first appear; entries of virtual lines are left out. An entry whose
// line carries neither an id nor a uuid holds no line that could be handed out.
std::vector<ShelfEntryGroup> groupShelfEntriesByLine(const Json &entries);

// The ids of the lines that can still be ticked, in order, without repeats.
QStringList pickableLineIds(const Json &order);
bool isOrderPickable(const Json &order);
bool isOrderNotFullyShelved(const Json &order);
bool isNegotiationEntry(const Json &entry);
// Pieces of the line with this id (quantity, 1 without one); 1 when no line has the id.
long long lineQuantity(const Json &order, const QString &lineId);

// The first run of ASCII digits; none without one or when it overflows.
std::optional<long long> firstNumberIn(const std::optional<QString> &text);
// Names with a number first, by number; otherwise by code units. Negative: a before b.
int compareShelfNames(const QString &a, const QString &b);
// The distinct names of the entries that hold the line, sorted with compareShelfNames.
QStringList lineShelfNames(const QString &lineId, const Json &entries);
std::optional<long long> lineShelfNumber(const Json &order, const Json &line);
// The first number of each name within 0..9999, each once, in the order of the names.
QList<int> hangerNumbers(const QStringList &names);
// Lines with a hanger number first, by number; ties and the rest in list order. An element
// that is not an object is taken as an empty one.
std::vector<Json> sortLinesByHanger(const Json &order, const Json &lines);

// The tab's reading of an order.
bool isLinePickedUp(const Json &line);
long long countPiecesToPickUp(const Json &order);
bool owesCredit(const Json &order);
// "已取消", "赊账", else the payment type or status, else "未支付".
QString paymentBadgeText(const Json &order);

// Display texts.
QString pickupOrderNumber(const Json &order);
QString lineValueText(const Json &value);
QString cardNumberText(const Json &value);
QString cardMoneyText(const Json &value);
QString formatPickupTime(const Json &value);
