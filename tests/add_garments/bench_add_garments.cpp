// From an edit of one line's quantity to the repainted list and totals, for a cart of 200 lines
// on the add-garments page (offscreen). One frame is 16 ms.

#include "garments_fixture.h"

#include "add_garments/garment_line_editor.h"
#include "add_garments/garment_line_list.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

CartLines cart200()
{
    CartLines lines;
    const char *ids[] = {"p1", "p2", "p3", "p4"};
    for (int i = 0; i < 200; ++i) {
        Json line = {{"id", ids[i % 4]}, {"name", "衣物"}, {"quantity", 1 + i % 3}, {"color", i % 2 ? "红色" : "白色"},
                     {"details", i % 5 ? "" : "污渍,破洞"}, {"parts", ""}, {"effects", i % 7 ? "" : "去渍"},
                     {"remark", i % 4 ? "" : "品牌:古驰"}, {"actualAmount", 20.0 + i}};
        lines.push_back(line);
    }
    return lines;
}

void BM_QuantityEditToRepaint200(benchmark::State &state)
{
    GarmentsRig rig;
    AddGarmentsPage *page = rig.open(memberCard(), cart200());
    page->selectLine(100);
    page->toggleAddOneByOne(); // the quantity buttons change the quantity
    QApplication::processEvents();
    rig.window->repaint();
    for (auto _ : state) {
        page->incrementQuantity();
        rig.window->repaint(); // the list's visible rows, the footer, the bottom bar and the editor
    }
    state.counters["lines"] = double(page->lineList()->rowCount());
}

} // namespace

BENCHMARK(BM_QuantityEditToRepaint200)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
