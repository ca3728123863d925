#include "admin/product_library_page.h"

#include "admin/catalogue_admin_api.h"
#include "admin/product_edit_page.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "catalogue/catalog_providers.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QComboBox *makeCombo(const char *name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

void fillCombo(QComboBox *combo, const QList<QPair<QString, QString>> &entries, const QString &current)
{
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto &entry : entries)
        combo->addItem(entry.first, entry.second);
    combo->setCurrentIndex(std::max(0, combo->findData(current)));
}

QList<QPair<QString, QString>> choiceEntries(const QString &allLabel, const QStringList &values)
{
    QList<QPair<QString, QString>> entries{{allLabel, kAllFilter}};
    for (const QString &v : values)
        entries.push_back({v, v});
    return entries;
}

QWidget *labelled(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new CaptionText(label, std::nullopt, box));
    column->addWidget(field);
    return box;
}

PosTextField *searchField(TextController *controller, const char *name, QWidget *parent)
{
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("按名称/编码搜索");
    options.keyboardType = KeyboardKind::Text;
    auto *field = new PosTextField(controller, options, parent);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

QLabel *statusCell(const Json &product)
{
    const QString status = textOrEmptyTrimmed(valueAt(product, "status"));
    return buildTableCell(status.isEmpty() ? QStringLiteral("-") : status, CellAlign::Center, false,
                          status == QStringLiteral("正常") ? QColor(pal::green700) : QColor(pal::orange800));
}

} // namespace

ProductLibraryPage::ProductLibraryPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("productLibraryPage"));
    m_librarySearch = new TextController(this);
    m_batchSearch = new TextController(this);
    m_batchValue = new TextController(m_batch.value, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("productTabs"));
    m_tabs->addTab(buildLibraryTab(), QStringLiteral("产品库管理"));
    m_tabs->addTab(buildBatchTab(), QStringLiteral("产品批量修改"));
    column->addWidget(m_tabs);
    connect(m_librarySearch, &TextController::textChanged, this, [this] { render(); });
    connect(m_batchSearch, &TextController::textChanged, this, [this] { render(); });
    connect(m_batchValue, &TextController::textChanged, this, [this](const QString &text) { m_batch.value = text; });
    render();
    QTimer::singleShot(0, this, [this] {
        spawnGuarded([](QPointer<ProductLibraryPage> page) -> QCoro::Task<> {
            auto styles = page->loadStyleOptions(false);
            co_await styles;
            if (!page)
                co_return;
            auto products = page->loadLibraryProducts();
            co_await products;
        }(this));
    });
}

