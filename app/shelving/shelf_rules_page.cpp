/*
 * Shows the shelf rules of the current shop in a table and lets the user add, edit and delete
 * them. One state object feeds the display: the loaders and savers change it and then call render,
 * which redraws the page from it. The editor is a dialog with its own draft; it checks the draft
 * and hands back a rule map, which the page sends to the service. Server calls are coroutines, and
 * since the page may be destroyed while one is suspended, its members are used after a wait only
 * once a guarded pointer has been tested.
 */
#include "shelving/shelf_rules_page.h"

#include "backoffice/backoffice_widgets.h"
#include "catalogue/catalog_providers.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "shelving/shelf_service.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The shape shared by the page's add button and the editor's cancel and save buttons; the callers
// add the colours.
FlatButtonStyle flat(const ShelfSizes &sizes)
{
    return FlatButtonStyle().padding(6, 14).radius(sizes.corner(6)).font(sizes.button());
}

// Reads a flag just as ShelfRuleDraft::fromRule does, so the table and the editor agree: a rule
// without "enabled" shows as enabled in both.
bool ruleFlag(const Json &rule, const char *key)
{
    const Json *value = fieldAt(rule, key);
    return !value || !(value->is_boolean() && !value->get<bool>());
}

QString orDash(const QString &text, const QString &dash)
{
    return text.isEmpty() ? dash : text;
}

} // namespace

