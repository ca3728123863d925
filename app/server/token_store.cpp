/*
 * Keeps the sealed token pair in the database and the plain pair in memory, and decides which of
 * the two changes first. Saving and clearing touch the database first and memory after; a renewed
 * pair goes into memory first and is then written with retries. Loading replaces the memory copy
 * by whatever the record yields.
 */
#include "server/token_store.h"

#include "core/debug_console.h"
#include "core/local_database.h"
#include "server/api_error.h"

#include <QCoro/QCoroTimer>

#include <chrono>

TokenStore::TokenStore(std::function<LocalDatabase &()> database, std::shared_ptr<TokenSeal> seal)
    : m_database(std::move(database)), m_seal(std::move(seal))
{
}

QCoro::Task<> TokenStore::load()
{
    const auto record = tokenCollection(m_database()).get();
    // Memory is emptied before the unsealing, so an absent or unreadable record leaves no tokens
    // of an earlier session behind.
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

void TokenStore::write(const QString &accessToken, const QString &refreshToken)
{
    // Both values are sealed before the put, so a seal that throws leaves the stored record
    // untouched.
    TokenBox box;
    box.accessToken = m_seal->seal(accessToken);
    box.refreshToken = m_seal->seal(refreshToken);
    tokenCollection(m_database()).put(box);
}

QCoro::Task<> TokenStore::save(QString accessToken, QString refreshToken)
{
    write(accessToken, refreshToken);
    m_access = std::move(accessToken);
    m_refresh = std::move(refreshToken);
    co_return;
}

QCoro::Task<bool> TokenStore::adoptRenewed(QString accessToken, QString refreshToken)
{
    using namespace std::chrono_literals;
    // Copied, not moved: the writes and the comparison after each wait still need the parameters.
    m_access = accessToken;
    m_refresh = refreshToken;
    QString failure;
    // With three attempts there are two waits, so a lasting failure adds about 200 ms; the first
    // write runs without suspending.
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        if (attempt > 1) {
            co_await QCoro::sleepFor(100ms);
            // A login, logout or later refresh meanwhile owns the store now.
            if (m_access != accessToken || m_refresh != refreshToken)
                co_return false;
        }
        try {
            write(accessToken, refreshToken);
            co_return true;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
    }
    debugConsole(QStringLiteral("[TokenStore] 新令牌保存失败，本次运行继续使用: ") + failure);
    serverDiag(QStringLiteral("0xN021: [velk] 新令牌保存失败 attempts=%1 err=").arg(kWriteAttempts) + failure);
    co_return false;
}

QCoro::Task<> TokenStore::clear()
{
    // If this throws, the memory copy stays, so the session does not look ended while its record
    // may still exist.
    tokenCollection(m_database()).clear();
    m_access.reset();
    m_refresh.reset();
    co_return;
}
