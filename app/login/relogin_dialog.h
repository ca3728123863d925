#pragma once
// Asked over whatever screen is open when the server refuses the session during work: the phone
// number and password again, then a fresh session on the same shop, keeping the open pages.

#include <QCoro/QCoroTask>
#include <QWidget>

class AuthNotifier;
class Overlay;
class QCheckBox;
class PosTextField;
class QLabel;
class QPushButton;
class TextController;

inline const QString kReloginDialogTag = QStringLiteral("velk_relogin_dialog");

class ReloginDialog : public QWidget {
    Q_OBJECT
public:
    explicit ReloginDialog(AuthNotifier &auth, QWidget *parent = nullptr);

    void submitRelogin();
    void leaveRelogin();

    bool isBusy() const { return m_busy; }
    QString errorShown() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> runLoadAccount();
    QCoro::Task<> runSubmit();
    QCoro::Task<> runLeave();
    void refresh();

    AuthNotifier &m_auth;
    bool m_busy = false;
    bool m_obscurePassword = true;

    TextController *m_phoneController = nullptr;
    TextController *m_passwordController = nullptr;
    PosTextField *m_phone = nullptr;
    PosTextField *m_password = nullptr;
    QLabel *m_error = nullptr;
    QCheckBox *m_remember = nullptr;
    QLabel *m_rememberText = nullptr;
    QPushButton *m_submit = nullptr;
    QWidget *m_submitBusy = nullptr;
    QPushButton *m_leave = nullptr;
};

// Shows the relogin dialog under its tag unless one is shown already; it cannot be closed by a
// tap outside or the back key.
void showReloginDialog(Overlay &overlay, AuthNotifier &auth);
