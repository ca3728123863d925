/*
 * Turns the order state of ShelvingNotifier into a list of cards and sends the user's choices back
 * as searches and batch updates. Control runs in a circle: a handler starts a coroutine on the
 * notifier, the notifier emits changed, and render() redraws the page from that state plus the
 * ticks and statuses held here. Handlers that alter only local choices call render() themselves.
 * Widgets are built once in the constructor and then only updated, apart from the cards, which
 * render() reuses, adds or discards. Coroutines that touch the page after a wait hold it in a
 * QPointer, since it may be destroyed meanwhile.
 */
#include "shelving_tab/shelving_page.h"

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_sizes.h"
#include "shelving_tab/shelving_orders.h"
#include "shelving_tab/occupied_shelves_view.h"
#include "shelving_tab/shelving_order_card.h"
#include "shelving_tab/shelving_widgets.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Chip label and the stage value sent for it; "全部" goes with the empty stage. render() matches
// chips to this table by position, so chips must be created in this order.
const std::pair<const char *, const char *> kStages[] = {{"全部", ""}, {"待上架", "待上架"}, {"已上架", "已上架"}, {"已完成", "已完成"}};

const QString kBatchCompletedText = QStringLiteral(
    "该操作会把选中订单及其订单行一并标记为「已完成」，衣物视为已交付客户。\n\n· 未结清的赊账会保留，仍需在订单管理 →「赊账」收款\n· "
    "提交后格架页无法撤销，请确认客户确实已取走");

} // namespace

