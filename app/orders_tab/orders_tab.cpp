/*
 * Turns the keyword, dates and chip choices into list requests, and redraws the page from what the
 * shared order notifier holds. Control runs in a circle: a control changes a criterion, startLoad
 * hands all the criteria to the notifier, and the notifier's changed signal leads back to render,
 * which fills the header, the counts and one of four body pages. The notifier pointer must be set,
 * because the constructor connects to it and draws from it at once; the other services are tested
 * before use. Most widgets are built once and then restyled, while the chips are thrown away and
 * rebuilt.
 */
#include "orders_tab/orders_tab.h"

#include "orders_tab/order_card.h"
#include "orders_tab/order_dialogs.h"
#include "orders_tab/order_list_view.h"

#include "camera/order_photo_capture_page.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "customer_display/pole_display.h"
#include "intake/stash_slots.h"
#include "payment/change_card_payment_dialog.h"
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
#include "ui/turning_tool_button.h"
#include "ui/widget_blocks.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Fallback for renderChips when there is no options provider or its status list is empty. Each
// string is both the label of a chip and the filter value sent with the request, and render
// compares the filter with 赊账 literally, so changing a text here changes behaviour as well as
// looks.
const QStringList &defaultStatuses()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList statuses{QStringLiteral("待支付"), QStringLiteral("已支付"), QStringLiteral("已打包"),
                                      QStringLiteral("已完成"), QStringLiteral("已取消"), QStringLiteral("已上架"),
                                      QStringLiteral("赊账")};
    return statuses;
}

