/*
 * Pays money out of a member card, either as a withdrawal from the stored balance or as the full
 * refund of a count card. Both dialogs take the same path: check the input, copy what the receipt
 * needs, beginRequest(), sendPayout(), and, once the server has booked it, a toast, a receipt and
 * finish(true). sendPayout() turns refusals and request errors into an empty result, so the submit
 * methods go on to endRequest() either way. The copies matter because the window can be gone when
 * the reply arrives, while the receipt is still to be printed.
 */
#include "card_ops/withdraw_dialog.h"

#include "card_ops/withdraw_rules.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "members/card_service.h"
#include "members/member_desk_rules.h"
#include "printing/print_report.h"
#include "receipts/voucher_printing.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "<error> <detail>": the server's refusal of a withdrawal or refund.
QString refusalText(const Json &reply, const QString &fallback)
{
    const QString error = textAt(reply, "error");
    return (error.isEmpty() ? fallback : error) + QLatin1Char(' ') + textAt(reply, "detail");
}

// The payout request's reply once it is booked ("status" "done"); otherwise none, after the
// refusal's toast (`refused` when the reply names no error) or the failure's toast and log line.
QCoro::Task<std::optional<Json>> sendPayout(QPointer<Overlay> overlay, QCoro::Task<Json> request, QString logPrefix,
                                            QString refused)
{
    // What the request throws ends here: the caller gets no value and needs no handler of its own.
    // The loading layer is taken down before the status is looked at, so a booked payout and a
    // refusal both find it gone.
    try {
        Json reply = co_await std::move(request);
        if (overlay)
            overlay->hideLoading();
        // Anything but "done", a missing status included, counts as refused, so no receipt is
        // printed and the dialog stays open.
        if (textAt(reply, "status") == QLatin1String("done"))
            co_return reply;
        if (overlay)
            overlay->showToast(refusalText(reply, refused));
    } catch (...) {
        debugConsole(logPrefix + QStringLiteral("接口请求失败: ") + errorText(std::current_exception()));
        showFailure(overlay, QStringLiteral("接口请求失败: "), std::current_exception(), LoadingLayer::hidden);
    }
    co_return std::nullopt;
}

// Starts the confirmation print without waiting; the payout stands whatever happens to it.
void startPayoutReceipt(const CardOpsEnv &env, Overlay *overlay, WithdrawReceiptArgs args, const QString &failureLog)
{
    if (!env.print)
        return;
    // The catch covers what is thrown while the print is being started; the function returns
    // without waiting for the rest. The payout is already booked, so an error here must not keep
    // the caller from finish().
    try {
        spawnGuarded(printWithdrawReceipt(*env.print, printReportsOn(overlay), std::move(args)));
    } catch (...) {
        debugConsole(failureLog + exceptionText(std::current_exception()));
    }
}

} // namespace

