// Benchmark of the garment picker on a large shop: 10,000 products and 500 brands served by the
// fake server. Measures each keystroke's search, the brand letter filter and opening the picker
// on a loaded catalogue. Run by hand; not part of the test suite.

#include "picker_fixture.h"

#include "catalogue/option_picker_grid.h"
#include "catalogue/product_style_search.h"
#include "ui/pos_text_field.h"
#include "tools/devserver/catalogue_data.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

PickerFixture *g_fixture = nullptr;

void loadLargeCatalogue()
{
    g_fixture->server.on("GET", QStringLiteral("/products"),
                         fake::FakeResponse::data(demoCatalogueProducts(QStringLiteral("s1"), 10000)));
    g_fixture->server.on("GET", QStringLiteral("/catalog"), fake::FakeResponse::data(demoCatalogueAttributes()));
    g_fixture->server.on("GET", QStringLiteral("/product-brands"),
                         fake::FakeResponse::data(demoCatalogueBrands(500)));
    GarmentPickerDialog *picker = g_fixture->open();
    while (picker->isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    picker->popDialog();
    QCoreApplication::processEvents();
}

GarmentPickerDialog *openedPicker()
{
    GarmentPickerDialog *picker = g_fixture->picker;
    if (!picker || picker->isClosed()) {
        picker = g_fixture->open();
        while (picker->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return picker;
}

const QStringList kQueries = {QStringLiteral("衬"), QStringLiteral("衬衫"), QStringLiteral("真丝衬衫"),
                              QStringLiteral("p"), QStringLiteral("pc"), QStringLiteral("pc1"),
                              QStringLiteral("pc12"), QStringLiteral("g00"), QStringLiteral("羽绒"),
                              QStringLiteral("2号")};

// One keystroke: the picker's search over all products and the product area update.
void BM_SearchKeystroke(benchmark::State &state)
{
    GarmentPickerDialog *picker = openedPicker();
    qsizetype i = 0;
    int shown = 0;
    for (auto _ : state) {
        picker->searchProducts(kQueries[i++ % kQueries.size()]);
        shown = picker->productArea()->shownCount();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["products"] = double(picker->productArea()->shownCount());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The filtering alone: the product index over all products, as the cashier types "pc12".
void BM_IndexSearchTyping(benchmark::State &state)
{
    ProductIndex index;
    index.reset(*g_fixture->providers->pickerProductsProvider().state().value);
    index.reorder({}, true);
    const QStringList typing = {QStringLiteral("p"), QStringLiteral("pc"), QStringLiteral("pc1"), QStringLiteral("pc12")};
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(index.search(typing[i++ % typing.size()]));
}
BENCHMARK(BM_IndexSearchTyping)->Unit(benchmark::kMillisecond);

// Typing into the search box character by character (change report, search and update).
void BM_TypeIntoSearchBox(benchmark::State &state)
{
    GarmentPickerDialog *picker = openedPicker();
    QLineEdit *edit = picker->searchField()->lineEdit();
    for (auto _ : state) {
        state.PauseTiming();
        edit->clear();
        state.ResumeTiming();
        QTest::keyClick(edit, Qt::Key_P);
        QTest::keyClick(edit, Qt::Key_C);
        QTest::keyClick(edit, Qt::Key_1);
    }
    state.SetItemsProcessed(state.iterations() * 3); // keystrokes
}
BENCHMARK(BM_TypeIntoSearchBox)->Unit(benchmark::kMillisecond);

// Choosing a style of the current category (products filtered by style and stuff).
void BM_StyleFilter(benchmark::State &state)
{
    GarmentPickerDialog *picker = openedPicker();
    picker->searchProducts(QString());
    QList<qint64> ids;
    for (QPushButton *chip : picker->productArea()->styleChips())
        ids << chip->property("styleId").toLongLong();
    qsizetype i = 0;
    for (auto _ : state)
        picker->selectSubcategory(ids[i++ % ids.size()]);
}
BENCHMARK(BM_StyleFilter)->Unit(benchmark::kMillisecond);

// A tap on a letter of the brand bar over 500 brands, alternating with "全部".
void BM_BrandLetterFilter(benchmark::State &state)
{
    GarmentPickerDialog *picker = openedPicker();
    OptionPickerGrid *brands = picker->grid(QStringLiteral("brand"));
    const QStringList letters = {QStringLiteral("A"), QStringLiteral("全部"), QStringLiteral("G"),
                                 QStringLiteral("全部"), QStringLiteral("#"), QStringLiteral("全部")};
    qsizetype i = 0;
    for (auto _ : state) {
        QPushButton *chip = brands->letterChip(letters[i++ % letters.size()]);
        if (chip->isEnabled())
            chip->click();
    }
    state.counters["brands"] = double(brands->shownOptions().size());
}
BENCHMARK(BM_BrandLetterFilter)->Unit(benchmark::kMillisecond);

// Opening the picker on the loaded catalogue until its first category's products show.
void BM_OpenPicker(benchmark::State &state)
{
    if (GarmentPickerDialog *previous = g_fixture->picker) {
        previous->popDialog();
        delete previous;
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        GarmentPickerDialog *picker = g_fixture->open();
        while (picker->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents(); // first paint
        benchmark::DoNotOptimize(picker->productArea()->shownCount());
        state.PauseTiming();
        picker->popDialog();
        delete picker;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPicker)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                      : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    PickerFixture fixture;
    g_fixture = &fixture;
    loadLargeCatalogue();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture = nullptr;
    return 0;
}
