/*
 * Shows the page's products behind a style, a stuff and a search filter, and sends one change for
 * the ticked or the filtered ones. The product list stays with ProductLibraryPage; the tab holds
 * the filters, the ticks and the form in m_batch, and works out the filtered list anew when it is
 * needed. A change of filter or tick ends in render(), which settles the filters and then rebuilds
 * the table and the form's state. applyProductBatchEdit() checks the form, asks, sends the request
 * and has the page reload, which comes back here through keepSelectedOf() and render().
 */
#include "admin/product_batch_tab.h"

#include "admin/catalogue_admin_api.h"
#include "admin/product_library_page.h"
#include "admin/product_tab_blocks.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

ProductBatchTab::ProductBatchTab(ProductLibraryPage *page) : QWidget(page), m_page(page)
{
    m_search = new TextController(this);
    m_value = new TextController(m_batch.value, this);
    auto *column = new QVBoxLayout(this);
    auto *header = productTabHeader(QStringLiteral("产品批量修改"), "batchCount", &m_count, this);
    m_refresh = makeButton(QStringLiteral("刷新列表"), QStringLiteral("batchRefresh"), std::nullopt, this);
    connect(m_refresh, &QPushButton::clicked, this, [this] { spawnGuarded(m_page->loadLibraryProducts()); });
    header->addWidget(m_refresh);
    column->addLayout(header);

    auto *filters = new QHBoxLayout;
    m_style = makeProductCombo("batchStyleFilter", this);
    m_stuff = makeProductCombo("batchStuffFilter", this);
    // activated comes only from a choice by the user, so the refill of this combo in syncFilters()
    // does not lead back here. It also comes when the same entry is picked again, which then
    // clears the ticks too.
    connect(m_style, &QComboBox::activated, this, [this] {
        m_styleFilter = m_style->currentData().toString();
        m_selectedIds.clear();
        if (!stuffChoices(m_page->products(), m_styleFilter).contains(m_stuffFilter))
            m_stuffFilter = kAllFilter;
        render();
    });
    connect(m_stuff, &QComboBox::activated, this, [this] {
        m_stuffFilter = m_stuff->currentData().toString();
        m_selectedIds.clear();
        render();
    });
    filters->addWidget(labelledField(QStringLiteral("大类筛选"), m_style, this), 1);
    filters->addWidget(labelledField(QStringLiteral("小类筛选"), m_stuff, this), 1);
    filters->addWidget(productSearchBox(m_search, "batchSearch", QStringLiteral("搜索词计入筛选条件"), this), 2);
    auto *clear = makeButton(QStringLiteral("清空筛选"), QStringLiteral("batchClearFilters"), std::nullopt, this);
    // Clearing the search may already redraw through textChanged while the two other filters still
    // hold their old values, so the render() at the end is the one that shows the final state.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_styleFilter = kAllFilter;
        m_stuffFilter = kAllFilter;
        m_selectedIds.clear();
        render();
    });
    filters->addWidget(clear);
    column->addLayout(filters);
    // Only this scrolled layout is emptied and refilled by renderTable(). The form below is built
    // once and stays outside it, so its widgets and their input survive a redraw.
    m_body = addProductScrollBody(column, this);

    auto *form = new QHBoxLayout;
    m_scope = makeProductCombo("batchScope", this);
    // An entry pairs the shown text with a key. The handlers store the key from currentData() in
    // m_batch, and the code compares keys, so a label can change without touching the logic.
    fillProductCombo(m_scope, {{QStringLiteral("选中项"), QStringLiteral("selected")}, {QStringLiteral("筛选项"), QStringLiteral("filtered")}},
                     m_batch.scope);
    m_target = makeProductCombo("batchTarget", this);
    fillProductCombo(m_target, {{QStringLiteral("价格"), QStringLiteral("price")}, {QStringLiteral("精洗价格"), QStringLiteral("adv_price")},
                                {QStringLiteral("洗涤时间"), QStringLiteral("eta_hours")}, {QStringLiteral("状态"), QStringLiteral("status")}},
                     m_batch.target);
    m_status = makeProductCombo("batchStatus", this);
    fillProductCombo(m_status, {{QStringLiteral("正常"), QStringLiteral("正常")}, {QStringLiteral("禁用"), QStringLiteral("禁用")}},
                     m_batch.status);
    m_mode = makeProductCombo("batchMode", this);
    fillProductCombo(m_mode, {{QStringLiteral("增加"), QStringLiteral("increase")}, {QStringLiteral("减少"), QStringLiteral("decrease")},
                              {QStringLiteral("修改为"), QStringLiteral("set")}, {QStringLiteral("恢复默认"), QStringLiteral("reset")}},
                     m_batch.mode);
    PosTextFieldOptions valueOptions;
    valueOptions.keyboardType = KeyboardKind::Decimal;
    auto *value = new PosTextField(m_value, valueOptions, this);
    value->setObjectName(QStringLiteral("batchValue"));
    m_valueType = makeProductCombo("batchValueType", this);
    fillProductCombo(m_valueType, {{QStringLiteral("数值"), QStringLiteral("int")}, {QStringLiteral("%"), QStringLiteral("percent")}},
                     m_batch.valueType);
    m_round = new PosCheckBox(QStringLiteral("四舍五入"), this);
    m_round->setObjectName(QStringLiteral("batchRound"));
    m_round->setChecked(m_batch.round);
    m_apply = makeButton(QStringLiteral("执行修改"), QStringLiteral("batchApply"), QColor(pal::cyan800), this);
    connect(m_scope, &QComboBox::activated, this, [this] { m_batch.scope = m_scope->currentData().toString(); syncForm(); });
    connect(m_target, &QComboBox::activated, this, [this] { m_batch.target = m_target->currentData().toString(); syncForm(); });
    connect(m_status, &QComboBox::activated, this, [this] { m_batch.status = m_status->currentData().toString(); });
    // "set" works with a plain number only: a form on "percent" switches to "int" here, and
    // syncForm() then locks the type combo. Going back to "increase" unlocks it but leaves it on
    // "int".
    connect(m_mode, &QComboBox::activated, this, [this] {
        m_batch.mode = m_mode->currentData().toString();
        if (m_batch.mode == QLatin1String("set"))
            m_batch.valueType = QStringLiteral("int");
        syncForm();
    });
    connect(m_valueType, &QComboBox::activated, this, [this] { m_batch.valueType = m_valueType->currentData().toString(); });
    connect(m_round, &QCheckBox::toggled, this, [this](bool on) { m_batch.round = on; });
    connect(m_apply, &QPushButton::clicked, this, [this] { spawnGuarded(applyProductBatchEdit()); });
    form->addWidget(labelledField(QStringLiteral("范围"), m_scope, this));
    form->addWidget(labelledField(QStringLiteral("目标"), m_target, this));
    form->addWidget(labelledField(QStringLiteral("状态"), m_status, this));
    form->addWidget(labelledField(QStringLiteral("形式"), m_mode, this));
    m_valueField = labelledField(QStringLiteral("数值"), value, this);
    form->addWidget(m_valueField);
    form->addWidget(labelledField(QStringLiteral("类型"), m_valueType, this));
    form->addWidget(m_round);
    form->addStretch(1);
    form->addWidget(m_apply);
    column->addLayout(form);
    // Comes after the whole form is built, because syncForm() reaches into the wrappers made by
    // labelledField() as well as m_valueField and m_apply.
    syncForm();
    // Unlike the two combos, typing in the search keeps the ticks, so a ticked product can be out
    // of view and still belong to the scope "selected".
    connect(m_search, &TextController::textChanged, this, [this] { render(); });
    connect(m_value, &TextController::textChanged, this, [this](const QString &text) { m_batch.value = text; });
}

