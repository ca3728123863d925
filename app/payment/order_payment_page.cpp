/*
 * Builds the payment page as a frame of slots, has installPaymentSections fill them, and keeps the
 * page's own buttons and checkboxes in step with one state object. A checkbox calls a setter on
 * the state, the state emits changed, and refresh() writes the current values back into the
 * widgets. start() runs once and sends the detail and preview requests side by side, each storing
 * its reply in the state. openOrderPaymentPage() frames the whole life of a page: put it on the
 * overlay, start it, wait for closed, take it off. The page can be deleted while a request is
 * pending, so the loading coroutines hold it through a QPointer and check that before touching it
 * again.
 */
#include "payment/order_payment_page.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "payment/payment_api.h"
#include "payment/payment_sections.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

// Plain UTF-8 bytes, so the info button must decode them with fromUtf8; fromLatin1 would garble
// the Chinese text.
const char *kConsecutiveHelp =
    "连续安排（勾选）：为整单找一段连续空货架，所有衣物集中挂在连续货架号上；\n"
    "见缝插针（取消勾选）：哪里有空安排哪里，货架号可能不连续。";

// Installs the layout on `holder` itself, so the layout's parentWidget() is the holder;
// addSection() relies on that to find the parent for a section.
QVBoxLayout *slotColumn(QWidget *holder, const char *name)
{
    holder->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

} // namespace

