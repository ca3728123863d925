/*
 * Builds a page of test commands for a pole display and runs them against the device. Each test
 * button wraps its bytes in a small task for runPoleTest, which holds m_busy so that one such
 * action runs at a time; connecting goes the same way, while disconnecting and listing ports act
 * at once. redraw() derives the widgets' state again from the device, m_ports, m_selectedPort and
 * m_busy, so a method that changes one of these has to end in a redraw. The device is held by
 * reference and used up to the destructor, so it must outlive the page.
 */
#include "printing/pole_display_test_page.h"

#include "printing/pole_test_device.h"

#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

PoleDisplayTestPage::PoleDisplayTestPage(PoleTestDevice &device, QWidget *parent)
    : QWidget(parent), m_device(device)
{
    auto *column = new QVBoxLayout(this);
    auto *statusRow = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("pole_status"));
    m_lastSent = new QLabel(this);
    m_lastSent->setObjectName(QStringLiteral("pole_last_sent"));
    m_lastSent->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    statusRow->addWidget(m_lastSent);
    column->addLayout(statusRow);

    auto *portRow = new QHBoxLayout;
    m_portBox = new QComboBox(this);
    m_portBox->setObjectName(QStringLiteral("pole_ports"));
    m_portBox->setPlaceholderText(QStringLiteral("选择串口"));
    m_portBox->setMinimumWidth(200);
    // activated comes from the user's choice alone, so redraw() can clear and refill the box
    // without ending up here again.
    connect(m_portBox, &QComboBox::activated, this, [this](int index) {
        // With no ports the box still shows one entry, the "无可用串口" line at index 0; m_ports.size()
        // is 0 then, so picking it leaves m_selectedPort as it was.
        if (index >= 0 && index < m_ports.size())
            m_selectedPort = m_ports.at(index);
        redraw();
    });
    m_connect = new QPushButton(QStringLiteral("连接"), this);
    m_disconnect = new QPushButton(QStringLiteral("断开"), this);
    auto *refresh = new QPushButton(QStringLiteral("刷新串口列表"), this);
    connect(m_connect, &QPushButton::clicked, this, [this] { spawnGuarded(connectPoleFromTestPage()); });
    connect(m_disconnect, &QPushButton::clicked, this, [this] { disconnectPole(); });
    connect(refresh, &QPushButton::clicked, this, [this] { initSerialPortPicker(); });
    portRow->addWidget(m_portBox);
    portRow->addWidget(m_connect);
    portRow->addWidget(m_disconnect);
    portRow->addWidget(refresh);
    portRow->addStretch();
    column->addLayout(portRow);

    struct TestButton {
        const char *text;
        const char *label;
        std::function<QByteArray()> bytes;
        std::function<QByteArray()> second;
    };
    // Captures the lamp name as a bare pointer, which holds because the callers pass string
    // literals; the bytes themselves are built at the click.
    auto amount = [](double v, const char *lamp) {
        return TestButton{nullptr, nullptr, [v] { return PoleBytes::amount(v); },
                          [lamp] { return PoleBytes::lamp(QString::fromUtf8(lamp)); }};
    };
    auto named = [](TestButton b, const char *text, const char *label) {
        b.text = text;
        b.label = label;
        return b;
    };
    auto single = [](const char *text, const char *label, std::function<QByteArray()> bytes) {
        return TestButton{text, label, std::move(bytes), {}};
    };
    const QList<TestButton> buttons{
        named(amount(128.5, "收款"), "显示 128.50", "显示价格"),
        named(amount(0, "总计"), "显示 0.00", "显示价格"),
        named(amount(9999.99, "收款"), "显示 9999.99", "显示价格"),
        single("清屏", "清屏", [] { return PoleBytes::clear(); }),
        single("滚动「欢迎光临」", "滚动文本", [] { return PoleBytes::scroll(QStringLiteral("欢迎光临")); }),
        single("LED 全亮", "LED灯", [] { return PoleBytes::leds(true, true, true, true); }),
        single("LED 全灭", "LED灯", [] { return PoleBytes::leds(false, false, false, false); }),
        single("初始化 (ESC@)", "初始化", [] { return PoleBytes::reset(); }),
        single("亮度 100%", "亮度", [] { return PoleBytes::brightness(true); }),
        single("亮度 75%", "亮度", [] { return PoleBytes::brightness(false); }),
        single("闪烁(慢)", "闪烁", [] { return PoleBytes::blink(3); }),
        single("停止闪烁", "闪烁", [] { return PoleBytes::blink(0); }),
        named(amount(50, "单价"), "单价灯", "单价灯"),
        named(amount(50, "总计"), "总计灯", "总计灯"),
        named(amount(50, "收款"), "收款灯", "收款灯"),
        named(amount(50, "找零"), "找零灯", "找零灯"),
    };
    auto *grid = new QGridLayout;
    int i = 0;
    for (const TestButton &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.text), this);
        m_testButtons << button;
        const QString label = QString::fromUtf8(b.label);
        // Copies the button's record and label, since the list and the loop variables are gone
        // once the constructor returns. For the first button a click sends the 128.50 amount and
        // then the lamp code for 收款, so lastSent ends up showing the lamp bytes.
        connect(button, &QPushButton::clicked, this, [this, b, label] {
            spawnGuarded(runPoleTest(label, [this, b]() -> QCoro::Task<> {
                m_device.send(b.bytes());
                if (b.second)
                    m_device.send(b.second());
                co_return;
            }));
        });
        // Four to a row: the 总计灯 button has index 13 and lands in row 3, column 1, both counted
        // from 0.
        grid->addWidget(button, i / 4, i % 4);
        ++i;
    }
    column->addLayout(grid);
    column->addStretch();
    initSerialPortPicker();
}

