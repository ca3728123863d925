// Receipt timings, with layout and PDF writing apart: a 30-line laundry receipt through each of
// the four builders (building the document, laying it out, writing the PDF, and all three), and
// the Code 128 symbol on its own.
#include "pdf_tools.h"
#include "receipt_fixture.h"

#include "receipts/code128.h"
#include "receipts/receipt_builders.h"
#include "receipts/receipt_document.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// The benchmark argument, 0 to 3, indexes this array and kBuilderNames alike, so both must keep
// the same order and length. A builder added here also needs its label there and a wider
// DenseRange in the registrations below.
const ReceiptBuilder kBuilders[] = {ReceiptBuilder::LegacyV1, ReceiptBuilder::LegacyV2, ReceiptBuilder::AdaptiveV1,
                                    ReceiptBuilder::AdaptiveV2};
const char *kBuilderNames[] = {"legacy_v1", "legacy_v2", "adaptive_v1", "adaptive_v2"};

Json thirtyLineOrder()
{
    Json data = receipts_test::samplePrintData();
    Json lines = Json::array();
    const Json sample = data["order"]["order_line"];
    // The lines alternate between the first two sample lines (i % 2 gives 0, 1, 0, ...), so the
    // sample order must hold at least two. The suffix runs from 1 to 30, which makes each product
    // name distinct.
    for (int i = 0; i < 30; ++i) {
        Json line = sample[i % 2];
        line["product_name"] = "羊毛大衣 " + std::to_string(i + 1);
        lines.push_back(line);
    }
    // Only the lines are replaced; the rest of the order stays as the sample has it.
    data["order"]["order_line"] = lines;
    return data;
}

ReceiptBuildArgs orderArgs()
{
    ReceiptBuildArgs a;
    a.printData = thirtyLineOrder();
    a.copyTitle = QStringLiteral("洗衣单 客户联");
    return a;
}

// The static keeps the family name after the first call, so later calls inside timed loops don't
// load the font again. The first call comes from a benchmark, by which time main has created the
// application.
const QString &family()
{
    static const QString f = receipts_test::receiptFamily();
    return f;
}

void BM_OrderReceiptBuild(benchmark::State &state)
{
    const ReceiptBuildArgs args = orderArgs();
    const ReceiptBuilder builder = kBuilders[state.range(0)];
    state.SetLabel(kBuilderNames[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(receiptDocument(builder, args, family()).body.size());
}

void BM_OrderReceiptLayout(benchmark::State &state)
{
    // Built before the loop, so the loop times layoutReceipt alone on one unchanged document.
    const ReceiptDocument doc = receiptDocument(kBuilders[state.range(0)], orderArgs(), family());
    state.SetLabel(kBuilderNames[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(layoutReceipt(doc).contentHeight);
}

void BM_OrderReceiptPdfWriting(benchmark::State &state)
{
    // Building and layout both happen here, outside the timing; each iteration writes the same
    // finished page again.
    const ReceiptPageLayout page = layoutReceipt(receiptDocument(kBuilders[state.range(0)], orderArgs(), family()));
    state.SetLabel(kBuilderNames[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(writeReceiptPdf(page).size());
}

void BM_OrderReceiptTotal(benchmark::State &state)
{
    const ReceiptBuildArgs args = orderArgs();
    const ReceiptBuilder builder = kBuilders[state.range(0)];
    state.SetLabel(kBuilderNames[state.range(0)]);
    // The document is rebuilt in each iteration, so the time covers the whole path from print data
    // to PDF bytes. Only the arguments are prepared beforehand.
    for (auto _ : state)
        benchmark::DoNotOptimize(renderReceiptPdf(receiptDocument(builder, args, family())).size());
}

BENCHMARK(BM_OrderReceiptBuild)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderReceiptLayout)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderReceiptPdfWriting)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderReceiptTotal)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Code128(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeCode128(QStringLiteral("2024050112345")).modules);
}
BENCHMARK(BM_Code128);

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable while constructing QGuiApplication, so it must be set first. The
    // offscreen platform lets the benchmarks run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
