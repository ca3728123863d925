#pragma once
// App-wide reload counters, one integer per key "<scope>:<shop id>". Raising a key tells
// everything that watches exactly that key to load its data again; only the change matters,
// not the value.

#include <QHash>
#include <QObject>
#include <QString>

// "campaign", "catalog", "products" or "brands", ":" and the id.
QString scopeKey(const QString &scope, const QString &id);

class DataVersionProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The current value of a key; every key starts at 0.
    int value(const QString &key) const { return m_values.value(key, 0); }
    // Stores the key's value plus one and emits changed for that key.
    void bumpRefreshTick(const QString &key);

signals:
    void changed(const QString &key, int value);

private:
    QHash<QString, int> m_values;
};
