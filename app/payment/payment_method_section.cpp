/*
 * Draws the payment method tiles, the empty-balance notice and the password field from the page
 * state, and applies the rules for choosing a method. A tapped tile spawns selectPaymentMethod(),
 * which may first await the mixed-payment reminder and then sets the method on the state. The
 * state's changed signal brings control back to refresh(), which updates visibility and rebuilds
 * the tiles when the selection or the list of methods differs. The state can vanish during the
 * reminder, so it is held by QPointer and checked again after the wait.
 */
#include "payment/payment_method_section.h"

#include "payment/order_payment_state.h"

#include "core/error_handlers.h"
#include "ui/material_icon.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Converts the UTF-8 constant to a QString, so that it can be compared with the method names.
QString balanceMethod() { return QString::fromUtf8(kBalancePayment); }

// The alpha inside argb is ignored in favour of the argument: 0xFF2196F3 with 0.10 gives
// "rgba(33,150,243,0.1)".
QString rgba(quint32 argb, double alpha)
{
    const QColor c = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

std::vector<PaymentMethodInfo> shownPaymentMethods(const OrderPaymentDialogState &state)
{
    std::vector<PaymentMethodInfo> shown;
    const bool onlyBalance = state.isMeteredPayment() || state.isBalanceSufficient();
    for (const PaymentMethodInfo &method : state.builtInPaymentMethods) {
        const bool isBalance = method.name == balanceMethod();
        // When the balance must or can pay everything, the balance method stands alone. Otherwise
        // the other methods are kept and the balance joins them from 0.01 up: a balance of 0.005
        // hides it, and 5.00 against a larger amount shows it for a mixed payment. The built-in
        // order is kept.
        if (onlyBalance ? isBalance : (!isBalance || state.cardBalance() >= 0.01))
            shown.push_back(method);
    }
    return shown;
}

QCoro::Task<bool> confirmMixedPayment(QWidget *host, bool largePrint)
{
    Q_UNUSED(largePrint); // the shared confirm dialog keeps one size
    Overlay *overlay = Overlay::of(host);
    // Without an overlay the question cannot be asked, and false makes selectPaymentMethod() treat
    // it as a refusal.
    if (!overlay)
        co_return false;
    ConfirmOptions options;
    options.title = QStringLiteral("混合支付提醒");
    options.text = QStringLiteral("当前会员卡因余额不足即将使用混合支付");
    options.cancelText = QStringLiteral("取消");
    options.confirmText = QStringLiteral("确认");
    options.dialog.tag = QStringLiteral("mixed_payment");
    auto asking = overlay->showConfirmDialog(options);
    co_return co_await asking;
}

QCoro::Task<> selectPaymentMethod(QWidget *host, QPointer<OrderPaymentDialogState> state, QString name)
{
    if (!state)
        co_return;
    // A discount of 0.9 counts as a discount card; a value of 1 or no value at all does not.
    const bool discountCard = state->cardDiscount && *state->cardDiscount < 1;
    // The reminder concerns a balance that pays a part while another method pays the rest.
    // Choosing the balance itself, a sufficient balance, a payment on credit or a reminder already
    // given therefore skips it.
    if (name != balanceMethod() && discountCard && !state->isBalanceSufficient() && state->allowMixedCredit
        && !state->onCredit && !state->mixedWarningShown) {
        state->mixedWarningShown = true; // a second tap meanwhile asks nothing
        auto asking = confirmMixedPayment(host, state->inputs().largePrint);
        const bool confirmed = co_await asking;
        // The page may have closed while the dialog was open, which leaves the QPointer null.
        if (!state)
            co_return;
        if (!confirmed) {
            // A refusal arms the reminder again for the next tap and leaves the chosen method as
            // it was. After a confirmation the flag stays set, so later taps switch at once.
            state->mixedWarningShown = false;
            co_return;
        }
    }
    state->setPaymentMethod(name);
}

// The large-print setting is read once here, before the first font() call, so a later change of it
// does not resize a section already built.
PaymentMethodSection::PaymentMethodSection(OrderPaymentDialogState *state, QWidget *parent)
    : QWidget(parent), m_state(state), m_large(state->inputs().largePrint)
{
    setObjectName(QStringLiteral("paymentMethodSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(8));
    auto *title = new QLabel(QStringLiteral("选择支付方式"), this);
    title->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(font(15)));
    column->addWidget(title);

    // The tiles form one row that scrolls sideways when it is too wide. The fixed height, 96 or
    // 80, exceeds the tile height of 80 or 66 set in refresh(), which leaves room for the
    // horizontal scroll bar.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("paymentMethodScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tiles = new QWidget(scroll);
    m_tileRow = new QHBoxLayout(m_tiles);
    m_tileRow->setContentsMargins(0, 0, 0, 0);
    m_tileRow->setSpacing(wpx(10));
    scroll->setWidget(m_tiles);
    scroll->setFixedHeight(hpx(m_large ? 96 : 80));
    column->addWidget(scroll);

    m_zeroBalance = new QLabel(QStringLiteral("当前卡余额为0，无法选择余额支付，请选择其他支付方式。"), this);
    m_zeroBalance->setObjectName(QStringLiteral("paymentZeroBalanceNotice"));
    m_zeroBalance->setStyleSheet("color:@orange800;font-size:%1px;"_qss.arg(font(13)));
    column->addWidget(m_zeroBalance);

    m_password = new QWidget(this);
    auto *password = new QVBoxLayout(m_password);
    password->setContentsMargins(0, hpx(4), 0, 0);
    auto *heading = new QLabel(QStringLiteral("卡片验证 (支付密码)"), m_password);
    heading->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(font(14)));
    password->addWidget(heading);
    auto *fieldRow = new QHBoxLayout;
    // The padlock of the shipped icon font: an emoji glyph would come from the system's colour
    // font, which wine's font engine sizes wrongly (the field is squeezed) and may fail to draw.
    auto *lock = new QLabel(m_password);
    lock->setObjectName(QStringLiteral("paymentPasswordLock"));
    lock->setPixmap(material_icon::pixmap(0xE897, font(18), QColor(pal::grey600)));
    fieldRow->addWidget(lock);
    PosTextFieldOptions fieldOptions;
    fieldOptions.placeholder = QStringLiteral("请输入该会员卡的支付密码");
    fieldOptions.keyboardType = KeyboardKind::Text;
    fieldOptions.obscureText = true;
    fieldOptions.styleSheet = QStringLiteral("font-size:%1px;").arg(font(15));
    // The input is bound to the state's passwordField(), so this section keeps no copy of the
    // password and has nothing to hand over at payment.
    auto *field = new PosTextField(state->passwordField(), fieldOptions, m_password);
    field->setObjectName(QStringLiteral("paymentPasswordField"));
    fieldRow->addWidget(field, 1);
    password->addLayout(fieldRow);
    auto *note = new QLabel(QStringLiteral("* 支付需验证会员身份"), m_password);
    note->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(font(12)));
    password->addWidget(note);
    column->addWidget(m_password);

    connect(state, &OrderPaymentDialogState::changed, this, [this] { refresh(); });
    refresh();
}

