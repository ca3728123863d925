/*
 * Builds two overlay dialogs: one that edits a client's details, and a smaller one it opens to
 * pick a month and day. The static open() of each shows the widget on the overlay of the host and
 * suspends until it is dismissed; the value passed to the dismissal becomes the result. Typed text
 * lives in the text controllers, while sex and birthday live in members that refresh() copies to
 * the chips and the birthday button. save() checks the fields, sends them, compares the answer and
 * only then closes the dialog.
 */
#include "member_desk/client_edit_dialog.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "members/member_desk_rules.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The chosen chip is white on blue, the others dark on pale grey; refresh() reapplies this
// whenever the choice changes.
QString chipStyle(bool selected, int font)
{
    return FlatButtonStyle()
                                                .colors(selected ? QString(pal::blue700) : QString(pal::blueGrey50),
                                                        selected ? QString(pal::white) : QString(pal::blueGrey700))
                                                .radius(14)
                                                .font(font)
                                                .sheet();
}

QLabel *fieldLabel(const QString &text, int font, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;font-weight:bold;").arg(font).arg(pal::blueGrey700));
    return label;
}

} // namespace

// An invalid start date opens the picker on January 1. The year of a valid one is dropped, since
// only month and day are kept.
MonthDayPickerDialog::MonthDayPickerDialog(QDate start, bool largePrint, QWidget *parent)
    : QWidget(parent), m_month(start.isValid() ? start.month() : 1), m_day(start.isValid() ? start.day() : 1),
      m_largePrint(largePrint)
{
    setObjectName(QStringLiteral("monthDayPicker"));
    // A QWidget subclass paints a style sheet background only with this attribute. The id selector
    // below keeps the white box and its rounding off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#monthDayPicker{background:%1;border-radius:12px;}").arg(pal::white));
    const double scale = largePrint ? 1.3 : 1.0;
    const int font = sppx(16 * scale);
    setFixedWidth(wpx(320 * scale));
    auto *layout = new QVBoxLayout(this);
    QLabel *title = plainLabel(QStringLiteral("选择月日"), this);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(sppx(17 * scale)));
    layout->addWidget(title);
    auto *wheels = new QHBoxLayout;
    const QString wheelStyle = QStringLiteral("QListWidget{font-size:%1px;border:1px solid %2;border-radius:8px;}"
                                              "QListWidget::item:selected{background:%3;color:%4;}")
                                   .arg(font)
                                   .arg(pal::blueGrey100, pal::blue700, pal::white);
    m_months = new QListWidget(this);
    m_months->setObjectName(QStringLiteral("month_picker"));
    m_months->setStyleSheet(wheelStyle);
    // Rows run from 0 and months from 1, so row 2 shows "03月" and the handlers below add 1 to the
    // row. The number is padded to two digits.
    for (int month = 1; month <= 12; ++month)
        m_months->addItem(QStringLiteral("%1月").arg(month, 2, 10, QLatin1Char('0')));
    m_months->setFixedHeight(hpx(200 * scale));
    wheels->addWidget(m_months);
    m_days = new QListWidget(this);
    m_days->setStyleSheet(wheelStyle);
    m_days->setFixedHeight(hpx(200 * scale));
    wheels->addWidget(m_days);
    layout->addLayout(wheels);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("monthDayCancel"));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("monthDayOk"));
    for (QPushButton *b : {cancel, ok})
        b->setStyleSheet(FlatButtonStyle()
                                                                .colors(b == ok ? QString(pal::blue700) : QString(pal::white),
                                                                        b == ok ? QString(pal::white) : QString(pal::blueGrey600))
                                                                .font(sppx(14 * scale))
                                                                .sheet());
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    // The date carries only month and day. 2000 is a leap year, so February 29 can be represented
    // too.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this, QDate(2000, m_month, m_day));
    });
    // Row -1 means that no row is current, and it must not be turned into month 0.
    connect(m_months, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            setMonth(row + 1);
    });
    connect(m_days, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            m_day = row + 1;
    });
    // The handler connected above runs during this call, so the connections and the month rows
    // must exist first. It asks for the month already held, which setMonth() lets through because
    // the day wheel is still empty.
    m_months->setCurrentRow(m_month - 1);
    rebuildDays();
}

