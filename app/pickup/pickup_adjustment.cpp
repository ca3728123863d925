// "收/退款" at pickup opens the orders' collect-or-refund dialog for a copy of the order.
#include "pickup/pickup_order_dialog.h"

#include "payment/collect_refund_dialog.h"

QCoro::Task<std::optional<OrderAdjustment>> openPickupAdjustment(QWidget *host, Json order,
                                                                 std::optional<OrderAdjustment> initial)
{
    auto shown = showCollectRefundDialog(host, std::move(order), std::move(initial));
    std::optional<OrderAdjustment> answer = co_await shown;
    co_return answer;
}
