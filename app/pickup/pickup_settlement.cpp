/*
 * Turns an order's credit and its signed adjustment into one payable amount, lets the cashier pick
 * a payment method for it and stores the answer in the shared pickup state. settleAtPickup builds
 * the input and awaits showPickupSettlementDialog, which puts the widget on the host's overlay; a
 * method button dismisses it with a PickupSettlement, the cancel button without one. While the
 * dialog is open its discount and remark can change, and render has to follow such a change
 * because the amount and the discount area are derived from them. editPickupAdjustment follows the
 * same pattern: the state is written only when an answer came back.
 */
#include "pickup/pickup_settlement.h"

#include "pickup/pickup_rules.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/money.h"
#include "payment/collect_refund_dialog.h"
#include "payment/temporary_discount_dialog.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Every settlement method has an icon of its own; the balance deduction carries a note.
QString methodIcon(const QString &label)
{
    // Built once, on the first call. The keys are the displayed labels themselves, so they have to
    // match the texts from collectPaymentMethods character for character.
    static const QHash<QString, QString> icons{
        {QStringLiteral("余额扣款"), QStringLiteral("◈")}, {QStringLiteral("现金"), QStringLiteral("¥")},
        {QStringLiteral("支付宝"), QStringLiteral("◎")},   {QStringLiteral("微信"), QStringLiteral("◉")},
        {QStringLiteral("银行卡"), QStringLiteral("▭")},   {QStringLiteral("线上"), QStringLiteral("◌")},
    };
    // A method without an entry still gets its button, with the ellipsis as icon.
    return icons.value(label, QStringLiteral("…"));
}

} // namespace

QString settlementAmountText(double amount)
{
    // Rounding comes first, so the formatter only pads the digits: 12.5 gives "12.50".
    return QString::number(roundHalfAwayFromZero(amount, 2), 'f', 2);
}

QString settlementSummaryText(const PickupSettlementInput &input)
{
    const QString head = QStringLiteral("订单 ") + input.orderNumber + QStringLiteral(" 挂账 ");
    // The adjustment is a double, so zero is tested with a tolerance. Without an adjustment there
    // is no sum to explain and the payable stands alone.
    if (std::fabs(input.adjustment) < 1e-9)
        return head + settlementAmountText(input.payable) + QStringLiteral(" 元，请选择客户的结算方式");
    // Credit 100 with adjustment -20 and payable 80 reads 100.00, minus 20.00, equals 80.00. The
    // refund is negated below because the minus sign is already part of the text.
    QString text = head + settlementAmountText(input.credit) + QStringLiteral(" 元");
    if (input.adjustment > 0)
        text += QStringLiteral(" + 本次收款 ") + settlementAmountText(input.adjustment) + QStringLiteral(" 元");
    else
        text += QStringLiteral(" - 本次退款 ") + settlementAmountText(-input.adjustment) + QStringLiteral(" 元");
    // The payable is taken from the input, not added up here, so its floor at zero shows: credit
    // 50 with a refund of 80 ends in 0.00.
    return text + QStringLiteral(" = 应付 ") + settlementAmountText(input.payable) + QStringLiteral(" 元（一次结清）");
}

