/*
 * Shows a card's data beside the amount, bonus and payment fields, then books the recharge in one
 * coroutine. The constructor only decides what can be typed and which notes appear; on submit the
 * shop's rights are read again and rechargeAmount() settles the sum. Everything needed after the
 * server call is copied before it, because the dialog may be destroyed during the wait. A reply
 * with "data" leads to the pole display, the closing of the dialog and the voucher, in that order.
 */
#include "card_ops/recharge_dialog.h"

#include "card_ops/card_log.h"
#include "card_ops/payment_choices.h"
#include "card_ops/recharge_rules.h"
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

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MemberRechargeDialog::MemberRechargeDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("memberRechargeDialog"), QStringLiteral("会员充值"), pal::blueGrey900,
                     640, parent),
      m_client(std::move(client)), m_card(std::move(card)), m_amount(new TextController(this)),
      m_bonus(new TextController(this)), m_password(secret())
{
    const bool typeable = mayTypeAmounts();
    const std::optional<double> minimum = m_card.minimumRecharge;
    // Set before the estimate's signals are connected, which is why estimate() is also called once
    // by hand further down.
    m_amount->setText(rechargeOpeningAmount(m_card, typeable));

    auto *columns = new QHBoxLayout;
    columns->setSpacing(wpx(20));
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    body()->addLayout(columns);

    setColumn(left);
    left->addWidget(plainLabel(QStringLiteral("客户信息"), this, "font-weight:bold;"_qss));
    addRow(QStringLiteral("客户姓名"), m_client.name);
    addRow(QStringLiteral("手机号码"), m_client.phone);
    addRow(QStringLiteral("会员卡号"), m_card.number);
    addRow(QStringLiteral("当前余额"), formatMoney(m_card.funds));
    addRow(QStringLiteral("赠送余额"), formatMoney(m_card.bonusFunds));
    // A missing minimum and a minimum of 0 differ: the first gets no row, the second is shown as
    // unlimited.
    if (minimum)
        addRow(QStringLiteral("最低续费"), *minimum == 0 ? QStringLiteral("不限 (0)") : formatMoney(*minimum),
               QStringLiteral("rechargeMinimum"));
    if (m_card.validDays && *m_card.validDays > 0) {
        // Widened to 64 bits before multiplying: 24,856 days come to 2,147,558,400 seconds, more
        // than a 32-bit int holds. The new validity is counted from now on this machine's clock,
        // not from the card's present expiry.
        const QDateTime until = QDateTime::currentDateTime().addSecs(qint64(*m_card.validDays) * 24 * 3600);
        addNote(QStringLiteral("本次充值后，卡有效期将续至 ") + until.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("（续期 ")
                    + QString::number(*m_card.validDays) + QStringLiteral(" 天）"),
                pal::blue700, QStringLiteral("rechargeValidity"));
    }
    m_passwordField = addField(QStringLiteral("验证密码"), m_password, QStringLiteral("请输入卡片密码"),
                               QStringLiteral("rechargePassword"), true, false);
    left->addStretch(1);

    setColumn(right);
    const QString hintH = bonusOnlyAllowed() ? QStringLiteral("可留空，只加赠送金") : QStringLiteral("请输入充值金额");
    QString hint = hintH;
    bool amountEnabled = true;
    // Without the right to type, the card's minimum decides. A missing one locks the field, and
    // rechargeAmount() will refuse the submit; one above 0 locks it on that sum; exactly 0 leaves
    // the field open, as there is no fixed sum to charge.
    if (!typeable) {
        if (!minimum) {
            addNote(QStringLiteral("当前门店配置禁止手改金额，但该卡缺少最低续费配置"), pal::red600, QStringLiteral("rechargeNotice"));
            amountEnabled = false;
            hint = QStringLiteral("最低续费金额未配置");
        } else if (*minimum > 0) {
            addNote(QStringLiteral("当前门店禁止手改续费金额，按最低续费金额固定办理"), pal::orange700, QStringLiteral("rechargeNotice"));
            amountEnabled = false;
            hint = QStringLiteral("固定充值 ") + formatMoney(*minimum);
        } else if (*minimum == 0) {
            addNote(QStringLiteral("最低续费金额为 0，本次充值不受金额限制"), pal::green700, QStringLiteral("rechargeNotice"));
        } else {
            amountEnabled = false;
            hint = QStringLiteral("固定充值 ") + formatMoney(*minimum);
        }
    }
    m_amountField = addField(QStringLiteral("充值金额"), m_amount, hint, QStringLiteral("rechargeAmount"), false, true);
    m_amountField->setEnabledField(amountEnabled);
    m_bonusField = addField(QStringLiteral("赠送金额"), m_bonus, QStringLiteral("请输入赠送金额"), QStringLiteral("rechargeBonus"),
                            false, true);
    if (m_card.isCountCard()) {
        // The estimate follows every keystroke in either field.
        QLabel *perUse = addNote(QString(), pal::orange700, QStringLiteral("rechargePerUse"));
        // Both signals use the label as their context object, so the connections end with it. With
        // no estimate the label is hidden instead of leaving an empty line.
        const auto estimate = [this, perUse] {
            const std::optional<QString> text = rechargePerUseEstimate(m_card, m_amount->text(), m_bonus->text());
            perUse->setVisible(text.has_value());
            perUse->setText(text.value_or(QString()));
        };
        connect(m_amount, &TextController::textChanged, perUse, estimate);
        connect(m_bonus, &TextController::textChanged, perUse, estimate);
        estimate();
    }
    if (bonusOnlyAllowed()) {
        QLabel *note = addNote(QStringLiteral("本店允许只赠送不充值：充值金额可留空，本次只加赠送金"), pal::orange700,
                               QStringLiteral("rechargeBonusOnlyNote"));
        // setStyleSheet() replaces the whole sheet, so the size is appended to what the note
        // already has, keeping its colour.
        note->setStyleSheet(note->styleSheet() + QStringLiteral("font-size:%1px;").arg(fontPx() - 2));
    }
    right->addWidget(plainLabel(QStringLiteral("支付方式"), this, "font-weight:bold;"_qss));
    m_tiles = new PaymentChoiceTiles(fontPx(), this);
    right->addWidget(m_tiles);
    right->addStretch(1);

    m_submit = addSubmit(QStringLiteral("确认充值"), pal::blue700, QStringLiteral("rechargeSubmit"));
    // A clicked signal can't await a coroutine, so it is handed to spawnGuarded().
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitRecharge()); });
}