QWidget *ProductLibraryPage::buildLibraryTab()
{
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    auto *header = new QHBoxLayout;
    header->addWidget(makeTitle(QStringLiteral("产品库管理"), 17, tab));
    m_libraryCount = new QLabel(tab);
    m_libraryCount->setObjectName(QStringLiteral("productCount"));
    m_libraryCount->setStyleSheet("color:@grey600;"_qss);
    header->addWidget(m_libraryCount);
    header->addStretch(1);
    m_refreshStyles = makeButton(QStringLiteral("刷新分类"), QStringLiteral("productRefreshStyles"), std::nullopt, tab);
    m_refresh = makeButton(QStringLiteral("刷新列表"), QStringLiteral("productRefresh"), std::nullopt, tab);
    auto *create = makeButton(QStringLiteral("＋ 新增产品"), QStringLiteral("productCreate"), QColor(pal::cyan800), tab);
    connect(m_refreshStyles, &QPushButton::clicked, this, [this] { spawnGuarded(loadStyleOptions(true)); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { spawnGuarded(loadLibraryProducts()); });
    connect(create, &QPushButton::clicked, this, [this] { spawnGuarded(createLibraryProduct()); });
    header->addWidget(m_refreshStyles);
    header->addWidget(m_refresh);
    header->addWidget(create);
    column->addLayout(header);

    auto *row1 = new QHBoxLayout;
    auto *searchBox = new QWidget(tab);
    auto *searchColumn = new QVBoxLayout(searchBox);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->addWidget(searchField(m_librarySearch, "librarySearch", searchBox));
    searchColumn->addWidget(new CaptionText(QStringLiteral("输入关键字实时过滤"), std::nullopt, searchBox));
    row1->addWidget(searchBox, 3);
    m_source = makeCombo("sourceFilter", tab);
    fillCombo(m_source, {{QStringLiteral("全部"), QStringLiteral("all")}, {QStringLiteral("系统"), QStringLiteral("system")},
                         {QStringLiteral("自添加"), QStringLiteral("custom")}}, m_sourceFilter);
    connect(m_source, &QComboBox::activated, this, [this] {
        m_sourceFilter = m_source->currentData().toString();
        render();
    });
    row1->addWidget(labelled(QStringLiteral("范围"), m_source, tab), 1);
    auto *clear = makeButton(QStringLiteral("清空"), QStringLiteral("libraryClear"), std::nullopt, tab);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_librarySearch->clear();
        m_sourceFilter = QStringLiteral("all");
        render();
    });
    row1->addWidget(clear);
    column->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    m_libraryStyle = makeCombo("libraryStyleFilter", tab);
    m_libraryStuff = makeCombo("libraryStuffFilter", tab);
    connect(m_libraryStyle, &QComboBox::activated, this, [this] {
        m_libraryStyleFilter = m_libraryStyle->currentData().toString();
        if (m_libraryStuffFilter != kAllFilter && !stuffChoices(m_products, m_libraryStyleFilter).contains(m_libraryStuffFilter))
            m_libraryStuffFilter = kAllFilter;
        render();
    });
    connect(m_libraryStuff, &QComboBox::activated, this, [this] {
        m_libraryStuffFilter = m_libraryStuff->currentData().toString();
        render();
    });
    row2->addWidget(labelled(QStringLiteral("大类筛选"), m_libraryStyle, tab), 1);
    row2->addWidget(labelled(QStringLiteral("小类筛选"), m_libraryStuff, tab), 1);
    auto *clearCategory = makeButton(QStringLiteral("清空分类"), QStringLiteral("libraryClearCategory"), std::nullopt, tab);
    connect(clearCategory, &QPushButton::clicked, this, [this] {
        m_libraryStyleFilter = kAllFilter;
        m_libraryStuffFilter = kAllFilter;
        render();
    });
    row2->addWidget(clearCategory);
    column->addLayout(row2);

    auto *scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    m_libraryBody = new QVBoxLayout(body);
    m_libraryBody->setContentsMargins(0, 0, 0, 0);
    m_libraryBody->setSpacing(0);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return tab;
}