// Builds the lasting widgets once, draws the first state and starts the initial loads. Later
// redraws replace only the content of m_area and update the texts and enabled states of the rest.
// The shop, the elder mode notifier and the catalogue are each tested for null before use; the
// service is not.
ShelfRulesPage::ShelfRulesPage(ShelfService *service, CurrentShopProvider *shop, CatalogNotifier *catalog,
                               const ElderModeNotifier *elder, QWidget *parent)
    : QWidget(parent), m_service(service), m_elder(elder), m_shop(shop), m_catalog(catalog)
{
    setObjectName(QStringLiteral("shelfRulesPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(20), hpx(14), wpx(20), hpx(14));
    column->setSpacing(hpx(10));
    auto *header = new QHBoxLayout;
    m_title = namedLabel(QStringLiteral("rulesTitle"), QStringLiteral("格架分配规则"), this);
    header->addWidget(m_title);
    m_shopName = namedLabel(QStringLiteral("rulesShopName"), QString(), this);
    header->addWidget(m_shopName);
    header->addStretch();
    m_refreshOptions = new QToolButton(this);
    m_refreshOptions->setObjectName(QStringLiteral("refreshOptions"));
    m_refreshOptions->setToolTip(QStringLiteral("刷新分类"));
    connect(m_refreshOptions, &QToolButton::clicked, this, [this] { spawnGuarded(loadStyleStuffOptions(true)); });
    header->addWidget(m_refreshOptions);
    m_refreshRules = new QToolButton(this);
    m_refreshRules->setObjectName(QStringLiteral("refreshRules"));
    m_refreshRules->setToolTip(QStringLiteral("刷新列表"));
    m_refreshRules->setText(QStringLiteral("⟳"));
    connect(m_refreshRules, &QToolButton::clicked, this, [this] { spawnGuarded(loadShelfRules()); });
    header->addWidget(m_refreshRules);
    m_add = new QPushButton(QStringLiteral("新增规则"), this);
    m_add->setObjectName(QStringLiteral("addRule"));
    connect(m_add, &QPushButton::clicked, this, [this] { spawnGuarded(openShelfRuleEditor()); });
    header->addWidget(m_add);
    column->addLayout(header);
    m_banner = namedLabel(QStringLiteral("overlapBanner"), QString(), this);
    column->addWidget(m_banner);
    m_area = new QVBoxLayout;
    column->addLayout(m_area, 1);
    // A shop change redraws the state already held, which brings the new shop name into the
    // header.
    if (m_shop)
        connect(m_shop, &CurrentShopProvider::changed, this, &ShelfRulesPage::render);
    // Both calls are needed: applySizes restyles the widgets that last, and render rebuilds the
    // table, whose fonts and row heights are fixed when it is built.
    if (m_elder)
        connect(m_elder, &ElderModeNotifier::changed, this, [this] {
            applySizes();
            render();
        });
    // This must follow the creation of the labels and buttons, because it sets style sheets on
    // them through their member pointers.
    applySizes();
    render();
    QPointer<ShelfRulesPage> self(this);
    // The lambda captures nothing and takes the page as a parameter. Parameters are copied into
    // the coroutine's frame, while captures would live in the lambda object, which is gone at the
    // end of this statement, long before the loads finish.
    spawnGuarded([](QPointer<ShelfRulesPage> page) -> QCoro::Task<> {
        auto options = page->loadStyleStuffOptions(false);
        co_await options;
        // The rules load starts only after the options load has ended, and the page may have been
        // closed in between.
        if (!page)
            co_return;
        auto rules = page->loadShelfRules();
        co_await rules;
        if (page) {
            // The flag is set before the extra signal, so a listener to rendered can tell the
            // finished opening from the earlier redraws.
            page->m_opened = true;
            emit page->rendered();
        }
    }(self));
}

ShelfSizes ShelfRulesPage::sizes() const { return ShelfSizes::of(m_elder.data()); }

// Puts the current sizes on the widgets that outlive a redraw. It runs at construction and again
// when the elder mode changes, so it sets whole style sheets instead of adding to the present
// ones.
void ShelfRulesPage::applySizes()
{
    const ShelfSizes sizes = this->sizes();
    setStyleSheet(sizes.rootSheet());
    m_title->setStyleSheet("font-weight:bold;font-size:%1px;"_qss.arg(sizes.title()));
    m_shopName->setStyleSheet((sizes.large ? "color:@grey800;"_qss : "color:@grey600;"_qss));
    const QString icon = QStringLiteral("QToolButton{font-size:%1px;}").arg(sizes.text(16, 24));
    // The casts give the braced list one common element type, which the loop needs because the
    // buttons are of different classes.
    for (QWidget *control : {static_cast<QWidget *>(m_refreshOptions), static_cast<QWidget *>(m_refreshRules),
                             static_cast<QWidget *>(m_add)})
        fitControl(control, sizes);
    m_refreshOptions->setStyleSheet(icon);
    m_refreshRules->setStyleSheet(icon);
    m_add->setStyleSheet(flat(sizes).colors(pal::teal600).sheet());
    m_banner->setStyleSheet("background:@orange50;color:@orange800;padding:6px 10px;border-radius:%1px;"_qss.arg(sizes.corner(6)));
}

// Fetches the rules and replaces the list and its overlap marks together. The opening, the refresh
// and retry buttons, and a completed update or deletion all come through here. It handles standard
// exceptions itself, so a caller that awaits it does not see a failed fetch as its own failure.
QCoro::Task<> ShelfRulesPage::loadShelfRules()
{
    QPointer<ShelfRulesPage> self(this);
    // Without a shop no request is sent. The message reaches the main area only while the list is
    // empty, since render prefers rules that are already there.
    if (!m_shop || m_shop->shopId().isEmpty()) {
        m_state.noCurrentShop();
        render();
        co_return;
    }
    // Drawing the loading state before the wait disables the refresh button until the answer or
    // the error arrives.
    m_state.requestStarted();
    render();
    // The overlay is looked up while the page surely exists and is held separately, so a failure
    // can still be reported after the page has gone.
    QPointer<Overlay> overlay = Overlay::of(this);
    try {
        auto fetching = m_service->fetchShelfRules();
        const Json fetched = co_await fetching;
        Json rules = Json::array();
        // Elements that are not objects are dropped before the overlap check, so the marked
        // indexes match the rows of the table. Filtering afterwards would shift the highlight:
        // with a null at index 0, the rule at index 1 moves to row 0.
        for (const Json &rule : fetched)
            if (rule.is_object())
                rules.push_back(rule);
        if (!self)
            co_return;
        // The marks must be computed first, because the next call moves the list away.
        markOverlappingRules(m_state, rules);
        m_state.rulesArrived(std::move(rules));
        render();
    } catch (const std::exception &error) {
        // Only the state change depends on the page; the message below is shown whether or not it
        // is still there.
        if (self) {
            m_state.requestFailed(exceptionText(error));
            render();
        }
        showFailure(overlay, QStringLiteral("获取规则失败: "), error);
    }
}

// Refreshes the style and stuff choices for the editor. Without a catalogue it just raises and
// drops the loading flag and leaves the choices alone.
QCoro::Task<> ShelfRulesPage::loadStyleStuffOptions(bool force)
{
    QPointer<ShelfRulesPage> self(this);
    m_state.optionsLoading = true;
    render();
    try {
        if (m_catalog) {
            // The catalogue is invalidated before its future is requested, so that a forced
            // refresh does not settle for the earlier result.
            if (force)
                m_catalog->invalidate();
            auto reading = m_catalog->future();
            const CatalogAttributes catalog = co_await reading;
            if (self) {
                const StyleStuffOptions options = buildStyleStuffOptions(catalog.categories);
                m_state.styles = options.styles;
                m_state.stuffsByStyle = options.stuffsByStyle;
            }
        }
    } catch (const std::exception &error) {
        // The old choices stay; the editor still opens.
        debugConsole(QStringLiteral("[ShelfRules] categories: ") + exceptionText(error));
    }
    // This stands after the try block so that success and failure both end the loading state.
    // Otherwise the category button would stay disabled after an error.
    if (self) {
        m_state.optionsLoading = false;
        render();
    }
}

// Opens the editor and saves what it returns. No rule means a new one, and the same optional later
// tells saveShelfRule whether to create or update.
QCoro::Task<> ShelfRulesPage::openShelfRuleEditor(std::optional<Json> rule)
{
    QPointer<ShelfRulesPage> self(this);
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    // The editor takes the choices by value, so a category refresh that finishes while the dialog
    // is open does not change its lists.
    auto *editor = new ShelfRuleEditor(rule, m_state.styles, m_state.stuffsByStyle, nullptr, sizes());
    auto shown = overlay->showDialogFor<Json>(editor);
    const std::optional<Json> result = co_await shown;
    // Closing the dialog without a value, as the cancel button does, gives no result and nothing
    // is sent.
    if (!result || !self)
        co_return;
    auto saving = saveShelfRule(rule, *result);
    co_await saving;
}

// Sends a checked rule to the service. The parameters are taken by value because the coroutine
// goes on using them after it has been suspended, when the caller's objects may be gone. An update
// is followed by a full reload, whereas a creation appends the returned rule to the list in hand.
QCoro::Task<> ShelfRulesPage::saveShelfRule(std::optional<Json> editedRule, Json result)
{
    QPointer<ShelfRulesPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!m_shop || m_shop->shopId().isEmpty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("请先选择门店"));
        co_return;
    }
    try {
        if (editedRule) {
            // The id comes from the rule that was opened, since the map built by the editor holds
            // only the input fields.
            auto updating = m_service->updateShelfRule(textAt(*editedRule, "id"), result);
            co_await updating;
            if (overlay)
                overlay->showToast(QStringLiteral("更新成功"));
            // The toast and the page are tested separately: the user hears of the success even if
            // the page was closed during the request.
            if (self) {
                auto reloading = loadShelfRules();
                co_await reloading;
            }
        } else {
            auto creating = m_service->createShelfRule(result);
            const Json created = co_await creating;
            if (overlay)
                overlay->showToast(QStringLiteral("创建成功"));
            if (self) {
                // The new rule is added to a copy, the marks are computed on that copy and only
                // then is it stored, so indexes and rows stay in step. Suppose rule 0 covers 100
                // to 200 and the new rule 1 covers 150 to 250: both rows turn orange without
                // another fetch.
                Json rules = m_state.rules;
                rules.push_back(created);
                markOverlappingRules(m_state, rules);
                m_state.rules = std::move(rules);
                render();
            }
        }
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("操作失败: "), error);
    }
}

