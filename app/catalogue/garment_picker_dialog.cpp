/*
 * Runs the full-page garment picker: the user picks a product and its attributes, and the awaiting
 * caller gets the confirmed choice or nothing. The choices live in the picker state object; widget
 * callbacks change it and then push its lists back into the category column, the product area and
 * the option grids. The first show starts a load that waits for the catalogue providers, and their
 * change signals refresh the views afterwards. Closing stores the result before it emits the
 * signal that open() is waiting for. Coroutines hold guarded pointers, since the page can go away
 * during a wait.
 */
#include "catalogue/garment_picker_dialog.h"

#include "catalogue/catalog_providers.h"
#include "catalogue/garment_picker_dialogs.h"
#include "catalogue/option_picker_grid.h"
#include "catalogue/option_picker_rules.h"
#include "catalogue/picker_icons.h"
#include "catalogue/product_style_search.h"
#include "catalogue/tile_grid_view.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "ui/elided_label.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <variant>

namespace {

const QColor kAccent(pal::blue500);

// One option tab: its short tab text, the title and hint of its grid, the kind key under which its
// field and grid are found, and three flags handed on to the grid's configuration.
struct AttributePage {
    const char *tab;
    const char *title;
    const char *hint;
    const char *kind;
    bool multiple;
    bool swatches;
    bool letters;
};

// The order fixes the tab and page numbers: tab 0 holds the garments, so colour is 1, detail 2 and
// brand 5. The limit in selectTab() and the jumps in chooseProduct() and chooseAttribute() depend
// on it.
const AttributePage kAttributePages[] = {
    {"颜色", "颜色", "输入或选择颜色", "color", false, true, false},
    {"细节", "细节/瑕疵", "输入或选择细节/瑕疵", "detail", true, false, false},
    {"配饰", "配件", "输入或选择配件", "part", true, false, false},
    {"后效", "洗后效果", "输入或选择洗后效果", "effect", true, false, false},
    {"品牌", "品牌", "选择或输入品牌", "brand", false, false, true},
};

} // namespace