QWidget *ProductLibraryPage::buildBatchTab()
{
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    auto *header = new QHBoxLayout;
    header->addWidget(makeTitle(QStringLiteral("产品批量修改"), 17, tab));
    m_batchCount = new QLabel(tab);
    m_batchCount->setObjectName(QStringLiteral("batchCount"));
    m_batchCount->setStyleSheet("color:@grey600;"_qss);
    header->addWidget(m_batchCount);
    header->addStretch(1);
    m_batchRefresh = makeButton(QStringLiteral("刷新列表"), QStringLiteral("batchRefresh"), std::nullopt, tab);
    connect(m_batchRefresh, &QPushButton::clicked, this, [this] { spawnGuarded(loadLibraryProducts()); });
    header->addWidget(m_batchRefresh);
    column->addLayout(header);

    auto *filters = new QHBoxLayout;
    m_batchStyle = makeCombo("batchStyleFilter", tab);
    m_batchStuff = makeCombo("batchStuffFilter", tab);
    connect(m_batchStyle, &QComboBox::activated, this, [this] {
        m_batchStyleFilter = m_batchStyle->currentData().toString();
        m_selectedIds.clear();
        if (!stuffChoices(m_products, m_batchStyleFilter).contains(m_batchStuffFilter))
            m_batchStuffFilter = kAllFilter;
        render();
    });
    connect(m_batchStuff, &QComboBox::activated, this, [this] {
        m_batchStuffFilter = m_batchStuff->currentData().toString();
        m_selectedIds.clear();
        render();
    });
    filters->addWidget(labelled(QStringLiteral("大类筛选"), m_batchStyle, tab), 1);
    filters->addWidget(labelled(QStringLiteral("小类筛选"), m_batchStuff, tab), 1);
    auto *searchBox = new QWidget(tab);
    auto *searchColumn = new QVBoxLayout(searchBox);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->addWidget(searchField(m_batchSearch, "batchSearch", searchBox));
    searchColumn->addWidget(new CaptionText(QStringLiteral("搜索词计入筛选条件"), std::nullopt, searchBox));
    filters->addWidget(searchBox, 2);
    auto *clear = makeButton(QStringLiteral("清空筛选"), QStringLiteral("batchClearFilters"), std::nullopt, tab);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_batchSearch->clear();
        m_batchStyleFilter = kAllFilter;
        m_batchStuffFilter = kAllFilter;
        m_selectedIds.clear();
        render();
    });
    filters->addWidget(clear);
    column->addLayout(filters);

    auto *scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    m_batchBody = new QVBoxLayout(body);
    m_batchBody->setContentsMargins(0, 0, 0, 0);
    m_batchBody->setSpacing(0);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto *form = new QHBoxLayout;
    m_scope = makeCombo("batchScope", tab);
    fillCombo(m_scope, {{QStringLiteral("选中项"), QStringLiteral("selected")}, {QStringLiteral("筛选项"), QStringLiteral("filtered")}}, m_batch.scope);
    m_target = makeCombo("batchTarget", tab);
    fillCombo(m_target, {{QStringLiteral("价格"), QStringLiteral("price")}, {QStringLiteral("精洗价格"), QStringLiteral("adv_price")},
                         {QStringLiteral("洗涤时间"), QStringLiteral("eta_hours")}, {QStringLiteral("状态"), QStringLiteral("status")}},
              m_batch.target);
    m_status = makeCombo("batchStatus", tab);
    fillCombo(m_status, {{QStringLiteral("正常"), QStringLiteral("正常")}, {QStringLiteral("禁用"), QStringLiteral("禁用")}}, m_batch.status);
    m_mode = makeCombo("batchMode", tab);
    fillCombo(m_mode, {{QStringLiteral("增加"), QStringLiteral("increase")}, {QStringLiteral("减少"), QStringLiteral("decrease")},
                       {QStringLiteral("修改为"), QStringLiteral("set")}, {QStringLiteral("恢复默认"), QStringLiteral("reset")}},
              m_batch.mode);
    PosTextFieldOptions valueOptions;
    valueOptions.keyboardType = KeyboardKind::Decimal;
    auto *value = new PosTextField(m_batchValue, valueOptions, tab);
    value->setObjectName(QStringLiteral("batchValue"));
    m_valueType = makeCombo("batchValueType", tab);
    fillCombo(m_valueType, {{QStringLiteral("数值"), QStringLiteral("int")}, {QStringLiteral("%"), QStringLiteral("percent")}}, m_batch.valueType);
    m_round = new PosCheckBox(QStringLiteral("四舍五入"), tab);
    m_round->setObjectName(QStringLiteral("batchRound"));
    m_round->setChecked(m_batch.round);
    m_apply = makeButton(QStringLiteral("执行修改"), QStringLiteral("batchApply"), QColor(pal::cyan800), tab);
    connect(m_scope, &QComboBox::activated, this, [this] { m_batch.scope = m_scope->currentData().toString(); syncBatchForm(); });
    connect(m_target, &QComboBox::activated, this, [this] { m_batch.target = m_target->currentData().toString(); syncBatchForm(); });
    connect(m_status, &QComboBox::activated, this, [this] { m_batch.status = m_status->currentData().toString(); });
    connect(m_mode, &QComboBox::activated, this, [this] {
        m_batch.mode = m_mode->currentData().toString();
        if (m_batch.mode == QLatin1String("set"))
            m_batch.valueType = QStringLiteral("int");
        syncBatchForm();
    });
    connect(m_valueType, &QComboBox::activated, this, [this] { m_batch.valueType = m_valueType->currentData().toString(); });
    connect(m_round, &QCheckBox::toggled, this, [this](bool on) { m_batch.round = on; });
    connect(m_apply, &QPushButton::clicked, this, [this] { spawnGuarded(applyProductBatchEdit()); });
    form->addWidget(labelled(QStringLiteral("范围"), m_scope, tab));
    form->addWidget(labelled(QStringLiteral("目标"), m_target, tab));
    form->addWidget(labelled(QStringLiteral("状态"), m_status, tab));
    form->addWidget(labelled(QStringLiteral("形式"), m_mode, tab));
    m_valueField = labelled(QStringLiteral("数值"), value, tab);
    form->addWidget(m_valueField);
    form->addWidget(labelled(QStringLiteral("类型"), m_valueType, tab));
    form->addWidget(m_round);
    form->addStretch(1);
    form->addWidget(m_apply);
    column->addLayout(form);
    syncBatchForm();
    return tab;
}