// Asks before deleting. The rule is held by value, so the answer applies to the rule named in the
// question even if the list is reloaded while the dialog is open.
QCoro::Task<> ShelfRulesPage::confirmDeleteShelfRule(Json rule)
{
    QPointer<ShelfRulesPage> self(this);
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("⚠ 确认删除规则「") + textAt(rule, "name") + QStringLiteral("」？");
    options.text = QStringLiteral("删除后不可恢复");
    options.confirmText = QStringLiteral("确认删除");
    options.destructive = true;
    auto asking = overlay->showConfirmDialog(options);
    const bool yes = co_await asking;
    if (!yes || !self)
        co_return;
    auto deleting = deleteShelfRule(std::move(rule));
    co_await deleting;
}

// Removes the rule on the server first and touches the page only afterwards, by reloading. There
// is no local removal to undo when the request fails.
QCoro::Task<> ShelfRulesPage::deleteShelfRule(Json rule)
{
    QPointer<ShelfRulesPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    try {
        auto removing = m_service->removeShelfRule(textAt(rule, "id"));
        co_await removing;
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("删除失败: "), error);
        // Leaving here keeps the success toast and the reload from following a failed deletion.
        co_return;
    }
    if (overlay)
        overlay->showToast(QStringLiteral("删除成功"));
    if (self) {
        auto reloading = loadShelfRules();
        co_await reloading;
    }
}