// The state object exists before buildUi() runs, because the widgets are built over its fields and
// read its editing and loading flags. The signals are connected after buildUi(), because their
// handlers write to the grids made there.
GarmentPickerDialog::GarmentPickerDialog(CatalogProviders &catalog, CollectDynamicSortNotifier *dynamicSort,
                                         Json card, std::optional<Json> line, bool elderMode, QWidget *parent)
    : QWidget(parent),
      m_catalog(catalog),
      m_state(new GarmentPickerState(std::move(card), std::move(line), dynamicSort, this)),
      m_elder(elderMode)
{
    setObjectName(QStringLiteral("garmentPicker"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#garmentPicker{background:@grey50;}"_qss);
    buildUi();
    // Brands take custom values like the other kinds do, so both sorts of grid are filled again.
    connect(m_state, &GarmentPickerState::customValuesChanged, this, [this] {
        updateAttributeGrids();
        updateBrandGrid();
    });
    connect(m_state, &GarmentPickerState::usageChanged, this, &GarmentPickerDialog::onUsageChanged);
    connect(&m_catalog.pickerProductsProvider(), &PickerProductsNotifier::changed, this,
            &GarmentPickerDialog::onPickerProductsChanged);
    connect(&m_catalog.brandsProvider(), &CatalogLoader::changed, this, &GarmentPickerDialog::updateBrandGrid);
    connect(&m_catalog.catalogProvider(), &CatalogLoader::changed, this,
            &GarmentPickerDialog::updateAttributeGrids);
}

GarmentPickerDialog::~GarmentPickerDialog()
{
    // From here on popDialog() returns at once, so nothing reached during teardown can emit
    // closed().
    m_closed = true;
}

void GarmentPickerDialog::buildUi()
{
    QFont base = font();
    base.setPixelSize(sppx(m_elder ? 19 : 15));
    setFont(base);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // App bar: back, search box, forced refresh.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pickerAppBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("#pickerAppBar{background:white;border-bottom:1px solid @grey300;}"_qss);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(wpx(8), hpx(6), wpx(8), hpx(6));
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("pickerBack"));
    const int iconSize = sppx(m_elder ? 26 : 20);
    const QColor iconColour(pal::grey800);
    m_back->setIcon(pickerIcon(PickerIcon::back, iconSize, iconColour));
    m_back->setIconSize(QSize(iconSize, iconSize));
    m_back->setToolTip(QStringLiteral("返回"));
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, [this] { popDialog(); });
    barLayout->addWidget(m_back);
    auto *searchIcon = new QLabel(bar);
    searchIcon->setPixmap(pickerIcon(PickerIcon::search, iconSize, QColor(pal::grey600)));
    barLayout->addWidget(searchIcon);
    PosTextFieldOptions searchOptions;
    searchOptions.placeholder = QStringLiteral("搜索商品...");
    searchOptions.keyboardType = KeyboardKind::Text;
    m_search = new PosTextField(m_state->searchField(), searchOptions, bar);
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    // The callback reads m_clearSearch when it runs, not when it is set, so the button may be
    // created further down.
    m_search->onChanged = [this](const QString &text) {
        m_clearSearch->setVisible(!text.isEmpty());
        searchProducts(text);
    };
    barLayout->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(bar);
    m_clearSearch->setObjectName(QStringLiteral("pickerClearSearch"));
    m_clearSearch->setIcon(pickerIcon(PickerIcon::close, iconSize, iconColour));
    m_clearSearch->setIconSize(QSize(iconSize, iconSize));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->hide();
    connect(m_clearSearch, &QToolButton::clicked, this, [this] {
        m_state->searchField()->clear();
        searchProducts(QString());
    });
    barLayout->addWidget(m_clearSearch);
    m_refresh = new QToolButton(bar);
    m_refresh->setObjectName(QStringLiteral("pickerRefresh"));
    m_refresh->setIcon(pickerIcon(PickerIcon::refresh, iconSize, iconColour));
    m_refresh->setIconSize(QSize(iconSize, iconSize));
    m_refresh->setToolTip(QStringLiteral("强制刷新分类"));
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, [this] { spawnGuarded(refreshCatalogManually()); });
    barLayout->addWidget(m_refresh);
    layout->addWidget(bar);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("pickerTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setFont(base);
    m_tabs->setDrawBase(false);
    m_tabs->addTab(QStringLiteral("衣物"));
    for (const AttributePage &page : kAttributePages)
        m_tabs->addTab(QString::fromUtf8(page.tab));
    layout->addWidget(m_tabs);

    m_body = new QStackedWidget(this);
    auto *loadingPage = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    auto *progress = new QProgressBar(loadingPage);
    progress->setObjectName(QStringLiteral("pickerLoading"));
    // A range of 0 to 0 makes the bar show a busy animation, as the load has no measurable
    // progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(wpx(200));
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    m_body->addWidget(loadingPage);

    m_pages = new QStackedWidget(m_body);
    // Page 0: category column and product area.
    auto *garments = new QWidget(m_pages);
    auto *garmentsLayout = new QHBoxLayout(garments);
    garmentsLayout->setContentsMargins(0, 0, 0, 0);
    garmentsLayout->setSpacing(0);
    m_categoryColumn = new TileGridView(garments);
    m_categoryColumn->setObjectName(QStringLiteral("categoryColumn"));
    m_categoryColumn->setFixedWidth(wpx(m_elder ? 260 : 176));
    m_categoryColumn->setSpacing(0);
    m_categoryColumn->setStyleSheet("#categoryColumn{background:white;border-right:1px solid @grey300;}"_qss);
    m_categoryColumn->columnsFor = [](int) { return 1; };
    // The ratio is the viewport width over the wanted row height, so rows keep their height
    // whatever the width: 176 over 64 gives 2.75. The floor of 1 keeps the ratio above zero while
    // the viewport has no width.
    m_categoryColumn->aspectFor = [this](int) {
        return double(std::max(1, m_categoryColumn->viewport()->width())) / hpx(m_elder ? 96 : 64);
    };
    m_categoryColumn->paintTile = [this](QPainter &p, int i, const QRect &r, bool hovered) {
        paintCategory(p, i, r, hovered);
    };
    // The view reports a row number; it is turned into the id of the root category in that row,
    // and a row outside the current list is ignored.
    m_categoryColumn->onTap = [this](int index, const QPoint &, const QSize &) {
        const Json &roots = m_state->rootList();
        if (index >= 0 && size_t(index) < roots.size())
            selectCategory(jsonWholeAt(roots[size_t(index)], "id"));
    };
    garmentsLayout->addWidget(m_categoryColumn);
    m_productArea = new ProductStyleSearch(&m_catalog.pickerProductsProvider(), garments);
    m_productArea->setElderMode(m_elder);
    m_productArea->onStyle = [this](qint64 id) { selectSubcategory(id); };
    m_productArea->onProduct = [this](const PickerProduct &p) { chooseProduct(p); };
    m_productArea->onClearSearch = [this] {
        m_state->searchField()->clear();
        searchProducts(QString());
    };
    garmentsLayout->addWidget(m_productArea, 1);
    m_pages->addWidget(garments);

    // Pages 1 to 5: the attribute grids.
    for (const AttributePage &page : kAttributePages) {
        const QString kind = QString::fromLatin1(page.kind);
        OptionPickerConfig config{QString::fromUtf8(page.title), QString::fromUtf8(page.hint), kind,
                                  page.multiple, page.swatches, page.letters};
        auto *grid = new OptionPickerGrid(config, m_state->field(kind), m_pages);
        grid->setElderMode(m_elder);
        // Brands take their own path because choosing one can bring up the luxury warning.
        grid->onSelect = [this, kind](const QString &option) {
            if (kind == QLatin1String("brand"))
                selectBrand(option);
            else
                chooseAttribute(kind, option);
        };
        grid->onAddCustom = [this](const QString &k) { spawnGuarded(addCustomOption(k)); };
        grid->onDeleteCustom = [this](const QString &k, const QString &option) { removeCustomOption(k, option); };
        // The update methods look grids up by kind and use the result unchecked, so every kind
        // they name must have a row in kAttributePages.
        m_grids.insert(kind, grid);
        m_pages->addWidget(grid);
    }
    m_body->addWidget(m_pages);
    layout->addWidget(m_body, 1);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    // Bottom bar: the product and its prices, and the confirm button.
    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pickerBottom"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet("#pickerBottom{background:white;border-top:1px solid @grey300;}"_qss);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(wpx(16), hpx(8), wpx(16), hpx(8));
    m_bottomName = new ElidedLabel(2, bottom);
    m_bottomName->setObjectName(QStringLiteral("pickerBottomName"));
    bottomLayout->addWidget(m_bottomName, 1);
    m_bottomPrices = new QLabel(bottom);
    m_bottomPrices->setObjectName(QStringLiteral("pickerBottomPrices"));
    m_bottomPrices->setTextFormat(Qt::PlainText);
    m_bottomPrices->setStyleSheet("color:@red600;"_qss);
    bottomLayout->addWidget(m_bottomPrices);
    m_confirm = new QPushButton(m_state->isEditing() ? QStringLiteral("保存修改") : QStringLiteral("确认添加"), bottom);
    m_confirm->setObjectName(QStringLiteral("pickerConfirm"));
    m_confirm->setMinimumSize(wpx(m_elder ? 180 : 140), hpx(m_elder ? 52 : 40));
    m_confirm->setStyleSheet("QPushButton{background:@blue500;color:white;border:none;border-radius:8px;font-weight:bold;padding:0 16px;}"_qss
        "QPushButton:disabled{background:@grey400;}"_qss);
    connect(m_confirm, &QPushButton::clicked, this, &GarmentPickerDialog::confirmGarmentChoice);
    bottomLayout->addWidget(m_confirm);
    layout->addWidget(bottom);

    setLoading(m_state->isLoading());
    updateBottomBar();
}

