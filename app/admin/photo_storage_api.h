#pragma once
// The shop's stored garment photos: one page of them, deleting and the capacity count.

#include "server/api_service.h"

class PhotoStorageApi : public ApiService {
public:
    using ApiService::ApiService;

    QCoro::Task<Json> listShopImages(QString stime, QString etime, bool onlyClosed, int page);
    QCoro::Task<Json> deleteOldImages();
    QCoro::Task<Json> deleteImages(QString stime, QString etime, bool onlyClosed);
    QCoro::Task<Json> recalcImageCapacity();
};