// Redraws everything that depends on the state and emits rendered at the end. The main area shows
// one of four things: a loading mark, an error with a retry button, a placeholder or the table.
// The first three need an empty list, so a running or failed refresh leaves existing rules
// visible.
void ShelfRulesPage::render()
{
    // The value is tested as well as the id because the next line reads the name through it.
    const bool hasShop = m_shop && m_shop->value() && !m_shop->shopId().isEmpty();
    m_shopName->setText(QStringLiteral("门店：") + (hasShop ? m_shop->value()->name : QStringLiteral("未选择门店")));
    m_refreshOptions->setEnabled(!m_state.optionsLoading);
    m_refreshOptions->setText(m_state.optionsLoading ? QStringLiteral("…") : QStringLiteral("☰"));
    m_refreshRules->setEnabled(!m_state.loading);
    const QString banner = m_state.overlapBanner();
    m_banner->setText(QStringLiteral("⚠ ") + banner);
    m_banner->setVisible(!banner.isEmpty());
    // The old content has to go first; otherwise each redraw would add another table below the
    // last.
    clearLayout(m_area);
    const bool empty = m_state.rules.empty();
    if (m_state.loading && empty) {
        m_area->addWidget(plainLabel(QStringLiteral("…"), this), 1, Qt::AlignCenter);
    } else if (m_state.error && empty) {
        auto *box = new QWidget(this);
        auto *rows = new QVBoxLayout(box);
        rows->addWidget(namedLabel(QStringLiteral("rulesError"), QStringLiteral("加载失败: ") + *m_state.error, box,
                                   "color:@red700;"_qss), 0, Qt::AlignCenter);
        auto *retry = new QPushButton(QStringLiteral("重试"), box);
        retry->setObjectName(QStringLiteral("retryRules"));
        fitControl(retry, sizes());
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadShelfRules()); });
        rows->addWidget(retry, 0, Qt::AlignCenter);
        m_area->addWidget(box, 1, Qt::AlignCenter);
    } else if (empty) {
        m_area->addWidget(namedLabel(QStringLiteral("rulesPlaceholder"),
                                     QStringLiteral("▦ 暂无规则，点击\"新增规则\"创建"), this, "color:@grey600;"_qss),
                          1, Qt::AlignCenter);
    } else {
        m_area->addWidget(buildTable(), 1);
    }
    emit rendered();
}