// ---- opening and closing --------------------------------------------------------------------

QCoro::Task<std::optional<PickedGarment>>
GarmentPickerDialog::open(QWidget *host, CatalogProviders &catalog, CollectDynamicSortNotifier *dynamicSort,
                          Json card, std::optional<Json> line, bool elderMode)
{
    // Puts the page on the host's overlay, waits for its result and then has the overlay close it.
    // Overlay and page are both guarded, as either may be gone after the wait. With no overlay the
    // caller gets nothing, just as when the user goes back.
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return std::nullopt;
    QPointer<GarmentPickerDialog> page =
        new GarmentPickerDialog(catalog, dynamicSort, std::move(card), std::move(line), elderMode, overlay->host());
    overlay->openPage(page);
    auto closing = page->result();
    const std::optional<PickedGarment> outcome = co_await closing;
    if (overlay)
        overlay->closePage(page);
    co_return outcome;
}

// Waits for closed() only while the page is still open, since a signal emitted earlier would never
// be seen and the wait would not end. The value is read from m_result after the signal; a page
// deleted meanwhile gives nothing.
QCoro::Task<std::optional<PickedGarment>> GarmentPickerDialog::result()
{
    QPointer<GarmentPickerDialog> self(this);
    if (!m_closed)
    {
        auto closing = qCoro(this, &GarmentPickerDialog::closed);
        co_await closing;
    }
    co_return self ? self->m_result : std::nullopt;
}