void ProductLibraryPage::syncBatchForm()
{
    const bool status = m_batch.target == QLatin1String("status");
    const bool reset = m_batch.mode == QLatin1String("reset");
    m_status->parentWidget()->setVisible(status);
    m_mode->parentWidget()->setVisible(!status);
    m_valueField->setVisible(!status && !reset);
    m_valueType->parentWidget()->setVisible(!status && !reset);
    m_round->setVisible(!status && !reset);
    {
        const QSignalBlocker block(m_valueType);
        m_valueType->setCurrentIndex(std::max(0, m_valueType->findData(m_batch.valueType)));
    }
    m_valueType->setEnabled(m_batch.mode != QLatin1String("set"));
    m_apply->setEnabled(!m_batchRunning);
    m_apply->setText(m_batchRunning ? QStringLiteral("执行中…") : QStringLiteral("执行修改"));
}

Json ProductLibraryPage::libraryFiltered() const
{
    return filterLibraryProducts(m_products, m_sourceFilter, m_libraryStyleFilter, m_libraryStuffFilter, m_librarySearch->text());
}

Json ProductLibraryPage::batchFiltered() const
{
    return filterBatchProducts(m_products, m_batchStyleFilter, m_batchStuffFilter, m_batchSearch->text());
}

void ProductLibraryPage::syncFilterCombos()
{
    fillCombo(m_libraryStyle, choiceEntries(QStringLiteral("全部大类"), m_styles), m_libraryStyleFilter);
    fillCombo(m_libraryStuff, choiceEntries(QStringLiteral("全部小类"), stuffChoices(m_products, m_libraryStyleFilter)),
              m_libraryStuffFilter);
    fillCombo(m_source, {{QStringLiteral("全部"), QStringLiteral("all")}, {QStringLiteral("系统"), QStringLiteral("system")},
                         {QStringLiteral("自添加"), QStringLiteral("custom")}}, m_sourceFilter);
    const QStringList batchStyles = styleChoices(m_products);
    if (!batchStyles.contains(m_batchStyleFilter))
        m_batchStyleFilter = kAllFilter;
    const QStringList batchStuffs = stuffChoices(m_products, m_batchStyleFilter);
    if (!batchStuffs.contains(m_batchStuffFilter))
        m_batchStuffFilter = kAllFilter;
    fillCombo(m_batchStyle, choiceEntries(QStringLiteral("全部大类"), batchStyles), m_batchStyleFilter);
    fillCombo(m_batchStuff, choiceEntries(QStringLiteral("全部小类"), batchStuffs), m_batchStuffFilter);
}

void ProductLibraryPage::render()
{
    syncFilterCombos();
    m_libraryCount->setText(QStringLiteral("共 ") + QString::number(m_products.size())
                            + QStringLiteral(" 个产品（含系统产品与门店自添加）"));
    m_batchCount->setText(QStringLiteral("筛选条件内共 ") + QString::number(batchFiltered().size()) + QStringLiteral(" 个产品"));
    m_refresh->setEnabled(!m_loading);
    m_batchRefresh->setEnabled(!m_loading);
    m_refreshStyles->setEnabled(!m_styleOptionsLoading);
    m_refreshStyles->setText(m_styleOptionsLoading ? QStringLiteral("… 刷新分类") : QStringLiteral("刷新分类"));
    renderLibraryTable();
    renderBatchTable();
    syncBatchForm();
}

