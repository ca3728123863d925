#pragma once
// A promo code at card issue, without widgets: checked for an amount, then reserved on the
// server for the seconds its answer gives, counted down on the env's ticks. Any edit away from
// the checked code drops the check with its reservation; a reservation whose time has run out is
// given up, so the next issue reserves again. `changed` follows every step.

#include "card_ops/card_ops_env.h"
#include "core/json.h"
#include "core/ticker.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PromoReservation : public QObject {
    Q_OBJECT
public:
    // `shown`: whether the dialog is still up; once it is not, answers and ticks change nothing.
    PromoReservation(CardOpsEnv env, std::function<bool()> shown, QObject *parent = nullptr);
    ~PromoReservation() override;

    // The code field now reads `code` (cleaned).
    void edited(const QString &code);
    // Checks `code` for `amount` ("请输入优惠码", the format and the shop refused first).
    QCoro::Task<> check(QString code, double amount);
    // Reserves `code`, which must be the checked one; true once it is reserved (an empty code, or
    // one reserved already, needs nothing). `silent`: a refusal leaves the message as it was.
    QCoro::Task<bool> reserve(QString code, double amount, bool silent);
    // The countdown stops (the dialog goes).
    void stop();

    bool checking() const { return m_checking; }
    bool reserving() const { return m_reserving; }
    // The last check passed.
    bool valid() const { return m_valid; }
    // The passed check's answer is in force: its bonus and discount replace the type's.
    bool applied() const { return m_valid && m_result.has_value(); }
    const std::optional<QString> &checkedCode() const { return m_checked; }
    const std::optional<Json> &result() const { return m_result; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &reservationId() const { return m_reservationId; }
    int secondsLeft() const { return m_secondsLeft; }
    // `code` is reserved and its time has not run out.
    bool reservedFor(const QString &code) const;

signals:
    void changed();

private:
    void refuse(const QString &message);
    void drop();
    void startCountdown(int seconds);
    void onTick();

    CardOpsEnv m_env;
    std::function<bool()> m_shown;
    bool m_checking = false;
    bool m_reserving = false;
    bool m_valid = false;
    std::optional<QString> m_message;
    std::optional<QString> m_checked;
    std::optional<QString> m_reserved;
    std::optional<QString> m_reservationId;
    std::optional<Json> m_result;
    std::unique_ptr<Ticker> m_ticker;
    int m_secondsLeft = 0;
};
