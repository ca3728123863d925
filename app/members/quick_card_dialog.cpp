/*
 * Shows a dialog that opens a member card for a fixed phone number and returns the card map to
 * whoever awaits open(). submitQuickCard() and close() both end that wait through finish(), and
 * m_closed makes a later finish() do nothing. The two server calls are coroutines that can outlive
 * the dialog, so after their await they reach it through a QPointer, while m_submitting and
 * m_sending stop a second call of the same kind. refresh() derives the controls from those two
 * flags, the countdown and the current shop, so a change to one of them shows once refresh() has
 * run.
 */
#include "members/quick_card_dialog.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "members/member_card.h"
#include "members/phone_rules.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The toast host starts as the parent, which is null when open() builds the dialog, so open() sets
// it afterwards. The services are moved into m_services, so the body has to read the member and
// not the argument.
QuickCardDialog::QuickCardDialog(QuickCardServices services, QString phone, bool phoneHasClient, bool largePrint,
                                 QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_phoneHasClient(phoneHasClient), m_largePrint(largePrint),
      m_phoneText(new TextController(phone.trimmed(), this)), m_nameText(new TextController(this)),
      m_codeText(new TextController(this)), m_toastHost(parent)
{
    setObjectName(QStringLiteral("quickCardDialog"));
    // Large print scales the sizes before they are converted to screen pixels: the minimum width
    // of 420 becomes 546 and the font of 15 becomes 19.5.
    const double scale = m_largePrint ? 1.3 : 1.0;
    const int font = sppx(15 * scale);
    setMinimumWidth(wpx(420 * scale));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#quickCardDialog{background:white;border-radius:12px;}"
                                 "QLabel{font-size:%1px;color:@blueGrey800;}"_qss
                      .arg(font));
    const QString fieldStyle = "QLineEdit{font-size:%1px;padding:8px;border:1px solid @tealGreyL804;"_qss
                                              "border-radius:8px;}QLineEdit:disabled{background:@blueGrey50;color:@blueGrey300;}"_qss
                                   .arg(font);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(20));
    layout->setSpacing(hpx(10 * scale));

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("快速办卡"), this);
    title->setStyleSheet("font-size:%1px;font-weight:bold;color:@blueGrey900;"_qss.arg(sppx(19 * scale)));
    m_closeButton = new QPushButton(QStringLiteral("✕"), this);
    m_closeButton->setObjectName(QStringLiteral("quickCardClose"));
    m_closeButton->setFlat(true);
    m_closeButton->setStyleSheet("font-size:%1px;border:none;color:@blueGrey500;"_qss.arg(sppx(18 * scale)));
    connect(m_closeButton, &QPushButton::clicked, this, &QuickCardDialog::close);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(m_closeButton);
    layout->addLayout(titleRow);

    layout->addWidget(new QLabel(QStringLiteral("客户姓名"), this));
    PosTextFieldOptions nameOptions;
    nameOptions.placeholder = QStringLiteral("请输入姓名");
    nameOptions.keyboardType = KeyboardKind::Text;
    nameOptions.autofocus = true;
    nameOptions.styleSheet = fieldStyle;
    m_name = new PosTextField(m_nameText, nameOptions, this);
    m_name->setObjectName(QStringLiteral("quickCardName"));
    layout->addWidget(m_name);

    layout->addWidget(new QLabel(QStringLiteral("手机号码"), this));
    PosTextFieldOptions phoneOptions;
    phoneOptions.placeholder = QStringLiteral("请输入手机号");
    phoneOptions.keyboardType = KeyboardKind::Phone;
    // The card belongs to the number the caller passed in, so the cashier can read it here but not
    // change it. submitQuickCard() still validates it, because the caller's text is only trimmed.
    phoneOptions.enabled = false;
    phoneOptions.styleSheet = fieldStyle;
    m_phone = new PosTextField(m_phoneText, phoneOptions, this);
    m_phone->setObjectName(QStringLiteral("quickCardPhone"));
    layout->addWidget(m_phone);

    // The code row and the note below it are both built up front; refresh() shows exactly one of
    // them, so a change of shop can swap them without rebuilding the layout.
    m_codeRow = new QWidget(this);
    auto *codeLayout = new QVBoxLayout(m_codeRow);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    m_codeLabel = new QLabel(QStringLiteral("验证码"), m_codeRow);
    codeLayout->addWidget(m_codeLabel);
    auto *codeLine = new QHBoxLayout;
    PosTextFieldOptions codeOptions;
    codeOptions.placeholder = QStringLiteral("请输入验证码");
    codeOptions.keyboardType = KeyboardKind::Number;
    codeOptions.styleSheet = fieldStyle;
    m_code = new PosTextField(m_codeText, codeOptions, m_codeRow);
    m_code->setObjectName(QStringLiteral("quickCardCode"));
    m_send = new QPushButton(QStringLiteral("发送验证码"), m_codeRow);
    m_send->setObjectName(QStringLiteral("quickCardSendCode"));
    m_send->setMinimumWidth(wpx(110 * scale));
    m_send->setStyleSheet("QPushButton{font-size:%1px;background:@blue700;color:white;border:none;"_qss
                                         "border-radius:8px;padding:8px 12px;}QPushButton:disabled{background:@blueGrey200;}"_qss
                              .arg(font));
    connect(m_send, &QPushButton::clicked, this, [this] { spawnGuarded(sendQuickCardCode()); });
    codeLine->addWidget(m_code, 1);
    codeLine->addWidget(m_send);
    codeLayout->addLayout(codeLine);
    layout->addWidget(m_codeRow);

    m_note = new QLabel(QStringLiteral("当前门店开卡无需短信验证"), this);
    m_note->setObjectName(QStringLiteral("quickCardNoCodeNote"));
    m_note->setStyleSheet("font-size:%1px;color:@green800;"_qss.arg(font));
    layout->addWidget(m_note);

    m_submit = new QPushButton(QStringLiteral("确认并登录"), this);
    m_submit->setObjectName(QStringLiteral("quickCardSubmit"));
    m_submit->setMinimumHeight(hpx(44 * scale));
    m_submit->setStyleSheet("QPushButton{font-size:%1px;background:@teal600;color:white;border:none;"_qss
                                           "border-radius:8px;}QPushButton:disabled{background:@blueGrey200;}"_qss
                                .arg(sppx(16 * scale)));
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitQuickCard()); });
    layout->addWidget(m_submit);

    // The shop can change while the dialog is open, and with it whether a code is needed.
    if (m_services.shop)
        connect(m_services.shop, &CurrentShopProvider::changed, this, &QuickCardDialog::refresh);
    // Has to come last: refresh() uses the code row, the note and both buttons, which are null
    // until the lines above have run.
    refresh();
}

