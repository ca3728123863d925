/*
 * Loads the camera list from the channel and the shop's saved choice from KVStore, and tells
 * listeners through changed. Both classes work alike: a new load takes a fresh tag, sets the
 * loading flag and emits changed; when it ends, it clears the flag only if its tag still holds.
 * future() and settled() wait on changed until that flag falls.
 */
#include "camera/camera_settings.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "server/current_shop_provider.h"

#include <QCoro/QCoroSignal>

QString cameraSettingKey(const CurrentShopProvider *shop)
{
    // A null shop and an empty id share one key; shop "12" gives "selected_camera_12".
    const QString id = shop ? shop->shopId() : QString();
    return QStringLiteral("selected_camera_") + (id.isEmpty() ? QStringLiteral("global") : id);
}

CameraListProvider::CameraListProvider(CameraChannel channel, QObject *parent)
    : QObject(parent), m_channel(channel)
{
}

void CameraListProvider::ensureLoaded()
{
    // m_started stays set after a failed load, so a retry needs invalidate().
    if (m_started)
        return;
    invalidate();
}

void CameraListProvider::invalidate()
{
    m_started = true;
    m_loading = true;
    const LoadTag tag = m_loads.begin();
    emit changed();
    spawnGuarded(load(tag));
}

QCoro::Task<> CameraListProvider::load(LoadTag tag)
{
    QPointer<CameraListProvider> self(this);
    QStringList names;
    std::exception_ptr failure;
    try {
        auto enumerating = m_channel.enumerateCameras();
        names = co_await enumerating;
    } catch (...) {
        failure = std::current_exception();
    }
    // The provider may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self || !tag)
        co_return;
    m_loading = false;
    m_error = failure;
    // After a failure the earlier names remain, so readers must look at error() first.
    if (!failure)
        m_cameras = names;
    emit changed();
}

QCoro::Task<QStringList> CameraListProvider::future()
{
    QPointer<CameraListProvider> self(this);
    ensureLoaded();
    // changed is also emitted when a load starts, so one wake-up does not prove the end; the flag
    // is read again.
    while (self && m_loading) {
        auto changing = qCoro(this, &CameraListProvider::changed);
        co_await changing;
    }
    if (!self)
        co_return QStringList();
    if (m_error)
        std::rethrow_exception(m_error);
    co_return QStringList(m_cameras); // a copy: the promise moves from what it is given
}

CameraSelectionNotifier::CameraSelectionNotifier(CurrentShopProvider *shop, QObject *parent)
    : QObject(parent), m_shop(shop)
{
    if (shop)
        connect(shop, &CurrentShopProvider::changed, this, &CameraSelectionNotifier::rebuild);
    rebuild();
}

void CameraSelectionNotifier::set(CameraSelection selection)
{
    m_selection = std::move(selection);
    emit changed();
}

void CameraSelectionNotifier::rebuild()
{
    const LoadTag tag = m_loads.begin();
    m_selection.reset();
    m_loading = true;
    emit changed();
    // Handed to the lambda as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would vanish with the lambda when rebuild() returns.
    QPointer<CameraSelectionNotifier> self(this);
    // Not awaited: the empty selection stands until the stored one has been read.
    auto loading = [](QPointer<CameraSelectionNotifier> self, LoadTag tag) -> QCoro::Task<> {
        try {
            auto reading = self->loadCameraSelection();
            co_await reading;
        } catch (const std::exception &e) {
            debugConsole(QStringLiteral("[Camera] settings load error: ") + QString::fromUtf8(e.what()));
        }
        // Reached after a failed read as well; otherwise settled() would go on waiting.
        if (self && tag) {
            self->m_loading = false;
            emit self->changed();
        }
    };
    spawnGuarded(loading(self, tag));
}

QCoro::Task<> CameraSelectionNotifier::loadCameraSelection()
{
    const std::optional<QString> stored = KVStore::instance().getString(settingKey());
    debugConsole(QStringLiteral("[Camera] settings loaded: ") + stored.value_or(QStringLiteral("null")));
    set(stored);
    co_return;
}

QCoro::Task<> CameraSelectionNotifier::selectCamera(CameraSelection name)
{
    KVStore &store = KVStore::instance(); // throws before anything changes
    if (name)
        store.setString(settingKey(), *name);
    else
        store.remove(settingKey());
    set(name);
    debugConsole(QStringLiteral("[Camera] selected camera set to: ") + name.value_or(QStringLiteral("null")));
    co_return;
}

QCoro::Task<> CameraSelectionNotifier::settled()
{
    QPointer<CameraSelectionNotifier> self(this);
    while (self && m_loading) {
        auto changing = qCoro(this, &CameraSelectionNotifier::changed);
        co_await changing;
    }
}
