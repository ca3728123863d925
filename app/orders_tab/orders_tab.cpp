#include "orders_tab/orders_tab.h"

#include "orders_tab/order_card.h"
#include "orders_tab/order_dialogs.h"

#include "camera/order_photo_capture_page.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "customer_display/pole_display.h"
#include "intake/stash_slots.h"
#include "payment/change_card_payment_dialog.h"
#include "payment/collect_refund_dialog.h"
#include "payment/order_status_options.h"
#include "payment/temporary_discount.h"
#include "printing/print_report.h"
#include "printing/print_service.h"
#include "receipts/label_printing.h"
#include "receipts/receipt_printing.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "server/server_config.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QStringList &defaultStatuses()
{
    static const QStringList statuses{QStringLiteral("待支付"), QStringLiteral("已支付"), QStringLiteral("已打包"),
                                      QStringLiteral("已完成"), QStringLiteral("已取消"), QStringLiteral("已上架"),
                                      QStringLiteral("赊账")};
    return statuses;
}

QString dateText(const std::optional<QDate> &date)
{
    return date ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

OrdersTab::OrdersTab(OrdersTabEnv env, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_search(new TextController(this))
{
    setObjectName(QStringLiteral("ordersTab"));
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildSearchHeader());
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey300;"_qss);
    column->addWidget(divider);

    auto *chipScroll = new QScrollArea(this);
    chipScroll->setObjectName(QStringLiteral("chipScroll"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipRow = new QWidget(chipScroll);
    m_chipRow->setObjectName(QStringLiteral("chipRow"));
    m_chips = new QHBoxLayout(m_chipRow);
    m_chips->setContentsMargins(wpx(12), hpx(6), wpx(12), hpx(6));
    m_chips->setSpacing(wpx(8));
    chipScroll->setWidget(m_chipRow);
    chipScroll->setFixedHeight(hpx(48));
    column->addWidget(chipScroll);

    auto *countRow = new QHBoxLayout;
    countRow->setContentsMargins(wpx(14), hpx(2), wpx(14), hpx(4));
    m_count = namedLabel(QStringLiteral("orderCount"), QString(), this, "color:@grey700;"_qss);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    m_creditTotal = namedLabel(QStringLiteral("creditTotal"), QString(), this);
    m_creditTotal->setTextFormat(Qt::PlainText);
    countRow->addWidget(m_creditTotal);
    column->addLayout(countRow);

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);
    m_spinnerView = new QWidget(m_body);
    auto *spinner = new QVBoxLayout(m_spinnerView);
    spinner->addWidget(new ProgressRing(px(36), QColor(QString(pal::cyanL43)), m_spinnerView), 0, Qt::AlignCenter);
    m_body->addWidget(m_spinnerView);

    m_errorView = new QWidget(m_body);
    m_errorView->setObjectName(QStringLiteral("errorView"));
    auto *error = new QVBoxLayout(m_errorView);
    error->addStretch(1);
    auto *errorIcon = plainLabel(QStringLiteral("⚠"), m_errorView, "color:@red200;font-size:%1px;"_qss.arg(sppx(48)));
    errorIcon->setAlignment(Qt::AlignCenter);
    error->addWidget(errorIcon);
    m_errorText = namedLabel(QStringLiteral("errorText"), QString(), m_errorView, "color:@red700;"_qss);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    error->addWidget(m_errorText);
    auto *retry = new QPushButton(QStringLiteral("刷新"), m_errorView);
    retry->setObjectName(QStringLiteral("errorRefresh"));
    retry->setStyleSheet(FlatButtonStyle().colors(QString(pal::cyanL43)).padding(hpx(8), wpx(20)).sheet());
    error->addWidget(retry, 0, Qt::AlignCenter);
    error->addStretch(1);
    connect(retry, &QPushButton::clicked, this, [this] { reloadOrders(); });
    m_body->addWidget(m_errorView);

    m_emptyView = new QWidget(m_body);
    m_emptyView->setObjectName(QStringLiteral("emptyView"));
    auto *empty = new QVBoxLayout(m_emptyView);
    empty->addStretch(1);
    auto *emptyIcon = plainLabel(QStringLiteral("▤"), m_emptyView, "color:@grey400;font-size:%1px;"_qss.arg(sppx(64)));
    emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyIcon);
    auto *emptyText = namedLabel(QStringLiteral("emptyText"), QStringLiteral("没有找到相关订单"), m_emptyView, "color:@grey600;"_qss);
    emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    m_body->addWidget(m_emptyView);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("orderList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget(m_scroll);
    rows->setObjectName(QStringLiteral("orderRows"));
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(wpx(8), 0, wpx(8), hpx(8));
    m_rows->setSpacing(0);
    // The cards' chip rows wrap by width; the column still needs its whole height to scroll.
    m_rows->setSizeConstraint(QLayout::SetMinimumSize);
    m_moreRow = new QWidget(rows);
    m_moreRow->setObjectName(QStringLiteral("moreRow"));
    auto *more = new QVBoxLayout(m_moreRow);
    more->addWidget(new ProgressRing(px(24), QColor(QString(pal::cyanL43)), m_moreRow), 0, Qt::AlignCenter);
    m_rows->addWidget(m_moreRow);
    m_rows->addStretch(1);
    m_scroll->setWidget(rows);
    m_body->addWidget(m_scroll);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onOrderListScroll(); });

    connect(m_env.orders, &OrderListNotifier::changed, this, [this] { render(); });
    if (m_env.statusOptions)
        connect(m_env.statusOptions, &OrderStatusOptionsProvider::changed, this, [this] { renderChips(); });
    if (m_env.elder)
        connect(m_env.elder, &ElderModeNotifier::changed, this, [this] {
            for (OrderCard *card : m_cardList)
                discardWidget(card);
            m_cardList.clear();
            m_cardsByOrder.clear();
            render();
        });
    if (m_env.printing)
        connect(m_env.printing, &PrintService::settingsChanged, this, [this] {
            // The garment codes follow the barcode switch: the cards are built again.
            for (OrderCard *card : m_cardList)
                discardWidget(card);
            m_cardList.clear();
            m_cardsByOrder.clear();
            render();
        });
    render();
    // The first page once the first frame is drawn.
    QTimer::singleShot(0, this, [this] { reloadOrders(); });
}

