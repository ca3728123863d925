#include "server/token_store.h"

#include "core/local_database.h"

TokenStore::TokenStore(std::function<LocalDatabase &()> database, std::shared_ptr<TokenSeal> seal)
    : m_database(std::move(database)), m_seal(std::move(seal))
{
}

QCoro::Task<> TokenStore::load()
{
    const auto record = tokenCollection(m_database()).get();
    m_access.reset();
    m_refresh.reset();
    if (!record)
        co_return;
    std::optional<QString> access;
    std::optional<QString> refresh;
    if (record->accessToken)
        access = m_seal->unseal(*record->accessToken);
    if (record->refreshToken)
        refresh = m_seal->unseal(*record->refreshToken);
    // One value that cannot be unsealed spoils the pair: a half session is no session.
    if ((record->accessToken && !access) || (record->refreshToken && !refresh))
        co_return;
    m_access = access;
    m_refresh = refresh;
}

QCoro::Task<> TokenStore::save(QString accessToken, QString refreshToken)
{
    TokenBox box;
    box.accessToken = m_seal->seal(accessToken);
    box.refreshToken = m_seal->seal(refreshToken);
    tokenCollection(m_database()).put(box);
    m_access = std::move(accessToken);
    m_refresh = std::move(refreshToken);
    co_return;
}

QCoro::Task<> TokenStore::clear()
{
    tokenCollection(m_database()).clear();
    m_access.reset();
    m_refresh.reset();
    co_return;
}
