#include "admin/legacy_pages.h"

#include "admin/legacy_data_api.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "server/session_models.h"
#include "ui/failure.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

bool isLegacyMemberImported(const Json &row)
{
    const auto value = firstFilledValue(row, QStringLiteral("imported"));
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
    }
    return false;
}

QString legacyMoneyText(const Json &value)
{
    if (value.is_null() || (value.is_string() && textOrEmptyTrimmed(value).isEmpty()))
        return QStringLiteral("-");
    return formatMoney(numFromAny(value));
}

QString legacyNumberText(const Json &value)
{
    if (value.is_null() || (value.is_string() && textOrEmptyTrimmed(value).isEmpty()))
        return QStringLiteral("-");
    const double n = numFromAny(value);
    if (std::abs(n - std::trunc(n)) >= 1e-6)
        return QString::number(n, 'f', 2);
    return QString::number(static_cast<qint64>(std::trunc(n)));
}

bool isValidLegacyPhone(const QString &phone, bool allowInternational)
{
    static const QRegularExpression mainland(QStringLiteral("^1\\d{10}$"));
    static const QRegularExpression international(QStringLiteral("^[+]?[0-9]{6,15}$"));
    return (allowInternational ? international : mainland).match(phone.trimmed()).hasMatch();
}

QString normaliseSex(const Json &value)
{
    const QString text = textOrEmptyTrimmed(value);
    if (text == QStringLiteral("男") || text == QStringLiteral("女") || text == QStringLiteral("未知"))
        return text;
    return QStringLiteral("未知");
}

bool isLegacyCountCard(const Json &row)
{
    return textOrEmptyTrimmed(valueAt(row, "remark")).contains(QStringLiteral("类型:次卡"))
           || textOrEmptyTrimmed(valueAt(row, "legacy_card_no")).contains(QStringLiteral("次"));
}

LegacyImportFields LegacyImportFields::fromRecord(const Json &record)
{
    LegacyImportFields f;
    f.phone = textOrEmptyTrimmed(valueAt(record, "phone"));
    f.name = textOrEmptyTrimmed(valueAt(record, "name"));
    f.address = textOrEmptyTrimmed(valueAt(record, "address"));
    f.discount = QStringLiteral("1.000");
    f.totalBalance = QString::number(numFromAny(valueAt(record, "total_balance")), 'f', 2);
    f.totalActualRecharge = QString::number(numFromAny(valueAt(record, "total_actual_recharge")), 'f', 2);
    f.totalBonusRecharge = QString::number(numFromAny(valueAt(record, "total_bonus_recharge")), 'f', 2);
    f.points = QString::number(wholeAt(record, "points"));
    f.importNote = textOrEmptyTrimmed(valueAt(record, "import_note"));
    return f;
}

void LegacyImportFields::applySuggestedImport(const Json &suggestion, const QString &checkedPhone)
{
    const QString suggestedPhone = textOrEmptyTrimmed(valueAt(suggestion, "phone"));
    phone = suggestedPhone.isEmpty() ? checkedPhone : suggestedPhone;
    if (fieldAt(suggestion, "name"))
        name = textOrEmptyTrimmed(valueAt(suggestion, "name"));
    if (fieldAt(suggestion, "address"))
        address = textOrEmptyTrimmed(valueAt(suggestion, "address"));
    if (fieldAt(suggestion, "birthdate"))
        birthdate = textOrEmptyTrimmed(valueAt(suggestion, "birthdate"));
    if (fieldAt(suggestion, "import_note"))
        importNote = textOrEmptyTrimmed(valueAt(suggestion, "import_note"));
    if (fieldAt(suggestion, "discount"))
        discount = QString::number(numFromAny(valueAt(suggestion, "discount")), 'f', 3);
    if (fieldAt(suggestion, "total_balance"))
        totalBalance = QString::number(numFromAny(valueAt(suggestion, "total_balance")), 'f', 2);
    if (fieldAt(suggestion, "total_actual_recharge"))
        totalActualRecharge = QString::number(numFromAny(valueAt(suggestion, "total_actual_recharge")), 'f', 2);
    if (fieldAt(suggestion, "total_bonus_recharge"))
        totalBonusRecharge = QString::number(numFromAny(valueAt(suggestion, "total_bonus_recharge")), 'f', 2);
    if (fieldAt(suggestion, "points"))
        points = QString::number(wholeAt(suggestion, "points"));
    if (fieldAt(suggestion, "sex"))
        sex = normaliseSex(valueAt(suggestion, "sex"));
}

