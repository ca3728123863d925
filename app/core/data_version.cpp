/*
 * Stores a key's raised counter before emitting, so slots that call value() read the new number.
 */
#include "core/data_version.h"

QString scopeKey(const QString &scope, const QString &id)
{
    return scope + QLatin1Char(':') + id;
}

void DataVersionProvider::bumpRefreshTick(const QString &key)
{
    const int next = value(key) + 1;
    m_values.insert(key, next);
    emit changed(key, next);
}
