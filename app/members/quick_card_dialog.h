#pragma once
// "快速办卡": opens a member card in one step for the phone number the intake search found no
// card for. The cashier gives the customer's name and, when the shop verifies by SMS and the
// phone has no client yet, the SMS code; the server chooses everything else about the card.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CurrentShopProvider;
class PosTextField;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;
class TextController;

// The dialog's server calls and the shop it works for.
struct QuickCardServices {
    // POST "/cards/create-fast": name, phone, code (empty: none sent); the reply map.
    std::function<QCoro::Task<Json>(QString name, QString phone, QString code)> createCardFast;
    // POST "/clients/send-code": the reply map.
    std::function<QCoro::Task<Json>(QString phone)> sendCode;
    CurrentShopProvider *shop = nullptr;
};

class QuickCardDialog : public QWidget {
    Q_OBJECT
public:
    QuickCardDialog(QuickCardServices services, QString phone, bool phoneHasClient, bool largePrint,
                    QWidget *parent = nullptr);
    ~QuickCardDialog() override;

    // Shows the dialog over the window of `host`: the new card map (its password kept only as
    // "has_password"), or none when it is closed.
    static QCoro::Task<std::optional<Json>> open(QWidget *host, QuickCardServices services, QString phone,
                                                 bool phoneHasClient, bool largePrint);

    QCoro::Task<> submitQuickCard();
    QCoro::Task<> sendQuickCardCode();
    void close();

    bool smsCodeRequired() const;
    bool foreignShop() const;
    int codeSecondsLeft() const { return m_secondsLeft; }
    bool sendingCode() const { return m_sending; }
    bool submitting() const { return m_submitting; }

    // The controls, for tests.
    PosTextField *nameField() const { return m_name; }
    PosTextField *phoneField() const { return m_phone; }
    PosTextField *codeField() const { return m_code; }
    QPushButton *sendCodeButton() const { return m_send; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *closeButton() const { return m_closeButton; }
    QLabel *noCodeNote() const { return m_note; }

private:
    void refresh();
    void startCountdown();
    void tick();
    void finish(std::optional<Json> card);
    bool shown() const { return !m_closed; }

    QuickCardServices m_services;
    const bool m_phoneHasClient;
    const bool m_largePrint;
    TextController *m_phoneText;
    TextController *m_nameText;
    TextController *m_codeText;
    int m_secondsLeft = 0;
    bool m_sending = false;
    bool m_submitting = false;
    bool m_closed = false;
    QTimer *m_countdown = nullptr;
    QPointer<QWidget> m_toastHost; // toasts still show after the dialog has closed

    PosTextField *m_name = nullptr;
    PosTextField *m_phone = nullptr;
    PosTextField *m_code = nullptr;
    QWidget *m_codeRow = nullptr;
    QLabel *m_codeLabel = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_closeButton = nullptr;
};