std::variant<Json, QString> legacyImportBody(const Json &record, const std::optional<Json> &matchedClient,
                                             const LegacyImportFields &f)
{
    const auto id = positiveId(valueAt(record, "id"));
    if (!id)
        return QStringLiteral("该记录缺少有效的 ID，无法导入");
    const auto discount = parseDecimalText(f.discount.trimmed());
    if (!discount || *discount <= 0 || *discount > 1)
        return QStringLiteral("新卡折扣必须大于 0 且不超过 1");
    auto amount = [](const QString &text) -> std::optional<double> {
        QString t = text.trimmed();
        t.remove(QLatin1Char(','));
        if (t.isEmpty())
            return 0.0;
        return parseDecimalText(t);
    };
    const auto balance = amount(f.totalBalance);
    const auto actual = amount(f.totalActualRecharge);
    const auto bonus = amount(f.totalBonusRecharge);
    if (!balance || !actual || !bonus)
        return QStringLiteral("金额请填写有效的数字");
    QString pointsText = f.points.trimmed();
    pointsText.remove(QLatin1Char(','));
    const auto points = pointsText.isEmpty() ? std::optional<long long>(0) : parseWholeText(pointsText);
    if (!points)
        return QStringLiteral("积分必须是整数");
    Json body = {{"legacy_member_id", *id}};
    if (matchedClient)
        body["client_id"] = textOrEmptyTrimmed(valueAt(*matchedClient, "id")).toStdString();
    body["phone"] = f.phone.trimmed().toStdString();
    body["name"] = f.name.trimmed().toStdString();
    body["address"] = f.address.trimmed().toStdString();
    body["birthdate"] = f.birthdate.trimmed().toStdString();
    body["sex"] = f.sex.toStdString();
    body["discount"] = *discount;
    body["total_balance"] = *balance;
    body["total_actual_recharge"] = *actual;
    body["total_bonus_recharge"] = *bonus;
    body["points"] = *points;
    body["import_note"] = f.importNote.trimmed().toStdString();
    return body;
}

// --- list base ---------------------------------------------------------------------------------------

LegacyListPage::LegacyListPage(AdminEnv env, QString title, QString searchLabel, QString searchHint, QString emptyText,
                               QString failureToast, QWidget *parent)
    : ShopPagedListPage(std::move(env), {QStringLiteral("legacy"), std::move(emptyText), std::move(failureToast)}, nullptr,
                        parent)
{
    m_search = new TextController(this);
    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(makeTitle(title, 17, this));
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
    searchRow->addWidget(new QLabel(searchLabel, this));
    PosTextFieldOptions options;
    options.placeholder = searchHint;
    options.keyboardType = KeyboardKind::Text;
    auto *field = new PosTextField(m_search, options, this);
    field->setObjectName(QStringLiteral("legacySearch"));
    field->onSubmitted = [this](const QString &) { spawnGuarded(load(true)); };
    searchRow->addWidget(field, 1);
    m_query = makeButton(QStringLiteral("查询"), QStringLiteral("legacyQuery"), std::nullopt, this);
    m_clear = makeButton(QStringLiteral("清空"), QStringLiteral("legacyClear"), std::nullopt, this);
    connect(m_query, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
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
    addBody();
    startFirstLoad();
}

QCoro::Task<Json> LegacyListPage::fetch(int page)
{
    auto task = fetchPage(LegacyDataApi(m_env.client), page, m_search->text().trimmed());
    co_return co_await task;
}

qint64 LegacyListPage::totalOf(const Json &answer, qint64 held) { return findTotalCount(answer, held); }

void LegacyListPage::takeFailure(std::exception_ptr failure, bool reset)
{
    Q_UNUSED(reset)
    m_state.error = exceptionText(failure);
    showFailureToast();
}

QWidget *LegacyListPage::buildHeaderRow()
{
    auto *headerRow = new QWidget;
    auto *headerLine = new QHBoxLayout(headerRow);
    headerLine->setContentsMargins(wpx(8), hpx(6), wpx(8), hpx(6));
    for (const auto &[text, flex] : headers()) {
        const CellAlign align = text == QStringLiteral("操作") || text == QStringLiteral("状态") ? CellAlign::Center : CellAlign::Left;
        addCell(headerLine, buildTableCell(text, align, true), flex);
    }
    return headerRow;
}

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

// --- members -----------------------------------------------------------------------------------------

LegacyMemberListPage::LegacyMemberListPage(AdminEnv env, QWidget *parent)
    : LegacyListPage(std::move(env), QStringLiteral("门店历史账号"), QStringLiteral("手机号搜索"),
                         QStringLiteral("输入手机号后回车或点查询"), QStringLiteral("暂无历史账号数据"), QStringLiteral("加载历史账号失败"),
                         parent)
{
    setObjectName(QStringLiteral("legacyMemberListPage"));
}

QCoro::Task<Json> LegacyMemberListPage::fetchPage(LegacyDataApi api, int page, QString keyword)
{
    auto task = api.listLegacyMembers(page, keyword);
    co_return co_await task;
}

Json LegacyMemberListPage::rowsOf(const Json &answer) { return findRecordList(answer); }

QList<QPair<QString, int>> LegacyMemberListPage::headers() const
{
    return {{QStringLiteral("姓名"), 12}, {QStringLiteral("手机号"), 20}, {QStringLiteral("老卡号"), 10}, {QStringLiteral("折扣"), 8},
            {QStringLiteral("余额"), 14}, {QStringLiteral("赠送"), 11}, {QStringLiteral("消费次数"), 12}, {QStringLiteral("积分"), 7},
            {QStringLiteral("操作"), 14}};
}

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
    if (isLegacyMemberImported(row)) {
        const bool busy = m_busy.contains(id);
        action = makeButton(busy ? QStringLiteral("回滚中") : QStringLiteral("回滚"), QStringLiteral("legacyRollback"));
        action->setEnabled(!busy && validId);
        connect(action, &QPushButton::clicked, this, [this, row] { spawnGuarded(rollbackLegacyImport(row)); });
    } else {
        action = makeButton(QStringLiteral("导入"), QStringLiteral("legacyImport"), QColor(pal::brown600));
        action->setEnabled(validId);
        connect(action, &QPushButton::clicked, this, [this, row] { spawnGuarded(openLegacyImportDialog(row)); });
    }
    addCell(line, action, 14);
    return widget;
}

