/*
 * Fills the personal page's dependencies with callbacks into the session, the dialogs, the updater
 * and the customer display. The password, logout and display callbacks look the session up through
 * a weak pointer when they run and allow for it being gone, so an open page does not keep it alive
 * through them. Update, reinstall and display launch are coroutines started through spawnGuarded,
 * while logout hands its task back to the page.
 */
#include "app/profile_page_wiring.h"

#include "admin/sms_dialogs.h"
#include "app/app_scope.h"
#include "backoffice/backoffice_env.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/package_info.h"
#include "customer_display/display_launch.h"
#include "customer_display/display_messages.h"
#include "embedding/multi_window.h"
#include "login/change_password_dialog.h"
#include "login/logout_feedback.h"
#include "personal/gpu_config.h"
#include "personal/profile_page.h"
#include "server/auth_notifier.h"
#include "server/current_shop_provider.h"
#include "ui/overlay.h"
#include "update/app_updater.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The update row is the manual check: busy, current, a check that could not ask the feed, or
// the offer.
QCoro::Task<> checkForUpdateFromPage(QPointer<QWidget> page)
{
    // The overlay is resolved before the first suspension; if the page is already gone, the check
    // gets null instead of a dangling widget.
    QCoro::Task<ManualCheckResult> checking = checkForUpdateManually(page ? Overlay::of(page) : nullptr);
    co_await std::move(checking);
}

QCoro::Task<> reinstallFromPage(QPointer<QWidget> page)
{
    QCoro::Task<ReinstallResult> running = reinstallFromWeb(page ? Overlay::of(page) : nullptr);
    co_await std::move(running);
}

} // namespace

AdminEnv adminEnvOf(AppScope &scope)
{
    AdminEnv admin;
    AppScope *s = &scope;
    // Asks the scope on each call, so a session set later is found; the shop pointer below is
    // fixed when this function runs. The scope must outlive the returned value.
    admin.client = [s]() -> ApiClient * { return s->session ? &s->session->apiClient() : nullptr; };
    admin.shop = scope.session ? &scope.session->currentShop() : nullptr;
    admin.versions = scope.dataVersions.get();
    admin.catalogue = scope.catalogue.get();
    admin.elder = &scope.elderMode();
    return admin;
}

QWidget *createProfilePage(AppScope &scope)
{
    std::shared_ptr<SessionServices> session = scope.session;
    std::weak_ptr<SessionServices> weakSession = session;
    std::shared_ptr<CustomerDisplay> display = scope.customerDisplay;

    auto gpu = std::make_shared<GpuConfig>();
    ProfilePageDeps deps;
    deps.auth = session ? &session->auth() : nullptr;
    deps.currentShop = session ? &session->currentShop() : nullptr;
    deps.elderMode = &scope.elderMode();
    deps.dynamicSort = &scope.collectDynamicSort();
    deps.version = [] { return packageInfo().version; };
    deps.gpu = gpu;
    if (session) {
        deps.createChangePasswordDialog = [weakSession]() -> QWidget * {
            auto live = weakSession.lock();
            return live ? new ChangePasswordDialog(live->authApi()) : nullptr;
        };
        // A lambda's captures are not part of its coroutine's frame, so weakSession is read before
        // the first suspension; the local live is in the frame and holds the services until the
        // logout has ended.
        deps.logout = [weakSession](QWidget *page) -> QCoro::Task<> {
            auto live = weakSession.lock();
            if (!live)
                co_return;
            QCoro::Task<> running = logoutWithFeedback(*live, Overlay::of(page));
            co_await std::move(running);
        };
    }
    AdminEnv admin = adminEnvOf(scope);
    deps.openSmsLog = [admin](QWidget *page) { openSmsLogDialog(page, admin); };
    deps.openSmsSettings = [admin](QWidget *page) { openSmsSettingsDialog(page, admin); };
    deps.checkForUpdate = [](QWidget *page) { spawnGuarded(checkForUpdateFromPage(page)); };
    deps.reinstall = [](QWidget *page) { spawnGuarded(reinstallFromPage(page)); };
    deps.launchCustomerDisplay = [weakSession, display](QWidget *page) {
        // Static, because the launch may still be using its address after this lambda has
        // returned.
        static SystemScreenList screens;
        CustomerDisplayLaunchEnv env;
        env.display = display.get();
        env.multiWindow = &MultiWindow::instance();
        env.screens = &screens;
        // Read at launch, so the display gets the shop that is current at that moment.
        if (auto live = weakSession.lock())
            env.shop = live->currentShop().value();
        spawnGuarded(launchCustomerDisplay(page, env));
    };
    auto *page = new ProfilePage(std::move(deps));
    // A restart closes this window the ordinary way: the database is closed and its snapshot
    // written before the process ends.
    QPointer<QWidget> pagePtr(page);
    // This callback can outlive the page, so it holds a guarded pointer that turns null with it;
    // the event loop is then ended directly.
    gpu->hooks().closeApplication = [pagePtr] {
        if (pagePtr && pagePtr->window())
            pagePtr->window()->close();
        else
            QCoreApplication::exit(0);
    };
    return page;
}
