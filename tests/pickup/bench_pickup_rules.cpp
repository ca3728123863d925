// The tab's counts over 200 result orders of 50 lines and 100 shelf entries each, and the
// pickable ids and hanger order of one order of 500 lines, as the pickup screens compute them.

#include "pickup/pickup_rules.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// `lines` lines, two shelf entries per line for the first `shelved` lines; names carry the
// hanger numbers in a shuffled order.
Json pickupOrder(int index, int lines, int entries)
{
    Json order{{"id", "o-" + std::to_string(index)}, {"status", "已支付"}};
    Json orderLines = Json::array();
    Json shelves = Json::array();
    for (int i = 0; i < lines; ++i) {
        Json line{{"id", "l-" + std::to_string(index) + "-" + std::to_string(i)},
                  {"quantity", 1 + i % 3},
                  {"service_status", i % 7 == 0 ? "已取衣" : "待取衣"}};
        orderLines.push_back(line);
        for (int k = 0; k < 2 && int(shelves.size()) < entries; ++k)
            shelves.push_back(Json{{"name", "架" + std::to_string((i * 37 + k * 11) % 9999)},
                                   {"status", i % 5 == 0 ? "待上架" : "已上架"},
                                   {"order_line", line}});
    }
    order["order_lines"] = std::move(orderLines);
    order["shelves"] = std::move(shelves);
    return order;
}

void BM_TabCounts(benchmark::State &state)
{
    Json orders = Json::array();
    for (int i = 0; i < 200; ++i)
        orders.push_back(pickupOrder(i, 50, 100));
    for (auto _ : state) {
        long long pieces = 0;
        int unshelved = 0;
        for (const Json &order : orders) {
            pieces += countPiecesToPickUp(order);
            unshelved += isOrderNotFullyShelved(order) ? 1 : 0;
        }
        benchmark::DoNotOptimize(pieces);
        benchmark::DoNotOptimize(unshelved);
    }
}
BENCHMARK(BM_TabCounts)->Unit(benchmark::kMillisecond);

void BM_LargeOrder(benchmark::State &state)
{
    const Json order = pickupOrder(0, 500, 1000);
    for (auto _ : state) {
        QStringList ids = pickableLineIds(order);
        std::vector<Json> sorted = sortLinesByHanger(order, pickupOrderLines(order));
        benchmark::DoNotOptimize(ids);
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(BM_LargeOrder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
