/*
 * Asks for the password again inside the running session, so the cashier can carry on or leave the
 * account. The constructor builds the form, fills in the phone and starts loading the remembered
 * account. Submitting sets m_busy, which refresh turns into disabled fields and a ring, then
 * awaits the relogin; a refusal unlocks the form, while success saves the account choice and
 * closes the dialog by its tag. Because the dialog can disappear during an await, the coroutines
 * copy what they need into locals or check a QPointer first. showReloginDialog is the way in and
 * allows one dialog at a time.
 */
#include "login/relogin_dialog.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "server/auth_notifier.h"
#include "login/login_icons.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Adjacent literals with the same suffix join into one string before the arg calls run, so %1 to
// %3 are filled across the whole sheet: radius, padding, font size.
QString reloginFieldStyle()
{
    return "QLineEdit { background: @greyL971_1; border: 1px solid @blueGreyL841; border-radius: %1px;"_qss
                          " padding: %2px; font-size: %3px; }"
                          "QLineEdit:focus { border: 2px solid @teal500; }"_qss
                          "QLineEdit:disabled { color: @greyL60; }"_qss
        .arg(px(8))
        .arg(px(7))
        .arg(sppx(15));
}

} // namespace

ReloginDialog::ReloginDialog(AuthNotifier &auth, QWidget *parent) : QWidget(parent), m_auth(auth)
{
    setObjectName(QStringLiteral("reloginDialog"));
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("reloginCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The field style is set on the card, and child widgets inherit it, so both inputs are covered
    // without a sheet of their own.
    card->setStyleSheet(QStringLiteral("#reloginCard { background: white; border-radius: %1px; }").arg(px(16)) + reloginFieldStyle());
    card->setFixedWidth(px(400));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(px(24), px(22), px(24), px(20));
    column->setSpacing(px(10));

    auto *titleRow = new QHBoxLayout;
    auto *icon = wrappedLabel(QString(), card,
                              "background: @orange50; border-radius: %1px;"_qss.arg(px(8)));
    icon->setPixmap(lineIcon(LineIcon::lock, QColor(pal::orange800)).pixmap(px(22), px(22)));
    icon->setFixedSize(px(36), px(36));
    icon->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(icon);
    titleRow->addWidget(wrappedLabel(QStringLiteral("登录已过期"), card,
                                     QStringLiteral("font-weight: bold; font-size: %1px;").arg(sppx(19))),
                        1);
    column->addLayout(titleRow);
    column->addWidget(wrappedLabel(QStringLiteral("出于安全考虑，请重新验证身份。登录后将回到当前门店，未提交的操作会保留。"),
                                   card, "color: @greyL40; font-size: %1px;"_qss.arg(sppx(13))));

    const QString labelStyle = "color: @greyL27; font-size: %1px;"_qss.arg(sppx(13));
    column->addWidget(wrappedLabel(QStringLiteral("手机号"), card, labelStyle));
    m_phoneController = new TextController(this);
    m_passwordController = new TextController(this);
    PosTextFieldOptions phoneOptions;
    phoneOptions.placeholder = QStringLiteral("请输入手机号");
    phoneOptions.keyboardType = KeyboardKind::Phone;
    m_phone = new PosTextField(m_phoneController, phoneOptions, card);
    m_phone->setObjectName(QStringLiteral("reloginPhoneField"));
    m_phone->lineEdit()->setObjectName(QStringLiteral("reloginPhone"));
    m_phone->lineEdit()->addAction(lineIcon(LineIcon::phone), QLineEdit::LeadingPosition);
    column->addWidget(m_phone);
    column->addWidget(wrappedLabel(QStringLiteral("密码"), card, labelStyle));
    PosTextFieldOptions passwordOptions;
    passwordOptions.placeholder = QStringLiteral("请输入密码");
    passwordOptions.obscureText = m_obscurePassword;
    m_password = new PosTextField(m_passwordController, passwordOptions, card);
    m_password->setObjectName(QStringLiteral("reloginPasswordField"));
    QLineEdit *passwordEdit = m_password->lineEdit();
    passwordEdit->setObjectName(QStringLiteral("reloginPassword"));
    passwordEdit->addAction(lineIcon(LineIcon::lock), QLineEdit::LeadingPosition);
    auto *visibility = passwordEdit->addAction(lineIcon(LineIcon::eyeOff), QLineEdit::TrailingPosition);
    visibility->setObjectName(QStringLiteral("reloginPasswordVisibility"));
    // The flag, the echo mode and the icon change together; the slashed eye goes with hidden text.
    connect(visibility, &QAction::triggered, this, [this, visibility, passwordEdit] {
        m_obscurePassword = !m_obscurePassword;
        passwordEdit->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
        visibility->setIcon(lineIcon(m_obscurePassword ? LineIcon::eyeOff : LineIcon::eye));
    });
    column->addWidget(m_password);
    // Enter in the phone field moves on to the password, and Enter there submits through the same
    // guarded path as the button.
    m_phone->onSubmitted = [this](const QString &) { m_password->setFocus(); };
    m_password->onSubmitted = [this](const QString &) { submitRelogin(); };

    m_error = wrappedLabel(QString(), card, "color: @red700; font-size: %1px;"_qss.arg(sppx(13)));
    m_error->setObjectName(QStringLiteral("reloginError"));
    m_error->hide();
    column->addWidget(m_error);

    auto *rememberRow = new QHBoxLayout;
    m_remember = new PosCheckBox(QString(), card);
    m_remember->setObjectName(QStringLiteral("reloginRememberMe"));
    m_rememberText = wrappedLabel(QStringLiteral("记住我一周（7 天内免登录）"), card,
                                  "color: @greyL33; font-size: %1px;"_qss.arg(sppx(13)));
    // The check box has no text of its own, so clicks on this separate label are passed to it by
    // eventFilter.
    m_rememberText->installEventFilter(this);
    rememberRow->addWidget(m_remember);
    rememberRow->addWidget(m_rememberText, 1);
    column->addLayout(rememberRow);

    m_submit = new QPushButton(QStringLiteral("重新登录并继续"), card);
    m_submit->setObjectName(QStringLiteral("reloginSubmit"));
    m_submit->setFixedHeight(px(44));
    m_submit->setStyleSheet("QPushButton { background: @teal500; color: white; border-radius: %1px;"_qss
                                           " font-weight: bold; font-size: %2px; }"
                                           "QPushButton:disabled { background: @teal200; }"_qss
                                .arg(px(10))
                                .arg(sppx(15)));
    // The ring sits in a layout inside the button, and refresh blanks the caption whenever the
    // ring is visible so that they do not overlap.
    auto *busyLayout = new QHBoxLayout(m_submit);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    auto *ring = new ProgressRing(px(22), Qt::white, m_submit);
    ring->setObjectName(QStringLiteral("reloginBusyRing"));
    busyLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_submitBusy = ring;
    connect(m_submit, &QPushButton::clicked, this, &ReloginDialog::submitRelogin);
    column->addWidget(m_submit);

    m_leave = new QPushButton(QStringLiteral("退出当前账号"), card);
    m_leave->setObjectName(QStringLiteral("reloginLeave"));
    m_leave->setFlat(true);
    m_leave->setStyleSheet("QPushButton { color: @greyL47; border: none; }"_qss);
    connect(m_leave, &QPushButton::clicked, this, &ReloginDialog::leaveRelogin);
    column->addWidget(m_leave, 0, Qt::AlignHCenter);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DialogFrame(card, this));
    // The frame's scroll area paints its content square; the card paints its own rounded white.
    card->setAutoFillBackground(false);

    // The submit button also depends on the notifier's busy state, so it has to be updated on
    // changes made outside this dialog.
    connect(&m_auth, &AuthNotifier::changed, this, [this] { refresh(); });
    // Filled before the remembered account is loaded, which gives the session's own phone
    // priority: runLoadAccount writes only into an empty field.
    if (const auto &session = m_auth.state().loginResult)
        m_phoneController->setText(session->user.phone);
    refresh();
    spawnGuarded(runLoadAccount());
}