// A sheet set again repolishes the widget and lays its row out anew: only when it changed.
void restyle(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

// An unset date becomes an empty string, which is how startLoad passes on a missing bound. A set
// one is padded with zeros: 5 March 2024 gives 2024-03-05.
QString dateText(const std::optional<QDate> &date)
{
    return date ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

// Builds the widgets from top to bottom, connects the services, draws once and schedules the first
// load. m_api is made from m_env.client rather than from env, which has been moved from by then;
// this relies on m_env being declared before m_api in the class.
OrdersTab::OrdersTab(OrdersTabEnv env, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_api(m_env.client), m_search(new TextController(this))
{
    setObjectName(QStringLiteral("ordersTab"));
    // A QWidget subclass does not paint a style sheet background without this attribute, and
    // render colours the tab through the #ordersTab rule.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildSearchHeader());
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey300;"_qss);
    column->addWidget(divider);

    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setObjectName(QStringLiteral("chipScroll"));
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    // Lets the row grow to the width of the viewport when there are few chips; when there are
    // many, it keeps its minimum width and scrolls sideways.
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipRow = new QWidget(m_chipScroll);
    m_chipRow->setObjectName(QStringLiteral("chipRow"));
    m_chips = new QHBoxLayout(m_chipRow);
    m_chips->setContentsMargins(wpx(12), hpx(6), wpx(12), hpx(6));
    m_chips->setSpacing(wpx(8));
    m_chipScroll->setWidget(m_chipRow);
    column->addWidget(m_chipScroll);

    auto *countRow = new QHBoxLayout;
    countRow->setContentsMargins(wpx(14), hpx(2), wpx(14), hpx(4));
    m_count = namedLabel(QStringLiteral("orderCount"), QString(), this);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    m_creditTotal = namedLabel(QStringLiteral("creditTotal"), QString(), this);
    m_creditTotal->setTextFormat(Qt::PlainText);
    countRow->addWidget(m_creditTotal);
    column->addLayout(countRow);

    // Holds the spinner, error, empty and list pages. Which one is up is decided in render alone,
    // from the notifier's status and whether it holds orders.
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
    // The lambda drops the checked flag that clicked carries. Connected directly, that flag, false
    // for this button, would arrive as the refresh argument and ask for a further page instead of
    // the first.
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

    auto *moreRow = new QWidget;
    moreRow->setObjectName(QStringLiteral("moreRow"));
    auto *more = new QVBoxLayout(moreRow);
    more->addWidget(new ProgressRing(px(24), QColor(QString(pal::cyanL43)), moreRow), 0, Qt::AlignCenter);
    // The list calls this factory when it needs a card and supplies the parent widget. The card
    // also gets the tab itself, because the handlers for its actions live here.
    m_list = new OrderListView([this](const OrderPtr &order, QWidget *parent) { return new OrderCard(this, order, parent); },
                               moreRow, m_body);
    m_list->setObjectName(QStringLiteral("orderList"));
    m_body->addWidget(m_list);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onOrderListScroll(); });

    // Redraws everything but existing chips, which render leaves alone; that is why a change of
    // the status options has a connection of its own.
    connect(m_env.orders, &OrderListNotifier::changed, this, [this] { render(); });
    if (m_env.statusOptions)
        connect(m_env.statusOptions, &OrderStatusOptionsProvider::changed, this, [this] { renderChips(); });
    // A change of print size must replace what render does not touch, the built cards and the
    // existing chips. render then sees that the size differs from m_styledLarge and restyles the
    // header.
    if (m_env.elder)
        connect(m_env.elder, &ElderModeNotifier::changed, this, [this] {
            m_list->rebuildCards();
            renderChips();
            render();
        });
    if (m_env.printing)
        // The garment codes follow the barcode switch: the cards are built again.
        connect(m_env.printing, &PrintService::settingsChanged, this, [this] { m_list->rebuildCards(); });
    // The credit total is formatted in render, so a change in how money is shown needs that redraw
    // as well as new cards.
    connect(&moneyDisplayChanges(), &MoneyDisplayChanges::changed, this, [this] {
        m_list->rebuildCards();
        render();
    });
    // Shows what the notifier holds already, which may be orders from an earlier load, and builds
    // the first chips because the row is still empty.
    render();
    // The first page once the first frame is drawn; the home's switch to the tab, which comes
    // before that, finds it already scheduled.
    m_firstLoadPending = true;
    // The timer fires when control returns to the event loop, and is dropped if the tab is
    // destroyed first, since the tab is its context object. The flag is cleared before the load so
    // that later switches to the tab reload again.
    QTimer::singleShot(0, this, [this] {
        m_firstLoadPending = false;
        reloadOrders();
    });
}

OrdersTab::~OrdersTab() = default;

// Without an elder mode notifier the print is normal.
bool OrdersTab::large() const { return m_env.elder && m_env.elder->value(); }

QString OrdersTab::currentShopId() const { return m_env.shop ? m_env.shop->shopId() : QString(); }

// Each step guards the next: no provider, or a provider with no shop yet, counts as not allowed.
bool OrdersTab::allowOnceDiscount() const
{
    return m_env.shop && m_env.shop->value() && m_env.shop->value()->allowOnceDiscount;
}

// isVisible also answers false while a parent is hidden, even if the tab itself was not hidden.
bool OrdersTab::shown() const { return isVisible(); }

// Creates and connects the header's widgets. Looks that depend on the print size come later from
// styleHeader and the date texts from renderHeader, so neither may run before this has filled the
// member pointers.
QWidget *OrdersTab::buildSearchHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("searchHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    row->setSpacing(wpx(8));
    m_searchBox = new QWidget(header);
    m_searchBox->setObjectName(QStringLiteral("searchBox"));
    m_searchBox->setAttribute(Qt::WA_StyledBackground);
    auto *boxRow = new QHBoxLayout(m_searchBox);
    boxRow->setContentsMargins(wpx(8), 0, wpx(4), 0);
    m_searchIcon = plainLabel(QStringLiteral("🔍"), m_searchBox);
    boxRow->addWidget(m_searchIcon);
    m_searchField = new PosTextField(m_search,
                                     PosTextFieldOptions{.placeholder = QStringLiteral("搜索订单号 / 手机号 / 卡号"),
                                                         .keyboardType = KeyboardKind::Text,
                                                         .autofocus = false,
                                                         .maxLines = 1,
                                                         .obscureText = false,
                                                         .textAlign = Qt::AlignLeft,
                                                         .enabled = true,
                                                         .styleSheet = QStringLiteral("border:none;font-size:%1px;").arg(sppx(14))},
                                     m_searchBox);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    // The submitted text is ignored because startLoad reads the controller, so Enter and the
    // search button take the same path.
    m_searchField->onSubmitted = [this](const QString &) { reloadOrders(); };
    boxRow->addWidget(m_searchField, 1);
    m_searchClear = new QToolButton(m_searchBox);
    m_searchClear->setObjectName(QStringLiteral("searchClear"));
    m_searchClear->setText(QStringLiteral("✕"));
    m_searchClear->setAutoRaise(true);
    boxRow->addWidget(m_searchClear);
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    // A keystroke redraws the header alone, to show or hide the clear button. Typing or clearing
    // sends no request; the keyword counts at the next load.
    connect(m_search, &TextController::textChanged, this, [this] { renderHeader(); });
    row->addWidget(m_searchBox, 1);

    m_searchButton = new QPushButton(QStringLiteral("搜索"), header);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    connect(m_searchButton, &QPushButton::clicked, this, [this] { reloadOrders(); });
    row->addWidget(m_searchButton);

    // Builds one date box and stores its three parts in the members through the pointer
    // references. The object names derive from the given one: startDate yields startDateBox,
    // startDate and startDateClear, and styleHeader uses the box's name as its selector.
    const auto dateField = [&](const char *name, QWidget *&box, QPushButton *&field, QToolButton *&clear) {
        box = new QWidget(header);
        box->setObjectName(QString::fromLatin1(name) + QStringLiteral("Box"));
        box->setAttribute(Qt::WA_StyledBackground);
        auto *boxLine = new QHBoxLayout(box);
        boxLine->setContentsMargins(wpx(6), 0, wpx(2), 0);
        field = new QPushButton(box);
        field->setObjectName(QString::fromLatin1(name));
        field->setFlat(true);
        field->setCursor(Qt::PointingHandCursor);
        boxLine->addWidget(field);
        clear = new QToolButton(box);
        clear->setObjectName(QString::fromLatin1(name) + QStringLiteral("Clear"));
        clear->setText(QStringLiteral("✕"));
        clear->setAutoRaise(true);
        boxLine->addWidget(clear);
        row->addWidget(box);
    };
    dateField("startDate", m_startBox, m_startField, m_startClear);
    m_dateDash = plainLabel(QStringLiteral("-"), header);
    row->addWidget(m_dateDash);
    dateField("endDate", m_endBox, m_endField, m_endClear);
    connect(m_startField, &QPushButton::clicked, this, [this] { spawnGuarded(pickStartDate()); });
    connect(m_endField, &QPushButton::clicked, this, [this] { spawnGuarded(pickEndDate()); });
    connect(m_startClear, &QToolButton::clicked, this, [this] { clearStartDate(); });
    connect(m_endClear, &QToolButton::clicked, this, [this] { clearEndDate(); });

    m_refresh = new TurningToolButton(500, header);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setText(QStringLiteral("⟳"));
    m_refresh->setToolTip(QStringLiteral("刷新"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { reloadOrders(); });
    row->addWidget(m_refresh);
    return header;
}

// Holds the looks that depend on the print size alone. render calls it when that size changes,
// while the colours that tell a set date from an unset one belong to renderHeader, which runs on
// every redraw.
void OrdersTab::styleHeader(bool big)
{
    // Large print: larger fixed sizes, 2-pixel borders and the darker teal.
    const int border = big ? 2 : 1;
    const QString accent = big ? QString(pal::cyanL28) : QString(pal::cyanL43);
    const QString clearLook = big ? QStringLiteral("font-size:18px;") : QString();
    // The id selector keeps the border on the box. A bare rule would also apply to the field and
    // buttons inside it, and each would get a frame.
    m_searchBox->setStyleSheet(
        "#searchBox{background:white;border:%1px solid @grey400;border-radius:8px;}"_qss.arg(border));
    m_searchIcon->setStyleSheet(big ? QStringLiteral("font-size:22px;") : QString());
    m_searchField->lineEdit()->setStyleSheet(QStringLiteral("border:none;font-size:%1px;").arg(big ? 20 : sppx(14)));
    m_searchClear->setStyleSheet(clearLook);
    m_searchButton->setStyleSheet(FlatButtonStyle()
                                      .colors(accent)
                                      .padding(big ? 10 : hpx(7), big ? 22 : wpx(16))
                                      .font(big ? 20 : 0, big ? 700 : 0)
                                      .sheet());
    for (QWidget *box : {m_startBox, m_endBox})
        box->setStyleSheet(QStringLiteral("#%1{background:white;border:%2px solid %3;border-radius:8px;}")
                               .arg(box->objectName())
                               .arg(border)
                               .arg(QString(pal::grey400)));
    m_startClear->setStyleSheet(clearLook);
    m_endClear->setStyleSheet(clearLook);
    m_dateDash->setStyleSheet(big ? QStringLiteral("font-size:20px;font-weight:bold;") : QString());
    m_refresh->setStyleSheet("QToolButton{font-size:%1px;border:%2px solid @grey400;border-radius:8px;padding:2px %3px;"
                             "background:white;color:%4;}QToolButton:disabled{color:@grey400;}"_qss
                                 .arg(big ? 26 : sppx(18))
                                 .arg(border)
                                 .arg(big ? 10 : 8)
                                 .arg(big ? QString(pal::cyanL28) : QString(pal::teal700)));
}

// Brings the date texts, the clear buttons and the refresh button in line with the criteria and
// the notifier's status. It leaves the list and chips alone, so the search and date handlers can
// call it by itself for an immediate answer.
void OrdersTab::renderHeader()
{
    const bool big = large();
    // Tests the raw text: blanks alone still show the clear button, although startLoad trims them
    // to an empty keyword.
    m_searchClear->setVisible(!m_search->text().isEmpty());
    const QString size = big ? QStringLiteral("font-size:18px;") : QString();
    const QString idle = "color:@grey600;text-align:left;border:none;"_qss + size;
    const QString set = "color:@grey900;text-align:left;border:none;"_qss + size;
    m_startField->setText(QStringLiteral("📅 ") + (m_startDate ? dateText(m_startDate) : QStringLiteral("起始日期")));
    restyle(m_startField, m_startDate ? set : idle);
    m_startClear->setVisible(m_startDate.has_value());
    m_endField->setText(QStringLiteral("📅 ") + (m_endDate ? dateText(m_endDate) : QStringLiteral("结束日期")));
    restyle(m_endField, m_endDate ? set : idle);
    m_endClear->setVisible(m_endDate.has_value());
    // While a load runs, the refresh button turns and cannot be pressed. The search button and the
    // chips stay usable.
    const bool loading = m_env.orders->state().status == OrderListStatus::loading;
    m_refresh->setEnabled(!loading);
    m_refresh->setTurning(loading);
}

// Rebuilds the whole row, because the set of chips, the chosen one and the print size can all have
// changed. The choice is read from m_statusFilter and m_tagFilter, so callers must set those
// first.
void OrdersTab::renderChips()
{
    // The first read of the options starts their load, which reports a change at once: that
    // nested redraw is done before this one clears the row, so the row is built once.
    const std::optional<OrderStatusOptions> options =
        m_env.statusOptions ? std::optional<OrderStatusOptions>(m_env.statusOptions->value()) : std::nullopt;
    clearLayout(m_chips);
    const bool big = large();
    m_chipScroll->setFixedHeight(big ? 60 : hpx(48));
    // Options without statuses fall back to the built-in ones, but their tags are still added
    // below.
    const QStringList statuses = options && !options->statuses.isEmpty() ? options->statuses : defaultStatuses();
    // A chosen tag is orange and a chosen status teal, which shows the two kinds of filter apart.
    // In large print an unchosen tag takes the same dark grey text as a status instead of brown.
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
    // 全部 stands for having neither filter, so its click passes nullopt and the label is not used
    // as a status.
    auto *all = chip(QStringLiteral("chip_全部"), QStringLiteral("全部"), !m_statusFilter && !m_tagFilter, false);
    connect(all, &QPushButton::clicked, this, [this] { chooseStatus(std::nullopt); });
    for (const QString &status : statuses) {
        // An unset filter equals no string, so no status chip is marked while 全部 is chosen.
        auto *button = chip(QStringLiteral("chip_") + status, status, m_statusFilter == status && !m_tagFilter, false);
        // The status is captured by value, because the list it comes from is local and gone by the
        // time of a click.
        connect(button, &QPushButton::clicked, this, [this, status] { chooseStatus(status); });
    }
    if (options)
        for (const OrderTagOption &option : options->tags) {
            auto *button = chip(QStringLiteral("tagChip_") + option.value, option.value, m_tagFilter == option.value, true);
            connect(button, &QPushButton::clicked, this, [this, value = option.value] { chooseTag(value); });
        }
    // Takes up the spare width so that the chips sit at the left in their natural size.
    m_chips->addStretch(1);
}

// Redraws from the notifier's present state and the tab's filters, and asks for no orders itself.
// The order inside matters little to the user but the signal at the end relies on everything
// before it being done.
void OrdersTab::render()
{
    const bool big = large();
    // Setting a sheet repolishes every child, the cards among them: only when the mode changes.
    if (m_styledLarge != big) {
        // The member starts unset, which differs from both true and false, so the first redraw
        // applies the sheets in either mode.
        m_styledLarge = big;
        setStyleSheet(big ? QStringLiteral("#ordersTab{background:white;}") : "#ordersTab{background:@tealGreyL95;}"_qss);
        styleHeader(big);
    }
    renderHeader();
    // True on the first redraw only in practice, since a built row holds at least 全部 and the
    // stretch. Rebuilding on every list change would replace the buttons for nothing.
    if (m_chips->count() == 0)
        renderChips();
    const OrderListState &s = m_env.orders->state();
    // A reload that still has the former orders keeps their count on view; the counting text is
    // for a load that starts with nothing.
    const bool loadingEmpty = s.status == OrderListStatus::loading && s.orders.empty();
    restyle(m_count, "color:@grey700;"_qss + (big ? QStringLiteral("font-size:18px;") : QString()));
    // Counts the orders loaded so far, not all that match: with 20 loaded and more pages to come
    // it reads 共 20 条.
    m_count->setText(loadingEmpty ? QStringLiteral("统计中...") : QStringLiteral("共 ") + QString::number(s.orders.size()) + QStringLiteral(" 条"));
    // Requires a finished load as well as the status filter, so the total is hidden during loading
    // and after an error.
    const bool credit = m_statusFilter == QStringLiteral("赊账") && !m_tagFilter && s.status == OrderListStatus::success;
    m_creditTotal->setVisible(credit);
    if (credit)
        m_creditTotal->setText(QStringLiteral("赊账总金额: ") + formatMoney(s.totalCreditAmount));
    restyle(m_creditTotal, "color:@red700;font-size:%1px;font-weight:800;"_qss.arg(big ? 22 : sppx(18)));
    // Loaded orders outrank the status: if a reload runs or fails while rows are in hand, the list
    // stays up. The error page appears only when there is nothing else to show.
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
        m_body->setCurrentWidget(m_list);
    }
    // Runs whichever page is up. An empty result must reach the list too, or rowCount and cardFor
    // would go on answering for the former rows.
    m_list->setOrders(s.orders, s.hasMore);
    // Comes last, so a listener finds the header, counts, page and rows already updated.
    emit rendered();
}

QAbstractScrollArea *OrdersTab::listArea() const { return m_list; }

int OrdersTab::rowCount() const { return m_list->rowCount(); }

std::vector<OrderCard *> OrdersTab::cards() const { return m_list->cards(); }

// Gives null when no card is built for the order, so callers must test the result.
OrderCard *OrdersTab::cardFor(const QString &orderId) const { return m_list->cardFor(orderId); }

// Reads the criteria at the moment of the call, so handlers must store a new filter or date first.
// Unset values become empty strings, and the keyword loses its outer blanks. The task is left to
// run, and its outcome comes back through the notifier's changed signal.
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

// True starts again from the first page; false, passed when scrolling, asks for the next one.
void OrdersTab::reloadOrders(bool refresh) { startLoad(refresh); }

// Going from another key to orders reloads; choosing orders while already there does not. While
// the constructor's first load is still waiting, the switch is ignored, as it would only send the
// same request twice.
void OrdersTab::reloadOnOrdersTabShown(const QString &previousKey, const QString &newKey)
{
    if (newKey == QLatin1String("orders") && previousKey != QLatin1String("orders") && !m_firstLoadPending)
        reloadOrders();
}

void OrdersTab::onOrderListScroll()
{
    // The bar's value can also change while the spinner or a message is up, and such moves are not
    // the cashier's scrolling.
    if (m_body->currentWidget() != m_list)
        return;
    QScrollBar *bar = m_list->verticalScrollBar();
    // Asks early, so that rows can arrive before the end is reached. If px left 200 as it is and
    // the maximum were 1000, a value of 800 would ask and 799 would not. The loading test matters
    // because every small move near the end comes through here.
    if (bar->value() >= bar->maximum() - px(200) && m_env.orders->state().hasMore &&
        m_env.orders->state().status != OrderListStatus::loading && !m_env.orders->state().orders.empty())
        reloadOrders(false);
}

// m_expanded is the lasting record, since cards exist only for rows in or near the viewport and
// are rebuilt when settings change.
void OrdersTab::toggleOrderExpanded(const QString &orderId)
{
    const bool expand = !m_expanded.contains(orderId);
    if (expand)
        m_expanded.insert(orderId);
    else
        m_expanded.remove(orderId);
    // A built card opens or closes at once. For a row without one, the list must drop the height
    // it remembers, which belongs to the other state.
    if (OrderCard *card = cardFor(orderId))
        card->setExpanded(expand);
    else
        m_list->forgetHeight(orderId);
}

// Status and tag exclude each other: setting one resets the other, so a request carries one of
// them at most.
void OrdersTab::chooseStatus(std::optional<QString> status)
{
    // Choosing the current status again does nothing. The tag test is needed for 全部: with a tag
    // chosen, m_statusFilter is already nullopt and equals the argument, yet the tag still has to
    // be removed.
    if (m_statusFilter == status && !m_tagFilter)
        return;
    m_statusFilter = std::move(status);
    m_tagFilter.reset();
    // Needed here because the redraw after the load does not rebuild existing chips, so the mark
    // would stay on the old one.
    renderChips();
    reloadOrders();
}

// The guard need not look at the status, because a set tag means the status was reset. Tapping the
// chosen tag again keeps it; 全部 or a status chip removes it.
void OrdersTab::chooseTag(const QString &tag)
{
    if (m_tagFilter == tag)
        return;
    m_tagFilter = tag;
    m_statusFilter.reset();
    renderChips();
    reloadOrders();
}

// The header is redrawn directly so that the date vanishes at once, without waiting for the
// notifier to report a change.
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

// Waits for the calendar, stores the chosen day and reloads. The calendar runs from 1 January 2020
// to today and opens on the present start date, or on today if none is set.
QCoro::Task<> OrdersTab::pickStartDate()
{
    // The tab can be destroyed while the dialog is open. This pointer then turns null, and the
    // test after the wait returns before a member is touched.
    QPointer<OrdersTab> self(this);
    const QDate today = m_env.today ? m_env.today() : QDate::currentDate();
    DatePickerOptions options;
    options.largeFont = large();
    options.today = m_env.today;
    auto picked = showDatePickerDialog(this, QDateTime(QDate(2020, 1, 1), QTime(0, 0)),
                                       QDateTime(m_startDate.value_or(today), QTime(0, 0)), QDateTime(today, QTime(0, 0)),
                                       options);
    const std::optional<QDateTime> date = co_await picked;
    // A dialog closed without a choice keeps the old date and sends no request.
    if (!self || !date)
        co_return;
    m_startDate = date->date();
    renderHeader();
    reloadOrders();
}

// Works like pickStartDate, but the calendar begins at the start date when one is set: with a
// start of 5 March, 4 March lies outside the range.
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
    // As for the start date, the tab must be tested first, before any member is used after the
    // wait.
    if (!self || !date)
        co_return;
    m_endDate = date->date();
    renderHeader();
    reloadOrders();
}

// The clipboard gets the bare text. The toast joins prefix and text directly, so a prefix has to
// bring its own colon or space.
void OrdersTab::copyText(const QString &text, const QString &toastPrefix)
{
    QGuiApplication::clipboard()->setText(text);
    Overlay::toast(this, toastPrefix + text);
}
