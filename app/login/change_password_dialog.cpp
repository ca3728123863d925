/*
 * Builds a form with three hidden password inputs in a white card and sends the change to the
 * server. The confirm button leads to submitChangePassword, which starts the coroutine runSubmit
 * unless one is already under way. runSubmit checks the input with changePasswordProblem before it
 * sends anything, then marks the dialog busy until the request returns. Dialog and overlay may
 * each vanish during that wait, so it holds guarded pointers to them and tests these before using
 * either again.
 */
#include "login/change_password_dialog.h"

#include "core/error_handlers.h"
#include "server/auth_api.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<QString> changePasswordProblem(const QString &newPassword, const QString &confirmation)
{
    // Only the test trims. A password of two blanks is refused, while " ab " passes and is later
    // sent with both its blanks.
    if (newPassword.trimmed().isEmpty())
        return QStringLiteral("新密码不能为空");
    // An exact comparison: "abc" and "abc " count as different, since a blank is part of the
    // password.
    if (newPassword != confirmation)
        return QStringLiteral("两次输入的新密码不一致");
    return std::nullopt;
}

// The api is kept as a reference, so it must outlive the dialog.
ChangePasswordDialog::ChangePasswordDialog(AuthApi &api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("changePasswordDialog"));
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("changePasswordCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#changePasswordCard { background: white; border-radius: %1px; }"
                                       "QLineEdit { background: @greyL971_1; border: 1px solid @blueGreyL841; border-radius: %2px;"_qss
                                       " padding: %3px; }"
                                       "QLineEdit:focus { border: 2px solid @teal500; }"_qss
                            .arg(px(16))
                            .arg(px(8))
                            .arg(px(7)));
    card->setFixedWidth(px(380));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(px(24), px(22), px(24), px(18));
    column->setSpacing(px(8));
    auto *title = new QLabel(QStringLiteral("修改登录密码"), card);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px;").arg(sppx(18)));
    column->addWidget(title);

    // Adds a label and a hidden input below it, and returns the controller through which runSubmit
    // later reads the text. The controller belongs to the dialog, not to the card.
    auto field = [this, card, column](const QString &label, const QString &name) {
        auto *l = new QLabel(label, card);
        l->setStyleSheet("color: @greyL27;"_qss);
        column->addWidget(l);
        auto *controller = new TextController(this);
        PosTextFieldOptions options;
        options.obscureText = true;
        options.maxLines = 1;
        auto *input = new PosTextField(controller, options, card);
        input->setObjectName(name + QStringLiteral("Field"));
        input->lineEdit()->setObjectName(name);
        column->addWidget(input);
        return controller;
    };
    m_currentPasswordController = field(QStringLiteral("当前密码"), QStringLiteral("currentPassword"));
    m_newPasswordController = field(QStringLiteral("新密码"), QStringLiteral("newPassword"));
    m_confirmPasswordController = field(QStringLiteral("确认新密码"), QStringLiteral("confirmPassword"));

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"), card);
    cancel->setObjectName(QStringLiteral("changePasswordCancel"));
    cancel->setFlat(true);
    m_submit = new QPushButton(QStringLiteral("确认修改"), card);
    m_submit->setObjectName(QStringLiteral("changePasswordSubmit"));
    m_submit->setStyleSheet("QPushButton { background: @teal500; color: white; border-radius: %1px;"_qss
                                           " padding: %2px %3px; } QPushButton:disabled { background: @teal200; }"_qss
                                .arg(px(8))
                                .arg(px(6))
                                .arg(px(16)));
    actions->addWidget(cancel);
    actions->addWidget(m_submit);
    column->addSpacing(px(6));
    column->addLayout(actions);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DialogFrame(card, this));
    // The frame's scroll area paints its content square; the card paints its own rounded white.
    card->setAutoFillBackground(false);

    // The overlay is looked up at the click, because the dialog need not sit in one yet while it
    // is being constructed.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (auto *overlay = Overlay::of(this))
            overlay->dismissContaining(this);
    });
    connect(m_submit, &QPushButton::clicked, this, &ChangePasswordDialog::submitChangePassword);
}

void ChangePasswordDialog::submitChangePassword()
{
    // The disabled button stops a second click, but this method is public, so the flag has to stop
    // other callers as well.
    if (!m_busy)
        spawnGuarded(runSubmit());
}

QCoro::Task<> ChangePasswordDialog::runSubmit()
{
    QPointer<ChangePasswordDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    const QString current = m_currentPasswordController->text();
    const QString next = m_newPasswordController->text();
    // A refused form returns before the busy state is set, so there is nothing to undo and the
    // user can correct the input.
    if (const auto problem = changePasswordProblem(next, m_confirmPasswordController->text())) {
        if (overlay)
            overlay->showToast(*problem);
        co_return;
    }
    m_busy = true;
    m_submit->setEnabled(false);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在修改密码..."));
    // The exception is kept rather than handled in the catch block, so that one cleanup path
    // serves both outcomes and can still tell them apart.
    std::exception_ptr failure;
    try {
        auto changing = m_api.changePassword(current, next);
        co_await changing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The result is reported before the test of self: the user learns it even if the dialog
        // was closed meanwhile.
        showFailure(overlay, QStringLiteral("提交失败: "), failure, LoadingLayer::hidden);
    } else if (overlay) {
        overlay->hideLoading();
        overlay->showToast(QStringLiteral("修改成功"));
    }
    // The lines below touch members, which no longer exist if the dialog was destroyed during the
    // wait.
    if (!self)
        co_return;
    m_busy = false;
    m_submit->setEnabled(true);
    // Comes last, as it removes this dialog. After a failure the dialog stays open for another
    // try.
    if (!failure && overlay)
        overlay->dismissContaining(this);
}
