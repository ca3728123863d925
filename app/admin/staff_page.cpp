/*
 * Shows the shop's accounts as rows and runs the add, edit and status flows against StaffApi.
 * render() rebuilds the body from m_staffList, m_staffCount and m_loading, and loadShopUsers()
 * replaces the list and its count together. Add and edit wait for StaffFormDialog, which hands
 * over a StaffFormResult only after its validator passes. A successful change is followed by a
 * fresh load instead of a patch to the local list, so the rows show what the server holds.
 */
#include "admin/staff_page.h"

#include "admin/staff_api.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Accepts a 1 followed by exactly ten digits. Spaces, dashes or a country prefix make it fail, so
// the caller trims first.
bool isMainlandPhone(const QString &phone)
{
    // Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression pattern(QStringLiteral("^1\\d{10}$"));
    return pattern.match(phone).hasMatch();
}

// The rules common to creating and updating. The order picks the message: an empty phone is asked
// for before its format is judged.
std::optional<QString> checkNameAndPhone(const QString &name, const QString &phone)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("请输入姓名");
    if (phone.trimmed().isEmpty())
        return QStringLiteral("请输入手机号");
    if (!isMainlandPhone(phone.trimmed()))
        return QStringLiteral("请输入正确的手机号");
    return std::nullopt;
}

// The field edits the dialog's controller, which is why confirm() reads the text from the
// controllers and needs no pointer to the fields.
PosTextField *staffField(QWidget *parent, TextController *controller, const char *name, KeyboardKind kind, bool obscure)
{
    PosTextFieldOptions options;
    options.keyboardType = kind;
    options.obscureText = obscure;
    auto *field = new PosTextField(controller, options, parent);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

} // namespace

// The comparison is case sensitive, so "User" does not count towards the limit.
bool isStaffUserRole(const Json &record) { return textOrEmptyTrimmed(valueAt(record, "role")) == QLatin1String("user"); }

// Anything but an array counts as 0. Administrators are listed but take no place: one "admin" and
// three "user" records give 3, which leaves room for one more.
int countStaffUsers(const Json &list)
{
    int count = 0;
    if (list.is_array())
        for (const Json &record : list)
            if (isStaffUserRole(record))
                ++count;
    return count;
}

std::optional<QString> validateStaffCreate(const QString &name, const QString &phone, const QString &password,
                                           const QString &confirm)
{
    if (auto failure = checkNameAndPhone(name, phone))
        return failure;
    // The password is measured as typed, spaces included: 6 and 20 characters pass, 5 and 21 fail.
    // Length comes before the comparison, so a short password that also differs from its
    // confirmation gets the length message.
    if (password.size() < 6 || password.size() > 20)
        return QStringLiteral("密码长度为6-20位");
    if (confirm != password)
        return QStringLiteral("两次输入的密码不一致");
    return std::nullopt;
}

std::optional<QString> validateStaffUpdate(const QString &name, const QString &phone, const QString &password,
                                           const QString &confirm)
{
    if (auto failure = checkNameAndPhone(name, phone))
        return failure;
    // An empty password means the current one stays, so neither password rule applies. Once
    // anything is typed, the rules are those of creation.
    if (!password.isEmpty()) {
        if (password.size() < 6 || password.size() > 20)
            return QStringLiteral("密码长度为6-20位");
        if (confirm != password)
            return QStringLiteral("两次输入的密码不一致");
    }
    return std::nullopt;
}

Json staffUpdateBody(const Json &record, const QString &name, const QString &phone, const QString &password,
                     const QString &confirm)
{
    // The name is sent even when it is unchanged.
    Json body = {{"name", name.trimmed().toStdString()}};
    // A record without a phone compares as an empty string, so a phone typed for it counts as
    // changed and is sent.
    const QString before = textFormOf(valueAt(record, "phone")).value_or(QString());
    if (phone.trimmed() != before)
        body["phone"] = phone.trimmed().toStdString();
    // Passwords go out untrimmed, exactly as they were validated. Leaving both keys out is how the
    // body says that no new password was given.
    if (!password.isEmpty()) {
        body["password"] = password.toStdString();
        body["password_confirm"] = confirm.toStdString();
    }
    return body;
}

