#pragma once
// The rules of the month-grid date picker, without widgets: clamping, which days can be chosen,
// month paging and the 6 x 7 grid of a month (weeks start on Monday).

#include <QDate>

#include <array>
#include <optional>

class CalendarPickerState {
public:
    CalendarPickerState(std::optional<QDate> firstDate, QDate initialDate, QDate lastDate);

    std::optional<QDate> minDate() const { return m_min; }
    QDate maxDate() const { return m_max; }
    QDate selectedDate() const { return m_selected; }
    QDate shownMonth() const { return m_shownMonth; }

    bool isSelectable(QDate day) const;
    bool canGoPrevious() const;
    bool canGoNext() const;
    void previousMonth();
    void nextMonth();
    // Makes the day the selection when it is selectable; returns whether it did.
    bool select(QDate day);
    // "今天": selects today and shows its month when today is selectable.
    bool selectToday(QDate today);

    // Day numbers of the 42 cells of the month of `firstOfMonth`; 0 for a blank cell.
    static std::array<int, 42> monthCells(QDate firstOfMonth);
    // "yyyy年M月"
    static QString monthCaption(QDate month);

private:
    std::optional<QDate> m_min;
    QDate m_max;
    QDate m_selected;
    QDate m_shownMonth;
};
