/*
 * Asks the orders tab's questions in overlay dialogs: refund method, cancelling, credit
 * settlement, remark, image deletion, restore to stash and tags. Each public function is a
 * coroutine that finds the host's Overlay, builds a card, awaits showDialogFor and returns the
 * answer; without an overlay it returns nullopt or false at once. A click passes its value to
 * OrderDialogCard::close, which dismisses the card through the overlay and so resumes the waiting
 * coroutine. The functions only report the choice, and carrying it out is left to the caller.
 * Simple questions fill a plain OrderDialogCard, while the credit and tag dialogs subclass it
 * because their answer changes while they are open.
 */
#include "orders_tab/order_dialogs.h"

#include "orders_tab/order_rules.h"

#include "core/error_handlers.h"
#include "payment/collect_refund_rules.h"
#include "payment/temporary_discount.h"
#include "payment/temporary_discount_dialog.h"
#include "ui/flow_layout.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Solid style, used for the confirming choice and for marking an active discount. The font size is
// in final pixels, so callers scale it first with the card's font() or with sppx().
QString filled(const QString &fill, int fontPx)
{
    return FlatButtonStyle().colors(fill).padding(hpx(9), wpx(14)).font(fontPx, 600).sheet();
}

QString outlined(const QString &ink, int fontPx)
{
    return FlatButtonStyle()
        .colors(QStringLiteral("white"), ink, QStringLiteral("1px solid ") + QString(pal::grey400))
        .padding(hpx(9), wpx(14))
        .font(fontPx)
        .sheet();
}

// Borderless style for the cancel entries that stand alone in the column, which keeps them quieter
// than the choices above.
QString textButton(int fontPx)
{
    return FlatButtonStyle().colors(QStringLiteral("transparent"), QString(pal::grey700)).font(fontPx).sheet();
}

} // namespace

OrderDialogCard::OrderDialogCard(const QString &objectName, bool large, int width, QWidget *parent)
    : QWidget(parent), m_large(large), m_column(new QVBoxLayout(this))
{
    setObjectName(objectName);
    // A QWidget subclass doesn't paint a style sheet background by itself; without this attribute
    // the white rounded card would be missing.
    setAttribute(Qt::WA_StyledBackground);
    // The white background is bound to the object name so that child widgets don't inherit it. The
    // name must therefore be a valid style sheet identifier, and the same one set on the card
    // above.
    setStyleSheet(QStringLiteral("#%1{background:white;border-radius:12px;}").arg(objectName) +
                  "QLabel{color:@grey900;}"_qss);
    // Large mode widens the design width by a quarter without screen scaling, so 400 becomes 500
    // pixels; otherwise wpx() scales it.
    setFixedWidth(large ? width * 5 / 4 : wpx(width));
    m_column->setContentsMargins(wpx(22), hpx(18), wpx(22), hpx(14));
    m_column->setSpacing(hpx(10));
}

// Large mode multiplies by 1.3 and drops the fraction, so 15 gives 19 (from 19.5) and 14 gives 18;
// otherwise the size goes through sppx().
int OrderDialogCard::font(double size) const { return m_large ? int(size * 1.3) : sppx(size); }

// Puts the optional icon and the title in one row, where the title takes all the remaining width.
// The icon colour matters only when an icon is given.
QLabel *OrderDialogCard::addTitle(const QString &text, const QString &icon, const QString &iconColor)
{
    auto *row = new QHBoxLayout;
    if (!icon.isEmpty())
        row->addWidget(plainLabel(icon, this, QStringLiteral("font-size:%1px;color:%2;").arg(font(22)).arg(iconColor)));
    auto *title = namedLabel(QStringLiteral("dialogTitle"), text, this,
                             QStringLiteral("font-size:%1px;font-weight:bold;").arg(font(18)));
    row->addWidget(title, 1);
    m_column->addLayout(row);
    return title;
}

// The extra style follows the font size in the same sheet, so it can add a colour or override the
// size. The name identifies the label for lookups and style selectors.
QLabel *OrderDialogCard::addText(const QString &name, const QString &text, const QString &style, Qt::Alignment align)
{
    auto *label = wrappedLabel(text, this, QStringLiteral("font-size:%1px;").arg(font(14)) + style);
    label->setObjectName(name);
    label->setAlignment(align);
    m_column->addWidget(label);
    return label;
}