// Back, confirm and a missing original product all end here. The result is stored before closed()
// is emitted, because the emit can resume result() at once. The m_closed check lets the first call
// win, so a second one cannot replace the answer or signal again.
void GarmentPickerDialog::popDialog(std::optional<PickedGarment> result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(result);
    hide();
    emit closed();
}

// The picker starts on the first show only; a page that is hidden and shown again keeps its
// selection and does not load a second time.
void GarmentPickerDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        initGarmentPicker();
    }
}

// Usage counts and custom options are requested before the catalogue load is started. The load is
// spawned, so the show event returns without waiting for it.
void GarmentPickerDialog::initGarmentPicker()
{
    selectTab(0);
    m_state->loadUsageCounts();
    m_state->loadCustomOptions();
    spawnGuarded(startLoad());
}

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<> GarmentPickerDialog::startLoad()
{
    auto load = loadGarmentPicker();
    co_await load; // a failure has been reported by the load
}

// Fetches the catalogue, hands it to the state and redraws every view from there. The return value
// is the failure's text; nothing is returned both on success and when the page was closed
// meanwhile, so a caller must check alive() before it reports success. A failure is logged and
// shown here, and callers need not show it again.
QCoro::Task<std::optional<QString>> GarmentPickerDialog::loadGarmentPicker()
{
    QPointer<GarmentPickerDialog> self(this);
    if (!alive())
        co_return std::nullopt;
    setLoading(true);
    std::exception_ptr failure;
    try {
        // Stale loaders are told to reload before the lists are asked for below. Brands are only
        // started: nothing here waits for them, and their changed signal fills the brand grid when
        // they arrive.
        refreshCatalogIfStale(m_catalog.productsProvider());
        refreshCatalogIfStale(m_catalog.catalogProvider());
        m_catalog.brandsProvider().ensureBuilt();
        // Each task is named before it is awaited (see docs/DEVELOPING.md on g++ 12).
        auto mapsTask = m_catalog.catalogAttributeMapsProvider().future();
        const CatalogAttributeMaps maps = co_await mapsTask;
        auto productsTask = m_catalog.pickerProductsProvider().future();
        const std::vector<PickerProduct> products = co_await productsTask;
        // The page may have been closed or deleted during either wait, so no member is touched
        // before this check.
        if (!self || !alive())
            co_return std::nullopt;
        const bool found = m_state->applyCatalogue(maps, products);
        m_categoryColumn->setCount(int(m_state->rootList().size()));
        updateAttributeGrids();
        updateBrandGrid();
        refreshVisibleProducts();
        if (!found) {
            // The toast must come before popDialog(), because showPickerToast() shows nothing once
            // the page is closed.
            showPickerToast(QStringLiteral("未找到原商品，请刷新数据"));
            popDialog();
        }
    } catch (...) {
        // Only stored here, so that the check for a closed page comes first and a page that is
        // gone shows no error.
        failure = std::current_exception();
    }
    if (!self || !alive())
        co_return std::nullopt; // closed meanwhile: nothing more to show
    std::optional<QString> error;
    if (failure) {
        error = exceptionText(failure);
        debugConsole(QStringLiteral("选衣窗口初始化失败: ") + *error);
        showPickerToast(QStringLiteral("获取基础数据失败"));
    }
    // Done after a failure too; otherwise the page would stay on the progress bar with no way to
    // reach the tabs.
    setLoading(false);
    updateBottomBar();
    co_return error;
}