// Builds a new scrollable table from the current rules. The helper lambdas capture local variables
// by reference, which works because they are called only within this method; the click handlers
// outlive it and therefore hold copies.
QWidget *ShelfRulesPage::buildTable()
{
    const ShelfSizes sizes = this->sizes();
    const auto cell = [&sizes](const QString &text, CellAlign align = CellAlign::Left, bool header = false,
                               std::optional<QColor> color = std::nullopt) {
        return reportCell(text, align, header, color, 1, sizes.body());
    };
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("rulesTable"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Adds one row and lets the caller fill its cells. The header passes -1, which is used neither
    // for its name nor for its colour, since the header flag is tested first.
    const auto addRow = [&](int index, bool header, const std::function<void(QHBoxLayout *)> &fill) {
        auto *row = new QWidget(content);
        row->setObjectName(header ? QStringLiteral("rulesHeader") : QStringLiteral("ruleRow_%1").arg(index));
        row->setFixedHeight(sizes.height(44, 60));
        QString fillColor = QStringLiteral("white");
        // The order of the tests sets the priority: a rule at index 3 that overlaps another is
        // orange, and only without an overlap does its odd index make it grey.
        if (header)
            fillColor = QString(pal::grey100);
        else if (m_state.overlappingRules.contains(index))
            fillColor = QString(pal::orange50);
        else if (index % 2 == 1)
            fillColor = QString(pal::grey50);
        // The selector names this row alone, so the background is not inherited as a style by the
        // labels and buttons inside it.
        row->setStyleSheet(QStringLiteral("#%1{background:%2;}").arg(row->objectName(), fillColor));
        row->setAttribute(Qt::WA_StyledBackground);
        auto *cells = new QHBoxLayout(row);
        cells->setContentsMargins(wpx(8), 0, wpx(8), 0);
        fill(cells);
        rows->addWidget(row);
    };
    addRow(-1, true, [&cell](QHBoxLayout *cells) {
        // The numbers are the column weights. The rule rows below repeat 4, 10, 7, 8, 8, 8, 5, 5,
        // 7 in the same order, and header and rows line up only while both lists agree.
        const std::pair<const char *, int> heads[] = {{"序号", 4}, {"规则名称", 10}, {"简称", 7}, {"格架范围", 8},
                                                      {"大类(style)", 8}, {"小类(stuff)", 8}, {"状态", 5},
                                                      {"分配格架", 5}, {"操作", 7}};
        for (const auto &[text, flex] : heads) {
            const QString title = QString::fromUtf8(text);
            // Centred columns are picked by their title, so a changed title has to be changed here
            // too to stay centred above its cells.
            const bool centred = title == QStringLiteral("格架范围") || title == QStringLiteral("状态") ||
                                 title == QStringLiteral("分配格架") || title == QStringLiteral("操作");
            addCell(cells, cell(title, centred ? CellAlign::Center : CellAlign::Left, true), flex);
        }
    });
    int index = 0;
    for (const Json &rule : m_state.rules) {
        // The index from 0 is used for the overlap lookup and the object names; the first column
        // shows it plus one, so the rule at place 0 reads as 1.
        const int place = index++;
        addRow(place, false, [this, &rule, place, &cell, &sizes](QHBoxLayout *cells) {
            const bool enabled = ruleFlag(rule, "enabled");
            const bool autoAssign = ruleFlag(rule, "auto_assign");
            addCell(cells, cell(QString::number(place + 1)), 4);
            addCell(cells, cell(textAt(rule, "name")), 10);
            addCell(cells, cell(orDash(textAt(rule, "short_name"), QStringLiteral("-"))), 7);
            // Bounds appear only for rules that assign numbers, for example "100 ~ 200". The
            // editor refuses a range when automatic assignment is off, so there is normally
            // nothing to show for the others.
            const QString range = autoAssign ? QStringLiteral("%1 ~ %2")
                                                   .arg(wholeAt(rule, "position_start"))
                                                   .arg(wholeAt(rule, "position_end"))
                                             : QStringLiteral("未分配");
            addCell(cells, cell(range, CellAlign::Center), 8);
            // A missing style or stuff means the rule does not limit it, so the cell says so
            // instead of showing a dash.
            addCell(cells, cell(orDash(textAt(rule, "style"), QStringLiteral("(不限)"))), 8);
            addCell(cells, cell(orDash(textAt(rule, "stuff"), QStringLiteral("(不限)"))), 8);
            addCell(cells,
                    cell(enabled ? QStringLiteral("启用") : QStringLiteral("禁用"), CellAlign::Center, false,
                                   QColor(enabled ? pal::green600 : pal::grey500)),
                    5);
            addCell(cells,
                    cell(autoAssign ? QStringLiteral("是") : QStringLiteral("否"), CellAlign::Center, false,
                                   QColor(autoAssign ? pal::teal600 : pal::orange800)),
                    5);
            auto *actions = new QWidget;
            auto *buttons = new QHBoxLayout(actions);
            buttons->setContentsMargins(0, 0, 0, 0);
            auto *edit = new QPushButton(QStringLiteral("编辑"), actions);
            edit->setObjectName(QStringLiteral("editRule_%1").arg(place));
            edit->setStyleSheet("QPushButton{border:none;color:@blue500;font-size:%1px;}"_qss.arg(sizes.button()));
            auto *remove = new QPushButton(QStringLiteral("删除"), actions);
            remove->setObjectName(QStringLiteral("deleteRule_%1").arg(place));
            remove->setStyleSheet("QPushButton{border:none;color:@red600;font-size:%1px;}"_qss.arg(sizes.button()));
            // Each handler keeps its own copy of the rule. A reference would point into
            // m_state.rules, which the next load replaces.
            connect(edit, &QPushButton::clicked, this, [this, rule] { spawnGuarded(openShelfRuleEditor(rule)); });
            connect(remove, &QPushButton::clicked, this, [this, rule] { spawnGuarded(confirmDeleteShelfRule(rule)); });
            buttons->addWidget(edit);
            buttons->addWidget(remove);
            addCell(cells, actions, 7);
        });
    }
    // The stretch takes the spare height, so a short list stays at the top instead of spreading
    // its rows.
    rows->addStretch();
    scroll->setWidget(content);
    return scroll;
}

// A labelled button with a list of choices that unfolds below it in the same column, so opening it
// pushes the following widgets down. The options are built once and the panel is only shown or
// hidden. The chosen value belongs to the owner, which learns of a choice through the callback.
LabeledDropdown::LabeledDropdown(QString label, std::optional<QString> value, QList<DropdownOption> options,
                                 std::function<void(std::optional<QString>)> onChanged, QWidget *parent, ShelfSizes sizes)
    : QWidget(parent), m_label(std::move(label)), m_value(std::move(value)), m_options(std::move(options)),
      m_onChanged(std::move(onChanged))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(4));
    column->addWidget(plainLabel(m_label, this, (sizes.large ? "color:@grey800;"_qss : "color:@grey600;"_qss)));
    m_box = new QPushButton(this);
    m_box->setObjectName(QStringLiteral("dropdownBox"));
    m_box->setStyleSheet("QPushButton{text-align:left;padding:6px 10px;border:1px solid @grey300;border-radius:%1px;background:white;font-size:%2px;}"_qss
                             .arg(sizes.corner(6))
                             .arg(sizes.body()));
    fitControl(m_box, sizes);
    connect(m_box, &QPushButton::clicked, this, &LabeledDropdown::toggle);
    column->addWidget(m_box);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(hpx(200)); // the design size, scaled in both modes
    scroll->setFrameShape(QFrame::StyledPanel);
    m_panel = scroll;
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < m_options.size(); ++i) {
        auto *option = new QPushButton(m_options[i].label, list);
        option->setObjectName(QStringLiteral("option_%1").arg(i));
        // Two empty optionals compare equal, so the entry without a value is highlighted when
        // nothing is chosen.
        const bool current = m_options[i].value == m_value;
        option->setStyleSheet((current ? "QPushButton{text-align:left;border:none;padding:6px 10px;color:@teal600;font-weight:bold;background:@teal50;font-size:%1px;}"_qss
                                       : "QPushButton{text-align:left;border:none;padding:6px 10px;font-size:%1px;}"_qss)
                                  .arg(sizes.body()));
        fitControl(option, sizes);
        // The index is captured by value, because the loop variable is gone by the time of a
        // click.
        connect(option, &QPushButton::clicked, this, [this, i] { choose(i); });
        rows->addWidget(option);
    }
    scroll->setWidget(list);
    column->addWidget(m_panel);
    render();
}

