/*
 * Shows a keypad on which a hanger number is typed and sent to line A of the conveyor, as a dialog
 * opened from a floating button. Opening builds the pad, shows it and then loads the device
 * address; the keys change the typed state, and a single redraw copies that state into the
 * widgets. Sending checks the number, awaits the datagram and shows the outcome. A send can
 * outlast the pad, so the coroutines hold guarded pointers across their waits.
 */
#include "shelving/conveyor_keypad.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "shelving/conveyor_client.h"
#include "shelving/conveyor_frame.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One notifier serves all keypads. The QPointer reads as null once the notifier is destroyed, so a
// later opening does not meet a dangling pointer.
QPointer<const ElderModeNotifier> &keypadElderMode()
{
    static QPointer<const ElderModeNotifier> elder;
    return elder;
}
} // namespace

// Takes effect for pads opened later, since the notifier is read when openConveyorKeypad builds
// one.
void setConveyorKeypadElderMode(const ElderModeNotifier *elder) { keypadElderMode() = elder; }

// Creates the widgets once; later changes go through render, whose first call at the end fills in
// the display. The address is not loaded here: initConveyorKeypad does that when the pad is in an
// overlay, which its failure path needs for the toast and for closing.
ConveyorKeypad::ConveyorKeypad(QWidget *parent, ShelfSizes sizes) : QWidget(parent), m_sizes(sizes)
{
    setObjectName(QStringLiteral("conveyorKeypad"));
    setFixedWidth(m_sizes.width(400, 520));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(m_sizes.rootSheet("#conveyorKeypad{background:white;border-radius:%1px;}"_qss.arg(m_sizes.corner(12))));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(18), hpx(14), wpx(18), hpx(14));
    column->setSpacing(hpx(10));

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(plainLabel(QStringLiteral("⇆"), this, "color:@blue500;font-size:%1px;"_qss.arg(m_sizes.text(20, 28))));
    m_title = namedLabel(QStringLiteral("keypadTitle"), QStringLiteral("输送线控制"), this,
                         "font-weight:bold;font-size:%1px;"_qss.arg(m_sizes.text(15, 22)));
    m_title->setWordWrap(true);
    titleRow->addWidget(m_title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("keypadClose"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton{border:none;font-size:%1px;}").arg(m_sizes.text(16, 24)));
    fitControl(close, m_sizes);
    connect(close, &QToolButton::clicked, this, &ConveyorKeypad::closePad);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    m_display = namedLabel(QStringLiteral("keypadDisplay"), QString(), this);
    m_display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_display->setMinimumHeight(m_sizes.height(56, 76));
    column->addWidget(m_display);

    auto *keys = new QGridLayout;
    keys->setSpacing(wpx(8));
    const FlatButtonStyle keyStyle = FlatButtonStyle()
                                         .colors(pal::grey100, pal::grey900)
                                         .font(m_sizes.text(20, 28), 600)
                                         .padding(10, 6)
                                         .radius(m_sizes.corner(6));
    // Places one key in the grid, stretched over span columns: digits in the left three columns,
    // side keys in the fourth, and a bottom row of 0 and a send key three columns wide. The pad is
    // the context of the connection, so the action goes away with it.
    const auto key = [&](const QString &text, int row, int col, int span, std::function<void()> action,
                         const QString &sheet) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QStringLiteral("key_") + text);
        button->setStyleSheet(sheet);
        // Clicking a key thus leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(m_sizes.height(44, 64));
        keys->addWidget(button, row, col, 1, span);
        connect(button, &QPushButton::clicked, this, std::move(action));
        return button;
    };
    const QString digits[3][3] = {{"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            // Each lambda captures its own copy of the digit, since the array is gone by the time
            // of a click.
            const QString digit = digits[row][col];
            key(digit, row, col, 1, [this, digit] { appendKeypadDigit(digit); }, keyStyle.sheet());
        }
    const QString sideSheet = keyStyle.colors(pal::blueGrey50, pal::blueGrey700).font(m_sizes.text(15, 22), 600).sheet();
    // There are no haptics on a counter PC: the keys give no feedback beyond the display.
    key(QStringLiteral("⌫"), 0, 3, 1, [this] { m_state.backspace(); render(); }, sideSheet);
    key(QStringLiteral("清空"), 1, 3, 1, [this] { m_state.clear(); render(); }, sideSheet);
    key(QStringLiteral("关闭"), 2, 3, 1, [this] { closePad(); }, sideSheet);
    key(QStringLiteral("0"), 3, 0, 1, [this] { appendKeypadDigit(QStringLiteral("0")); }, keyStyle.sheet());
    m_send = key(QStringLiteral("滚动"), 3, 1, 3, [this] { spawnGuarded(submitConveyorKeypad()); },
                 keyStyle.colors(pal::blue500).font(m_sizes.text(18, 26), 700).disabled(pal::grey400, "white").sheet());
    // Replaces the name derived from the caption, so the key is found under one fixed name
    // although render changes its caption during a send.
    m_send->setObjectName(QStringLiteral("keypadSend"));
    column->addLayout(keys);

    m_result = namedLabel(QStringLiteral("keypadResult"), QString(), this,
                          "color:@green700;font-size:%1px;"_qss.arg(m_sizes.caption()));
    m_result->setWordWrap(true);
    column->addWidget(m_result);
    render();
}

