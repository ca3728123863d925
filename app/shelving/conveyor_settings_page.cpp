/*
 * Builds a form for the controller's address and the floating button's switch, with a manual test
 * command below it. The widgets are created first, then updateView() draws them from the members,
 * and load() fills in what is stored. Saving and sending both read the fields as they stand, so a
 * test command can go to an address that has not been saved. The selected line, the sending flag
 * and the last sent text live in members, and code that changes them calls updateView()
 * afterwards.
 */
#include "shelving/conveyor_settings_page.h"

#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "shelving/conveyor_client.h"
#include "shelving/conveyor_settings.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(sppx(16));
    label->setFont(font);
    return label;
}

const QString kChipStyle = "QPushButton{border:1px solid @blueGrey200;border-radius:14px;padding:4px 16px;background:white;}"_qss
                         "QPushButton:checked{background:@blue500;color:white;border-color:@blue500;}"_qss;

} // namespace

ConveyorSettingsPage::ConveyorSettingsPage(ConveyorFloatEnabledNotifier *floatEnabled, QWidget *parent)
    : QWidget(parent), m_floatEnabled(floatEnabled)
{
    setObjectName(QStringLiteral("conveyorSettingsPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(wpx(24), hpx(16), wpx(24), hpx(16));
    column->setSpacing(hpx(10));

    column->addWidget(sectionTitle(QStringLiteral("连接配置"), content));
    auto *form = new QFormLayout;
    m_ip = new QLineEdit(content);
    m_ip->setObjectName(QStringLiteral("ipField"));
    m_ip->setPlaceholderText(QStringLiteral("如 192.168.31.123"));
    auto *ipBox = new QVBoxLayout;
    ipBox->addWidget(m_ip);
    m_ipError = plainLabel(QString(), content);
    m_ipError->setObjectName(QStringLiteral("ipError"));
    m_ipError->setStyleSheet("color:@red700;"_qss);
    ipBox->addWidget(m_ipError);
    form->addRow(plainLabel(QStringLiteral("设备 IP"), content), ipBox);
    m_port = new QLineEdit(QStringLiteral("1000"), content);
    m_port->setObjectName(QStringLiteral("portField"));
    m_port->setPlaceholderText(QStringLiteral("默认 1000"));
    form->addRow(plainLabel(QStringLiteral("端口"), content), m_port);
    column->addLayout(form);
    // From here on a change of this text runs updateView(), which also uses the line chips, the
    // send button and the last-sent label. The field must therefore not be filled until those
    // exist further down.
    connect(m_ip, &QLineEdit::textChanged, this, &ConveyorSettingsPage::updateView);

    auto *save = new QPushButton(QStringLiteral("保存配置"), content);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setStyleSheet("QPushButton{background:@blue500;color:white;border:none;border-radius:6px;padding:8px 20px;}"_qss);
    connect(save, &QPushButton::clicked, this, &ConveyorSettingsPage::saveConveyorSettingsPressed);
    column->addWidget(save, 0, Qt::AlignLeft);

    auto *floatRow = new QHBoxLayout;
    floatRow->addWidget(plainLabel(QStringLiteral("悬浮按钮"), content));
    m_float = new QCheckBox(content);
    m_float->setObjectName(QStringLiteral("floatSwitch"));
    // Set before toggled is connected, so showing the start value does not write it back to the
    // store. Without a notifier the box starts unchecked and toggling it has no effect beyond the
    // box.
    m_float->setChecked(m_floatEnabled && m_floatEnabled->state());
    floatRow->addWidget(m_float);
    floatRow->addStretch();
    column->addLayout(floatRow);
    // This handler and the one on changed() feed each other, and the comparisons end the circle.
    // When the flag is switched on elsewhere, changed(true) checks the box, toggled(true) arrives
    // here, and state() is already true, so nothing is stored a second time.
    connect(m_float, &QCheckBox::toggled, this, [this](bool on) {
        if (m_floatEnabled && on != m_floatEnabled->state())
            m_floatEnabled->setConveyorFloatEnabled(on);
    });
    if (m_floatEnabled)
        connect(m_floatEnabled, &ConveyorFloatEnabledNotifier::changed, this, [this](bool on) {
            if (m_float->isChecked() != on)
                m_float->setChecked(on);
        });
    auto *floatHelp = plainLabel(QStringLiteral("开启后，收衣/取衣页右侧显示悬浮按钮，可输入衣架号控制输送线滚动"), content);
    floatHelp->setStyleSheet("color:@grey600;"_qss);
    floatHelp->setWordWrap(true);
    column->addWidget(floatHelp);

    column->addSpacing(hpx(10));
    column->addWidget(sectionTitle(QStringLiteral("手动测试"), content));
    auto *lineRow = new QHBoxLayout;
    lineRow->addWidget(plainLabel(QStringLiteral("输送线"), content));
    m_lineA = new QPushButton(QStringLiteral("A 线"), content);
    m_lineA->setObjectName(QStringLiteral("lineAChip"));
    m_lineB = new QPushButton(QStringLiteral("B 线"), content);
    m_lineB->setObjectName(QStringLiteral("lineBChip"));
    // The chips are checkable but not in an exclusive group, so a click on the selected chip would
    // uncheck it. selectLine() runs after each click and sets both from m_line: with A selected,
    // clicking A again leaves A checked and B unchecked.
    for (QPushButton *chip : {m_lineA, m_lineB}) {
        chip->setCheckable(true);
        chip->setStyleSheet(kChipStyle);
        lineRow->addWidget(chip);
    }
    connect(m_lineA, &QPushButton::clicked, this, [this] { selectLine(ConveyorLine::a); });
    connect(m_lineB, &QPushButton::clicked, this, [this] { selectLine(ConveyorLine::b); });
    lineRow->addStretch();
    column->addLayout(lineRow);
    auto *hangerRow = new QHBoxLayout;
    hangerRow->addWidget(plainLabel(QStringLiteral("目标衣架号"), content));
    m_hanger = new QLineEdit(QStringLiteral("22"), content);
    m_hanger->setObjectName(QStringLiteral("hangerField"));
    m_hanger->setPlaceholderText(QStringLiteral("0-9999"));
    hangerRow->addWidget(m_hanger, 1);
    column->addLayout(hangerRow);
    m_send = new QPushButton(QStringLiteral("发送测试指令"), content);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setStyleSheet("QPushButton{background:@orange600;color:white;border:none;border-radius:6px;padding:8px 20px;}"_qss
                                         "QPushButton:disabled{background:@grey400;}"_qss);
    connect(m_send, &QPushButton::clicked, this, [this] { spawnGuarded(sendConveyorTestCommand()); });
    column->addWidget(m_send, 0, Qt::AlignLeft);
    m_lastSentLabel = plainLabel(QString(), content);
    m_lastSentLabel->setObjectName(QStringLiteral("lastSent"));
    m_lastSentLabel->setStyleSheet("color:@grey500;"_qss);
    column->addWidget(m_lastSentLabel);

    // By the formulas in this text, with ~/ as whole-number division, hanger 1234 gives Data1 = 12
    // and Data2 = 34, and Sum is 12 & 34 = 0. Sum is a bitwise AND, not an addition.
    auto *note = plainLabel(QStringLiteral("协议说明: UDP 6字节包 [0xC0, 功能码, Data1, Data2, Sum, 0xC1]，功能码 0xFA=输送线A / 0xFB=输送线B，Data1=衣架号~/100，Data2=衣架号%100，Sum=Data1&Data2"), content);
    note->setWordWrap(true);
    note->setStyleSheet("color:@grey500;font-size:%1px;"_qss.arg(sppx(11)));
    column->addWidget(note);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Drawn once before loading, so the empty error and last-sent labels are hidden even when
    // load() throws or finds nothing stored.
    updateView();
    try {
        load();
    } catch (const std::exception &error) {
        // Without a settings store the page still opens, with its start texts.
        QTimer::singleShot(0, this, [this, text = errorText(error)] { Overlay::toast(this, text); });
    }
}

void ConveyorSettingsPage::load()
{
    const auto settings = loadConveyorSettings();
    // With no stored address the start texts remain: an empty IP field and port 1000.
    if (!settings)
        return;
    m_ip->setText(settings->ip);
    m_port->setText(QString::number(settings->port));
    updateView();
}

void ConveyorSettingsPage::updateView()
{
    const QString ip = m_ip->text();
    // An empty field shows no error, so a fresh page does not open with a complaint. Saving and
    // sending still check the address themselves, whatever this label says.
    m_ipError->setText(!ip.isEmpty() && !isValidConveyorIp(ip) ? QStringLiteral("IP 格式不正确") : QString());
    m_ipError->setVisible(!m_ipError->text().isEmpty());
    m_lineA->setChecked(m_line == ConveyorLine::a);
    m_lineB->setChecked(m_line == ConveyorLine::b);
    m_send->setEnabled(!m_sending);
    m_lastSentLabel->setVisible(m_lastSent.has_value());
    m_lastSentLabel->setText(m_lastSent ? QStringLiteral("最近发送: ") + *m_lastSent : QString());
}

QString ConveyorSettingsPage::ipError() const
{
    return m_ipError->text();
}

void ConveyorSettingsPage::selectLine(ConveyorLine line)
{
    // The member is the source of truth for the choice; the chips only mirror it, and the test
    // command reads m_line, not the chips.
    m_line = line;
    updateView();
}

void ConveyorSettingsPage::saveConveyorSettingsPressed()
{
    const auto port = parseConveyorPort(m_port->text());
    // Both values must pass before anything is written, so a bad port cannot leave a new address
    // stored beside the old port.
    if (!isValidConveyorIp(m_ip->text()) || !port) {
        Overlay::toast(this, QStringLiteral("IP 或端口格式不正确"));
        return;
    }
    saveConveyorSettings(ConveyorSettings{m_ip->text().trimmed(), *port});
    // Shown on the overlay, which outlives the page; a timer without a receiver would still fire.
    if (Overlay *overlay = Overlay::of(this))
        QTimer::singleShot(100, overlay, [overlay] { overlay->showToast(QStringLiteral("输送线配置已保存")); });
}

QCoro::Task<> ConveyorSettingsPage::sendConveyorTestCommand()
{
    // Spaces inside the number are dropped as well as those around it, so "1 2 3" is read as 123.
    // The range is checked further down, before the value is narrowed to int.
    const auto hanger = parseWholeText(m_hanger->text().remove(QLatin1Char(' ')).trimmed());
    const auto port = parseConveyorPort(m_port->text());
    if (!isValidConveyorIp(m_ip->text()) || !port) {
        Overlay::toast(this, QStringLiteral("请先填写正确的 IP 和端口"));
        co_return;
    }
    if (!hanger || *hanger < 0 || *hanger > kMaxHangerNumber) {
        Overlay::toast(this, QStringLiteral("衣架号需在 0-9999 之间"));
        co_return;
    }
    const int number = int(*hanger);
    // Number and line are copied before the question is asked, so the command sent is the one the
    // question named, whatever m_line holds by the time of the answer.
    const ConveyorLine line = m_line;
    const QString letter = conveyorLineLetter(line);
    // The page or its window may be destroyed while the dialog or the send is awaited. These
    // pointers turn null then, and they are tested after each wait before use.
    QPointer<ConveyorSettingsPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("确认发送指令");
    options.text = QStringLiteral("将控制输送线 %1 转到 %2 号衣架，确认发送？").arg(letter).arg(number);
    options.cancelText = QStringLiteral("取消");
    options.confirmText = QStringLiteral("确认发送");
    auto asking = overlay->showConfirmDialog(options);
    const bool yes = co_await asking;
    if (!yes || !self)
        co_return;
    m_sending = true;
    updateView();
    ScreenBusy busy(this, m_sending, [this] { updateView(); });
    const QString ip = m_ip->text().trimmed();
    try {
        // Built here only to show its bytes in the last-sent text. The send call takes the line
        // and number themselves, so both calls must be given the same pair for the display to
        // match.
        const QByteArray frame = buildHangerCommand(line, number);
        auto sending = sendHangerCommand(ip, line, *port, number);
        co_await sending;
        // Page and overlay are tested separately: if the page was closed during the send, its
        // labels are left alone but the success message still appears on the overlay.
        if (self) {
            m_lastSent = QStringLiteral("输送线 %1 → %2 号  |  ").arg(letter).arg(number) + formatCommandHex(frame);
            m_sending = false;
            updateView();
        }
        if (overlay)
            overlay->showToast(QStringLiteral("指令已发送，请观察输送线动作"));
    } catch (...) {
        busy.end();
        busy.fail(QStringLiteral("发送失败: "), std::current_exception());
    }
}
