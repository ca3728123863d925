/*
 * Awaits a request its caller has prepared and turns a std::exception into a toast plus an empty
 * or false result, so callers test the result and need no catch.
 */
#include "orgs/org_requests.h"

#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"

QCoro::Task<std::optional<Json>> loadOrgJson(QPointer<Overlay> overlay, QCoro::Task<Json> request,
                                             QString failurePrefix)
{
    try {
        Json answer = co_await request;
        co_return answer;
    } catch (const std::exception &error) {
        showFailure(overlay, failurePrefix, error);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> sendOrgChange(QPointer<Overlay> overlay, QCoro::Task<> sent, QString success, QString failurePrefix)
{
    try {
        co_await sent;
    } catch (const std::exception &error) {
        showFailure(overlay, failurePrefix, error);
        co_return false;
    }
    // The overlay can go away during the wait; the change still counts as sent.
    if (overlay)
        overlay->showToast(success);
    co_return true;
}
