// Filtering the product picker of the campaign editor over 10,000 products for a typed text: the
// filter alone, and the picker's whole refilter of its list (offscreen). One frame is 16 ms.

#include "campaigns/campaign_records.h"
#include "coupons/campaign_scope_pickers.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

// Times the search over 10,000 made-up products at two levels: campaignProductMatches called in a
// plain loop, and a shown CampaignProductPicker refiltering its list after setSearch. Both
// benchmarks build the same products before their timed loop, so building them is not measured.
// main sets up Qt first, because the picker is a widget.
std::vector<CampaignProductOption> tenThousandProducts()
{
    const char *labels[] = {"衬衫干洗", "真丝衬衫", "西裤", "羊绒大衣", "羽绒服精洗", "窗帘清洗", "T恤水洗", "皮鞋护理"};
    const char *categories[] = {"上衣", "上衣", "裤装", "外套", "外套", "家纺", "上衣", "鞋类"};
    const char *stuffs[] = {"衬衫", "衬衫", "西裤", "大衣", "羽绒服", "", "T恤", "皮鞋"};
    std::vector<CampaignProductOption> out;
    out.reserve(10000);
    // The three tables are read in step and must keep eight entries each: i = 9 gives P9, 真丝衬衫9,
    // 上衣 and 衬衫.
    for (int i = 0; i < 10000; ++i)
        out.push_back({QStringLiteral("P%1").arg(i), QString::fromUtf8(labels[i % 8]) + QString::number(i),
                       QString::fromUtf8(categories[i % 8]), QString::fromUtf8(stuffs[i % 8])});
    return out;
}

void BM_FilterTenThousand(benchmark::State &state)
{
    const std::vector<CampaignProductOption> products = tenThousandProducts();
    const QStringList selected{QStringLiteral("上衣")};
    const QString search = QStringLiteral("衬衫9");
    for (auto _ : state) {
        int shown = 0;
        for (const CampaignProductOption &p : products)
            shown += campaignProductMatches(p, selected, state.range(0) != 0, search) ? 1 : 0;
        // Keeps the compiler from dropping a loop whose count is otherwise unused.
        benchmark::DoNotOptimize(shown);
    }
}
// The argument becomes the boolean passed to the matcher, so both of its settings are timed.
BENCHMARK(BM_FilterTenThousand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From a typed text to the list that shows only the matching rows.
void BM_PickerSearchTenThousand(benchmark::State &state)
{
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    const std::vector<CampaignProductOption> products = tenThousandProducts();
    CampaignProductPicker picker(products, {}, {QStringLiteral("上衣")}, CouponSizes{});
    picker.resize(700, 600);
    picker.show();
    QApplication::processEvents();
    // The two texts alternate, so each round brings the picker a search that differs from the last
    // one.
    const QString texts[] = {QStringLiteral("衬"), QStringLiteral("衬衫9")};
    int i = 0;
    for (auto _ : state)
        picker.setSearch(texts[i++ % 2]);
    state.counters["shown"] = double(picker.shownValues().size());
}
BENCHMARK(BM_PickerSearchTenThousand)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