Json ProductBatchTab::filtered() const
{
    return filterBatchProducts(m_page->products(), m_styleFilter, m_stuffFilter, m_search->text());
}

// Runs after a successful load and before the page redraws. Ticks on 3, 7 and 9 with a new list of
// 3, 9 and 12 leave 3 and 9; a product without an id keeps no tick alive.
void ProductBatchTab::keepSelectedOf(const Json &products)
{
    QSet<QString> loadedIds;
    for (const Json &product : products)
        if (auto id = productIdText(product))
            loadedIds.insert(*id);
    m_selectedIds.intersect(loadedIds);
}

// The style is settled before the stuff, because the stuff choices depend on it. If a reload drops
// the chosen style, the style filter falls back to kAllFilter and the stuff filter is then checked
// against the choices for all styles.
void ProductBatchTab::syncFilters()
{
    const Json &products = m_page->products();
    const QStringList styles = styleChoices(products);
    if (!styles.contains(m_styleFilter))
        m_styleFilter = kAllFilter;
    const QStringList stuffs = stuffChoices(products, m_styleFilter);
    if (!stuffs.contains(m_stuffFilter))
        m_stuffFilter = kAllFilter;
    fillProductCombo(m_style, choiceEntries(QStringLiteral("全部大类"), styles), m_styleFilter);
    fillProductCombo(m_stuff, choiceEntries(QStringLiteral("全部小类"), stuffs), m_stuffFilter);
}