// A value that is not among the options shows as "不限", for instance a stored style whose category
// no longer exists. This affects the text only; m_value is not changed.
QString LabeledDropdown::shownText() const
{
    for (const DropdownOption &option : m_options)
        if (option.value == m_value)
            return option.label;
    return QStringLiteral("不限");
}

void LabeledDropdown::toggle()
{
    m_open = !m_open;
    render();
}

// Closes the panel before reporting the choice, so that no member is used once the callback has
// run. m_value stays as it was: the new choice becomes visible when the owner builds a fresh box
// with it.
void LabeledDropdown::choose(int index)
{
    m_open = false;
    render();
    if (index >= 0 && index < m_options.size() && m_onChanged)
        m_onChanged(m_options[index].value); // may rebuild the editor, and this box with it
}

// Text and panel both follow m_open, so the arrow always matches what is shown.
void LabeledDropdown::render()
{
    m_box->setText(shownText() + (m_open ? QStringLiteral("  ▲") : QStringLiteral("  ▼")));
    m_panel->setVisible(m_open);
}

// Builds the form around m_draft, which starts from the edited rule or from the defaults. Text
// fields and check boxes write into it on every change, and the dropdowns do so through their
// callbacks, so validation can read the draft alone without asking any widget.
ShelfRuleEditor::ShelfRuleEditor(std::optional<Json> rule, QStringList styles,
                                 QHash<QString, QStringList> stuffsByStyle, QWidget *parent, ShelfSizes sizes)
    : QWidget(parent), m_draft(rule ? ShelfRuleDraft::fromRule(*rule) : ShelfRuleDraft()), m_editing(rule.has_value()),
      m_sizes(sizes), m_styles(std::move(styles)), m_stuffsByStyle(std::move(stuffsByStyle))
{
    setObjectName(QStringLiteral("shelfRuleEditor"));
    // A subclass of QWidget does not paint a style sheet background by itself; this attribute
    // makes the white, rounded box appear.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(m_sizes.width(460, 600));
    setStyleSheet(m_sizes.rootSheet("#shelfRuleEditor{background:white;border-radius:%1px;}"_qss.arg(m_sizes.corner(12))));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(16));
    QLabel *title = plainLabel(m_editing ? QStringLiteral("编辑格架规则") : QStringLiteral("新增格架规则"), this,
                               "font-weight:bold;font-size:%1px;"_qss.arg(m_sizes.title()));
    title->setObjectName(QStringLiteral("ruleEditorTitle"));
    outer->addWidget(title);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false); // the dialog's white under the fields
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(8));
    // Builds one labelled input bound to a string of the draft. The controller starts with the
    // string's present text, which is how an edited rule's values get into the form.
    const auto field = [&](const QString &label, const QString &hint, QString &target, KeyboardKind keyboard,
                           const QString &name) {
        auto *box = new QVBoxLayout;
        box->addWidget(plainLabel(label, content, (m_sizes.large ? "color:@grey800;"_qss : "color:@grey600;"_qss)));
        auto *controller = new TextController(target, content);
        PosTextFieldOptions options;
        options.placeholder = hint;
        options.keyboardType = keyboard;
        options.styleSheet = "QLineEdit{font-size:%1px;border:1px solid @grey300;border-radius:%2px;padding:2px 8px;}"_qss
                                 .arg(m_sizes.body())
                                 .arg(m_sizes.corner(6));
        auto *input = new PosTextField(controller, options, content);
        input->setObjectName(name);
        fitControl(input->lineEdit(), m_sizes);
        // The reference is to the member of m_draft passed in, not to a local of this lambda, so
        // it stays valid for as long as the editor exists. With the editor as context, the
        // connection ends when the editor does.
        connect(controller, &TextController::textChanged, this, [&target](const QString &text) { target = text; });
        box->addWidget(input);
        return box;
    };
    column->addLayout(field(QStringLiteral("规则名称 *"), QStringLiteral("例如：衬衣类"), m_draft.name, KeyboardKind::Text,
                            QStringLiteral("ruleName")));
    column->addLayout(field(QStringLiteral("简称（打印小票用）"), QStringLiteral("例如：衬衣"), m_draft.shortName,
                            KeyboardKind::Text, QStringLiteral("ruleShortName")));
    auto *range = new QHBoxLayout;
    range->addLayout(field(QStringLiteral("起始格架号 *"), QStringLiteral("如 100"), m_draft.start, KeyboardKind::Number,
                           QStringLiteral("ruleStart")));
    range->addLayout(field(QStringLiteral("结束格架号 *"), QStringLiteral("如 200"), m_draft.end, KeyboardKind::Number,
                           QStringLiteral("ruleEnd")));
    column->addLayout(range);
    // The dropdowns get a layout of their own, so render can replace them without disturbing the
    // text fields or what has been typed there.
    m_choices = new QVBoxLayout;
    column->addLayout(m_choices);
    const auto toggle = [&](const QString &text, bool &target, const QString &name) {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(text, content));
        row->addStretch();
        auto *check = new QCheckBox(content);
        check->setObjectName(name);
        check->setStyleSheet(m_sizes.checkSheet());
        // The box is set before the signal is connected, so filling it in does not run the
        // handler.
        check->setChecked(target);
        connect(check, &QCheckBox::toggled, this, [&target](bool on) { target = on; });
        row->addWidget(check);
        column->addLayout(row);
    };
    toggle(QStringLiteral("启用规则"), m_draft.enabled, QStringLiteral("ruleEnabled"));
    toggle(QStringLiteral("自动分配格架号"), m_draft.autoAssign, QStringLiteral("ruleAutoAssign"));
    column->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // set by setWidget
    outer->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("ruleCancel"));
    cancel->setStyleSheet(flat(m_sizes).colors(pal::grey200, pal::grey800).sheet());
    fitControl(cancel, m_sizes);
    // Dismissing without a value is what tells openShelfRuleEditor that nothing is to be saved.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this);
    });
    auto *save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("ruleSave"));
    save->setStyleSheet(flat(m_sizes).colors(pal::teal600).sheet());
    fitControl(save, m_sizes);
    connect(save, &QPushButton::clicked, this, &ShelfRuleEditor::validateShelfRule);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    setMinimumHeight(m_sizes.height(560, 680));
    // The first call fills m_choices, so it has to come after that layout has been created.
    render();
}

