// Wash tag timings for a run of 10 pieces: building and laying out the tags, and writing their
// PDFs, apart. Registered into bench_receipts, whose main starts the application.
#include "pdf_tools.h"

#include "receipts/wash_tags.h"

#include "printing/printer_settings.h"

#include <benchmark/benchmark.h>

namespace {

// Five order lines of quantity 2 make the 10 pieces, and each line's single shelf item carries the
// same quantity of 2. The index keeps the ids and shelf names apart: i = 3 gives line "l3" on
// shelf "A-03".
Json tenPieces()
{
    Json lines = Json::array();
    for (int i = 0; i < 5; ++i)
        lines.push_back(Json{{"id", "l" + std::to_string(i)},
                             {"product_name", "羊毛大衣"},
                             {"color", "黑色"},
                             {"quantity", 2},
                             {"details", Json::array({"破洞", "起球"})},
                             {"effects", "柔顺"},
                             {"shelf_items", Json::array({Json{{"id", "9f8e7d6c-0000-4000-8000-00000000000" + std::to_string(i)},
                                                               {"quantity", 2},
                                                               {"shelves", Json{{"name", "A-0" + std::to_string(i)}}}}})}});
    return Json{{"shop", Json{{"name", "演示一号店"}}},
                {"order", Json{{"id", "o-1"}, {"order_number", "2024050112345"}, {"created_at", "2024-05-01T09:30:00"},
                               {"client_name", "王小明"}, {"client_phone", "13812345678"}, {"order_line", lines}}}};
}

PrinterSettings settings()
{
    PrinterSettings s;
    // The barcode is switched on so that the setting is part of the measured work; the other
    // settings keep their defaults.
    s.garmentBarcodeEnabled = true;
    return s;
}

void BM_WashTagRunLayout(benchmark::State &state)
{
    const Json data = tenPieces();
    const QString family = receipts_test::receiptFamily();
    // Creating the jobs and calling layout() on each both fall inside the timing, so one iteration
    // stands for the whole run of tags, not for one tag. The data and font family are prepared
    // above.
    for (auto _ : state)
        for (LabelJob &job : washTagJobs(data, QStringLiteral("2024050112345"), settings(), family, {}))
            benchmark::DoNotOptimize(job.layout().texts.size());
}
BENCHMARK(BM_WashTagRunLayout)->Unit(benchmark::kMillisecond);

void BM_WashTagRunPdfWriting(benchmark::State &state)
{
    // The layouts are collected before timing starts, which leaves only writeReceiptPdf in the
    // measured loop.
    std::vector<ReceiptPageLayout> pages;
    for (LabelJob &job : washTagJobs(tenPieces(), QStringLiteral("2024050112345"), settings(), receipts_test::receiptFamily(), {}))
        pages.push_back(job.layout());
    // Guards the meaning of the figure: 5 lines times 2 pieces must give 10 tags. On a mismatch
    // SkipWithError reports the error and the timed loop below runs no iterations.
    if (pages.size() != 10)
        state.SkipWithError("the run is not 10 tags");
    for (auto _ : state) {
        // The sizes of all the PDFs are summed so that each result is used; the reported time is
        // for the full set of pages.
        qsizetype bytes = 0;
        for (const ReceiptPageLayout &page : pages)
            bytes += writeReceiptPdf(page).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_WashTagRunPdfWriting)->Unit(benchmark::kMillisecond);

} // namespace
