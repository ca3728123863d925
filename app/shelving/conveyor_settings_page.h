#pragma once
// The conveyor settings page ("输送线"): the controller's address and port, the switch of the
// floating conveyor button, and a manual test command with its confirmation. It belongs in the
// printer configuration page as a tab; until that page exists it is opened on its own.

#include "shelving/conveyor_frame.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class ConveyorFloatEnabledNotifier;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ConveyorSettingsPage : public QWidget {
    Q_OBJECT
public:
    ConveyorSettingsPage(ConveyorFloatEnabledNotifier *floatEnabled, QWidget *parent = nullptr);

    // The start step: stored settings into the fields.
    void load();
    void saveConveyorSettingsPressed();
    QCoro::Task<> sendConveyorTestCommand();
    void selectLine(ConveyorLine line);

    QLineEdit *ipField() const { return m_ip; }
    QLineEdit *portField() const { return m_port; }
    QLineEdit *hangerField() const { return m_hanger; }
    QPushButton *sendButton() const { return m_send; }
    QCheckBox *floatSwitch() const { return m_float; }
    ConveyorLine selectedLine() const { return m_line; }
    bool isSending() const { return m_sending; }
    std::optional<QString> lastSent() const { return m_lastSent; }
    QString ipError() const; // the text under the IP field, empty when none

private:
    void updateView();

    ConveyorFloatEnabledNotifier *m_floatEnabled;
    QLineEdit *m_ip = nullptr;
    QLabel *m_ipError = nullptr;
    QLineEdit *m_port = nullptr;
    QCheckBox *m_float = nullptr;
    QPushButton *m_lineA = nullptr;
    QPushButton *m_lineB = nullptr;
    QLineEdit *m_hanger = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_lastSentLabel = nullptr;
    ConveyorLine m_line = ConveyorLine::a;
    bool m_sending = false;
    std::optional<QString> m_lastSent;
};