OrdersTab::~OrdersTab() = default;

bool OrdersTab::large() const { return m_env.elder && m_env.elder->value(); }

QString OrdersTab::currentShopId() const { return m_env.shop ? m_env.shop->shopId() : QString(); }

bool OrdersTab::allowOnceDiscount() const
{
    return m_env.shop && m_env.shop->value() && m_env.shop->value()->allowOnceDiscount;
}

bool OrdersTab::shown() const { return isVisible(); }

QWidget *OrdersTab::buildSearchHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("searchHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    row->setSpacing(wpx(8));
    auto *box = new QWidget(header);
    box->setObjectName(QStringLiteral("searchBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#searchBox{background:white;border:1px solid @grey400;border-radius:8px;}"_qss);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(wpx(8), 0, wpx(4), 0);
    boxRow->addWidget(plainLabel(QStringLiteral("🔍"), box));
    m_searchField = new PosTextField(m_search,
                                     PosTextFieldOptions{.placeholder = QStringLiteral("搜索订单号 / 手机号 / 卡号"),
                                                         .keyboardType = KeyboardKind::Text,
                                                         .autofocus = false,
                                                         .maxLines = 1,
                                                         .obscureText = false,
                                                         .textAlign = Qt::AlignLeft,
                                                         .enabled = true,
                                                         .styleSheet = QStringLiteral("border:none;font-size:%1px;").arg(sppx(14))},
                                     box);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->onSubmitted = [this](const QString &) { reloadOrders(); };
    boxRow->addWidget(m_searchField, 1);
    m_searchClear = new QToolButton(box);
    m_searchClear->setObjectName(QStringLiteral("searchClear"));
    m_searchClear->setText(QStringLiteral("✕"));
    m_searchClear->setAutoRaise(true);
    boxRow->addWidget(m_searchClear);
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(m_search, &TextController::textChanged, this, [this] { renderHeader(); });
    row->addWidget(box, 1);

    auto *search = new QPushButton(QStringLiteral("搜索"), header);
    search->setObjectName(QStringLiteral("searchButton"));
    search->setStyleSheet(FlatButtonStyle().colors(QString(pal::cyanL43)).padding(hpx(7), wpx(16)).sheet());
    connect(search, &QPushButton::clicked, this, [this] { reloadOrders(); });
    row->addWidget(search);

    const auto dateField = [&](const char *name, QPushButton *&field, QToolButton *&clear) {
        auto *wrap = new QWidget(header);
        wrap->setObjectName(QString::fromLatin1(name) + QStringLiteral("Box"));
        wrap->setAttribute(Qt::WA_StyledBackground);
        wrap->setStyleSheet(QStringLiteral("#%1Box{background:white;border:1px solid %2;border-radius:8px;}")
                                .arg(QString::fromLatin1(name), QString(pal::grey400)));
        auto *wrapRow = new QHBoxLayout(wrap);
        wrapRow->setContentsMargins(wpx(6), 0, wpx(2), 0);
        field = new QPushButton(wrap);
        field->setObjectName(QString::fromLatin1(name));
        field->setFlat(true);
        field->setCursor(Qt::PointingHandCursor);
        wrapRow->addWidget(field);
        clear = new QToolButton(wrap);
        clear->setObjectName(QString::fromLatin1(name) + QStringLiteral("Clear"));
        clear->setText(QStringLiteral("✕"));
        clear->setAutoRaise(true);
        wrapRow->addWidget(clear);
        row->addWidget(wrap);
    };
    dateField("startDate", m_startField, m_startClear);
    row->addWidget(plainLabel(QStringLiteral("-"), header));
    dateField("endDate", m_endField, m_endClear);
    connect(m_startField, &QPushButton::clicked, this, [this] { spawnGuarded(pickStartDate()); });
    connect(m_endField, &QPushButton::clicked, this, [this] { spawnGuarded(pickEndDate()); });
    connect(m_startClear, &QToolButton::clicked, this, [this] { clearStartDate(); });
    connect(m_endClear, &QToolButton::clicked, this, [this] { clearEndDate(); });

    m_refresh = new QToolButton(header);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setText(QStringLiteral("⟳"));
    m_refresh->setToolTip(QStringLiteral("刷新"));
    m_refresh->setStyleSheet("QToolButton{font-size:%1px;border:1px solid @grey400;border-radius:8px;padding:2px 8px;"
                             "background:white;color:@teal700;}QToolButton:disabled{color:@grey400;}"_qss.arg(sppx(18)));
    connect(m_refresh, &QToolButton::clicked, this, [this] { reloadOrders(); });
    row->addWidget(m_refresh);
    return header;
}

void OrdersTab::renderHeader()
{
    m_searchClear->setVisible(!m_search->text().isEmpty());
    const QString idle = "color:@grey600;text-align:left;border:none;"_qss;
    const QString set = "color:@grey900;text-align:left;border:none;"_qss;
    m_startField->setText(QStringLiteral("📅 ") + (m_startDate ? dateText(m_startDate) : QStringLiteral("起始日期")));
    m_startField->setStyleSheet(m_startDate ? set : idle);
    m_startClear->setVisible(m_startDate.has_value());
    m_endField->setText(QStringLiteral("📅 ") + (m_endDate ? dateText(m_endDate) : QStringLiteral("结束日期")));
    m_endField->setStyleSheet(m_endDate ? set : idle);
    m_endClear->setVisible(m_endDate.has_value());
    const bool loading = m_env.orders->state().status == OrderListStatus::loading;
    m_refresh->setEnabled(!loading);
}

void OrdersTab::renderChips()
{
    clearLayout(m_chips);
    const bool big = large();
    const OrderStatusOptions *options = m_env.statusOptions ? &m_env.statusOptions->value() : nullptr;
    const QStringList statuses = options && !options->statuses.isEmpty() ? options->statuses : defaultStatuses();
    const auto chip = [&](const QString &name, const QString &label, bool chosen, bool tag) {
        auto *button = new QPushButton(label, m_chipRow);
        button->setObjectName(name);
        button->setCheckable(false);
        QString look;
        if (chosen)
            look = QStringLiteral("background:%1;color:white;border:none;font-weight:bold;")
                       .arg(tag ? QString(pal::orangeL40) : (big ? QString(pal::cyanL28) : QString(pal::cyanL43)));
        else
            look = QStringLiteral("background:white;color:%1;border:%2px solid %3;")
                       .arg(tag ? (big ? QString(pal::grey800) : QString(pal::brown600)) : QString(pal::grey800))
                       .arg(big ? 2 : 1)
                       .arg(QString(pal::grey400));
        button->setStyleSheet(QStringLiteral("QPushButton{%1border-radius:14px;padding:4px 14px;font-size:%2px;}")
                                  .arg(look)
                                  .arg(big ? 18 : sppx(13)));
        m_chips->addWidget(button);
        return button;
    };
    auto *all = chip(QStringLiteral("chip_全部"), QStringLiteral("全部"), !m_statusFilter && !m_tagFilter, false);
    connect(all, &QPushButton::clicked, this, [this] { chooseStatus(std::nullopt); });
    for (const QString &status : statuses) {
        auto *button = chip(QStringLiteral("chip_") + status, status, m_statusFilter == status && !m_tagFilter, false);
        connect(button, &QPushButton::clicked, this, [this, status] { chooseStatus(status); });
    }
    if (options)
        for (const OrderTagOption &option : options->tags) {
            auto *button = chip(QStringLiteral("tagChip_") + option.value, option.value, m_tagFilter == option.value, true);
            connect(button, &QPushButton::clicked, this, [this, value = option.value] { chooseTag(value); });
        }
    m_chips->addStretch(1);
}

void OrdersTab::render()
{
    const bool big = large();
    setStyleSheet(big ? QStringLiteral("#ordersTab{background:white;}") : "#ordersTab{background:@tealGreyL949;}"_qss);
    renderHeader();
    if (m_chips->count() == 0)
        renderChips();
    const OrderListState &s = m_env.orders->state();
    const bool loadingEmpty = s.status == OrderListStatus::loading && s.orders.empty();
    m_count->setText(loadingEmpty ? QStringLiteral("统计中...") : QStringLiteral("共 ") + QString::number(s.orders.size()) + QStringLiteral(" 条"));
    const bool credit = m_statusFilter == QStringLiteral("赊账") && !m_tagFilter && s.status == OrderListStatus::success;
    m_creditTotal->setVisible(credit);
    if (credit)
        m_creditTotal->setText(QStringLiteral("赊账总金额: ") + formatMoney(s.totalCreditAmount));
    m_creditTotal->setStyleSheet("color:@red700;font-size:%1px;font-weight:800;"_qss.arg(big ? 22 : sppx(18)));
    if (s.orders.empty()) {
        if (s.status == OrderListStatus::loading) {
            m_body->setCurrentWidget(m_spinnerView);
        } else if (s.status == OrderListStatus::error) {
            m_errorText->setText(s.errorMessage.value_or(QStringLiteral("加载失败")));
            m_body->setCurrentWidget(m_errorView);
        } else {
            m_body->setCurrentWidget(m_emptyView);
        }
    } else {
        m_body->setCurrentWidget(m_scroll);
    }
    renderList();
    emit rendered();
}

void OrdersTab::renderList()
{
    const OrderListState &s = m_env.orders->state();
    QHash<const Order *, OrderCard *> kept;
    std::vector<OrderCard *> list;
    list.reserve(s.orders.size());
    bool sameOrder = s.orders.size() >= m_cardList.size();
    for (size_t i = 0; i < s.orders.size(); ++i) {
        const OrderPtr &order = s.orders[i];
        OrderCard *card = m_cardsByOrder.take(order.get());
        if (!card)
            card = new OrderCard(this, order, m_rows->parentWidget());
        if (i < m_cardList.size() && m_cardList[i] != card)
            sameOrder = false;
        kept.insert(order.get(), card);
        list.push_back(card);
    }
    for (OrderCard *gone : std::as_const(m_cardsByOrder))
        discardWidget(gone);
    m_cardsByOrder = std::move(kept);
    if (sameOrder) {
        // Only appended: the new cards go before the spinner row.
        for (size_t i = m_cardList.size(); i < list.size(); ++i)
            m_rows->insertWidget(static_cast<int>(i), list[i]);
    } else {
        for (OrderCard *card : list)
            m_rows->removeWidget(card);
        for (size_t i = 0; i < list.size(); ++i)
            m_rows->insertWidget(static_cast<int>(i), list[i]);
    }
    m_cardList = std::move(list);
    m_moreRow->setVisible(s.hasMore);
}

OrderCard *OrdersTab::cardFor(const QString &orderId) const
{
    for (OrderCard *card : m_cardList)
        if (card->order()->id == orderId)
            return card;
    return nullptr;
}

void OrdersTab::startLoad(bool refresh)
{
    OrderListCriteria criteria;
    criteria.keyword = m_search->text().trimmed();
    criteria.startDate = dateText(m_startDate);
    criteria.endDate = dateText(m_endDate);
    criteria.status = m_statusFilter.value_or(QString());
    criteria.tag = m_tagFilter.value_or(QString());
    spawnGuarded(m_env.orders->loadOrders(refresh, criteria));
}

void OrdersTab::reloadOrders(bool refresh) { startLoad(refresh); }

void OrdersTab::reloadOnOrdersTabShown(const QString &previousKey, const QString &newKey)
{
    if (newKey == QLatin1String("orders") && previousKey != QLatin1String("orders"))
        reloadOrders();
}

void OrdersTab::onOrderListScroll()
{
    if (m_body->currentWidget() != m_scroll)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->value() >= bar->maximum() - px(200) && m_env.orders->state().hasMore &&
        m_env.orders->state().status != OrderListStatus::loading && !m_env.orders->state().orders.empty())
        reloadOrders(false);
}

