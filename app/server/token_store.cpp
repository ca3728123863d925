#include "server/token_store.h"

#include "foundation/local_database.h"

TokenStore::TokenStore(std::function<LocalDatabase &()> database, std::shared_ptr<TokenSeal> seal)
    : database_(std::move(database)), seal_(std::move(seal))
{
}

QCoro::Task<> TokenStore::load()
{
    const auto record = tokenCollection(database_()).get();
    access_.reset();
    refresh_.reset();
    if (!record)
        co_return;
    std::optional<QString> access;
    std::optional<QString> refresh;
    if (record->accessToken)
        access = seal_->unseal(*record->accessToken);
    if (record->refreshToken)
        refresh = seal_->unseal(*record->refreshToken);
    // One value that cannot be unsealed spoils the pair: a half session is no session.
    if ((record->accessToken && !access) || (record->refreshToken && !refresh))
        co_return;
    access_ = access;
    refresh_ = refresh;
}

QCoro::Task<> TokenStore::save(QString accessToken, QString refreshToken)
{
    TokenBox box;
    box.accessToken = seal_->seal(accessToken);
    box.refreshToken = seal_->seal(refreshToken);
    tokenCollection(database_()).put(box);
    access_ = std::move(accessToken);
    refresh_ = std::move(refreshToken);
    co_return;
}

QCoro::Task<> TokenStore::clear()
{
    tokenCollection(database_()).clear();
    access_.reset();
    refresh_.reset();
    co_return;
}
