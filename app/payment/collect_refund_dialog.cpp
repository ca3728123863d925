/*
 * Builds the collect-or-refund form once and then redraws it from a shared state object. The
 * chosen tab, the typed texts, the payment method and the error live in that state: the widgets
 * write into it, its changed() signal runs refresh(), and refresh() brings the widgets back in
 * line. Confirming hands the state and the order to submitCollectRefund(), which gives either a
 * message, shown while the dialog stays open, or an answer that goes through the overlay to the
 * coroutine waiting in showCollectRefundDialog(). The state has to be filled before the dialog is
 * constructed over it.
 */
#include "payment/collect_refund_dialog.h"

#include "payment/temporary_discount.h"
#include "ui/flow_layout.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *noticeLabel(const QString &name, const QString &text, const QString &fill, const QString &ink, QWidget *parent)
{
    // The two-argument arg() fills %1 and %2 together; after that each call takes the lowest
    // marker left. The calls must therefore stay in the order radius, vertical padding, horizontal
    // padding, font size.
    auto *label = wrappedLabel(text, parent,
                               QStringLiteral("background:%1;color:%2;border-radius:%3px;padding:%4px %5px;font-size:%6px;")
                                   .arg(fill, ink)
                                   .arg(pal::smallRadius)
                                   .arg(hpx(8))
                                   .arg(wpx(10))
                                   .arg(sppx(13)));
    label->setObjectName(name);
    return label;
}

} // namespace

