// The shelving tab's two hot paths: ranking and sorting 9,999 occupied shelves for a typed text
// (aim: under 16 ms, one frame), and patching a batch answer into 500 listed orders (aim: under
// 5 ms).

#include "shelving/shelf_views.h"
#include "shelving_tab/shelving_orders.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One garment per shelf and one of two client names: multiples of 7 belong to 王女士, which makes
// 1,428 of the 9,999.
Json occupiedShelves()
{
    Json shelves = Json::array();
    for (int p = 1; p <= 9999; ++p) {
        const std::string n = std::to_string(p);
        shelves.push_back(Json{{"id", "sh" + n}, {"name", n}, {"position", p}, {"status", "已上架"},
                               {"shelf_items", Json::array({Json{{"order_lines", Json{{"id", "l" + n}, {"product_name", "羊毛大衣"}}}}})},
                               {"order", Json{{"client_name", p % 7 == 0 ? "王女士" : "李先生"}}}});
    }
    return shelves;
}

// Returns 500 orders of three lines and, in the same pass, appends the shelf ids and answer lines
// of the even orders to the two out parameters. So 250 orders (750 lines) have an answer and the
// other 250 have none.
Json listedOrders(QStringList &shelfIds, Json &updated)
{
    Json orders = Json::array();
    for (int o = 0; o < 500; ++o) {
        Json lines = Json::array();
        for (int l = 0; l < 3; ++l) {
            const std::string id = "l" + std::to_string(o) + "-" + std::to_string(l);
            // Gives every line a shelf of its own: order 2 takes sh6, sh7 and sh8, and the last
            // line of order 499 takes sh1499.
            const std::string shelf = "sh" + std::to_string(o * 3 + l);
            lines.push_back(Json{{"id", id}, {"status", "已支付"}, {"service_status", "清洗中"},
                                 {"shelves", Json::array({Json{{"id", shelf}, {"status", "待上架"}}})}});
            if (o % 2 == 0) {
                shelfIds << QString::fromStdString(shelf);
                updated.push_back(Json{{"id", id}, {"status", "已支付"}, {"service_status", "待取衣"}, {"shelved_at", "2026-12-16T10:00:00"}});
            }
        }
        orders.push_back(Json{{"id", "o" + std::to_string(o)}, {"order_lines", lines}});
    }
    return orders;
}

void BM_RankShelves(benchmark::State &state)
{
    const Json shelves = occupiedShelves();
    const QString typed = QStringLiteral("12");
    for (auto _ : state) {
        Json shown = rankedShelves(shelves, typed, true);
        // Keeps the compiler from dropping a result that nothing reads.
        benchmark::DoNotOptimize(shown);
    }
}

void BM_PatchBatchAnswer(benchmark::State &state)
{
    QStringList shelfIds;
    Json updated = Json::array();
    // Has to run before the loop, because this call also fills shelfIds and updated. The orders
    // are const, so each round patches the same unpatched input.
    const Json orders = listedOrders(shelfIds, updated);
    for (auto _ : state) {
        Json patched = patchShelvedOrders(orders, updated, shelfIds, QStringLiteral("已上架"));
        benchmark::DoNotOptimize(patched);
    }
}

} // namespace

BENCHMARK(BM_RankShelves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchBatchAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