WithdrawDialog::WithdrawDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("withdrawDialog"), QStringLiteral("会员提现"), pal::red600, 400, parent),
      m_client(std::move(client)), m_card(std::move(card)), m_amount(new TextController(this)), m_password(secret()),
      m_reason(new TextController(QStringLiteral("客户提现"), this)),
      m_keep(new TextController(withdrawOpeningKeepBonus(m_card), this))
{
    addRow(QStringLiteral("客户姓名"), m_client.name);
    addRow(QStringLiteral("会员卡号"), m_card.number);
    addRow(QStringLiteral("可用余额"), formatMoney(m_card.funds));
    if (m_card.bonusFunds > 0) {
        addRow(QStringLiteral("赠送余额"), formatMoney(m_card.bonusFunds));
        auto *choices = new QHBoxLayout;
        auto *keep = new QRadioButton(QStringLiteral("保留赠送金"), this);
        keep->setObjectName(QStringLiteral("withdrawKeepBonus"));
        // Checked before the connect below: the handler calls showBonusChoice(), which uses
        // m_keepRow and m_clearNote, and neither has been created at this point.
        keep->setChecked(true);
        m_clearChoice = new QRadioButton(QStringLiteral("清空赠送金"), this);
        m_clearChoice->setObjectName(QStringLiteral("withdrawClearBonus"));
        // Both buttons share a parent and so exclude each other, and a switch makes both emit
        // toggled, one of them with false. Reacting to true alone lets just the newly chosen one
        // set m_clearBonus.
        connect(keep, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                m_clearBonus = false;
                showBonusChoice();
            }
        });
        connect(m_clearChoice, &QRadioButton::toggled, this, [this](bool on) {
            if (on) {
                m_clearBonus = true;
                showBonusChoice();
            }
        });
        choices->addWidget(keep);
        choices->addWidget(m_clearChoice);
        choices->addStretch(1);
        body()->addLayout(choices);
        m_keepRow = new QWidget(this);
        auto *keepLayout = new QVBoxLayout(m_keepRow);
        keepLayout->setContentsMargins(0, 0, 0, 0);
        // The amount and its note go into m_keepRow's column, so showBonusChoice() hides them as
        // one; the column is set back before the fields that belong to either choice.
        setColumn(keepLayout);
        m_keepField = addField(QStringLiteral("保留赠送金额"), m_keep, QStringLiteral("默认全额，可改小"),
                               QStringLiteral("withdrawKeepAmount"), false, true);
        addNote(QStringLiteral("保留多少写多少，保留越少清零越多（清零不退现金）"), pal::blueGrey500, QStringLiteral("withdrawKeepNote"));
        setColumn(body());
        body()->addWidget(m_keepRow);
        m_clearNote = addNote(QStringLiteral("提交后赠送金将全部清零，清零不退现金"), pal::blueGrey500, QStringLiteral("withdrawClearNote"));
        showBonusChoice();
    }
    m_amountField = addField(QStringLiteral("提现金额"), m_amount, QStringLiteral("请输入金额"), QStringLiteral("withdrawAmount"),
                             false, true);
    m_reasonField = addField(QStringLiteral("提现原因"), m_reason, QStringLiteral("请输入原因"), QStringLiteral("withdrawReason"),
                             false, false);
    m_passwordField = addField(QStringLiteral("验证密码"), m_password, QStringLiteral("验证卡片支付密码"),
                               QStringLiteral("withdrawPassword"), true, false);
    m_submit = addSubmit(QStringLiteral("确认提现"), pal::red600, QStringLiteral("withdrawSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitWithdraw()); });
}

QCoro::Task<bool> WithdrawDialog::open(QWidget *host, CardOpsEnv env, Client client, MemberCard card)
{
    auto *dialog = new WithdrawDialog(std::move(env), std::move(client), std::move(card));
    return run(host, dialog, QStringLiteral("withdraw"));
}

// Works only for a card with bonus, since the constructor creates both widgets in that branch
// alone. One of them is visible at a time: the row for the amount to keep, or the note that
// everything is cleared.
void WithdrawDialog::showBonusChoice()
{
    m_keepRow->setVisible(!m_clearBonus);
    m_clearNote->setVisible(m_clearBonus);
}

QCoro::Task<> WithdrawDialog::submitWithdraw()
{
    if (m_busy)
        co_return;
    WithdrawDraft draft;
    draft.funds = m_card.funds;
    draft.bonusFunds = m_card.bonusFunds;
    // The keep text is passed even while its row is hidden, so clearBonus has to travel with it to
    // tell which choice counts.
    draft.clearBonus = m_clearBonus;
    draft.keepText = m_keep->text();
    draft.amountText = m_amount->text();
    const std::variant<WithdrawAmounts, QString> checked = withdrawAmounts(draft);
    if (const QString *refusal = std::get_if<QString>(&checked)) {
        Overlay::toast(this, *refusal);
        co_return;
    }
    const double amount = std::get<WithdrawAmounts>(checked).amount;
    const double bonusToClear = std::get<WithdrawAmounts>(checked).bonusToClear;
    if (!m_env.shop || !m_env.shop->value()) {
        Overlay::toast(this, QStringLiteral("未选择门店"));
        co_return;
    }
    QPointer<WithdrawDialog> self(this);
    QPointer<Overlay> overlay = this->overlay();
    // Copies held by the coroutine: after the await only these, the other locals and the guarded
    // pointers are used, and no member without testing self.
    const CardOpsEnv env = m_env;
    const Client client = m_client;
    const MemberCard card = m_card;
    const QString reason = m_reason->text().trimmed();
    beginRequest(m_submit, QStringLiteral("正在处理提现..."));
    CardService service(env.client);
    // The password is read while the call is built, before the coroutine waits, so the dialog is
    // still there. The service is a local and stays alive across the await.
    const std::optional<Json> reply =
        co_await sendPayout(overlay, service.withdraw(card.id, amount, bonusToClear, m_password->text(), reason),
                            QStringLiteral("0x6D6: Withdraw error: "), QStringLiteral("提现失败"));
    if (reply) {
        if (overlay)
            overlay->showToast(QStringLiteral("提现成功"));
        const Json &after = valueAt(*reply, "card");
        WithdrawReceiptArgs args;
        // The card copy holds the balances from before the withdrawal, so the new ones are taken
        // from the reply's card instead.
        args.card = card.toJson();
        args.client = client.toJson();
        args.reason = reason;
        args.amount = amount;
        args.bonusAmount = bonusToClear;
        args.balance = numberAt(after, "funds");
        args.bonusBalance = numberAt(after, "bonus_funds");
        args.orderNumber = optionalTextAt(*reply, "order_number");
        // Started ahead of finish() and outside the test of self, so the receipt is printed even
        // if the dialog has gone in the meantime.
        startPayoutReceipt(env, overlay, std::move(args), QStringLiteral("打印提现单失败: "));
        if (self)
            self->finish(true);
    }
    // Reached after success, refusal and failure alike, to match beginRequest(); self may be gone
    // by now.
    if (self)
        self->endRequest(self->m_submit);
}

// Lays the refund out for reading: the cashier enters no amount, only a reason and the card's
// password. The sum shown is the card's principal as it stands; the formula below it is a label
// and is not calculated here. A card without a use count or a cost per use shows 0 for it.
CountCardRefundDialog::CountCardRefundDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("countCardRefundDialog"), QStringLiteral("计次卡退卡"), pal::red600, 400,
                     parent),
      m_client(std::move(client)), m_card(std::move(card)), m_password(secret()),
      m_reason(new TextController(QStringLiteral("客户退卡"), this))
{
    const int usesLeft = m_card.freeTimes.value_or(0);
    addRow(QStringLiteral("客户姓名"), m_client.name);
    addRow(QStringLiteral("会员卡号"), m_card.number);
    addRow(QStringLiteral("剩余计次"), QString::number(usesLeft) + QStringLiteral(" 次"), QStringLiteral("refundUsesLeft"));
    addRow(QStringLiteral("单次成本"), formatMoney(m_card.costPerFreeTime.value_or(0)), QStringLiteral("refundCostPerUse"));
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("refundAmountBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#refundAmountBox{background:@red50;border:1px solid @red200;border-radius:8px;}"_qss);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(plainLabel(QStringLiteral("应退金额（卡内本金余额）"), box, "color:@red700;"_qss));
    auto *amount = plainLabel(formatMoney(m_card.funds), box,
                              "font-size:%1px;font-weight:bold;color:@red600;"_qss.arg(sppx(24)));
    amount->setObjectName(QStringLiteral("refundAmount"));
    boxLayout->addWidget(amount);
    boxLayout->addWidget(plainLabel(QStringLiteral("= 实付金额 − 已使用次数 × 单次成本"), box, "color:@blueGrey500;"_qss));
    body()->addWidget(box);
    if (m_card.bonusFunds > 0)
        addNote(QStringLiteral("赠送余额 ") + formatMoney(m_card.bonusFunds) + QStringLiteral(" 不退现金，退卡后仍保留在卡内"),
                pal::blueGrey500, QStringLiteral("refundBonusNote"));
    addNote(QStringLiteral("退卡后剩余 ") + QString::number(usesLeft) + QStringLiteral(" 次将全部清零，卡内本金全额退还给客户，操作不可撤销"),
            pal::orange700, QStringLiteral("refundWarning"));
    m_reasonField = addField(QStringLiteral("退卡原因"), m_reason, QStringLiteral("请输入原因"), QStringLiteral("refundReason"), false,
                             false);
    m_passwordField = addField(QStringLiteral("验证密码"), m_password, QStringLiteral("验证卡片支付密码"),
                               QStringLiteral("refundPassword"), true, false);
    m_submit = addSubmit(QStringLiteral("确认退卡"), pal::red600, QStringLiteral("refundSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitCountCardRefund()); });
}

QCoro::Task<bool> CountCardRefundDialog::open(QWidget *host, CardOpsEnv env, Client client, MemberCard card)
{
    auto *dialog = new CountCardRefundDialog(std::move(env), std::move(client), std::move(card));
    return run(host, dialog, QStringLiteral("count_card_refund"));
}

QCoro::Task<> CountCardRefundDialog::submitCountCardRefund()
{
    if (m_busy)
        co_return;
    // Written as a negated greater-than, so zero, negative and not-a-number balances are all
    // refused before a request starts.
    if (!(m_card.funds > 0)) {
        Overlay::toast(this, QStringLiteral("该计次卡没有可退余额"));
        co_return;
    }
    QPointer<CountCardRefundDialog> self(this);
    QPointer<Overlay> overlay = this->overlay();
    const CardOpsEnv env = m_env;
    const Client client = m_client;
    const MemberCard card = m_card;
    const QString reason = m_reason->text().trimmed();
    beginRequest(m_submit, QStringLiteral("正在处理退卡..."));
    CardService service(env.client);
    const std::optional<Json> reply = co_await sendPayout(
        overlay, service.refundCountCard(card.funds, card.id, m_password->text(), reason),
        QStringLiteral("0x6D7: RefundCountCard error: "), QStringLiteral("退卡失败"));
    if (reply) {
        // The server's figure wins; without one in the reply, the toast and the receipt use the
        // principal that was sent.
        const double refunded = numberAt(*reply, "amount", card.funds);
        if (overlay)
            overlay->showToast(QStringLiteral("退卡成功，退还 ") + formatMoney(refunded));
        const Json &after = valueAt(*reply, "card");
        WithdrawReceiptArgs args;
        args.card = card.toJson();
        args.client = client.toJson();
        // The use count comes from the copy made before the refund: with 3 uses left and the
        // opening reason unchanged, it reads 计次卡退卡（剩余 3 次，客户退卡）.
        args.reason = QStringLiteral("计次卡退卡（剩余 ") + QString::number(card.freeTimes.value_or(0)) + QStringLiteral(" 次，")
                      + reason + QStringLiteral("）");
        // bonusAmount is left unset, unlike in a withdrawal, because the refund request names no
        // bonus to clear.
        args.amount = refunded;
        args.balance = numberAt(after, "funds");
        args.bonusBalance = numberAt(after, "bonus_funds");
        startPayoutReceipt(env, overlay, std::move(args), QStringLiteral("打印退卡单失败: "));
        if (self)
            self->finish(true);
    }
    if (self)
        self->endRequest(self->m_submit);
}
