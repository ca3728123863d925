/*
 * Holds on/off display flags that announce their changes, and moves them to and from KVStore as
 * the texts "1" and "0". Loading goes through setValue, so followers hear of a stored value that
 * differs from the default. Storing takes the plain value and touches no notifier, so code that
 * flips a switch calls both.
 */
#include "core/display_flags.h"

#include "core/debug_console.h"
#include "core/kv_store.h"

void FlagNotifier::setValue(bool on)
{
    // An equal value ends here, so a slot that sets the same value back cannot start an endless
    // round of signals.
    if (on == m_value)
        return;
    // Set before the signal, so a directly connected slot that calls value() already sees the new
    // state.
    m_value = on;
    emit changed(on);
}

namespace {

void storeFlag(const char *key, bool on, const QString &failurePrefix)
{
    try {
        KVStore::instance().setString(QString::fromLatin1(key), on ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const std::exception &e) {
        debugConsole(failurePrefix + QString::fromUtf8(e.what()));
    }
}

} // namespace

void loadElderMode(ElderModeNotifier &notifier)
{
    try {
        const auto v = KVStore::instance().getString(QLatin1String(kElderModeKey));
        if (v == QStringLiteral("1") && !notifier.value())
            notifier.setValue(true);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xELD1: elder mode init failed: ") + QString::fromUtf8(e.what()));
    }
}

void loadCollectDynamicSort(CollectDynamicSortNotifier &notifier)
{
    try {
        const auto v = KVStore::instance().getString(QLatin1String(kCollectDynamicSortKey));
        if (v == QStringLiteral("0") && notifier.value())
            notifier.setValue(false);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xDYS1: collect dynamic sort init failed: ") + QString::fromUtf8(e.what()));
    }
}

void storeElderMode(bool on)
{
    storeFlag(kElderModeKey, on, QStringLiteral("0xELD2: elder mode persist failed: "));
}

void storeCollectDynamicSort(bool on)
{
    storeFlag(kCollectDynamicSortKey, on, QStringLiteral("0xDYS2: collect dynamic sort persist failed: "));
}