// Adds a button whose answer is fixed when it is built. Dialogs whose answer depends on later
// input connect their own buttons and call close() with the state at the click. Given a row, the
// button shares its width with the others; without one it fills a line of the column.
QPushButton *OrderDialogCard::addButton(const QString &name, const QString &text, const QString &style, std::any value,
                                        QBoxLayout *row)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setStyleSheet(style);
    button->setCursor(Qt::PointingHandCursor);
    if (row)
        row->addWidget(button, 1);
    else
        m_column->addWidget(button);
    // The value is copied into the handler, so callers may pass temporaries. Its type must be the
    // one the dialog was shown for, since std::any keeps the exact type: a bool for
    // showDialogFor<bool>, a QString for showDialogFor<QString>.
    connect(button, &QPushButton::clicked, this, [this, value] { close(value); });
    return button;
}

// Ends the dialog with this answer. The overlay is looked up from the card itself, so the call
// does nothing while the card isn't inside one.
void OrderDialogCard::close(std::any value)
{
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, std::move(value));
}

// The order is taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle while the dialog is open. The host is used only before the first
// suspension, so it may disappear during the wait.
QCoro::Task<std::optional<QString>> askRefundMethod(QWidget *host, Order order, bool large)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return std::nullopt;
    auto *card = new OrderDialogCard(QStringLiteral("refundMethodDialog"), large, 380);
    card->addTitle(QStringLiteral("选择退款方式"), QStringLiteral("¥"), QString(pal::cyanL43));
    // A missing or empty order number falls back to the id, so the text always has something to
    // identify the order by.
    const QString number = order.orderNumber && !order.orderNumber->isEmpty() ? *order.orderNumber : order.id;
    card->addText(QStringLiteral("refundOrder"), QStringLiteral("订单号: ") + number + QStringLiteral("\n总金额: ¥") +
                                                     twoDecimals(order.totalAmountPaid));
    card->addText(QStringLiteral("refundPaidBy"), QStringLiteral("原支付方式: ") + order.paymentType.value_or(QStringLiteral("未知")) +
                                                      QStringLiteral("\n请选择非余额部分的退款方式："));
    // The answer is the key "card" or "cash", not the caption, so the button texts can change
    // without touching the caller's comparison.
    card->addButton(QStringLiteral("refundToCard"), QStringLiteral("退入卡内"), filled(QString(pal::cyanL43), card->font(15)),
                    QString(QStringLiteral("card")));
    card->addButton(QStringLiteral("refundCash"), QStringLiteral("现金退款"), filled(QString(pal::green600), card->font(15)),
                    QString(QStringLiteral("cash")));
    // The empty std::any carries no method, which keeps cancelling distinct from both refund keys.
    card->addButton(QStringLiteral("refundCancel"), QStringLiteral("取消"), textButton(card->font(14)), std::any());
    DialogOptions options;
    options.tag = QStringLiteral("refund_method");
    auto shown = overlay->showDialogFor<QString>(card, options);
    std::optional<QString> method = co_await shown;
    co_return method;
}

// Returns true only after the confirm button; keeping the order, closing without an answer and
// having no overlay all give false.
QCoro::Task<bool> confirmCancelOrder(QWidget *host, Order order, bool large)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return false;
    auto *card = new OrderDialogCard(QStringLiteral("cancelOrderDialog"), large, 400);
    card->addTitle(QStringLiteral("确认取消订单"), QStringLiteral("⚠"), QString(pal::orange700));
    const QString number = order.orderNumber && !order.orderNumber->isEmpty() ? *order.orderNumber : order.id;
    card->addText(QStringLiteral("cancelText"), QStringLiteral("订单号: ") + number + QStringLiteral("\n取消后操作不可逆，确认继续？"),
                  {}, Qt::AlignHCenter);
    // Only an order whose credit was already settled gets this extra warning: money collected
    // outside the card has to be handed back by the shop itself.
    if (isCreditSettled(order))
        card->addText(QStringLiteral("cancelSettledWarning"),
                      QStringLiteral("⚠ 该订单挂账已结清（") + twoDecimals(order.creditAmount) +
                          QStringLiteral(" 元）。若平账款项为现金/微信等非卡渠道，取消后该笔收款将记为「挂账冲回」，款项需由门店线下退还客户！"),
                      "color:@red700;"_qss, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    card->addButton(QStringLiteral("cancelKeep"), QStringLiteral("我再想想"), outlined(QString(pal::grey800), card->font(15)),
                    false, row);
    card->addButton(QStringLiteral("cancelConfirm"), QStringLiteral("确认取消"), filled(QString(pal::red700), card->font(15)),
                    true, row);
    card->column()->addLayout(row);
    DialogOptions options;
    options.tag = QStringLiteral("cancel_order");
    auto shown = overlay->showDialogFor<bool>(card, options);
    std::optional<bool> confirmed = co_await shown;
    // A dialog that ends without a value counts as a refusal, so the irreversible step needs an
    // explicit click.
    co_return confirmed.value_or(false);
}