// m_env.orders and m_env.shelves may be null: the page still builds and renders an empty state,
// and the handlers that need them return early.
ShelvingPage::ShelvingPage(ShelvingEnv env, QWidget *parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("shelvingPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("shelvingTabs"));
    m_tabs->addTab(QStringLiteral("按订单查询"));
    m_tabs->addTab(QStringLiteral("按货架查询"));
    m_tabs->setExpanding(false);
    // Connected after the tabs are added: QTabBar makes the first added tab current and emits
    // currentChanged, and selectTab() would then use m_stack, which is still null here.
    connect(m_tabs, &QTabBar::currentChanged, this, &ShelvingPage::selectTab);
    column->addWidget(m_tabs);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("shelvingHeader"));
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    for (const auto &[label, value] : kStages) {
        auto *chip = new QPushButton(QString::fromUtf8(label), m_header);
        chip->setObjectName(QStringLiteral("stage_") + QString::fromUtf8(label));
        chip->setCheckable(true);
        // The lambda keeps its own QString, which stays alive as long as the connection and so
        // outlasts the reference parameter of chooseStage().
        const QString stage = QString::fromUtf8(value);
        connect(chip, &QPushButton::clicked, this, [this, stage] { spawnGuarded(chooseStage(stage)); });
        header->addWidget(chip);
        m_stageChips << chip;
    }
    m_selectAll = new QPushButton(m_header);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    connect(m_selectAll, &QPushButton::clicked, this, &ShelvingPage::toggleSelectAll);
    header->addWidget(m_selectAll);
    m_searchBox = new ShelfSearchBox(QStringLiteral("orderSearch"), QStringLiteral("搜索: 订单号后5位 / 客户手机号后4位"), m_header);
    m_searchText = m_searchBox->text();
    m_search = m_searchBox->field();
    m_search->onSubmitted = [this](const QString &) { spawnGuarded(search()); };
    // Clearing the box searches again at once with the emptied text, without waiting for Enter or
    // "查询".
    m_searchBox->onCleared = [this] { spawnGuarded(search()); };
    header->addWidget(m_searchBox, 1);
    m_dates = new QPushButton(m_header);
    m_dates->setObjectName(QStringLiteral("dateRange"));
    connect(m_dates, &QPushButton::clicked, this, [this] { spawnGuarded(pickShelvingDateRange()); });
    header->addWidget(m_dates);
    m_query = new QPushButton(QStringLiteral("查询"), m_header);
    m_query->setObjectName(QStringLiteral("queryButton"));
    connect(m_query, &QPushButton::clicked, this, [this] { spawnGuarded(search()); });
    header->addWidget(m_query);
    column->addWidget(m_header);

    // The pages must be added in the order of the tabs, because selectTab() uses one index for
    // both.
    m_stack = new QStackedWidget(this);
    m_ordersTab = new QWidget;
    auto *ordersColumn = new QVBoxLayout(m_ordersTab);
    ordersColumn->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(m_ordersTab);
    scroll->setObjectName(QStringLiteral("orderList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(wpx(12), 0, wpx(12), 0);
    m_list->setSpacing(hpx(8));
    // The message label stays the first item of m_list; render() puts the cards after it and a
    // spacer last.
    m_listMessage = namedLabel(QStringLiteral("ordersMessage"), QString(), content);
    m_listMessage->setAlignment(Qt::AlignCenter);
    m_list->addWidget(m_listMessage);
    scroll->setWidget(content);
    ordersColumn->addWidget(scroll);
    m_stack->addWidget(m_ordersTab);
    m_shelvesView = new OccupiedShelvesView(m_env);
    m_stack->addWidget(m_shelvesView);
    column->addWidget(m_stack, 1);

    // The bar is a child of the page but is in no layout, so it floats over the list;
    // placeBatchBar() has to size and move it.
    m_batchBar = new QWidget(this);
    m_batchBar->setObjectName(QStringLiteral("batchBar"));
    m_batchBar->setAttribute(Qt::WA_StyledBackground);
    auto *barColumn = new QVBoxLayout(m_batchBar);
    auto *barRow = new QHBoxLayout;
    m_batchCount = namedLabel(QStringLiteral("batchCount"), QString(), m_batchBar);
    barRow->addWidget(m_batchCount);
    m_batchShelfBox = makeStatusDropdown(QStringLiteral("货架状态"), shelfStatusOptions(), std::nullopt,
                                         [this](const QString &s) { chooseBatchShelfStatus(s); }, true, m_batchBar);
    m_batchShelfBox->setObjectName(QStringLiteral("batchShelfStatus"));
    barRow->addWidget(m_batchShelfBox);
    m_batchServiceBox = makeStatusDropdown(QStringLiteral("服务状态"), serviceStatusOptions(), std::nullopt,
                                           [this](const QString &s) { chooseBatchServiceStatus(s); }, true, m_batchBar);
    m_batchServiceBox->setObjectName(QStringLiteral("batchServiceStatus"));
    barRow->addWidget(m_batchServiceBox);
    m_batchSubmit = new QPushButton(QStringLiteral("确认提交"), m_batchBar);
    m_batchSubmit->setObjectName(QStringLiteral("batchSubmit"));
    connect(m_batchSubmit, &QPushButton::clicked, this, [this] { spawnGuarded(submitBatchStatus()); });
    barRow->addWidget(m_batchSubmit);
    m_batchCancel = new QPushButton(QStringLiteral("取消选择"), m_batchBar);
    m_batchCancel->setObjectName(QStringLiteral("batchCancel"));
    connect(m_batchCancel, &QPushButton::clicked, this, &ShelvingPage::clearSelection);
    barRow->addWidget(m_batchCancel);
    barColumn->addLayout(barRow);
    m_batchNote = wrappedLabel(QStringLiteral("上架/已完成/服务状态只作用于选中订单的衣物；同一货架上其他订单的衣物与短信不受影响"),
                               m_batchBar);
    m_batchNote->setObjectName(QStringLiteral("batchNote"));
    barColumn->addWidget(m_batchNote);

    // Each state change of the notifier redraws the whole page, so the coroutines here need not
    // render a search result themselves.
    if (m_env.orders)
        connect(m_env.orders, &ShelvingNotifier::changed, this, &ShelvingPage::render);
    // Sizes are set before the redraw because placeBatchBar(), called at the end of render(),
    // measures the bar with its current fonts and paddings.
    m_env.followSizes(this, [this] {
        applySizes();
        render();
    });
}

void ShelvingPage::applySizes()
{
    const ShelfSizes sizes = ShelfSizes::of(m_env.largePrint());
    setStyleSheet(sizes.rootSheet());
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab{font-size:%1px;padding:%2px %3px;min-height:%4px;}")
                              .arg(sizes.text(15, 20))
                              .arg(sizes.height(6, 10))
                              .arg(sizes.width(18, 24))
                              .arg(sizes.height(28, 44)));
    const int chipRadius = sizes.large ? 0 : rpx(14);
    // The two literals join before the _qss suffix applies, so it covers both rules, and %1 and %2
    // are filled once across the whole text.
    const QString chipSheet = "QPushButton{border:1px solid @grey300;border-radius:%1px;padding:4px 14px;background:white;font-size:%2px;}"
                              "QPushButton:checked{background:@blue500;color:white;border-color:@blue500;}"_qss
                                  .arg(chipRadius)
                                  .arg(sizes.button());
    for (QPushButton *chip : std::as_const(m_stageChips)) {
        chip->setStyleSheet(chipSheet);
        fitControl(chip, sizes);
    }
    // The shared base is const, so the colours chosen for one button cannot leak into the next;
    // each starts from the same radius and font.
    const FlatButtonStyle button = FlatButtonStyle().radius(sizes.corner(6)).font(sizes.button());
    m_selectAll->setStyleSheet(button.colors(pal::grey100, pal::grey800).sheet());
    m_dates->setStyleSheet(button.colors(pal::grey100, pal::grey800).sheet());
    m_query->setStyleSheet(button.colors(pal::blue500).disabled(pal::grey300, "white").sheet());
    m_searchBox->applySizes(sizes);
    for (QWidget *control : {static_cast<QWidget *>(m_selectAll), static_cast<QWidget *>(m_dates), static_cast<QWidget *>(m_query)})
        fitControl(control, sizes);
    m_listMessage->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sizes.body()));
    // The #batchBar selector keeps the border and background on the bar itself; without it the
    // labels and buttons inside would take them too.
    m_batchBar->setStyleSheet("#batchBar{background:white;border:1px solid @grey300;border-radius:%1px;}"_qss.arg(sizes.corner(10)));
    m_batchCount->setStyleSheet("font-weight:bold;font-size:%1px;"_qss.arg(sizes.body()));
    for (QComboBox *box : {m_batchShelfBox, m_batchServiceBox}) {
        box->setStyleSheet(sizes.dropdownSheet());
        fitControl(box, sizes);
    }
    m_batchSubmit->setStyleSheet(button.colors(pal::blue500).disabled(pal::grey300, "white").sheet());
    m_batchCancel->setStyleSheet(button.colors(pal::grey200, pal::grey800).sheet());
    fitControl(m_batchSubmit, sizes);
    fitControl(m_batchCancel, sizes);
    m_batchNote->setStyleSheet("color:@grey500;font-size:%1px;"_qss.arg(sizes.caption()));
}