QCoro::Task<> LegacyMemberListPage::rollbackLegacyImport(Json row)
{
    QPointer<LegacyMemberListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!isLegacyMemberImported(row)) {
        overlay->showToast(QStringLiteral("仅已导入记录允许回滚"));
        co_return;
    }
    const QString id = textOrEmptyTrimmed(valueAt(row, "id"));
    const auto numericId = positiveId(valueAt(row, "id"));
    if (id.isEmpty() || !numericId || m_busy.contains(id))
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("确认回滚");
    options.text = QStringLiteral("将回滚 ") + cellTextOrDash(row, "name") + QStringLiteral(" / ") + cellTextOrDash(row, "phone")
                   + QStringLiteral(" 的导入卡，卡内金额和积分会清零，卡会被禁用，客户信息保持不变。是否继续？");
    options.confirmText = QStringLiteral("确认回滚");
    options.dialog.tag = QStringLiteral("legacyRollback");
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes || !self)
        co_return;
    m_busy.insert(id);
    render();
    ScreenBusy busy(this, [this, id] {
        m_busy.remove(id);
        render();
    });
    try {
        LegacyDataApi api(m_env.client);
        auto task = api.rollbackLegacyMember(*numericId);
        co_await task;
        if (overlay)
            overlay->showToast(QStringLiteral("回滚成功"));
        if (self) {
            m_busy.remove(id);
            auto reload = self->reloadLegacyMembers();
            co_await reload;
        }
    } catch (const std::exception &error) {
        busy.toast(exceptionText(error).remove(QStringLiteral("Exception: ")));
    }
    busy.end();
}