namespace {

// Lets the cashier pick how a credit order is paid, optionally after a one-off discount. Discount
// and remark are kept as members, refresh() redraws whatever depends on them, and the method
// button that is clicked sends both along with the method. The heading shows the credit owed,
// while the amount to pay starts from the separate payable figure.
class CreditSettleDialog : public OrderDialogCard {
public:
    CreditSettleDialog(QString orderNumber, double credit, double payable, bool allowOnceDiscount, bool large)
        : OrderDialogCard(QStringLiteral("creditSettleDialog"), large, 400), m_payable(payable), m_large(large)
    {
        addTitle(QStringLiteral("选择结算支付方式"));
        addText(QStringLiteral("settleHeading"),
                QStringLiteral("订单 ") + orderNumber + QStringLiteral(" 赊账 ") + twoDecimals(credit) + QStringLiteral(" 元"));
        auto *box = new QWidget(this);
        box->setObjectName(QStringLiteral("settlePayBox"));
        box->setStyleSheet("#settlePayBox{background:@teal50;border-radius:8px;}"_qss);
        auto *boxRow = new QHBoxLayout(box);
        boxRow->addWidget(plainLabel(QStringLiteral("实付 "), box));
        m_pay = namedLabel(QStringLiteral("settlePay"), QString(), box,
                           "font-size:%1px;font-weight:800;color:@teal800;"_qss.arg(font(24)));
        boxRow->addWidget(m_pay);
        boxRow->addStretch(1);
        column()->addWidget(box);
        m_discountLine = addText(QStringLiteral("settleDiscountLine"), QString(), "color:@orange800;"_qss);
        // Without permission the button is never created and its pointer stays null, so the
        // discount remains 0 and its line stays hidden.
        if (allowOnceDiscount) {
            m_discountButton = new QPushButton(this);
            m_discountButton->setObjectName(QStringLiteral("settleDiscount"));
            column()->addWidget(m_discountButton);
            // A slot can't await, so the coroutine is started through spawnGuarded and runs on
            // after the click handler returns.
            connect(m_discountButton, &QPushButton::clicked, this, [this] { spawnGuarded(openDiscount()); });
        }
        addText(QStringLiteral("settleAsk"), QStringLiteral("请选择客户的结算方式"));
        for (const QString &method : collectPaymentMethods()) {
            // The balance method gets a longer caption and its own colour, but the answer carries
            // the plain method name.
            const bool balance = method == QStringLiteral("余额扣款");
            auto *button = new QPushButton(balance ? method + QStringLiteral(" (从会员卡余额扣减)") : method, this);
            button->setObjectName(QStringLiteral("settle_") + method);
            button->setStyleSheet(outlined(balance ? QString(pal::blue700) : QString(pal::grey900), font(15)));
            column()->addWidget(button);
            // Discount and remark are read at the click, not when the button is built, so a
            // discount entered later is included. addButton() would have frozen them at zero and
            // empty.
            connect(button, &QPushButton::clicked, this, [this, method] {
                close(CreditSettlement{method, m_discount, m_remark});
            });
        }
        addButton(QStringLiteral("settleCancel"), QStringLiteral("取消"), textButton(font(14)), std::any());
        // Must come after the widgets are built: it fills the labels created empty above and
        // dereferences their pointers.
        refresh();
    }

private:
    // Opens the discount dialog with the current discount as its starting value and the full
    // payable amount, not the already reduced one, so a second edit replaces the first discount
    // and doesn't stack on it.
    QCoro::Task<> openDiscount()
    {
        // This dialog can be destroyed while the coroutine waits. The guarded pointer must be
        // checked before any member is touched after the co_await.
        QPointer<CreditSettleDialog> self(this);
        auto asked = showTemporaryDiscountDialog(this, m_discount, m_large, m_payable);
        const std::optional<TemporaryDiscountResult> result = co_await asked;
        if (!self || !result) // an answer after this dialog closed is dropped
            co_return;
        // A cleared answer resets amount and remark together, so no remark survives without its
        // discount. An abandoned dialog has already returned above and leaves the earlier discount
        // in place.
        m_discount = result->cleared ? 0 : result->amount;
        m_remark = result->cleared ? QString() : result->remark;
        refresh();
    }