// Copies the whole state into the widgets, so it has to be called after each change of the typed
// text, the settings, the sending flag or the last result.
void ConveyorKeypad::render()
{
    QString title = QStringLiteral("输送线控制");
    if (m_settings)
        title += QStringLiteral("  (%1:%2)").arg(m_settings->ip).arg(m_settings->port);
    m_title->setText(title);
    m_display->setText(m_state.display());
    m_display->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;color:%2;")
                                 .arg(m_sizes.text(40, 56))
                                 .arg(m_state.typed.isEmpty() ? QString(pal::grey400) : QString(pal::grey900)));
    m_send->setText(m_sending ? QStringLiteral("发送中...") : QStringLiteral("滚动"));
    m_result->setVisible(m_lastResult.has_value());
    m_result->setText(m_lastResult.value_or(QString()));
}

// Finds the overlay anew on each call and does nothing when the pad is in none.
void ConveyorKeypad::closePad()
{
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissByTag(QString::fromLatin1(kConveyorPadTag));
}

// A load that throws is logged and then treated like an absent address: the user is told where to
// enter it and the pad closes.
void ConveyorKeypad::initConveyorKeypad()
{
    try {
        m_settings = loadConveyorSettings();
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[Conveyor] keypad settings: ") + exceptionText(error));
        m_settings.reset();
    }
    if (!m_settings) {
        // The toast comes before the closing, while the overlay can still be found through the
        // pad.
        Overlay::toast(this, QStringLiteral("请先在 管理 → 打印机配置 → 输送线 中填写设备 IP"));
        closePad();
        return;
    }
    render();
}

void ConveyorKeypad::appendKeypadDigit(const QString &digit)
{
    // The state tells whether it took the digit; a refused one needs no redraw.
    if (m_state.appendKeypadDigit(digit))
        render();
}

QCoro::Task<> ConveyorKeypad::submitConveyorKeypad()
{
    // The send key stays clickable during a send, so a second click ends here and sends no second
    // datagram.
    if (m_sending)
        co_return;
    // The check yields either a message to show or the number. Nothing has changed yet, so a
    // refused input needs no clean-up.
    const auto checked = keypadHanger(m_state.typed);
    if (const QString *message = std::get_if<QString>(&checked)) {
        Overlay::toast(this, *message);
        co_return;
    }
    const int number = std::get<int>(checked);
    // The pad may be closed during the wait below. Its members are touched afterwards only if self
    // is still set, while the toast goes through the overlay, which can outlive the pad.
    QPointer<ConveyorKeypad> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // Both the success and the failure path must reset this flag on a living pad, or it would
    // refuse every later send.
    m_sending = true;
    render();
    try {
        // Thrown inside the try so that missing settings take the same way out as a failed send.
        if (!m_settings)
            throw std::runtime_error("输送线地址未加载");
        // Built here only for the result line; the sender makes its own frame from the same line
        // and number. Hanger 1315 shows as 0xC0 0xFA 0x0D 0x0F 0x0D 0xC1.
        const QByteArray frame = buildHangerCommand(ConveyorLine::a, number);
        auto sending = sendHangerCommand(m_settings->ip, ConveyorLine::a, m_settings->port, number);
        co_await sending;
        if (self) {
            m_lastResult = QStringLiteral("已发送: 转到 %1 号  |  ").arg(number) + formatCommandHex(frame);
            m_sending = false;
            render();
        }
        if (overlay)
            overlay->showToast(QStringLiteral("指令已发送，输送线滚动到 %1 号").arg(number));
    } catch (const std::exception &error) {
        if (self) {
            m_sending = false;
            render();
        }
        showFailure(overlay, QStringLiteral("发送失败: "), error);
    }
}

QCoro::Task<> openConveyorKeypad(QWidget *context)
{
    QPointer<Overlay> overlay = Overlay::of(context);
    // A second click on the floating button while the pad is shown ends here.
    if (!overlay || overlay->isShown(QString::fromLatin1(kConveyorPadTag)))
        co_return;
    auto *pad = new ConveyorKeypad(nullptr, ShelfSizes::of(keypadElderMode().data()));
    QPointer<ConveyorKeypad> alive(pad);
    DialogOptions options;
    options.tag = QString::fromLatin1(kConveyorPadTag);
    // The dialog's task is kept and awaited only at the end, because the pad must be initialised
    // while it is open. The alive check covers a pad already destroyed by then.
    auto shown = overlay->showDialog(pad, options);
    if (alive)
        pad->initConveyorKeypad();
    co_await shown;
}

QToolButton *createConveyorFloatingButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("conveyor_float_btn"));
    button->setText(QStringLiteral("⇆ 输送线控制"));
    button->setToolTip(QStringLiteral("输送线控制"));
    const int height = rpx(44);
    button->setFixedHeight(height);
    // A radius of half the fixed height rounds the ends into a pill shape.
    button->setStyleSheet(QStringLiteral("QToolButton{background:%1;color:white;border:none;border-radius:%2px;font-size:%3px;"
                                         "font-weight:bold;padding:0 %4px;}")
                              .arg(QString(pal::blue500))
                              .arg(height / 2)
                              .arg(sppx(15))
                              .arg(rpx(10)));
    // The button serves as the widget through which the overlay is found, so it has to sit in the
    // window where the pad should appear.
    QObject::connect(button, &QToolButton::clicked, button, [button] { spawnGuarded(openConveyorKeypad(button)); });
    return button;
}
