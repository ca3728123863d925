/*
 * Runs logout as two separate tasks: a server call that is started but not awaited, and the
 * session's own logout, which is awaited and decides whether the success toast or the failure is
 * shown.
 */
#include "login/logout_feedback.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "server/auth_api.h"
#include "server/auth_notifier.h"
#include "ui/failure.h"
#include "ui/overlay.h"

#include <QPointer>

namespace {

QCoro::Task<> tellServerLoggedOut(AuthApi &api)
{
    try {
        auto telling = api.logout();
        co_await telling;
    } catch (...) {
        debugConsole(QStringLiteral("logout request failed: ") + exceptionText(std::current_exception()));
    }
}

} // namespace

QCoro::Task<> logoutWithFeedback(SessionServices &session, Overlay *overlayPtr)
{
    // The overlay may be destroyed while the logout is suspended, so it is tested again after the
    // await instead of being used as a raw pointer.
    QPointer<Overlay> overlay = overlayPtr;
    if (overlay)
        overlay->showLoading(QStringLiteral("正在退出登录..."));
    // Tell the server while the token is still held; its answer, or its failure, does not matter.
    spawnGuarded(tellServerLoggedOut(session.authApi()));
    try {
        auto loggingOut = session.auth().logout();
        co_await loggingOut;
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("已退出登录"));
        }
    } catch (...) {
        showFailure(overlay, QStringLiteral("退出失败: "), std::current_exception(), LoadingLayer::hidden);
    }
}
