/*
 * Shows the former system's members and orders as two paged tables on one shared base.
 * LegacyListPage builds the search bar, header and error banner and takes what differs from
 * m_kind: texts, column weights, a fetch function and a row reader. The subclasses add the row
 * widgets and their actions. Rollback and completion go through runRowAction(), which asks first,
 * marks the id busy, calls the server and reloads, so the rows show what the server now holds.
 * Import opens LegacyMemberImportDialog instead, which reloads the page through a callback.
 */
#include "admin/legacy_pages.h"

#include "admin/legacy_import_dialog.h"
#include "admin/legacy_rules.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "server/session_models.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// --- list base ---------------------------------------------------------------------------------------

LegacyListPage::LegacyListPage(AdminEnv env, LegacyListKind kind, QWidget *parent)
    : ShopPagedListPage(std::move(env), {QStringLiteral("legacy"), kind.emptyText, kind.failureToast}, nullptr, parent),
      m_kind(std::move(kind))
{
    // The base class copied its texts out of kind before kind was moved into m_kind. From here on
    // m_kind has to be used, since kind has been moved from.
    m_search = new TextController(this);
    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(makeTitle(m_kind.title, 17, this));
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("legacyHeader"));
    m_header->setTextFormat(Qt::PlainText);
    m_header->setStyleSheet("color:@grey700;"_qss);
    headerRow->addWidget(m_header, 1);
    m_refresh = makeButton(QStringLiteral("⟳ 刷新"), QStringLiteral("legacyRefresh"), std::nullopt, this);
    connect(m_refresh, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
    headerRow->addWidget(m_refresh);
    column()->addLayout(headerRow);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(m_kind.searchLabel, this));
    PosTextFieldOptions options;
    options.placeholder = m_kind.searchHint;
    options.keyboardType = KeyboardKind::Text;
    auto *field = new PosTextField(m_search, options, this);
    field->setObjectName(QStringLiteral("legacySearch"));
    field->onSubmitted = [this](const QString &) { spawnGuarded(load(true)); };
    searchRow->addWidget(field, 1);
    m_query = makeButton(QStringLiteral("查询"), QStringLiteral("legacyQuery"), std::nullopt, this);
    m_clear = makeButton(QStringLiteral("清空"), QStringLiteral("legacyClear"), std::nullopt, this);
    connect(m_query, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
    // Emptying the box does not search by itself, as nothing here listens to its text, so the load
    // is started explicitly.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_search->clear();
        spawnGuarded(load(true));
    });
    searchRow->addWidget(m_query);
    searchRow->addWidget(m_clear);
    column()->addLayout(searchRow);
    auto *bannerHost = new QWidget(this);
    m_banner = new QVBoxLayout(bannerHost);
    m_banner->setContentsMargins(0, 0, 0, 0);
    column()->addWidget(bannerHost);
    // These two calls come last because renderControls() uses m_header, the three buttons and
    // m_banner, which must exist by then. The subclass is not constructed yet, so a virtual call
    // made directly from here goes no further than LegacyListPage; header and fetch therefore get
    // their differences from m_kind and not from overrides.
    addBody();
    startFirstLoad();
}

// Reads the search box itself, which is why load() is started without a keyword. The api object is
// a local of this coroutine and so lives until the awaited request, which works on it, has ended.
QCoro::Task<Json> LegacyListPage::fetch(int page)
{
    LegacyDataApi api(m_env.client);
    auto task = m_kind.fetch(api, page, m_search->text().trimmed());
    co_return co_await task;
}

Json LegacyListPage::rowsOf(const Json &answer) { return m_kind.rows(answer); }

qint64 LegacyListPage::totalOf(const Json &answer, qint64 held) { return findTotalCount(answer, held); }

QString LegacyListPage::failureText(std::exception_ptr failure) const { return errorTextForm(failure); }

QWidget *LegacyListPage::buildHeaderRow()
{
    auto *headerRow = new QWidget;
    auto *headerLine = new QHBoxLayout(headerRow);
    headerLine->setContentsMargins(wpx(8), hpx(6), wpx(8), hpx(6));
    for (const auto &[text, flex] : m_kind.headers) {
        // Alignment is chosen by the caption itself, so renaming 操作 or 状态 in a column list would
        // turn that header left-aligned.
        const CellAlign align = text == QStringLiteral("操作") || text == QStringLiteral("状态") ? CellAlign::Center : CellAlign::Left;
        addCell(headerLine, buildTableCell(text, align, true), flex);
    }
    return headerRow;
}

