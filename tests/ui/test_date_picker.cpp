/*
 * Checks the month grid and the date range rules of CalendarPickerState directly, then drives the
 * whole dialog with mouse clicks on a window's overlay. A dialog test starts open(), a coroutine
 * that shows the dialog and suspends; the test then reaches the dialog through the overlay, clicks
 * children by object name, and the coroutine stores the answer in the test's Run. init() and
 * cleanup() give each test function, and each row of a data-driven one, a new window and overlay.
 */
#include "ui/calendar_picker_dialog.h"
#include "ui/calendar_picker_state.h"
#include "ui/overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
QDate d(int y, int m, int day) { return QDate(y, m, day); }
}

class TestDatePicker : public QObject {
    Q_OBJECT
    QWidget *m_window = nullptr;
    Overlay *m_overlay = nullptr;

    // The coroutine writes here through a pointer, so a Run must live until its dialog is
    // answered. done tells a dialog closed without a date from one still open, as result is empty
    // in both cases.
    struct Run {
        bool done = false;
        std::optional<QDateTime> result;
        QCoro::Task<> task;
    };
    // The dates are taken by value: the coroutine keeps its own copies while it is suspended,
    // after the caller's temporaries are gone.
    QCoro::Task<> open(Run *run, std::optional<QDateTime> first, QDateTime initial, QDateTime last, QDate today)
    {
        // A fixed today keeps the tests independent of the machine's clock.
        DatePickerOptions options{.largeFont = false, .title = QStringLiteral("选择开始日期"),
                                  .today = [today] { return today; }};
        auto shown = showDatePickerDialog(m_window, first, initial, last, options);
        run->result = co_await shown;
        run->done = true;
    }
    CalendarPickerDialog *dialog() const { return qobject_cast<CalendarPickerDialog *>(m_overlay->topDialog()); }
    // Needs an open calendar dialog, since dialog() is dereferenced unchecked. Null when no child
    // has that name and type.
    template <typename T = QPushButton> T *child(const QString &name) const { return dialog()->findChild<T *>(name); }

private slots:
    void init()
    {
        m_window = new QWidget;
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window);
        m_window->show();
    }
    void cleanup() { delete m_window; }

    // Weeks start on Monday and cells count from 0, so the last day sits at blanksBefore + days -
    // 1: for October 2023, 6 + 31 - 1 = 36.
    void monthGrid_data()
    {
        QTest::addColumn<QDate>("month");
        QTest::addColumn<int>("blanksBefore");
        QTest::addColumn<int>("lastCell");
        // 2023-10-01 is a Sunday: six blanks before the 1st.
        QTest::newRow("starts on Sunday") << d(2023, 10, 1) << 6 << 36;
        // February 2021 starts on a Monday and has 28 days: exactly four rows.
        QTest::newRow("four-row February") << d(2021, 2, 1) << 0 << 27;
        // 1 February 2024 is a Thursday, so three blanks, and 3 + 29 - 1 = 31.
        QTest::newRow("leap February") << d(2024, 2, 1) << 3 << 31;
    }
    void monthGrid()
    {
        QFETCH(QDate, month);
        QFETCH(int, blanksBefore);
        QFETCH(int, lastCell);
        const auto cells = CalendarPickerState::monthCells(month);
        for (int i = 0; i < blanksBefore; ++i)
            QCOMPARE(cells[size_t(i)], 0);
        QCOMPARE(cells[size_t(blanksBefore)], 1);
        QCOMPARE(cells[size_t(lastCell)], month.daysInMonth());
        // Blank cells hold 0 up to the end of the six rows of seven; October 2023 leaves 37 to 41.
        for (size_t i = size_t(lastCell) + 1; i < 42; ++i)
            QCOMPARE(cells[i], 0);
    }

    void clampsAndPaging()
    {
        // The initial 20 May lies after the last day, so the selection falls back to 7 March and
        // the shown month follows it.
        CalendarPickerState after(std::nullopt, d(2025, 5, 20), d(2025, 3, 7));
        QCOMPARE(after.selectedDate(), d(2025, 3, 7));
        QCOMPARE(after.shownMonth(), d(2025, 3, 1));
        QVERIFY(!after.canGoNext());
        for (int i = 0; i < 24; ++i) { // no lower bound: previous never disables
            QVERIFY(after.canGoPrevious());
            after.previousMonth();
        }
        QCOMPARE(after.selectedDate(), d(2025, 3, 7)); // paging keeps the selection

        // Here the initial day lies before the first one and moves up to 10 January. December 2024
        // has no selectable day, so paging back is off.
        CalendarPickerState before(d(2025, 1, 10), d(2024, 12, 1), d(2025, 6, 30));
        QCOMPARE(before.selectedDate(), d(2025, 1, 10));
        QVERIFY(!before.canGoPrevious());
        QVERIFY(!before.isSelectable(d(2025, 1, 9)));
        QVERIFY(before.isSelectable(d(2025, 1, 10)));
        QVERIFY(!before.select(d(2025, 7, 1)));
        before.nextMonth();
        QCOMPARE(before.shownMonth(), d(2025, 2, 1));
        QVERIFY(before.canGoPrevious()); // the last day of January is inside the range
        QVERIFY(!before.selectToday(d(2026, 1, 1))); // today outside the range changes nothing
        QCOMPARE(before.selectedDate(), d(2025, 1, 10));
        QCOMPARE(CalendarPickerState::monthCaption(d(2024, 3, 1)), QStringLiteral("2024年3月"));
    }

    void confirmReturnsTheClampedDayAtMidnight()
    {
        Run run;
        // Both the initial day and the last one carry a time of day; the result must carry
        // neither.
        const QDateTime last(d(2025, 3, 7), QTime(18, 45));
        run.task = open(&run, std::nullopt, QDateTime(d(2025, 4, 2), QTime(9, 30)), last, d(2025, 3, 7));
        QVERIFY(dialog());
        QCOMPARE(child<QLabel>(QStringLiteral("calendarCaption"))->text(), QStringLiteral("2025年3月"));
        QCOMPARE(child<QLabel>(QStringLiteral("calendarTitle"))->text(), QStringLiteral("选择开始日期"));
        QVERIFY(!child(QStringLiteral("calendarNext"))->isEnabled());
        QVERIFY(child(QStringLiteral("calendarPrev"))->isEnabled());
        QTest::mouseClick(child(QStringLiteral("calendarOk")), Qt::LeftButton);
        // Checked without a wait: the click itself must carry the answer through to the
        // coroutine's last line.
        QVERIFY(run.done);
        QCOMPARE(run.result, std::optional<QDateTime>(QDateTime(d(2025, 3, 7), QTime(0, 0))));
    }

    void daysAfterTheLastDayIgnoreTaps()
    {
        Run run;
        const QDate today = d(2025, 3, 12); // March 2025 starts on a Saturday: offset 5
        run.task = open(&run, std::nullopt, QDateTime(d(2025, 3, 3), QTime()), QDateTime(today, QTime(10, 0)), today);
        // A day's cell is the offset plus the day minus 1: the 13th is cell 17, the 5th cell 9.
        QWidget *day13 = child<QWidget>(QStringLiteral("calendarCell%1").arg(5 + 12));
        QWidget *day5 = child<QWidget>(QStringLiteral("calendarCell%1").arg(5 + 4));
        QTest::mouseClick(day13, Qt::LeftButton);
        QCOMPARE(dialog()->state().selectedDate(), d(2025, 3, 3));
        QTest::mouseClick(day5, Qt::LeftButton);
        QCOMPARE(dialog()->state().selectedDate(), d(2025, 3, 5));
        // Paging leaves the selection alone, while the today button both selects the day and
        // brings its month back into view.
        QTest::mouseClick(child(QStringLiteral("calendarPrev")), Qt::LeftButton);
        QCOMPARE(child<QLabel>(QStringLiteral("calendarCaption"))->text(), QStringLiteral("2025年2月"));
        QTest::mouseClick(child(QStringLiteral("calendarToday")), Qt::LeftButton);
        QCOMPARE(dialog()->state().selectedDate(), today);
        QCOMPARE(child<QLabel>(QStringLiteral("calendarCaption"))->text(), QStringLiteral("2025年3月"));
        QTest::mouseClick(child(QStringLiteral("calendarCancel")), Qt::LeftButton);
        QVERIFY(run.done && !run.result);
    }

    void tapOutsideClosesWithoutResult()
    {
        Run run;
        run.task = open(&run, std::nullopt, QDateTime(d(2025, 3, 3), QTime()), QDateTime(d(2025, 3, 9), QTime()), d(2025, 3, 9));
        // The dialog's parent receives the click near its corner, standing for the area around the
        // dialog.
        QTest::mouseClick(dialog()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(run.done && !run.result);
    }
};

QTEST_MAIN(TestDatePicker)
#include "test_date_picker.moc"