QuickCardDialog::~QuickCardDialog()
{
    if (m_countdown)
        m_countdown->stop();
}

// Without a host or an overlay the answer is none and no dialog is built. Otherwise the coroutine
// waits until the overlay gives the card passed to finish(), or none.
QCoro::Task<std::optional<Json>> QuickCardDialog::open(QWidget *host, QuickCardServices services, QString phone,
                                                       bool phoneHasClient, bool largePrint)
{
    Overlay *overlay = host ? Overlay::of(host) : nullptr;
    if (!overlay)
        co_return std::nullopt;
    auto *dialog = new QuickCardDialog(std::move(services), std::move(phone), phoneHasClient, largePrint);
    dialog->m_toastHost = overlay->host();
    DialogOptions options;
    options.tag = QStringLiteral("quick_card");
    options.dismissOnBackgroundTap = false;
    // The dialog may already be destroyed when the wait ends, so it is touched afterwards only
    // through this guard. Setting m_closed there also covers a dialog that was dismissed without
    // finish(), so that a late reply or timer tick leaves its controls alone.
    QPointer<QuickCardDialog> guard(dialog);
    auto shown = overlay->showDialogFor<Json>(dialog, options);
    std::optional<Json> card = co_await shown;
    if (guard)
        guard->m_closed = true;
    co_return card;
}