CollectRefundDialog::CollectRefundDialog(Json order, std::shared_ptr<CollectRefundDialogState> state, QWidget *parent)
    : QWidget(parent), m_order(std::move(order)), m_state(std::move(state))
{
    setObjectName(QStringLiteral("collectRefundDialog"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the white rounded box would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#collectRefundDialog{background:white;border-radius:12px;}"
                  "QLabel{color:@grey900;font-size:%1px;}"_qss.arg(sppx(pal::bodySize)));
    const double screenWidth = ScreenAdapt::instance().screenSize().width();
    setFixedWidth(screenWidth > 600 ? wpx(420) : wpx(screenWidth * 0.88));
    setMaximumHeight(hpx(580));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(20), hpx(14), wpx(20), hpx(16));
    column->setSpacing(hpx(10));

    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("收/退款"), this,
                                 QStringLiteral("font-size:%1px;font-weight:bold;").arg(sppx(pal::titleSize))),
                      1);
    auto *closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("crClose"));
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setAutoRaise(true);
    header->addWidget(closeButton);
    column->addLayout(header);
    connect(closeButton, &QToolButton::clicked, this, [this] { close(std::nullopt); });

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("crTabs"));
    m_tabs->addTab(QStringLiteral("收款"));
    m_tabs->addTab(QStringLiteral("退款"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    // The tab is selected before currentChanged is connected. Adding the first tab already makes
    // it current and emits the signal, so an earlier connection would move the state to the
    // collect tab and lose the refund tab of an earlier answer.
    m_tabs->setCurrentIndex(m_state->modeIndex());
    m_tabs->setStyleSheet("QTabBar::tab{padding:%1px %2px;font-size:%3px;color:@grey700;background:@grey100;}"
                          "QTabBar::tab:selected{color:white;background:@cyanL43;font-weight:bold;}"_qss.arg(hpx(8))
                              .arg(wpx(16))
                              .arg(sppx(15)));
    column->addWidget(m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // When the tab really moved, this call clears the error, and the changed() it emits
        // already redraws the form. The refresh() after it covers an index that left the state as
        // it was.
        m_state->onAdjustmentModeChanged(index);
        refresh();
    });

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("crBody"));
    // The rule is bound to the object name so that the fields and notices inside the body do not
    // inherit it.
    body->setStyleSheet(QStringLiteral("#crBody{background:white;}"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background:white;"));
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(hpx(8));
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    const QString fieldStyle = QStringLiteral("font-size:%1px;").arg(sppx(16));
    form->addWidget(plainLabel(QStringLiteral("金额"), body));
    auto *amountBox = new QWidget(body);
    amountBox->setObjectName(QStringLiteral("crAmountBox"));
    amountBox->setStyleSheet("#crAmountBox{border:1px solid @grey400;border-radius:6px;}"_qss);
    auto *amountRow = new QHBoxLayout(amountBox);
    amountRow->setContentsMargins(wpx(10), hpx(4), wpx(10), hpx(4));
    amountRow->addWidget(plainLabel(QStringLiteral("¥"), amountBox, QStringLiteral("font-size:%1px;").arg(sppx(16))));
    PosTextFieldOptions amountOptions;
    amountOptions.placeholder = QStringLiteral("请输入金额（元）");
    amountOptions.keyboardType = KeyboardKind::Decimal;
    amountOptions.autofocus = true;
    amountOptions.styleSheet = fieldStyle;
    // The field works on the controller owned by the state, so the amount survives a change of
    // tab, and submitCollectRefund() reads it from the state without knowing this widget.
    auto *amount = new PosTextField(m_state->adjustmentAmountField(), amountOptions, amountBox);
    amount->setObjectName(QStringLiteral("crAmount"));
    amountRow->addWidget(amount, 1);
    form->addWidget(amountBox);
    // The first edit after a refusal removes the message. The test matters because
    // clearAmountError() emits changed() even with nothing to clear, which would restyle the whole
    // form on every keystroke.
    connect(m_state->adjustmentAmountField(), &TextController::textChanged, this, [this] {
        if (m_state->adjustmentError)
            m_state->clearAmountError();
    });

    // Read once, as m_order does not change while the dialog is open. submitCollectRefund()
    // applies the same test to the same order, so a form without method buttons is never refused
    // for a missing method.
    const bool openCredit = isOpenCredit(m_order);
    m_collectPart = new QWidget(body);
    auto *collect = new QVBoxLayout(m_collectPart);
    collect->setContentsMargins(0, 0, 0, 0);
    // For open credit no button is made and m_methods stays empty, so the loop over it in
    // refresh() does nothing.
    if (openCredit) {
        collect->addWidget(noticeLabel(QStringLiteral("crCreditNotice"),
                                       QStringLiteral("该订单为赊账订单：收款将并入赊账欠款，结清赊账时一并支付，无需现场收款"),
                                       QString(pal::blue50), QString(pal::blue800), m_collectPart));
    } else {
        collect->addWidget(plainLabel(QStringLiteral("支付方式"), m_collectPart));
        auto *chips = new QWidget(m_collectPart);
        auto *flow = new FlowLayout(chips, wpx(8));
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString &method : collectPaymentMethods()) {
            auto *chip = new QPushButton(method, chips);
            chip->setObjectName(QStringLiteral("crMethod_") + method);
            flow->addWidget(chip);
            m_methods.push_back(chip);
            // The method is captured by value because the loop variable is gone by the time of the
            // click. Clicking the chosen button again keeps it chosen; there is no way back to
            // none.
            connect(chip, &QPushButton::clicked, this, [this, method] {
                m_state->adjustmentPaymentType = method;
                m_state->clearAmountError(); // also redraws the chips
            });
        }
        collect->addWidget(chips);
    }
    form->addWidget(m_collectPart);

    m_refundPart = new QWidget(body);
    auto *refund = new QVBoxLayout(m_refundPart);
    refund->setContentsMargins(0, 0, 0, 0);
    refund->addWidget(noticeLabel(QStringLiteral("crRefundNotice"),
                                  QStringLiteral("ⓘ ") + (openCredit ? QStringLiteral("退款将抵冲赊账欠款，结清时少付相应金额；超出欠款部分以现金退还")
                                                                    : QStringLiteral("退款将以现金方式退还")),
                                  QString(pal::twAmber100), QString(pal::twAmber700), m_refundPart));
    // The limit comes from the function that the confirm check uses, on the same order, so the
    // figure shown here and the one in the refusal agree.
    refund->addWidget(namedLabel(QStringLiteral("crLimit"),
                                 QStringLiteral("可退款金额上限：") + twoDecimals(refundableLimit(m_order)) + QStringLiteral(" 元"),
                                 m_refundPart, "color:@orange800;font-weight:bold;"_qss));
    form->addWidget(m_refundPart);

    form->addWidget(plainLabel(QStringLiteral("备注（可选）"), body));
    PosTextFieldOptions remarkOptions;
    remarkOptions.placeholder = QStringLiteral("输入备注信息");
    remarkOptions.keyboardType = KeyboardKind::Multiline;
    remarkOptions.maxLines = 2;
    remarkOptions.styleSheet = fieldStyle;
    auto *remark = new PosTextField(m_state->adjustmentRemarkField(), remarkOptions, body);
    remark->setObjectName(QStringLiteral("crRemark"));
    form->addWidget(remark);
    form->addStretch(1);

    // The error label and the confirm button belong to the outer column, not to the scrolled body,
    // so they stay in view however far the form is scrolled.
    m_error = namedLabel(QStringLiteral("crError"), QString(), this, "color:@red700;"_qss);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("crConfirm"));
    column->addWidget(m_confirm);
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });

    // The coroutine that opened the dialog also holds the state, which can thus outlive this
    // widget; with `this` as context the connection ends with the dialog. The changed() from
    // filling the state came before this connection, hence the direct call to refresh() that
    // follows.
    connect(m_state.get(), &CollectRefundDialogState::changed, this, [this] { refresh(); });
    refresh();
}