    void refresh()
    {
        // The shown amount stops at zero: 100 payable with 15 off shows 85, and with 120 off shows
        // 0. The discount itself is kept as entered and is returned that way.
        m_pay->setText(QStringLiteral("¥") + twoDecimals(std::max(0.0, m_payable - m_discount)));
        m_discountLine->setVisible(m_discount > 0);
        m_discountLine->setText(QStringLiteral("已临时折扣 ") + twoDecimals(m_discount) + QStringLiteral(" 元") +
                                (m_remark.isEmpty() ? QString() : QStringLiteral("（") + m_remark + QStringLiteral("）")));
        if (m_discountButton) {
            const bool on = m_discount > 0;
            m_discountButton->setText(on ? QStringLiteral("已折扣 ¥") + twoDecimals(m_discount) + QStringLiteral("，点击修改")
                                         : QStringLiteral("临时折扣（抹零/打折）"));
            m_discountButton->setStyleSheet(on ? filled(QString(pal::orange700), font(15))
                                               : outlined(QString(pal::orange800), font(15)));
        }
    }

    double m_payable;
    bool m_large;
    // 0 stands for no discount; only openDiscount() changes this and the remark, always as a pair.
    double m_discount = 0;
    QString m_remark;
    QLabel *m_pay = nullptr;
    QLabel *m_discountLine = nullptr;
    QPushButton *m_discountButton = nullptr;
};

} // namespace

// Returns the chosen method with its discount and remark, or nullopt when cancelled or when the
// host has no overlay.
QCoro::Task<std::optional<CreditSettlement>> showCreditSettleDialog(QWidget *host, QString orderNumber, double creditAmount,
                                                                    double payableAmount, bool allowOnceDiscount,
                                                                    bool large)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return std::nullopt;
    DialogOptions options;
    options.tag = QStringLiteral("credit_settle");
    auto shown = overlay->showDialogFor<CreditSettlement>(
        new CreditSettleDialog(orderNumber, creditAmount, payableAmount, allowOnceDiscount, large), options);
    std::optional<CreditSettlement> settlement = co_await shown;
    co_return settlement;
}

// Nullopt means the edit was abandoned, while an empty string means the remark was saved as empty.
// Callers must keep the two apart, or cancelling would erase the remark.
QCoro::Task<std::optional<QString>> showOrderRemarkDialog(QWidget *host, QString remark)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return std::nullopt;
    auto *card = new OrderDialogCard(QStringLiteral("orderRemarkDialog"), false, 420);
    auto *field = new TextController(remark, card); // released with the dialog
    card->addTitle(QStringLiteral("编辑订单备注"));
    PosTextFieldOptions inputOptions;
    inputOptions.placeholder = QStringLiteral("填写订单备注（将打印在小票上）");
    inputOptions.keyboardType = KeyboardKind::Multiline;
    inputOptions.autofocus = true;
    inputOptions.maxLines = 4;
    inputOptions.styleSheet = QStringLiteral("font-size:%1px;").arg(sppx(14));
    auto *input = new PosTextField(field, inputOptions, card);
    input->setObjectName(QStringLiteral("remarkField"));
    input->setMinimumHeight(hpx(96));
    card->column()->addWidget(input);
    auto *counter = namedLabel(QStringLiteral("remarkCounter"), QString(), card, "color:@grey600;"_qss);
    counter->setAlignment(Qt::AlignRight);
    card->column()->addWidget(counter);
    // The counter reads the text again after the cut, so pasting 203 characters leaves 200 and
    // shows "200/200". QString counts UTF-16 units, so many emoji count as two.
    const auto count = [field, counter] {
        // At most 200 characters: what goes beyond is cut as it is typed.
        if (field->text().size() > 200)
            field->setText(field->text().left(200));
        counter->setText(QString::number(field->text().size()) + QStringLiteral("/200"));
    };
    // The label is the context object, so the connection ends with it and the handler can't write
    // to a deleted counter.
    QObject::connect(field, &TextController::textChanged, counter, count);
    // The initial text was set before the connection existed, so the first count is made by hand;
    // it also cuts a stored remark longer than 200.
    count();
    auto *row = new QHBoxLayout;
    // The stretch and the two buttons have equal factors, which leaves the buttons roughly the
    // right two thirds of the row.
    row->addStretch(1);
    card->addButton(QStringLiteral("remarkCancel"), QStringLiteral("取消"), outlined(QString(pal::grey800), sppx(14)),
                    std::any(), row);
    auto *save = new QPushButton(QStringLiteral("保存"), card);
    save->setObjectName(QStringLiteral("remarkSave"));
    save->setStyleSheet(filled(QString(pal::cyanL43), sppx(14)));
    row->addWidget(save, 1);
    // The text is read and trimmed at the click, so a remark of only spaces is saved as empty.
    // addButton() doesn't fit here because it would return the text as it was at opening.
    QObject::connect(save, &QPushButton::clicked, card, [card, field] { card->close(field->text().trimmed()); });
    card->column()->addLayout(row);
    DialogOptions options;
    options.tag = QStringLiteral("order_remark");
    auto shown = overlay->showDialogFor<QString>(card, options);
    std::optional<QString> text = co_await shown;
    co_return text;
}