void GarmentPickerDialog::setLoading(bool loading)
{
    m_state->setLoading(loading);
    // Index 0 is the progress page and index 1 the tab pages, in the order in which buildUi()
    // added them.
    m_body->setCurrentIndex(loading ? 0 : 1);
}

// Takes over product lists that arrive while the page is open. A signal sent during loading or
// after a failure is skipped, because the value held then is the previous one and the state was
// given it before or never needed it.
void GarmentPickerDialog::onPickerProductsChanged()
{
    const auto &state = m_catalog.pickerProductsProvider().state();
    if (!alive() || state.loading || !state.value)
        return;
    if (state.error)
        return; // the product area shows the failure
    m_state->takeProducts(*state.value);
    refreshVisibleProducts();
}

// The kind says what to redraw: "product" refreshes the products only, "color" the attribute grids
// only, and an empty kind both.
void GarmentPickerDialog::onUsageChanged(const QString &kind)
{
    if (!alive())
        return;
    const bool product = kind == QLatin1String("product");
    if (!product)
        updateAttributeGrids();
    if (product || kind.isEmpty())
        refreshVisibleProducts(); // the order may follow the counts
}

// ---- choosing -------------------------------------------------------------------------------

void GarmentPickerDialog::selectCategory(qint64 id)
{
    // The garment tab comes forward first, then the state changes, and the redraw comes last
    // because it reads the state. The two methods below keep the same order.
    selectTab(0);
    m_state->selectCategory(id);
    refreshVisibleProducts();
}

void GarmentPickerDialog::selectSubcategory(qint64 id)
{
    selectTab(0);
    m_state->selectSubcategory(id);
    refreshVisibleProducts();
}

// Called with the typed text, and with an empty string after either clear action has emptied the
// field.
void GarmentPickerDialog::searchProducts(const QString &text)
{
    selectTab(0);
    m_state->searchProducts(text);
    refreshVisibleProducts();
}

// Brings the product area, category column, bottom bar and grid titles in line with the state. The
// product area receives the rows together with the address of the state's product list, so the two
// must match: this has to run again whenever the list is replaced, as onPickerProductsChanged()
// does after takeProducts().
void GarmentPickerDialog::refreshVisibleProducts()
{
    std::vector<int> rows = m_state->visibleRows();
    const std::optional<PickerProduct> &selected = m_state->selectedProduct();
    m_productArea->setContent(m_state->subcategories(), m_state->selectedSubcategoryId(), &m_state->products(),
                              std::move(rows), selected ? std::optional<QString>(selected->id) : std::nullopt,
                              m_state->searchText());
    m_categoryColumn->refresh();
    updateBottomBar();
    // Every grid, the brand grid included, gets the chosen product's name; without a selection the
    // title is an empty string.
    const QString title = selected ? selected->name : QString();
    for (OptionPickerGrid *grid : std::as_const(m_grids))
        grid->setTitle(title);
}

