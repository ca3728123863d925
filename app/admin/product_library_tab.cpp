/*
 * Shows the product list as a filtered table and runs the create, edit and delete actions on it.
 * The products, options, loading flags and load error belong to the page; the tab holds only its
 * filter choices, and render() rebuilds combos and rows from both. A filter control stores its
 * choice and then calls render(). Create and edit meet in submitProductForm, delete has its own
 * confirmation, and both paths end in runProductRequest, which has the page reload after a
 * success. These coroutines check the page again after waiting, because the widgets can be
 * destroyed meanwhile.
 */
#include "admin/product_library_tab.h"

#include "admin/catalogue_admin_api.h"
#include "admin/product_edit_page.h"
#include "admin/product_library_page.h"
#include "admin/product_tab_blocks.h"
#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Pairs of shown text and stored value; the value is what filterLibraryProducts compares, so the
// two have to agree.
const QList<QPair<QString, QString>> &sourceEntries()
{
    static const QList<QPair<QString, QString>> entries{{QStringLiteral("全部"), QStringLiteral("all")},
                                                        {QStringLiteral("系统"), QStringLiteral("system")},
                                                        {QStringLiteral("自添加"), QStringLiteral("custom")}};
    return entries;
}

} // namespace

// Builds the fixed controls once and connects them. The category combos, the count and the table
// get their content only in render(), which is not called here, so the tab needs a render() from
// outside before it shows products.
ProductLibraryTab::ProductLibraryTab(ProductLibraryPage *page) : QWidget(page), m_page(page)
{
    m_search = new TextController(this);
    auto *column = new QVBoxLayout(this);
    auto *header = productTabHeader(QStringLiteral("产品库管理"), "productCount", &m_count, this);
    m_refreshStyles = makeButton(QStringLiteral("刷新分类"), QStringLiteral("productRefreshStyles"), std::nullopt, this);
    m_refresh = makeButton(QStringLiteral("刷新列表"), QStringLiteral("productRefresh"), std::nullopt, this);
    auto *create = makeButton(QStringLiteral("＋ 新增产品"), QStringLiteral("productCreate"), QColor(pal::cyan800), this);
    connect(m_refreshStyles, &QPushButton::clicked, this, [this] { spawnGuarded(m_page->loadStyleOptions(true)); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { spawnGuarded(m_page->loadLibraryProducts()); });
    connect(create, &QPushButton::clicked, this, [this] { spawnGuarded(createLibraryProduct()); });
    header->addWidget(m_refreshStyles);
    header->addWidget(m_refresh);
    header->addWidget(create);
    column->addLayout(header);

    auto *row1 = new QHBoxLayout;
    row1->addWidget(productSearchBox(m_search, "librarySearch", QStringLiteral("输入关键字实时过滤"), this), 3);
    m_source = makeProductCombo("sourceFilter", this);
    fillProductCombo(m_source, sourceEntries(), m_sourceFilter);
    // activated is sent only for a choice made by the user. render() refills these combos itself,
    // and a signal for changes made in code would call it again from within.
    connect(m_source, &QComboBox::activated, this, [this] {
        m_sourceFilter = m_source->currentData().toString();
        render();
    });
    row1->addWidget(labelledField(QStringLiteral("范围"), m_source, this), 1);
    auto *clear = makeButton(QStringLiteral("清空"), QStringLiteral("libraryClear"), std::nullopt, this);
    // Resets the search and the source but keeps the category filters. render() is called
    // explicitly because the source changes after the text, and a search box that is already empty
    // need not report a change.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_sourceFilter = QStringLiteral("all");
        render();
    });
    row1->addWidget(clear);
    column->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    m_style = makeProductCombo("libraryStyleFilter", this);
    m_stuff = makeProductCombo("libraryStuffFilter", this);
    connect(m_style, &QComboBox::activated, this, [this] {
        m_styleFilter = m_style->currentData().toString();
        // Keeps the chosen 小类 only if products of the new 大类 have it. Otherwise the two filters
        // would exclude each other and the table would be empty: with 衬衫 chosen, a switch to a 大类
        // without 衬衫 falls back to all.
        if (m_stuffFilter != kAllFilter && !stuffChoices(m_page->products(), m_styleFilter).contains(m_stuffFilter))
            m_stuffFilter = kAllFilter;
        render();
    });
    connect(m_stuff, &QComboBox::activated, this, [this] {
        m_stuffFilter = m_stuff->currentData().toString();
        render();
    });
    row2->addWidget(labelledField(QStringLiteral("大类筛选"), m_style, this), 1);
    row2->addWidget(labelledField(QStringLiteral("小类筛选"), m_stuff, this), 1);
    auto *clearCategory = makeButton(QStringLiteral("清空分类"), QStringLiteral("libraryClearCategory"), std::nullopt, this);
    // Both filters are reset together before one render(); the search text and the source stay.
    connect(clearCategory, &QPushButton::clicked, this, [this] {
        m_styleFilter = kAllFilter;
        m_stuffFilter = kAllFilter;
        render();
    });
    row2->addWidget(clearCategory);
    column->addLayout(row2);
    // This layout is the part renderTable() empties and fills again; the header and filter rows
    // above it persist.
    m_body = addProductScrollBody(column, this);
    // Typing filters the list already in memory and sends no request.
    connect(m_search, &TextController::textChanged, this, [this] { render(); });
}

