/*
 * Draws the top of the payment page and runs the dialogs behind it, all over one shared
 * OrderPaymentDialogState. The widgets keep no amounts of their own: a click or typed text changes
 * the state, and its changed signal makes them read it again and rewrite texts, visibility and
 * enabling. Free functions choose the label, the switch and the field rule from the state alone,
 * so refresh only applies their answers. The coroutines hold the state through a QPointer and test
 * it again after a wait before using it, because the page can close while a dialog is open.
 */
#include "payment/payment_summary_section.h"

#include "payment/order_payment_state.h"
#include "payment/payment_method_section.h"
#include "payment/temporary_discount_dialog.h"

#include "core/error_handlers.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Kept as a string because it is put into style sheets through arg; the credit check box makes a
// QColor from it.
const QString kCreditColor = QString(pal::orange900);

// A label that copies the order number when tapped.
class TapLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The callback is tested before the call because calling an empty std::function throws
        // std::bad_function_call.
        if (event->button() == Qt::LeftButton && onTap)
            onTap();
        QLabel::mouseReleaseEvent(event);
    }
};

} // namespace

QString supplementLabelText(const OrderPaymentDialogState &state)
{
    // Credit is tested first, so an order that is on credit and also the last metered consumption
    // reads "挂账金额:".
    if (state.onCredit)
        return QStringLiteral("挂账金额:");
    if (state.isFinalMeteredConsume())
        return QStringLiteral("末次结清:");
    return QStringLiteral("补收金额:");
}

bool creditSwitchEnabled(const OrderPaymentDialogState &state)
{
    // Both conditions must hold. A balance that is too low still leaves the switch disabled while
    // one split entry exists.
    return !state.isBalanceSufficient() && state.splitEntries.empty();
}

bool supplementEditable(const OrderPaymentDialogState &state) { return !state.onCredit && !state.isFinalMeteredConsume(); }

QString onceDiscountButtonLabel(const OrderPaymentDialogState &state)
{
    // Exactly 0 is the value applyTemporaryDiscount writes when it clears a discount, so any other
    // amount reads as one in force. OnceDiscountButton::refresh makes the same test for its
    // colours, and the two must stay alike.
    if (state.onceDiscountAmount == 0)
        return QStringLiteral("临时折扣");
    return QStringLiteral("已折扣 ") + formatMoney(state.onceDiscountAmount);
}

// The arguments are taken by value so that they live in the coroutine frame while the question is
// open. The state changes only after the answer, and one notification at the end brings the page
// up to date.
QCoro::Task<> toggleCreditPayment(QWidget *host, QPointer<OrderPaymentDialogState> state, bool on)
{
    if (!state)
        co_return;
    // Only switching on can ask. A card discount of 0.9 with mixed credit allowed and too little
    // balance asks; a discount of 1, or none, goes straight on. The optional is tested before it
    // is read, so the order of the conditions matters.
    if (on && state->cardDiscount && *state->cardDiscount < 1 && state->allowMixedCredit && !state->isBalanceSufficient()) {
        auto asking = confirmMixedPayment(host, state->inputs().largePrint);
        const bool confirmed = co_await asking;
        // The page may have been closed while the question was open, which leaves the QPointer
        // null.
        if (!state)
            co_return;
        // The click has already ticked the check box while onCredit is still false. Without the
        // notification nothing would call refresh, and the box would stay ticked for an order that
        // is not on credit.
        if (!confirmed) {
            state->notifyChanged(); // the switch shows off again
            co_return;
        }
    }
    if (on) {
        state->splitEntries.clear(); // the entries own their amount fields
        state->setOnCredit(true);
        // Comes last so that the amount is worked out with credit already on and the split entries
        // gone.
        state->resetSupplementAmount();
    } else {
        state->setOnCredit(false);
    }
    state->notifyChanged();
}

