/*
 * Requests a verification code and blocks further requests while one is under way or the countdown
 * runs. Two members carry this, m_sending and m_secondsLeft, and refresh() turns them into the
 * text and the enabled state. A sent code starts the ticker, whose ticks lower the seconds until
 * the button is free again. The coroutine and the ticks check that the button exists before they
 * ask m_shown whether its dialog is still up.
 */
#include "card_ops/owner_code_button.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "members/card_service.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QPointer>

namespace {

constexpr int kResendSeconds = 60;

} // namespace

// Either sign is enough. "success" must be a JSON boolean, so the text "true" or the number 1 does
// not count.
bool codeWasSent(const Json &reply)
{
    if (textAt(reply, "status") == QLatin1String("done"))
        return true;
    const Json *success = fieldAt(reply, "success");
    return success && success->is_boolean() && success->get<bool>();
}

// An empty "message" is passed over, so a filled "error" behind it still reaches the cashier.
QString codeRefusalText(const Json &reply)
{
    for (const char *key : {"message", "error"}) {
        const QString text = textAt(reply, key);
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("发送失败");
}

// `shown` is called without a check for an empty function, so a callable must be given.
OwnerCodeButton::OwnerCodeButton(CardOpsEnv env, CodeRecipient to, QString sentToast, std::function<bool()> shown,
                                 QWidget *parent)
    : QPushButton(parent), m_env(std::move(env)), m_to(std::move(to)), m_sentToast(std::move(sentToast)),
      m_shown(std::move(shown))
{
    setObjectName(QStringLiteral("ownerCodeButton"));
    setMinimumWidth(wpx(110));
    setMinimumHeight(hpx(40));
    setStyleSheet("QPushButton{font-size:%1px;background:@blue700;color:white;border:none;border-radius:8px;padding:0 10px;}"
                  "QPushButton:disabled{background:@blueGrey200;}"_qss.arg(sppx(14)));
    connect(this, &QPushButton::clicked, this, [this] { spawnGuarded(sendCode()); });
    refresh();
}

OwnerCodeButton::~OwnerCodeButton() = default;

QCoro::Task<> OwnerCodeButton::sendCode()
{
    if (m_sending || m_secondsLeft > 0)
        co_return;
    // A phone that is set but empty belongs to a new member whose number has not been typed. For a
    // registered client it is unset and this check does not apply.
    if (m_to.phone && m_to.phone->isEmpty()) {
        Overlay::toast(this, QStringLiteral("手机号不能为空"));
        co_return;
    }
    if (!m_env.shop || !m_env.shop->value()) {
        Overlay::toast(this, QStringLiteral("未选择门店"));
        co_return;
    }
    QPointer<Overlay> overlay = Overlay::of(this);
    QPointer<OwnerCodeButton> self(this);
    // Copied because the toast is still shown when the button has been destroyed during the
    // request.
    const QString sentToast = m_sentToast;
    m_sending = true;
    refresh();
    if (overlay)
        overlay->showLoading(QStringLiteral("正在发送验证码..."));
    try {
        CardService service(m_env.client);
        auto sending = m_to.phone ? service.sendCodeToPhone(*m_to.phone) : service.sendCodeToClient(m_to.clientId);
        const Json reply = co_await sending;
        if (overlay)
            overlay->hideLoading();
        if (codeWasSent(reply)) {
            if (overlay)
                overlay->showToast(sentToast);
            // The countdown starts before m_sending is cleared below, so the button is not enabled
            // for a moment in between.
            if (self && self->m_shown())
                self->startCountdown();
        } else if (overlay) {
            overlay->showToast(codeRefusalText(reply));
        }
    } catch (...) {
        showFailure(overlay, QStringLiteral("发送异常: "), std::current_exception(), LoadingLayer::hidden);
    }
    // Reached after success, refusal and exception alike. Without a countdown this enables the
    // button again.
    if (self && self->m_shown()) {
        self->m_sending = false;
        self->refresh();
    }
}

void OwnerCodeButton::startCountdown()
{
    m_secondsLeft = kResendSeconds;
    // The tick holds a guarded pointer, so one that arrives after the button has gone does
    // nothing.
    auto tick = [self = QPointer<OwnerCodeButton>(this)] {
        if (self)
            self->onTick();
    };
    const std::chrono::seconds period(1);
    m_ticker = startTicker(m_env.ticker, period, tick);
    refresh();
}

void OwnerCodeButton::onTick()
{
    if (!m_shown()) {
        m_ticker.reset();
        return;
    }
    // Counts 60, 59 and so on; the sixtieth tick reaches 0, drops the ticker and lets refresh()
    // enable the button.
    if (--m_secondsLeft <= 0) {
        m_secondsLeft = 0;
        m_ticker.reset();
    }
    refresh();
}

// A text set during the countdown is stored and appears when the seconds run out.
void OwnerCodeButton::setIdleText(QString text)
{
    m_idleText = std::move(text);
    refresh();
}

// While a request is under way the idle text stays, but the button is disabled.
void OwnerCodeButton::refresh()
{
    setText(m_secondsLeft > 0 ? QString::number(m_secondsLeft) + QLatin1Char('s') : m_idleText);
    setEnabled(m_secondsLeft == 0 && !m_sending);
}