// Serves both clicks and calls from code. Calling selectTab(1) on tab 0 moves the tab bar, which
// calls back in; that inner call switches the stack, renders and loads. The outer call then finds
// tab and stack already at 1 and returns, so the shelves load once and not twice.
void ShelvingPage::selectTab(int index)
{
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index); // comes back here through currentChanged
    if (m_tab == index && m_stack->currentIndex() == index)
        return;
    m_tab = index;
    m_stack->setCurrentIndex(index);
    render();
    if (index == 1 && m_env.shelves)
        spawnGuarded(m_env.shelves->loadOccupiedShelves(false));
}

// Passes only the text and leaves stage and dates as nullopt. Nothing of the page is used after
// the wait, so no QPointer is held.
QCoro::Task<> ShelvingPage::search()
{
    if (!m_env.orders)
        co_return;
    auto searching = m_env.orders->searchShelvingOrders(m_searchText->text());
    co_await searching;
}

QCoro::Task<> ShelvingPage::chooseStage(const QString &stage)
{
    if (!m_env.orders)
        co_return;
    // A click on a checkable button has already flipped it, so pressing the current stage unchecks
    // its chip. render() checks it again from the state, and no search is sent.
    if (stage == m_env.orders->state().stage) {
        render(); // the chip keeps its highlight
        co_return;
    }
    // The ticks belong to the list about to be replaced, so they are dropped before the search
    // starts.
    clearSelection();
    // `stage` is a reference, copied into the argument here before the first suspension; it must
    // not be read after the co_await.
    auto searching = m_env.orders->searchShelvingOrders(std::nullopt, stage);
    co_await searching;
}

