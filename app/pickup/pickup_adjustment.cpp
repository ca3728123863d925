// "收/退款" at pickup opens the orders' collect-or-refund dialog.
#include "pickup/pickup_order_dialog.h"

#include "core/debug_console.h"

QCoro::Task<std::optional<OrderAdjustment>> openPickupAdjustment(QWidget *host, Json order,
                                                                 std::optional<OrderAdjustment> initial)
{
    Q_UNUSED(host);
    Q_UNUSED(order);
    Q_UNUSED(initial);
    debugConsole(QStringLiteral("[Pickup] collect-or-refund dialog pending"));
    co_return std::nullopt;
}