void ProductLibraryPage::renderLibraryTable()
{
    clearLayout(m_libraryBody);
    auto retryBox = [this](const QString &name) {
        auto *retry = makeButton(QStringLiteral("重试"), name);
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadLibraryProducts()); });
        return retry;
    };
    if (m_loadError && !m_products.empty()) {
        auto *banner = new QWidget;
        auto *line = new QHBoxLayout(banner);
        auto *text = new QLabel(QStringLiteral("⚠ 加载异常：") + *m_loadError, banner);
        text->setObjectName(QStringLiteral("libraryErrorBanner"));
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet("color:@red700;"_qss);
        line->addWidget(text, 1);
        line->addWidget(retryBox(QStringLiteral("libraryBannerRetry")));
        m_libraryBody->addWidget(banner);
    }
    if (m_loading && m_products.empty()) {
        m_libraryBody->addWidget(new ProgressRing(wpx(32), QColor(pal::cyan800)), 0, Qt::AlignCenter);
        m_libraryBody->addStretch(1);
        return;
    }
    if (m_loadError && m_products.empty()) {
        m_libraryBody->addWidget(makeHint(QStringLiteral("加载失败: ") + *m_loadError, QStringLiteral("libraryError")));
        m_libraryBody->addWidget(retryBox(QStringLiteral("libraryRetry")), 0, Qt::AlignCenter);
        m_libraryBody->addStretch(1);
        return;
    }
    if (m_products.empty()) {
        m_libraryBody->addWidget(makeHint(QStringLiteral("暂无产品，点击右上角\"新增产品\"添加"), QStringLiteral("libraryEmpty")));
        m_libraryBody->addStretch(1);
        return;
    }
    const Json filtered = libraryFiltered();
    if (filtered.empty()) {
        m_libraryBody->addWidget(makeHint(QStringLiteral("无匹配产品"), QStringLiteral("libraryNoMatch")));
        m_libraryBody->addStretch(1);
        return;
    }
    auto addRow = [this](int index, std::function<void(QHBoxLayout *)> fill) {
        auto *row = new QWidget;
        row->setObjectName(index < 0 ? QStringLiteral("libraryHeader") : QStringLiteral("libraryRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(index >= 0 && index % 2 == 1 ? "#libraryRow{background:@greyL975;}"_qss : QString());
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(wpx(8), hpx(6), wpx(8), hpx(6));
        fill(line);
        m_libraryBody->addWidget(row);
    };
    addRow(-1, [](QHBoxLayout *line) {
        const QList<std::tuple<QString, int, CellAlign>> headers{
            {QStringLiteral("序号"), 4, CellAlign::Left}, {QStringLiteral("名称"), 13, CellAlign::Left},
            {QStringLiteral("编码"), 8, CellAlign::Left}, {QStringLiteral("价格"), 8, CellAlign::Right},
            {QStringLiteral("精洗价"), 8, CellAlign::Right}, {QStringLiteral("洗涤时长"), 7, CellAlign::Right},
            {QStringLiteral("大类"), 8, CellAlign::Left}, {QStringLiteral("小类"), 8, CellAlign::Left},
            {QStringLiteral("单位"), 5, CellAlign::Center}, {QStringLiteral("状态"), 6, CellAlign::Center},
            {QStringLiteral("操作"), 9, CellAlign::Center}};
        for (const auto &[text, flex, align] : headers)
            addCell(line, buildTableCell(text, align, true), flex);
    });
    int index = 0;
    for (const Json &product : filtered) {
        addRow(index, [this, &product, index](QHBoxLayout *line) {
            addCell(line, buildTableCell(QString::number(index + 1), CellAlign::Left, false, QColor(pal::grey500)), 4);
            addCell(line, buildTableCell(cellTextOrDash(product, "name"), CellAlign::Left, false, std::nullopt, 2), 13);
            addCell(line, buildTableCell(cellTextOrDash(product, "pccode")), 8);
            addCell(line, buildTableCell(formatMoney(numFromAny(valueAt(product, "price"))), CellAlign::Right), 8);
            addCell(line, buildTableCell(formatMoney(numFromAny(valueAt(product, "adv_price"))), CellAlign::Right), 8);
            addCell(line, buildTableCell(hoursText(valueAt(product, "eta_hours")), CellAlign::Right), 7);
            addCell(line, buildTableCell(cellTextOrDash(product, "style")), 8);
            addCell(line, buildTableCell(cellTextOrDash(product, "stuff")), 8);
            addCell(line, buildTableCell(cellTextOrDash(product, "unit"), CellAlign::Center), 5);
            addCell(line, statusCell(product), 6);
            auto *actions = new QWidget;
            auto *buttons = new QHBoxLayout(actions);
            buttons->setContentsMargins(0, 0, 0, 0);
            auto *edit = makeButton(QStringLiteral("编辑"), QStringLiteral("productEdit"), std::nullopt, actions);
            connect(edit, &QPushButton::clicked, this, [this, product] { spawnGuarded(updateLibraryProduct(product)); });
            buttons->addWidget(edit);
            if (textOrEmptyTrimmed(valueAt(product, "source")) != QLatin1String("system")) {
                auto *remove = makeButton(QStringLiteral("删除"), QStringLiteral("productDelete"), QColor(pal::red700), actions);
                connect(remove, &QPushButton::clicked, this, [this, product] { spawnGuarded(deleteLibraryProduct(product)); });
                buttons->addWidget(remove);
            }
            addCell(line, actions, 9);
        });
        ++index;
    }
    m_libraryBody->addStretch(1);
}

void ProductLibraryPage::renderBatchTable()
{
    clearLayout(m_batchBody);
    if (m_loading && m_products.empty()) {
        m_batchBody->addWidget(new ProgressRing(wpx(32), QColor(pal::cyan800)), 0, Qt::AlignCenter);
        return;
    }
    if (m_loadError && m_products.empty()) {
        m_batchBody->addWidget(makeHint(QStringLiteral("加载失败: ") + *m_loadError, QStringLiteral("batchError")));
        auto *retry = makeButton(QStringLiteral("重试"), QStringLiteral("batchRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadLibraryProducts()); });
        m_batchBody->addWidget(retry, 0, Qt::AlignCenter);
        return;
    }
    if (m_products.empty()) {
        m_batchBody->addWidget(makeHint(QStringLiteral("暂无产品"), QStringLiteral("batchEmpty")));
        return;
    }
    const Json filtered = batchFiltered();
    if (filtered.empty()) {
        m_batchBody->addWidget(makeHint(QStringLiteral("无匹配产品，请调整筛选条件"), QStringLiteral("batchNoMatch")));
        return;
    }
    QStringList filteredIds;
    for (const Json &product : filtered)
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
    all->setCheckState(ticked == 0 ? Qt::Unchecked : ticked == filteredIds.size() ? Qt::Checked : Qt::PartiallyChecked);
    connect(all, &QCheckBox::clicked, this, [this, filteredIds, ticked] {
        if (ticked == 0)
            for (const QString &id : filteredIds)
                m_selectedIds.insert(id);
        else
            for (const QString &id : filteredIds)
                m_selectedIds.remove(id);
        QTimer::singleShot(0, this, [this] { render(); });
    });
    headerLine->addWidget(all);
    const QList<std::tuple<QString, int, CellAlign>> headers{
        {QStringLiteral("名称"), 13, CellAlign::Left}, {QStringLiteral("编码"), 8, CellAlign::Left},
        {QStringLiteral("价格"), 8, CellAlign::Right}, {QStringLiteral("精洗价"), 8, CellAlign::Right},
        {QStringLiteral("洗涤时长"), 7, CellAlign::Right}, {QStringLiteral("大类"), 8, CellAlign::Left},
        {QStringLiteral("小类"), 8, CellAlign::Left}, {QStringLiteral("状态"), 6, CellAlign::Center}};
    for (const auto &[text, flex, align] : headers)
        addCell(headerLine, buildTableCell(text, align, true), flex);
    m_batchBody->addWidget(header);
    int index = 0;
    for (const Json &product : filtered) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("batchRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        if (index % 2 == 1)
            row->setStyleSheet("#batchRow{background:@greyL975;}"_qss);
        auto *line = new QHBoxLayout(row);
        const QString id = productIdText(product).value_or(QString());
        auto *tick = new PosCheckBox;
        tick->setObjectName(QStringLiteral("batchRowCheck"));
        tick->setChecked(m_selectedIds.contains(id));
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                m_selectedIds.insert(id);
            else
                m_selectedIds.remove(id);
            QTimer::singleShot(0, this, [this] { render(); });
        });
        line->addWidget(tick);
        addCell(line, buildTableCell(cellTextOrDash(product, "name")), 13);
        addCell(line, buildTableCell(cellTextOrDash(product, "pccode")), 8);
        addCell(line, buildTableCell(formatMoney(numFromAny(valueAt(product, "price"))), CellAlign::Right), 8);
        addCell(line, buildTableCell(formatMoney(numFromAny(valueAt(product, "adv_price"))), CellAlign::Right), 8);
        addCell(line, buildTableCell(hoursText(valueAt(product, "eta_hours")), CellAlign::Right), 7);
        addCell(line, buildTableCell(cellTextOrDash(product, "style")), 8);
        addCell(line, buildTableCell(cellTextOrDash(product, "stuff")), 8);
        addCell(line, statusCell(product), 6);
        m_batchBody->addWidget(row);
        ++index;
    }
    m_batchBody->addStretch(1);
}

QCoro::Task<> ProductLibraryPage::loadLibraryProducts()
{
    QPointer<ProductLibraryPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!m_env.hasShop()) {
        m_loading = false;
        m_products = Json::array();
        m_loadError = QStringLiteral("未选择门店");
        render();
        emit productsLoaded();
        co_return;
    }
    m_loading = true;
    m_loadError.reset();
    render();
    try {
        CatalogueAdminApi api(m_env.client);
        auto task = api.listLibraryProducts();
        Json products = co_await task;
        if (!self)
            co_return;
        m_products = std::move(products);
        m_loading = false;
        QSet<QString> loadedIds;
        for (const Json &product : m_products)
            if (auto id = productIdText(product))
                loadedIds.insert(*id);
        m_selectedIds.intersect(loadedIds);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_loading = false;
        m_loadError = exceptionText(error);
        if (overlay)
            overlay->showToast(QStringLiteral("加载产品库失败"));
    }
    render();
    emit productsLoaded();
}

