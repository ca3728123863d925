// The handlers of the order cards' actions: each asks through its dialog, sends its request behind
// the loading layer, reports a toast and reloads the list (a remark or tags patch it instead).
#include "orders_tab/orders_tab.h"

#include "orders_tab/order_dialogs.h"

#include "camera/order_photo_capture_page.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/clock.h"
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
#include "server/api_error.h"
#include "ui/money_format.h"
#include "ui/failure.h"
#include "ui/overlay.h"

#include <QDateTime>
#include <QPointer>

// Routes a chosen action to its handler and waits for it to end. Without a printing service the
// print cases do nothing, but wash tags and stickers of a completed order are refused with a toast
// before that is looked at. Each print reference is a local of this coroutine, so it stays alive
// until the awaited print job has ended.
QCoro::Task<> OrdersTab::runAction(OrderPtr order, OrderAction action)
{
    // A plain pointer is enough here: each case that uses it does so before its await.
    Overlay *overlay = Overlay::of(this);
    switch (action) {
    case OrderAction::restoreToStash: co_await restoreOrderToStash(order); break;
    case OrderAction::reprintReceipt:
        if (m_env.printing) {
            const ReceiptOrderRef ref = receiptOrderRef(*order);
            co_await printOrderReceipt(m_env.printing, printReportsOn(overlay), ref, true);
        }
        break;
    case OrderAction::printWashTags:
        if (order->status == QStringLiteral("已完成")) {
            Overlay::toast(this, QStringLiteral("已完成的订单不能补打水洗标"));
        } else if (m_env.printing) {
            const LabelOrderRef ref = LabelOrderRef::of(*order);
            co_await printWashTags(*m_env.printing, printReportsOn(overlay), ref);
        }
        break;
    case OrderAction::printStickers:
        if (order->status == QStringLiteral("已完成")) {
            Overlay::toast(this, QStringLiteral("已完成的订单不能补打不干胶"));
        } else if (m_env.printing) {
            const LabelOrderRef ref = LabelOrderRef::of(*order);
            co_await printStickers(*m_env.printing, printReportsOn(overlay), ref);
        }
        break;
    case OrderAction::printPickupReceipt:
        if (m_env.printing) {
            const ReceiptOrderRef ref = receiptOrderRef(*order);
            co_await printPickupReceipt(m_env.printing, printReportsOn(overlay), ref, true);
        }
        break;
    case OrderAction::changeCard: co_await openChangeCardPayment(order); break;
    case OrderAction::cancel: co_await startCancelOrder(order); break;
    case OrderAction::pay: co_await openOrderPayment(order); break;
    case OrderAction::settleCredit: co_await settleCredit(order); break;
    case OrderAction::adjust: co_await submitAdjustment(order); break;
    }
}

// Collects what the payment page needs from the order, then waits until the page is done. After
// the wait no member of the tab is used, so no check of self is needed there.
QCoro::Task<> OrdersTab::openOrderPayment(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    // The pole display and the payment page get the same figure. A total of 100 with a discount of
    // 10 and an adjustment of -5 gives 85 due.
    const double amount = order->totalPrice - order->totalDiscount + order->pickupAdjustmentAmount;
    showPoleAmount(amount, QStringLiteral("收款"));
    OrderPaymentEnv env;
    if (m_env.paymentEnv)
        env = m_env.paymentEnv();
    // Only gaps are filled: an API or status options already supplied by paymentEnv stay as they
    // are.
    if (!env.api && m_env.client)
        env.api = m_env.client();
    if (!env.statusOptions)
        env.statusOptions = m_env.statusOptions;
    OrderPaymentInputs inputs;
    inputs.shopId = order->shopId;
    inputs.orderId = order->id;
    inputs.orderNumber = orderNumberText(*order);
    inputs.clientPhone = order->clientPhone;
    inputs.cardId = order->cardId;
    inputs.cardNumber = order->cardNumber;
    inputs.hasPassword = order->hasPassword;
    inputs.amountDue = amount;
    inputs.allowOnceDiscount = allowOnceDiscount();
    // The callback holds a QPointer instead of the bare tab, because the tab may be destroyed
    // while the page is still open.
    inputs.onPaid = [self] {
        if (self)
            self->reloadOrders();
    };
    inputs.largePrint = large();
    inputs.orderTags = order->tags;
    inputs.orderStatus = order->status;
    auto opened = openOrderPaymentPage(this, std::move(env), std::move(inputs));
    co_await opened;
    clearPoleDisplay(); // whatever the outcome; only onPaid reloads
}