// Large print scales by 1.25 before the screen adaptation: 14 becomes 17.5, which then goes
// through sppx().
int PaymentMethodSection::font(double size) const { return sppx(m_large ? size * 1.25 : size); }

QStringList PaymentMethodSection::tileNames() const
{
    QStringList names;
    // The row ends with a stretch, whose layout item has no widget; the cast then yields null and
    // the item is skipped.
    for (int i = 0; i < m_tileRow->count(); ++i)
        if (auto *tile = qobject_cast<QPushButton *>(m_tileRow->itemAt(i)->widget()))
            names << tile->property("methodName").toString();
    return names;
}

void PaymentMethodSection::refresh()
{
    if (!m_state)
        return;
    const OrderPaymentDialogState &s = *m_state;
    // Both visibilities are set before the key check below, because they can change while the
    // tiles stay the same. The 0.01 limit matches the one in shownPaymentMethods().
    m_zeroBalance->setVisible(s.cardBalance() < 0.01);
    m_password->setVisible(s.showPasswordField);

    const std::vector<PaymentMethodInfo> methods = shownPaymentMethods(s);
    // The selected name comes first, then the tiles in order: "现金" selected among "现金" and "余额支付"
    // gives "现金|现金|余额支付". A new selection thus changes the key even when the list of tiles does
    // not.
    QStringList key{s.paymentMethod};
    for (const PaymentMethodInfo &m : methods)
        key << m.name;
    if (key.join(QLatin1Char('|')) == m_shownKey)
        return; // the tiles stay (a rebuild under the cursor would swallow the tap)
    m_shownKey = key.join(QLatin1Char('|'));
    clearLayout(m_tileRow); // the tapped tile may still be in its click
    for (const PaymentMethodInfo &method : methods) {
        const bool selected = method.name == s.paymentMethod;
        // The visible text mixes icon and name, so the plain name is also stored as a property,
        // which tileNames() reads.
        auto *tile = new QPushButton(method.icon + QLatin1Char('\n') + method.name, m_tiles);
        tile->setObjectName(QStringLiteral("paymentMethodTile"));
        tile->setProperty("methodName", method.name);
        tile->setProperty("selected", selected);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setFixedSize(wpx(m_large ? 110 : 92), hpx(m_large ? 80 : 66));
        const QString color = QColor::fromRgba(method.color).name();
        // The two-argument arg() fills %1 and %2 in one pass, and the next call fills %3 with the
        // font size.
        tile->setStyleSheet(selected ? QStringLiteral("QPushButton{background:%1;border:2px solid %2;border-radius:10px;"
                                                      "color:%2;font-weight:bold;font-size:%3px;}")
                                           .arg(rgba(method.color, 0.10), color)
                                           .arg(font(14))
                                     : "QPushButton{background:@grey100;border:1px solid @grey300;"_qss
                                                      "border-radius:10px;color:@grey700;font-size:%1px;}"_qss
                                           .arg(font(14)));
        // Copied because the methods list ends with this call. selectPaymentMethod() takes the
        // name by value as well, so its coroutine keeps its own copy even if a rebuild removes
        // this tile and its handler during the reminder.
        const QString name = method.name;
        connect(tile, &QPushButton::clicked, this, [this, name] { spawnGuarded(selectPaymentMethod(this, m_state, name)); });
        m_tileRow->addWidget(tile);
    }
    // Added last in each rebuild, so the stretch takes the spare width and the tiles stay together
    // at the start of the row.
    m_tileRow->addStretch(1);
}