QString ReloginDialog::errorShown() const
{
    // isHidden reports the label's own hide and show state. isVisible would also be false whenever
    // a parent is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

bool ReloginDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rememberText && event->type() == QEvent::MouseButtonRelease) {
        // The label is not disabled with the check box, so the busy state must be tested here as
        // well.
        if (!m_busy)
            m_remember->setChecked(!m_remember->isChecked());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Derives the state of the controls from m_busy, so call it after each change of that flag. The
// submit button is stricter and also waits for work the notifier is doing elsewhere.
void ReloginDialog::refresh()
{
    m_phone->setEnabledField(!m_busy);
    m_password->setEnabledField(!m_busy);
    m_remember->setEnabled(!m_busy);
    m_leave->setEnabled(!m_busy);
    m_submit->setEnabled(!m_busy && !m_auth.state().busy);
    m_submit->setText(m_busy ? QString() : QStringLiteral("重新登录并继续"));
    m_submitBusy->setVisible(m_busy);
}

// A convenience only: with no saved account the form stays as it is, and an error is logged
// without being shown.
QCoro::Task<> ReloginDialog::runLoadAccount()
{
    QPointer<ReloginDialog> self(this);
    try {
        auto loading = m_auth.loadRememberedAccount();
        const auto account = co_await loading;
        if (!self || !account)
            co_return;
        // Checked after the await, so a phone typed in the meantime is not overwritten.
        if (m_phoneController->text().isEmpty())
            m_phoneController->setText(account->phone);
        // A saved account means the cashier chose to be remembered before, so the box starts
        // ticked.
        m_remember->setChecked(true);
    } catch (...) {
        debugConsole(QStringLiteral("relogin load saved account failed: ") + exceptionText(std::current_exception()));
    }
}

void ReloginDialog::submitRelogin()
{
    // A second submit while one is running is dropped, not queued.
    if (!m_busy)
        spawnGuarded(runSubmit());
}

QCoro::Task<> ReloginDialog::runSubmit()
{
    // A successful relogin closes this dialog (the root page closes it by its tag).
    QPointer<ReloginDialog> self(this);
    // Taken as a local because m_auth cannot be read through this once the dialog has been
    // destroyed, and the notifier is still needed after the await.
    AuthNotifier &auth = m_auth;
    const QString phone = m_phoneController->text().trimmed();
    const QString password = m_passwordController->text(); // sent exactly as typed
    // Only the phone is trimmed, so a phone of blanks counts as missing while a password of blanks
    // is sent.
    if (phone.isEmpty() || password.isEmpty()) {
        m_error->setText(QStringLiteral("请填写手机号与密码"));
        m_error->show();
        co_return;
    }
    // Read before the await, so the saved choice is the one that was submitted.
    const bool rememberMe = m_remember->isChecked();
    m_busy = true;
    m_error->hide();
    refresh();
    // Looked up while the dialog still exists; afterwards there may be no widget left to start
    // from.
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在重新验证身份..."));
    // Two kinds of failure are kept apart: a returned text is a refusal to show to the cashier, an
    // exception is an error that is also passed on. An empty value means success.
    std::optional<QString> failure;
    try {
        auto loggingIn = auth.relogin(phone, password, rememberMe);
        failure = co_await loggingIn;
    } catch (...) {
        // Back to a dialog that can be used again; the error itself goes on to the handler.
        if (overlay)
            overlay->hideLoading();
        if (self) {
            m_busy = false;
            m_error->setText(errorText(std::current_exception()));
            m_error->show();
            refresh();
        } else {
            showFailure(overlay, QString(), std::current_exception());
        }
        throw;
    }
    if (overlay)
        overlay->hideLoading();
    if (!failure) {
        const QString failurePrefix = QStringLiteral("relogin save account failed: ");
        // Runs for both choices, with rememberMe passed along, and only after a successful login,
        // so a mistyped phone is not saved.
        auto saving = auth.saveRememberedAccount(phone, rememberMe, failurePrefix);
        co_await saving;
        if (overlay) {
            overlay->dismissByTag(kReloginDialogTag);
            overlay->showToast(QStringLiteral("已恢复登录"));
        }
        co_return;
    }
    // The message goes into the form only if the dialog exists and a relogin is still needed.
    // Otherwise the form no longer matters and a toast carries the text.
    if (self && auth.state().needsRelogin) {
        m_busy = false;
        m_error->setText(*failure);
        m_error->show();
        refresh();
    } else if (overlay) {
        overlay->showToast(*failure);
    }
}

// Ignored during a submit, so leaving cannot end the session while a relogin for it is under way.
void ReloginDialog::leaveRelogin()
{
    if (!m_busy)
        spawnGuarded(runLeave());
}

QCoro::Task<> ReloginDialog::runLeave()
{
    // Copied out before the dialog is dismissed, because no member may be used after that point.
    AuthNotifier &auth = m_auth;
    if (auto *overlay = Overlay::of(this))
        overlay->dismissByTag(kReloginDialogTag);
    // This dialog is gone from here on.
    auto expiring = auth.expireSession();
    co_await expiring;
}

namespace {

// Takes the options by value so they live in the coroutine frame for as long as the dialog is
// awaited.
QCoro::Task<> runReloginDialog(Overlay *overlay, QWidget *content, DialogOptions options)
{
    auto shown = overlay->showDialog(content, std::move(options));
    co_await shown;
}

} // namespace

void showReloginDialog(Overlay &overlay, AuthNotifier &auth)
{
    // Repeated requests while the dialog is up do nothing, which keeps what the cashier has
    // already typed.
    if (overlay.isShown(kReloginDialogTag))
        return;
    DialogOptions options;
    options.tag = kReloginDialogTag;
    // Neither a tap outside nor Escape closes the dialog, so the cashier has to log in again or
    // leave the account.
    options.dismissOnBackgroundTap = false;
    options.dismissOnEscape = false;
    spawnGuarded(runReloginDialog(&overlay, new ReloginDialog(auth), std::move(options)));
}
