/*
 * Carries a display message from the main window to the pole display and the customer window. The
 * pole is served first and by itself; then the held shop and brand are merged in, the result is
 * cut down to permitted keys, turned into QVariant values and sent as an inter-window call. The
 * merge has to come before the cut, so that the held maps are reduced as well. The window handle
 * decides whether the second half runs at all.
 */
#include "customer_display/display_messages.h"

#include "customer_display/pole_display.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/money.h"
#include "embedding/multi_window.h"

#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>

namespace {

// Copies only the listed keys and leaves absent ones absent instead of null. An allowed value is
// copied whole, nested content included, which is why callers pick nested objects such as the
// client separately.
Json pick(const Json &source, std::initializer_list<const char *> keys)
{
    Json out = Json::object();
    if (!source.is_object())
        return out;
    for (const char *key : keys) {
        auto it = source.find(key);
        if (it != source.end())
            out[key] = *it;
    }
    return out;
}

// Works as an allow list: a new card field stays in the main window until its key is added here.
// Null stays null, meaning no card, while any other non-object becomes an empty object.
Json cardForWindow(const Json &card)
{
    if (!card.is_object())
        return card.is_null() ? Json(nullptr) : Json::object();
    Json out = pick(card, {"name", "type", "funds", "bonus_funds", "gift_funds", "discount", "number",
                           "organization_id", "quota_amount", "quota_period"});
    if (auto it = card.find("client"); it != card.end())
        out["client"] = it->is_object() ? pick(*it, {"name", "phone"}) : Json(nullptr);
    // Unlike the client, an organization that is not an object is passed on as it came.
    if (auto it = card.find("organization"); it != card.end())
        out["organization"] = it->is_object() ? pick(*it, {"name", "billing_mode", "funds"}) : *it;
    return out;
}

// Null stays null and other non-arrays become an empty list. Entries that are not objects are
// dropped, so positions may shift against the source.
Json itemsForWindow(const Json &items)
{
    if (!items.is_array())
        return items.is_null() ? Json(nullptr) : Json::array();
    Json out = Json::array();
    for (const Json &line : items) {
        if (!line.is_object())
            continue;
        out.push_back(pick(line, {"name", "priceType", "quantity", "color", "details", "parts", "effects",
                                  "tagAmount", "discount", "actualAmount", "is_free_times"}));
    }
    return out;
}

// Only real JSON numbers count; a missing key or a text such as "12" gives 0.
double number(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

} // namespace

QVariant jsonToVariant(const Json &json)
{
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qint64>(json.get<qint64>());
    // Non-negative integers parsed from text are stored as unsigned. Casting them to qint64 gives
    // the receiver one integer type for 5 and -5 alike.
    case Json::value_t::number_unsigned:
        return QVariant::fromValue<qint64>(static_cast<qint64>(json.get<quint64>()));
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(json.get<std::string>());
    case Json::value_t::binary:
        return QByteArray(reinterpret_cast<const char *>(json.get_binary().data()),
                          static_cast<qsizetype>(json.get_binary().size()));
    case Json::value_t::array: {
        QVariantList list;
        for (const Json &v : json)
            list << jsonToVariant(v);
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = json.begin(); it != json.end(); ++it)
            map.insert(QString::fromStdString(it.key()), jsonToVariant(it.value()));
        return map;
    }
    }
    return {};
}

Json variantToJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    // Bytes come back as a JSON string, so a binary value does not survive the way through
    // jsonToVariant and back as binary.
    case QMetaType::QByteArray:
        return value.toByteArray().toStdString();
    case QMetaType::QVariantList: {
        Json list = Json::array();
        for (const QVariant &v : value.toList())
            list.push_back(variantToJson(v));
        return list;
    }
    case QMetaType::QVariantMap: {
        Json map = Json::object();
        const QVariantMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            map[it.key().toStdString()] = variantToJson(it.value());
        return map;
    }
    // Types without a case above are sent as their text form.
    default:
        return value.toString().toStdString();
    }
}

Json displayShopMap(const Json &shop)
{
    if (!shop.is_object())
        return nullptr;
    return pick(shop, {"id", "name", "brand_name"});
}

// Starts from an empty object and adds only what the type calls for, so a "welcome" carries just
// type, shop and brand. Keys absent from the message stay absent, which lets the receiver tell
// "not sent" from null.
Json displayMessageForWindow(const Json &message)
{
    if (!message.is_object())
        return Json::object();
    Json out = Json::object();
    if (auto it = message.find("type"); it != message.end())
        out["type"] = *it;
    // A type that is not text is still copied above, but it selects no branch, so no card, items
    // or password fields follow.
    const std::string type = message.value("type", Json()).is_string() ? message["type"].get<std::string>() : "";
    if (type == "collect") {
        if (auto it = message.find("selectedCard"); it != message.end())
            out["selectedCard"] = cardForWindow(*it);
        if (auto it = message.find("items"); it != message.end())
            out["items"] = itemsForWindow(*it);
    } else if (type == "password") {
        for (const char *key : {"card", "card_name", "remark"}) {
            // Text and null pass unchanged and anything else becomes its JSON text, 12 for example
            // "12", so the window meets only text or null under these keys.
            if (auto it = message.find(key); it != message.end())
                out[key] = it->is_string() || it->is_null() ? *it : Json(it->dump());
        }
    }
    if (auto it = message.find("current_shop"); it != message.end())
        out["current_shop"] = displayShopMap(*it);
    if (auto it = message.find("current_brand"); it != message.end())
        out["current_brand"] = it->is_object() ? pick(*it, {"name", "slogan"}) : Json(nullptr);
    return out;
}