QCoro::Task<> ProductLibraryPage::loadStyleOptions(bool force)
{
    QPointer<ProductLibraryPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    m_styleOptionsLoading = true;
    render();
    try {
        if (!m_env.catalogue)
            throw std::runtime_error("catalogue unavailable");
        CatalogNotifier &catalog = m_env.catalogue->catalogProvider();
        if (force)
            catalog.invalidate();
        auto future = catalog.future();
        const CatalogAttributes attributes = co_await future;
        if (!self)
            co_return;
        const ProductStyleOptions options = buildProductStyleOptions(attributes.categories);
        m_styles = options.styles;
        m_stuffsByStyle = options.stuffsByStyle;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        showFailure(overlay, QStringLiteral("加载款式分类失败: "), error);
    }
    m_styleOptionsLoading = false;
    render();
    emit styleOptionsLoaded();
}

QCoro::Task<std::optional<ProductEditResult>> ProductLibraryPage::openProductEdit(bool isNew, std::optional<Json> product)
{
    auto *page = new ProductEditPage(isNew, std::move(product), m_styles, m_stuffsByStyle);
    auto pushed = Overlay::forPages(this)->showPage(page);
    const std::any answer = co_await pushed;
    if (auto *result = std::any_cast<ProductEditResult>(&answer))
        co_return *result;
    co_return std::nullopt;
}