// Brings the parts around the table in line with m_state. With 20 rows held of 57 the header ends
// in "20/57"; with a total of 0 it shows just the number of rows. The buttons are disabled during
// a load, so a second one cannot be started from them.
void LegacyListPage::renderControls()
{
    const auto shop = m_env.currentShop();
    QString header = QStringLiteral("当前门店 ") + (shop && !shop->name.isEmpty() ? shop->name : QStringLiteral("-"))
                     + QStringLiteral("  已加载 ") + QString::number(m_state.rows.size());
    if (m_state.total >= 1)
        header += QStringLiteral("/") + QString::number(m_state.total);
    m_header->setText(header);
    m_refresh->setEnabled(!m_state.loading);
    m_query->setEnabled(!m_state.loading);
    m_clear->setEnabled(!m_state.loading);
    clearLayout(m_banner);
    // The banner is for a failure while older rows are still on screen. With no rows it stays
    // empty.
    if (m_state.error && !m_state.rows.empty()) {
        auto *line = new QHBoxLayout;
        auto *text = new QLabel(QStringLiteral("⚠ 加载异常：") + *m_state.error);
        text->setObjectName(QStringLiteral("legacyBanner"));
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet("color:@red700;"_qss);
        line->addWidget(text, 1);
        auto *retry = makeButton(QStringLiteral("重试"), QStringLiteral("legacyBannerRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
        line->addWidget(retry);
        m_banner->addLayout(line);
    }
}

// Common path of the row actions. The arguments are taken by value because they must survive the
// confirmation and the request: call in particular holds the captures of the coroutine it starts.
// The id must be the same text that buildRow() looks up in busyIds(), or the button would not show
// the running state.
QCoro::Task<> LegacyListPage::runRowAction(QString id, ConfirmOptions confirm, std::function<QCoro::Task<>(LegacyDataApi)> call,
                                           QString done)
{
    QPointer<LegacyListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // An id already in work is ignored, and without an overlay the user cannot be asked, so
    // nothing is sent.
    if (m_busy.contains(id) || !overlay)
        co_return;
    auto asked = overlay->showConfirmDialog(confirm);
    const bool yes = co_await asked;
    // The page may have been destroyed while the question was open. In that case the action is
    // dropped even after a yes, as the members used below no longer exist.
    if (!yes || !self)
        co_return;
    // Marked only after the yes, so a declined question leaves the row unchanged. The redraw turns
    // the row's button into its disabled, in-progress form.
    m_busy.insert(id);
    render();
    ScreenBusy busy(this, [this, id] {
        m_busy.remove(id);
        render();
    });
    try {
        auto task = call(LegacyDataApi(m_env.client));
        co_await task;
        // The overlay and the page are tested separately: the success message can still be shown
        // when the page itself is gone, while the reload needs the page.
        if (overlay)
            overlay->showToast(done);
        if (self) {
            // Freed before the reload, so the new rows are drawn with usable buttons. Should the
            // ScreenBusy callback remove the id again, that has no effect.
            m_busy.remove(id);
            auto reload = self->load(true);
            co_await reload;
        }
    } catch (const std::exception &error) {
        busy.toast(errorTextForm(error, ExceptionWord::dropped));
    }
    // Reached after a success and after a caught failure alike.
    busy.end();
}

// --- members -----------------------------------------------------------------------------------------

namespace {

// A plain function with the signature m_kind.fetch expects, not a coroutine: it hands on the task
// made by api. The caller therefore has to keep api alive until that task ends, as fetch() does.
QCoro::Task<Json> fetchLegacyMembers(LegacyDataApi &api, int page, QString keyword)
{
    return api.listLegacyMembers(page, std::move(keyword));
}

QCoro::Task<Json> fetchLegacyOrders(LegacyDataApi &api, int page, QString keyword)
{
    return api.listLegacyOrders(page, std::move(keyword));
}

Json legacyMemberRows(const Json &answer) { return findRecordList(answer); }

} // namespace

LegacyMemberListPage::LegacyMemberListPage(AdminEnv env, QWidget *parent)
    : LegacyListPage(std::move(env),
                     {QStringLiteral("门店历史账号"), QStringLiteral("手机号搜索"), QStringLiteral("输入手机号后回车或点查询"),
                      QStringLiteral("暂无历史账号数据"), QStringLiteral("加载历史账号失败"),
                      {{QStringLiteral("姓名"), 12}, {QStringLiteral("手机号"), 20}, {QStringLiteral("老卡号"), 10},
                       {QStringLiteral("折扣"), 8}, {QStringLiteral("余额"), 14}, {QStringLiteral("赠送"), 11},
                       {QStringLiteral("消费次数"), 12}, {QStringLiteral("积分"), 7}, {QStringLiteral("操作"), 14}},
                      &fetchLegacyMembers, &legacyMemberRows},
                     parent)
{
    setObjectName(QStringLiteral("legacyMemberListPage"));
}

// The numbers passed to addCell() are the column weights and must match the header list in the
// constructor, in the same order: 12, 20, 10, 8, 14, 11, 12, 7, 14. Otherwise the cells no longer
// stand under their captions.
QWidget *LegacyMemberListPage::buildRow(const Json &row, int index)
{
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("legacyRow"));
    widget->setAttribute(Qt::WA_StyledBackground);
    if (index % 2 == 1)
        widget->setStyleSheet("#legacyRow{background:@greyL975;}"_qss);
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(wpx(8), hpx(4), wpx(8), hpx(4));
    const QColor grey(pal::grey600);
    addCell(line, buildTableCell(cellTextOrDash(row, "name")), 12);
    addCell(line, buildTableCell(cellTextOrDash(row, "phone"), CellAlign::Left, false, grey), 20);
    addCell(line, buildTableCell(cellTextOrDash(row, "legacy_card_no"), CellAlign::Left, false, grey), 10);
    addCell(line, buildTableCell(cellTextOrDash(row, "discount_label")), 8);
    addCell(line, buildTableCell(legacyMoneyText(valueAt(row, "total_balance")), CellAlign::Right), 14);
    addCell(line, buildTableCell(legacyMoneyText(valueAt(row, "total_bonus_recharge")), CellAlign::Right), 11);
    addCell(line, buildTableCell(legacyNumberText(valueAt(row, "consume_count")), CellAlign::Right), 12);
    addCell(line, buildTableCell(legacyNumberText(valueAt(row, "points")), CellAlign::Right), 7);
    QPushButton *action = nullptr;
    const QString id = textOrEmptyTrimmed(valueAt(row, "id"));
    const bool validId = positiveId(valueAt(row, "id")).has_value();
    // An imported record offers the rollback, another one the import. Either button needs a
    // positive id, because the request names the member by it. Only the rollback has a busy state
    // here, since the import runs inside its own dialog.
    if (isLegacyMemberImported(row)) {
        const bool busy = busyIds().contains(id);
        action = makeButton(busy ? QStringLiteral("回滚中") : QStringLiteral("回滚"), QStringLiteral("legacyRollback"));
        action->setEnabled(!busy && validId);
        // The row is captured by value, so the handler does not depend on the list, which a reload
        // may replace.
        connect(action, &QPushButton::clicked, this, [this, row] { spawnGuarded(rollbackLegacyImport(row)); });
    } else {
        action = makeButton(QStringLiteral("导入"), QStringLiteral("legacyImport"), QColor(pal::brown600));
        action->setEnabled(validId);
        connect(action, &QPushButton::clicked, this, [this, row] { spawnGuarded(openLegacyImportDialog(row)); });
    }
    addCell(line, action, 14);
    return widget;
}

// Tests the row again before asking, although the button is shown for imported rows only. The id
// is read in two forms: as text for the busy set, matching buildRow(), and as a number for the
// request.
QCoro::Task<> LegacyMemberListPage::rollbackLegacyImport(Json row)
{
    if (!isLegacyMemberImported(row)) {
        Overlay::toast(this, QStringLiteral("仅已导入记录允许回滚"));
        co_return;
    }
    const QString id = textOrEmptyTrimmed(valueAt(row, "id"));
    const auto numericId = positiveId(valueAt(row, "id"));
    if (id.isEmpty() || !numericId)
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("确认回滚");
    options.text = QStringLiteral("将回滚 ") + cellTextOrDash(row, "name") + QStringLiteral(" / ") + cellTextOrDash(row, "phone")
                   + QStringLiteral(" 的导入卡，卡内金额和积分会清零，卡会被禁用，客户信息保持不变。是否继续？");
    options.confirmText = QStringLiteral("确认回滚");
    options.dialog.tag = QStringLiteral("legacyRollback");
    // The lambda takes the api by value, so it lives in the coroutine's own frame until the
    // request ends. The rollback's answer is dropped, because runRowAction() reloads the list.
    std::function<QCoro::Task<>(LegacyDataApi)> call = [legacyId = *numericId](LegacyDataApi api) -> QCoro::Task<> {
        auto task = api.rollbackLegacyMember(legacyId);
        co_await task;
    };
    auto action = runRowAction(id, options, call, QStringLiteral("回滚成功"));
    co_await action;
}

// A shop is required first, because its isForeign flag decides which phone format the dialog
// accepts. A record that is already imported is turned away before the dialog is built.
QCoro::Task<> LegacyMemberListPage::openLegacyImportDialog(Json row)
{
    QPointer<LegacyMemberListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    const auto shop = m_env.currentShop();
    if (!shop) {
        Overlay::toast(this, QStringLiteral("请先选择门店"));
        co_return;
    }
    if (isLegacyMemberImported(row)) {
        Overlay::toast(this, QStringLiteral("该记录已导入"));
        co_return;
    }
    if (!overlay)
        co_return;
    // The dialog calls this after a successful import. The page may be gone by then, so it is held
    // weakly and the reload is skipped without it.
    auto afterImport = [self]() -> QCoro::Task<> {
        if (self) {
            auto reload = self->reloadLegacyMembers();
            co_await reload;
        }
    };
    DialogOptions options;
    options.tag = QStringLiteral("legacyImport");
    // A stray tap beside the dialog would otherwise discard a half-filled form; it is closed by
    // its own buttons instead.
    options.dismissOnBackgroundTap = false;
    // The overlay's host is passed as parent because the dialog takes its minimum size from the
    // parent's width and height.
    auto shown = overlay->showDialog(new LegacyMemberImportDialog(m_env, row, shop->isForeign, afterImport, overlay->host()), options);
    co_await shown;
}

// --- orders ------------------------------------------------------------------------------------------

namespace {

struct OrderStatusStyle {
    QString label;
    QColor text;
    QColor fill;
};

// Maps the server's status code to a label and colours. A code not listed here is shown as it
// came, in grey, so a new status stays readable.
OrderStatusStyle legacyOrderStatusStyle(const QString &status)
{
    if (status == QLatin1String("received"))
        return {QStringLiteral("已收衣"), QColor(pal::blue700), QColor(pal::blue50)};
    if (status == QLatin1String("washing"))
        return {QStringLiteral("洗涤中"), QColor(pal::purple700), QColor(pal::purple50)};
    if (status == QLatin1String("ready"))
        return {QStringLiteral("待取衣"), QColor(pal::orange700), QColor(pal::orange50)};
    if (status == QLatin1String("picked_up"))
        return {QStringLiteral("已完成"), QColor(pal::green700), QColor(pal::green50)};
    return {status, QColor(pal::grey500), QColor(pal::grey100)};
}

} // namespace

LegacyOrderListPage::LegacyOrderListPage(AdminEnv env, QWidget *parent)
    : LegacyListPage(std::move(env),
                     {QStringLiteral("门店历史订单"), QStringLiteral("搜索订单"), QStringLiteral("手机号后4位/订单号"),
                      QStringLiteral("暂无历史订单数据"), QStringLiteral("加载历史订单失败"),
                      {{QStringLiteral("订单号"), 14}, {QStringLiteral("衣物名称"), 14}, {QStringLiteral("订单总额"), 10},
                       {QStringLiteral("应收款"), 10}, {QStringLiteral("会员手机"), 14}, {QStringLiteral("会员姓名"), 10},
                       {QStringLiteral("下单时间"), 12}, {QStringLiteral("状态"), 8}, {QStringLiteral("操作"), 12}},
                      &fetchLegacyOrders, &findOrderRecordList},
                     parent)
{
    setObjectName(QStringLiteral("legacyOrderListPage"));
}

// As in the member table, the addCell() weights must follow the constructor's header list: 14, 14,
// 10, 10, 14, 10, 12, 8, 12.
QWidget *LegacyOrderListPage::buildRow(const Json &row, int index)
{
    const double owed = numFromAny(valueAt(row, "accounts_receivable"));
    const QString status = textOrEmptyTrimmed(valueAt(row, "status"));
    const bool pickedUp = status == QLatin1String("picked_up");
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("legacyRow"));
    widget->setAttribute(Qt::WA_StyledBackground);
    // Money still owed on an order not yet picked up takes precedence over the striping. An order
    // owing 12.5 with status picked_up gets no tint, but its amount below is still red.
    if (owed > 0 && !pickedUp)
        widget->setStyleSheet("#legacyRow{background:@warmGreyL97;}"_qss);
    else if (index % 2 == 1)
        widget->setStyleSheet("#legacyRow{background:@greyL975;}"_qss);
    // Exposes the same condition as a widget property, so it can be read without comparing
    // colours.
    widget->setProperty("owing", owed > 0 && !pickedUp);
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(wpx(8), hpx(4), wpx(8), hpx(4));
    addCell(line, buildTableCell(cellTextOrDash(row, "serial_no")), 14);
    addCell(line, buildTableCell(cellTextOrDash(row, "item_name"), CellAlign::Left, false, std::nullopt, 0), 14);
    // A missing price shows "-" and not a zero amount; a price of 35.5 shows 35.50.
    const auto total = firstFilledValue(row, QStringLiteral("original_price"));
    addCell(line, buildTableCell(total ? QString::number(numFromAny(*total), 'f', 2) : QStringLiteral("-"), CellAlign::Right), 10);
    auto *owedCell = buildTableCell(owed > 0 ? yuanText(owed) : QStringLiteral("-"), CellAlign::Right, false,
                                    owed > 0 ? std::optional<QColor>(QColor(pal::red500)) : std::nullopt);
    owedCell->setObjectName(QStringLiteral("legacyOwed"));
    addCell(line, owedCell, 10);
    addCell(line, buildTableCell(cellTextOrDash(row, "member_phone"), CellAlign::Left, false, QColor(pal::grey600)), 14);
    addCell(line, buildTableCell(cellTextOrDash(row, "member_name")), 10);
    addCell(line, buildTableCell(formatLegacyDate(valueAt(row, "ordered_at"))), 12);
    const OrderStatusStyle style = legacyOrderStatusStyle(status);
    // makeTag() takes the fill before the text colour, while OrderStatusStyle lists the text
    // colour first, so the two must not be passed in struct order.
    auto *badge = makeTag(style.label, style.fill, style.text);
    badge->setObjectName(QStringLiteral("legacyStatus"));
    addCell(line, badge, 8);
    if (pickedUp) {
        addCell(line, makeTag(QStringLiteral("已完成"), QColor(pal::green50), QColor(pal::green700)), 12);
    } else {
        const auto id = positiveId(valueAt(row, "id"));
        // The busy set holds the number written as text, the same form completeLegacyOrder()
        // passes to runRowAction(). Without a valid id the row is never busy and its button stays
        // disabled.
        const bool busy = id && busyIds().contains(QString::number(*id));
        auto *button = makeButton(busy ? QStringLiteral("处理中") : QStringLiteral("标记完成"), QStringLiteral("legacyComplete"),
                                  QColor(pal::blueGrey700));
        button->setEnabled(id.has_value() && !busy);
        connect(button, &QPushButton::clicked, this, [this, row] { spawnGuarded(completeLegacyOrder(row)); });
        addCell(line, button, 12);
    }
    return widget;
}