void OrdersTab::toggleOrderExpanded(const QString &orderId)
{
    const bool expand = !m_expanded.contains(orderId);
    if (expand)
        m_expanded.insert(orderId);
    else
        m_expanded.remove(orderId);
    if (OrderCard *card = cardFor(orderId))
        card->setExpanded(expand);
}

void OrdersTab::chooseStatus(std::optional<QString> status)
{
    if (m_statusFilter == status && !m_tagFilter)
        return;
    m_statusFilter = std::move(status);
    m_tagFilter.reset();
    renderChips();
    reloadOrders();
}

void OrdersTab::chooseTag(const QString &tag)
{
    if (m_tagFilter == tag)
        return;
    m_tagFilter = tag;
    m_statusFilter.reset();
    renderChips();
    reloadOrders();
}

void OrdersTab::clearStartDate()
{
    m_startDate.reset();
    renderHeader();
    reloadOrders();
}

void OrdersTab::clearEndDate()
{
    m_endDate.reset();
    renderHeader();
    reloadOrders();
}

QCoro::Task<> OrdersTab::pickStartDate()
{
    QPointer<OrdersTab> self(this);
    const QDate today = m_env.today ? m_env.today() : QDate::currentDate();
    DatePickerOptions options;
    options.largeFont = large();
    options.today = m_env.today;
    auto picked = showDatePickerDialog(this, QDateTime(QDate(2020, 1, 1), QTime(0, 0)),
                                       QDateTime(m_startDate.value_or(today), QTime(0, 0)), QDateTime(today, QTime(0, 0)),
                                       options);
    const std::optional<QDateTime> date = co_await picked;
    if (!self || !date)
        co_return;
    m_startDate = date->date();
    renderHeader();
    reloadOrders();
}

QCoro::Task<> OrdersTab::pickEndDate()
{
    QPointer<OrdersTab> self(this);
    const QDate today = m_env.today ? m_env.today() : QDate::currentDate();
    DatePickerOptions options;
    options.largeFont = large();
    options.today = m_env.today;
    auto picked = showDatePickerDialog(this, QDateTime(m_startDate.value_or(QDate(2020, 1, 1)), QTime(0, 0)),
                                       QDateTime(m_endDate.value_or(today), QTime(0, 0)), QDateTime(today, QTime(0, 0)),
                                       options);
    const std::optional<QDateTime> date = co_await picked;
    if (!self || !date)
        co_return;
    m_endDate = date->date();
    renderHeader();
    reloadOrders();
}

void OrdersTab::copyText(const QString &text, const QString &toastPrefix)
{
    QGuiApplication::clipboard()->setText(text);
    if (Overlay *overlay = Overlay::of(this))
        overlay->showToast(toastPrefix + text);
}