void GarmentPickerDialog::chooseProduct(const PickerProduct &product)
{
    m_state->chooseProduct(product); // the count refreshes the products on show
    selectTab(1);
}

void GarmentPickerDialog::selectTab(int index)
{
    // The six tabs are the garments and the five rows of kAttributePages; another row there needs
    // a higher limit here.
    if (!alive() || index < 0 || index > 5)
        return;
    m_tabs->setCurrentIndex(index);
    // The tab bar signals only when its index changes, so setting the page directly keeps both in
    // step even if the tab was already current.
    m_pages->setCurrentIndex(index);
}

int GarmentPickerDialog::currentTab() const
{
    return m_tabs->currentIndex();
}

void GarmentPickerDialog::chooseAttribute(const QString &kind, const QString &value)
{
    m_state->chooseAttribute(kind, value);
    // Colour is a single choice, so the page moves on to the details. Detail, part and effect
    // allow several values, and their tabs stay open for more.
    if (kind == QLatin1String("color"))
        selectTab(2);
}

// Reading the state starts the brand loader if nothing has done so yet. The list is empty until a
// first load succeeds; during a later reload, or after it fails, the previous brands are still
// given.
QList<Brand> GarmentPickerDialog::serverBrands()
{
    return m_catalog.brandsProvider().state().value.value_or(QList<Brand>());
}

// The state records the choice and returns a brand only when a warning is due. The warning is
// spawned and not awaited, so the choice stands whatever happens to the message.
void GarmentPickerDialog::selectBrand(const QString &name)
{
    if (const std::optional<Brand> luxury = m_state->selectBrand(name, serverBrands()))
        spawnGuarded(showLuxuryWarning(Overlay::of(this), *luxury, m_elder));
}

// garmentChoice() gives either the finished garment or the text of a refusal. A refusal is shown
// and the page stays open, so the user can complete the choice and confirm again.
void GarmentPickerDialog::confirmGarmentChoice()
{
    std::variant<PickedGarment, QString> choice = m_state->garmentChoice();
    if (const QString *refusal = std::get_if<QString>(&choice)) {
        showPickerToast(*refusal);
        return;
    }
    popDialog(std::get<PickedGarment>(std::move(choice)));
}

// Forces both catalogue lists to reload, then runs the ordinary load to bring them into the page.
// The refreshing flag turns away further taps until this run has ended.
QCoro::Task<> GarmentPickerDialog::refreshCatalogManually()
{
    if (!alive() || m_state->isRefreshing())
        co_return;
    QPointer<GarmentPickerDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    m_state->setRefreshing(true);
    std::optional<QString> error;
    std::exception_ptr unexpected;
    try {
        if (overlay)
            overlay->showLoading(QStringLiteral("刷新基础数据..."));
        // Both reloads run at once; neither is meant to throw.
        QCoro::Task<> maps = m_catalog.catalogAttributeMapsProvider().reloadCatalogAttributeMaps();
        // A QCoro task starts when it is created, not when it is awaited, so this reload is
        // already running while the maps are waited for below.
        QCoro::Task<> products = m_catalog.pickerProductsProvider().reloadPickerProducts();
        co_await maps;
        co_await products;
        if (self && alive()) {
            auto reload = loadGarmentPicker();
            error = co_await reload; // the load has shown its own toast
            // No error text can also mean that the page closed during the load, so success is
            // announced only if it is still open.
            if (!error && self && alive())
                showPickerToast(QStringLiteral("数据已更新"));
        }
    } catch (...) {
        // Kept until the clean-up below has run; rethrown here, it would leave the refreshing flag
        // set and the indicator on show.
        unexpected = std::current_exception();
        error = exceptionText(unexpected);
    }
    if (error)
        debugConsole(QStringLiteral("手动刷新失败: ") + *error);
    // Whatever happened, the page must take the next refresh and the indicator must go.
    if (self)
        self->m_state->setRefreshing(false);
    // The indicator belongs to the overlay and not to the page, so it is taken down even if the
    // page was deleted during the waits.
    if (overlay)
        overlay->hideLoading();
    else
        debugConsole(QStringLiteral("手动刷新失败: 无法关闭加载提示"));
    if (unexpected)
        std::rethrow_exception(unexpected); // for the crash log, through spawnGuarded
}

