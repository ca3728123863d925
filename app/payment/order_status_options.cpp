/*
 * Fetches the order statuses and tags and keeps them for synchronous readers. The first value()
 * call starts a load; reload() empties the stored options, announces that, and spawns load(),
 * which awaits loadOrderStatusOptions() and announces the result. Readers therefore get an empty
 * answer first and must listen to changed() for the real one. A shop change repeats the cycle, and
 * the load tag lets the newest load win.
 */
#include "payment/order_status_options.h"

#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"

OrderTagOption OrderTagOption::fromJson(const Json &map)
{
    OrderTagOption option;
    if (!map.is_object())
        return option;
    // A missing "value" leaves the text empty, and loadOrderStatusOptions() drops such an entry.
    if (auto it = map.find("value"); it != map.end())
        option.value = jsonTextForm(*it);
    if (auto it = map.find("only_status"); it != map.end() && !it->is_null())
        option.onlyStatus = jsonTextForm(*it);
    return option;
}

QCoro::Task<OrderStatusOptions> loadOrderStatusOptions(ApiClient *client)
{
    OrderStatusOptions options;
    if (!client)
        co_return options;
    try {
        ApiRequest request;
        request.path = QStringLiteral("/orders/status-options");
        const Json answer = co_await client->request(request);
        const Json data = unwrapResponse(answer);
        if (!data.is_object())
            co_return options;
        if (auto it = data.find("statuses"); it != data.end() && it->is_array())
            for (const Json &status : *it)
                if (const QString text = jsonTextForm(status); !text.isEmpty())
                    options.statuses << text;
        if (auto it = data.find("tags"); it != data.end() && it->is_array())
            for (const Json &entry : *it)
                if (OrderTagOption option = OrderTagOption::fromJson(entry); !option.value.isEmpty())
                    options.tags << option;
    } catch (const std::exception &) {
        // Fresh options are returned so that lists filled before the exception are not delivered
        // half complete.
        co_return OrderStatusOptions{};
    }
    co_return options;
}

OrderStatusOptionsProvider::OrderStatusOptionsProvider(std::function<ApiClient *()> client, CurrentShopProvider *shops,
                                                       QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_shops(shops)
{
    // Before the first read a shop change loads nothing; the first value() call will do it.
    if (m_shops)
        connect(m_shops, &CurrentShopProvider::changed, this, [this] {
            if (m_started)
                reload();
        });
}

const OrderStatusOptions &OrderStatusOptionsProvider::value()
{
    if (!m_started) {
        // Set before reload(), which emits changed() at once: a listener that calls value() from
        // there would otherwise start another load without end.
        m_started = true;
        reload();
    }
    return m_value;
}

void OrderStatusOptionsProvider::reload()
{
    LoadTag tag = m_loads.begin();
    m_value = {};
    m_hasValue = false;
    emit changed();
    spawnGuarded(load(std::move(tag)));
}

QCoro::Task<> OrderStatusOptionsProvider::load(LoadTag tag)
{
    // The provider can be destroyed during the wait, so members are touched only after self is
    // checked.
    QPointer<OrderStatusOptionsProvider> self(this);
    auto loading = loadOrderStatusOptions(m_client ? m_client() : nullptr);
    OrderStatusOptions options = co_await loading;
    if (!self || !tag)
        co_return; // an answer for an earlier shop
    m_value = std::move(options);
    m_hasValue = true;
    emit changed();
}