// Builds the box, shows it on the host's overlay and sleeps until the dialog is dismissed. The
// buttons pass their answer through dismissContaining, which is what wakes the coroutine.
QCoro::Task<bool> confirmSupplementCollected(QWidget *host, double amount, bool largePrint)
{
    Overlay *overlay = Overlay::of(host);
    // Without an overlay nobody can be asked, and the result is the same false as for "暂不支付".
    if (!overlay)
        co_return false;
    auto font = [largePrint](double size) { return sppx(largePrint ? size * 1.25 : size); };
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("supplementReminder"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the white background and the round corners to the box; a bare rule
    // would also reach the labels inside it.
    box->setStyleSheet(QStringLiteral("#supplementReminder{background:white;border-radius:12px;}"));
    box->setMinimumWidth(wpx(largePrint ? 460 : 380));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    column->setSpacing(hpx(12));
    auto *title = namedLabel(QStringLiteral("supplementReminderTitle"), QStringLiteral("补收提醒"), box);
    title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;").arg(font(18)));
    column->addWidget(title);
    // The sentence is three labels in a row without spacing, so that the amount in the middle can
    // be larger and coloured and the text still reads as one line.
    auto *text = new QHBoxLayout;
    text->setSpacing(0);
    auto *before = plainLabel(QStringLiteral("该订单需向客户补收 "), box);
    auto *sum = namedLabel(QStringLiteral("supplementReminderAmount"), QStringLiteral("¥ ") + moneyTextFixed2(amount), box);
    sum->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(font(22)).arg(kCreditColor));
    auto *after = plainLabel(QStringLiteral("，请确认已收到客户补收款。"), box);
    for (QLabel *part : {before, after})
        part->setStyleSheet("font-size:%1px;color:@grey800;"_qss.arg(font(15)));
    text->addWidget(before);
    text->addWidget(sum);
    text->addWidget(after);
    text->addStretch(1);
    column->addLayout(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *later = new QPushButton(QStringLiteral("暂不支付"), box);
    later->setObjectName(QStringLiteral("supplementReminderLater"));
    // Adjacent literals are joined before the suffix applies, so one _qss covers the whole style
    // text, colour names in the later pieces included. The %1 is left for arg to fill.
    later->setStyleSheet("QPushButton{background:white;color:@grey800;border:1px solid @grey400;"_qss
                                        "border-radius:6px;padding:8px 18px;font-size:%1px;}"
                             .arg(font(14)));
    auto *received = new QPushButton(QStringLiteral("已收款，确认支付"), box);
    received->setObjectName(QStringLiteral("supplementReminderConfirm"));
    received->setStyleSheet("QPushButton{background:@teal700;color:white;border:none;border-radius:6px;"_qss
                                           "padding:8px 18px;font-size:%1px;}"
                                .arg(font(14)));
    buttons->addWidget(later);
    buttons->addWidget(received);
    column->addLayout(buttons);
    // The overlay is looked up at the click instead of being captured, and box is the context of
    // the connection, so the lambda cannot run after box is destroyed.
    QObject::connect(later, &QPushButton::clicked, box, [box] {
        if (Overlay *o = Overlay::of(box))
            o->dismissContaining(box, false);
    });
    QObject::connect(received, &QPushButton::clicked, box, [box] {
        if (Overlay *o = Overlay::of(box))
            o->dismissContaining(box, true);
    });
    DialogOptions options;
    options.tag = QStringLiteral("supplement_reminder");
    auto shown = overlay->showDialog(box, options);
    // An answer without a value, from a dialog that ended without either button, counts as not
    // collected.
    const std::optional<bool> answer = co_await shown;
    co_return answer.value_or(false);
}

void applyTemporaryDiscount(OrderPaymentDialogState &state, const std::optional<TemporaryDiscountResult> &result)
{
    if (!result)
        return;
    // The cleared mark wins over the amount: a result with cleared set and an amount of 5 still
    // ends at 0 with an empty remark. A negative amount matches neither branch and leaves the
    // state as it was.
    if (result->cleared)
        state.setOnceDiscount(0, QString());
    else if (result->amount > 0)
        state.setOnceDiscount(result->amount, result->remark);
}

QCoro::Task<> openTemporaryDiscount(QWidget *host, QPointer<OrderPaymentDialogState> state)
{
    if (!state)
        co_return;
    // The payable amount already has the current one-off discount taken off, so it is added back:
    // 90 payable with 10 off gives 100. The dialog then works from the full amount and a new
    // discount replaces the old one instead of stacking on it. A negative sum is raised to 0.
    const double before = std::max(0.0, state->payableAmount() + state->onceDiscountAmount);
    auto shown = showTemporaryDiscountDialog(host, state->onceDiscountAmount, state->inputs().largePrint, before);
    const std::optional<TemporaryDiscountResult> result = co_await shown;
    // If the page closed during the dialog, the result is dropped.
    if (state)
        applyTemporaryDiscount(*state, result);
}

void copyOrderNumber(QWidget *host, const OrderPaymentDialogState &state)
{
    // The clipboard gets the bare number, without the "订单号: " that the label shows before it.
    const QString number = state.shownOrderNumber();
    QGuiApplication::clipboard()->setText(number);
    Overlay::toast(host, QStringLiteral("订单号已复制: ") + number);
}

// The state must not be null here, since the initialiser list already reads it; only later uses
// allow for its being gone. Large print is read once, so a later change of that setting does not
// resize an existing section.
PaymentSummarySection::PaymentSummarySection(OrderPaymentDialogState *state, QWidget *cashDrawerButton, QWidget *parent)
    : QWidget(parent), m_state(state), m_large(state->inputs().largePrint)
{
    setObjectName(QStringLiteral("paymentSummary"));
    // A QWidget subclass does not paint the background and border of its style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#paymentSummary{background:white;border:1px solid @grey300;border-radius:10px;}"_qss
                                 "QLabel{font-size:%1px;color:@grey900;}"_qss
                      .arg(font(14)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    column->setSpacing(hpx(8));

    auto *first = new QHBoxLayout;
    auto *number = new TapLabel(this);
    number->setObjectName(QStringLiteral("paymentOrderNumber"));
    number->setTextFormat(Qt::PlainText);
    number->setCursor(Qt::PointingHandCursor);
    number->onTap = [this] {
        if (m_state)
            copyOrderNumber(this, *m_state);
    };
    m_orderNumber = number;
    auto *copy = new QPushButton(QStringLiteral("复制"), this);
    copy->setObjectName(QStringLiteral("paymentCopyOrderNumber"));
    copy->setStyleSheet("QPushButton{color:@teal700;border:1px solid @teal100;border-radius:4px;"_qss
                                       "padding:1px 6px;font-size:%1px;background:transparent;}"
                            .arg(font(12)));
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, [this] {
        if (m_state)
            copyOrderNumber(this, *m_state);
    });
    first->addWidget(m_orderNumber);
    first->addWidget(copy);
    first->addStretch(1);
    auto *due = plainLabel(QStringLiteral("应付金额："), this);
    first->addWidget(due);
    m_payable = namedLabel(QStringLiteral("paymentPayable"), QString(), this);
    m_payable->setStyleSheet("font-size:%1px;font-weight:bold;color:@deepOrange800;"_qss.arg(font(26)));
    first->addWidget(m_payable);
    // With no button given, the first row simply ends at the amount due.
    if (cashDrawerButton) {
        cashDrawerButton->setParent(this);
        first->addWidget(cashDrawerButton);
    }
    column->addLayout(first);

    // Everything that needs a card sits in this one container, so refresh can hide it in a single
    // step. That includes the credit switch and the supplement field.
    m_cardRow = new QWidget(this);
    auto *second = new QHBoxLayout(m_cardRow);
    second->setContentsMargins(0, 0, 0, 0);
    auto *who = new QVBoxLayout;
    auto *line = new QHBoxLayout;
    m_cardNumber = namedLabel(QStringLiteral("paymentCardNumber"), QString(), m_cardRow);
    m_holder = namedLabel(QStringLiteral("paymentCardHolder"), QString(), m_cardRow);
    m_holder->setStyleSheet("color:@grey700;"_qss);
    line->addWidget(m_cardNumber);
    // Large print puts the holder on a line below the card number, as the wider text leaves less
    // room; otherwise both share one line.
    if (m_large) {
        who->addLayout(line);
        who->addWidget(m_holder);
    } else {
        line->addWidget(m_holder);
        who->addLayout(line);
    }
    second->addLayout(who);
    second->addStretch(1);
    m_balance = namedLabel(QStringLiteral("paymentBalance"), QString(), m_cardRow);
    second->addWidget(m_balance);
    second->addSpacing(wpx(12));
    m_creditLabel = namedLabel(QStringLiteral("paymentCreditLabel"), QStringLiteral("后付费(欠账)"), m_cardRow);
    second->addWidget(m_creditLabel);
    auto *credit = new PosCheckBox(QString(), m_cardRow);
    credit->setAccent(QColor(kCreditColor));
    m_credit = credit;
    m_credit->setObjectName(QStringLiteral("paymentCreditSwitch"));
    second->addWidget(m_credit);
    // It has to be clicked and not toggled: refresh calls setChecked, which emits toggled but not
    // clicked. With toggled, every refresh that changes the box would start toggleCreditPayment
    // again.
    connect(m_credit, &QCheckBox::clicked, this, [this](bool on) {
        spawnGuarded(toggleCreditPayment(this, m_state, on));
    });
    second->addSpacing(wpx(12));
    m_supplementLabel = namedLabel(QStringLiteral("paymentSupplementLabel"), QString(), m_cardRow);
    second->addWidget(m_supplementLabel);
    auto *yuan = plainLabel(QStringLiteral("¥ "), m_cardRow);
    second->addWidget(yuan);
    PosTextFieldOptions supplementOptions;
    supplementOptions.keyboardType = KeyboardKind::Decimal;
    m_supplement = new PosTextField(state->supplementField(), supplementOptions, m_cardRow);
    m_supplement->setObjectName(QStringLiteral("paymentSupplementField"));
    m_supplement->setFixedWidth(wpx(m_large ? 140 : 110));
    // Everything that shows an amount follows the typing at once.
    m_supplement->onChanged = [this](const QString &) {
        // This leads to refresh, which never writes the text of the supplement field, so typing is
        // not overwritten and does not set off a loop.
        if (m_state)
            m_state->notifyChanged();
    };
    second->addWidget(m_supplement);
    column->addWidget(m_cardRow);

    m_afterPromo = namedLabel(QStringLiteral("paymentAfterPromo"), QString(), this);
    column->addWidget(m_afterPromo);

    connect(state, &OrderPaymentDialogState::changed, this, [this] { refresh(); });
    // The labels were made empty, so a first pass fills them. It must stay after the last widget
    // is created, since refresh uses them all unchecked.
    refresh();
}

// Large print enlarges by a quarter before scaling to the screen: 14 becomes 17.5 and is then
// passed to sppx.
int PaymentSummarySection::font(double size) const { return sppx(m_large ? size * 1.25 : size); }

// Runs on every change of the state and writes to widgets only. It must not notify the state,
// because changed leads straight back here.
void PaymentSummarySection::refresh()
{
    if (!m_state)
        return;
    const OrderPaymentDialogState &s = *m_state;
    m_orderNumber->setText(QStringLiteral("订单号: ") + s.shownOrderNumber());
    m_payable->setText(formatMoney(s.payableAmount()));

    const QString card = s.shownCardNumber();
    // The other texts are still written while the row is hidden, so it is up to date when a card
    // number appears.
    m_cardRow->setVisible(!card.isEmpty());
    m_cardNumber->setText(QStringLiteral("支付卡号: ") + card);
    // Name and phone are collected in a list so that a missing one leaves no stray space; when
    // both are missing the label is hidden.
    QStringList holder;
    if (s.clientName && !s.clientName->isEmpty())
        holder << *s.clientName;
    if (!s.shownClientPhone().isEmpty())
        holder << s.shownClientPhone();
    m_holder->setText(holder.join(QLatin1Char(' ')));
    m_holder->setVisible(!holder.isEmpty());
    m_balance->setText(QStringLiteral("可用余额: ") + formatMoney(s.cardBalance()));

    m_credit->setChecked(s.onCredit);
    m_credit->setEnabled(creditSwitchEnabled(s));
    m_creditLabel->setStyleSheet(s.onCredit ? QStringLiteral("font-weight:bold;color:%1;").arg(kCreditColor)
                                            : "color:@grey800;"_qss);
    m_supplementLabel->setText(supplementLabelText(s));
    m_supplement->setEnabledField(supplementEditable(s));
    // Setting a style sheet replaces the previous one, so both branches spell out the complete
    // rule.
    m_supplement->lineEdit()->setStyleSheet(
        s.onCredit ? QStringLiteral("QLineEdit{border:2px solid %1;border-radius:4px;padding:2px 4px;}").arg(kCreditColor)
                   : "QLineEdit{border:1px solid @grey400;border-radius:4px;padding:2px 4px;}"_qss);

    const bool promo = s.promoDiscountAmount() > 0;
    m_afterPromo->setVisible(promo);
    // This is the same payableAmount as in the first row. The discount is not subtracted here a
    // second time.
    if (promo)
        m_afterPromo->setText(QStringLiteral("优惠后: ") + formatMoney(s.payableAmount()));
}

PaymentBalanceNotice::PaymentBalanceNotice(OrderPaymentDialogState *state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("paymentBalanceNotice"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#paymentBalanceNotice{background:@orange50;border:1px solid @orange300;border-radius:8px;}"_qss);
    const bool large = state->inputs().largePrint;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    auto *icon = plainLabel(QStringLiteral("⚠"), this);
    icon->setStyleSheet("color:@orange900;font-size:%1px;"_qss.arg(sppx(large ? 20 : 16)));
    auto *text = namedLabel(QStringLiteral("paymentBalanceNoticeText"), QString(), this);
    text->setWordWrap(true);
    text->setText(QStringLiteral("卡余额不足以支付本单，已按原价（10 折）计费：不支持余额+现金混合支付，挂账时不扣卡内余额"));
    text->setStyleSheet("color:@orange900;font-size:%1px;"_qss.arg(sppx(large ? 16 : 13)));
    row->addWidget(icon);
    row->addWidget(text, 1);
    // The text is fixed and only the visibility follows the state; a state that is gone hides the
    // notice. Inside this constructor the name hides QWidget::update, so the call below sets the
    // first visibility and is not a repaint.
    auto update = [this] { setVisible(m_state && m_state->cardDiscountInvalid); };
    connect(state, &OrderPaymentDialogState::changed, this, update);
    update();
}

OnceDiscountButton::OnceDiscountButton(OrderPaymentDialogState *state, QWidget *parent)
    : QPushButton(parent), m_state(state)
{
    setObjectName(QStringLiteral("paymentOnceDiscount"));
    setCursor(Qt::PointingHandCursor);
    // The handler passes the QPointer itself, so openTemporaryDiscount can notice that the state
    // has gone while its dialog is open.
    connect(this, &QPushButton::clicked, this, [this] { spawnGuarded(openTemporaryDiscount(this, m_state)); });
    connect(state, &OrderPaymentDialogState::changed, this, [this] { refresh(); });
    refresh();
}

void OnceDiscountButton::refresh()
{
    if (!m_state)
        return;
    const bool allowed = m_state->inputs().allowOnceDiscount;
    setVisible(allowed);
    setText(onceDiscountButtonLabel(*m_state));
    // While the state is busy the discount cannot be opened from here, so the amount due does not
    // change under a running operation.
    setEnabled(!m_state->busy);
    const bool inForce = m_state->onceDiscountAmount != 0;
    const int size = sppx(m_state->inputs().largePrint ? 17 : 14);
    // Only the style without a discount has a disabled rule: that button turns grey while busy,
    // whereas one with a discount in force keeps its orange.
    setStyleSheet(inForce ? "QPushButton{background:@orange50;color:@orange900;border:1px solid @orange600;"_qss
                                           "border-radius:6px;padding:4px 12px;font-weight:bold;font-size:%1px;}"
                                .arg(size)
                          : "QPushButton{background:white;color:@teal700;border:1px solid @teal700;"_qss
                                           "border-radius:6px;padding:4px 12px;font-size:%1px;}"
                                           "QPushButton:disabled{color:@grey500;border-color:@grey400;}"_qss
                                .arg(size));
}
