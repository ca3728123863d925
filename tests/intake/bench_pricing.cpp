// Pricing a whole cart of 200 lines, as the add-garments page does when the card changes.

#include "intake/card_discount_void.h"
#include "intake/cart_line.h"
#include "pricing_fixture.h"

#include <benchmark/benchmark.h>

namespace {

// A shop-sized catalogue: 400 products over 20 styles, 60 priced colours and 40 of each other
// attribute kind.
struct Shop {
    QList<PickerProduct> products;
    CatalogAttributes catalog;
    // choices and previous run in parallel: entry i of each describes the same cart line, and the
    // loops below index both with one counter.
    std::vector<Json> choices;
    std::vector<Json> previous;

    Shop()
    {
        for (int i = 0; i < 400; ++i) {
            // The remainders spread the values without random numbers, so each run prices the same
            // data. Product 45 gets 20 + 8 + 0.5 = 28.5, then 60 + 1 = 61, style 5 and fabric 3; a
            // product whose index is not a multiple of 3 gets 0 in place of the 61.
            products.append(pricingProduct(QStringLiteral("prod-%1").arg(i),
                                           QStringLiteral("商品%1").arg(i), 20 + i % 37 + 0.5,
                                           i % 3 ? 0 : 60 + i % 11,
                                           QStringLiteral("款式%1").arg(i % 20),
                                           QStringLiteral("面料%1").arg(i % 7)));
        }
        auto fill = [](QList<Category> &list, const char *prefix, int n) {
            // Odd entries carry a price from 1 to 5 and even ones none: entry 3 gets 4, entry 4
            // nothing.
            for (int i = 0; i < n; ++i)
                list.append(pricingCategory(QStringLiteral("%1%2").arg(prefix).arg(i),
                                            i % 2 ? std::optional<Json>(Json{{"price", 1 + i % 5}})
                                                  : std::nullopt));
        };
        fill(catalog.colors, "颜色", 60);
        fill(catalog.details, "细节", 40);
        fill(catalog.parts, "配饰", 40);
        fill(catalog.effects, "效果", 40);
        for (int i = 0; i < 200; ++i) {
            Json choice = Json::object();
            choice["id"] = QStringLiteral("prod-%1").arg((i * 7) % 400).toStdString();
            choice["color"] = QStringLiteral("颜色%1、颜色%2").arg(i % 60).arg((i + 13) % 60).toStdString();
            choice["details"] = QStringLiteral("细节%1，细节%2").arg(i % 40).arg((i + 5) % 40).toStdString();
            choice["parts"] = QStringLiteral("配饰%1").arg(i % 40).toStdString();
            choice["effects"] = QStringLiteral("效果%1").arg(i % 40).toStdString();
            choice["brand"] = "品牌甲";
            choices.push_back(std::move(choice));
            Json prev = Json::object();
            prev["quantity"] = 1 + i % 3;
            prev["is_adv_wash"] = i % 3 == 0;
            prev["is_fixed_price"] = i % 17 == 0;
            prev["adjust_price"] = (i % 5) - 2;
            prev["remark"] = "易皱，品牌:乙";
            previous.push_back(std::move(prev));
        }
    }
};

const Shop &shop()
{
    // Built on the first call, which the benchmarks make ahead of their timed loops, so the setup
    // is not measured.
    static const Shop s;
    return s;
}

void priceCart(benchmark::State &state, const Json &card)
{
    const Shop &s = shop();
    for (auto _ : state) {
        // Made anew in each iteration, so the cost of setting up the pricer is part of the result.
        const CartPricer pricer(card, s.products, &s.catalog);
        CartLines cart;
        cart.reserve(s.choices.size());
        for (size_t i = 0; i < s.choices.size(); ++i)
            cart.push_back(*pricer.buildCartLine(s.choices[i], s.previous[i]));
        // Keeps the compiler from dropping a cart that nothing reads.
        benchmark::DoNotOptimize(cart);
    }
    // Counts lines, not carts: 1000 iterations report 200000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.choices.size()));
}

void BM_PriceCart200_StandardCard(benchmark::State &state)
{
    priceCart(state, Json::parse(R"({"type": "标准卡", "discount": 85})"));
}

void BM_PriceCart200_CountCard(benchmark::State &state)
{
    // The allowed styles mix bare style names with style::fabric pairs, and the catalogue has
    // products for both forms: prod-29 is style 9 in fabric 1.
    priceCart(state, Json::parse(R"({"type": "计次卡", "discount": 1, "cost_per_free_time": 12,
        "sys_card": {"allowed_styles": ["款式1", "款式2::面料3", "款式5", "款式9::面料1"]}})"));
}

void BM_LinesForCard200(benchmark::State &state)
{
    const Shop &s = shop();
    const Json card = Json::parse(R"({"discount": 0.85, "funds": 10})");
    const CartPricer pricer(card, s.products, &s.catalog);
    CartLines cart;
    // The cart is priced once, outside the timed loop, so only linesForCard is measured.
    for (size_t i = 0; i < s.choices.size(); ++i)
        cart.push_back(*pricer.buildCartLine(s.choices[i], s.previous[i]));
    const Json settings{{"discount_card_debt_invalid", true}};
    for (auto _ : state)
        benchmark::DoNotOptimize(linesForCard(cart, card, settings));
}

} // namespace

BENCHMARK(BM_PriceCart200_StandardCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PriceCart200_CountCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinesForCard200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