// Runs up to two dialogs before anything is sent; dismissing either one leaves the order as it is.
// The tab is checked after each wait because it can be destroyed while a dialog is open.
QCoro::Task<> OrdersTab::startCancelOrder(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    QString method = QStringLiteral("card");
    const bool big = large();
    // The refund method is asked for only when the order is paid and the payment was not by card
    // alone. An order in "待支付", for example, skips the question and is cancelled with the method
    // "card".
    if (!isCardOnlyPayment(*order) && order->status == QStringLiteral("已支付")) {
        auto asked = askRefundMethod(this, *order, big);
        const std::optional<QString> chosen = co_await asked;
        if (!self || !chosen)
            co_return;
        method = *chosen;
    }
    auto confirm = confirmCancelOrder(this, *order, big);
    const bool confirmed = co_await confirm;
    if (!self || !confirmed)
        co_return;
    co_await cancelOrder(order, method);
}

// Sends the cancellation without asking again, so callers must have confirmed it. The result is
// shown through the overlay before the tab is checked, so the cashier learns of it even if the tab
// is gone.
QCoro::Task<> OrdersTab::cancelOrder(OrderPtr order, QString refundMethod)
{
    QPointer<OrdersTab> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在取消..."));
    try {
        // ApiError needs its own clause ahead of the general one, which would otherwise catch it
        // and report a server refusal as a network error.
        co_await m_api.cancelOrder(order->id, refundMethod);
    } catch (const ApiError &error) {
        showFailure(overlay, QString(), error, LoadingLayer::hidden);
        co_return;
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("0xF1A: Cancel Order Error: ") + exceptionText(error));
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("网络错误，取消失败"));
        }
        co_return;
    }
    if (overlay) {
        overlay->hideLoading();
        // A refund by "cash" reads "订单已取消，现金退款已记录"; other methods give just the first part.
        overlay->showToast(QStringLiteral("订单已取消") +
                           (refundMethod == QLatin1String("cash") ? QStringLiteral("，现金退款已记录") : QString()));
    }
    if (!self)
        co_return;
    // From here on members are used, which is why the check of self comes first. The receipt
    // reference is built from the order as it was before the reload.
    if (m_env.printing) // printed without waiting: a printer problem never undoes the cancellation
        spawnGuarded(printCancelSlip(m_env.printing, printReportsOn(overlay.data()), receiptOrderRef(*order)));
    reloadOrders();
}

// Settles an order's open credit with the amounts chosen in the dialog. The list is reloaded only
// after the server accepted the settlement; on an error the method ends before that.
QCoro::Task<> OrdersTab::settleCredit(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    auto asked = showCreditSettleDialog(this, orderNumberText(*order), order->creditAmount, order->creditAmount,
                                        allowOnceDiscount(), large());
    const std::optional<CreditSettlement> settlement = co_await asked;
    if (!self || !settlement)
        co_return;
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在处理..."));
    try {
        co_await m_api.settleCredit(order->id, *settlement);
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("0xCS1: Credit Settle Error: ") + exceptionText(error));
        // The error is logged in both cases, but only a server error is shown with its own
        // details; others get the general network text.
        if (dynamic_cast<const ApiError *>(&error)) {
            showFailure(overlay, QStringLiteral("支付失败: "), error, LoadingLayer::hidden);
        } else if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("网络错误，请重试"));
        }
        co_return;
    }
    if (overlay) {
        overlay->hideLoading();
        // The discount is named only when it is above 0, so a settlement without one reads simply
        // "赊账已结清".
        overlay->showToast(settlement->onceDiscountAmount > 0
                               ? QStringLiteral("赊账已结清（临时折扣 ") + formatMoney(settlement->onceDiscountAmount) + QStringLiteral("）")
                               : QStringLiteral("赊账已结清"));
    }
    if (self)
        reloadOrders();
}

// Collects or refunds an amount on an existing order. The shop's setting is checked before the
// dialog opens, so a cashier is not asked for an amount that could not be used.
QCoro::Task<> OrdersTab::submitAdjustment(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!allowOnceDiscount()) {
        Overlay::toast(this, QStringLiteral("该门店未开启收/退款功能"));
        co_return;
    }
    // This snapshot serves the dialog and, after the request, the choice of the toast text.
    // Whether the order counts as open credit is therefore judged by its state before the
    // adjustment.
    const Json orderMap = orderJsonForDialogs(*order);
    auto asked = showCollectRefundDialog(this, orderMap);
    const std::optional<OrderAdjustment> adjustment = co_await asked;
    if (!self || !adjustment)
        co_return;
    if (overlay)
        overlay->showLoading(QStringLiteral("正在处理..."));
    try {
        co_await m_api.adjustOrder(order->id, *adjustment);
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("0xADJ: Adjustment Error: ") + exceptionText(error));
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(errorText(std::current_exception(), QStringLiteral("网络错误，请重试"),
                                         ErrorTextFrom::serverOnly));
        }
        co_return;
    }
    const QString amount = twoDecimals(adjustment->amount);
    const bool credit = isOpenCredit(orderMap);
    QString text;
    // On an open credit order the amount changes the debt instead of being paid now, and the text
    // says so. Collecting 12.50 reads "收款 12.50 元成功" on a normal order and "收款 12.50
    // 元已并入赊账欠款，结清时一并支付" on credit.
    if (adjustment->type == QLatin1String(kAdjustmentCollect))
        text = credit ? QStringLiteral("收款 ") + amount + QStringLiteral(" 元已并入赊账欠款，结清时一并支付")
                      : QStringLiteral("收款 ") + amount + QStringLiteral(" 元成功");
    else
        text = credit ? QStringLiteral("退款 ") + amount + QStringLiteral(" 元已抵冲赊账欠款")
                      : QStringLiteral("退款 ") + amount + QStringLiteral(" 元成功");
    if (overlay) {
        overlay->hideLoading();
        overlay->showToast(text);
    }
    if (self)
        reloadOrders();
}