// Rebuilds both dropdowns from the draft. This is needed after each choice, because a dropdown
// keeps the value it was built with and because the stuff list depends on the style.
void ShelfRuleEditor::render()
{
    clearLayout(m_choices);
    // The first entry carries no value, which lets the user take a limit back; the draft then
    // holds none and the rule is sent with null.
    QList<DropdownOption> styles{{std::nullopt, QStringLiteral("不限")}};
    for (const QString &style : m_styles)
        styles.append({style, style});
    QList<DropdownOption> stuffs{{std::nullopt, QStringLiteral("不限")}};
    // Without a style only "不限" is offered. The lookup gives an empty list for a style without
    // stuffs, so that case ends up with the same single entry.
    if (m_draft.style)
        for (const QString &stuff : m_stuffsByStyle.value(*m_draft.style))
            stuffs.append({stuff, stuff});
    auto *style = new LabeledDropdown(QStringLiteral("大类 (style)"), m_draft.style, styles,
                                      [this](std::optional<QString> value) {
                                          m_draft.style = std::move(value);
                                          // The stuff was picked from the former style's list and
                                          // might not exist under the new one, so it is cleared
                                          // before the lists are rebuilt.
                                          m_draft.stuff.reset();
                                          render();
                                      },
                                      nullptr, m_sizes);
    style->setObjectName(QStringLiteral("styleDropdown"));
    auto *stuff = new LabeledDropdown(QStringLiteral("小类 (stuff)"), m_draft.stuff, stuffs,
                                      [this](std::optional<QString> value) {
                                          m_draft.stuff = std::move(value);
                                          render();
                                      },
                                      nullptr, m_sizes);
    stuff->setObjectName(QStringLiteral("stuffDropdown"));
    m_choices->addWidget(style);
    m_choices->addWidget(stuff);
}

// Checks the draft on save. A fault is shown as a toast and leaves the dialog open with all inputs
// in place; a valid draft is announced and closes the dialog with the rule map.
void ShelfRuleEditor::validateShelfRule()
{
    // The leading colons select the free function, which this method of the same name would
    // otherwise hide.
    const ShelfRuleCheck check = ::validateShelfRule(m_draft);
    Overlay *overlay = Overlay::of(this);
    if (check.message) {
        if (overlay)
            overlay->showToast(*check.message);
        return;
    }
    // The signal goes out before the dismissal, while the editor is certainly still open.
    emit accepted(check.rule);
    if (overlay)
        overlay->dismissContaining(this, std::any(check.rule));
}