PoleDisplayTestPage::~PoleDisplayTestPage()
{
    // Leaving the page clears the display; the connection stays.
    m_device.send(PoleBytes::clear());
}

// Lists the ports anew and chooses one: the connected port, else the first listed, else none. A
// choice made by hand is not kept over a refresh while disconnected.
void PoleDisplayTestPage::initSerialPortPicker()
{
    m_ports = m_device.listSerialPorts();
    if (m_device.isConnected())
        m_selectedPort = m_device.portName();
    else if (!m_ports.isEmpty())
        m_selectedPort = m_ports.first();
    else
        m_selectedPort.reset();
    redraw();
}

void PoleDisplayTestPage::redraw()
{
    const bool connected = m_device.isConnected();
    m_status->setText(connected ? QStringLiteral("● 已连接: ") + m_device.portName() : QStringLiteral("○ 未连接"));
    m_lastSent->setText(QStringLiteral("lastSent: ") + m_device.lastSent().value_or(QStringLiteral("-")));
    m_portBox->clear();
    if (m_ports.isEmpty()) {
        m_portBox->addItem(QStringLiteral("(无可用串口)"));
        m_portBox->setCurrentIndex(0);
    } else {
        m_portBox->addItems(m_ports);
        // A selected port missing from the list gives indexOf -1, which like no selection leaves
        // the box on its placeholder.
        m_portBox->setCurrentIndex(m_selectedPort ? int(m_ports.indexOf(*m_selectedPort)) : -1);
    }
    m_connect->setEnabled(!m_busy && !connected);
    m_disconnect->setEnabled(!m_busy && connected);
    for (QPushButton *b : m_testButtons)
        b->setEnabled(!m_busy);
}

// Takes the action by value because a lambda coroutine keeps its captures in the closure, not in
// its own frame: the copy here keeps them alive until the task has ended. A call while another
// action runs returns without doing anything.
QCoro::Task<> PoleDisplayTestPage::runPoleTest(QString label, std::function<QCoro::Task<>()> action)
{
    if (m_busy)
        co_return;
    m_busy = true;
    redraw();
    ScreenBusy busy(this, m_busy, [this] { redraw(); });
    try {
        QCoro::Task<> run = action();
        co_await run;
    } catch (const std::exception &e) {
        // alive() is asked first, as the page can be closed while the action is awaited.
        if (busy.alive())
            busy.fail(label + QStringLiteral(" 异常: "), e);
    }
    busy.end();
}

QCoro::Task<> PoleDisplayTestPage::connectPoleFromTestPage()
{
    if (!m_selectedPort) {
        Overlay::toast(this, QStringLiteral("请先选择一个串口"));
        co_return;
    }
    const QString port = *m_selectedPort;
    // The rate the start-up opened the display with (the configured one), not a fixed 2400.
    const int baud = m_device.baudRate() > 0 ? m_device.baudRate() : kDefaultPoleBaudRate;
    QCoro::Task<> run = runPoleTest(QStringLiteral("连接"), [this, port, baud]() -> QCoro::Task<> {
        if (m_device.connect(baud, port))
            Overlay::toast(this, QStringLiteral("连接成功: ") + port);
        else
            Overlay::toast(this, QStringLiteral("连接失败 (检查串口是否被占用)"));
        co_return;
    });
    co_await run;
}

void PoleDisplayTestPage::disconnectPole()
{
    m_device.disconnect();
    Overlay::toast(this, QStringLiteral("已断开连接"));
    redraw();
}
