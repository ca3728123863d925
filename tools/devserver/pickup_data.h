#pragma once
// The demo shop's orders waiting at the counter and the pickups booked on them: a paid order on
// numbered shelves, a credit order partly shelved with one garment on two shelves, a paid order
// without shelves and one with a garment to settle with the customer. Deterministic, so that
// tests and screenshots see what `scripts/run --demo` shows.

#include "core/json.h"

#include <QString>

class DemoPickupStore {
public:
    DemoPickupStore();

    // The orders whose number, client phone or card number ends with the key, or whose client
    // name holds it, with something left to hand back; newest first unless ascending. `others`
    // (in the answer's form) are searched beside the store's own.
    Json search(const QString &key, bool ascending, const Json &others = Json::array()) const;
    // The cards of the clients of those orders.
    Json cardsFor(const Json &orders) const;
    // Books a POST "/pickup/confirm" body: the lines go "已取衣", a credit order is settled and an
    // adjustment is added. The empty text on success, else why not.
    QString confirm(const Json &body);
    // The same booking on an order kept elsewhere, whose lines may carry their own shelf entries.
    static QString book(Json &order, const Json &body);
    // An order whose lines carry their shelf entries as the pickup answer sends it: one entry of
    // the order's "shelves" per shelf of a line, holding the line.
    static Json answerForm(const Json &order);

    const Json &orders() const { return m_orders; }
    void reset();

private:
    Json m_orders;
    Json m_cards;
};

DemoPickupStore &demoPickups();
