/*
 * Carries a promo code through two server calls, check() and then reserve(), and runs down the
 * time the reservation has left. reserve() accepts only the code that the last check stored as
 * valid, so the calls must come in that order. Validity and reservation are kept apart: a timeout
 * clears the reservation alone, while an edit clears both. Both coroutines watch the object
 * through a QPointer and ask m_shown() after the wait, as the dialog may have gone meanwhile.
 */
#include "card_ops/promo_reservation.h"

#include "card_ops/card_issue_rules.h"
#include "core/json_fields.h"
#include "members/card_service.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"

#include <QDateTime>
#include <QPointer>

PromoReservation::PromoReservation(CardOpsEnv env, std::function<bool()> shown, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_shown(std::move(shown))
{
}

PromoReservation::~PromoReservation() = default;

bool PromoReservation::reservedFor(const QString &code) const
{
    return m_reserved && *m_reserved == code && m_secondsLeft > 0;
}

// Text equal to the checked code returns early, so writing the same code into the field again
// keeps the check and its countdown.
void PromoReservation::edited(const QString &code)
{
    // Emptying a field that held no checked code changes nothing.
    const bool differs = !m_checked || code != *m_checked;
    if (!differs || (code.isEmpty() && !m_checked))
        return;
    m_ticker.reset();
    m_valid = false;
    m_message.reset();
    m_checked.reset();
    m_result.reset();
    drop();
    emit changed();
}

// Leaves m_checked and the reservation alone; with m_valid false, applied() turns false and
// reserve() asks for a new check.
void PromoReservation::refuse(const QString &message)
{
    m_valid = false;
    m_result.reset();
    m_message = message;
    emit changed();
}

// Clears only the reservation. The ticker is separate, so callers with a running countdown reset
// it themselves.
void PromoReservation::drop()
{
    m_reserved.reset();
    m_reservationId.reset();
    m_secondsLeft = 0;
}

void PromoReservation::stop() { m_ticker.reset(); }

QCoro::Task<> PromoReservation::check(QString code, double amount)
{
    if (code.isEmpty())
        co_return refuse(QStringLiteral("请输入优惠码"));
    if (!isPromoCode(code))
        co_return refuse(QStringLiteral("优惠码仅支持大写字母和数字"));
    if (!m_env.shop || !m_env.shop->value())
        co_return refuse(QStringLiteral("未选择门店"));
    QPointer<PromoReservation> self(this);
    m_checking = true;
    emit changed();
    try {
        const CardService service(m_env.client);
        auto checking = service.checkCardPromoCode(amount, code);
        const Json reply = co_await checking;
        // `self` has to be tested first, since m_shown is a member and may be gone with the
        // object.
        if (self && m_shown()) {
            const bool valid = flagAt(reply, "valid");
            // A fresh answer ends any earlier reservation, even one for the same code: it was made
            // before this check and perhaps for another amount.
            m_ticker.reset();
            m_checked = code;
            drop();
            m_valid = valid;
            m_result = valid ? std::optional<Json>(reply) : std::nullopt;
            m_message = valid ? std::nullopt : std::optional<QString>(promoFailureReason(reply, QStringLiteral("优惠码不可用")));
        }
    } catch (...) {
        if (self && m_shown()) {
            m_valid = false;
            m_result.reset();
            m_message = errorText(std::current_exception());
        }
    }
    if (self && m_shown()) {
        m_checking = false;
        emit changed();
    }
}

QCoro::Task<bool> PromoReservation::reserve(QString code, double amount, bool silent)
{
    if (code.isEmpty() || reservedFor(code))
        co_return true;
    // Captures `this` unguarded, so after the co_await it is called only once `self` has been
    // tested.
    auto say = [this, silent](const QString &message) {
        if (!silent) {
            m_message = message;
            emit changed();
        }
    };
    if (!m_valid || m_checked != code) {
        say(QStringLiteral("请先校验优惠码并确认无误"));
        co_return false;
    }
    if (!m_env.shop || !m_env.shop->value()) {
        say(QStringLiteral("未选择门店"));
        co_return false;
    }
    QPointer<PromoReservation> self(this);
    m_reserving = true;
    emit changed();
    // Kept as a local so that the caller still learns of a reservation the server made after the
    // dialog went.
    bool reserved = false;
    try {
        const CardService service(m_env.client);
        auto reserving = service.reserveCardPromoCode(amount, code);
        const Json reply = co_await reserving;
        if (flagAt(reply, "valid")) {
            reserved = true;
            if (self && m_shown()) {
                m_reserved = code;
                m_reservationId = optionalTextAt(reply, "reservation_id");
                m_message.reset();
                startCountdown(promoSecondsLeft(valueAt(reply, "reserved_until"), QDateTime::currentDateTime()));
            }
        } else if (self && m_shown()) {
            say(promoFailureReason(reply, QStringLiteral("优惠码预占失败")));
        }
    } catch (...) {
        if (self && m_shown())
            say(errorText(std::current_exception()));
    }
    if (self && m_shown()) {
        m_reserving = false;
        emit changed();
    }
    co_return reserved;
}

// Replaces any running countdown. With 0 or fewer seconds no ticker starts and the reservation
// just stored is dropped.
void PromoReservation::startCountdown(int seconds)
{
    m_ticker.reset();
    if (seconds > 0) {
        m_secondsLeft = seconds;
        m_ticker = startTicker(m_env.ticker, std::chrono::seconds(1), [self = QPointer<PromoReservation>(this)] {
            if (self)
                self->onTick();
        });
    } else {
        drop();
    }
    emit changed();
}

void PromoReservation::onTick()
{
    if (!m_shown()) {
        m_ticker.reset();
        return;
    }
    // From 3 seconds the ticks give 2, then 1, and the third gives the reservation up. m_valid and
    // m_checked stay, so the same code can be reserved again without another check.
    if (m_secondsLeft > 1) {
        --m_secondsLeft;
    } else {
        m_ticker.reset();
        drop();
        m_message = QStringLiteral("优惠码预占已超时，请重新占用");
    }
    emit changed();
}
