/*
 * Builds small catalogue answers as JSON, serves them from the fake server and drives the garment
 * picker with simulated mouse clicks. The constructor wires test storage, routes, shop, client,
 * providers and window in dependency order, and the destructor takes them down again. Opening
 * starts a coroutine that stores the dialog's result once it closes, while the dialog itself is
 * looked up among the window's children and kept in `picker`. The click helpers that use `picker`
 * need a successful open first; they turn a name into a tile or tab position and click there.
 */
#include "picker_fixture.h"

#include "catalogue/option_picker_grid.h"
#include "catalogue/product_style_search.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QBuffer>
#include <QTabBar>
#include <QTest>

using fake::FakeResponse;

// The codes derive from the id: "p1" gives code "C-p1" and pccode "PCp1". A virtual product is
// also counted in another unit, "次" instead of "件".
Json fixtureProduct(const char *id, const char *name, const char *style, const char *stuff, double price,
                    qint64 od, bool isVirtual, double advPrice)
{
    return {{"id", id}, {"name", name}, {"code", std::string("C-") + id}, {"pccode", std::string("PC") + id},
            {"style", style}, {"stuff", stuff}, {"price", price}, {"adv_price", advPrice}, {"cost", 1},
            {"od", od}, {"unit", isVirtual ? "次" : "件"}, {"created_at", "2025-01-01T00:00:00.000"},
            {"status", "active"}, {"eta_hours", 24}, {"is_virtual", isVirtual}};
}

// The two shirts get codes that differ in letter case, "SH01" and "sh02", and the last product has
// price 0, so code matching and free items can be exercised.
Json fixtureProducts()
{
    Json shirt = fixtureProduct("p1", "白衬衫", "上衣", "衬衫", 20, 1, false, 35);
    shirt["code"] = "SH01";
    Json silk = fixtureProduct("p2", "真丝衬衫", "上衣", "衬衫", 40, 3);
    silk["code"] = "sh02";
    return {{"products", Json::array({shirt, silk, fixtureProduct("p3", "T恤", "上衣", "T恤", 10),
                                       fixtureProduct("p4", "西裤", "裤装", "西裤", 25),
                                       fixtureProduct("p5", "加急费", "服务", "加急", 5, 0, true),
                                       fixtureProduct("p6", "免费检查", "服务", "检查", 0)})}};
}

Json fixtureCatalog()
{
    // `parent` is Json rather than a number so that a root can carry a null parent_id and a child
    // its parent's id.
    auto node = [](qint64 id, const char *name, qint64 od, Json parent) {
        return Json{{"id", id}, {"type", "style"}, {"name", name}, {"parent_id", parent}, {"od", od}};
    };
    Json tops = node(1, "上衣", 10, nullptr);
    tops["children"] = {node(11, "T恤", 1, 1), node(12, "衬衫", 2, 1)};
    Json trousers = node(2, "裤装", 5, nullptr);
    trousers["children"] = {node(21, "西裤", 0, 2)};
    Json service = node(3, "服务", 0, nullptr);
    service["children"] = {node(31, "加急", 2, 3), node(32, "检查", 1, 3)};
    auto attr = [](qint64 id, const char *name, double price) {
        Json e = {{"id", id}, {"name", name}, {"od", 0}};
        // A price of 0 leaves `extra` out altogether: "白色" has no such key, while "红色" gets a
        // price of 5.
        if (price > 0)
            e["extra"] = {{"price", price}};
        return e;
    };
    return {{"categories", {tops, trousers, service}},
            {"colors", {attr(101, "白色", 0), attr(102, "红色", 5)}},
            {"details", {attr(201, "破洞", 0), attr(202, "污渍", 2.5)}},
            {"parts", {attr(301, "腰带", 0)}},
            {"effects", {attr(401, "去渍", 10)}}};
}

// Encodes a real 8 by 8 red image in memory, so a reader that decodes the logo gets a valid PNG
// without a file on disk.
QString fixturePngDataUrl()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The entries differ in which optional fields they carry: a full price range, no prices, only a
// maximum, and a bare name.
Json fixtureBrands()
{
    return {{"brands", {{{"name", "古驰"}, {"logo", fixturePngDataUrl().toStdString()}, {"price_min", 5000}, {"price_max", 30000}},
                        {{"name", "小牌"}, {"logo", "data:image/png;base64,bm90IGFuIGltYWdl"}},
                        {{"name", "爱马仕"}, {"price_max", 5000}},
                        {{"name", "Zegna"}}}}};
}