// --- dialog ------------------------------------------------------------------------------------------

StaffFormDialog::StaffFormDialog(std::optional<Json> record, int staffCount, QWidget *parent)
    : QWidget(parent), m_record(std::move(record)), m_name(new TextController(this)), m_phone(new TextController(this)),
      m_password(new TextController(this)), m_confirm(new TextController(this))
{
    setObjectName(QStringLiteral("staffFormDialog"));
    // A QWidget subclass needs this attribute to paint the background of its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#staffFormDialog{background:white;border-radius:12px;}"));
    setMinimumWidth(wpx(420));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    QString title = QStringLiteral("添加店员");
    // Whether m_record is set selects the mode of the whole dialog: title, prefilled fields,
    // labels and, in confirm(), the validator.
    if (m_record) {
        // The title falls back to the phone when the record has no name, so the brackets still
        // tell which account is open. The password fields are left blank in both modes.
        QString who = textOrEmptyTrimmed(valueAt(*m_record, "name"));
        if (who.isEmpty())
            who = textOrEmptyTrimmed(valueAt(*m_record, "phone"));
        title = QStringLiteral("编辑店员 [") + who + QStringLiteral("]");
        m_name->setText(textOrEmptyTrimmed(valueAt(*m_record, "name")));
        m_phone->setText(textOrEmptyTrimmed(valueAt(*m_record, "phone")));
    }
    auto *heading = makeTitle(title, 17, this);
    heading->setObjectName(QStringLiteral("staffDialogTitle"));
    column->addWidget(heading);
    // Only adding uses up a place, so the edit form leaves the counter out. With three staff users
    // it reads "3 / 4".
    if (!m_record) {
        auto *counter = new CaptionText(QStringLiteral("当前店员数：") + QString::number(staffCount) + QStringLiteral(" / 4"),
                                        std::nullopt, this);
        counter->setObjectName(QStringLiteral("staffCounter"));
        column->addWidget(counter);
    }
    column->addWidget(new LabelledFieldRow(QStringLiteral("姓名"), staffField(this, m_name, "staffName", KeyboardKind::Text, false), false, this));
    column->addWidget(new LabelledFieldRow(QStringLiteral("手机号"), staffField(this, m_phone, "staffPhone", KeyboardKind::Phone, false), false, this));
    column->addWidget(new LabelledFieldRow(m_record ? QStringLiteral("新密码（留空则不修改）") : QStringLiteral("密码"),
                                           staffField(this, m_password, "staffPassword", KeyboardKind::Text, true), false, this));
    column->addWidget(new LabelledFieldRow(m_record ? QStringLiteral("确认新密码") : QStringLiteral("确认密码"),
                                           staffField(this, m_confirm, "staffConfirm", KeyboardKind::Text, true), false, this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = makeButton(QStringLiteral("取消"), QStringLiteral("staffCancel"), std::nullopt, this);
    auto *ok = makeButton(m_record ? QStringLiteral("确认更新") : QStringLiteral("确认创建"), QStringLiteral("staffConfirmButton"),
                          QColor(pal::teal700), this);
    // Dismissing without a value gives the waiting flow no result, and addStaff() and editStaff()
    // then stop before any request.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
}

// A failed check only shows its toast; the dialog stays open with the typed text, so the user can
// correct it and confirm again.
void StaffFormDialog::confirm()
{
    const QString name = m_name->text().trimmed();
    const QString phone = m_phone->text().trimmed();
    const auto failure = m_record ? validateStaffUpdate(name, phone, m_password->text(), m_confirm->text())
                                  : validateStaffCreate(name, phone, m_password->text(), m_confirm->text());
    Overlay *overlay = Overlay::of(this);
    if (failure) {
        if (overlay)
            overlay->showToast(*failure);
        return;
    }
    // Name and phone are handed over trimmed, the passwords as typed. The result is a copy, so the
    // flow that receives it does not depend on the dialog's controllers.
    if (overlay)
        overlay->dismissContaining(this, StaffFormResult{name, phone, m_password->text(), m_confirm->text()});
}

// --- page --------------------------------------------------------------------------------------------

StaffPage::StaffPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("staffPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(32), hpx(24), wpx(32), hpx(16));
    // The rows sit inside the scroll area and the add button below it, so the button stays in view
    // however long the list is.
    auto *bodyHost = new QWidget(this);
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(bodyHost);
    column->addWidget(scroll, 1);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_add = makeButton(QStringLiteral("＋ 添加店员"), QStringLiteral("staffAdd"), QColor(pal::purple700), this);
    connect(m_add, &QPushButton::clicked, this, [this] { spawnGuarded(addStaff()); });
    footer->addWidget(m_add);
    column->addLayout(footer);
    // render() uses both m_body and m_add, so it must not run before the two exist.
    render();
    // The first load waits for the event loop, which lets the creator connect to loaded() before
    // it can be emitted. With the page as context, the timer does nothing if the page is deleted
    // first.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadShopUsers()); });
}

QCoro::Task<> StaffPage::loadShopUsers()
{
    // Without a shop the page stays as it is and loaded() is not emitted.
    if (!m_env.hasShop())
        co_return;
    QPointer<StaffPage> self(this);
    // Set and drawn before the request, so the progress ring is already up while the answer is
    // awaited.
    m_loading = true;
    render();
    ScreenBusy busy(this, m_loading, [this] { render(); });
    try {
        StaffApi api(m_env.client);
        auto task = api.listShopUsers();
        const Json answer = co_await task;
        // The page may be destroyed during the wait; from here on the code touches its members, so
        // it must leave first.
        if (!self)
            co_return;
        // A null "list" is taken as no staff, while an object, string or number there is an error.
        // The check precedes the assignments, so a malformed answer leaves the previous list and
        // count in place.
        const Json &list = valueAt(answer, "list");
        if (!list.is_null() && !list.is_array())
            throw FormatError("list");
        m_staffList = list.is_array() ? list : Json::array();
        m_staffCount = countStaffUsers(m_staffList);
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("获取员工列表失败: "), error);
    }
    // The catch block does not return, so a failed load arrives here as well, and busy.end()
    // decides whether loaded() is emitted.
    if (!busy.end())
        co_return;
    emit loaded();
}

QCoro::Task<> StaffPage::addStaff()
{
    if (!m_env.hasShop())
        co_return;
    // render() disables the button at the limit, but this method is public and can be called
    // without it, so the limit is checked again. The number 4 in this text and in the dialog's
    // counter is written out and has to be changed along with kStaffLimit.
    if (m_staffCount >= kStaffLimit) {
        Overlay::toast(this, QStringLiteral("该门店店员数量已达上限（4人）"));
        co_return;
    }
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    QPointer<StaffPage> self(this);
    auto shown = overlay->showDialogFor<StaffFormResult>(new StaffFormDialog(std::nullopt, m_staffCount));
    const auto result = co_await shown;
    if (!result)
        co_return;
    overlay->showLoading(QStringLiteral("正在创建..."));
    try {
        // The dialog has already checked these values, so they are sent without a second
        // validation.
        Json body = {{"name", result->name.toStdString()}, {"phone", result->phone.toStdString()},
                     {"password", result->password.toStdString()}, {"password_confirm", result->confirm.toStdString()}};
        StaffApi api(m_env.client);
        auto task = api.createShopUser(std::move(body));
        co_await task;
        overlay->hideLoading();
        overlay->showToast(QStringLiteral("店员创建成功"));
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("创建异常: "), error, LoadingLayer::hidden);
        // A failed creation changes nothing in the list, so the reload is skipped.
        co_return;
    }
    // The page can disappear while the dialog is open or the request runs; the reload is only for
    // a page that still exists.
    if (self) {
        auto reload = self->loadShopUsers();
        co_await reload;
    }
}

