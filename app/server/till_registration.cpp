/*
 * Builds the registration body from what the package info and the machine can tell, posts it once
 * and turns any exception into a console line. The two small readers give an empty text for an
 * unknown value, and the request then leaves that field out.
 */
#include "server/till_registration.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json.h"
#include "core/package_info.h"
#include "server/api_client.h"
#include "server/api_error.h"

#include <QSysInfo>

QString tillAppVersion()
{
    const PackageInfo info = packageInfo();
    if (info.version.isEmpty())
        return {};
    return info.version + QLatin1Char('+') + QString::number(info.buildNumber);
}

QString tillMachineCode()
{
    return QSysInfo::machineHostName();
}

QCoro::Task<> registerDevice(ApiClient &client, std::function<QString()> deviceId)
{
    // The id lookup sits inside the try too, so an exception from the callback is logged and does
    // not reach the awaiting caller.
    try {
        const QString id = deviceId();
        Json body{{"device_id", id.toStdString()}};
        const QString machine = tillMachineCode();
        if (!machine.isEmpty())
            body["machine_code"] = machine.toStdString();
        const QString version = tillAppVersion();
        if (!version.isEmpty())
            body["app_version"] = version.toStdString();
        ApiRequest request;
        request.path = QStringLiteral("/pos/devices/register");
        request.method = QStringLiteral("POST");
        request.data = std::move(body);
        const Json answer = co_await client.request(std::move(request));
        unwrapResponse(answer);
        debugConsole(QStringLiteral("[PosDevice] registered device=") + id);
    } catch (...) {
        debugConsole(QStringLiteral("[PosDevice] register failed: ") + exceptionText(std::current_exception()));
    }
}