QCoro::Task<bool> MemberRechargeDialog::open(QWidget *host, CardOpsEnv env, Client client, MemberCard card)
{
    auto *dialog = new MemberRechargeDialog(std::move(env), std::move(client), std::move(card));
    return run(host, dialog, QStringLiteral("member_recharge"));
}

// With no shop provider, selfModCard() is asked about an empty shop, and its answer for that case
// decides.
bool MemberRechargeDialog::mayTypeAmounts() const { return selfModCard(m_env.shop ? m_env.shop->value() : std::nullopt); }

// False while there is no provider or no current shop, so a bonus alone is then refused.
bool MemberRechargeDialog::bonusOnlyAllowed() const
{
    return m_env.shop && m_env.shop->value() && m_env.shop->value()->allowBonusOnlyCharge;
}

// Refusals come first and return before m_busy is set, so they leave nothing to undo. Past that
// point each outcome runs to the end of the function.
QCoro::Task<> MemberRechargeDialog::submitRecharge()
{
    // A second click during the wait would charge the card twice.
    if (m_busy)
        co_return;
    RechargeDraft draft;
    draft.typeable = mayTypeAmounts();
    draft.bonusOnlyAllowed = bonusOnlyAllowed();
    draft.minimum = m_card.minimumRecharge;
    draft.amountText = m_amount->text();
    draft.bonusText = m_bonus->text();
    // Read with the same typedAmount() that rechargeAmount() uses, so the bonus that is judged is
    // the one that is sent.
    const double bonus = typedAmount(draft.bonusText);
    const std::variant<double, QString> charged = rechargeAmount(draft);
    if (const QString *refusal = std::get_if<QString>(&charged)) {
        Overlay::toast(this, *refusal);
        co_return;
    }
    const double amount = std::get<double>(charged);
    // The same condition under which rechargeAmount() returns the minimum whatever the field says;
    // the field is set back so that it shows the sum being charged.
    if (!draft.typeable && draft.minimum && *draft.minimum > 0)
        m_amount->setText(rechargeOpeningAmount(m_card, false));
    if (!m_env.shop || !m_env.shop->value())
        co_return;

    // The dialog and the overlay are watched separately: the result can still be shown on the
    // overlay after the dialog has gone.
    QPointer<MemberRechargeDialog> self(this);
    QPointer<Overlay> overlay = this->overlay();
    // The pole and the voucher run after the wait and read these copies, never the members. The
    // payment choice is fixed here too, so a later tap on a tile can't make the voucher differ
    // from the booking.
    const CardOpsEnv env = m_env;
    const Client client = m_client;
    const MemberCard card = m_card;
    const QString paymentType = m_tiles->chosen();
    // Set before the co_await, as the event loop can deliver further clicks once the coroutine is
    // suspended.
    m_busy = true;
    m_submit->setEnabled(false);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在处理充值..."));
    Json reply;
    bool failed = false;
    try {
        CardService service(env.client);
        // The password is read while the dialog is certain to exist. A bonus of 0 is sent as no
        // bonus; a bonus-only recharge of 20 goes out as amount 0 with bonus 20.
        auto charging = service.chargeCard(card.id, amount, paymentType, m_password->text(),
                                           bonus > 0 ? std::optional<double>(bonus) : std::nullopt);
        reply = co_await charging;
    } catch (...) {
        // Keeps the still empty reply from being read below as a refusal, which would put a second
        // message over this one.
        failed = true;
        debugConsole(QStringLiteral("0x6D4: Recharge error: 网络错误: ") + errorText(std::current_exception()));
        showFailure(overlay, QStringLiteral("网络错误: "), std::current_exception(), LoadingLayer::hidden);
    }
    if (!failed) {
        if (overlay)
            overlay->hideLoading();
        // "data" is the mark of a booking. Without it the server's own error text is shown, or the
        // general one when that is empty.
        const Json *data = fieldAt(reply, "data");
        if (!data) {
            const QString error = textAt(reply, "error");
            if (overlay)
                overlay->showToast(error.isEmpty() ? QStringLiteral("充值失败") : error);
        } else {
            // Booked: whatever fails from here on is logged, never offered as a reason to retry.
            if (overlay)
                overlay->showToast(QStringLiteral("充值成功"));
            // Has its own try so that a failing display can't keep the voucher from printing.
            try {
                if (env.showPoleAmount)
                    env.showPoleAmount(amount, QStringLiteral("收款"));
            } catch (...) {
                debugConsole(QStringLiteral("0xRG_POLE: ") + exceptionText(std::current_exception()));
            }
            debugConsole(QStringLiteral("0xRG_RECHARGE_RESPONSE: ") + logSafeText(reply));
            const RechargeBalances balances = rechargeBalances(reply);
            debugConsole(QStringLiteral("0xRG_RECHARGE_BALANCES: updatedFunds=") + QString::number(balances.funds)
                         + QStringLiteral(", updatedBonusFunds=") + QString::number(balances.bonusFunds));
            const RechargeReceiptStamp stamp = rechargeReceiptStamp(reply);
            // Closes the dialog before the voucher starts, so the cashier doesn't wait for the
            // printer.
            if (self)
                self->finish(true);
            if (env.print) {
                try {
                    RechargeVoucherArgs args;
                    args.card = card.toJson();
                    args.client = client.toJson();
                    args.paymentType = paymentType;
                    args.amount = amount;
                    args.bonusAmount = bonus;
                    args.fundsBalance = balances.funds;
                    args.bonusBalance = balances.bonusFunds;
                    args.orderNumber = stamp.orderNumber;
                    args.createdAtText = stamp.createdAt;
                    // Started but not awaited. The surrounding try catches what is thrown while
                    // the arguments are built; the print job itself runs under spawnGuarded().
                    spawnGuarded(printRechargeVoucher(*env.print, printReportsOn(overlay), std::move(args)));
                } catch (...) {
                    debugConsole(QStringLiteral("0xRG_PRINT: ") + exceptionText(std::current_exception()));
                }
            }
        }
    }
    // Success, refusal and exception all arrive here. `self` is tested again because the dialog
    // may have been destroyed during the wait.
    if (self)
        self->endRequest(self->m_submit);
}
