/*
 * Builds a month-grid dialog around a CalendarPickerState, which holds the selection, the shown
 * month and the date limits, while the widgets here hold no rules of their own. Day taps, paging
 * and the today button change that state and then call refresh(), which rewrites the caption, the
 * arrows and the 42 day cells from it. showDatePickerDialog puts the dialog on the overlay of the
 * context's window, turns its confirmed and cancelled signals into a dismissal with or without a
 * day, and resumes its caller with the result.
 */
#include "ui/calendar_picker_dialog.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The four colours that differ between the normal and the large-font look; `grey` is for days that
// cannot be chosen.
struct Palette {
    QColor accent, text, secondary, grey;
};
Palette paletteFor(bool large)
{
    if (large)
        return {QColor(pal::cyanL28), QColor(pal::greyL7), QColor(pal::grey800), QColor(pal::greyL69)};
    return {QColor(pal::cyanL43), QColor(pal::slate800), QColor(pal::slate500), QColor(pal::blueGreyL80)};
}
// Normal sizes scale with the screen; large-font sizes are fixed pixels.
int calendarPx(bool large, double normal, double largeValue, double (*scale)(double))
{
    // Only the normal size goes through `scale`: (16, 24, sp) gives 24 for the large font and
    // sp(16), rounded, otherwise.
    return static_cast<int>(std::lround(large ? largeValue : scale(normal)));
}
} // namespace

// One day of the grid.
class DayCell : public QWidget {
public:
    DayCell(bool large, QWidget *parent) : QWidget(parent), m_large(large)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(m_large ? hpx(54) : hpx(40));
    }
    // Gives the cell a new day in place, so paging reuses the same widgets. An invalid date makes
    // it a blank cell: no number, no pointing hand and no reaction to a tap.
    void set(QDate day, bool selected, bool selectable, bool today)
    {
        m_day = day;
        m_selected = selected;
        m_selectable = selectable;
        m_today = today;
        setCursor(day.isValid() && selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAccessibleName(day.isValid() ? QString::number(day.day()) : QString());
        update();
    }
    QDate day() const { return m_day; }
    bool isSelected() const { return m_selected; }
    bool isSelectableDay() const { return m_selectable; }
    // Today loses its ring when it is selected, since the filled box already marks it, and when it
    // lies outside the allowed range.
    bool isTodayRing() const { return m_today && !m_selected && m_selectable; }
    std::function<void(QDate)> onTap;

protected:
    // Qt sends the release to the cell that got the press even if the pointer has moved away, so
    // the rect() test lets the user drag off a day to cancel the tap.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_day.isValid() && m_selectable && rect().contains(event->pos()) && onTap)
            onTap(m_day);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_day.isValid())
            return;
        const Palette pal = paletteFor(m_large);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double margin = m_large ? 2.0 : w(1.5);
        const double radius = m_large ? 0.0 : r(8);
        const QRectF box = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.accent);
            p.drawRoundedRect(box, radius, radius);
        } else if (isTodayRing()) {
            const double ring = m_large ? 2.0 : 1.5;
            p.setPen(QPen(pal.accent, ring));
            p.setBrush(Qt::NoBrush);
            // A pen paints half its width on each side of the outline. Insetting by that half,
            // 0.75 for a 1.5 ring, keeps the ring inside the same box a selected day fills.
            p.drawRoundedRect(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2), radius, radius);
        }
        QFont f = font();
        f.setPixelSize(m_large ? 22 : sppx(14));
        f.setWeight(m_selected ? QFont::Bold : QFont::Medium);
        p.setFont(f);
        p.setPen(m_selected ? QColor(Qt::white) : (m_selectable ? pal.text : pal.grey));
        p.drawText(box, Qt::AlignCenter, QString::number(m_day.day()));
    }

private:
    bool m_large;
    QDate m_day;
    bool m_selected = false;
    bool m_selectable = false;
    bool m_today = false;
};