// Tag amounts of 50 and 30 with discounts of 5 and 0 give 75. The quantity is not multiplied in,
// so tagAmount has to cover the whole line. Rounding once, after the sums, keeps small
// floating-point errors out of the cents.
double collectListAmount(const Json &items)
{
    double tags = 0;
    double discounts = 0;
    for (const Json &line : items) {
        if (!line.is_object())
            continue;
        tags += number(line, "tagAmount");
        discounts += number(line, "discount");
    }
    return roundHalfAwayFromZero(tags - discounts, 2);
}

void mirrorToPoleDisplay(const Json &message, PoleDisplay &pole)
{
    if (!message.is_object())
        return;
    const Json type = message.value("type", Json());
    if (type == "collect") {
        auto items = message.find("items");
        if (items != message.end() && items->is_array() && !items->empty()) {
            const double amount = collectListAmount(*items);
            if (amount > 0) {
                pole.showAmount(amount, QStringLiteral("收款"));
                return;
            }
        }
        // Reached by a "collect" without items as well as by one whose amount is zero or negative,
        // so an earlier amount does not stay on the pole.
        pole.clear();
    } else if (type == "welcome") {
        pole.clear();
    }
}

// Keeps references to both devices, which therefore have to outlive this object. Until a handle is
// set, messages reach only the pole.
CustomerDisplay::CustomerDisplay(PoleDisplay &pole, MultiWindow &multiWindow, QObject *parent)
    : QObject(parent), m_pole(pole), m_multiWindow(multiWindow)
{
}

// The setter takes any value; the object check happens here on reading, so a held non-object is
// never merged into a message.
std::optional<Json> CustomerDisplay::shop() const
{
    return m_shop && m_shop->is_object() ? m_shop : std::nullopt;
}

std::optional<Json> CustomerDisplay::brand() const
{
    return m_brand && m_brand->is_object() ? m_brand : std::nullopt;
}

// The message's own keys win, even when their value is null: a message with a null current_shop
// keeps it although a shop is held. A non-object message is replaced by an empty object first.
Json CustomerDisplay::withShopAndBrand(const Json &message) const
{
    Json out = message.is_object() ? message : Json::object();
    if (auto s = shop(); s && !out.contains("current_shop"))
        out["current_shop"] = *s;
    if (auto b = brand(); b && !out.contains("current_brand"))
        out["current_brand"] = *b;
    return out;
}

// `arguments` is taken by value because the coroutine may outlast the caller's copy. `multiWindow`
// is only a reference and has to live until the call ends.
QCoro::Task<> invokeUpdateDisplay(MultiWindow &multiWindow, qint64 windowId, Json arguments)
{
    // The facility addresses the target by its id; the window receives the arguments map.
    QCoro::Task<QVariant> invoking =
        multiWindow.invokeMethod(windowId, QStringLiteral("updateDisplay"), jsonToVariant(arguments), 0);
    co_await std::move(invoking);
}

QCoro::Task<> CustomerDisplay::send(Json message)
{
    try {
        mirrorToPoleDisplay(message, m_pole);
    } catch (...) {
        // Nothing here may stop the window's message.
        debugConsole(QStringLiteral("[PoleDisplay] mirror failed: ") + exceptionText(std::current_exception()));
    }
    // A copy from before the wait. If another window is opened meanwhile, the comparison below
    // fails and the new window's handle is kept.
    const std::optional<qint64> handle = m_handle;
    if (!handle)
        co_return;
    // This object may be destroyed while the call is pending, so members are touched after the
    // wait only once `self` has been checked.
    QPointer<CustomerDisplay> self(this);
    QString failure;
    try {
        const Json arguments = displayMessageForWindow(withShopAndBrand(message));
        QCoro::Task<> invoking = invokeUpdateDisplay(m_multiWindow, *handle, arguments);
        co_await std::move(invoking);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (failure.isEmpty())
        co_return;
    // Logged before the check of `self`, since it uses no member and the failure is thus recorded
    // even when the object is gone.
    debugConsole(QStringLiteral("0xCD1: Customer display communication error: ") + failure);
    if (!self)
        co_return;
    // Only a window that is gone loses the handle; another failure tries the same window again.
    if (failure.contains(QLatin1String(kChannelUnregistered)) && m_handle == handle)
        m_handle.reset();
    // Comes after the handle may have been cleared, so a slot that asks for handle() sees the new
    // state.
    emit sendFailed(failure);
}

// QCoro tasks start running when called, so the pole is already updated when this returns, and
// only the window's part may still be pending. Moving the message into the coroutine leaves it
// independent of the caller.
void sendDisplayMessage(CustomerDisplay &display, Json message)
{
    spawnGuarded(display.send(std::move(message)));
}