// Asks for a start day and then an end day, and searches only when both were picked. Cancelling
// either dialog leaves ticks, dates and results as they were.
QCoro::Task<> ShelvingPage::pickShelvingDateRange()
{
    if (!m_env.orders)
        co_return;
    QPointer<ShelvingPage> self(this);
    const ShelvingState &state = m_env.orders->state();
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
    const QDateTime last(QDate(2030, 1, 1), QTime(0, 0));
    DatePickerOptions options;
    options.largeFont = m_env.largePrint();
    options.title = QStringLiteral("选择开始日期");
    // Without a stored start date the dialog opens 30 days back: on 31 March it proposes 1 March.
    const QDateTime startInitial = state.startDate ? QDateTime(*state.startDate, QTime(0, 0))
                                                   : QDateTime::currentDateTime().addDays(-30);
    auto pickingStart = showDatePickerDialog(this, first, startInitial, last, options);
    const std::optional<QDateTime> start = co_await pickingStart;
    // The page may be destroyed while the dialog is open, so `self` is checked before any member
    // is used again.
    if (!start || !self)
        co_return;
    options.title = QStringLiteral("选择结束日期");
    // Read again after the first dialog, as a search finishing in the meantime can have changed
    // the stored dates.
    const ShelvingState &now = m_env.orders->state();
    const QDateTime endInitial = now.endDate ? QDateTime(*now.endDate, QTime(0, 0)) : QDateTime::currentDateTime();
    // The picked start is passed as the earliest day, where the first dialog had 2020-01-01, to
    // keep the end from falling before it.
    auto pickingEnd = showDatePickerDialog(this, *start, endInitial, last, options);
    const std::optional<QDateTime> end = co_await pickingEnd;
    if (!end || !self)
        co_return;
    clearSelection();
    auto searching = m_env.orders->searchShelvingOrders(std::nullopt, std::nullopt, start->date(), end->date());
    co_await searching;
}

// Ticks all listed orders unless they are all ticked already, in which case it unticks them. With
// A and B listed and A ticked, the first press gives A and B, the second gives none. The chosen
// batch statuses stay.
void ShelvingPage::toggleSelectAll()
{
    if (!m_env.orders)
        return;
    QStringList listed;
    for (const Json &order : m_env.orders->state().orders)
        listed << textAt(order, "id");
    // An empty list must not count as "all ticked", which the loop alone would conclude.
    bool all = !listed.isEmpty();
    for (const QString &id : listed)
        all = all && m_selection.contains(id);
    m_selection = all ? QStringList() : listed;
    render();
}

void ShelvingPage::toggleOrder(const QString &id)
{
    if (m_selection.contains(id))
        m_selection.removeAll(id);
    else
        m_selection << id;
    render();
}

// Drops the two chosen statuses along with the ticks, so the next selection starts with empty
// dropdowns; the redraw hides the batch bar.
void ShelvingPage::clearSelection()
{
    m_selection.clear();
    m_batchShelf.reset();
    m_batchService.reset();
    render();
}

void ShelvingPage::chooseBatchShelfStatus(const std::optional<QString> &status)
{
    m_batchShelf = status;
    render();
}

void ShelvingPage::chooseBatchServiceStatus(const std::optional<QString> &status)
{
    m_batchService = status;
    render();
}