// The order matters: the state must exist before buildLayout(), which reads inputs() through it,
// and the slots must exist before the sections are installed into them. The last refresh() gives
// the widgets their first values, since no change signal has been seen yet.
OrderPaymentDialog::OrderPaymentDialog(OrderPaymentInputs inputs, OrderPaymentEnv env, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<OrderPaymentDialogState>(std::move(inputs))), m_env(std::move(env))
{
    setObjectName(QStringLiteral("orderPaymentPage"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // "#orderPaymentPage" selector keeps the colour from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("#orderPaymentPage { background: @greyL971; }"_qss);
    buildLayout();
    installPaymentSections(*this, m_env.statusOptions);
    connect(m_state.get(), &OrderPaymentDialogState::changed, this, &OrderPaymentDialog::refresh);
    refresh();
}

OrderPaymentDialog::~OrderPaymentDialog()
{
    // After closePage() this is the second dispose(), so the state has to accept repeated calls.
    // m_state is destroyed with the members, before the QWidget base deletes the child widgets; a
    // section must therefore not use a raw state pointer in its own destructor.
    m_state->dispose();
}

void OrderPaymentDialog::buildLayout()
{
    const bool large = inputs().largePrint;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTitleBar());

    m_stack = new QStackedWidget(this);
    // Added first, so the sync screen is index 0 and the content index 1; refresh() and
    // isSyncScreenShown() depend on these numbers.
    m_stack->addWidget(buildSyncScreen());

    auto *content = new QWidget(m_stack);
    content->setObjectName(QStringLiteral("paymentContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(large ? 20 : 16, 12, large ? 20 : 16, 0);
    column->setSpacing(10);

    // Summary, notice and the two panels scroll together above the fixed sections.
    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("paymentScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *scrolled = new QWidget(scroll);
    scrolled->setObjectName(QStringLiteral("paymentScrolled"));
    scrolled->setAutoFillBackground(false);
    auto *scrolledColumn = new QVBoxLayout(scrolled);
    scrolledColumn->setContentsMargins(0, 0, 0, 0);
    scrolledColumn->setSpacing(10);
    auto *summary = new QWidget(scrolled);
    m_summarySlot = slotColumn(summary, "summarySlot");
    scrolledColumn->addWidget(summary);
    auto *notice = new QWidget(scrolled);
    m_noticeSlot = slotColumn(notice, "balanceNoticeSlot");
    scrolledColumn->addWidget(notice);
    auto *panels = new QHBoxLayout();
    panels->setSpacing(12);
    auto *details = new QWidget(scrolled);
    m_detailsSlot = slotColumn(details, "detailsSlot");
    auto *promotions = new QWidget(scrolled);
    m_promotionsSlot = slotColumn(promotions, "promotionsSlot");
    // Each column keeps its own height: a long promotions panel must not stretch the detail table.
    panels->addWidget(details, 1, Qt::AlignTop);
    panels->addWidget(promotions, 1, Qt::AlignTop);
    scrolledColumn->addLayout(panels);
    // Takes up spare height below the panels, so short content stays at the top of the scroll
    // area.
    scrolledColumn->addStretch(1);
    scroll->setWidget(scrolled);
    column->addWidget(scroll, 1);

    auto *tags = new QWidget(content);
    m_tagsSlot = slotColumn(tags, "tagsSlot");
    column->addWidget(tags);
    auto *methods = new QWidget(content);
    m_methodsSlot = slotColumn(methods, "methodsSlot");
    column->addWidget(methods);
    // Kept as a member, unlike the other slot holders here, because refresh() hides the whole
    // holder when the shop has no custom payment types.
    m_splitHolder = new QWidget(content);
    m_splitSlot = slotColumn(m_splitHolder, "splitSlot");
    column->addWidget(m_splitHolder);
    column->addWidget(buildBottomBar());

    m_stack->addWidget(content);
    root->addWidget(m_stack, 1);
}

QWidget *OrderPaymentDialog::buildTitleBar()
{
    const bool large = inputs().largePrint;
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("paymentTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet("#paymentTitleBar { background: white; border-bottom: 1px solid @grey300; }"_qss);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    m_close = new QToolButton(bar);
    m_close->setObjectName(QStringLiteral("paymentClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAutoRaise(true);
    m_close->setMinimumSize(large ? 48 : 40, large ? 48 : 40);
    connect(m_close, &QToolButton::clicked, this, &OrderPaymentDialog::closePage);
    row->addWidget(m_close);
    m_title = new QLabel(QStringLiteral("订单支付"), bar);
    m_title->setObjectName(QStringLiteral("paymentTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(large ? 20 : 16);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    row->addWidget(m_title);
    row->addStretch(1);
    // The slot sits in a widget of its own so that refresh() can hide everything in it with one
    // call during syncing.
    m_titleActionsHolder = new QWidget(bar);
    m_titleActionsHolder->setObjectName(QStringLiteral("titleActionsSlot"));
    m_titleActions = new QHBoxLayout(m_titleActionsHolder);
    m_titleActions->setContentsMargins(0, 0, 0, 0);
    m_titleActions->setSpacing(8);
    row->addWidget(m_titleActionsHolder);
    m_shelfButton = new QPushButton(QStringLiteral("挂架设置"), bar);
    m_shelfButton->setObjectName(QStringLiteral("shelfButton"));
    connect(m_shelfButton, &QPushButton::clicked, this, [this] {
        // Looked up at the click, not when the button is built, so the handler may be set or
        // replaced later; while it is unset a click does nothing.
        if (openShelfAllocation)
            spawnGuarded(openShelfAllocation());
    });
    row->addWidget(m_shelfButton);
    return bar;
}

QWidget *OrderPaymentDialog::buildSyncScreen()
{
    auto *screen = new QWidget(this);
    screen->setObjectName(QStringLiteral("paymentSyncScreen"));
    auto *column = new QVBoxLayout(screen);
    column->addStretch(1);
    auto *ring = new ProgressRing(inputs().largePrint ? 56 : 44, QColor(pal::blue500), screen);
    column->addWidget(ring, 0, Qt::AlignHCenter);
    auto *text = new QLabel(QStringLiteral("正在同步订单及会员账户结构..."), screen);
    text->setObjectName(QStringLiteral("syncText"));
    QFont f = text->font();
    f.setPointSizeF(inputs().largePrint ? 18 : 14);
    text->setFont(f);
    column->addWidget(text, 0, Qt::AlignHCenter);
    auto *hint = new QLabel(QStringLiteral("请确保数据同步完成"), screen);
    hint->setObjectName(QStringLiteral("syncHint"));
    hint->setStyleSheet("color: @greyL53;"_qss);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return screen;
}

QWidget *OrderPaymentDialog::buildBottomBar()
{
    const bool large = inputs().largePrint;
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("paymentActionBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 8, 0, 12);
    row->setSpacing(12);
    // Makes one checkbox wired to a state setter given as a member pointer. The outer lambda
    // captures by reference and is used only while the bar is built; the slot inside outlives this
    // function and so copies `box` and `set`.
    const auto option = [&](const QString &text, const char *name, void (OrderPaymentDialogState::*set)(bool)) {
        auto *box = new PosCheckBox(text, bar);
        box->setObjectName(QString::fromLatin1(name));
        connect(box, &QCheckBox::toggled, this, [this, box, set](bool on) {
            try {
                ((*m_state).*set)(on);
            } catch (...) {
                showFailure(Overlay::of(this), QString(), std::current_exception());
                // The setter refused the value, so the box goes back to what it showed before.
                // Without the blocker, setChecked() would emit toggled again and call the setter a
                // second time with the opposite value.
                const QSignalBlocker quiet(box);
                box->setChecked(!on);
            }
        });
        row->addWidget(box);
        return box;
    };
    m_receipt = option(QStringLiteral("打印小票"), "receiptCheck", &OrderPaymentDialogState::setReceiptChecked);
    m_washTags = option(QStringLiteral("打印水洗标"), "washTagsCheck", &OrderPaymentDialogState::setWashTagsChecked);
    m_consecutive =
        option(QStringLiteral("连续上架"), "consecutiveCheck", &OrderPaymentDialogState::onConsecutiveShelvingChanged);
    m_info = new QToolButton(bar);
    m_info->setObjectName(QStringLiteral("consecutiveInfo"));
    m_info->setText(QStringLiteral("ⓘ"));
    m_info->setAutoRaise(true);
    connect(m_info, &QToolButton::clicked, this, [this] {
        // Shown from the click at the button's lower left corner for 4000 ms, so the help can be
        // read on a touch screen, where nothing hovers.
        QToolTip::showText(m_info->mapToGlobal(QPoint(0, m_info->height())), QString::fromUtf8(kConsecutiveHelp), m_info,
                           {}, 4000);
    });
    row->addWidget(m_info);
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), bar);
    m_cancel->setObjectName(QStringLiteral("paymentCancel"));
    m_cancel->setMinimumHeight(large ? 56 : 46);
    connect(m_cancel, &QPushButton::clicked, this, &OrderPaymentDialog::closePage);
    row->addWidget(m_cancel, 1);
    // Created without text: refresh() chooses the label from the state.
    m_confirm = new QPushButton(bar);
    m_confirm->setObjectName(QStringLiteral("paymentConfirm"));
    m_confirm->setMinimumHeight(large ? 56 : 46);
    buildButtonStyle(QColor(pal::blue500), {.foregroundColor = QColor(Qt::white),
                                          .padding = std::nullopt,
                                          .minimumSize = std::nullopt,
                                          .cornerRadius = 8})
        .apply(m_confirm);
    QFont f = m_confirm->font();
    f.setBold(true);
    f.setPointSizeF(large ? 18 : 14);
    m_confirm->setFont(f);
    connect(m_confirm, &QPushButton::clicked, this, [this] { spawnGuarded(submitPayment()); });
    // Stretch 2 against 1 for the cancel button: the confirm button gets about twice its width
    // when there is room.
    row->addWidget(m_confirm, 2);
    return bar;
}

// Gives null only for a value outside the enumeration. With no default label, the compiler can
// warn when a new slot is left out here.
QBoxLayout *OrderPaymentDialog::slotLayout(PaymentSlot slot) const
{
    switch (slot) {
    case PaymentSlot::summary: return m_summarySlot;
    case PaymentSlot::balanceNotice: return m_noticeSlot;
    case PaymentSlot::details: return m_detailsSlot;
    case PaymentSlot::promotions: return m_promotionsSlot;
    case PaymentSlot::tags: return m_tagsSlot;
    case PaymentSlot::methods: return m_methodsSlot;
    case PaymentSlot::split: return m_splitSlot;
    case PaymentSlot::titleActions: return m_titleActions;
    }
    return nullptr;
}

// Sections of the same slot appear in the order they are added. The slot must be a real
// enumerator, since the layout is used without a null check.
void OrderPaymentDialog::addSection(PaymentSlot slot, QWidget *section)
{
    QBoxLayout *layout = slotLayout(slot);
    section->setParent(layout->parentWidget() ? layout->parentWidget() : this);
    layout->addWidget(section);
}

// Copies the state into the widgets and never the other way round. It runs on every changed
// signal, so it must stay repeatable and must not call the state's setters.
void OrderPaymentDialog::refresh()
{
    const OrderPaymentDialogState &s = *m_state;
    m_stack->setCurrentIndex(s.syncing ? 0 : 1);
    // The sync screen keeps only the title and its close icon.
    m_titleActionsHolder->setVisible(!s.syncing);
    m_shelfButton->setVisible(!s.syncing);
    const bool busy = s.busy;
    m_close->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    // A plan that exists but has no entries counts as no plan, so the button keeps its "挂架设置"
    // text.
    const bool hasPlan = s.shelfPlan && !s.shelfPlan->isEmpty();
    m_shelfButton->setText(hasPlan ? QStringLiteral("已设置挂架") : QStringLiteral("挂架设置"));
    m_shelfButton->setProperty("highlighted", hasPlan);
    m_shelfButton->setStyleSheet(hasPlan ? "color: @blue700; font-weight: bold;"_qss : QString());
    // Stays disabled until the order's lines are known, even when the page is not busy.
    m_shelfButton->setEnabled(!busy && s.orderLines.has_value());
    m_splitHolder->setVisible(s.hasCustomPaymentTypes);
    // Setting the boxes below would otherwise emit toggled and call the setters from inside a
    // refresh. The blockers hold until the function returns.
    const QSignalBlocker b1(m_receipt), b2(m_washTags), b3(m_consecutive);
    m_receipt->setChecked(s.receiptChecked);
    m_washTags->setChecked(s.washTagsChecked);
    m_consecutive->setChecked(s.consecutiveShelving);
    // Busy wins over a missing payment method, and the amount appears only when neither applies.
    // With a method chosen and a payment running, the button reads "处理中..." and is disabled.
    if (busy)
        m_confirm->setText(QStringLiteral("处理中..."));
    else if (s.paymentMethod.isEmpty())
        m_confirm->setText(QStringLiteral("请选择支付方式"));
    else
        m_confirm->setText(QStringLiteral("确认支付 ") + formatMoney(s.payableAmount()));
    m_confirm->setEnabled(!busy && !s.paymentMethod.isEmpty());
}

bool OrderPaymentDialog::isSyncScreenShown() const
{
    return m_stack->currentIndex() == 0;
}

// Runs once; later calls return at once, so the requests are not sent twice.
void OrderPaymentDialog::start()
{
    if (m_started)
        return;
    m_started = true;
    std::optional<Json> settings;
    // Without a provider or a current shop, `settings` stays empty and the state is initialised
    // without shop settings. This comes before the promotions and both requests, which then find
    // an initialised state.
    if (m_env.shop && m_env.shop->value())
        settings = m_env.shop->value()->shopSettings;
    m_state->initPaymentDialog(settings);
    if (startPromotions)
        startPromotions();
    QPointer<OrderPaymentDialog> self(this);
    // The page is passed as a parameter because parameters are copied into the coroutine's frame.
    // A capture would live in the temporary lambda, which is gone once the coroutine first
    // suspends.
    spawnGuarded([](QPointer<OrderPaymentDialog> page) -> QCoro::Task<> {
        auto detail = page->loadOrderDetail();
        co_await detail;
        // loadOrderDetail() swallows request errors and also returns early without an order id or
        // client, so this hook runs in those cases too. It is skipped when the page was closed or
        // deleted during the wait.
        if (page && !page->isClosed() && page->afterDetailLoaded)
            page->afterDetailLoaded();
    }(self));
    // Does not wait for the detail: the two replies may arrive in either order.
    spawnGuarded(loadPayPreview());
}

// Without an order id or an API client it returns before syncing is switched on, so the sync
// screen is not raised for a request that cannot be sent.
QCoro::Task<> OrderPaymentDialog::loadOrderDetail()
{
    QPointer<OrderPaymentDialog> self(this);
    const QString orderId = inputs().orderId;
    PaymentApi api(m_env.api);
    if (orderId.isEmpty() || !api.hasClient())
        co_return;
    m_state->setSyncing(true);
    try {
        auto reply = api.orderDetail(orderId);
        const Json detail = co_await reply;
        if (self)
            self->m_state->applyOrderDetail(detail);
    } catch (...) {
        // A failed request is only logged; the page then opens with what the state already holds.
        debugConsole(QStringLiteral("0xBC4: Fetch Order Details Error: ") + exceptionText(std::current_exception()));
    }
    // Reached after success and failure alike, otherwise the page would stay on the sync screen.
    // The detail is applied first, so the content is filled before it is shown.
    if (self)
        self->m_state->setSyncing(false);
}

// Runs in the background without the sync screen, and a failure is only logged.
QCoro::Task<> OrderPaymentDialog::loadPayPreview()
{
    QPointer<OrderPaymentDialog> self(this);
    const QString orderId = inputs().orderId;
    PaymentApi api(m_env.api);
    if (orderId.isEmpty() || !api.hasClient())
        co_return;
    try {
        auto reply = api.payPreview(orderId);
        const Json data = co_await reply;
        if (!self)
            co_return;
        // For a reply that is not an object, `preview` is simply the end iterator. A reply without
        // "preview", or with one that is not an object, such as null, is ignored without an error
        // and the state stays as it was.
        const auto preview = data.is_object() ? data.find("preview") : data.end();
        if (data.is_object() && preview != data.end() && preview->is_object()) {
            self->m_state->storePayPreview(*preview);
            self->m_state->refreshSupplementUnlessEdited();
        }
    } catch (...) {
        debugConsole(QStringLiteral("0xPAY_PREVIEW: ") + exceptionText(std::current_exception()));
    }
}

void OrderPaymentDialog::closePage()
{
    if (m_closed)
        return;
    // Set before the signal, so a second call, even from a slot of closed(), returns at once and
    // closed() is emitted only once. The page is hidden here but not deleted;
    // openOrderPaymentPage() hands it to the overlay afterwards.
    m_closed = true;
    m_state->dispose();
    hide();
    emit closed();
}

QCoro::Task<> OrderPaymentDialog::closedTask()
{
    // The signal is not repeated, so waiting for it on a page already closed would never end; in
    // that case the task completes immediately.
    if (!m_closed) {
        auto closing = qCoro(this, &OrderPaymentDialog::closed);
        co_await closing;
    }
}

// Takes its arguments by value since they must outlive the caller's expression. When no overlay is
// found for `host` it completes at once, without a page.
QCoro::Task<> openOrderPaymentPage(QWidget *host, OrderPaymentEnv env, OrderPaymentInputs inputs)
{
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return;
    QPointer<OrderPaymentDialog> page = new OrderPaymentDialog(std::move(inputs), std::move(env), overlay->host());
    overlay->openPage(page);
    page->start();
    // Asked for after start(): if the page was closed during the start, closedTask() sees m_closed
    // and does not wait.
    auto closing = page->closedTask();
    co_await closing;
    // The overlay may have been destroyed with its window while the page was open.
    if (overlay)
        overlay->closePage(page);
}
