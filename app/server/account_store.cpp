/*
 * Maps the remembered account to and from one record of the local database, which is fetched anew
 * for each call.
 */
#include "server/account_store.h"

#include "core/local_database.h"

std::optional<RememberedAccount> AccountStore::load()
{
    const auto record = accountCollection(m_database()).get();
    // A partly filled record counts as none.
    if (!record || !record->phone || record->phone->isEmpty() || !record->expireAt)
        return std::nullopt;
    return RememberedAccount{*record->phone, *record->expireAt};
}

void AccountStore::save(const QString &phone, const QDateTime &expireAt)
{
    accountCollection(m_database()).put(AccountBox{phone, expireAt});
}

void AccountStore::clear()
{
    accountCollection(m_database()).clear();
}