// The record is taken by value because the flow outlives the click: a reload may replace
// m_staffList while the dialog is still open.
QCoro::Task<> StaffPage::editStaff(Json record)
{
    Overlay *overlay = Overlay::of(this);
    QPointer<StaffPage> self(this);
    auto shown = overlay->showDialogFor<StaffFormResult>(new StaffFormDialog(record, m_staffCount));
    const auto result = co_await shown;
    if (!result)
        co_return;
    const QString id = textFormOf(valueAt(record, "id")).value_or(QString());
    overlay->showLoading(QStringLiteral("正在更新..."));
    try {
        // Changes are measured against the record the row was built from, not against a newly
        // fetched one.
        Json body = staffUpdateBody(record, result->name, result->phone, result->password, result->confirm);
        StaffApi api(m_env.client);
        auto task = api.updateShopUser(id, std::move(body));
        co_await task;
        overlay->hideLoading();
        overlay->showToast(QStringLiteral("更新成功"));
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("更新异常: "), error, LoadingLayer::hidden);
        co_return;
    }
    if (self) {
        auto reload = self->loadShopUsers();
        co_await reload;
    }
}

// The request names only the account, not a wanted status, so the server decides the new state and
// the toast reports its answer.
QCoro::Task<> StaffPage::toggleStaffStatus(Json record)
{
    if (!m_env.hasShop())
        co_return;
    Overlay *overlay = Overlay::of(this);
    QPointer<StaffPage> self(this);
    overlay->showLoading(QStringLiteral("正在切换状态..."));
    try {
        StaffApi api(m_env.client);
        auto task = api.toggleShopUserStatus(textFormOf(valueAt(record, "id")).value_or(QString()));
        const Json answer = co_await task;
        overlay->hideLoading();
        QString status = textOrEmptyTrimmed(valueAt(answer, "status"));
        // An answer without a status still gets a toast, with "成功" in place of the status.
        if (status.isEmpty())
            status = QStringLiteral("成功");
        overlay->showToast(QStringLiteral("状态已切换为: ") + status);
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("请求异常: "), error, LoadingLayer::hidden);
        co_return;
    }
    if (self) {
        auto reload = self->loadShopUsers();
        co_await reload;
    }
}