// syncFilters() has to come first: both the count and the table go through filtered(), which reads
// the filters it may reset.
void ProductBatchTab::render()
{
    syncFilters();
    m_count->setText(QStringLiteral("筛选条件内共 ") + QString::number(filtered().size()) + QStringLiteral(" 个产品"));
    m_refresh->setEnabled(!m_page->loading());
    renderTable();
    syncForm();
}

void ProductBatchTab::syncForm()
{
    const bool status = m_batch.target == QLatin1String("status");
    const bool reset = m_batch.mode == QLatin1String("reset");
    // Hiding the parent takes the caption away together with the combo. The target "status" needs
    // just the status combo; the other targets show the mode, and the value fields too unless the
    // mode is "reset".
    m_status->parentWidget()->setVisible(status);
    m_mode->parentWidget()->setVisible(!status);
    m_valueField->setVisible(!status && !reset);
    m_valueType->parentWidget()->setVisible(!status && !reset);
    m_round->setVisible(!status && !reset);
    {
        const QSignalBlocker block(m_valueType);
        // findData() gives -1 for an unknown type; max() turns that into 0, the first entry, so
        // the combo is not left blank.
        m_valueType->setCurrentIndex(std::max(0, m_valueType->findData(m_batch.valueType)));
    }
    m_valueType->setEnabled(m_batch.mode != QLatin1String("set"));
    m_apply->setEnabled(!m_running);
    m_apply->setText(m_running ? QStringLiteral("执行中…") : QStringLiteral("执行修改"));
}

void ProductBatchTab::renderTable()
{
    clearLayout(m_body);
    const Json &products = m_page->products();
    const Json shown = products.empty() ? Json::array() : filtered();
    const ProductListPlaceholder placeholder{"batch", QStringLiteral("暂无产品"), QStringLiteral("无匹配产品，请调整筛选条件"), false};
    // Both empty flags are passed so that a library without products gets another text than
    // filters without a match. A true result means the placeholder fills the body, and no header
    // or rows follow.
    if (addProductListPlaceholder(m_body, placeholder, m_page->loading(), m_page->loadError(), products.empty(), shown.empty(),
                                  [this] { spawnGuarded(m_page->loadLibraryProducts()); }))
        return;
    QStringList filteredIds;
    for (const Json &product : shown)
        filteredIds << productIdText(product).value_or(QString());
    int ticked = 0;
    for (const QString &id : filteredIds)
        if (m_selectedIds.contains(id))
            ++ticked;
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("batchHeader"));
    auto *headerLine = new QHBoxLayout(header);
    auto *all = new PosCheckBox;
    all->setObjectName(QStringLiteral("batchSelectAll"));
    all->setTristate(true);
    // Counts the shown rows only: of 5 rows, 0 ticked gives unchecked, 2 partially checked and 5
    // checked. Zero is tested first, so an empty list would not count as fully ticked.
    all->setCheckState(ticked == 0 ? Qt::Unchecked : ticked == filteredIds.size() ? Qt::Checked : Qt::PartiallyChecked);
    // Goes by the number ticked at drawing time, not by the box's own state, since a tristate box
    // steps through three states on clicks. With 2 of 5 ticked a click clears those 2, and the
    // next one ticks all 5. Ticks outside the shown rows stay as they are.
    connect(all, &QCheckBox::clicked, this, [this, filteredIds, ticked] {
        if (ticked == 0)
            for (const QString &id : filteredIds)
                m_selectedIds.insert(id);
        else
            for (const QString &id : filteredIds)
                m_selectedIds.remove(id);
        // The redraw clears the layout that holds this very checkbox, so it waits for the event
        // loop until the click has been handled.
        QTimer::singleShot(0, this, [this] { render(); });
    });
    headerLine->addWidget(all);
    addProductHeaderCells(headerLine);
    addCell(headerLine, buildTableCell(QStringLiteral("状态"), CellAlign::Center, true), 6);
    m_body->addWidget(header);
    int index = 0;
    for (const Json &product : shown) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("batchRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        if (index % 2 == 1)
            row->setStyleSheet("#batchRow{background:@greyL975;}"_qss);
        auto *line = new QHBoxLayout(row);
        const QString id = productIdText(product).value_or(QString());
        auto *tick = new PosCheckBox;
        tick->setObjectName(QStringLiteral("batchRowCheck"));
        // Set before toggled is connected. The other way round, drawing a ticked row would
        // schedule a redraw, which would draw the row and schedule the next one without end.
        tick->setChecked(m_selectedIds.contains(id));
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                m_selectedIds.insert(id);
            else
                m_selectedIds.remove(id);
            QTimer::singleShot(0, this, [this] { render(); });
        });
        line->addWidget(tick);
        addProductCells(line, product, 1);
        addCell(line, productStatusCell(product), 6);
        m_body->addWidget(row);
        ++index;
    }
    m_body->addStretch(1);
}