// While no shop is known it counts as one that verifies, so the code is asked for unless the phone
// already has a client. With a known shop both conditions must hold: smsVerified true and no
// client gives true, smsVerified true with a client gives false.
bool QuickCardDialog::smsCodeRequired() const
{
    const bool verified = !m_services.shop || !m_services.shop->value() || m_services.shop->value()->smsVerified;
    return verified && !m_phoneHasClient;
}

// An unknown shop counts as domestic, so the rule of 11 digits applies.
bool QuickCardDialog::foreignShop() const
{
    return m_services.shop && m_services.shop->value() && m_services.shop->value()->isForeign;
}

// The send button needs both no countdown and no running request. With 42 seconds left it reads
// "42s" and is disabled; at 0 its normal text returns.
void QuickCardDialog::refresh()
{
    const bool code = smsCodeRequired();
    m_codeRow->setVisible(code);
    m_note->setVisible(!code);
    m_send->setText(m_secondsLeft > 0 ? QString::number(m_secondsLeft) + QLatin1Char('s') : QStringLiteral("发送验证码"));
    m_send->setEnabled(m_secondsLeft == 0 && !m_sending);
    m_submit->setEnabled(!m_submitting);
}

void QuickCardDialog::close()
{
    finish(std::nullopt);
}

// The first call decides the answer. m_closed is set before the overlay is asked to dismiss, so a
// repeated call, such as a reply that arrives after the cashier closed the dialog, returns at
// once. Dismissing may destroy the dialog, so nothing of it is used after that call.
void QuickCardDialog::finish(std::optional<Json> card)
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_countdown)
        m_countdown->stop();
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        return;
    overlay->dismissContaining(this, card);
}

// The inputs are read once, before the await, so the request matches what was validated. A bad
// phone number or a missing code gets a toast; a missing shop or service, or a submit already
// running, ends the call silently.
QCoro::Task<> QuickCardDialog::submitQuickCard()
{
    const bool codeRequired = smsCodeRequired();
    const bool foreign = foreignShop();
    const QString phone = m_phoneText->text().trimmed();
    const QString name = m_nameText->text().trimmed();
    const QString code = m_codeText->text().trimmed();
    if (!isPhoneNumber(phone, foreign)) {
        Overlay::toast(this, foreign ? QStringLiteral("请输入6-15位国际手机号") : QStringLiteral("请输入11位手机号"));
        co_return;
    }
    if (codeRequired && code.isEmpty()) {
        Overlay::toast(this, QStringLiteral("请输入验证码"));
        co_return;
    }
    if (!m_services.shop || !m_services.shop->value() || m_submitting || !m_services.createCardFast)
        co_return;
    QPointer<QuickCardDialog> self(this);
    // The overlay is looked up now because the dialog may be gone when the reply comes. The toast
    // host is preferred since it outlives the dialog, so the result can still be told.
    QPointer<Overlay> overlay = m_toastHost ? Overlay::of(m_toastHost) : Overlay::of(this);
    m_submitting = true;
    refresh();
    if (overlay)
        overlay->showLoading(QStringLiteral("正在开卡..."));
    QString message;
    std::optional<Json> card;
    try {
        // A blank name is replaced by a general customer name. The code goes along only when it
        // was required, so text left in a hidden code field is not sent.
        auto creating = m_services.createCardFast(name.isEmpty() ? QStringLiteral("洗衣客户") : name, phone,
                                                  codeRequired ? code : QString());
        const Json reply = co_await creating;
        if (overlay)
            overlay->hideLoading();
        // The reply holds the card with its payment password: only the flag goes to the log.
        debugConsole(QStringLiteral("0xCARD_CREATE_FAST_RESPONSE: ")
                     + QString::fromStdString(withPasswordAsFlag(reply).dump()));
        const Json *cardValue = fieldAt(reply, "card");
        // A non-empty list gives its first entry as the card, while a map counts only together
        // with the success flag. Whatever else comes back leaves the card empty and sets a
        // message, the server's own text if there is one.
        if (cardValue && cardValue->is_array() && !cardValue->empty()) {
            card = withPasswordAsFlag(cardValue->front());
        } else if (flagAt(reply, "success") && cardValue && cardValue->is_object()) {
            // Only a card map is a card: an empty list or a bare value would close the dialog
            // as "opened" with nothing to select.
            card = withPasswordAsFlag(*cardValue);
        } else {
            const QString text = textAt(reply, "message");
            message = text.isEmpty() ? QStringLiteral("开卡失败") : text;
        }
    } catch (...) {
        showFailure(overlay, QStringLiteral("开卡异常: "), std::current_exception(), LoadingLayer::hidden);
    }
    // After an exception both the card and the message are empty, so no second toast follows the
    // one for the failure.
    if (card) {
        if (overlay)
            overlay->showToast(QStringLiteral("开卡成功"));
        if (self)
            self->finish(std::move(card));
    } else if (overlay && !message.isEmpty()) {
        overlay->showToast(message);
    }
    // Checked again because finish() above may have destroyed the dialog. The flag is cleared
    // after a failure too, so the cashier can try again.
    if (self) {
        self->m_submitting = false;
        if (!self->m_closed)
            self->refresh();
    }
}

