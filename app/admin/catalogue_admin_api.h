#pragma once
// The shop's catalogue as the management centre edits it: the product library, the card presets
// and the garment attribute catalogue.

#include "server/api_service.h"

class CatalogueAdminApi : public ApiService {
public:
    using ApiService::ApiService;

    // Product library
    QCoro::Task<Json> listLibraryProducts(); // the "products" list of maps
    QCoro::Task<> createLibraryProduct(Json body);
    QCoro::Task<> updateLibraryProduct(QString id, Json body);
    QCoro::Task<> deleteLibraryProduct(QString id);
    QCoro::Task<Json> batchUpdateLibraryProducts(Json body);

    // Card presets
    QCoro::Task<Json> listSysCards();
    QCoro::Task<> createSysCard(Json body);
    QCoro::Task<> updateSysCard(QString id, Json body);
    QCoro::Task<> deleteSysCard(QString id);

    // Garment attribute catalogue
    QCoro::Task<Json> listCategories(QString type, QString keyword); // the "items" maps
    QCoro::Task<qint64> createCategory(Json body);
    QCoro::Task<> updateCategory(qint64 id, Json body);
    QCoro::Task<> deleteCategory(qint64 id);
    QCoro::Task<> restoreCategory(qint64 id);
};
