#pragma once
// The pure rules of an order submission: the amounts of the cart, the count-card check, the
// POST "/orders" body and its items, the photos of the new order lines, and the record handed
// to the payment page.

#include "core/json.h"
#include "intake/cart_line.h"
#include "intake_tab/payment_hand_off.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

struct Shop;

// The amounts of one submission, in yuan.
struct OrderAmounts {
    double totalPrice = 0;    // sum of "tagAmount", to the cent
    double totalDiscount = 0; // sum of "discount", to the cent
    long long countUses = 0;  // pieces of the lines that count-card uses pay
    double payable = 0;       // total price minus total discount
    double cardBalance = 0;   // funds plus bonus funds as the card holds them (0 without a card)
    double cardDeduction = 0; // the smaller of payable and balance: below 0 for a card in debt
    double cashPart = 0;      // the rest
};

// card: the selected card map, or null.
OrderAmounts orderAmounts(const CartLines &lines, const Json &card);

// The refusal of a count card with fewer uses left than the cart needs, or none.
std::optional<QString> countUsesRefusal(const Json &card, const OrderAmounts &amounts);

// A list or a text of several values ("、", "，" or "," between them) as one text joined by "，".
QString normaliseMultiValue(const Json &value);

// The order item of one cart line (20 keys in a fixed order).
Json orderItemJson(const Json &line);

// The body of POST "/orders": "card_number", "items", "total_amount_paid", "card_deduction",
// "remark", "is_san".
Json orderBody(const Json &card, const CartLines &lines, const OrderAmounts &amounts, bool walkIn);

// Exactly the six keys of an order body taken from `map`, absent ones as null.
Json orderBodyOf(const Json &map);

// The toast of a refused order: the reply's "error", else its "message", else "提交失败".
QString orderRefusalText(const Json &reply);

// Each cart line's "photo_local_path" as text (empty without one), in cart order.
QStringList cartPhotoPaths(const CartLines &cart);

// The photos of the new order lines: the j-th photo goes to the j-th order line's "id" when both
// are present, up to the shorter list. Order lines that are not maps or have no id get none.
std::vector<std::pair<QString, QString>> photosByOrderLine(const Json &orderLines, const QStringList &photos);

// The order's "order_number" as text, "未知单号" when absent.
QString orderNumberOf(const Json &order);

// The payment page's inputs for a created order. order: the reply's "order" map (or null);
// card: the card map as it was selected (or null); shop: none before a shop is chosen.
PaymentHandOff paymentHandOffFor(const Json &order, const Json &card, const OrderAmounts &amounts,
                                 const Shop *shop, bool largePrint);
