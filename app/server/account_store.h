#pragma once
// The remembered account: the last phone number that logged in with remember-me, and until when.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class LocalDatabase;

struct RememberedAccount {
    QString phone;
    QDateTime expireAt;
};

class AccountStore {
public:
    explicit AccountStore(std::function<LocalDatabase &()> database) : m_database(std::move(database)) {}
    virtual ~AccountStore() = default;

    // The record when it holds a phone and an expiry; the expiry is not compared with the clock.
    virtual std::optional<RememberedAccount> load();
    virtual void save(const QString &phone, const QDateTime &expireAt);
    virtual void clear();

private:
    std::function<LocalDatabase &()> m_database;
};
