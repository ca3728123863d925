#pragma once
// The rules of the orders tab that need no window: which actions an order offers, what its header
// shows (status chip, amounts, payment label, cross-shop notes), the chips of a garment line and
// its shelf request, the delivery note in a remark, and a line as an intake stash item.

#include "core/json.h"
#include "intake/order.h"
#include "shelving/line_shelf.h" // LineShelfRequest, ShelfChoice, buildLineShelfRequest

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

struct OrderTagOption;

// "order_number", else "id".
QString orderNumberText(const Order &order);
// Paid from the card balance alone: the payment type is empty, "余额支付", "挂账" or "余额支付(含挂账)".
bool isCardOnlyPayment(const Order &order);
// "is_credit", a credit above 0, and no settle time (core/credit_settlement.h).
bool hasOpenCredit(const Order &order);
bool isCreditSettled(const Order &order);
// The map of the order that the collect and refund dialog reads.
Json orderJsonForDialogs(const Order &order);

enum class OrderAction {
    restoreToStash,
    reprintReceipt,
    printWashTags,
    printStickers,
    printPickupReceipt,
    changeCard,
    cancel,
    pay,
    settleCredit,
    adjust,
};
QString orderActionLabel(OrderAction action);
// The action bar's buttons, in order, for the order and the shop's "allow_once_discount".
std::vector<OrderAction> orderActionsFor(const Order &order, bool allowOnceDiscount);

// A cross-shop order seen in the shop that issued its card, taken in and handled elsewhere.
bool isIssuerMirror(const Order &order, const QString &currentShopId);

struct StatusColors {
    QColor background;
    QColor border;
    QColor text;
};
// "已取消", else "赊账" while credit is outstanding, else the server's status.
QString statusChipText(const Order &order);
StatusColors orderStatusColors(const QString &chipText);
// What the header shows in large type: the payable for "待支付", else the amount paid; both with
// the pickup adjustment.
double orderMainAmount(const Order &order);
int orderGarmentCount(const Order &order);
QString orderPaymentLabel(const Order &order);
QString buildCrossShopNote(const Order &order, bool mirror);
QString deliveryNoteFromRemark(const std::optional<QString> &remark);
bool isTagOffered(const OrderTagOption &option, const Order &order);

// "-" when empty; an ISO 8601 time as local "yyyy-MM-dd HH:mm"; any other text unchanged.
QString formatOrderTime(const std::optional<QString> &time);

struct LineChip {
    QString text;
    QColor color;
    bool operator==(const LineChip &) const = default;
};
LineChip linePickupChip(const OrderLine &line);
LineChip lineShelvingChip(const OrderLine &line);
std::optional<LineChip> lineServiceStatusChip(const OrderLine &line);

bool canEditLineShelf(const Order &order, const OrderLine &line);
std::optional<LineShelfRequest> lineShelfRequestFor(const Order &order, const OrderLine &line);

// The shelf chip of a line that is not virtual.
struct ShelfChipLook {
    enum Kind { none, rule, shelves, shelfNumber, notShelved } kind = none;
    QString text;
};
ShelfChipLook lineShelfChipLook(const OrderLine &line, bool editable);

// One order line as an item of the intake stash ("price" = "base_price" + "adjust_price").
Json orderLineToStashItem(const OrderLine &line);
