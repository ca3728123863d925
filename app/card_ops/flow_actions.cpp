/*
 * Runs the two row actions of a card transaction, each with a loading layer and a closing toast.
 * Both are coroutines that own copies of the flow and guard the overlay, since the window can go
 * while a question, a request or a print job is pending. Exceptions end in showFailure() rather
 * than reaching the caller.
 */
#include "card_ops/flow_actions.h"

#include "printing/print_report.h"
#include "receipts/voucher_printing.h"
#include "server/api_error.h"
#include "ui/money_format.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/question_dialog.h"

#include <QPointer>

// Needs both an overlay and a notifier and does nothing without them. The server is asked only
// after the cashier has confirmed.
QCoro::Task<> askUndoCardFlow(QWidget *host, CardFlowsNotifier *flows, CardFlow flow, bool largePrint)
{
    QPointer<Overlay> overlay = host ? Overlay::of(host) : nullptr;
    QPointer<CardFlowsNotifier> notifier(flows);
    if (!overlay || !notifier)
        co_return;
    QuestionOptions options;
    options.icon = QStringLiteral("⚠");
    options.title = QStringLiteral("注意事项");
    options.text = QStringLiteral("确定要撤销此次操作吗？\n流水内容: ") + flow.content + QStringLiteral("\n金额: ")
                   + formatMoney(flow.funds) + QStringLiteral("\n撤销操作不可恢复，余额将按流水比例扣回。");
    options.confirmText = QStringLiteral("确认撤销");
    options.destructive = true;
    options.width = largePrint ? 420 : 300;
    options.largePrint = largePrint;
    options.tag = QStringLiteral("undo_card_flow");
    auto asking = askQuestion(host, std::move(options));
    const bool confirmed = co_await asking;
    // The question can stay open for any length of time, so both pointers are checked again before
    // they are used.
    if (!confirmed || !overlay || !notifier)
        co_return;
    overlay->showLoading(QStringLiteral("正在撤销..."));
    try {
        // The flow is a by-value parameter and lives in the coroutine frame, so its id does not
        // depend on the list row that started the action.
        auto undoing = notifier->rollbackCardFlow(flow.id);
        co_await undoing;
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("撤销成功"));
        }
    } catch (...) {
        showFailure(overlay, QStringLiteral("撤销失败: "), std::current_exception(), LoadingLayer::hidden);
    }
}

// Rebuilds the voucher's arguments from the stored flow, with the card filling in what the flow
// lacks. Unlike the undo, it goes on without an overlay and then just shows no messages.
QCoro::Task<> reprintCardVoucher(QWidget *host, CardOpsEnv env, MemberCard card, CardFlow flow)
{
    QPointer<Overlay> overlay = host ? Overlay::of(host) : nullptr;
    PrintService *print = env.print;
    if (overlay)
        overlay->showLoading(QStringLiteral("正在打印..."));
    try {
        // Thrown inside the try block so that a missing printer service takes the same path as a
        // print error, which also deals with the loading layer shown above.
        if (!print)
            throw std::runtime_error("no print service");
        Json client = Json::object();
        // The name recorded with the flow comes before the card's present one. The phone follows
        // the same order and ends as an empty text when neither has it.
        client["name"] = flow.clientName.value_or(card.clientName).toStdString();
        client["phone"] = flow.clientPhone.value_or(card.clientPhone.value_or(QString())).toStdString();
        Json cardMap = Json::object();
        cardMap["number"] = card.number.toStdString();
        // A card without a name gives an explicit null, so the key is always present.
        cardMap["name"] = card.name ? Json(card.name->toStdString()) : Json(nullptr);
        cardMap["type"] = card.type.toStdString();
        const QString paymentType = flow.paymentType.value_or(QStringLiteral("其他"));
        const PrintReporter reporter = printReportsOn(overlay);
        // The two vouchers carry balances differently. A recharge lists funds and bonus apart,
        // while the other branch takes every remaining flow type and gives one sum: 200 in funds
        // and 30 in bonus make 230.
        if (isRechargeFlow(flow.type)) {
            RechargeVoucherArgs args;
            args.card = cardMap;
            args.client = client;
            args.paymentType = paymentType;
            args.amount = flow.funds;
            args.bonusAmount = flow.bonusFunds;
            args.fundsBalance = flow.fundsBalance;
            args.bonusBalance = flow.bonusFundsBalance;
            args.orderNumber = flow.orderNumber;
            args.createdAtText = flow.createdAt;
            auto printing = printRechargeVoucher(*print, reporter, std::move(args), true);
            co_await printing;
        } else {
            CardIssueVoucherArgs args;
            // A card without its type record prints from an empty object instead of failing.
            args.cardType = card.sysCard ? card.sysCard->toJson() : Json::object();
            args.card = cardMap;
            args.client = client;
            args.paymentType = paymentType;
            args.amount = flow.funds;
            args.bonusAmount = flow.bonusFunds;
            args.balance = flow.fundsBalance + flow.bonusFundsBalance;
            args.orderNumber = flow.orderNumber;
            args.createdAtText = flow.createdAt;
            auto printing = printCardIssueVoucher(*print, reporter, std::move(args), true);
            co_await printing;
        }
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("已发送打印"));
        }
    } catch (...) {
        showFailure(overlay, QStringLiteral("打印失败: "), std::current_exception(), LoadingLayer::hidden);
    }
}
