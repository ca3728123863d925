// A further page of 20 orders landing on 1,000 loaded orders of 10 lines: the list state replaced,
// the new cards built and the visible cards laid out and painted (offscreen). One frame is 16 ms.
#include "orders_rig.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace orders_test;

namespace {

std::vector<OrderPtr> ordersOf(const QString &prefix, int count)
{
    std::vector<OrderPtr> orders;
    for (int i = 0; i < count; ++i)
        orders.push_back(std::make_shared<const Order>(
            Order::fromJson(orderJson(prefix + QString::number(i), QStringLiteral("已支付"), 10))));
    return orders;
}

void BM_AppendPageTo1000(benchmark::State &state)
{
    OrdersRig rig;
    OrdersTab *tab = rig.open();
    std::vector<OrderPtr> loaded = ordersOf(QStringLiteral("B"), 1000);
    rig.orders().setState(OrderListState::success(loaded, 50, true));
    QApplication::processEvents();
    rig.window().repaint();
    int page = 51;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<OrderPtr> next = loaded;
        const std::vector<OrderPtr> more = ordersOf(QStringLiteral("N%1-").arg(page), 20);
        next.insert(next.end(), more.begin(), more.end());
        state.ResumeTiming();
        rig.orders().setState(OrderListState::success(std::move(next), page, true));
        QApplication::sendPostedEvents(); // the layout requests of the new cards
        rig.window().repaint();
        state.PauseTiming();
        // Back to 1,000 orders for the next round (their cards are kept).
        rig.orders().setState(OrderListState::success(loaded, 50, true));
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(tab->rowCount());
    state.counters["cards"] = double(tab->cards().size()); // built: those in and near the viewport
}

} // namespace

BENCHMARK(BM_AppendPageTo1000)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
