#pragma once
// The conveyor keypad ("输送线控制"): the cashier types a hanger number and sends line A there.
// It opens as the overlay dialog tagged "conveyor_pad", never twice, from the round floating
// button tagged "conveyor_float_btn".

#include "shelving/conveyor_keypad_state.h"
#include "shelving/conveyor_settings.h"
#include "shelving/shelf_sizes.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class ElderModeNotifier;
class QLabel;
class QPushButton;
class QToolButton;

inline constexpr const char *kConveyorPadTag = "conveyor_pad";

class ConveyorKeypad : public QWidget {
    Q_OBJECT
public:
    explicit ConveyorKeypad(QWidget *parent = nullptr, ShelfSizes sizes = ShelfSizes{});

    // Reads the stored address; without one it says so and closes the keypad.
    void initConveyorKeypad();
    void appendKeypadDigit(const QString &digit);
    QCoro::Task<> submitConveyorKeypad();

    const ConveyorKeypadState &state() const { return m_state; }
    bool sending() const { return m_sending; }
    std::optional<QString> lastResult() const { return m_lastResult; }

private:
    void render();
    void closePad();

    ConveyorKeypadState m_state;
    ShelfSizes m_sizes;
    bool m_sending = false;
    std::optional<QString> m_lastResult;
    std::optional<ConveyorSettings> m_settings;
    QLabel *m_title = nullptr;
    QLabel *m_display = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_result = nullptr;
};

// The large-print flag that keypads opened from now on follow, whichever button opens them; the
// composition root sets it once. None: standard print.
void setConveyorKeypadElderMode(const ElderModeNotifier *elder);

// Shows the keypad over the context's window unless it is open; completes when it closes.
QCoro::Task<> openConveyorKeypad(QWidget *context);

// The round floating button ("输送线控制") that opens the keypad.
QToolButton *createConveyorFloatingButton(QWidget *parent);
