/*
 * Sends the requests for the SMS switches and the log pages, and returns each answer as unparsed
 * JSON for the dialogs to check.
 */
#include "admin/sms_api.h"

QCoro::Task<Json> SmsApi::getSmsSettings()
{
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/user/shop/sms-settings"));
    co_return co_await task;
}

QCoro::Task<Json> SmsApi::saveSmsSettings(bool charge, bool consume, bool pickup, bool pickupProgress)
{
    Json body = {{"charge_sms", charge}, {"consume_sms", consume}, {"pickup_sms", pickup},
                 {"pickup_progress_sms", pickupProgress}};
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/sms-settings"), std::move(body));
    co_return co_await task;
}

QCoro::Task<Json> SmsApi::listSmsLogs(int page)
{
    // The page size of 20 is also the full-page mark in smsLogsHaveMore; change both together.
    Json query = {{"page", page}, {"page_size", 20}};
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/sms-logs"), nullptr, std::move(query));
    co_return co_await task;
}