QCoro::Task<> LegacyMemberListPage::openLegacyImportDialog(Json row)
{
    QPointer<LegacyMemberListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    const auto shop = m_env.currentShop();
    if (!shop) {
        overlay->showToast(QStringLiteral("请先选择门店"));
        co_return;
    }
    if (isLegacyMemberImported(row)) {
        overlay->showToast(QStringLiteral("该记录已导入"));
        co_return;
    }
    auto afterImport = [self]() -> QCoro::Task<> {
        if (self) {
            auto reload = self->reloadLegacyMembers();
            co_await reload;
        }
    };
    DialogOptions options;
    options.tag = QStringLiteral("legacyImport");
    options.dismissOnBackgroundTap = false;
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
    : LegacyListPage(std::move(env), QStringLiteral("门店历史订单"), QStringLiteral("搜索订单"),
                         QStringLiteral("手机号后4位/订单号"), QStringLiteral("暂无历史订单数据"), QStringLiteral("加载历史订单失败"), parent)
{
    setObjectName(QStringLiteral("legacyOrderListPage"));
}

QCoro::Task<Json> LegacyOrderListPage::fetchPage(LegacyDataApi api, int page, QString keyword)
{
    auto task = api.listLegacyOrders(page, keyword);
    co_return co_await task;
}

Json LegacyOrderListPage::rowsOf(const Json &answer) { return findOrderRecordList(answer); }

QList<QPair<QString, int>> LegacyOrderListPage::headers() const
{
    return {{QStringLiteral("订单号"), 14}, {QStringLiteral("衣物名称"), 14}, {QStringLiteral("订单总额"), 10},
            {QStringLiteral("应收款"), 10}, {QStringLiteral("会员手机"), 14}, {QStringLiteral("会员姓名"), 10},
            {QStringLiteral("下单时间"), 12}, {QStringLiteral("状态"), 8}, {QStringLiteral("操作"), 12}};
}

QWidget *LegacyOrderListPage::buildRow(const Json &row, int index)
{
    const double owed = numFromAny(valueAt(row, "accounts_receivable"));
    const QString status = textOrEmptyTrimmed(valueAt(row, "status"));
    const bool pickedUp = status == QLatin1String("picked_up");
    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("legacyRow"));
    widget->setAttribute(Qt::WA_StyledBackground);
    if (owed > 0 && !pickedUp)
        widget->setStyleSheet("#legacyRow{background:@warmGreyL97;}"_qss);
    else if (index % 2 == 1)
        widget->setStyleSheet("#legacyRow{background:@greyL975;}"_qss);
    widget->setProperty("owing", owed > 0 && !pickedUp);
    auto *line = new QHBoxLayout(widget);
    line->setContentsMargins(wpx(8), hpx(4), wpx(8), hpx(4));
    addCell(line, buildTableCell(cellTextOrDash(row, "serial_no")), 14);
    addCell(line, buildTableCell(cellTextOrDash(row, "item_name"), CellAlign::Left, false, std::nullopt, 0), 14);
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
    auto *badge = makeTag(style.label, style.fill, style.text);
    badge->setObjectName(QStringLiteral("legacyStatus"));
    addCell(line, badge, 8);
    if (pickedUp) {
        addCell(line, makeTag(QStringLiteral("已完成"), QColor(pal::green50), QColor(pal::green700)), 12);
    } else {
        const auto id = positiveId(valueAt(row, "id"));
        const bool busy = id && m_busy.contains(*id);
        auto *button = makeButton(busy ? QStringLiteral("处理中") : QStringLiteral("标记完成"), QStringLiteral("legacyComplete"),
                                  QColor(pal::blueGrey700));
        button->setEnabled(id.has_value() && !busy);
        connect(button, &QPushButton::clicked, this, [this, row] { spawnGuarded(completeLegacyOrder(row)); });
        addCell(line, button, 12);
    }
    return widget;
}

QCoro::Task<> LegacyOrderListPage::completeLegacyOrder(Json row)
{
    QPointer<LegacyOrderListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    const auto id = positiveId(valueAt(row, "id"));
    if (!id)
        co_return;
    if (textOrEmptyTrimmed(valueAt(row, "status")) == QLatin1String("picked_up")) {
        overlay->showToast(QStringLiteral("该订单已标记为完成"));
        co_return;
    }
    const double amount = numFromAny(valueAt(row, "accounts_receivable"));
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
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes || !self)
        co_return;
    m_busy.insert(*id);
    render();
    ScreenBusy busy(this, [this, key = *id] {
        m_busy.remove(key);
        render();
    });
    try {
        LegacyDataApi api(m_env.client);
        auto task = api.completeLegacyOrder(*id);
        co_await task;
        if (overlay)
            overlay->showToast(QStringLiteral("已标记为完成"));
        if (self) {
            m_busy.remove(*id);
            auto reload = self->reloadLegacyOrders();
            co_await reload;
        }
    } catch (const std::exception &error) {
        busy.toast(exceptionText(error).remove(QStringLiteral("Exception: ")));
    }
    busy.end();
}

// --- import dialog -----------------------------------------------------------------------------------

namespace {
const char *kImportFieldKeys[] = {"phone", "name", "address", "birthdate", "discount", "total_balance",
                                  "total_actual_recharge", "total_bonus_recharge", "points", "import_note"};
}

