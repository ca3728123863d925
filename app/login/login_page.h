/*
 * Declares the widget that holds two login modes, tracked by m_mode, and shares one AuthNotifier
 * and one LoginDiagnostics with its owner. Many public actions return void and have a private run
 * counterpart that is a coroutine, so a caller gets no result or completion signal from the public
 * call. The widget pointers start null, and the flags hold what has to persist between events.
 */
#pragma once
// The full-window login page: phone and password or a QR code, then the shop choice, and the
// till's self-help tools for support (diagnostic log, login failure summary, local wipe).

#include "server/auth_state.h"
#include "login/qr_login_panel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class AuthNotifier;
class LoginDiagnostics;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

enum class LoginMode { password, scan };

class LoginPage : public QWidget {
    Q_OBJECT
public:
    // The page the root page shows while there is no session with a current shop.
    LoginPage(AuthNotifier &auth, LoginDiagnostics &diagnostics,
              std::shared_ptr<PanelClock> qrClock = PanelClock::system(), QWidget *parent = nullptr);
    // Both references taken by the constructor are stored, not copied, so the notifier and the
    // diagnostics object must outlive the page.
    ~LoginPage() override;

    LoginMode mode() const { return m_mode; }
    void setMode(LoginMode mode);
    // Can return null: the panel is held through a QPointer, which clears itself when the panel is
    // destroyed. Check the result on every use.
    QrLoginPanel *qrPanel() const { return m_qrPanel; }

    void submitPasswordLogin();
    void showShopPicker(QList<Shop> shops);
    void onQrLoginConfirmed();
    void showDiagLogViewer();
    void copyLoginDiagnostics();
    void confirmClearLocalCache();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> runLoadRememberedAccount();
    QCoro::Task<> runSubmitPasswordLogin();
    // The list is taken by value so that the coroutine frame owns its copy; a reference could
    // dangle once the coroutine suspends.
    QCoro::Task<> runShowShopPicker(QList<Shop> shops);
    QCoro::Task<> runEnterChosenShop(Shop shop);
    QCoro::Task<> runShowDiagLogViewer();
    QCoro::Task<> runCopyLoginDiagnostics();
    QCoro::Task<> runConfirmClearLocalCache();

    QWidget *buildBrandingPanel();
    QWidget *buildCard();
    QWidget *buildPasswordForm();
    void onAuthChanged();
    void updateTabs(bool animate);
    void placeHelp();

    AuthNotifier &m_auth;
    LoginDiagnostics &m_diagnostics;
    // Shared ownership keeps the timer source alive for as long as the page or another holder
    // needs it.
    std::shared_ptr<PanelClock> m_qrClock;

    LoginMode m_mode = LoginMode::password;
    bool m_obscurePassword = true;
    bool m_clearingCache = false;
    bool m_copyingDiagnostics = false;
    bool m_showDiagTools = false;

    QWidget *m_tabTrack = nullptr;
    QWidget *m_tabThumb = nullptr;
    QPushButton *m_passwordTab = nullptr;
    QPushButton *m_scanTab = nullptr;
    QStackedWidget *m_modeStack = nullptr;
    QWidget *m_passwordForm = nullptr;
    QWidget *m_scanHolder = nullptr;
    QVBoxLayout *m_scanLayout = nullptr;
    QPointer<QrLoginPanel> m_qrPanel;

    QLineEdit *m_phone = nullptr;
    QLineEdit *m_password = nullptr;
    QAction *m_visibility = nullptr;
    QCheckBox *m_remember = nullptr;
    QLabel *m_rememberText = nullptr;
    QPushButton *m_loginButton = nullptr;
    QWidget *m_loginBusy = nullptr;

    QWidget *m_helpColumn = nullptr;
    QPushButton *m_helpButton = nullptr;
    QWidget *m_tools = nullptr;
    QPushButton *m_viewLogButton = nullptr;
    QPushButton *m_copyLogButton = nullptr;
    QPushButton *m_clearCacheButton = nullptr;
};
