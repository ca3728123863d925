#pragma once
// "获取验证码" beside a code field: asks the server to text a code to the phone registered for a
// client (or to the phone typed for a new member), then stays disabled for 60 s, reading the
// seconds left followed by "s". A refused or failed request leaves it enabled at once. The
// countdown stops with the dialog.

#include "card_ops/card_ops_env.h"

#include <QCoro/QCoroTask>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

// Whom the code goes to.
struct CodeRecipient {
    QString clientId;
    std::optional<QString> phone; // set: this phone, refused while empty
    static CodeRecipient client(QString id) { return {std::move(id), std::nullopt}; }
    static CodeRecipient newMember(QString phone) { return {QString(), std::move(phone)}; }
};

class OwnerCodeButton : public QPushButton {
    Q_OBJECT
public:
    // `sentToast`: what a sent code shows; `shown`: whether the dialog is still up.
    OwnerCodeButton(CardOpsEnv env, CodeRecipient to, QString sentToast, std::function<bool()> shown,
                    QWidget *parent = nullptr);
    ~OwnerCodeButton() override;

    QCoro::Task<> sendCode();
    int secondsLeft() const { return m_secondsLeft; }
    bool isSending() const { return m_sending; }
    // The text while no countdown runs.
    void setIdleText(QString text);
    // The dialog goes: no more ticks.
    void stopCountdown() { m_ticker.reset(); }

private:
    void startCountdown();
    void onTick();
    void refresh();

    CardOpsEnv m_env;
    CodeRecipient m_to;
    QString m_idleText = QStringLiteral("获取验证码");
    QString m_sentToast;
    std::function<bool()> m_shown;
    int m_secondsLeft = 0;
    bool m_sending = false;
    std::unique_ptr<Ticker> m_ticker;
};

// A code request's reply counts as sent for "status" "done" or "success" true.
bool codeWasSent(const Json &reply);
// What a reply that sent no code shows: its "message", else its "error", else "发送失败".
QString codeRefusalText(const Json &reply);