QCoro::Task<> ProductBatchTab::applyProductBatchEdit()
{
    // The tab, the page and the overlay can be destroyed while the coroutine waits, so they are
    // held by QPointer and tested after the waits before they are used.
    QPointer<ProductBatchTab> self(this);
    QPointer<ProductLibraryPage> page(m_page);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_running || !overlay)
        co_return;
    if (!m_page->env().hasShop()) {
        Overlay::toast(this, QStringLiteral("未选择门店"));
        co_return;
    }
    // The text in the field wins over a value that was put into m_batch through form().
    m_batch.value = m_value->text();
    const Json shown = filtered();
    if (m_batch.scope == QLatin1String("selected") && m_selectedIds.isEmpty()) {
        Overlay::toast(this, QStringLiteral("请先勾选产品"));
        co_return;
    }
    if (m_batch.scope == QLatin1String("filtered") && shown.empty()) {
        Overlay::toast(this, QStringLiteral("当前筛选条件下没有产品"));
        co_return;
    }
    if (auto failure = validateBatchValue(m_batch)) {
        Overlay::toast(this, *failure);
        co_return;
    }
    // A QSet has no fixed order; sorting gives the same ticks the same request. The ids are sorted
    // as text, so "10" comes before "9".
    QStringList selected(m_selectedIds.begin(), m_selectedIds.end());
    selected.sort();
    // The number in the question follows the scope: with 3 ticks and 20 filtered rows it is 3 for
    // "selected" and 20 for "filtered".
    const int count = m_batch.scope == QLatin1String("selected") ? static_cast<int>(selected.size()) : static_cast<int>(shown.size());
    ConfirmOptions options;
    options.title = QStringLiteral("确认执行批量修改？");
    options.text = describeProductBatchEdit(m_batch) + QStringLiteral("：将修改 ") + QString::number(count) + QStringLiteral(" 个产品");
    options.confirmText = QStringLiteral("确认执行");
    options.dialog.tag = QStringLiteral("batchConfirm");
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes || !self)
        co_return;
    const Json body = buildBatchBody(m_batch, selected, m_styleFilter, m_stuffFilter, m_search->text());
    // Set before syncForm(), which reads it to disable the button and change its text; a further
    // call then stops at the check at the top.
    m_running = true;
    syncForm();
    ScreenBusy busy(this, m_running, [this] { syncForm(); });
    overlay->showLoading(QStringLiteral("正在执行..."));
    try {
        CatalogueAdminApi api(m_page->env().client);
        auto task = api.batchUpdateLibraryProducts(body);
        const Json answer = co_await task;
        if (overlay) {
            overlay->hideLoading();
            // If updated_count is null, the toast falls back to the number the user confirmed.
            const Json &updated = valueAt(answer, "updated_count");
            const QString n = updated.is_null() ? QString::number(count) : textFormOf(updated).value_or(QString());
            overlay->showToast(QStringLiteral("已修改 ") + n + QStringLiteral(" 个产品"));
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("执行失败: "), error, LoadingLayer::hidden);
        // After a failure batchFinished is emitted without a reload, so the ticks and the list
        // stay as they were.
        if (busy.end() && page)
            emit page->batchFinished();
        co_return;
    }
    if (!busy.end() || !page)
        co_return;
    // On success the signal waits for the reload, so a listener finds the page after its load
    // attempt. The page is tested again because it may have gone meanwhile.
    auto reload = page->reloadLibraryAfterChange();
    co_await reload;
    if (page)
        emit page->batchFinished();
}
