#pragma once
// The demo shop's orders, kept in memory for the process's life: the samples of the orders and
// shelving tabs and the orders the till creates. Every route family reads and changes these same
// records, so that an order taken in at the till is paid, shelved, handed back and then listed as
// picked up. A line carries its own shelf entries ("shelves").

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

class DemoOrderStore {
public:
    // Creates an order of the shop from a POST "/orders" body: numbered, "待支付", one order line
    // per item with its own id, the garment's style and stuff taken from the shop's catalogue.
    // The card is known by its number only: the till keeps the card's other data itself.
    const Json &create(const QString &shopId, const Json &body);

    // Keeps an order as it is (the orders tab's samples); it must carry an "id".
    void add(Json order) { m_orders.push_back(std::move(order)); }
    Json *byId(const QString &id);
    const std::vector<Json> &all() const { return m_orders; }
    std::vector<Json> &all() { return m_orders; }
    void clear() { m_orders.clear(); }

private:
    std::vector<Json> m_orders;
    int m_nextOrder = 1;
    int m_nextLine = 1;
};

// The one store of the process.
DemoOrderStore &demoOrders();

// What is wrong with a POST "/orders" body, or the empty text when it can be created.
QString demoOrderBodyProblem(const Json &body);

// The detail the payment routes serve for an order id (a sample or one the intake created),
// none when the id is unknown; for other route families that price against an order.
std::optional<Json> demoPaymentDetail(const QString &id);