// Works like submitQuickCard(), but with its own flag, so a running send does not block a submit.
// The check for a required code is repeated here because the method can also be called without the
// button.
QCoro::Task<> QuickCardDialog::sendQuickCardCode()
{
    const bool foreign = foreignShop();
    if (!smsCodeRequired()) {
        Overlay::toast(this, QStringLiteral("当前门店开卡无需短信验证"));
        co_return;
    }
    const QString phone = m_phoneText->text().trimmed();
    if (!isPhoneNumber(phone, foreign)) {
        Overlay::toast(this, foreign ? QStringLiteral("请输入6-15位国际手机号") : QStringLiteral("请输入11位手机号"));
        co_return;
    }
    if (!m_services.shop || !m_services.shop->value() || m_sending || !m_services.sendCode)
        co_return;
    QPointer<QuickCardDialog> self(this);
    QPointer<Overlay> overlay = m_toastHost ? Overlay::of(m_toastHost) : Overlay::of(this);
    m_sending = true;
    refresh();
    if (overlay)
        overlay->showLoading(QStringLiteral("正在发送验证码..."));
    QString message;
    bool sent = false;
    try {
        auto sending = m_services.sendCode(phone);
        const Json reply = co_await sending;
        if (overlay)
            overlay->hideLoading();
        // Either sign of success is enough: a status of "done" or a true success flag. The
        // server's message is shown when present, and the fixed texts fill in for an empty one.
        sent = textAt(reply, "status") == QLatin1String("done") || flagAt(reply, "success");
        message = textAt(reply, "message");
        if (message.isEmpty())
            message = sent ? QStringLiteral("验证码已发送") : QStringLiteral("发送失败");
    } catch (...) {
        showFailure(overlay, QStringLiteral("发送异常: "), std::current_exception(), LoadingLayer::hidden);
    }
    if (overlay && !message.isEmpty())
        overlay->showToast(message);
    if (!self)
        co_return;
    // The countdown starts only after a successful send, so a failed one can be repeated at once.
    // It starts before m_sending is cleared, so the button stays disabled in between.
    if (sent && !self->m_closed)
        self->startCountdown();
    self->m_sending = false;
    if (!self->m_closed)
        self->refresh();
}

// An earlier timer is stopped before it is replaced, or two timers would lower the same counter
// and the seconds would run too fast.
void QuickCardDialog::startCountdown()
{
    m_secondsLeft = 60;
    if (m_countdown) {
        m_countdown->stop();
        m_countdown->deleteLater();
    }
    m_countdown = new QTimer(this);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &QuickCardDialog::tick);
    m_countdown->start();
    refresh();
}

// From 60, the first 59 ticks bring the counter down to 1; the 60th stops the timer and sets 0,
// which enables sending again.
void QuickCardDialog::tick()
{
    if (m_secondsLeft <= 1) {
        if (m_countdown)
            m_countdown->stop();
        if (shown()) {
            m_secondsLeft = 0;
            refresh();
        }
        return;
    }
    if (shown()) {
        --m_secondsLeft;
        refresh();
    }
}
