#pragma once
// The till announces itself to the server after a login or a restored session.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class ApiClient;

// POST "/pos/devices/register" with the device id, the host name ("machine_code") and the
// version ("app_version") when they are known. Never fails; the outcome goes to the debug
// console.
QCoro::Task<> registerDevice(ApiClient &client, std::function<QString()> deviceId);

// The version and build number ("1.2.3+45"), empty when unknown; the computer's host name.
QString tillAppVersion();
QString tillMachineCode();