// Sets everything that depends on the state, so it can run any number of times. The two parts are
// only shown or hidden, never rebuilt: a method chosen for a collection is still marked after a
// visit to the refund tab.
void CollectRefundDialog::refresh()
{
    const bool refund = m_state->isRefund();
    // Needed when the state changes its tab without a click. setCurrentIndex() comes back here
    // through the tab listener, but by then both indexes are equal, so the nesting ends after one
    // round.
    if (m_tabs->currentIndex() != m_state->modeIndex())
        m_tabs->setCurrentIndex(m_state->modeIndex());
    m_collectPart->setVisible(!refund);
    m_refundPart->setVisible(refund);
    for (QPushButton *chip : m_methods) {
        // An optional without a value equals no text, so before a choice no button is marked. The
        // button's text is the method itself, which makes the comparison exact.
        const bool chosen = m_state->adjustmentPaymentType == chip->text();
        chip->setStyleSheet(FlatButtonStyle()
                                .colors(chosen ? QString(pal::teal50) : QStringLiteral("white"),
                                        chosen ? QString(pal::teal800) : QString(pal::grey800),
                                        QStringLiteral("1px solid ") + (chosen ? QString(pal::cyanL43) : QString(pal::grey400)))
                                .font(sppx(14), chosen ? 700 : 400)
                                .sheet());
    }
    m_error->setVisible(m_state->adjustmentError.has_value());
    m_error->setText(m_state->adjustmentError.value_or(QString()));
    m_confirm->setText(refund ? QStringLiteral("确认退款") : QStringLiteral("确认收款"));
    m_confirm->setStyleSheet(FlatButtonStyle()
                                 .colors(refund ? QString(pal::orange700) : QString(pal::cyanL43))
                                 .padding(hpx(10), wpx(14))
                                 .font(sppx(16), 700)
                                 .sheet());
}

void CollectRefundDialog::confirm()
{
    // Drops the previous message first, so a refusal always reflects the present input.
    m_state->clearAmountError();
    auto answer = submitCollectRefund(*m_state, m_order);
    // The text alternative of the variant is a refusal: it is shown under the form and the dialog
    // stays open with its input kept.
    if (const QString *message = std::get_if<QString>(&answer)) {
        m_state->setAdjustmentError(*message);
        return;
    }
    close(std::get<OrderAdjustment>(answer));
}

// The single way out for both the close button and a confirmed form. Without an overlay around the
// widget nothing happens.
void CollectRefundDialog::close(std::optional<OrderAdjustment> result)
{
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, result);
}

// The order is taken by value so that the coroutine has its own copy, which then moves into the
// dialog. `host` and `initial` are used only before the wait and need not outlive it.
QCoro::Task<std::optional<OrderAdjustment>> showCollectRefundDialog(QWidget *host, Json order,
                                                                    std::optional<OrderAdjustment> initial)
{
    Overlay *overlay = Overlay::of(host);
    // A host without an overlay gives the same empty answer as a dialog closed without confirming;
    // callers cannot tell the two apart.
    if (!overlay)
        co_return std::nullopt;
    auto state = std::make_shared<CollectRefundDialogState>();
    // Must come before the dialog is constructed, because the constructor takes the selected tab
    // from the state.
    state->initCollectRefundDialog(initial);
    DialogOptions options;
    options.tag = QStringLiteral("collect_refund");
    auto shown = overlay->showDialogFor<OrderAdjustment>(new CollectRefundDialog(std::move(order), state), options);
    std::optional<OrderAdjustment> result = co_await shown;
    co_return result;
}