// Serves both the wheel's handler and direct callers. After a click the wheel already stands on
// the new row; after a direct call it is moved here, which re-enters this method through the
// handler. The nested call finds m_month already set and so never moves the wheel again.
void MonthDayPickerDialog::setMonth(int month)
{
    // The same month is skipped only if the day wheel already has the right length. An empty
    // wheel, or one still holding 31 rows after a change to April, is filled again.
    if (month == m_month && m_days->count() == daysInMonth(month))
        return;
    // Out-of-range months are pulled in: 0 becomes 1 and 13 becomes 12.
    m_month = std::clamp(month, 1, 12);
    if (m_months->currentRow() != m_month - 1)
        m_months->setCurrentRow(m_month - 1);
    rebuildDays();
}

// The day is limited to the current month, so 31 becomes 30 in April. Set the month before the
// day, or the limit of the old month applies.
void MonthDayPickerDialog::setDay(int day)
{
    m_day = std::clamp(day, 1, daysInMonth(m_month));
    m_days->setCurrentRow(m_day - 1);
}

// Refills the day wheel for m_month and keeps the chosen day where the month has it. Going from
// January 31 to April gives 30, and going back to January leaves 30, because the earlier day is
// not remembered.
void MonthDayPickerDialog::rebuildDays()
{
    m_day = std::min(m_day, daysInMonth(m_month));
    // While the rows are replaced the wheel's handler stays silent, so m_day changes only through
    // the line above.
    const QSignalBlocker block(m_days);
    m_days->clear();
    // The object name follows the month, for example "day_picker_4". The wheel's style selects by
    // class, so renaming does not affect its look.
    m_days->setObjectName(QStringLiteral("day_picker_") + QString::number(m_month));
    for (int day = 1; day <= daysInMonth(m_month); ++day)
        m_days->addItem(QStringLiteral("%1日").arg(day, 2, 10, QLatin1Char('0')));
    m_days->setCurrentRow(m_day - 1);
    // Clearing the list loses the scroll position, so the chosen day is brought back to the
    // middle.
    m_days->scrollToItem(m_days->currentItem(), QAbstractItemView::PositionAtCenter);
}

QCoro::Task<std::optional<QDate>> MonthDayPickerDialog::open(QWidget *host, QDate start, bool largePrint)
{
    // With no host or no overlay the result is empty, which the caller cannot tell from a cancel.
    Overlay *overlay = host ? Overlay::of(host) : nullptr;
    if (!overlay)
        co_return std::nullopt;
    DialogOptions options;
    options.tag = QStringLiteral("month_day_picker");
    auto shown = overlay->showDialogFor<QDate>(new MonthDayPickerDialog(start, largePrint), options);
    std::optional<QDate> date = co_await shown;
    co_return date;
}

