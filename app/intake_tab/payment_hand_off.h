#pragma once
// What the intake tab hands to the payment page once an order exists and its shelves are
// planned. The intake side never includes the payment page: the root wires a hook that takes
// this record and completes when the page has closed.

#include "shelving/shelf_models.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct PaymentHandOff {
    QString shopId;                       // the current shop's id; empty without a shop
    QString orderId;                      // empty when the server sent none
    QString orderNumber;                  // "未知单号" when the server sent none
    std::optional<QString> clientPhone;   // the order's "client_phone"
    std::optional<QString> cardId;        // the card's "id", else the order's "card_id"
    std::optional<QString> cardNumber;    // the card's "card_number", else the order's
    bool hasPassword = false;             // the card asks for its payment password
    std::optional<QString> cardType;      // the card's "type"
    double amountDue = 0;                 // the order's total price minus its total discount
    double knownBalance = 0;              // the card's funds plus bonus funds as the card holds them
    bool allowOnceDiscount = false;       // the shop offers the one-off discount
    // The confirmed shelf allocation (the slots holding pieces); none when the shelf dialog was
    // not confirmed or not opened.
    std::optional<QList<ShelfAllocationEntry>> presetShelfAllocation;
    bool shelfPlanEdited = false;         // the cashier changed the planned allocation
    bool largePrint = false;
    QStringList orderTags;                // none from intake
    QString orderStatus = QStringLiteral("待支付");
    // Called by the payment page after a successful payment.
    std::function<void()> onPaid;
};

// The payment page's entry: opens it with the record and completes when it has closed.
using PaymentHandOffHook = std::function<QCoro::Task<>(PaymentHandOff)>;
