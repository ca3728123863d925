#pragma once
// The shop's SMS switches and its SMS log.

#include "server/api_service.h"

class SmsApi : public ApiService {
public:
    using ApiService::ApiService;

    QCoro::Task<Json> getSmsSettings();
    QCoro::Task<Json> saveSmsSettings(bool charge, bool consume, bool pickup, bool pickupProgress);
    QCoro::Task<Json> listSmsLogs(int page);
};