// The initializers read m_client rather than the parameter, which has been moved from by then;
// this relies on m_client being declared before the controllers. A missing sex becomes "未知", one
// of the three chips. A value that matches no chip leaves all of them unselected and is sent back
// as it is unless one is clicked.
ClientEditDialog::ClientEditDialog(Client client, CardService service, int currentYear, bool largePrint, QWidget *parent)
    : QWidget(parent), m_client(std::move(client)), m_service(std::move(service)), m_currentYear(currentYear),
      m_largePrint(largePrint), m_name(new TextController(m_client.name, this)),
      m_phone(new TextController(m_client.phone, this)), m_year(new TextController(this)),
      m_address(new TextController(m_client.address.value_or(QString()), this)),
      m_sex(m_client.sex.value_or(QStringLiteral("未知"))), m_toastHost(parent)
{
    // The stored birthday is split in two: the year as editable text, and the month and day as an
    // optional date.
    const BirthdayFields birthday = birthdayFields(m_client.birthdate);
    m_year->setText(birthday.year);
    m_monthDay = birthday.monthDay;

    setObjectName(QStringLiteral("clientEditDialog"));
    const double scale = m_largePrint ? 1.3 : 1.0;
    const int font = sppx(15 * scale);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#clientEditDialog{background:%1;border-radius:12px;}").arg(pal::white));
    setFixedWidth(wpx(480 * scale));
    const QString fieldStyle = QStringLiteral("QLineEdit{font-size:%1px;padding:8px;border:1px solid %2;border-radius:8px;}")
                                   .arg(font)
                                   .arg(pal::tealGreyL804);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const int maxHeight = static_cast<int>(ScreenAdapt::instance().screenSize().height() * 0.9);
    scroll->setMaximumHeight(maxHeight);
    outer->addWidget(scroll);
    // Created without a parent because the scroll area takes ownership in setWidget().
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("clientEditBody"));
    body->setStyleSheet(QStringLiteral("#clientEditBody{background:%1;}").arg(pal::white));
    scroll->setWidget(body);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(20));
    layout->setSpacing(hpx(8 * scale));

    auto *titleRow = new QHBoxLayout;
    QLabel *title = plainLabel(QStringLiteral("编辑客户信息"), body);
    title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(20 * scale)).arg(pal::blueGrey900));
    auto *closeButton = new QPushButton(QStringLiteral("✕"), body);
    closeButton->setObjectName(QStringLiteral("clientEditClose"));
    closeButton->setFlat(true);
    connect(closeButton, &QPushButton::clicked, this, [this] { close(std::nullopt); });
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(closeButton);
    layout->addLayout(titleRow);

    // Adds a label with its field below. The field works on the given controller, so save() reads
    // the text there and needs no pointer to the field. The lambda captures locals by reference
    // and must not outlive the constructor.
    auto addField = [&](const QString &label, TextController *text, const QString &hint, KeyboardKind kind,
                        const QString &name) {
        layout->addWidget(fieldLabel(label, font, body));
        PosTextFieldOptions options;
        options.placeholder = hint;
        options.keyboardType = kind;
        options.styleSheet = fieldStyle;
        auto *field = new PosTextField(text, options, body);
        field->setObjectName(name);
        layout->addWidget(field);
    };
    addField(QStringLiteral("姓名"), m_name, QStringLiteral("请输入姓名"), KeyboardKind::Text, QStringLiteral("edit_client_name_field"));
    addField(QStringLiteral("手机号"), m_phone, QStringLiteral("请输入手机号"), KeyboardKind::Phone,
             QStringLiteral("edit_client_phone_field"));

    layout->addWidget(fieldLabel(QStringLiteral("性别"), font, body));
    auto *chips = new QHBoxLayout;
    for (const QString &sex : {QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("未知")}) {
        auto *chip = new QPushButton(sex, body);
        chip->setObjectName(QStringLiteral("sexChip"));
        // Clicking a checkable button toggles it, so a click on the selected chip would clear it;
        // refresh(), reached through setSex(), checks it again.
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, sex] { setSex(sex); });
        m_sexChips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    layout->addLayout(chips);

    layout->addWidget(fieldLabel(QStringLiteral("生日(年份可不填，看客户意愿)"), font, body));
    auto *birthdayRow = new QHBoxLayout;
    auto *yearBox = new QWidget(body);
    yearBox->setObjectName(QStringLiteral("birthYearBox"));
    yearBox->setAttribute(Qt::WA_StyledBackground);
    yearBox->setStyleSheet(QStringLiteral("#birthYearBox{border:1px solid %1;border-radius:8px;}").arg(pal::tealGreyL804));
    auto *yearLayout = new QHBoxLayout(yearBox);
    yearLayout->setContentsMargins(wpx(4), 0, wpx(4), 0);
    PosTextFieldOptions yearOptions;
    yearOptions.placeholder = QStringLiteral("年份(YYYY)");
    yearOptions.keyboardType = KeyboardKind::Number;
    yearOptions.styleSheet = QStringLiteral("QLineEdit{font-size:%1px;padding:8px;border:none;}").arg(font);
    auto *yearField = new PosTextField(m_year, yearOptions, yearBox);
    yearField->setObjectName(QStringLiteral("birthYearField"));
    yearLayout->addWidget(yearField, 1);
    // The menu and the field beside it share m_year, so a picked year can still be edited and a
    // year outside the menu can be typed.
    m_yearMenu = new QToolButton(yearBox);
    m_yearMenu->setObjectName(QStringLiteral("birthYearMenu"));
    m_yearMenu->setText(QStringLiteral("下拉 ▾"));
    m_yearMenu->setToolTip(QStringLiteral("选择年份"));
    m_yearMenu->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_yearMenu);
    for (int year : birthYearChoices(m_currentYear))
        menu->addAction(QString::number(year) + QStringLiteral("年"), this, [this, year] { chooseYear(year); });
    m_yearMenu->setMenu(menu);
    yearLayout->addWidget(m_yearMenu);
    birthdayRow->addWidget(yearBox, 1);
    m_monthDayBox = new QPushButton(body);
    m_monthDayBox->setObjectName(QStringLiteral("monthDayBox"));
    m_monthDayBox->setStyleSheet(QStringLiteral("QPushButton{text-align:left;font-size:%1px;padding:8px;border:1px solid %2;"
                                                "border-radius:8px;background:%3;color:%4;}")
                                     .arg(font)
                                     .arg(pal::tealGreyL804, pal::white, pal::blueGrey800));
    // The picker runs as a coroutine of its own, so the click handler returns at once.
    connect(m_monthDayBox, &QPushButton::clicked, this, [this] {
        if (!m_pickerOpen)
            spawnGuarded(pickMonthDay());
    });
    birthdayRow->addWidget(m_monthDayBox, 1);
    layout->addLayout(birthdayRow);

    addField(QStringLiteral("地址(选填)"), m_address, QStringLiteral("请输入客户地址"), KeyboardKind::Text,
             QStringLiteral("edit_client_address_field"));

    m_save = new QPushButton(QStringLiteral("保存修改"), body);
    m_save->setObjectName(QStringLiteral("clientEditSave"));
    m_save->setMinimumHeight(hpx(44 * scale));
    m_save->setStyleSheet(FlatButtonStyle().colors(pal::blue700).font(sppx(16 * scale), 700).sheet());
    connect(m_save, &QPushButton::clicked, this, [this] { spawnGuarded(save()); });
    layout->addSpacing(hpx(8));
    layout->addWidget(m_save);
    // Has to come after the chips and the birthday button are created, and before the height is
    // taken, so that their final texts and fonts count in the size hint.
    refresh();
    // As tall as its content, up to 90 % of the screen; taller content scrolls.
    scroll->setMinimumHeight(std::min(body->sizeHint().height() + 2, maxHeight));
}