// The time of day is dropped from the three dates here, and the state moves the initial date into
// the allowed range. Without a first date there is no lower limit.
CalendarPickerDialog::CalendarPickerDialog(std::optional<QDateTime> firstDate, QDateTime initialDate,
                                           QDateTime lastDate, DatePickerOptions options, QWidget *parent)
    : QWidget(parent),
      m_state(firstDate ? std::optional<QDate>(firstDate->date()) : std::nullopt, initialDate.date(), lastDate.date()),
      m_options(std::move(options))
{
    const bool large = m_options.largeFont;
    const Palette pal = paletteFor(large);
    setObjectName(QStringLiteral("calendarPicker"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#calendarPicker{background:white;border-radius:%1px;}").arg(large ? 0 : rpx(16)));
    const int width = large ? wpx(460) : wpx(340);
    // Leaves a gap of wpx(24) on both sides of a narrow screen, but the cap does not fall below
    // 200. On a screen 360 wide with a gap of 24 it is 360 - 48 = 312.
    const int maxWidth = std::max(200, static_cast<int>(ScreenAdapt::instance().screenSize().width()) - 2 * wpx(24));
    setFixedWidth(std::min(width, maxWidth));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(large ? 20 : wpx(16), large ? 18 : hpx(14), large ? 20 : wpx(16), large ? 14 : hpx(10));
    col->setSpacing(0);

    auto *title = new QLabel(m_options.title, this);
    title->setObjectName(QStringLiteral("calendarTitle"));
    // Plain text, so a title containing markup is shown literally.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:700;color:%2;")
                             .arg(calendarPx(large, 16, 24, sp)).arg(pal.text.name()));
    col->addWidget(title);
    col->addSpacing(calendarPx(large, 8, 10, h));

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    const int navSize = calendarPx(large, 32, 40, r);
    // Shared look of the two paging arrows. It captures locals by reference, so it must not be
    // kept beyond the constructor.
    auto makeNav = [&](const QString &name, const QString &glyph) {
        auto *b = new QPushButton(glyph, this);
        b->setObjectName(name);
        b->setFixedSize(navSize, navSize);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet("QPushButton{background:@tealGreyL920;color:%1;border:none;border-radius:%2px;font-size:%3px;font-weight:700;}"_qss
            "QPushButton:disabled{background:@greyL941;color:@blueGreyL69;}"_qss
                             .arg(pal.accent.name()).arg(large ? 0 : rpx(8)).arg(calendarPx(large, 20, 26, sp)));
        return b;
    };
    m_prev = makeNav(QStringLiteral("calendarPrev"), QStringLiteral("❮"));
    m_next = makeNav(QStringLiteral("calendarNext"), QStringLiteral("❯"));
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("calendarCaption"));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:700;color:%2;")
                                 .arg(calendarPx(large, 15, 22, sp)).arg(pal.text.name()));
    header->addWidget(m_prev);
    header->addWidget(m_caption, 1);
    header->addWidget(m_next);
    col->addLayout(header);
    col->addSpacing(calendarPx(large, 4, 6, h));

    auto *weekdays = new QHBoxLayout;
    weekdays->setSpacing(0);
    // Monday comes first, matching the column order of CalendarPickerState::monthCells.
    for (const char16_t *name : {u"一", u"二", u"三", u"四", u"五", u"六", u"日"}) {
        auto *label = new QLabel(QString::fromUtf16(name), this);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:600;color:%2;")
                                 .arg(calendarPx(large, 12, 18, sp)).arg(pal.secondary.name()));
        weekdays->addWidget(label, 1);
    }
    col->addLayout(weekdays);
    col->addSpacing(calendarPx(large, 2, 4, h));

    auto *grid = new QGridLayout;
    grid->setSpacing(0);
    // Six weeks fit the longest case: a 31-day month starting on a Sunday has 6 blank cells before
    // it and needs 37. The order of creation matters, as refresh() pairs m_cells[i] with entry i
    // of monthCells; cell 16 sits in row 2, column 2.
    for (int i = 0; i < 42; ++i) {
        auto *cell = new DayCell(large, this);
        cell->setObjectName(QStringLiteral("calendarCell%1").arg(i));
        // The state decides whether the day is accepted. A full refresh follows because the
        // previously selected cell has to lose its mark too.
        cell->onTap = [this](QDate day) {
            if (m_state.select(day))
                refresh();
        };
        grid->addWidget(cell, i / 7, i % 7);
        m_cells.push_back(cell);
    }
    // Equal stretch keeps the day columns under the weekday labels, which share their row equally
    // as well.
    for (int c = 0; c < 7; ++c)
        grid->setColumnStretch(c, 1);
    col->addLayout(grid);
    col->addSpacing(calendarPx(large, 8, 10, h));

    auto *buttons = new QHBoxLayout;
    auto *todayButton = new QPushButton(QStringLiteral("今天"), this);
    todayButton->setObjectName(QStringLiteral("calendarToday"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("calendarCancel"));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("calendarOk"));
    const int buttonFont = calendarPx(large, 14, 20, sp);
    todayButton->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:600;border:none;background:transparent;font-size:%2px;padding:6px;}")
                                   .arg(pal.accent.name()).arg(buttonFont));
    cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;font-size:%2px;padding:6px;}")
                              .arg(pal.secondary.name()).arg(buttonFont));
    ok->setStyleSheet(QStringLiteral("QPushButton{color:white;font-weight:600;border:none;background:%1;font-size:%2px;"
                                     "padding:%3px %4px;border-radius:%5px;}")
                          .arg(pal.accent.name()).arg(buttonFont)
                          .arg(calendarPx(large, 8, 12, h)).arg(calendarPx(large, 18, 26, w)).arg(large ? 0 : rpx(8)));
    for (auto *b : {todayButton, cancel, ok})
        b->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(todayButton);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addSpacing(calendarPx(large, 8, 10, w));
    buttons->addWidget(ok);
    col->addLayout(buttons);

    connect(m_prev, &QPushButton::clicked, this, [this] { m_state.previousMonth(); refresh(); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_state.nextMonth(); refresh(); });
    // When today is outside the allowed range, selectToday refuses and both the selection and the
    // shown month stay as they are.
    connect(todayButton, &QPushButton::clicked, this, [this] {
        if (m_state.selectToday(today()))
            refresh();
    });
    connect(cancel, &QPushButton::clicked, this, &CalendarPickerDialog::cancelled);
    // Sends the selected day, which need not lie in the month now shown: paging leaves the
    // selection alone.
    connect(ok, &QPushButton::clicked, this, [this] { emit confirmed(m_state.selectedDate()); });
    // Fills the dialog for the first time; the caption, both arrows and all 42 cells must exist by
    // now.
    refresh();
}

