/*
 * Turns the page's state into one payment request and handles what comes back. submitPayment()
 * checks the amounts, asks about the supplement, gets the promo code reserved, and only then marks
 * the page busy, builds the body and sends it. After a success it saves changed tags, calls the
 * paid callback, starts the printing and closes the page. Failures leave the page open for another
 * try unless the message says the order is already paid. The page may disappear during an await,
 * so what is needed afterwards is copied beforehand.
 */
#include "payment/payment_submission.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/money.h"
#include "payment/order_payment_page.h"
#include "payment/payment_shelf_plan.h"
#include "printing/print_report.h"
#include "printing/print_service.h"
#include "receipts/label_printing.h"
#include "receipts/receipt_printing.h"
#include "server/api_error.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>

namespace {

std::string submissionUtf8(const QString &text)
{
    return text.toStdString();
}

// The default reminder that the supplement was received.
QCoro::Task<bool> askSupplementCollected(QPointer<QWidget> page, double amount)
{
    Overlay *overlay = page ? Overlay::of(page) : nullptr;
    // Without an overlay nobody can be asked, and the unanswered question counts as a no, which
    // stops the payment.
    if (!overlay)
        co_return false;
    ConfirmOptions options;
    options.title = QStringLiteral("补收提醒");
    options.text = QStringLiteral("该订单需向客户补收 ¥ ") + moneyTextFixed2(amount) + QStringLiteral("，请确认已收到客户补收款。");
    options.cancelText = QStringLiteral("暂不支付");
    options.confirmText = QStringLiteral("已收款，确认支付");
    options.dialog.tag = QStringLiteral("supplementReminder");
    auto asked = overlay->showConfirmDialog(options);
    const bool confirmed = co_await asked;
    co_return confirmed;
}

} // namespace

Json buildPaymentBody(OrderPaymentDialogState &state, const std::optional<QString> &campaignId)
{
    const OrderPaymentInputs &in = state.inputs();
    // The presence of split entries decides the payment type, the collected amount and whether
    // "payments" is sent.
    const bool split = !state.splitEntries.empty();
    Json body = Json::object();
    body["action"] = "payOrder";
    body["shop_id"] = submissionUtf8(in.shopId);
    body["id"] = submissionUtf8(in.orderId);
    body["order_id"] = submissionUtf8(in.orderId);
    body["payment_type"] = split ? std::string(kSplitPaymentType) : submissionUtf8(state.paymentMethod);
    // What is collected besides the card: with a card balance of 30 and a supplement of 20,
    // cash_paid is 20 and total_amount_paid is 50.
    const double collected = split ? state.splitTotal() : state.supplementAmount();
    body["total_amount_paid"] = roundHalfAwayFromZero(state.cardBalance() + collected, 2);
    body["cash_paid"] = roundHalfAwayFromZero(collected, 2);
    if (split) {
        Json payments = Json::array();
        for (const SplitPaymentEntry &entry : state.splitEntries) {
            // An entry without a field, or with text that is no number, is sent with the amount 0.
            const QString text = entry.amountField ? entry.amountField->text().trimmed() : QString();
            Json channel = Json::object();
            channel["payment_type"] = submissionUtf8(entry.paymentType);
            channel["amount"] = parseDecimalText(text).value_or(0.0);
            payments.push_back(std::move(channel));
        }
        body["payments"] = std::move(payments);
    }
    body["is_change"] = false;
    body["is_credit"] = state.onCredit;
    body["password"] = submissionUtf8(state.passwordField()->text().trimmed());
    // Optional values are left out of the body rather than sent as empty texts.
    const QString promo = state.promoCodeText();
    if (!promo.isEmpty())
        body["promo_code"] = submissionUtf8(promo);
    if (campaignId)
        body["campaign_id"] = submissionUtf8(*campaignId);
    const QString remark = state.remarkField()->text().trimmed();
    if (!remark.isEmpty())
        body["remark"] = submissionUtf8(remark);
    if (state.onceDiscountAmount > 0) {
        // Sent in whole cents: a percentage off leaves float noise (9.999999999999998).
        body["once_discount_amount"] = roundHalfAwayFromZero(state.onceDiscountAmount, 2);
        if (!state.onceDiscountRemark.isEmpty())
            body["once_discount_remark"] = submissionUtf8(state.onceDiscountRemark);
    }
    // One or the other: an explicit plan already fixes the slots, and without one the server gets
    // just the consecutive preference.
    if (state.shelfPlan && !state.shelfPlan->isEmpty())
        body["shelf_allocation"] = shelfAllocationJson(*state.shelfPlan);
    else
        body["consecutive_shelf"] = state.consecutiveShelving;
    return body;
}