// Returns the phone handed to close(), or nothing if there is no overlay to show the dialog on.
QCoro::Task<std::optional<QString>> ClientEditDialog::open(QWidget *host, Client client, CardService service,
                                                           int currentYear, bool largePrint)
{
    Overlay *overlay = host ? Overlay::of(host) : nullptr;
    if (!overlay)
        co_return std::nullopt;
    auto *dialog = new ClientEditDialog(std::move(client), std::move(service), currentYear, largePrint);
    // The dialog was built without a parent, so its toast host is still null. It must be set
    // before the dialog is shown, since toast() and close() look up the overlay through it.
    dialog->m_toastHost = overlay->host();
    DialogOptions options;
    options.tag = QStringLiteral("client_edit");
    auto shown = overlay->showDialogFor<QString>(dialog, options);
    std::optional<QString> phone = co_await shown;
    co_return phone;
}

// Brings the chips and the birthday button in line with m_sex, m_monthDay and m_pickerOpen; call
// it after changing any of these. A chip's text is also its value, so the two are compared
// directly.
void ClientEditDialog::refresh()
{
    const int font = sppx(14 * (m_largePrint ? 1.3 : 1.0));
    for (QPushButton *chip : std::as_const(m_sexChips)) {
        const bool selected = chip->text() == m_sex;
        chip->setChecked(selected);
        chip->setStyleSheet(chipStyle(selected, font));
    }
    m_monthDayBox->setText(QStringLiteral("📅 ") + monthDayText(m_monthDay) + (m_pickerOpen ? QStringLiteral("  …") : QStringLiteral("  ▾")));
    // Disabled while the picker is open, so a second click cannot start another.
    m_monthDayBox->setEnabled(!m_pickerOpen);
}

void ClientEditDialog::setSex(const QString &sex)
{
    m_sex = sex;
    refresh();
}

// Writes the bare number: the menu entry "1990年" puts "1990" in the field.
void ClientEditDialog::chooseYear(int year) { m_year->setText(QString::number(year)); }