PickerFixture::PickerFixture() : home(std::make_unique<TempHome>())
{
    // Storage opens inside the temporary home, which the initialiser list has already created; the
    // shared preferences are reset after it so that they don't carry over from an earlier fixture.
    KVStore::installForTesting(BoxKVStore::open(home->documents()));
    PreferencesStore::resetShared();
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    server.listen();
    server.on("GET", QStringLiteral("/products"), FakeResponse::data(fixtureProducts()));
    server.on("GET", QStringLiteral("/catalog"), FakeResponse::data(fixtureCatalog()));
    server.on("GET", QStringLiteral("/product-brands"), FakeResponse::data(fixtureBrands()));
    Shop s;
    s.id = QStringLiteral("s1");
    shop.set(s);
    // The shop id is fetched through a callback, so the client holds no copy of its own that a
    // later `shop.set` would leave behind.
    client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
    providers = std::make_unique<CatalogProviders>([this] { return client.get(); }, &shop, &versions);
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    overlay = Overlay::install(window.get());
    window->show();
}

PickerFixture::~PickerFixture()
{
    // The dialog was given a reference to the providers, so it goes before them. The QPointer is
    // null if the dialog is already gone, which makes this delete harmless.
    delete picker.data();
    window.reset();
    providers.reset();
    client.reset();
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
}

// The arguments are taken by value because the coroutine stays suspended after `open` has
// returned. `m_outcome` is filled when the dialog's task finishes, and that is what `closed()`
// reports.
QCoro::Task<> PickerFixture::run(Json card, std::optional<Json> line, bool elder)
{
    auto opened = GarmentPickerDialog::open(window.get(), *providers, &dynamicSort, std::move(card),
                                            std::move(line), elder);
    m_outcome = co_await opened;
}

GarmentPickerDialog *PickerFixture::open(Json card, std::optional<Json> line, bool elder)
{
    m_outcome.reset();
    // A QCoro task starts running at the call and goes on when its handle is dropped, so the
    // dialog can be searched for right below.
    run(std::move(card), std::move(line), elder);
    picker = nullptr;
    // Closed dialogs may still be children of the window, hence the check. With several open ones
    // the last found is kept; with none, `picker` stays null.
    for (GarmentPickerDialog *page : window->findChildren<GarmentPickerDialog *>())
        if (!page->isClosed())
            picker = page;
    return picker;
}

void PickerFixture::clickTile(TileGridView *view, int index)
{
    view->ensureVisible(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->tileRect(index).center());
}

// A label that matches no tab clicks nothing and reports nothing, so the calling test has to check
// the effect.
void PickerFixture::clickTab(const QString &label)
{
    auto *tabs = picker->findChild<QTabBar *>(QStringLiteral("pickerTabs"));
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == label)
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
}

// Gives -1 when the option is not shown.
int PickerFixture::optionIndex(OptionPickerGrid *grid, const QString &option)
{
    return int(grid->shownOptions().indexOf(option));
}

void PickerFixture::clickOption(const QString &kind, const QString &option)
{
    OptionPickerGrid *grid = picker->grid(kind);
    const int i = optionIndex(grid, option);
    // A failed check returns from this helper only; the calling test runs on with the failure
    // recorded.
    QVERIFY2(i >= 0, qPrintable(option));
    // Option 0 sits on tile 1, so the first tile is not one of the options.
    clickTile(grid->tiles(), i + 1);
}

void PickerFixture::clickProduct(const QString &name)
{
    ProductStyleSearch *area = picker->productArea();
    for (int i = 0; i < area->shownCount(); ++i)
        if (area->shownProduct(i)->name == name)
            return clickTile(area->grid(), i);
    QFAIL(qPrintable(QStringLiteral("product not shown: ") + name));
}

// Unlike the option grids, the category column has no leading extra tile: root 0 is tile 0.
void PickerFixture::clickCategory(const QString &name)
{
    const Json &roots = picker->rootList();
    for (size_t i = 0; i < roots.size(); ++i)
        if (QString::fromStdString(roots[i].value("name", "")) == name)
            return clickTile(picker->categoryColumn(), int(i));
    QFAIL(qPrintable(QStringLiteral("category not listed: ") + name));
}

QString PickerFixture::toast() const
{
    return overlay->currentToastText();
}
