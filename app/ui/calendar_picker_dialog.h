#pragma once
// Month-grid dialog for choosing one day, with Chinese captions; awaited through
// showDatePickerDialog, which returns the day at local midnight or nothing.

#include "ui/calendar_picker_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QGridLayout;
class DayCell;

struct DatePickerOptions {
    bool largeFont = false;
    QString title = QStringLiteral("选择日期");
    std::function<QDate()> today; // the current local day unless a test sets it
};

class CalendarPickerDialog : public QWidget {
    Q_OBJECT
public:
    CalendarPickerDialog(std::optional<QDateTime> firstDate, QDateTime initialDate, QDateTime lastDate,
                         DatePickerOptions options, QWidget *parent = nullptr);

    const CalendarPickerState &state() const { return m_state; }

signals:
    void confirmed(QDate day);
    void cancelled();

private:
    void refresh();
    QDate today() const;

    CalendarPickerState m_state;
    DatePickerOptions m_options;
    QLabel *m_caption = nullptr;
    QPushButton *m_prev = nullptr;
    QPushButton *m_next = nullptr;
    std::vector<DayCell *> m_cells;
};

// Opens the picker over the context's window; a tap outside closes it without a result.
QCoro::Task<std::optional<QDateTime>> showDatePickerDialog(QWidget *context, std::optional<QDateTime> firstDate,
                                                           QDateTime initialDate, QDateTime lastDate,
                                                           DatePickerOptions options = {});
