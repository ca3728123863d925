#pragma once
// The application's root page: the start placeholder, the login page or the home screen, chosen
// from the session; the relogin dialog while the session asks for one; the toast and dialog
// overlay; the session restore after the first frame; and the database close on window close.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class AppScope;
class AuthNotifier;
class Engine;
class LocalDatabase;
class Overlay;
class PanelClock;
class QStackedLayout;
class SessionServices;
class WindowManager;
struct AuthState;

// A plain page with a circular progress indicator in its centre.
// The limit of Qt's pixmap cache for the till (AppRoot sets it).
inline constexpr int kPixmapCacheKb = 2048;

class StartupPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit StartupPlaceholder(QWidget *parent = nullptr);
};

class AppRoot : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::chrono::milliseconds closeTimeout{3000};
        // Close, then snapshot; the database's own closeDatabase unless a test replaces it.
        std::function<void(LocalDatabase &)> closeDatabase;
        std::shared_ptr<PanelClock> qrClock; // the QR panel's timers; the system's when empty
        // Builds the home screen; the shell's HomeShell when empty.
        std::function<QWidget *(AppScope &, WindowManager &, QWidget *)> homeFactory;
    };

    // `onNextFrame` runs a callback once after the next painted frame.
    AppRoot(AppScope &scope, WindowManager &windowManager, std::function<void(std::function<void()>)> onNextFrame,
            Options options, QWidget *parent = nullptr);
    ~AppRoot() override;

    Overlay &overlay() const { return *m_overlay; }
    QWidget *currentPage() const;

    void onAuthChanged(const AuthState *previous, const AuthState &next);
    void onWindowClose();

private:
    void afterFirstFrame();
    void showPageFor(const AuthState &state);
    QCoro::Task<> runWindowClose();

    AppScope &m_scope;
    SessionServices &m_session;
    WindowManager &m_windowManager;
    Options m_options;
    Overlay *m_overlay = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    QPointer<QWidget> m_login;
    QPointer<QWidget> m_home;
    bool m_closing = false;
};

// What the start-up shows as the window's root widget.
QWidget *createRootPage(AppScope &scope, Engine &engine, QWidget *parent = nullptr);