// Returns a new list and leaves the page's products alone, so loosening a filter needs no reload.
Json ProductLibraryTab::filtered() const
{
    return filterLibraryProducts(m_page->products(), m_sourceFilter, m_styleFilter, m_stuffFilter, m_search->text());
}

// Call it after any change of the filters or of the page's data. The filter members are the source
// of truth: the combos are refilled from them and do not keep a choice of their own.
void ProductLibraryTab::render()
{
    // The 大类 choices come from the page's catalogue options, the 小类 choices from the loaded
    // products. A style without products can therefore be chosen and then offers no 小类.
    fillProductCombo(m_style, choiceEntries(QStringLiteral("全部大类"), m_page->styles()), m_styleFilter);
    fillProductCombo(m_stuff, choiceEntries(QStringLiteral("全部小类"), stuffChoices(m_page->products(), m_styleFilter)),
                     m_stuffFilter);
    fillProductCombo(m_source, sourceEntries(), m_sourceFilter);
    // Counts the whole list, not the rows left after filtering.
    m_count->setText(QStringLiteral("共 ") + QString::number(m_page->products().size())
                     + QStringLiteral(" 个产品（含系统产品与门店自添加）"));
    // Each refresh button is off while its own load runs, so a second click cannot start the same
    // load again.
    m_refresh->setEnabled(!m_page->loading());
    m_refreshStyles->setEnabled(!m_page->styleOptionsLoading());
    m_refreshStyles->setText(m_page->styleOptionsLoading() ? QStringLiteral("… 刷新分类") : QStringLiteral("刷新分类"));
    renderTable();
}

