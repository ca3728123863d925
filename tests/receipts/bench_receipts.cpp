// Receipt timings: the barcode, the layout of a document and its PDF writing, apart.
#include "pdf_tools.h"

#include "receipts/code128.h"
#include "receipts/receipt_document.h"
#include "receipts/receipt_page.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

ReceiptDocument sampleDocument()
{
    ReceiptDocument doc;
    doc.format = rollPaperPageFormat(0, 80, 0);
    doc.fontFamily = receipts_test::receiptFamily();
    doc.body.push_back(receiptText(QStringLiteral("洗衣单 客户联"), 14, TextAlign::Center));
    doc.body.push_back(receiptBarcode(QStringLiteral("20240501123456"), mmToPt(56.06), mmToPt(10)));
    for (int i = 0; i < 30; ++i)
        doc.body.push_back(receiptText(QStringLiteral("羊毛大衣 [黑色][瑕疵: 破洞¥5、起球] %1").arg(i), 10));
    return doc;
}

void BM_Code128(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeCode128(QStringLiteral("2024050112345")).modules);
}
BENCHMARK(BM_Code128);

void BM_DocumentLayout(benchmark::State &state)
{
    const ReceiptDocument doc = sampleDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(layoutReceipt(doc).contentHeight);
}
BENCHMARK(BM_DocumentLayout)->Unit(benchmark::kMillisecond);

void BM_DocumentPdfWriting(benchmark::State &state)
{
    const ReceiptPageLayout page = layoutReceipt(sampleDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(writeReceiptPdf(page).size());
}
BENCHMARK(BM_DocumentPdfWriting)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