QString paymentBodyForLog(const Json &body)
{
    // Works on a copy, because the body itself still has to carry the password to the server.
    Json copy = body;
    if (copy.is_object())
        copy.erase("password");
    return QString::fromStdString(copy.dump());
}

QString paymentFailureMessage(const Json &answer)
{
    // Goes from the most specific text to the fallback. An error object without a message does not
    // end the search: {"error":{"code":5},"reason":"x"} gives "x".
    if (const Json *error = fieldAt(answer, "error")) {
        if (!error->is_object())
            return jsonTextForm(*error);
        if (const auto message = optionalTextAt(*error, "message"))
            return *message;
    }
    for (const char *key : {"message", "reason"})
        if (const auto text = optionalTextAt(answer, key))
            return *text;
    return QStringLiteral("支付失败");
}

QString shelfAllocationLogLine(const OrderPaymentDialogState &state)
{
    QString line = QStringLiteral("0xPAY_SHELF_ALLOCATION: ");
    if (state.shelfPlan && !state.shelfPlan->isEmpty()) {
        const ShelfAllocationEntry &first = state.shelfPlan->first();
        // Sums quantities, not entries; three slots whose first is number 7 with two pieces read
        // "3 slots, first=7号 x2件".
        int items = 0;
        for (const ShelfAllocationItem &item : first.items)
            items += item.quantity;
        line += QStringLiteral("%1 slots, first=%2号 x%3件").arg(state.shelfPlan->size()).arg(first.number).arg(items);
    } else {
        line += QStringLiteral("empty");
    }
    line += QStringLiteral(" consecutiveShelf=") + (state.consecutiveShelving ? QStringLiteral("true") : QStringLiteral("false"));
    return line;
}

// Yields a text for the user, or nothing when saved or unchanged. A failure is returned instead of
// thrown because the payment has already gone through and must not be reported as failed. The
// arguments are copies, so they outlast the page.
QCoro::Task<std::optional<QString>> saveTagsAfterPay(PaymentApi api, QString orderId, QStringList orderTags,
                                                     QStringList newTags)
{
    const QSet<QString> before(orderTags.begin(), orderTags.end());
    const QSet<QString> after(newTags.begin(), newTags.end());
    // Ignores order: [a, b] turned into [b, a] sends nothing, while [a] turned into [a, b] differs
    // in length and is saved.
    if (newTags.size() == orderTags.size() && after.contains(before))
        co_return std::nullopt;
    try {
        auto sent = api.saveOrderTags(orderId, newTags);
        co_await sent;
        co_return std::nullopt;
    } catch (...) {
        const auto error = std::current_exception();
        debugConsole(QStringLiteral("0xTAG: save tags after pay failed: ") + exceptionText(error));
        co_return QStringLiteral("标签未保存：") + errorText(error);
    }
}