// Ignores a row without a valid id and tells the user if the order is already picked up. Otherwise
// it asks in one of two forms before sending, depending on whether money is owed.
QCoro::Task<> LegacyOrderListPage::completeLegacyOrder(Json row)
{
    const auto id = positiveId(valueAt(row, "id"));
    if (!id)
        co_return;
    if (textOrEmptyTrimmed(valueAt(row, "status")) == QLatin1String("picked_up")) {
        Overlay::toast(this, QStringLiteral("该订单已标记为完成"));
        co_return;
    }
    const double amount = numFromAny(valueAt(row, "accounts_receivable"));
    // An amount of 12.5 adds a warning with ¥12.50, changes the confirm button to say that payment
    // was received, and marks the dialog as destructive. Zero or a negative amount gives the plain
    // question. The amount is used for the wording alone and is not sent.
    const bool unpaid = amount > 0;
    ConfirmOptions options;
    options.title = (unpaid ? QStringLiteral("⚠ ") : QString()) + QStringLiteral("确认标记完成");
    options.text = QStringLiteral("确定将订单 ") + cellTextOrDash(row, "serial_no") + QStringLiteral("（") + cellTextOrDash(row, "item_name")
                   + QStringLiteral("）标记为已完成（已取衣）？");
    if (unpaid)
        options.text += QStringLiteral("\n\n该订单有未收款 ¥") + QString::number(amount, 'f', 2) + QStringLiteral("，请确认已收款后再标记取衣！");
    options.confirmText = unpaid ? QStringLiteral("确认已收款") : QStringLiteral("确认");
    options.destructive = unpaid;
    options.dialog.tag = QStringLiteral("legacyComplete");
    std::function<QCoro::Task<>(LegacyDataApi)> call = [orderId = *id](LegacyDataApi api) -> QCoro::Task<> {
        auto task = api.completeLegacyOrder(orderId);
        co_await task;
    };
    auto action = runRowAction(QString::number(*id), options, call, QStringLiteral("已标记为完成"));
    co_await action;
}