QWidget *StaffPage::buildRow(const Json &record)
{
    // Only this exact text marks an account as disabled; a missing or different status is drawn as
    // enabled.
    const bool disabled = textOrEmptyTrimmed(valueAt(record, "status")) == QStringLiteral("禁用");
    const QString name = textOrEmptyTrimmed(valueAt(record, "name"));
    // Created without a parent; render() adds it to the card's layout, which takes it over.
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("staffRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    // The avatar shows the first character of the name, or "员" when there is none.
    auto *avatar = new QLabel(name.isEmpty() ? QStringLiteral("员") : name.left(1), row);
    avatar->setFixedSize(wpx(36), wpx(36));
    avatar->setAlignment(Qt::AlignCenter);
    // The radius is half the side, 18 against 36 before scaling, which turns the square into a
    // circle.
    avatar->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:%2px;font-weight:700;")
                              .arg(disabled ? QString(pal::grey500) : QString(pal::blue700)).arg(wpx(18)));
    line->addWidget(avatar);
    line->addSpacing(wpx(8));
    auto *nameLabel = new QLabel(valueAt(record, "name").is_null() ? QStringLiteral("未设置姓名") : (name.isEmpty() ? QStringLiteral("未设置姓名") : name), row);
    nameLabel->setObjectName(QStringLiteral("staffName"));
    // Plain text keeps QLabel from interpreting a name that contains markup.
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setStyleSheet(QStringLiteral("font-weight:700;font-size:%1px;color:%2;").arg(sppx(15))
                                 .arg(disabled ? QString(pal::grey500) : QString(pal::grey900)));
    line->addWidget(nameLabel);
    line->addSpacing(8);
    // Roles other than "admin" get the "店员" tag, even those countStaffUsers() leaves out.
    const bool admin = textOrEmptyTrimmed(valueAt(record, "role")) == QLatin1String("admin");
    line->addWidget(admin ? makeTag(QStringLiteral("店长"), QColor(pal::purple700A10), QColor(pal::purple700), row)
                          : makeTag(QStringLiteral("店员"), QColor(pal::blue700A10), QColor(pal::blue700), row));
    if (disabled) {
        line->addSpacing(8);
        auto *tag = makeTag(QStringLiteral("已禁用"), QColor(pal::red50), QColor(pal::red700), row);
        tag->setObjectName(QStringLiteral("staffDisabledTag"));
        line->addWidget(tag);
    }
    line->addStretch(1);
    const QString phone = textOrEmptyTrimmed(valueAt(record, "phone"));
    auto *phoneLabel = new QLabel(phone.isEmpty() ? QStringLiteral("-") : phone, row);
    phoneLabel->setTextFormat(Qt::PlainText);
    phoneLabel->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(13)));
    line->addWidget(phoneLabel);
    line->addSpacing(wpx(16));
    auto *edit = makeButton(QStringLiteral("✎ 编辑"), QStringLiteral("staffEdit"), std::nullopt, row);
    auto *toggle = makeButton(disabled ? QStringLiteral("启用账号") : QStringLiteral("禁用账号"), QStringLiteral("staffToggle"),
                              std::nullopt, row);
    // Recolours the button by replacing teal800 in the style makeButton() gave it. If that style
    // stops using this colour, the replacement finds nothing and the button keeps its default
    // look.
    toggle->setStyleSheet(toggle->styleSheet().replace(QString(pal::teal800), disabled ? QString(pal::green700) : QString(pal::orange800)));
    // Both handlers capture a copy of the record, since a reference into m_staffList would dangle
    // after the next load.
    connect(edit, &QPushButton::clicked, this, [this, record] { spawnGuarded(editStaff(record)); });
    connect(toggle, &QPushButton::clicked, this, [this, record] { spawnGuarded(toggleStaffStatus(record)); });
    line->addWidget(edit);
    line->addSpacing(12);
    line->addWidget(toggle);
    return row;
}

