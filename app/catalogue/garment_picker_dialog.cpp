#include "catalogue/garment_picker_dialog.h"

#include "catalogue/catalog_providers.h"
#include "catalogue/option_picker_grid.h"
#include "catalogue/option_picker_rules.h"
#include "catalogue/picker_icons.h"
#include "catalogue/product_style_search.h"
#include "catalogue/tile_grid_view.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "catalogue/count_card_style_rules.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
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

namespace {

const QColor kAccent(0x21, 0x96, 0xF3);

const char *usageKeyFor(const QString &kind)
{
    if (kind == QLatin1String("color"))
        return kColorUsageKey;
    if (kind == QLatin1String("detail"))
        return kDetailUsageKey;
    if (kind == QLatin1String("part"))
        return kPartUsageKey;
    if (kind == QLatin1String("effect"))
        return kEffectUsageKey;
    return kProductUsageKey;
}

QString lineText(const std::optional<Json> &line, const char *key)
{
    if (!line || !line->is_object())
        return {};
    auto it = line->find(key);
    if (it == line->end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

struct AttributePage {
    const char *tab;
    const char *title;
    const char *hint;
    const char *kind;
    bool multiple;
    bool swatches;
    bool letters;
};

const AttributePage kAttributePages[] = {
    {"颜色", "颜色", "输入或选择颜色", "color", false, true, false},
    {"细节", "细节/瑕疵", "输入或选择细节/瑕疵", "detail", true, false, false},
    {"配饰", "配件", "输入或选择配件", "part", true, false, false},
    {"后效", "洗后效果", "输入或选择洗后效果", "effect", true, false, false},
    {"品牌", "品牌", "选择或输入品牌", "brand", false, false, true},
};

} // namespace

GarmentPickerDialog::GarmentPickerDialog(CatalogProviders &catalog, CollectDynamicSortNotifier *dynamicSort,
                                         Json card, std::optional<Json> line, bool elderMode, QWidget *parent)
    : QWidget(parent),
      m_catalog(catalog),
      m_dynamicSort(dynamicSort),
      m_card(std::move(card)),
      m_line(std::move(line)),
      m_elder(elderMode),
      m_countCard(isCountCard(m_card))
{
    setObjectName(QStringLiteral("garmentPicker"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#garmentPicker{background:#FAFAFA;}"));
    for (const char *kind : {"color", "detail", "part", "effect", "brand"})
        m_fields.insert(QString::fromLatin1(kind), new TextController(this));
    m_searchController = new TextController(this);
    buildUi();
    connect(&m_catalog.pickerProductsProvider(), &PickerProductsNotifier::changed, this,
            &GarmentPickerDialog::onPickerProductsChanged);
    connect(&m_catalog.brandsProvider(), &CatalogLoader::changed, this, &GarmentPickerDialog::updateBrandGrid);
    connect(&m_catalog.catalogProvider(), &CatalogLoader::changed, this,
            &GarmentPickerDialog::updateAttributeGrids);
}

GarmentPickerDialog::~GarmentPickerDialog()
{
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
    bar->setStyleSheet(QStringLiteral("#pickerAppBar{background:white;border-bottom:1px solid #E0E0E0;}"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(wpx(8), hpx(6), wpx(8), hpx(6));
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("pickerBack"));
    const int iconSize = sppx(m_elder ? 26 : 20);
    const QColor iconColour(0x42, 0x42, 0x42);
    m_back->setIcon(pickerIcon(PickerIcon::back, iconSize, iconColour));
    m_back->setIconSize(QSize(iconSize, iconSize));
    m_back->setToolTip(QStringLiteral("返回"));
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, [this] { popDialog(); });
    barLayout->addWidget(m_back);
    auto *searchIcon = new QLabel(bar);
    searchIcon->setPixmap(pickerIcon(PickerIcon::search, iconSize, QColor(0x75, 0x75, 0x75)));
    barLayout->addWidget(searchIcon);
    PosTextFieldOptions searchOptions;
    searchOptions.placeholder = QStringLiteral("搜索商品...");
    searchOptions.keyboardType = KeyboardKind::Text;
    m_search = new PosTextField(m_searchController, searchOptions, bar);
    m_search->setObjectName(QStringLiteral("pickerSearch"));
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
        m_searchController->clear();
        searchProducts(QString());
    });
    barLayout->addWidget(m_clearSearch);
    m_refresh = new QToolButton(bar);
    m_refresh->setObjectName(QStringLiteral("pickerRefresh"));
    m_refresh->setIcon(pickerIcon(PickerIcon::refresh, iconSize, iconColour));
    m_refresh->setIconSize(QSize(iconSize, iconSize));
    m_refresh->setToolTip(QStringLiteral("强制刷新分类"));
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, [this] { refreshCatalogManually(); });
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
    m_categoryColumn->setStyleSheet(QStringLiteral("#categoryColumn{background:white;border-right:1px solid #E0E0E0;}"));
    m_categoryColumn->columnsFor = [](int) { return 1; };
    m_categoryColumn->aspectFor = [this](int) {
        return double(std::max(1, m_categoryColumn->viewport()->width())) / hpx(m_elder ? 96 : 64);
    };
    m_categoryColumn->paintTile = [this](QPainter &p, int i, const QRect &r, bool hovered) {
        paintCategory(p, i, r, hovered);
    };
    m_categoryColumn->onTap = [this](int index, const QPoint &, const QSize &) {
        if (index >= 0 && size_t(index) < m_roots.size())
            selectCategory(categoryId(m_roots[size_t(index)]));
    };
    garmentsLayout->addWidget(m_categoryColumn);
    m_productArea = new ProductStyleSearch(&m_catalog.pickerProductsProvider(), garments);
    m_productArea->setElderMode(m_elder);
    m_productArea->onStyle = [this](qint64 id) { selectSubcategory(id); };
    m_productArea->onProduct = [this](const PickerProduct &p) { chooseProduct(p); };
    m_productArea->onClearSearch = [this] {
        m_searchController->clear();
        searchProducts(QString());
    };
    garmentsLayout->addWidget(m_productArea, 1);
    m_pages->addWidget(garments);

    // Pages 1 to 5: the attribute grids.
    for (const AttributePage &page : kAttributePages) {
        const QString kind = QString::fromLatin1(page.kind);
        OptionPickerConfig config{QString::fromUtf8(page.title), QString::fromUtf8(page.hint), kind,
                                  page.multiple, page.swatches, page.letters};
        auto *grid = new OptionPickerGrid(config, m_fields.value(kind), m_pages);
        grid->setElderMode(m_elder);
        grid->onSelect = [this, kind](const QString &option) {
            if (kind == QLatin1String("brand"))
                selectBrand(option);
            else
                chooseAttribute(kind, option);
        };
        grid->onAddCustom = [this](const QString &k) { addCustomOption(k); };
        grid->onDeleteCustom = [this](const QString &k, const QString &option) { removeCustomOption(k, option); };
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
    bottom->setStyleSheet(QStringLiteral("#pickerBottom{background:white;border-top:1px solid #E0E0E0;}"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(wpx(16), hpx(8), wpx(16), hpx(8));
    m_bottomName = new QLabel(bottom);
    m_bottomName->setObjectName(QStringLiteral("pickerBottomName"));
    m_bottomName->setTextFormat(Qt::PlainText);
    m_bottomName->setWordWrap(true);
    m_bottomName->setMaximumHeight(QFontMetrics(base).lineSpacing() * 2 + 4);
    m_bottomName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bottomLayout->addWidget(m_bottomName, 1);
    m_bottomPrices = new QLabel(bottom);
    m_bottomPrices->setObjectName(QStringLiteral("pickerBottomPrices"));
    m_bottomPrices->setTextFormat(Qt::PlainText);
    m_bottomPrices->setStyleSheet(QStringLiteral("color:#E53935;"));
    bottomLayout->addWidget(m_bottomPrices);
    m_confirm = new QPushButton(m_line ? QStringLiteral("保存修改") : QStringLiteral("确认添加"), bottom);
    m_confirm->setObjectName(QStringLiteral("pickerConfirm"));
    m_confirm->setMinimumSize(wpx(m_elder ? 180 : 140), hpx(m_elder ? 52 : 40));
    m_confirm->setStyleSheet(QStringLiteral(
        "QPushButton{background:#2196F3;color:white;border:none;border-radius:8px;font-weight:bold;padding:0 16px;}"
        "QPushButton:disabled{background:#BDBDBD;}"));
    connect(m_confirm, &QPushButton::clicked, this, &GarmentPickerDialog::confirmGarmentChoice);
    bottomLayout->addWidget(m_confirm);
    layout->addWidget(bottom);

    updateBody();
    updateBottomBar();
}

// ---- opening and closing --------------------------------------------------------------------

QCoro::Task<std::optional<PickedGarment>>
GarmentPickerDialog::open(QWidget *host, CatalogProviders &catalog, CollectDynamicSortNotifier *dynamicSort,
                          Json card, std::optional<Json> line, bool elderMode)
{
    QWidget *window = host ? host->window() : nullptr;
    QPointer<GarmentPickerDialog> page =
        new GarmentPickerDialog(catalog, dynamicSort, std::move(card), std::move(line), elderMode, window);
    if (window) {
        page->setGeometry(window->rect());
        page->raise();
        window->installEventFilter(page); // follows the window's size while open
    }
    page->show();
    auto closing = page->result();
    const std::optional<PickedGarment> outcome = co_await closing;
    if (page)
        page->deleteLater();
    co_return outcome;
}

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

void GarmentPickerDialog::popDialog(std::optional<PickedGarment> result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(result);
    hide();
    emit closed();
}

bool GarmentPickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void GarmentPickerDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        initGarmentPicker();
    }
}

void GarmentPickerDialog::initGarmentPicker()
{
    selectTab(0);
    loadUsageCounts();
    loadCustomOptions();
    loadGarmentPicker();
}

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<bool> GarmentPickerDialog::loadGarmentPicker()
{
    QPointer<GarmentPickerDialog> self(this);
    if (!alive())
        co_return false;
    m_loading = true;
    updateBody();
    refreshCatalogIfStale(m_catalog.productsProvider());
    refreshCatalogIfStale(m_catalog.catalogProvider());
    m_catalog.brandsProvider().ensureBuilt();
    // Awaited outside any try block and through named tasks: g++ 12 mishandles temporaries and
    // try-block locals across co_await.
    auto mapsTask = awaitOutcome(m_catalog.catalogAttributeMapsProvider().future());
    TaskOutcome<CatalogAttributeMaps> maps = co_await mapsTask;
    TaskOutcome<std::vector<PickerProduct>> products;
    if (!maps.error) {
        auto productsTask = awaitOutcome(m_catalog.pickerProductsProvider().future());
        products = co_await productsTask;
    }
    if (!self || !alive())
        co_return false;
    std::exception_ptr failure = maps.error ? maps.error : products.error;
    bool ok = false;
    if (!failure) {
        try {
            ok = applyLoadedCatalogue(*maps.value, *products.value);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        debugConsole(QStringLiteral("选衣窗口初始化失败: ") + exceptionText(failure));
        showPickerToast(QStringLiteral("获取基础数据失败"));
    }
    if (alive()) {
        m_loading = false;
        updateBody();
        updateBottomBar();
    }
    co_return ok && alive();
}

bool GarmentPickerDialog::applyLoadedCatalogue(const CatalogAttributeMaps &maps,
                                               const std::vector<PickerProduct> &products)
{
    takeProducts(products);
    m_tree = sortCategoryMaps(maps.categories);
    m_roots = Json::array();
    for (const Json &c : m_tree)
        if (isRootCategory(c) && m_countView.rootListed(c))
            m_roots.push_back(c);
    m_colors = maps.colors;
    m_details = maps.details;
    m_parts = maps.parts;
    m_effects = maps.effects;
    m_categoryColumn->setCount(int(m_roots.size()));
    updateAttributeGrids();
    updateBrandGrid();

    m_categoryId.reset();
    m_subcategoryId.reset();
    m_subcategories = Json::array();
    if (!m_line) {
        if (!m_roots.empty())
            selectCategory(categoryId(m_roots[0]));
        else
            refreshVisibleProducts();
        return true;
    }
    const PickerProduct *product = m_index.findById(lineText(m_line, "id"));
    if (!product) {
        showPickerToast(QStringLiteral("未找到原商品，请刷新数据"));
        popDialog();
        return false;
    }
    m_selected = *product;
    const QString style = product->trimmedStyle(), stuff = product->trimmedStuff();
    for (const Json &root : m_tree) {
        if (!isRootCategory(root) || categoryName(root).trimmed() != style)
            continue;
        m_categoryId = categoryId(root);
        const auto children = root.find("children");
        if (children != root.end() && children->is_array()) {
            for (const Json &child : *children) {
                if (m_countView.subcategoryListed(root, child))
                    m_subcategories.push_back(child);
                if (!m_subcategoryId && categoryName(child).trimmed() == stuff)
                    m_subcategoryId = categoryId(child);
            }
        }
        break;
    }
    m_fields.value(QStringLiteral("color"))->setText(lineText(m_line, "color"));
    m_fields.value(QStringLiteral("detail"))->setText(lineText(m_line, "details"));
    m_fields.value(QStringLiteral("part"))->setText(lineText(m_line, "parts"));
    m_fields.value(QStringLiteral("effect"))->setText(lineText(m_line, "effects"));
    m_fields.value(QStringLiteral("brand"))->setText(brandFromRemark(lineText(m_line, "remark")));
    refreshVisibleProducts();
    return true;
}

void GarmentPickerDialog::takeProducts(const std::vector<PickerProduct> &products)
{
    m_index.reset(products);
    m_countView = CountCardView::build(m_card, products);
    m_index.setCountCard(&m_countView);
    m_orderDirty = true;
}

void GarmentPickerDialog::onPickerProductsChanged()
{
    const auto &state = m_catalog.pickerProductsProvider().state();
    if (!alive() || state.loading || !state.value)
        return;
    if (state.error)
        return; // the product area shows the failure
    takeProducts(*state.value);
    refreshVisibleProducts();
}

bool GarmentPickerDialog::dynamicSortOn() const
{
    return m_dynamicSort && m_dynamicSort->value();
}

Json GarmentPickerDialog::findTreeEntry(qint64 id) const
{
    for (const Json &c : m_tree)
        if (categoryId(c) == id)
            return c;
    return Json::object();
}

// ---- choosing -------------------------------------------------------------------------------

void GarmentPickerDialog::selectCategory(qint64 id)
{
    selectTab(0);
    m_categoryId = id;
    m_searchText.clear();
    const Json category = findTreeEntry(id);
    m_subcategories = Json::array();
    const auto children = category.find("children");
    if (children != category.end() && children->is_array())
        for (const Json &child : sortCategoryMaps(*children))
            if (m_countView.subcategoryListed(category, child))
                m_subcategories.push_back(child);
    m_subcategoryId.reset();
    m_selected.reset();
    m_searchController->clear();
    m_categoryColumn->refresh();
    if (!m_subcategories.empty())
        selectSubcategory(categoryId(m_subcategories[0]));
    else
        refreshVisibleProducts();
}

void GarmentPickerDialog::selectSubcategory(qint64 id)
{
    selectTab(0);
    m_subcategoryId = id;
    m_selected.reset();
    m_searchText.clear();
    m_searchController->clear();
    refreshVisibleProducts();
}

void GarmentPickerDialog::searchProducts(const QString &text)
{
    selectTab(0);
    m_searchText = text;
    m_selected.reset();
    refreshVisibleProducts();
}

void GarmentPickerDialog::refreshVisibleProducts()
{
    const bool dynamic = dynamicSortOn();
    if (m_orderDirty || dynamic != m_orderedWithDynamic) {
        m_index.reorder(m_usage.value(QStringLiteral("product")), dynamic);
        m_orderDirty = false;
        m_orderedWithDynamic = dynamic;
    }
    std::vector<int> rows;
    if (!m_searchText.isEmpty()) {
        rows = m_index.search(m_searchText);
    } else if (m_categoryId && m_subcategoryId) {
        const Json *root = nullptr;
        for (const Json &r : m_roots)
            if (categoryId(r) == *m_categoryId) {
                root = &r;
                break;
            }
        const Json entry = findTreeEntry(*m_categoryId);
        const Json *child = nullptr;
        const auto children = entry.find("children");
        if (root && children != entry.end() && children->is_array())
            for (const Json &c : *children)
                if (categoryId(c) == *m_subcategoryId) {
                    child = &c;
                    break;
                }
        if (root && child)
            rows = m_index.byStyle(categoryName(*root), categoryName(*child));
    }
    m_productArea->setContent(m_subcategories, m_subcategoryId, &m_index.products(), std::move(rows),
                              m_selected ? std::optional<QString>(m_selected->id) : std::nullopt, m_searchText);
    m_categoryColumn->refresh();
    updateBottomBar();
    const QString title = m_selected ? m_selected->name : QString();
    for (OptionPickerGrid *grid : std::as_const(m_grids))
        grid->setTitle(title);
}

void GarmentPickerDialog::chooseProduct(const PickerProduct &product)
{
    m_selected = product;
    m_fields.value(QStringLiteral("color"))->setText(product.virtualFlag() ? QStringLiteral("无") : QString());
    m_fields.value(QStringLiteral("detail"))->clear();
    m_fields.value(QStringLiteral("part"))->clear();
    m_fields.value(QStringLiteral("effect"))->clear();
    bumpProductUsage(product);
    selectTab(1);
}

void GarmentPickerDialog::selectTab(int index)
{
    if (!alive() || index < 0 || index > 5)
        return;
    m_tabs->setCurrentIndex(index);
    m_pages->setCurrentIndex(index);
}

int GarmentPickerDialog::currentTab() const
{
    return m_tabs->currentIndex();
}

void GarmentPickerDialog::chooseAttribute(const QString &kind, const QString &value)
{
    TextController *field = m_fields.value(kind);
    if (kind == QLatin1String("color")) {
        field->setText(value);
        bumpAttributeUsage(kind, {value});
        selectTab(2);
        return;
    }
    field->setText(toggleAttributeValue(field->text(), value));
    bumpAttributeUsage(kind, splitMultiValue(value));
}

void GarmentPickerDialog::selectBrand(const QString &name)
{
    m_fields.value(QStringLiteral("brand"))->setText(name);
    const auto &state = m_catalog.brandsProvider().state();
    const QList<Brand> brands =
        buildBrandList(state.value.value_or(QList<Brand>()), m_custom.value(QStringLiteral("brand")));
    for (const Brand &b : brands) {
        if (b.name != name)
            continue;
        if (b.priceMin || b.priceMax)
            showLuxuryWarning(b);
        break;
    }
}

void GarmentPickerDialog::confirmGarmentChoice()
{
    const QString colour = m_fields.value(QStringLiteral("color"))->text();
    if (const auto refusal = validateGarmentChoice(m_selected ? &*m_selected : nullptr, m_countCard, colour)) {
        showPickerToast(*refusal);
        return;
    }
    PickedGarment picked;
    picked.id = m_selected->id;
    picked.name = m_selected->name;
    picked.unit = m_selected->unit;
    picked.color = colour;
    picked.details = m_fields.value(QStringLiteral("detail"))->text();
    picked.parts = m_fields.value(QStringLiteral("part"))->text();
    picked.effects = m_fields.value(QStringLiteral("effect"))->text();
    picked.brand = m_fields.value(QStringLiteral("brand"))->text();
    popDialog(picked);
}

QCoro::Task<> GarmentPickerDialog::refreshCatalogManually()
{
    if (m_refreshing)
        co_return;
    QPointer<GarmentPickerDialog> self(this);
    m_refreshing = true;
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->showLoading(QStringLiteral("刷新基础数据..."));
    // Both reloads run at once; neither throws.
    QCoro::Task<> maps = m_catalog.catalogAttributeMapsProvider().reloadCatalogAttributeMaps();
    QCoro::Task<> products = m_catalog.pickerProductsProvider().reloadPickerProducts();
    co_await maps;
    co_await products;
    if (self && alive()) {
        auto reload = loadGarmentPicker();
        const bool ok = co_await reload;
        // A reload that failed was already reported by the load; it is not called an update.
        if (ok && self && alive())
            showPickerToast(QStringLiteral("数据已更新"));
        else if (self)
            debugConsole(QStringLiteral("手动刷新失败: 基础数据加载失败"));
    }
    if (self)
        self->m_refreshing = false;
    if (overlay)
        overlay->hideLoading();
    else
        debugConsole(QStringLiteral("手动刷新失败: 无法关闭加载提示"));
}

// ---- custom values and usage ----------------------------------------------------------------

void GarmentPickerDialog::loadCustomOptions()
{
    try {
        const auto text = KVStore::instance().getString(QString::fromLatin1(kCustomOptionsKey));
        if (!text || text->isEmpty())
            return;
        const auto parsed = parseCustomOptions(*text);
        if (!parsed || !alive())
            return;
        m_custom = *parsed;
        updateAttributeGrids();
        updateBrandGrid();
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("_loadCustomOptions error: ") + QString::fromUtf8(e.what()));
    }
}

void GarmentPickerDialog::persistCustomOptions()
{
    try {
        KVStore::instance().setString(QString::fromLatin1(kCustomOptionsKey), customOptionsToText(m_custom));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("_persistCustomOptions error: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> GarmentPickerDialog::addCustomOption(QString kind)
{
    QPointer<GarmentPickerDialog> self(this);
    const QString label = customOptionLabel(kind);
    auto input = showCustomOptionInput(QStringLiteral("新增") + label,
                                       QStringLiteral("输入") + label + QStringLiteral("名称"));
    const std::optional<QString> text = co_await input;
    if (!text || text->isEmpty() || !self || !alive())
        co_return;
    QStringList values = m_custom.value(kind);
    if (values.contains(*text)) {
        showPickerToast(QStringLiteral("「") + *text + QStringLiteral("」已存在"));
        co_return;
    }
    values << *text;
    m_custom.insert(kind, values);
    updateAttributeGrids();
    updateBrandGrid();
    persistCustomOptions();
}

void GarmentPickerDialog::removeCustomOption(const QString &kind, const QString &value)
{
    QStringList values = m_custom.value(kind);
    values.removeOne(value);
    m_custom.insert(kind, values);
    updateAttributeGrids();
    updateBrandGrid();
    persistCustomOptions();
    showPickerToast(QStringLiteral("已删除「") + value + QStringLiteral("」"));
}

void GarmentPickerDialog::loadUsageCounts()
{
    try {
        PreferencesStore &store = PreferencesStore::shared();
        for (const char *kind : {"color", "detail", "part", "effect", "product"}) {
            const QString k = QString::fromLatin1(kind);
            std::optional<QString> text;
            try {
                text = store.getString(QString::fromLatin1(usageKeyFor(k)));
            } catch (const PreferencesTypeError &) {
                text.reset(); // a value of another type counts as none
            }
            m_usage.insert(k, parseUsageCounts(text.value_or(QString())));
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("解析频次数据失败: ") + QString::fromUtf8(e.what()));
    }
    m_orderDirty = true;
    updateAttributeGrids();
    refreshVisibleProducts();
}

void GarmentPickerDialog::bumpProductUsage(const PickerProduct &product)
{
    const UsageCounts next = m_usage.value(QStringLiteral("product")).bumped(product.id);
    m_usage.insert(QStringLiteral("product"), next);
    try {
        PreferencesStore::shared().setString(QString::fromLatin1(kProductUsageKey), next.toText());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("product usage not saved: ") + QString::fromUtf8(e.what()));
    }
    if (!alive())
        return;
    m_orderDirty = true;
    refreshVisibleProducts();
}

void GarmentPickerDialog::bumpAttributeUsage(const QString &kind, const QStringList &values)
{
    if (values.isEmpty())
        return;
    const QString key = usageKeyOf(values);
    if (key.isEmpty())
        return;
    const UsageCounts next = m_usage.value(kind).bumped(key);
    try {
        PreferencesStore::shared().setString(QString::fromLatin1(usageKeyFor(kind)), next.toText());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("usage not saved: ") + QString::fromUtf8(e.what()));
    }
    if (!alive())
        return;
    m_usage.insert(kind, next);
    updateAttributeGrids();
}

const UsageCounts &GarmentPickerDialog::usage(const QString &kind) const
{
    static const UsageCounts empty;
    const auto it = m_usage.constFind(kind);
    return it == m_usage.constEnd() ? empty : *it;
}

TextController *GarmentPickerDialog::field(const QString &kind) const
{
    return m_fields.value(kind);
}

// ---- view updates ---------------------------------------------------------------------------

void GarmentPickerDialog::updateAttributeGrids()
{
    const bool dynamic = dynamicSortOn();
    const auto &catalogState = m_catalog.catalogProvider().state();
    const QHash<QString, QString> labels =
        catalogState.value ? attributeSurchargeLabels(*catalogState.value) : QHash<QString, QString>();
    const std::pair<const char *, const Json *> lists[] = {
        {"color", &m_colors}, {"detail", &m_details}, {"part", &m_parts}, {"effect", &m_effects}};
    for (const auto &[kind, list] : lists) {
        const QString k = QString::fromLatin1(kind);
        OptionPickerGrid *grid = m_grids.value(k);
        grid->setCustomValues(m_custom);
        grid->setSubtitles(labels);
        grid->setOptions(attributeOptionValues(m_custom.value(k), *list, m_usage.value(k), dynamic));
    }
}

void GarmentPickerDialog::updateBrandGrid()
{
    if (!alive())
        return;
    const auto &state = m_catalog.brandsProvider().state();
    const QList<Brand> brands =
        buildBrandList(state.value.value_or(QList<Brand>()), m_custom.value(QStringLiteral("brand")));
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
    grid->setCustomValues(m_custom);
    grid->setSubtitles(ranges);
    grid->setImages(logos);
    grid->setOptions(names);
}

void GarmentPickerDialog::updateBody()
{
    m_body->setCurrentIndex(m_loading ? 0 : 1);
}

void GarmentPickerDialog::updateBottomBar()
{
    m_confirm->setEnabled(m_selected.has_value());
    // Restyling is costly and this runs on every keystroke: only when the look changes.
    const int look = m_selected ? 2 : 1;
    if (m_bottomName->property("look").toInt() != look) {
        m_bottomName->setProperty("look", look);
        m_bottomName->setStyleSheet(m_selected ? QStringLiteral("font-weight:bold;color:#212121;")
                                               : QStringLiteral("color:#9E9E9E;"));
    }
    if (!m_selected) {
        m_bottomName->setText(QStringLiteral("请选择衣物款式"));
        m_bottomPrices->clear();
        return;
    }
    m_bottomName->setText(m_selected->name);
    QString prices = QStringLiteral("标准 ") + formatMoney(m_selected->price);
    if (m_selected->advPrice > 0)
        prices += QStringLiteral("    精洗 ") + formatMoney(m_selected->advPrice);
    m_bottomPrices->setText(prices);
}

QString GarmentPickerDialog::bottomText() const
{
    return m_bottomPrices->text().isEmpty() ? m_bottomName->text()
                                            : m_bottomName->text() + QLatin1Char(' ') + m_bottomPrices->text();
}

bool GarmentPickerDialog::hasCountBadge(const Json &root) const
{
    return m_countCard && m_countView.coveredStyles.contains(categoryName(root));
}

void GarmentPickerDialog::paintCategory(QPainter &p, int index, const QRect &rect, bool hovered)
{
    if (index < 0 || size_t(index) >= m_roots.size())
        return;
    const Json &root = m_roots[size_t(index)];
    const bool selected = m_categoryId && *m_categoryId == categoryId(root);
    const QString name = categoryName(root);
    p.fillRect(rect, selected ? QColor(0xF5, 0xF9, 0xFF) : (hovered ? QColor(0xF5, 0xF5, 0xF5) : QColor(Qt::white)));
    if (selected) {
        const QColor bar = colorSwatchFor(name).value_or(kAccent);
        p.fillRect(QRect(rect.left(), rect.top() + 6, wpx(4), rect.height() - 12), bar);
    }
    p.setPen(QColor(0xEE, 0xEE, 0xEE));
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont f = font();
    f.setBold(selected);
    p.setFont(f);
    p.setPen(selected ? QColor(0x0D, 0x47, 0xA1) : QColor(0x42, 0x42, 0x42));
    const QFontMetrics fm(f);
    const int maxLines = m_elder ? 4 : 2;
    const QRect textRect = rect.adjusted(wpx(10), 4, -wpx(10), -4);
    QString text = name;
    if (fm.horizontalAdvance(text) > textRect.width() * maxLines)
        text = fm.elidedText(text, Qt::ElideRight, textRect.width() * maxLines - fm.averageCharWidth());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextWrapAnywhere, text);
    if (hasCountBadge(root)) {
        const int d = rpx(m_elder ? 24 : 18);
        const QRect badge(rect.right() - d - 4, rect.top() + 4, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x98, 0x00));
        p.drawEllipse(badge);
        QFont bf = f;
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
    if (!alive())
        return;
    if (Overlay *overlay = Overlay::of(this)) {
        overlay->hideToast();
        overlay->showToast(text);
    } else {
        debugConsole(QStringLiteral("showPickerToast failed: no overlay for \"") + text + QLatin1Char('"'));
    }
}

QCoro::Task<std::optional<QString>> GarmentPickerDialog::showCustomOptionInput(QString title, QString hint)
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return std::nullopt;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("customOptionInput"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#customOptionInput{background:white;border-radius:12px;}"));
    content->setFixedWidth(wpx(340));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(wpx(18), hpx(16), wpx(18), hpx(16));
    auto *titleLabel = new QLabel(title, content);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("font-weight:bold;"));
    layout->addWidget(titleLabel);
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = KeyboardKind::Text;
    options.autofocus = true;
    auto *input = new PosTextField(nullptr, options, content);
    input->setObjectName(QStringLiteral("customOptionField"));
    layout->addWidget(input);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("取消"), content);
    cancel->setObjectName(QStringLiteral("customOptionCancel"));
    auto *ok = new QPushButton(QStringLiteral("确定"), content);
    ok->setObjectName(QStringLiteral("customOptionOk"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QPointer<Overlay> guard(overlay);
    connect(cancel, &QPushButton::clicked, content, [guard, content] {
        if (guard)
            guard->dismissContaining(content);
    });
    auto accept = [guard, content, input] {
        const QString text = input->text().trimmed();
        if (!text.isEmpty() && guard)
            guard->dismissContaining(content, std::any(text));
    };
    connect(ok, &QPushButton::clicked, content, accept);
    input->onSubmitted = [accept](const QString &) { accept(); };
    DialogOptions dialog;
    dialog.tag = QStringLiteral("custom_option_input");
    auto shown = overlay->showDialogFor<QString>(content, dialog);
    std::optional<QString> text = co_await shown;
    co_return text;
}

QCoro::Task<> GarmentPickerDialog::showLuxuryWarning(Brand brand)
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("luxuryWarning"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#luxuryWarning{background:white;border-radius:16px;}"));
    content->setFixedWidth(wpx(m_elder ? 1120 : 760));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(wpx(28), hpx(22), wpx(28), hpx(22));
    layout->setSpacing(hpx(10));
    auto *titleRow = new QHBoxLayout;
    titleRow->addStretch(1);
    const int warnSize = sppx(m_elder ? 34 : 26);
    auto *warnIcon = new QLabel(content);
    warnIcon->setPixmap(pickerIcon(PickerIcon::warning, warnSize, QColor(0xE6, 0x51, 0x00)));
    titleRow->addWidget(warnIcon);
    auto *title = new QLabel(QStringLiteral("奢侈品预警"), content);
    title->setStyleSheet(QStringLiteral("color:#E65100;font-weight:bold;font-size:%1px;").arg(sppx(m_elder ? 30 : 22)));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    if (brand.logo) {
        const int side = rpx(m_elder ? 240 : 176);
        if (auto image = decodeImageFitted(*brand.logo, side)) {
            auto *logo = new QLabel(content);
            logo->setPixmap(QPixmap::fromImage(*image));
            logo->setFixedSize(side, side);
            logo->setAlignment(Qt::AlignCenter);
            layout->addWidget(logo, 0, Qt::AlignCenter);
        }
    }
    auto *name = new QLabel(brand.name, content);
    name->setObjectName(QStringLiteral("luxuryBrandName"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(sppx(m_elder ? 40 : 30)));
    layout->addWidget(name);
    auto *range = new QLabel(QStringLiteral("参考价 ") + priceRangeText(brand), content);
    range->setObjectName(QStringLiteral("luxuryPriceRange"));
    range->setTextFormat(Qt::PlainText);
    range->setAlignment(Qt::AlignCenter);
    layout->addWidget(range);
    auto *note = new QLabel(QStringLiteral("请与客户确认衣物价值，注意收衣与理赔风险"), content);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *ok = new QPushButton(QStringLiteral("已知悉"), content);
    ok->setObjectName(QStringLiteral("luxuryAcknowledge"));
    ok->setMinimumHeight(hpx(m_elder ? 56 : 44));
    ok->setStyleSheet(QStringLiteral("QPushButton{background:#E65100;color:white;border:none;border-radius:8px;"
                                     "font-weight:bold;font-size:%1px;}").arg(sppx(m_elder ? 22 : 16)));
    layout->addWidget(ok);
    QPointer<Overlay> guard(overlay);
    connect(ok, &QPushButton::clicked, content, [guard, content] {
        if (guard)
            guard->dismissContaining(content);
    });
    DialogOptions dialog;
    dialog.tag = QStringLiteral("luxury_warning");
    dialog.dismissOnBackgroundTap = false;
    dialog.dismissOnEscape = false;
    auto shown = overlay->showDialog(content, dialog);
    co_await shown;
}