LegacyMemberImportDialog::LegacyMemberImportDialog(AdminEnv env, Json record, bool allowInternational,
                                                   std::function<QCoro::Task<>()> afterImport, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_record(std::move(record)), m_international(allowInternational),
      m_afterImport(std::move(afterImport))
{
    setObjectName(QStringLiteral("legacyImportDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#legacyImportDialog{background:white;border-radius:12px;}"));
    if (parent)
        setMinimumSize(std::min(parent->width() - 40, wpx(900)), static_cast<int>(parent->height() * 0.92));
    for (const char *key : kImportFieldKeys)
        m_fields[QString::fromLatin1(key)] = new TextController(this);
    setFields(LegacyImportFields::fromRecord(m_record));
    connect(m_fields[QStringLiteral("phone")], &TextController::textChanged, this, &LegacyMemberImportDialog::onPhoneChanged);
    connect(m_fields[QStringLiteral("name")], &TextController::textChanged, this, [this] {
        if (m_confirmButton)
            m_confirmButton->setEnabled(canImportLegacyMember());
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(wpx(20), hpx(14), wpx(20), hpx(14));
    auto *top = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(makeTitle(QStringLiteral("导入老会员"), 18, this));
    titles->addWidget(new CaptionText(cellTextOrDash(m_record, "name") + QStringLiteral("  ") + cellTextOrDash(m_record, "legacy_card_no")));
    top->addLayout(titles, 1);
    auto *close = makeButton(QStringLiteral("✕"), QStringLiteral("legacyImportClose"), std::nullopt, this);
    connect(close, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    top->addWidget(close, 0, Qt::AlignTop);
    outer->addLayout(top);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    auto *columns = new QHBoxLayout(inner);
    // the former card panel
    const bool count = isLegacyCountCard(m_record);
    auto *former = new QWidget(inner);
    former->setObjectName(QStringLiteral("legacyFormerCard"));
    former->setAttribute(Qt::WA_StyledBackground);
    former->setStyleSheet("#legacyFormerCard{background:@grey50;border-radius:8px;}"_qss);
    auto *formerColumn = new QVBoxLayout(former);
    formerColumn->addWidget(makeTitle(QStringLiteral("老会员卡信息"), 14, former));
    auto line = [&](const QString &label, const QString &value) {
        auto *l = new QLabel(label + QStringLiteral("：") + value, former);
        l->setTextFormat(Qt::PlainText);
        formerColumn->addWidget(l);
    };
    line(QStringLiteral("姓名"), cellTextOrDash(m_record, "name"));
    line(QStringLiteral("原手机号"), cellTextOrDash(m_record, "phone"));
    line(QStringLiteral("老卡号"), cellTextOrDash(m_record, "legacy_card_no"));
    line(QStringLiteral("折扣标签"), cellTextOrDash(m_record, "discount_label"));
    line(count ? QStringLiteral("剩余次数") : QStringLiteral("当前余额"), legacyMoneyText(valueAt(m_record, "total_balance")));
    line(count ? QStringLiteral("总次数") : QStringLiteral("累计实充"), legacyMoneyText(valueAt(m_record, "total_actual_recharge")));
    line(QStringLiteral("累计赠送"), legacyMoneyText(valueAt(m_record, "total_bonus_recharge")));
    line(QStringLiteral("积分"), legacyNumberText(valueAt(m_record, "points")));
    formerColumn->addStretch(1);
    columns->addWidget(former, 24);
    auto *work = new QWidget(inner);
    m_body = new QVBoxLayout(work);
    m_body->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(work, 76);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    render();
}

LegacyImportFields LegacyMemberImportDialog::fields() const
{
    LegacyImportFields f;
    auto t = [this](const char *key) { return m_fields.value(QString::fromLatin1(key))->text(); };
    f.phone = t("phone");
    f.name = t("name");
    f.address = t("address");
    f.birthdate = t("birthdate");
    f.discount = t("discount");
    f.totalBalance = t("total_balance");
    f.totalActualRecharge = t("total_actual_recharge");
    f.totalBonusRecharge = t("total_bonus_recharge");
    f.points = t("points");
    f.importNote = t("import_note");
    f.sex = m_sex;
    return f;
}

void LegacyMemberImportDialog::setFields(const LegacyImportFields &f)
{
    m_fields[QStringLiteral("name")]->setText(f.name);
    m_fields[QStringLiteral("address")]->setText(f.address);
    m_fields[QStringLiteral("birthdate")]->setText(f.birthdate);
    m_fields[QStringLiteral("discount")]->setText(f.discount);
    m_fields[QStringLiteral("total_balance")]->setText(f.totalBalance);
    m_fields[QStringLiteral("total_actual_recharge")]->setText(f.totalActualRecharge);
    m_fields[QStringLiteral("total_bonus_recharge")]->setText(f.totalBonusRecharge);
    m_fields[QStringLiteral("points")]->setText(f.points);
    m_fields[QStringLiteral("import_note")]->setText(f.importNote);
    m_sex = f.sex;
    m_fields[QStringLiteral("phone")]->setText(f.phone);
}

void LegacyMemberImportDialog::onPhoneChanged(const QString &text)
{
    if (m_matchedClient)
        return;
    if (m_checkedPhone && text.trimmed() != *m_checkedPhone) {
        m_checkedPhone.reset();
        m_matchedClient.reset();
        m_matchedCards = Json::array();
        m_error.reset();
        if (m_body)
            QTimer::singleShot(0, this, [this] { render(); });
        return;
    }
    if (m_confirmButton)
        m_confirmButton->setEnabled(canImportLegacyMember());
}

bool LegacyMemberImportDialog::canImportLegacyMember() const
{
    return !m_checking && !m_importing && m_checkedPhone && m_fields.value(QStringLiteral("phone"))->text().trimmed() == *m_checkedPhone
           && !m_fields.value(QStringLiteral("name"))->text().trimmed().isEmpty()
           && positiveId(valueAt(m_record, "id")).has_value();
}

QCoro::Task<> LegacyMemberImportDialog::checkLegacyMemberPhone()
{
    QPointer<LegacyMemberImportDialog> self(this);
    const QString phone = m_fields.value(QStringLiteral("phone"))->text().trimmed();
    if (!isValidLegacyPhone(phone, m_international)) {
        m_error = m_international ? QStringLiteral("检查前请先填写合法的国际手机号（6-15位数字，可带+号前缀）")
                                  : QStringLiteral("检查前请先填写合法手机号");
        render();
        emit checkFinished();
        co_return;
    }
    const auto id = positiveId(valueAt(m_record, "id"));
    if (!id) {
        // The server finds the former member by its id alone: without one there is nothing to check.
        m_error = QStringLiteral("该记录缺少有效的 ID，无法检查");
        render();
        emit checkFinished();
        co_return;
    }
    m_checking = true;
    m_error.reset();
    render();
    try {
        LegacyDataApi api(m_env.client);
        auto task = api.checkLegacyMember(*id, phone);
        const Json answer = co_await task;
        if (!self)
            co_return;
        const QString checked = textOrEmptyTrimmed(valueAt(answer, "checked_phone"));
        const Json &suggestion = valueAt(answer, "suggested_import");
        const Json &client = valueAt(answer, "matched_client");
        m_checkedPhone = checked;
        m_matchedClient = client.is_object() ? std::optional<Json>(client) : std::nullopt;
        m_matchedCards = m_matchedClient ? mapsOfList(valueAt(client, "cards")) : Json::array();
        m_error.reset();
        LegacyImportFields f = fields();
        f.applySuggestedImport(suggestion.is_object() ? suggestion : Json::object(), checked);
        setFields(f);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = exceptionText(error).remove(QStringLiteral("Exception: "));
    }
    m_checking = false;
    render();
    emit checkFinished();
}

QCoro::Task<> LegacyMemberImportDialog::importLegacyMember()
{
    QPointer<LegacyMemberImportDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!canImportLegacyMember()) {
        overlay->showToast(QStringLiteral("请先完成检查并确认信息"));
        co_return;
    }
    auto built = legacyImportBody(m_record, m_matchedClient, fields());
    if (auto *failure = std::get_if<QString>(&built)) {
        m_error = *failure;
        render();
        emit importFinished();
        co_return;
    }
    m_importing = true;
    m_error.reset();
    render();
    auto afterImport = m_afterImport;
    try {
        LegacyDataApi api(m_env.client);
        auto task = api.importLegacyMember(std::get<Json>(built));
        co_await task;
        if (overlay)
            overlay->showToast(QStringLiteral("导入成功"));
        if (afterImport) {
            auto after = afterImport();
            co_await after;
        }
        if (self && overlay) {
            overlay->dismissContaining(self);
            co_return;
        }
    } catch (const std::exception &error) {
        if (self)
            m_error = exceptionText(error).remove(QStringLiteral("Exception: "));
    }
    if (self) {
        m_importing = false;
        render();
        emit importFinished();
    }
}

void LegacyMemberImportDialog::render()
{
    clearLayout(m_body);
    const bool matched = m_matchedClient.has_value();
    const bool count = isLegacyCountCard(m_record);
    const QString kind = count ? QStringLiteral("计次卡") : QStringLiteral("老会员导入卡");
    // check section
    m_body->addWidget(makeTitle(QStringLiteral("检查匹配"), 14));
    auto *checkRow = new QHBoxLayout;
    PosTextFieldOptions phoneOptions;
    phoneOptions.placeholder = m_international ? QStringLiteral("国际号码：6-15位数字，可带+号前缀") : QStringLiteral("必须为合法 11 位手机号");
    phoneOptions.keyboardType = KeyboardKind::Phone;
    phoneOptions.enabled = !matched;
    auto *phone = new PosTextField(m_fields.value(QStringLiteral("phone")), phoneOptions);
    phone->setObjectName(QStringLiteral("legacyPhone"));
    checkRow->addWidget(new QLabel(QStringLiteral("检查手机号")));
    checkRow->addWidget(phone, 1);
    auto *check = makeButton(m_checking ? QStringLiteral("…") : QStringLiteral("检查"), QStringLiteral("legacyCheck"), QColor(pal::brown600));
    check->setEnabled(!m_checking);
    connect(check, &QPushButton::clicked, this, [this] { spawnGuarded(checkLegacyMemberPhone()); });
    checkRow->addWidget(check);
    m_body->addLayout(checkRow);
    m_body->addWidget(new CaptionText(matched ? QStringLiteral("已匹配现有客户，手机号已锁定") : QStringLiteral("检查前可修改手机号")));
    const QString typed = m_fields.value(QStringLiteral("phone"))->text().trimmed();
    if (m_checkedPhone && typed != *m_checkedPhone) {
        auto *warning = new CaptionText(QStringLiteral("手机号已变更，请重新检查后再导入。"), QColor(pal::orange800));
        warning->setObjectName(QStringLiteral("legacyPhoneChanged"));
        m_body->addWidget(warning);
    } else if (!m_checkedPhone && !m_checking) {
        auto *hint = new CaptionText(QStringLiteral("必须先执行检查，前端会根据是否匹配到现有客户决定后续可编辑字段。"));
        hint->setObjectName(QStringLiteral("legacyCheckHint"));
        m_body->addWidget(hint);
    }
    // result panel
    if (m_checkedPhone) {
        auto *panel = new QWidget;
        panel->setObjectName(QStringLiteral("legacyCheckResult"));
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setStyleSheet(matched ? "#legacyCheckResult{background:@green50;border-radius:8px;}"_qss
                                     : "#legacyCheckResult{background:@amber50;border-radius:8px;}"_qss);
        auto *col = new QVBoxLayout(panel);
        if (matched) {
            col->addWidget(makeTitle(QStringLiteral("已匹配现有客户"), 13, panel));
            col->addWidget(new QLabel(QStringLiteral("将更新该客户的基础资料，并在当前门店新增一张\"") + kind + QStringLiteral("\"。"), panel));
            col->addWidget(makeTitle(cellTextOrDash(*m_matchedClient, "name") + QStringLiteral("  ") + cellTextOrDash(*m_matchedClient, "phone"), 13, panel));
            if (!m_matchedCards.empty()) {
                col->addWidget(new QLabel(QStringLiteral("现有卡 ") + QString::number(m_matchedCards.size()) + QStringLiteral(" 张"), panel));
                for (const Json &card : m_matchedCards) {
                    const bool countCard = textOrEmptyTrimmed(valueAt(card, "type")).contains(QStringLiteral("计次"));
                    const QString right = countCard ? QStringLiteral("剩余次数 ") + legacyNumberText(valueAt(card, "free_times").is_null() ? Json(0) : valueAt(card, "free_times"))
                                                    : QStringLiteral("余额 ") + formatMoney(numFromAny(valueAt(card, "funds")));
                    col->addWidget(new QLabel(cellTextOrDash(card, "name") + QStringLiteral("  ") + cellTextOrDash(card, "number") + QStringLiteral("  状态 ")
                                                  + cellTextOrDash(card, "status") + QStringLiteral("  折扣 ")
                                                  + QString::number(numFromAny(valueAt(card, "discount")), 'f', 3) + QStringLiteral("  ") + right,
                                              panel));
                }
            }
        } else {
            col->addWidget(makeTitle(QStringLiteral("未匹配到现有客户"), 13, panel));
            col->addWidget(new QLabel(QStringLiteral("将按当前填写信息创建新客户，再生成\"") + kind + QStringLiteral("\"。"), panel));
        }
        m_body->addWidget(panel);
    }
    // new card
    m_body->addWidget(makeTitle(QStringLiteral("新建卡信息"), 14));
    const bool editable = m_checkedPhone.has_value();
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    int cell = 0;
    auto add = [&](const QString &label, const char *key, const QString &hint, KeyboardKind kindOfKeys) {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new CaptionText(label, QColor(pal::blueGrey700), box));
        PosTextFieldOptions options;
        options.placeholder = hint;
        options.keyboardType = kindOfKeys;
        options.enabled = editable;
        auto *field = new PosTextField(m_fields.value(QString::fromLatin1(key)), options, box);
        field->setObjectName(QStringLiteral("legacy_") + QString::fromLatin1(key));
        col->addWidget(field);
        grid->addWidget(box, cell / 3, cell % 3);
        ++cell;
    };
    add(QStringLiteral("客户姓名"), "name", {}, KeyboardKind::Text);
    add(QStringLiteral("客户地址"), "address", {}, KeyboardKind::Text);
    add(QStringLiteral("生日"), "birthdate", QStringLiteral("YYYY-MM-DD，可留空"), KeyboardKind::Text);
    {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new CaptionText(QStringLiteral("性别"), QColor(pal::blueGrey700), box));
        auto *sex = new QComboBox(box);
        sex->setObjectName(QStringLiteral("legacySex"));
        sex->addItems({QStringLiteral("未知"), QStringLiteral("男"), QStringLiteral("女")});
        sex->setCurrentText(m_sex);
        sex->setEnabled(editable);
        connect(sex, &QComboBox::currentTextChanged, this, [this](const QString &text) { m_sex = text; });
        col->addWidget(sex);
        grid->addWidget(box, cell / 3, cell % 3);
        ++cell;
    }
    add(QStringLiteral("新卡折扣"), "discount", QStringLiteral("0 到 1 之间，例如 0.880"), KeyboardKind::Decimal);
    add(count ? QStringLiteral("剩余次数") : QStringLiteral("当前余额"), "total_balance", {}, KeyboardKind::Decimal);
    add(count ? QStringLiteral("总次数") : QStringLiteral("累计实充"), "total_actual_recharge", {}, KeyboardKind::Decimal);
    add(QStringLiteral("累计赠送"), "total_bonus_recharge", {}, KeyboardKind::Decimal);
    add(QStringLiteral("积分"), "points", {}, KeyboardKind::Number);
    m_body->addLayout(grid);
    PosTextFieldOptions noteOptions;
    noteOptions.keyboardType = KeyboardKind::Multiline;
    noteOptions.maxLines = 2;
    noteOptions.enabled = editable;
    auto *note = new PosTextField(m_fields.value(QStringLiteral("import_note")), noteOptions);
    note->setObjectName(QStringLiteral("legacy_import_note"));
    m_body->addWidget(new CaptionText(QStringLiteral("备注说明"), QColor(pal::blueGrey700)));
    m_body->addWidget(note);
    m_body->addWidget(new CaptionText(count ? QStringLiteral("说明：计次卡将导入为系统计次卡，剩余次数同步写入余额用于平账扣款。")
                                            : QStringLiteral("说明：当前赠送余额在老表中没有独立字段，本次只导入当前余额、累计实充、累计赠送和积分。")));
    if (m_error) {
        auto *error = new QLabel(*m_error);
        error->setObjectName(QStringLiteral("legacyImportError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet("color:@red700;"_qss);
        m_body->addWidget(error);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = makeButton(QStringLiteral("取消"), QStringLiteral("legacyImportCancel"));
    cancel->setEnabled(!m_importing);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    auto *confirm = makeButton(m_importing ? QStringLiteral("…") : QStringLiteral("确认导入"), QStringLiteral("legacyImportConfirm"),
                               QColor(pal::brown600));
    confirm->setEnabled(canImportLegacyMember());
    m_confirmButton = confirm;
    connect(confirm, &QPushButton::clicked, this, [this] { spawnGuarded(importLegacyMember()); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    m_body->addLayout(buttons);
    m_body->addStretch(1);
}