QCoro::Task<bool> ProductLibraryPage::runProductRequest(QCoro::Task<> call, QString failureText, QString successText)
{
    QPointer<Overlay> overlay = Overlay::of(this);
    overlay->showLoading(QStringLiteral("正在提交..."));
    try {
        co_await std::move(call);
    } catch (const std::exception &error) {
        showFailure(overlay, failureText + QStringLiteral(": "), error, LoadingLayer::hidden);
        co_return false;
    }
    if (overlay) {
        overlay->hideLoading();
        overlay->showToast(successText);
    }
    co_return true;
}

QCoro::Task<> ProductLibraryPage::reloadLibraryAfterChange()
{
    QPointer<ProductLibraryPage> self(this);
    AdminEnv env = m_env;
    QPointer<Overlay> overlay = Overlay::of(this);
    try {
        if (self) {
            auto load = self->loadLibraryProducts();
            co_await load;
        }
        env.bumpProductsVersion();
    } catch (...) {
        if (overlay)
            overlay->showToast(QStringLiteral("操作成功，但刷新列表失败，请手动刷新"));
    }
}

QCoro::Task<> ProductLibraryPage::createLibraryProduct()
{
    QPointer<ProductLibraryPage> self(this);
    auto opened = openProductEdit(true, std::nullopt);
    const auto result = co_await opened;
    if (!result || !self)
        co_return;
    if (!m_env.hasShop()) {
        Overlay::of(this)->showToast(QStringLiteral("未选择门店"));
        co_return;
    }
    CatalogueAdminApi api(m_env.client);
    auto run = runProductRequest(api.createLibraryProduct(productBody(*result)), QStringLiteral("新增产品失败"),
                                 QStringLiteral("新增产品成功"));
    const bool ok = co_await run;
    if (ok && self) {
        auto reload = self->reloadLibraryAfterChange();
        co_await reload;
    }
}

