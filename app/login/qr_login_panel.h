#pragma once
// The "小程序扫码登录" tab of the login page: asks for a scan ticket, shows it as a QR code with
// the remaining seconds, and polls the server until a staff member confirms it on the phone.

#include "server/login_models.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

// A running periodic timer; destroying it cancels it.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
};

// Where the panel's 1 s and 2 s timers come from, so tests can drive them.
class PanelClock {
public:
    virtual ~PanelClock() = default;
    virtual std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds period,
                                                         std::function<void()> tick) = 0;
    // Timers on Qt's event loop.
    static std::shared_ptr<PanelClock> system();
};

// The server work of the panel (the session notifier's scan operations).
struct QrLoginBackend {
    std::function<QCoro::Task<ScanTicket>()> createTicket;
    std::function<QCoro::Task<ScanPollOutcome>(QString ticket)> pollTicket;
};

// The QR code of text at error-correction level L, one pixel per module, no quiet zone.
QImage encodeQrCode(const QString &text);

class QrLoginPanel : public QWidget {
    Q_OBJECT
public:
    QrLoginPanel(QrLoginBackend backend, std::function<void()> onSuccess,
                 std::shared_ptr<PanelClock> clock = PanelClock::system(), QWidget *parent = nullptr);
    ~QrLoginPanel() override;

    void generateTicket();
    void pollTicketOnce();
    void countdownTick();

    QString statusText() const;
    bool showsCode() const;
    int remainingSeconds() const { return m_remainingSeconds; }
    bool isPolling() const { return m_polling; }
    QString placeholderTitle() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> runGenerate();
    QCoro::Task<> runPoll(QString ticket);
    void stopTimers();
    void redraw();

    QrLoginBackend m_backend;
    std::function<void()> m_onSuccess;
    std::shared_ptr<PanelClock> m_clock;

    std::optional<ScanTicket> m_ticket;
    std::optional<QString> m_error;
    bool m_loading = false;
    bool m_polling = false;
    int m_remainingSeconds = 0;
    std::unique_ptr<PeriodicTimer> m_pollTimer;
    std::unique_ptr<PeriodicTimer> m_countdownTimer;

    QStackedWidget *m_box = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_placeholderTitle = nullptr;
    QLabel *m_placeholderHint = nullptr;
    QLabel *m_code = nullptr;
    QLabel *m_status = nullptr;
};