// Builds the fixed parts once and leaves the amount label and the discount area empty for render.
// The body reads m_input, since the parameter has already been moved from.
PickupSettlementDialog::PickupSettlementDialog(PickupSettlementInput input, TemporaryDiscountOpener discount, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)), m_openDiscount(std::move(discount))
{
    const double scale = m_input.largePrint ? 1.2 : 1.0;
    const auto font = [scale](double size) { return sppx(size * scale); };
    setObjectName(QStringLiteral("pickupSettlementDialog"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // sets.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(wpx(m_input.largePrint ? 520 : 440));
    setStyleSheet("#pickupSettlementDialog{background:@white;border-radius:%1px;}"_qss.arg(px(pal::largeRadius)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    layout->setSpacing(hpx(7));

    layout->addWidget(plainLabel(QStringLiteral("选择结算支付方式"), this,
                                 "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(font(18))));
    m_summary = wrappedLabel(settlementSummaryText(m_input), this, "color:@grey800;font-size:%1px;"_qss.arg(font(14)));
    m_summary->setObjectName(QStringLiteral("settlementSummary"));
    layout->addWidget(m_summary);

    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("settlementAmountBox"));
    box->setStyleSheet("#settlementAmountBox{background:@blue50;border:1px solid @blue200;border-radius:%1px;}"_qss.arg(px(8)));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(wpx(14), hpx(10), wpx(14), hpx(10));
    boxRow->addWidget(plainLabel(QStringLiteral("实付 "), box, "color:@blue800;font-size:%1px;"_qss.arg(font(15))));
    m_amount = namedLabel(QStringLiteral("settlementAmount"), {}, box,
                          "color:@blue800;font-weight:bold;font-size:%1px;"_qss.arg(font(26)));
    boxRow->addWidget(m_amount);
    boxRow->addWidget(plainLabel(QStringLiteral(" 元"), box, "color:@blue800;font-size:%1px;"_qss.arg(font(15))));
    boxRow->addStretch(1);
    layout->addWidget(box);

    // A layout of its own lets render empty and refill this spot while the method buttons below
    // stay in place.
    m_discountArea = new QVBoxLayout();
    m_discountArea->setSpacing(hpx(8));
    layout->addLayout(m_discountArea);

    for (const QString &label : collectPaymentMethods()) {
        const bool highlighted = label == QStringLiteral("余额扣款");
        QString text = methodIcon(label) + QStringLiteral("  ") + label;
        if (highlighted)
            text += QStringLiteral("  (从会员卡余额扣减)");
        auto *button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("settlementMethod"));
        // The button text also holds an icon and perhaps a note, so the bare label is kept here
        // for methodButton to search by.
        button->setProperty("method", label);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(FlatButtonStyle()
                                  .colors(highlighted ? pal::blue700 : pal::grey100, highlighted ? pal::white : pal::grey900,
                                          highlighted ? QStringLiteral("none") : QStringLiteral("1px solid ") + pal::grey300)
                                  .font(font(15), highlighted ? 600 : 0)
                                  .padding(hpx(7), wpx(14))
                                  .sheet()
                              + QStringLiteral("QPushButton{text-align:left;}"));
        // The label is captured by value because the loop's reference is gone when the click
        // arrives.
        connect(button, &QPushButton::clicked, this, [this, label] { choose(label); });
        layout->addWidget(button);
    }
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("settlementCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setStyleSheet(FlatButtonStyle().colors(pal::whiteClear, pal::grey700).font(font(15)).sheet());
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Looked up at the click: the dialog is created without a parent, so no overlay could be
        // found from it during construction.
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this);
    });
    layout->addWidget(m_cancel);
    // Has to come last, as it writes into m_amount and m_discountArea.
    render();
}

QPushButton *PickupSettlementDialog::methodButton(const QString &label) const
{
    for (QPushButton *button : findChildren<QPushButton *>(QStringLiteral("settlementMethod")))
        if (button->property("method").toString() == label)
            return button;
    return nullptr;
}

// Rebuilds what depends on the discount; the summary keeps the undiscounted payable.
void PickupSettlementDialog::render()
{
    const double scale = m_input.largePrint ? 1.2 : 1.0;
    const auto font = [scale](double size) { return sppx(size * scale); };
    // A discount above the payable shows 0.00, while m_discount itself keeps its full value.
    m_amount->setText(settlementAmountText(std::max(0.0, m_input.payable - m_discount)));
    clearLayout(m_discountArea);
    // Reset because clearLayout has just removed the widgets, and the branches below may not
    // create new ones.
    m_discountLine = nullptr;
    m_discountButton = nullptr;
    if (m_discount > 0) {
        QString text = QStringLiteral("已临时折扣 ") + settlementAmountText(m_discount) + QStringLiteral(" 元");
        if (!m_remark.isEmpty())
            text += QStringLiteral("（") + m_remark + QStringLiteral("）");
        m_discountLine = wrappedLabel(text, this, "color:@red600;font-size:%1px;"_qss.arg(font(13)));
        m_discountLine->setObjectName(QStringLiteral("settlementDiscountLine"));
        m_discountArea->addWidget(m_discountLine);
    }
    // This button is the one way into editDiscount, so without the flag the discount stays 0.
    if (m_input.allowDiscount) {
        const bool taken = m_discount > 0;
        const QString label = taken ? QStringLiteral("✎ 已折扣 ¥") + settlementAmountText(m_discount) + QStringLiteral("，点击修改")
                                    : QStringLiteral("✂ 临时折扣（抹零/打折）");
        m_discountButton = new QPushButton(label, this);
        m_discountButton->setObjectName(QStringLiteral("settlementDiscount"));
        m_discountButton->setCursor(Qt::PointingHandCursor);
        const QString colour = taken ? pal::orange800 : pal::blue700;
        m_discountButton->setStyleSheet(
            FlatButtonStyle().colors(pal::white, colour, QStringLiteral("1px solid ") + colour).font(font(14)).padding(hpx(8), wpx(14)).sheet());
        connect(m_discountButton, &QPushButton::clicked, this, [this] { spawnGuarded(editDiscount()); });
        m_discountArea->addWidget(m_discountButton);
    }
}

void PickupSettlementDialog::choose(const QString &method)
{
    // The discount travels beside the method; the reduced amount is not passed along.
    PickupSettlement settlement{method, m_discount, m_remark};
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, settlement);
}

QCoro::Task<> PickupSettlementDialog::editDiscount()
{
    // The dialog can be destroyed while the discount dialog is open; the pointer then turns null.
    QPointer<PickupSettlementDialog> self(this);
    // A local copy keeps the callable alive across the wait even if this dialog and its member are
    // gone. An empty opener falls back to the standard dialog.
    const TemporaryDiscountOpener open = m_openDiscount ? m_openDiscount : TemporaryDiscountOpener(showTemporaryDiscountDialog);
    // The full payable is passed, so a new discount replaces the old one: with 100 payable,
    // changing 10 to 15 leaves 85, not 75.
    auto opened = open(this, m_discount, m_input.largePrint, m_input.payable);
    const std::optional<TemporaryDiscountResult> result = co_await opened;
    // No answer keeps the earlier discount; taking it back is the separate cleared answer below.
    if (!self || !result)
        co_return;
    if (result->cleared) {
        m_discount = 0;
        m_remark.clear();
    } else {
        m_discount = result->amount;
        m_remark = result->remark;
    }
    render();
}

QCoro::Task<std::optional<PickupSettlement>> showPickupSettlementDialog(QWidget *host, PickupSettlementInput input,
                                                                        TemporaryDiscountOpener discount)
{
    Overlay *overlay = Overlay::of(host);
    // A host without an overlay gives the same result as a cancelled dialog.
    if (!overlay)
        co_return std::nullopt;
    DialogOptions options;
    options.tag = QStringLiteral("pickup_settlement");
    auto shown = overlay->showDialogFor<PickupSettlement>(new PickupSettlementDialog(std::move(input), std::move(discount)), options);
    std::optional<PickupSettlement> result = co_await shown;
    co_return result;
}

QCoro::Task<> settleAtPickup(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host, PickupSettlementEnv env)
{
    // A second activation undoes the settlement without asking.
    if (state->paidInFullConfirmed) {
        state->clearSettlement();
        co_return;
    }
    PickupSettlementInput input;
    input.credit = parseAmount(valueAt(state->order(), "credit_amount"));
    input.adjustment = signedAdjustment(state->adjustment);
    // A refund larger than the credit leaves nothing to pay: credit 100 and adjustment -120 give
    // 0.
    input.payable = std::max(0.0, input.credit + input.adjustment);
    input.orderNumber = pickupValueText(valueAt(state->order(), "order_number"));
    input.allowDiscount = env.allowOnceDiscount;
    input.largePrint = env.largePrint;
    // The host is a QPointer, so a page that has closed reads as null here.
    if (!host)
        co_return;
    auto shown = showPickupSettlementDialog(host, input, env.discount);
    const std::optional<PickupSettlement> settlement = co_await shown;
    // The shared pointer held by this coroutine keeps the state alive through the wait, whatever
    // happens to the page.
    if (settlement)
        state->applySettlement(*settlement);
}

QCoro::Task<> editPickupAdjustment(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host,
                                   AdjustmentOpener open)
{
    // An empty opener ends the call; unlike the discount, there is no standard dialog to fall back
    // to.
    if (!host || !open)
        co_return;
    auto opened = open(host, state->order(), state->adjustment);
    std::optional<OrderAdjustment> answer = co_await opened;
    // Cancelling keeps the adjustment entered before.
    if (answer)
        state->setAdjustment(std::move(answer));
}