QCoro::Task<> ProductLibraryPage::updateLibraryProduct(Json product)
{
    QPointer<ProductLibraryPage> self(this);
    auto opened = openProductEdit(false, product);
    const auto result = co_await opened;
    if (!result || !self)
        co_return;
    Overlay *overlay = Overlay::of(this);
    if (!m_env.hasShop()) {
        overlay->showToast(QStringLiteral("未选择门店"));
        co_return;
    }
    const QString id = productIdText(product).value_or(QString());
    if (id.trimmed().isEmpty()) {
        overlay->showToast(QStringLiteral("缺少产品 ID，无法更新"));
        co_return;
    }
    CatalogueAdminApi api(m_env.client);
    auto run = runProductRequest(api.updateLibraryProduct(id, productBody(*result)), QStringLiteral("更新产品失败"),
                                 QStringLiteral("更新产品成功"));
    const bool ok = co_await run;
    if (ok && self) {
        auto reload = self->reloadLibraryAfterChange();
        co_await reload;
    }
}

QCoro::Task<> ProductLibraryPage::deleteLibraryProduct(Json product)
{
    QPointer<ProductLibraryPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    ConfirmOptions options;
    options.title = QStringLiteral("确认删除");
    options.text = QStringLiteral("确定要删除产品「") + textOrEmptyTrimmed(valueAt(product, "name")) + QStringLiteral("」吗？\n\n已产生过订单的产品无法删除。");
    options.confirmText = QStringLiteral("删除");
    options.destructive = true;
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes || !self)
        co_return;
    const QString id = productIdText(product).value_or(QString());
    if (id.trimmed().isEmpty()) {
        overlay->showToast(QStringLiteral("缺少产品信息"));
        co_return;
    }
    overlay->showLoading(QStringLiteral("正在删除..."));
    try {
        CatalogueAdminApi api(m_env.client);
        auto task = api.deleteLibraryProduct(id);
        co_await task;
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("删除失败: "), error, LoadingLayer::hidden);
        co_return;
    }
    if (overlay) {
        overlay->hideLoading();
        overlay->showToast(QStringLiteral("删除成功"));
    }
    if (self) {
        auto reload = self->reloadLibraryAfterChange();
        co_await reload;
    }
}

QCoro::Task<> ProductLibraryPage::applyProductBatchEdit()
{
    QPointer<ProductLibraryPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_batchRunning)
        co_return;
    if (!m_env.hasShop()) {
        overlay->showToast(QStringLiteral("未选择门店"));
        co_return;
    }
    m_batch.value = m_batchValue->text();
    const Json filtered = batchFiltered();
    if (m_batch.scope == QLatin1String("selected") && m_selectedIds.isEmpty()) {
        overlay->showToast(QStringLiteral("请先勾选产品"));
        co_return;
    }
    if (m_batch.scope == QLatin1String("filtered") && filtered.empty()) {
        overlay->showToast(QStringLiteral("当前筛选条件下没有产品"));
        co_return;
    }
    if (auto failure = validateBatchValue(m_batch)) {
        overlay->showToast(*failure);
        co_return;
    }
    QStringList selected(m_selectedIds.begin(), m_selectedIds.end());
    selected.sort();
    const int count = m_batch.scope == QLatin1String("selected") ? static_cast<int>(selected.size()) : static_cast<int>(filtered.size());
    ConfirmOptions options;
    options.title = QStringLiteral("确认执行批量修改？");
    options.text = describeProductBatchEdit(m_batch) + QStringLiteral("：将修改 ") + QString::number(count) + QStringLiteral(" 个产品");
    options.confirmText = QStringLiteral("确认执行");
    options.dialog.tag = QStringLiteral("batchConfirm");
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes || !self)
        co_return;
    const Json body = buildBatchBody(m_batch, selected, m_batchStyleFilter, m_batchStuffFilter, m_batchSearch->text());
    m_batchRunning = true;
    syncBatchForm();
    ScreenBusy busy(this, m_batchRunning, [this] { syncBatchForm(); });
    overlay->showLoading(QStringLiteral("正在执行..."));
    try {
        CatalogueAdminApi api(m_env.client);
        auto task = api.batchUpdateLibraryProducts(body);
        const Json answer = co_await task;
        if (overlay) {
            overlay->hideLoading();
            const Json &updated = valueAt(answer, "updated_count");
            const QString n = updated.is_null() ? QString::number(count) : textFormOf(updated).value_or(QString());
            overlay->showToast(QStringLiteral("已修改 ") + n + QStringLiteral(" 个产品"));
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("执行失败: "), error, LoadingLayer::hidden);
        if (busy.end())
            emit batchFinished();
        co_return;
    }
    if (!busy.end())
        co_return;
    auto reload = reloadLibraryAfterChange();
    co_await reload;
    if (self)
        emit batchFinished();
}