void StaffPage::render()
{
    // Each call starts from an empty body, so no pointer to a row or label may be kept between
    // calls.
    clearLayout(m_body);
    // Settled before the early returns below, so the button follows the last known count during
    // loading too: 3 leaves it enabled, 4 or more disables it.
    const bool full = m_staffCount >= kStaffLimit;
    m_add->setText(full ? QStringLiteral("店员已达上限") : QStringLiteral("＋ 添加店员"));
    m_add->setEnabled(!full);
    if (m_loading) {
        auto *ring = new ProgressRing(wpx(32), QColor(pal::purple700));
        ring->setObjectName(QStringLiteral("staffLoading"));
        m_body->addWidget(ring, 0, Qt::AlignCenter);
        return;
    }
    if (m_staffList.empty()) {
        auto *icon = new QLabel(QStringLiteral("员"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet("font-size:%1px;color:@grey400;"_qss.arg(sppx(56)));
        m_body->addStretch(1);
        m_body->addWidget(icon);
        m_body->addWidget(makeHint(QStringLiteral("暂无店员数据"), QStringLiteral("staffEmpty")));
        m_body->addStretch(1);
        return;
    }
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("staffCard"));
    // The selector names the card, so its background and corners do not spread to the rows inside.
    card->setStyleSheet(QStringLiteral("#staffCard{background:white;border-radius:12px;}"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bool first = true;
    for (const Json &record : m_staffList) {
        // A line goes before each row but the first, so three rows get two dividers.
        if (!first) {
            auto *divider = new QFrame(card);
            divider->setFixedHeight(1);
            divider->setStyleSheet("background:@grey200;"_qss);
            rows->addWidget(divider);
        }
        first = false;
        rows->addWidget(buildRow(record));
    }
    m_body->addWidget(card);
    // The stretch takes the spare height and keeps a short card at the top.
    m_body->addStretch(1);
}
