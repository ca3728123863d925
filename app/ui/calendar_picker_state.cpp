/*
 * Keeps the selected day and the shown month as separate values: paging moves only the month, and
 * select() changes only the day. The month is stored as its first day, which the paging limits and
 * the grid rely on.
 */
#include "ui/calendar_picker_state.h"

#include <QString>

namespace {
QDate firstOfMonth(QDate day) { return QDate(day.year(), day.month(), 1); }
}

CalendarPickerState::CalendarPickerState(std::optional<QDate> firstDate, QDate initialDate, QDate lastDate)
    : m_min(firstDate), m_max(lastDate), m_selected(initialDate)
{
    if (m_min && m_selected < *m_min)
        m_selected = *m_min;
    if (m_selected > m_max)
        m_selected = m_max;
    m_shownMonth = firstOfMonth(m_selected);
}

bool CalendarPickerState::isSelectable(QDate day) const
{
    return day.isValid() && (!m_min || day >= *m_min) && (!m_max.isValid() || day <= m_max);
}

bool CalendarPickerState::canGoPrevious() const
{
    // Tests the last day of the previous month. From March 2024 that is 29 February: a minimum of
    // 29 February allows paging back, one of 1 March does not.
    return !m_min || m_shownMonth.addDays(-1) >= *m_min;
}

bool CalendarPickerState::canGoNext() const
{
    return !m_max.isValid() || m_shownMonth.addMonths(1) <= m_max;
}

void CalendarPickerState::previousMonth()
{
    if (canGoPrevious())
        m_shownMonth = m_shownMonth.addMonths(-1);
}

void CalendarPickerState::nextMonth()
{
    if (canGoNext())
        m_shownMonth = m_shownMonth.addMonths(1);
}

bool CalendarPickerState::select(QDate day)
{
    if (!isSelectable(day))
        return false;
    m_selected = day;
    return true;
}

bool CalendarPickerState::selectToday(QDate today)
{
    // Selecting first means a refused day leaves the shown month untouched too.
    if (!select(today))
        return false;
    m_shownMonth = firstOfMonth(today);
    return true;
}

std::array<int, 42> CalendarPickerState::monthCells(QDate firstOfMonth)
{
    std::array<int, 42> cells{};
    // A month starting on a Wednesday has offset 2, so cells 0 and 1 stay 0 and cell 2 holds day
    // 1.
    const int offset = firstOfMonth.dayOfWeek() - 1; // Monday = 0
    const int last = firstOfMonth.daysInMonth();
    for (int i = 0; i < 42; ++i) {
        const int day = i + 1 - offset;
        cells[static_cast<size_t>(i)] = day >= 1 && day <= last ? day : 0;
    }
    return cells;
}

QString CalendarPickerState::monthCaption(QDate month)
{
    return QStringLiteral("%1年%2月").arg(month.year()).arg(month.month());
}
