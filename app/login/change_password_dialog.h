#pragma once
// Lets the logged-in user change the login password; shown by the personal page as a dialog of
// the overlay, it closes itself after a successful change.

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class PosTextField;
class QPushButton;
class AuthApi;
class TextController;

// What is wrong with the typed passwords, or none. Passwords are never altered: blanks count
// only when the new password is nothing but blanks.
std::optional<QString> changePasswordProblem(const QString &newPassword, const QString &confirmation);

class ChangePasswordDialog : public QWidget {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(AuthApi &api, QWidget *parent = nullptr);

    void submitChangePassword();
    bool isBusy() const { return m_busy; }

private:
    QCoro::Task<> runSubmit();

    AuthApi &m_api;
    bool m_busy = false;
    TextController *m_currentPasswordController = nullptr;
    TextController *m_newPasswordController = nullptr;
    TextController *m_confirmPasswordController = nullptr;
    QPushButton *m_submit = nullptr;
};
