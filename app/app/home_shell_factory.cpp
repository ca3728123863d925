/*
 * Collects what the home shell needs from the scope and hands it over as pointers and callbacks.
 * The callbacks read the role and the conveyor state at the time of each call, while the pointers
 * are taken once here, so the objects behind them have to outlive the shell. The shell has no
 * watcher of its own for the role and the conveyor setting; the connections at the end call
 * refresh() for them.
 */
#include "app/home_shell_factory.h"

#include "app/app_scope.h"
#include "assistant/assistant_controller.h"
#include "assistant/assistant_scope.h"
#include "core/error_handlers.h"
#include "server/auth_notifier.h"
#include "server/auth_state.h"
#include "app/home_providers.h"
#include "app/home_shell.h"
#include "shelving/conveyor_keypad.h"
#include "shelving/conveyor_settings.h"
#include "shelving/shelf_assign_dialog.h"

#include <QToolButton>

QWidget *createHomeShell(AppScope &scope, WindowManager &windowManager, QWidget *parent)
{
    HomeNavigation &navigation = homeNavigation(scope);
    std::shared_ptr<SessionServices> session = scope.session;
    if (session) {
        // The reference stays valid after this function because scope.home owns the object.
        session->hooks().resetHomeTab = [&navigation] { navigation.tabIndex.set(0); };
    }
    // Weak, so that the role callback does not keep a discarded session alive.
    std::weak_ptr<SessionServices> weakSession = session;

    HomeShellDeps deps;
    deps.currentShop = session ? &session->currentShop() : nullptr;
    deps.elderMode = &scope.elderMode();
    deps.tabIndex = &navigation.tabIndex;
    deps.routeKey = &navigation.routeKey;
    deps.windowManager = &windowManager;
    deps.userRole = [weakSession]() -> QString {
        auto live = weakSession.lock();
        if (!live)
            return {};
        const AuthState &state = live->auth().state();
        // Without a login result the role is empty, which the shell treats as not admin.
        return state.loginResult ? state.loginResult->user.role : QString();
    };
    if (std::shared_ptr<AssistantServices> assistant = scope.assistant)
        deps.ensureAssistantSession = [assistant] { spawnGuarded(assistant->controller().ensureSession()); };
    if (ConveyorFloatEnabledNotifier *conveyor = scope.conveyorFloat.get()) {
        ShelfAssignDialog::setConveyorFloat(conveyor);
        setConveyorKeypadElderMode(&scope.elderMode());
        deps.conveyorFloatEnabled = [conveyor] { return conveyor->state(); };
        deps.conveyorButton = [](QWidget *parent) -> QWidget * { return createConveyorFloatingButton(parent); };
    }
    deps.pageEnv.scope = &scope;
    auto *shell = new HomeShell(std::move(deps), parent);
    if (ConveyorFloatEnabledNotifier *conveyor = scope.conveyorFloat.get())
        QObject::connect(conveyor, &ConveyorFloatEnabledNotifier::changed, shell, [shell] { shell->refresh(); });
    if (session) {
        QObject::connect(&session->auth(), &AuthNotifier::changed, shell,
                         [shell](const AuthState &previous, const AuthState &next) {
                             const auto role = [](const AuthState &s) {
                                 return s.loginResult ? s.loginResult->user.role : QString();
                             };
                             // A change of state that leaves the role alone needs no new pass; a
                             // login that goes from no role to admin does, as it adds a tab.
                             if (role(previous) != role(next))
                                 shell->refresh();
                         });
    }
    return shell;
}