// ---- custom values --------------------------------------------------------------------------

QCoro::Task<> GarmentPickerDialog::addCustomOption(QString kind)
{
    // The kind is a by-value parameter because the coroutine still needs it after the input
    // closes, when the caller's string may be gone.
    QPointer<GarmentPickerDialog> self(this);
    const QString label = customOptionLabel(kind);
    auto input = showCustomOptionInput(Overlay::of(this), QStringLiteral("新增") + label,
                                       QStringLiteral("输入") + label + QStringLiteral("名称"));
    const std::optional<QString> text = co_await input;
    if (!text || !self || !alive())
        co_return;
    // The message quotes the trimmed text, so " 红 " is reported as 「红」.
    if (m_state->addCustomOption(kind, *text) == GarmentPickerState::AddResult::AlreadyPresent)
        showPickerToast(QStringLiteral("「") + text->trimmed() + QStringLiteral("」已存在"));
}

void GarmentPickerDialog::removeCustomOption(const QString &kind, const QString &value)
{
    m_state->removeCustomOption(kind, value);
    showPickerToast(QStringLiteral("已删除「") + value + QStringLiteral("」"));
}

// ---- view updates ---------------------------------------------------------------------------

void GarmentPickerDialog::updateAttributeGrids()
{
    // The surcharge labels come straight from the catalogue loader, so options show without
    // subtitles until its first value arrives. A running or failed reload leaves the earlier value
    // in place, and the labels with it.
    const auto &catalogState = m_catalog.catalogProvider().state();
    const QHash<QString, QString> labels =
        catalogState.value ? attributeSurchargeLabels(*catalogState.value) : QHash<QString, QString>();
    for (const char *kind : {"color", "detail", "part", "effect"}) {
        const QString k = QString::fromLatin1(kind);
        OptionPickerGrid *grid = m_grids.value(k);
        grid->setCustomValues(m_state->customValues());
        grid->setSubtitles(labels);
        grid->setOptions(m_state->attributeOptions(k));
    }
}

void GarmentPickerDialog::updateBrandGrid()
{
    if (!alive())
        return;
    // Logos and price ranges are keyed by brand name. A brand without one simply has no entry, and
    // where two brands share a name the later entry replaces the earlier.
    const QList<Brand> brands = m_state->brandList(serverBrands());
    QStringList names;
    QHash<QString, QString> logos, ranges;
    names.reserve(brands.size());
    for (const Brand &b : brands) {
        names << b.name;
        if (b.logo && !b.logo->isEmpty())
            logos.insert(b.name, *b.logo);
        const QString range = priceRangeText(b);
        if (!range.isEmpty())
            ranges.insert(b.name, range);
    }
    OptionPickerGrid *grid = m_grids.value(QStringLiteral("brand"));
    grid->setCustomValues(m_state->customValues());
    grid->setSubtitles(ranges);
    grid->setImages(logos);
    grid->setOptions(names);
}

void GarmentPickerDialog::updateBottomBar()
{
    const std::optional<PickerProduct> &selected = m_state->selectedProduct();
    m_confirm->setEnabled(selected.has_value());
    // This runs on every keystroke: the look changes only with the selection.
    const int look = selected ? 2 : 1;
    // A property that was never set reads as 0, which is neither 1 nor 2, so the first call
    // applies the look in both cases.
    if (m_bottomName->property("look").toInt() != look) {
        m_bottomName->setProperty("look", look);
        QFont f = font();
        f.setBold(selected.has_value());
        m_bottomName->setFont(f);
        m_bottomName->setTextColor(selected ? QColor(pal::grey900) : QColor(pal::grey500));
    }
    if (!selected) {
        m_bottomName->setText(QStringLiteral("请选择衣物款式"));
        m_bottomPrices->clear();
        return;
    }
    m_bottomName->setText(selected->name);
    QString prices = QStringLiteral("标准 ") + formatMoney(selected->price);
    // The second price appears only above zero; with an advPrice of 0 the label holds the standard
    // price alone.
    if (selected->advPrice > 0)
        prices += QStringLiteral("    精洗 ") + formatMoney(selected->advPrice);
    m_bottomPrices->setText(prices);
}