// Refuses orders by status first and cross-shop orders second, each with its own toast. The list
// is reloaded whatever the page's outcome, since its result is not looked at.
QCoro::Task<> OrdersTab::openChangeCardPayment(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    if (order->status != QStringLiteral("待支付") && order->status != QStringLiteral("已支付")) {
        Overlay::toast(this, QStringLiteral("仅待支付/已支付订单支持换卡支付"));
        co_return;
    }
    if (order->isCrossShop) {
        Overlay::toast(this, QStringLiteral("跨店订单不支持换卡支付"));
        co_return;
    }
    if (!shown())
        co_return;
    ChangeCardPaymentEnv env;
    env.api = m_env.client ? m_env.client() : nullptr;
    // The leading :: is needed: inside the class the plain name would find this method instead of
    // the free function that opens the page.
    auto opened = ::openChangeCardPayment(this, env, order->id);
    co_await opened;
    if (self)
        reloadOrders();
}

// An absent remark is edited as empty text. Both sides are trimmed before they are compared, so
// changing "急件" to "急件 " sends nothing, while clearing an existing remark is a change and is saved
// as empty text.
QCoro::Task<> OrdersTab::editOrderRemark(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    const QString current = order->remark.value_or(QString());
    auto asked = showOrderRemarkDialog(this, current);
    const std::optional<QString> text = co_await asked;
    // Another tab may have been chosen while the dialog was open: its text is not saved then.
    if (!self || !shown() || !text || text->trimmed() == current.trimmed())
        co_return;
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在保存..."));
    const QString remark = text->trimmed();
    try {
        co_await m_api.saveRemark(order->id, remark);
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("0xREM: 更新订单备注失败: ") + exceptionText(error));
        // Told also when the cashier has gone to another tab meanwhile: the remark was not saved.
        showFailure(overlay, QStringLiteral("保存失败："), error, LoadingLayer::hidden);
        co_return;
    }
    if (overlay)
        overlay->hideLoading();
    if (!self)
        co_return;
    // The list is patched only after the server has accepted the remark, so a failed save leaves
    // the old text on the card.
    m_env.orders->updateOrderRemark(order->id, remark);
    if (overlay && shown())
        overlay->showToast(QStringLiteral("备注已保存"));
}

// Offers the tags that fit this order. While the status options have no value the list is empty,
// and the dialog opens all the same.
QCoro::Task<> OrdersTab::editOrderTags(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    QList<OrderTagOption> offered;
    if (m_env.statusOptions && m_env.statusOptions->hasValue())
        for (const OrderTagOption &option : m_env.statusOptions->value().tags)
            if (isTagOffered(option, *order))
                offered << option;
    auto asked = showTagEditorDialog(this, *order, offered, large());
    const std::optional<TagEditorAnswer> answer = co_await asked;
    if (!self || !answer)
        co_return;
    co_await saveOrderTags(order, answer->tags, answer->deliveryNote);
}

// Nothing of the tab is used after the await, so the overlay is the only thing that needs a
// guarded pointer.
QCoro::Task<> OrdersTab::saveOrderTags(OrderPtr order, QStringList tags, QString note)
{
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在保存..."));
    // g++ 12 mishandles the lifetime of a conditional's temporary in a statement that awaits:
    // the note is built before the call.
    std::optional<QString> sentNote;
    // A note of blanks alone counts as no note: "  " leaves sentNote without a value, while " 放门口
    // " is sent as "放门口".
    if (const QString trimmedNote = note.trimmed(); !trimmedNote.isEmpty())
        sentNote = trimmedNote;
    try {
        co_await m_env.orders->updateOrderTags(order->id, tags, sentNote);
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("保存失败："), error, LoadingLayer::hidden);
        co_return;
    }
    if (overlay) {
        overlay->hideLoading();
        overlay->showToast(QStringLiteral("标签已保存"));
    }
}

