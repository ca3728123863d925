/*
 * Reads and writes the conveyor address and the floating button's switch in KVStore. The notifier
 * starts with false and takes over the stored flag on a later turn of the event loop, so a
 * listener has to follow changed() as well as read state().
 */
#include "shelving/conveyor_settings.h"

#include "core/kv_store.h"

#include <QTimer>

std::optional<ConveyorSettings> loadConveyorSettings()
{
    KVStore &store = KVStore::instance();
    const auto ip = store.getString(QString::fromLatin1(kConveyorIpKey));
    if (!ip || ip->isEmpty())
        return std::nullopt;
    const auto port = store.getInt(QString::fromLatin1(kConveyorPortKey));
    return ConveyorSettings{*ip, port ? int(*port) : kDefaultConveyorPort};
}

void saveConveyorSettings(const ConveyorSettings &settings)
{
    KVStore &store = KVStore::instance();
    store.setString(QString::fromLatin1(kConveyorIpKey), settings.ip);
    store.setInt(QString::fromLatin1(kConveyorPortKey), settings.port);
}

ConveyorFloatEnabledNotifier::ConveyorFloatEnabledNotifier(QObject *parent) : QObject(parent)
{
    // Created false; the stored flag is applied right after, without holding up the creator.
    QTimer::singleShot(0, this, &ConveyorFloatEnabledNotifier::loadConveyorFloatEnabled);
}

void ConveyorFloatEnabledNotifier::loadConveyorFloatEnabled()
{
    // The timer runs this with no caller to catch an exception, so without a store the state
    // simply stays as it is.
    if (!KVStore::isInitialized())
        return;
    const auto stored = KVStore::instance().getBool(QString::fromLatin1(kConveyorFloatEnabledKey));
    if (stored && *stored != m_state) {
        m_state = *stored;
        emit changed(m_state);
    }
}

void ConveyorFloatEnabledNotifier::setConveyorFloatEnabled(bool enabled)
{
    if (enabled != m_state) {
        // Set before the signal, so a listener that reads state() or calls back with the same
        // value causes no second signal.
        m_state = enabled;
        emit changed(m_state);
    }
    KVStore::instance().setBool(QString::fromLatin1(kConveyorFloatEnabledKey), enabled);
}