QCoro::Task<> OrderPaymentDialog::submitPayment()
{
    OrderPaymentDialogState &s = *m_state;
    // One submission at a time, also while its reminder or reservation is open.
    if (s.busy || m_submitting)
        co_return;
    // Set before the first await; busy follows much later, so this flag alone blocks a second tap
    // during the reminder and the reservation.
    m_submitting = true;
    QPointer<OrderPaymentDialog> self(this);
    struct Release {
        QPointer<OrderPaymentDialog> page;
        // Runs on whichever way the coroutine ends, early returns included, so the page cannot
        // stay locked. The weak pointer covers a page destroyed in the meantime.
        ~Release()
        {
            if (page) {
                page->m_submitting = false;
                page->m_state->setBusy(false);
            }
        }
    } release{self};
    Overlay *overlay = Overlay::of(this);
    const QPointer<Overlay> printReportsTo(overlay); // the window's: it outlives the page
    // A copy: the paid callback and the print references are still read from it when the page may
    // be gone.
    const OrderPaymentInputs in = inputs();
    const QString balanceMethod = QString::fromUtf8(kBalancePayment);

    if (in.orderId.isEmpty()) {
        Overlay::toast(this, QStringLiteral("错误：订单ID为空，无法支付"));
        co_return;
    }
    if (s.paymentMethod.isEmpty()) {
        Overlay::toast(this, QStringLiteral("请选择支付方式"));
        co_return;
    }
    // Must come before the amounts are read, so that an old supplement text does not enter the
    // checks below.
    if (s.isFinalMeteredConsume())
        s.writeSupplementText(0);
    const double payable = s.payableAmount();
    const double balance = s.cardBalance();
    if (!s.splitEntries.empty()) {
        // The part the card does not cover, which the split must add up to. Payable 100 with
        // balance 30 leaves 70: 40 and 30 pass, 40 and 29.98 are refused.
        const double gap = payable - balance;
        if (gap <= 0.01) {
            Overlay::toast(this, QStringLiteral("卡内余额已足够支付，无需分开付"));
            co_return;
        }
        const double sum = s.splitTotal();
        // One cent of difference is tolerated; the tiny extra keeps float noise from refusing
        // exactly one cent.
        if (std::abs(sum - gap) > 0.01 + 1e-9) {
            Overlay::toast(this, QStringLiteral("分账金额与待补差额不一致：需补 ") + formatMoney(gap) +
                                     QStringLiteral("，已分配 ") + formatMoney(sum));
            co_return;
        }
    }
    // Metered payments are exempt, so a card without money does not stop them.
    if (s.paymentMethod == balanceMethod && balance < 0.01 && !s.isMeteredPayment()) {
        Overlay::toast(this, QStringLiteral("当前卡余额为0，请选择其他支付方式"));
        co_return;
    }
    if (s.paymentMethod == balanceMethod && s.syncing) {
        Overlay::toast(this, QStringLiteral("正在同步订单信息，请稍候..."));
        co_return;
    }
    const double supplement = s.supplementAmount();
    // Credit orders may fall short. Otherwise a payable of 50 with balance 30 needs a supplement
    // of 20, give or take a cent.
    if (s.paymentMethod == balanceMethod && !s.onCredit && balance + supplement < payable - 0.01) {
        Overlay::toast(this, QStringLiteral("余额和补收金额不足以支付订单"));
        co_return;
    }
    if (!s.onCredit && supplement > 0.01 + 1e-9) {
        bool confirmed = false;
        // The page's hook takes precedence; the dialog above is the fallback when none is set.
        if (confirmSupplementCollected) {
            auto asked = confirmSupplementCollected(supplement);
            confirmed = co_await asked;
        } else {
            auto asked = askSupplementCollected(QPointer<QWidget>(this), supplement);
            confirmed = co_await asked;
        }
        // self is tested first: s belongs to the page, so it must not be touched if the page went
        // away during the question.
        if (!self || !confirmed)
            co_return;
    }
    // Read after the reminder, so a code edited while it was open is judged as it stands now.
    const QString promo = s.promoCodeText();
    if (!promo.isEmpty()) {
        static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]+$"));
        if (!pattern.match(promo).hasMatch()) {
            Overlay::toast(this, QStringLiteral("优惠码仅支持大写字母和数字"));
            co_return;
        }
        if (!s.promoValid || s.checkedPromo.value_or(QString()) != promo) {
            Overlay::toast(this, QStringLiteral("请先校验优惠码并确认无误"));
            co_return;
        }
        // Stays false without a reserve hook, so a payment with a promo code is not sent
        // unreserved.
        bool reserved = false;
        if (reservePromoCode) {
            // Silent, because the failure is reported below and a second toast would repeat it.
            auto reserving = reservePromoCode(true);
            reserved = co_await reserving;
        }
        if (!self)
            co_return;
        if (!reserved) {
            Overlay::toast(this, QStringLiteral("优惠码预占失败，请重试"));
            co_return;
        }
    }
    std::optional<QString> campaignId;
    // A campaign in effect but not eligible is left out of the request; the payment goes on
    // without it.
    if (const auto campaign = s.effectiveCampaign(); campaign && campaign->eligible)
        campaignId = campaign->campaignId;

    s.setBusy(true);
    debugConsole(shelfAllocationLogLine(s));
    if (overlay)
        overlay->showLoading(QStringLiteral("正在处理支付..."));
    // Built before the await, so later edits on the page do not change what was sent.
    const Json body = buildPaymentBody(s, campaignId);
    debugConsole(QStringLiteral("0xPAY_ORDER_PAYLOAD: ") + paymentBodyForLog(body));
    // From here to the send, what the answer needs is copied out of the page, which may be closed
    // before it arrives.
    PaymentApi api(m_env.api);
    PrintService *printing = m_env.printing;
    const auto showOrdersTab = m_env.showHomeTab;
    const QStringList newTags = s.selectedPaymentTags();
    const bool receiptAtSend = s.receiptChecked;
    const bool washTagsAtSend = s.washTagsChecked;
    try {
        auto sent = api.payOrder(body);
        const Json raw = co_await sent;
        const Json answer = unwrapResponse(raw);
        // The overlay is looked up again through the page, as the earlier raw pointer may no
        // longer be valid.
        if (self && (overlay = Overlay::of(self)))
            overlay->hideLoading();
        if (flagAt(answer, "success")) {
            // Tags are saved only once the payment has succeeded; a problem with them replaces the
            // success toast but does not stop the steps below.
            auto saving = saveTagsAfterPay(api, in.orderId, in.orderTags, newTags);
            const std::optional<QString> tagProblem = co_await saving;
            if (self)
                Overlay::toast(self, tagProblem.value_or(QStringLiteral("支付成功")));
            // Called even when the page is gone, since the order is paid either way.
            if (in.onPaid)
                in.onPaid();
            // A box ticked or cleared while the payment ran still counts; the value from the time
            // of sending is for a page that no longer exists.
            const bool receipt = self ? self->m_state->receiptChecked : receiptAtSend;
            const bool washTags = self ? self->m_state->washTagsChecked : washTagsAtSend;
            const PrintReporter report = printReportsOn(printReportsTo);
            // Printing is started and not awaited, so a slow printer does not hold the page open.
            // Its reports go to the window's overlay.
            if (printing && receipt)
                spawnGuarded(printOrderReceipt(printing, report, ReceiptOrderRef{in.orderId, in.orderNumber, in.shopId}));
            if (printing && washTags)
                spawnGuarded(printWashTags(*printing, report, LabelOrderRef{in.orderId, in.orderNumber, in.shopId}));
            if (self)
                self->closePage();
            co_return;
        }
        const QString message = paymentFailureMessage(answer);
        // Recognized by the message text alone. An order already paid has nothing left to retry,
        // so the user is taken to the order list instead of seeing an error.
        if (!message.contains(QStringLiteral("订单已支付"))) {
            if (self)
                Overlay::toast(self, QStringLiteral("支付错误: ") + message);
            // A message about the password brings up its field, so the next try can carry one.
            if (self && message.contains(QStringLiteral("密码")))
                self->m_state->setShowPasswordField(true);
        } else {
            if (self)
                Overlay::toast(self, QStringLiteral("订单已完成支付，正在跳转..."));
            if (showOrdersTab)
                showOrdersTab(QStringLiteral("orders"));
            if (self)
                self->closePage();
        }
        debugConsole(QStringLiteral("Pay Error Response: ") + QString::fromStdString(raw.dump()));
    } catch (...) {
        const auto error = std::current_exception();
        if (self && (overlay = Overlay::of(self)))
            overlay->hideLoading();
        const QString message = errorText(error);
        // The same rule for errors that arrive as exceptions: already paid leads to the orders
        // tab, other errors keep the page open.
        if (!message.contains(QStringLiteral("订单已支付"))) {
            if (self)
                Overlay::toast(self, QStringLiteral("支付异常: ") + message);
            if (self && message.contains(QStringLiteral("密码")))
                self->m_state->setShowPasswordField(true);
        } else {
            if (self)
                Overlay::toast(self, QStringLiteral("订单已支付，正在跳转..."));
            if (showOrdersTab)
                showOrdersTab(QStringLiteral("orders"));
            if (self)
                self->closePage();
        }
        debugConsole(QStringLiteral("Pay Exception: ") + exceptionText(error));
    }
}
