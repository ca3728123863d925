#pragma once
// The display messages ("welcome", "collect", "password") and the main window's side of the
// customer display: the pole display mirror, the handle of the customer window, and the
// hand-over of each message to that window as the inter-window call "updateDisplay".
//
// A message to the window carries only the fields the window shows: the selected card is held
// with its secrets (payment password included) on the intake side, and none of that may leave
// the main window.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

#include <optional>

class PoleDisplay;
class MultiWindow;

// JSON values as the plain values of the inter-window channel and back (null is an invalid
// QVariant; integers stay integers).
QVariant jsonToVariant(const Json &json);
Json variantToJson(const QVariant &value);

// The message reduced to the keys the customer window reads, by its type.
Json displayMessageForWindow(const Json &message);
// A shop map reduced to what the window reads of it ("id", "name", "brand_name").
Json displayShopMap(const Json &shop);

// The pole display's side of a message: "collect" with a positive list amount (tag amounts
// minus line discounts, to the cent) shows it with the lamp 收款, any other "collect" and
// "welcome" clear the display, other types leave it alone.
void mirrorToPoleDisplay(const Json &message, PoleDisplay &pole);
// The amount to collect of a "collect" message's items, to the cent.
double collectListAmount(const Json &items);

// customerDisplayProvider with the shop and brand holders.
class CustomerDisplay : public QObject {
    Q_OBJECT
public:
    CustomerDisplay(PoleDisplay &pole, MultiWindow &multiWindow, QObject *parent = nullptr);

    std::optional<qint64> handle() const { return m_handle; }
    void setHandle(std::optional<qint64> windowId) { m_handle = windowId; }

    // A map with non-text keys cannot occur in Json; any value that is not a map counts as none.
    void setShop(std::optional<Json> shop) { m_shop = std::move(shop); }
    void setBrand(std::optional<Json> brand) { m_brand = std::move(brand); }
    std::optional<Json> shop() const;
    std::optional<Json> brand() const;

    // The message with the held shop and brand maps under keys it does not have yet.
    Json withShopAndBrand(const Json &message) const;

    // Mirrors to the pole display at once, then hands the message to the window when one is
    // open. Never fails; callers do not wait for it.
    QCoro::Task<> send(Json message);

signals:
    // After each failed hand-over (the text of the "0xCD1" line); for tests and diagnostics.
    void sendFailed(const QString &error);

private:
    PoleDisplay &m_pole;
    MultiWindow &m_multiWindow;
    std::optional<qint64> m_handle;
    std::optional<Json> m_shop;
    std::optional<Json> m_brand;
};

// Started without waiting; the one entry point of every screen that feeds the display.
void sendDisplayMessage(CustomerDisplay &display, Json message);
// Calls "updateDisplay" of the window with {"targetWindowId", "arguments"}.
QCoro::Task<> invokeUpdateDisplay(MultiWindow &multiWindow, qint64 windowId, Json arguments);