QDate CalendarPickerDialog::today() const
{
    return m_options.today ? m_options.today() : QDate::currentDate();
}

// Every change of m_state has to be followed by this call, as the widgets do not watch the state.
void CalendarPickerDialog::refresh()
{
    const QDate month = m_state.shownMonth();
    m_caption->setText(CalendarPickerState::monthCaption(month));
    m_prev->setEnabled(m_state.canGoPrevious());
    m_next->setEnabled(m_state.canGoNext());
    const auto cells = CalendarPickerState::monthCells(month);
    const QDate now = today();
    for (size_t i = 0; i < cells.size(); ++i) {
        // An entry of 0 becomes an invalid date, which DayCell treats as blank.
        const QDate day = cells[i] ? QDate(month.year(), month.month(), cells[i]) : QDate();
        // Two invalid dates compare equal, so without the isValid() test blank cells would count
        // as selected whenever the selection itself is invalid.
        m_cells[i]->set(day, day.isValid() && day == m_state.selectedDate(), m_state.isSelectable(day), day == now);
    }
}

// Gives no value when no overlay is found, when the user cancels or when the dialog is closed
// without a day; the caller cannot tell these apart.
QCoro::Task<std::optional<QDateTime>> showDatePickerDialog(QWidget *context, std::optional<QDateTime> firstDate,
                                                           QDateTime initialDate, QDateTime lastDate,
                                                           DatePickerOptions options)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return std::nullopt;
    auto *dialog = new CalendarPickerDialog(firstDate, initialDate, lastDate, std::move(options));
    // The overlay may be destroyed while the dialog's signals are still connected; the guarded
    // pointer then turns null and the handlers do nothing.
    QPointer<Overlay> guard(overlay);
    QObject::connect(dialog, &CalendarPickerDialog::confirmed, dialog, [guard, dialog](QDate day) {
        if (guard)
            guard->dismissContaining(dialog, day);
    });
    // The empty std::any carries no QDate, so the wait below ends without a day.
    QObject::connect(dialog, &CalendarPickerDialog::cancelled, dialog, [guard, dialog] {
        if (guard)
            guard->dismissContaining(dialog, std::any{});
    });
    // Options named before the co_await: g++ 12 destroys a braced struct built in that statement twice.
    DialogOptions dialogOptions;
    auto shown = overlay->showDialogFor<QDate>(dialog, dialogOptions);
    std::optional<QDate> day = co_await shown;
    if (!day)
        co_return std::nullopt;
    // Start of the day in local time. Where a clock change skips midnight, Qt gives the first
    // moment of that day that exists.
    co_return day->startOfDay();
}
