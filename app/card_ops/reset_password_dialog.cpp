/*
 * Sets a new card password against a code sent to the client. The dialog checks only form: a code
 * is present, the password is long enough and both entries agree; whether the code is right is
 * left to the server call. The code button and the submit are independent, so a code received
 * earlier can be entered without requesting one here. Success closes the dialog, while an
 * exception only shows a message, so that the entries can be corrected and sent again.
 */
#include "card_ops/reset_password_dialog.h"

#include "card_ops/owner_code_button.h"
#include "core/error_handlers.h"
#include "members/card_service.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ResetCardPasswordDialog::ResetCardPasswordDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("resetCardPasswordDialog"), QStringLiteral("重置支付密码"),
                     pal::blueGrey900, 420, parent),
      m_client(std::move(client)), m_card(std::move(card)), m_code(secret()), m_password(secret()),
      m_confirmation(secret())
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("resetCardBox"));
    // Makes the widget paint the background from its style sheet. The selector names the box by
    // its id, so the labels inside don't take on the same background.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#resetCardBox{background:@blueGrey50;border-radius:8px;}"_qss);
    auto *boxLayout = new QVBoxLayout(box);
    auto *name = plainLabel(m_client.name, box, "font-weight:bold;color:@blueGrey900;"_qss);
    name->setObjectName(QStringLiteral("resetClientName"));
    boxLayout->addWidget(name);
    auto *number = plainLabel(QStringLiteral("卡号: ") + m_card.number, box, "color:@blueGrey500;"_qss);
    number->setObjectName(QStringLiteral("resetCardNumber"));
    boxLayout->addWidget(number);
    body()->addWidget(box);

    auto *codeRow = new QHBoxLayout;
    auto *codeColumn = new QVBoxLayout;
    // The stretch gives the code field all the width that the button beside it doesn't need.
    codeRow->addLayout(codeColumn, 1);
    body()->addLayout(codeRow);
    setColumn(codeColumn);
    // The code is read aloud by the customer and shown as typed; only the passwords are hidden.
    m_codeField = addField(QStringLiteral("短信验证码"), m_code, QStringLiteral("请输入6位验证码"), QStringLiteral("resetCode"),
                           false, false);
    // The hints only steer an on-screen keyboard or input method; they don't reject letters from a
    // hardware keyboard.
    m_codeField->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    // Back to the full width, so the password fields go below the code row and not into its narrow
    // column.
    setColumn(body());
    // The recipient is named by the client's id, not by a number typed here. The callback lets the
    // button ask whether this dialog is still open.
    m_codeButton = new OwnerCodeButton(m_env, CodeRecipient::client(m_client.id),
                                       QStringLiteral("验证码已发送至注册手机"), [this] { return !isClosed(); }, this);
    // Bottom alignment puts the button level with the input and not with the caption above it.
    codeRow->addWidget(m_codeButton, 0, Qt::AlignBottom);

    m_passwordField = addField(QStringLiteral("设置新密码"), m_password, QStringLiteral("请输入6位及以上数字密码"),
                               QStringLiteral("resetPassword"), true, false);
    m_confirmField = addField(QStringLiteral("确认新密码"), m_confirmation, QStringLiteral("请再次输入新密码"),
                              QStringLiteral("resetConfirmation"), true, false);
    // ImhSensitiveData asks the input method not to store what is typed in its dictionary, which
    // matters for passwords and not for the one-time code.
    for (PosTextField *field : {m_passwordField, m_confirmField})
        field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    m_submit = addSubmit(QStringLiteral("确认重置密码"), pal::blue700, QStringLiteral("resetSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitPasswordReset()); });
}

QCoro::Task<bool> ResetCardPasswordDialog::open(QWidget *host, CardOpsEnv env, Client client, MemberCard card)
{
    auto *dialog = new ResetCardPasswordDialog(std::move(env), std::move(client), std::move(card));
    return run(host, dialog, QStringLiteral("reset_card_password"));
}

// The checks run from the top field down and each shows only its own message, so the cashier
// corrects one thing at a time.
QCoro::Task<> ResetCardPasswordDialog::submitPasswordReset()
{
    if (m_busy)
        co_return;
    // Trimmed because a blank around a code that is read out and typed is a slip.
    const QString code = m_code->text().trimmed();
    // The password goes as typed: blanks are part of it.
    const QString password = m_password->text();
    if (code.isEmpty()) {
        Overlay::toast(this, QStringLiteral("请输入验证码"));
        co_return;
    }
    // Counts characters of every kind: "12345" is refused, while "12345" with a blank after it has
    // six and passes.
    if (password.size() < 6) {
        Overlay::toast(this, QStringLiteral("密码长度至少6位"));
        co_return;
    }
    if (password != m_confirmation->text()) {
        Overlay::toast(this, QStringLiteral("两次输入的密码不一致"));
        co_return;
    }
    if (!m_env.shop || !m_env.shop->value())
        co_return;
    // After the co_await the dialog may be gone, so from there on only these two guarded pointers
    // are used, not the members.
    QPointer<ResetCardPasswordDialog> self(this);
    QPointer<Overlay> overlay = this->overlay();
    // Begun only after the last check, so the early returns above have no loading layer to take
    // down.
    beginRequest(m_submit, QStringLiteral("正在重置密码..."));
    try {
        CardService service(m_env.client);
        auto resetting = service.resetCardPassword(m_card.id, password, code);
        co_await resetting;
        // The loading layer goes before the toast. This is done even if the dialog was destroyed,
        // since the password has been changed all the same.
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("密码重置成功"));
        }
        if (self)
            self->finish(true);
    } catch (...) {
        showFailure(overlay, QStringLiteral("请求失败: "), std::current_exception(), LoadingLayer::hidden);
    }
    // Reached after success and failure alike, to match beginRequest().
    if (self)
        self->endRequest(self->m_submit);
}