// Sends the chosen statuses for the ticked orders in steps: collect orders and shelves, confirm if
// needed, send, report. Everything to be sent is copied into locals before the first wait, because
// ticks, choices and the list can change while the dialog is open.
QCoro::Task<> ShelvingPage::submitBatchStatus()
{
    QPointer<ShelvingPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!m_env.orders)
        co_return;
    if (!m_batchShelf && !m_batchService) {
        Overlay::toast(this, QStringLiteral("请选择要修改的状态"));
        co_return;
    }
    // Goes through the listed orders and not the ticks, so a ticked id that is no longer listed
    // adds nothing. The copies keep the batch as it was when the button was pressed.
    Json selected = Json::array();
    for (const Json &order : m_env.orders->state().orders)
        if (m_selection.contains(textAt(order, "id")))
            selected.push_back(order);
    // Shelves shared by several orders are sent once: orders on A, B and on B, C give A, B, C.
    QStringList shelfIds;
    for (const Json &order : selected)
        for (const QString &id : orderShelfIds(order))
            if (!shelfIds.contains(id))
                shelfIds << id;
    // Applies to a change of service status alone as well: without at least one shelf nothing is
    // sent.
    if (shelfIds.isEmpty()) {
        Overlay::toast(this, QStringLiteral("选中订单尚未分配挂架，请先在卡片中执行「挂架管理」"));
        co_return;
    }
    const std::optional<QString> shelfStatus = m_batchShelf;
    const std::optional<QString> serviceStatus = m_batchService;
    // Only this status asks first; an unset optional compares unequal and skips the question. With
    // no overlay to ask on, the method ends here, so the status is never sent unconfirmed.
    if (shelfStatus == QStringLiteral("已完成")) {
        if (!overlay)
            co_return;
        ConfirmOptions options;
        options.title = QStringLiteral("确认货架置为「已完成」？");
        options.text = kBatchCompletedText;
        options.confirmText = QStringLiteral("确认提交");
        auto asking = overlay->showConfirmDialog(options);
        const bool yes = co_await asking;
        if (!yes)
            co_return;
    }
    // After the dialog the page may be gone, and m_env with it; the other statuses reach this
    // point without having waited.
    if (!self)
        co_return;
    if (overlay)
        overlay->showLoading(QStringLiteral("正在更新..."));
    QStringList lineIds;
    for (const Json &order : selected)
        for (const QString &id : orderLineIds(order))
            if (!lineIds.contains(id))
                lineIds << id;
    QPointer<ShelvingNotifier> orders = m_env.orders;
    auto updating = orders->batchUpdateShelving(lineIds, serviceStatus, shelfIds, shelfStatus);
    const std::optional<QString> failure = co_await updating;
    if (self && overlay)
        overlay->hideLoading();
    // After a failure the ticks and statuses stay, so the same batch can be submitted again.
    if (self && !failure)
        clearSelection();
    // An empty `failure` means success. The toast needs only the overlay, so the result is shown
    // even if the page was closed during the update.
    if (overlay)
        overlay->showToast(failure.value_or(QStringLiteral("批量更新成功")));
}

// Repeats the search on entering index 2 from another tab, but only once the state is marked
// loaded; until then the page keeps its prompt and sends nothing.
void ShelvingPage::onHomeTabChanged(int index, int previous)
{
    if (index == 2 && previous != 2 && m_env.orders && m_env.orders->state().loaded)
        spawnGuarded(m_env.orders->searchShelvingOrders());
}

// Read from m_cardOrder because the m_cards hash has no order; cards already destroyed are null in
// their QPointer and are skipped.
QList<ShelvingOrderCard *> ShelvingPage::cards() const
{
    QList<ShelvingOrderCard *> list;
    for (const auto &card : m_cardOrder)
        if (card)
            list << card.data();
    return list;
}