// Throws away all rows and builds them anew, so no row widget may be remembered between calls.
void ProductLibraryTab::renderTable()
{
    clearLayout(m_body);
    const Json &products = m_page->products();
    const auto error = m_page->loadError();
    // Captures only the tab pointer, so the same callback serves both the banner's button and the
    // placeholder.
    const auto retry = [this] { spawnGuarded(m_page->loadLibraryProducts()); };
    // A failed load with products still in memory shows a banner above the old rows. With an empty
    // list the error goes to the placeholder below.
    if (error && !products.empty()) {
        auto *banner = new QWidget;
        auto *line = new QHBoxLayout(banner);
        auto *text = new QLabel(QStringLiteral("⚠ 加载异常：") + *error, banner);
        text->setObjectName(QStringLiteral("libraryErrorBanner"));
        // The error text may contain angle brackets; plain text shows them as they are, where
        // QLabel could otherwise take them for markup.
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet("color:@red700;"_qss);
        line->addWidget(text, 1);
        auto *again = makeButton(QStringLiteral("重试"), QStringLiteral("libraryBannerRetry"));
        connect(again, &QPushButton::clicked, this, retry);
        line->addWidget(again);
        m_body->addWidget(banner);
    }
    // The placeholder is told separately whether the library is empty and whether the filters left
    // nothing, because the two cases have different texts.
    const Json shown = products.empty() ? Json::array() : filtered();
    const ProductListPlaceholder placeholder{"library", QStringLiteral("暂无产品，点击右上角\"新增产品\"添加"),
                                            QStringLiteral("无匹配产品"), true};
    // A true answer means the placeholder stands in for the table, so neither header nor rows are
    // added.
    if (addProductListPlaceholder(m_body, placeholder, m_page->loading(), error, products.empty(), shown.empty(), retry))
        return;
    // A negative index makes the header. Product rows count from 0 and odd ones are shaded, so the
    // second, fourth and so on are grey. The style rule selects by object name, which therefore
    // has to be set to libraryRow.
    auto addRow = [this](int index, std::function<void(QHBoxLayout *)> fill) {
        auto *row = new QWidget;
        row->setObjectName(index < 0 ? QStringLiteral("libraryHeader") : QStringLiteral("libraryRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(index >= 0 && index % 2 == 1 ? "#libraryRow{background:@greyL975;}"_qss : QString());
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(wpx(8), hpx(6), wpx(8), hpx(6));
        fill(line);
        m_body->addWidget(row);
    };
    // The numbers 4, 5, 6 and 9 are repeated in the product rows below; change them in both places
    // or the columns no longer line up.
    addRow(-1, [](QHBoxLayout *line) {
        addCell(line, buildTableCell(QStringLiteral("序号"), CellAlign::Left, true), 4);
        addProductHeaderCells(line);
        addCell(line, buildTableCell(QStringLiteral("单位"), CellAlign::Center, true), 5);
        addCell(line, buildTableCell(QStringLiteral("状态"), CellAlign::Center, true), 6);
        addCell(line, buildTableCell(QStringLiteral("操作"), CellAlign::Center, true), 9);
    });
    int index = 0;
    for (const Json &product : shown) {
        // addRow calls this at once, so holding the product by reference is fine here.
        addRow(index, [this, &product, index](QHBoxLayout *line) {
            addCell(line, buildTableCell(QString::number(index + 1), CellAlign::Left, false, QColor(pal::grey500)), 4);
            addProductCells(line, product, 2);
            addCell(line, buildTableCell(cellTextOrDash(product, "unit"), CellAlign::Center), 5);
            addCell(line, productStatusCell(product), 6);
            auto *actions = new QWidget;
            auto *buttons = new QHBoxLayout(actions);
            buttons->setContentsMargins(0, 0, 0, 0);
            auto *edit = makeButton(QStringLiteral("编辑"), QStringLiteral("productEdit"), std::nullopt, actions);
            // The click comes after this method has returned and its filtered list is gone, so the
            // handler keeps its own copy of the product.
            connect(edit, &QPushButton::clicked, this, [this, product] { spawnGuarded(updateLibraryProduct(product)); });
            buttons->addWidget(edit);
            // System products get no delete button. A product without a source text is treated as
            // self-added and gets one.
            if (textOrEmptyTrimmed(valueAt(product, "source")) != QLatin1String("system")) {
                auto *remove = makeButton(QStringLiteral("删除"), QStringLiteral("productDelete"), QColor(pal::red700), actions);
                connect(remove, &QPushButton::clicked, this, [this, product] { spawnGuarded(deleteLibraryProduct(product)); });
                buttons->addWidget(remove);
            }
            addCell(line, actions, 9);
        });
        ++index;
    }
    // Takes up the spare height, so a short list stays at the top.
    m_body->addStretch(1);
}

// Opens the form as a page over the tab and waits until it closes. The answer is none when it
// closes without a ProductEditResult.
QCoro::Task<std::optional<ProductEditResult>> ProductLibraryTab::openProductEdit(bool isNew, std::optional<Json> product)
{
    auto *page = new ProductEditPage(isNew, std::move(product), m_page->styles(), m_page->stuffsByStyle());
    auto pushed = Overlay::forPages(this)->showPage(page);
    const std::any answer = co_await pushed;
    // The pointer form of any_cast gives null for an empty or different answer, where the value
    // form would throw.
    if (auto *result = std::any_cast<ProductEditResult>(&answer))
        co_return *result;
    co_return std::nullopt;
}

// Common course of create, update and delete: loading layer, request, then either the failure text
// or a toast and a reload. The texts are taken by value because the coroutine goes on after the
// statement that called it, when the caller's temporaries are gone.
QCoro::Task<> ProductLibraryTab::runProductRequest(QCoro::Task<> call, QString loadingText, QString failureText,
                                                  QString successText)
{
    // Guarded pointers turn null if the page or overlay is destroyed during the request; reading
    // m_page afterwards would go through a tab that may be gone too.
    QPointer<ProductLibraryPage> page(m_page);
    QPointer<Overlay> overlay = Overlay::of(this);
    overlay->showLoading(loadingText);
    try {
        co_await std::move(call);
    } catch (const std::exception &error) {
        // A failed request ends here, so neither the list is reloaded nor the data version raised.
        showFailure(overlay, failureText + QStringLiteral(": "), error, LoadingLayer::hidden);
        co_return;
    }
    // Overlay and page are tested separately: the change has already been made, so the list is
    // reloaded even when there is nowhere left to show the toast.
    if (overlay) {
        overlay->hideLoading();
        overlay->showToast(successText);
    }
    if (page) {
        auto reload = page->reloadLibraryAfterChange();
        co_await reload;
    }
}

// No product means a new one; submitProductForm takes its texts and its request from that.
QCoro::Task<> ProductLibraryTab::createLibraryProduct() { return submitProductForm(std::nullopt); }

QCoro::Task<> ProductLibraryTab::updateLibraryProduct(Json product) { return submitProductForm(std::move(product)); }

// Runs form, checks and request in that order. The shop and the id are checked only after the form
// has closed, so a refusal there discards what was entered.
QCoro::Task<> ProductLibraryTab::submitProductForm(std::optional<Json> product)
{
    QPointer<ProductLibraryPage> page(m_page);
    const bool isNew = !product;
    // The form gets a copy, because the product is needed again below for its id.
    auto opened = openProductEdit(isNew, product);
    const auto result = co_await opened;
    // Ends quietly when the form was cancelled. It also ends when the page is gone, since the
    // lines below use the page and this tab.
    if (!result || !page)
        co_return;
    if (!page->env().hasShop()) {
        Overlay::toast(this, QStringLiteral("未选择门店"));
        co_return;
    }
    // A missing id and one without text both become empty here and stop an update. Trimming serves
    // the test only; the request gets the id as it is stored. For a new product it stays empty and
    // unused.
    const QString id = isNew ? QString() : productIdText(*product).value_or(QString());
    if (!isNew && id.trimmed().isEmpty()) {
        Overlay::toast(this, QStringLiteral("缺少产品 ID，无法更新"));
        co_return;
    }
    // Lives in the coroutine's frame until the request has finished, so the call never outlasts
    // it.
    CatalogueAdminApi api(page->env().client);
    auto call = isNew ? api.createLibraryProduct(productBody(*result)) : api.updateLibraryProduct(id, productBody(*result));
    auto run = runProductRequest(std::move(call), QStringLiteral("正在提交..."),
                                 isNew ? QStringLiteral("新增产品失败") : QStringLiteral("更新产品失败"),
                                 isNew ? QStringLiteral("新增产品成功") : QStringLiteral("更新产品成功"));
    co_await run;
}

// Takes the product by value, since it is still needed after the wait for the confirmation, when
// the row that started it may have been rebuilt.
QCoro::Task<> ProductLibraryTab::deleteLibraryProduct(Json product)
{
    QPointer<ProductLibraryPage> page(m_page);
    auto asked = confirmDeletion(Overlay::of(this), QStringLiteral("确定要删除产品「") + textOrEmptyTrimmed(valueAt(product, "name"))
                                                        + QStringLiteral("」吗？\n\n已产生过订单的产品无法删除。"));
    const bool yes = co_await asked;
    // The page is tested along with the answer because it can close while the question is open.
    if (!yes || !page)
        co_return;
    // The id is checked after the question, so a product without one is still asked about and then
    // refused with a toast.
    const QString id = productIdText(product).value_or(QString());
    if (id.trimmed().isEmpty()) {
        Overlay::toast(this, QStringLiteral("缺少产品信息"));
        co_return;
    }
    CatalogueAdminApi api(page->env().client);
    // runProductRequest adds the colon and the error to the failure text, so it is passed without
    // punctuation.
    auto run = runProductRequest(api.deleteLibraryProduct(id), QStringLiteral("正在删除..."), QStringLiteral("删除失败"),
                                 QStringLiteral("删除成功"));
    co_await run;
}