// True only for the delete button; cancelling, closing without an answer or a missing overlay
// count as no.
QCoro::Task<bool> confirmImageDelete(QWidget *host)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return false;
    auto *card = new OrderDialogCard(QStringLiteral("imageDeleteDialog"), false, 340);
    card->addTitle(QStringLiteral("删除图片"), QStringLiteral("🗑"), QString(pal::red700));
    card->addText(QStringLiteral("imageDeleteText"), QStringLiteral("确认删除该订单图片？\n删除后不可恢复。"), {},
                  Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    card->addButton(QStringLiteral("imageDeleteCancel"), QStringLiteral("取消"), outlined(QString(pal::grey800), sppx(14)),
                    false, row);
    card->addButton(QStringLiteral("imageDeleteConfirm"), QStringLiteral("删除"), filled(QString(pal::red700), sppx(14)),
                    true, row);
    card->column()->addLayout(row);
    DialogOptions options;
    options.tag = QStringLiteral("image_delete");
    auto shown = overlay->showDialogFor<bool>(card, options);
    std::optional<bool> confirmed = co_await shown;
    co_return confirmed.value_or(false);
}

// The line count appears only in the message. Nothing is restored here: true merely tells the
// caller to go ahead.
QCoro::Task<bool> confirmRestoreToStash(QWidget *host, QString orderNumber, int lineCount)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return false;
    auto *card = new OrderDialogCard(QStringLiteral("restoreStashDialog"), false, 420);
    card->addTitle(QStringLiteral("恢复到暂存"), QStringLiteral("⤺"), QString(pal::cyanL43));
    card->addText(QStringLiteral("restoreText"),
                  QStringLiteral("将把订单 ") + orderNumber + QStringLiteral(" 中的 ") + QString::number(lineCount) +
                      QStringLiteral(" 条明细（含服务等虚拟商品）恢复到暂存槽，原订单保持不变。\n请到收衣页打开添加衣物，点击顶部暂存槽加载编辑。"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    card->addButton(QStringLiteral("restoreCancel"), QStringLiteral("取消"), outlined(QString(pal::grey800), sppx(14)),
                    false, row);
    card->addButton(QStringLiteral("restoreConfirm"), QStringLiteral("确认恢复"), filled(QString(pal::cyanL43), sppx(14)),
                    true, row);
    card->column()->addLayout(row);
    DialogOptions options;
    options.tag = QStringLiteral("restore_stash");
    auto shown = overlay->showDialogFor<bool>(card, options);
    std::optional<bool> confirmed = co_await shown;
    co_return confirmed.value_or(false);
}

namespace {

// Edits a working copy of the order's tags. Chips toggle entries in m_selection, refresh()
// repaints the chips and shows or hides the delivery note, and saving returns the whole selection
// with the note. The order itself isn't changed.
class TagEditorDialog : public OrderDialogCard {
public:
    // The selection starts from all tags of the order, including those not offered. Those have no
    // chip and come back unchanged: with tags A and B, and B and C offered, clicking both chips
    // returns A and C.
    TagEditorDialog(const Order &order, QList<OrderTagOption> offered, bool large)
        : OrderDialogCard(QStringLiteral("tagEditorDialog"), large, 420), m_offered(std::move(offered)),
          m_selection(order.tags), m_note(new TextController(deliveryNoteFromRemark(order.remark), this))
    {
        TextController *note = m_note;
        addTitle(QStringLiteral("订单标签"));
        // With nothing to offer, a message names the order's status, but the dialog can still be
        // saved, and the note stays editable if the delivered tag is already set.
        if (m_offered.isEmpty()) {
            addText(QStringLiteral("tagsNone"),
                    QStringLiteral("当前订单状态（") + order.status + QStringLiteral("）暂无可添加的标签"), "color:@grey600;"_qss);
        } else {
            auto *chips = new QWidget(this);
            auto *flow = new FlowLayout(chips, wpx(8));
            flow->setContentsMargins(0, 0, 0, 0);
            for (const OrderTagOption &option : m_offered) {
                auto *chip = new QPushButton(option.value, chips);
                chip->setObjectName(QStringLiteral("tagOption_") + option.value);
                flow->addWidget(chip);
                m_chips.push_back(chip);
                // The tag is captured by value because the loop variable is gone by the time of
                // the click. Removing all matches also clears a tag that was stored twice.
                connect(chip, &QPushButton::clicked, this, [this, value = option.value] {
                    if (m_selection.contains(value))
                        m_selection.removeAll(value);
                    else
                        m_selection << value;
                    refresh();
                });
            }
            column()->addWidget(chips);
        }
        m_noteBlock = new QWidget(this);
        auto *noteColumn = new QVBoxLayout(m_noteBlock);
        noteColumn->setContentsMargins(0, 0, 0, 0);
        noteColumn->addWidget(plainLabel(QStringLiteral("配送备注（快递单号 / 地址）"), m_noteBlock));
        PosTextFieldOptions fieldOptions;
        fieldOptions.placeholder = QStringLiteral("如：顺丰 SF123456 / 上海市xx路xx号");
        fieldOptions.keyboardType = KeyboardKind::Multiline;
        fieldOptions.maxLines = 2;
        auto *field = new PosTextField(note, fieldOptions, m_noteBlock);
        field->setObjectName(QStringLiteral("tagDeliveryNote"));
        noteColumn->addWidget(field);
        column()->addWidget(m_noteBlock);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        addButton(QStringLiteral("tagsCancel"), QStringLiteral("取消"), outlined(QString(pal::grey800), font(14)), std::any(), row);
        auto *save = new QPushButton(QStringLiteral("保存"), this);
        save->setObjectName(QStringLiteral("tagsSave"));
        save->setStyleSheet(filled(QString(pal::cyanL43), font(14)));
        row->addWidget(save, 1);
        connect(save, &QPushButton::clicked, this, [this] {
            // The note is returned only while the delivered tag is selected; otherwise it is sent
            // empty, even if the hidden field still holds text.
            const bool delivered = m_selection.contains(QStringLiteral("已配送"));
            close(TagEditorAnswer{m_selection, delivered ? m_note->text() : QString()});
        });
        column()->addLayout(row);
        // Sets the first chip styles and the note's visibility, so it has to follow the creation
        // of the note block.
        refresh();
    }

private:
    void refresh()
    {
        for (QPushButton *chip : m_chips) {
            // The caption doubles as the tag's key, so a chip must show the bare tag value; a
            // decorated caption would never match the selection.
            const bool on = m_selection.contains(chip->text());
            chip->setStyleSheet(on ? FlatButtonStyle().colors(QString(pal::cyanL43)).font(font(14), 600).sheet()
                                   : FlatButtonStyle()
                                         .colors(QStringLiteral("white"), QString(pal::grey800),
                                                 QStringLiteral("1px solid ") + QString(pal::grey400))
                                         .font(font(14))
                                         .sheet());
        }
        // Hiding doesn't clear the field, so switching the delivered tag off and on again brings
        // the typed note back.
        m_noteBlock->setVisible(m_selection.contains(QStringLiteral("已配送")));
    }

    QList<OrderTagOption> m_offered;
    QStringList m_selection;
    TextController *m_note;
    std::vector<QPushButton *> m_chips;
    QWidget *m_noteBlock = nullptr;
};

} // namespace

// Returns the full new tag list with the delivery note, or nullopt when nothing was saved. The
// list replaces the order's tags as a whole and is not a set of changes.
QCoro::Task<std::optional<TagEditorAnswer>> showTagEditorDialog(QWidget *host, Order order, QList<OrderTagOption> offered,
                                                               bool large)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return std::nullopt;
    DialogOptions options;
    options.tag = QStringLiteral("order_tags");
    auto shown = overlay->showDialogFor<TagEditorAnswer>(new TagEditorDialog(order, std::move(offered), large),
                                                         options);
    std::optional<TagEditorAnswer> answer = co_await shown;
    co_return answer;
}