// Redraws everything from the notifier's state and the page's own choices, so it can be called at
// any time and repeatedly; callers change the data first and then render.
void ShelvingPage::render()
{
    // Declared outside the conditional so that `state` can refer to it for the whole method; both
    // branches are lvalues, so no state is copied.
    const ShelvingState empty;
    const ShelvingState &state = m_env.orders ? m_env.orders->state() : empty;
    const bool ordersTab = m_tab == 0;
    m_header->setVisible(ordersTab);
    // setChecked() does not emit clicked, so updating the chips starts no search.
    for (int i = 0; i < m_stageChips.size(); ++i)
        m_stageChips[i]->setChecked(QString::fromUtf8(kStages[i].second) == state.stage);
    QStringList listed;
    for (const Json &order : state.orders)
        listed << textAt(order, "id");
    bool all = !listed.isEmpty();
    for (const QString &id : listed)
        all = all && m_selection.contains(id);
    m_selectAll->setVisible(!state.orders.empty());
    m_selectAll->setText(all ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    // A range is shown only when both ends are set, as in "05月01日 - 05月31日".
    m_dates->setText(state.startDate && state.endDate
                         ? state.startDate->toString(QStringLiteral("MM月dd日")) + QStringLiteral(" - ") +
                               state.endDate->toString(QStringLiteral("MM月dd日"))
                         : QStringLiteral("选择日期"));
    m_query->setEnabled(!state.loading);

    // The cards keep their own state (open, busy, choices) across redraws: reuse them by order id.
    for (const auto &card : m_cardOrder)
        if (card)
            m_list->removeWidget(card);
    // With the cards taken out, the last item is the spacer of the previous redraw, or the message
    // label on the first one. removeItem() hands the item back to the caller, hence the delete;
    // without it each redraw would add another gap.
    if (QLayoutItem *tail = m_list->itemAt(m_list->count() - 1); tail && tail->spacerItem()) {
        m_list->removeItem(tail); // the closing space, added again below
        delete tail;
    }
    QHash<QString, QPointer<ShelvingOrderCard>> kept;
    QList<QPointer<ShelvingOrderCard>> order;
    int index = 0;
    for (const Json &entry : state.orders) {
        const QString id = textAt(entry, "id");
        // An order with an empty id is keyed by position, the third as "#2", so its card passes to
        // whichever order without an id stands there next time.
        const QString key = id.isEmpty() ? QStringLiteral("#%1").arg(index) : id;
        ++index;
        // Taking the card out of m_cards leaves behind just those whose orders are no longer
        // listed; they are discarded after the loop.
        QPointer<ShelvingOrderCard> card = m_cards.take(key);
        const bool selected = m_selection.contains(id);
        if (card) {
            card->setOrder(entry, selected);
        } else {
            // The card's own bool is ignored: toggleOrder() decides from m_selection, and the
            // redraw tells the card its new state through setOrder().
            card = new ShelvingOrderCard(m_env, entry, selected, [this, id](bool) { toggleOrder(id); });
        }
        kept.insert(key, card);
        order << card;
        // Reused and new cards are added alike, so the layout follows the order of the state even
        // when the orders were rearranged.
        m_list->addWidget(card);
    }
    for (const auto &gone : std::as_const(m_cards))
        discardWidget(gone);
    m_cards = kept;
    m_cardOrder = order;
    // Leaves room to scroll the last card up from under the floating batch bar.
    m_list->addSpacing(hpx(240));

    QString message;
    // The first matching case wins: loading, error, stage filter, plain empty result, nothing
    // searched yet. An empty "已上架" result thus names the stage instead of saying there are no paid
    // orders. While orders are listed the label stays hidden, even if an error is set.
    if (state.orders.empty()) {
        if (state.loading)
            message = QStringLiteral("…");
        else if (state.error)
            message = QStringLiteral("⚠ ") + *state.error;
        else if (!state.stage.isEmpty())
            message = QStringLiteral("没有「") + state.stage + QStringLiteral("」的订单，点「全部」看全部");
        else if (state.loaded)
            message = QStringLiteral("暂无已支付订单");
        else
            message = QStringLiteral("请输入订单号/手机号后4位或选择日期后查询");
    }
    m_listMessage->setText(message);
    m_listMessage->setVisible(!message.isEmpty());

    m_batchBar->setVisible(ordersTab && !m_selection.isEmpty());
    m_batchCount->setText(QStringLiteral("已选 %1 单").arg(m_selection.size()));
    // -1 shows no choice, and indexOf() gives the same for a text not in the list; "已打包" gives 2.
    m_batchShelfBox->setCurrentIndex(m_batchShelf ? int(shelfStatusOptions().indexOf(*m_batchShelf)) : -1);
    m_batchServiceBox->setCurrentIndex(m_batchService ? int(serviceStatusOptions().indexOf(*m_batchService)) : -1);
    m_batchSubmit->setEnabled(m_batchShelf || m_batchService);
    // Placed after the visibility and texts are set, since the bar's height is measured from them
    // and a hidden bar is skipped.
    placeBatchBar();
    emit rendered();
}

// Centres the bar near the bottom edge. isVisibleTo() asks whether it would show along with the
// page, so it is also placed before the page is on screen.
void ShelvingPage::placeBatchBar()
{
    if (!m_batchBar->isVisibleTo(this))
        return;
    // The bar fills the page less a margin, up to a cap, and never goes below 200. If wpx() left
    // numbers unchanged, a page 1000 wide would give 900 and a left edge at 50, and one 180 wide
    // would give 200.
    const int barWidth = std::min(width() - wpx(24), wpx(900));
    m_batchBar->setFixedWidth(std::max(barWidth, 200));
    // Follows the fixed width, because the wrapped note needs more height on a narrow bar and the
    // vertical position depends on it.
    m_batchBar->adjustSize();
    m_batchBar->move((this->width() - m_batchBar->width()) / 2, height() - m_batchBar->height() - hpx(12));
    m_batchBar->raise();
}

// No layout moves the batch bar, so it is placed again at each new page size.
void ShelvingPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBatchBar();
}