// Copies an order's lines into a new stash slot on this device; the order itself is not changed.
// Missing and empty lines are treated alike, with a toast and no dialog.
QCoro::Task<> OrdersTab::restoreOrderToStash(OrderPtr order)
{
    QPointer<OrdersTab> self(this);
    const std::vector<OrderLine> lines = order->orderLines.value_or(std::vector<OrderLine>{});
    if (lines.empty()) {
        Overlay::toast(this, QStringLiteral("该订单没有可恢复的衣物"));
        co_return;
    }
    auto asked = confirmRestoreToStash(this, orderNumberText(*order), int(lines.size()));
    const bool confirmed = co_await asked;
    if (!self || !confirmed || !shown())
        co_return;
    Json items = Json::array();
    for (const OrderLine &line : lines)
        items.push_back(orderLineToStashItem(line));
    // The stash is read after the confirmation, not before it. No await lies between this read and
    // the write below, so a cart parked while the dialog was open is not overwritten with an older
    // copy.
    StashRead stash = readStashSlots();
    if (stash.setAside) // kept under a backup key; the stash starts again from this slot
        debugConsole(QStringLiteral("读取暂存状态失败: ") + *stash.setAside);
    if (stash.error) {
        // The stored stash may hold parked carts: never overwrite what could not be read.
        debugConsole(QStringLiteral("读取暂存状态失败: ") + *stash.error);
        Overlay::toast(this, QStringLiteral("恢复失败，请重试"));
        co_return;
    }
    StashSlot slot;
    slot.savedAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    slot.items = items;
    // The new slot joins the entries just read and the whole set is written back, so leaving out
    // the read would drop the other parked carts.
    pushStashSlot(stash.entries, std::move(slot));
    if (const std::optional<QString> failed = writeStashSlots(stash.entries)) {
        debugConsole(QStringLiteral("保存暂存状态失败: ") + *failed);
        Overlay::toast(this, QStringLiteral("恢复失败，请重试"));
        co_return;
    }
    if (self && shown())
        Overlay::toast(this, QStringLiteral("已恢复 ") + QString::number(items.size()) + QStringLiteral(" 件衣物到暂存"));
}

// Deletes one photo of an order line after a confirmation. If the cashier has moved to another tab
// meanwhile, the toasts are left out, but a successful delete still reloads the list so that the
// photo is gone from it.
QCoro::Task<> OrdersTab::deleteOrderImage(QString lineId, QString imageId)
{
    QPointer<OrdersTab> self(this);
    auto asked = confirmImageDelete(this);
    const bool confirmed = co_await asked;
    if (!self || !confirmed || !shown())
        co_return;
    try {
        co_await m_api.deleteOrderImage(lineId, imageId); // an error object in a 2xx answer is a failed delete
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[OrderImage] 删除失败: ") + exceptionText(error));
        if (self && shown())
            showFailure(Overlay::of(this), QStringLiteral("删除失败: "), error);
        co_return;
    }
    if (!self)
        co_return;
    if (shown())
        Overlay::toast(this, QStringLiteral("图片已删除"));
    reloadOrders();
}

// Does nothing without a camera. The list is reloaded only when the page reports an upload and the
// tab is still shown.
QCoro::Task<> OrdersTab::openLinePhotoCapture(Json line)
{
    if (!m_env.camera)
        co_return;
    QPointer<OrdersTab> self(this);
    auto opened = OrderPhotoCapturePage::open(this, *m_env.camera, std::move(line));
    const bool uploaded = co_await opened;
    if (self && uploaded && shown())
        reloadOrders();
}

// Lets the cashier pick a shelf for one line of the order. Without a dialog function or loaded
// lines it ends silently.
QCoro::Task<> OrdersTab::onLineShelfChip(OrderPtr order, QString lineId)
{
    if (!m_env.showLineShelfDialog || !order->orderLines)
        co_return;
    QPointer<OrdersTab> self(this);
    std::optional<LineShelfRequest> request;
    // An id that matches no line leaves the request empty, and the dialog is not opened.
    for (const OrderLine &line : *order->orderLines)
        if (line.id == lineId)
            request = lineShelfRequestFor(*order, line);
    if (!request)
        co_return;
    auto asked = m_env.showLineShelfDialog(this, *request);
    const std::optional<ShelfChoice> choice = co_await asked;
    if (!self || !choice || !shown())
        co_return;
    // The chosen shelf is wrapped in a list because updateLineShelves takes the line's shelves as
    // an array; here it holds exactly one entry.
    Json shelves = Json::array();
    shelves.push_back(choice->toMap());
    m_env.orders->updateLineShelves(lineId, order->id, shelves);
}
