#pragma once
// The session's two tokens: the single record of the local database's token collection, with
// an in-memory copy that every request reads. The values are sealed before they are stored
// (token_seal.h); a record that cannot be unsealed reads as no session.

#include "server/token_seal.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LocalDatabase;

class TokenStore {
public:
    // `database` gives the open local database at the time of each operation.
    explicit TokenStore(std::function<LocalDatabase &()> database,
                        std::shared_ptr<TokenSeal> seal = defaultTokenSeal());

    QCoro::Task<> load();
    // The memory copy changes only once the write has been committed.
    QCoro::Task<> save(QString accessToken, QString refreshToken);
    // A pair the server has just issued in place of the current one, whose refresh token it has
    // spent: the memory copy takes it at once and the write is tried up to kWriteAttempts times.
    // A write that never succeeds is logged, not thrown: the session goes on with the new pair
    // (the next start finds the old, spent one). False when the pair was not stored.
    QCoro::Task<bool> adoptRenewed(QString accessToken, QString refreshToken);
    static constexpr int kWriteAttempts = 3;
    QCoro::Task<> clear();

    const std::optional<QString> &accessToken() const { return m_access; }
    const std::optional<QString> &refreshToken() const { return m_refresh; }

private:
    void write(const QString &accessToken, const QString &refreshToken);

    std::function<LocalDatabase &()> m_database;
    std::shared_ptr<TokenSeal> m_seal;
    std::optional<QString> m_access;
    std::optional<QString> m_refresh;
};
