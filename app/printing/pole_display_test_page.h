#pragma once
// The "LED显示" tab of the printer page: choose the pole display's serial port, connect and
// disconnect it, and send each of its commands, seeing the last bytes sent.

#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class PoleTestDevice;
class QComboBox;
class QLabel;
class QPushButton;

class PoleDisplayTestPage : public QWidget {
    Q_OBJECT
public:
    explicit PoleDisplayTestPage(PoleTestDevice &device, QWidget *parent = nullptr);
    ~PoleDisplayTestPage() override;

    void initSerialPortPicker();
    const QStringList &ports() const { return m_ports; }
    std::optional<QString> selectedPort() const { return m_selectedPort; }
    bool poleTestBusy() const { return m_busy; }

    QCoro::Task<> runPoleTest(QString label, std::function<QCoro::Task<>()> action);
    QCoro::Task<> connectPoleFromTestPage();
    void disconnectPole();

private:
    void redraw();

    PoleTestDevice &m_device;
    QStringList m_ports;
    std::optional<QString> m_selectedPort;
    bool m_busy = false;
    QLabel *m_status = nullptr;
    QLabel *m_lastSent = nullptr;
    QComboBox *m_portBox = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_disconnect = nullptr;
    QList<QPushButton *> m_testButtons;
};
