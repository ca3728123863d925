// The transactions list with 1,000 flows loaded: appending a page of 20 and laying out and
// painting the visible rows, which a frame of 16 ms must hold.

#include "member_fixture.h"

#include "member_desk/card_transactions_page.h"
#include "ui/screen_adapt.h"

#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

namespace {

// Builds the list from pages of 20 numbered from 1: 1000 flows take 50 pages, starting at 1, 21
// and so on up to 981. A last page is cut to the rest, so a count of 30 gives 20 and then 10.
QList<CardFlow> flows(int count)
{
    QList<CardFlow> list;
    for (int first = 1; first <= count; first += 20)
        for (const Json &flow : flowsPage(first, std::min(20, count - first + 1))["data"]["flows"])
            list << CardFlow::fromJson(flow);
    return list;
}

void BM_AppendPageToThousandFlows(benchmark::State &state)
{
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    const QList<CardFlow> loaded = flows(1000);
    const QList<CardFlow> appended = flows(1020);
    CardFlowListModel model;
    CardFlowDelegate delegate(&model, true, 1.0);
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setUniformItemSizes(true);
    view.resize(860, 420);
    view.show();
    for (auto _ : state) {
        // Going back to 1000 rows is not timed. The events are drained before the clock resumes,
        // so leftover layout and paint work is not counted.
        state.PauseTiming();
        model.show(loaded, true);
        view.doItemsLayout();
        view.scrollToBottom();
        QApplication::processEvents();
        state.ResumeTiming();
        model.show(appended, true);
        view.doItemsLayout();
        // Paints at once; update() would only queue the paint, outside the timed part.
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_AppendPageToThousandFlows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
