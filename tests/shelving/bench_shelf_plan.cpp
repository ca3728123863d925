// Planning 500 pieces over 9,999 positions of which 9,000 are occupied: the two automatic plans
// and the dialog's "自动安排" on its state (plan, grid numbers, occupancy, unplaced pieces). And
// the largest order any plan takes, 9,999 pieces, in the plan after an order is created and in
// the payment page's renumbering: each must fit in one frame (16 ms).

#include "shelf_fixture.h"

#include "payment/payment_shelf_plan.h"
#include "shelving/shelf_allocation_plan.h"
#include "shelving/shelf_assign_state.h"
#include "shelving/shelf_plan.h"

#include <benchmark/benchmark.h>

namespace {

// 100 lines of 5 pieces.
Json fiveHundredPieces()
{
    Json lines = Json::array();
    for (int i = 0; i < 100; ++i)
        lines.push_back(orderLine(QByteArray("line-").append(QByteArray::number(i)).constData(), 5));
    return lines;
}

// Every number but the multiples of 10 (spread), or 1..9000 (one free run at the top).
Json nineThousandOccupied(bool spread)
{
    Json list = Json::array();
    for (int p = 1; p <= 9999; ++p)
        if (spread ? p % 10 != 0 : p <= 9000)
            list.push_back(Json{{"position", p}, {"item_count", 1 + p % 3}});
    return list;
}

void BM_PlanNextFree(benchmark::State &state)
{
    const Json lines = fiveHundredPieces();
    const TakenNumbers taken = TakenNumbers::fromOccupiedShelves(nineThousandOccupied(true));
    for (auto _ : state) {
        AutoPlan plan = planNextFree(lines, taken);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanNextFree)->Unit(benchmark::kMillisecond);

void BM_PlanContiguous(benchmark::State &state)
{
    const Json lines = fiveHundredPieces();
    const TakenNumbers taken = TakenNumbers::fromOccupiedShelves(nineThousandOccupied(state.range(0) != 0));
    for (auto _ : state) {
        AutoPlan plan = planContiguous(lines, taken);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanContiguous)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AutoArrangeAll(benchmark::State &state)
{
    ShelfAssignInputs inputs;
    inputs.orderLines = fiveHundredPieces();
    inputs.occupiedShelves = nineThousandOccupied(true);
    inputs.contiguous = state.range(0) != 0;
    ShelfAssignDialogState dialog(inputs);
    dialog.initShelfAssignDialog();
    for (auto _ : state) {
        auto message = dialog.autoArrangeAll();
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(BM_AutoArrangeAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 9,999 pieces in three lines: the most a plan takes.
Json largestOrder()
{
    return Json::array({orderLine("big-1", 5000), orderLine("big-2", 4000), orderLine("big-3", 999)});
}

void BM_PlanLargestOrderAfterCreation(benchmark::State &state)
{
    const Json lines = largestOrder();
    for (auto _ : state) {
        QList<ShelfAllocationEntry> plan = planDefaultShelfAllocation({}, lines);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlanLargestOrderAfterCreation)->Unit(benchmark::kMillisecond);

// Renumbering on the payment page, consecutive (Arg 1) and next free (Arg 0), with every tenth
// number occupied so that the run has to move.
void BM_RenumberLargestOrder(benchmark::State &state)
{
    const Json lines = largestOrder();
    Json occupied = Json::array();
    for (int p = 10; p <= 9999; p += 10)
        occupied.push_back(Json{{"position", p}});
    const QList<ShelfAllocationEntry> plan = planDefaultShelfAllocation({}, lines);
    for (auto _ : state) {
        QList<ShelfAllocationEntry> renumbered = replanShelfNumbers(lines, occupied, plan, state.range(0) != 0);
        benchmark::DoNotOptimize(renumbered);
    }
}
BENCHMARK(BM_RenumberLargestOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