// Without a selection the prices are empty, and the prompt is returned with no trailing space.
QString GarmentPickerDialog::bottomText() const
{
    return m_bottomPrices->text().isEmpty() ? m_bottomName->text()
                                            : m_bottomName->text() + QLatin1Char(' ') + m_bottomPrices->text();
}

// Paints one category row in layers: background, selection bar, bottom line, name, then badge.
// Later layers cover earlier ones, so the background must stay first and the badge last.
void GarmentPickerDialog::paintCategory(QPainter &p, int index, const QRect &rect, bool hovered)
{
    const Json &roots = m_state->rootList();
    // The view was given its row count when the catalogue was loaded, while the list is read anew
    // here, so a row beyond its end is skipped.
    if (index < 0 || size_t(index) >= roots.size())
        return;
    const Json &root = roots[size_t(index)];
    const std::optional<qint64> selectedId = m_state->selectedCategoryId();
    const bool selected = selectedId && *selectedId == jsonWholeAt(root, "id");
    const QString name = stringAt(root, "name");
    p.fillRect(rect, selected ? QColor(pal::blueGreyL98) : (hovered ? QColor(pal::grey100) : QColor(Qt::white)));
    if (selected) {
        // A category name that colorSwatchFor() does not know gets the accent blue.
        const QColor bar = colorSwatchFor(name).value_or(kAccent);
        p.fillRect(QRect(rect.left(), rect.top() + 6, wpx(4), rect.height() - 12), bar);
    }
    p.setPen(QColor(pal::grey200));
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont f = font();
    f.setBold(selected);
    p.setFont(f);
    p.setPen(selected ? QColor(pal::blue900) : QColor(pal::grey800));
    const QFontMetrics fm(f);
    const QRect textRect = rect.adjusted(wpx(10), 4, -wpx(10), -4);
    const QStringList lines = elideToLines(name, f, textRect.width(), m_elder ? 4 : 2);
    // Centres the whole block of lines: in a text area 56 high, two lines of 20 leave 16, so the
    // first starts 8 below the top.
    int top = textRect.top() + (textRect.height() - fm.lineSpacing() * int(lines.size())) / 2;
    for (const QString &line : lines) {
        p.drawText(QRect(textRect.left(), top, textRect.width(), fm.lineSpacing()), Qt::AlignCenter, line);
        top += fm.lineSpacing();
    }
    if (hasCountBadge(root)) {
        const int d = rpx(m_elder ? 24 : 18);
        const QRect badge(rect.right() - d - 4, rect.top() + 4, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(pal::orange500));
        p.drawEllipse(badge);
        QFont bf = f;
        // The character takes 0.6 of the badge's diameter, rounded down but at least 8: a diameter
        // of 18 gives 10, and one of 12 would give 8 instead of 7.
        bf.setPixelSize(std::max(8, int(d * 0.6)));
        bf.setBold(true);
        p.setFont(bf);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("次"));
    }
}

// ---- overlay --------------------------------------------------------------------------------

void GarmentPickerDialog::showPickerToast(const QString &text)
{
    // A closed page neither shows nor logs the text. On an open one, a toast that could not be
    // shown goes to the debug console, so the message is not lost.
    if (alive() && !Overlay::toast(this, text))
        debugConsole(QStringLiteral("showPickerToast failed: no overlay for \"") + text + QLatin1Char('"'));
}