// Opens the picker on the current month and day, or on January 1 if none is set, and stores the
// choice. Cancelling keeps the earlier value.
QCoro::Task<> ClientEditDialog::pickMonthDay()
{
    if (m_pickerOpen)
        co_return;
    // The dialog may be destroyed while the picker is awaited. After that point members may be
    // touched only once self is known to be non-null.
    QPointer<ClientEditDialog> self(this);
    m_pickerOpen = true;
    refresh();
    std::optional<QDate> picked;
    try {
        auto shown = MonthDayPickerDialog::open(this, m_monthDay.value_or(QDate(2000, 1, 1)), m_largePrint);
        picked = co_await shown;
    } catch (...) {
        // Without this reset a failure would leave the birthday button disabled for as long as the
        // dialog lives. The exception still goes on to the caller.
        if (self) {
            self->m_pickerOpen = false;
            self->refresh();
        }
        throw;
    }
    if (!self)
        co_return;
    // The year is normalized to 2000 because the real one is kept separately in m_year.
    if (picked)
        m_monthDay = QDate(2000, picked->month(), picked->day());
    m_pickerOpen = false;
    refresh();
}

// Falls back to the dialog itself when the toast host is null or gone. If no overlay is found, the
// text goes to the debug console instead.
void ClientEditDialog::toast(const QString &text) const
{
    if (!Overlay::toast(m_toastHost ? m_toastHost.data() : this, text))
        debugConsole(QStringLiteral("0xCP3: showToast skipped: no overlay: ") + text);
}

// Dismisses the overlay entry that contains this dialog and passes the phone on to the waiting
// open(). The close button passes an empty value.
void ClientEditDialog::close(std::optional<QString> phone)
{
    if (Overlay *o = Overlay::of(m_toastHost ? m_toastHost.data() : this))
        o->dismissContaining(this, phone);
}

// Each check that fails shows its reason and returns before anything is sent, leaving the dialog
// open with the input intact. The values are copied into locals first, so they stay usable after
// the wait even if the dialog is gone.
QCoro::Task<> ClientEditDialog::save()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        toast(QStringLiteral("姓名不能为空"));
        co_return;
    }
    const QString phone = m_phone->text().trimmed();
    // The stored phone is passed along with the new one, so the rule can take into account what
    // the client had before.
    if (const auto refusal = validateClientPhone(phone, m_client.phone)) {
        toast(*refusal);
        co_return;
    }
    const QString address = m_address->text().trimmed();
    // Month and day, year text and current year are judged together; a non-empty refusal is the
    // message to show.
    const BirthdateToSend birthdate = birthdateToSend(m_monthDay, m_year->text(), m_currentYear);
    if (!birthdate.refusal.isEmpty()) {
        toast(birthdate.refusal);
        co_return;
    }
    QPointer<ClientEditDialog> self(this);
    // Held apart from the dialog, so the loading layer can be removed and the outcome shown even
    // if the dialog is destroyed during the request.
    QPointer<Overlay> overlay = Overlay::of(m_toastHost ? m_toastHost.data() : this);
    if (overlay) {
        overlay->hideLoading();
        overlay->showLoading(QStringLiteral("正在保存..."));
    }
    try {
        auto sent = m_service.modUserProfile(m_client.id, name, m_sex, birthdate.text, phone, address);
        const Json answer = co_await sent;
        if (overlay)
            overlay->hideLoading();
        // A reply without an error is not yet taken as success: the returned name and phone are
        // compared with those sent. If "李四" was sent and "张三" comes back, the user is told that
        // the save had no effect and the dialog stays open. An empty value counts as no objection,
        // and trimming keeps stray spaces from looking like a difference.
        const QString savedName = stringAt(answer, "name").trimmed();
        const QString savedPhone = stringAt(answer, "phone").trimmed();
        if (!savedName.isEmpty() && savedName != name) {
            if (overlay)
                overlay->showToast(QStringLiteral("保存未生效：服务器返回的姓名仍是「") + savedName + QStringLiteral("」，请联系客服"));
            co_return;
        }
        if (!savedPhone.isEmpty() && savedPhone != phone) {
            if (overlay)
                overlay->showToast(QStringLiteral("保存未生效：服务器返回的手机号仍是「") + savedPhone + QStringLiteral("」，请联系客服"));
            co_return;
        }
        if (overlay)
            overlay->showToast(QStringLiteral("保存成功"));
        // A non-empty savedPhone equals phone by now, so the caller receives the number that was
        // sent in either case.
        if (self)
            self->close(savedPhone.isEmpty() ? phone : savedPhone);
    } catch (const std::exception &error) {
        // The dialog is not closed on this path, so the entries remain and saving can be tried
        // again.
        showFailure(overlay, QStringLiteral("保存失败: "), error, LoadingLayer::hidden);
    }
}
