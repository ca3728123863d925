#pragma once
// The shop's camera choice: the camera list (enumerated once, again after each refresh) and the
// selection kept in KVStore under "selected_camera_" + the shop id ("global" without a shop).

#include "camera/camera_channel.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <optional>

#include "server/current_shop_provider.h"

// The selected camera's name; none: nothing chosen (the pages start the first listed camera).
using CameraSelection = std::optional<QString>;

// "selected_camera_" + the current shop's id, or "selected_camera_global" without one.
QString cameraSettingKey(const CurrentShopProvider *shop);

class CameraListProvider : public QObject {
    Q_OBJECT
public:
    explicit CameraListProvider(CameraChannel channel, QObject *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QStringList &cameras() const { return m_cameras; }
    std::exception_ptr error() const { return m_error; }
    bool loaded() const { return m_started && !m_loading; }

    // First use loads; later calls do nothing.
    void ensureLoaded();
    // Asks the channel again.
    void invalidate();
    // The list once the current load has finished (loads on first use).
    QCoro::Task<QStringList> future();

signals:
    void changed();

private:
    QCoro::Task<> load(LoadTag tag);

    CameraChannel m_channel;
    bool m_started = false;
    bool m_loading = false;
    QStringList m_cameras;
    std::exception_ptr m_error;
    LoadTags m_loads;
};

class CameraSelectionNotifier : public QObject {
    Q_OBJECT
public:
    // Rebuilds (empty selection, then the stored choice) on every change of the current shop.
    explicit CameraSelectionNotifier(CurrentShopProvider *shop, QObject *parent = nullptr);

    const CameraSelection &selection() const { return m_selection; }
    // Reads the stored choice; throws KVStoreStateError before KVStore is installed.
    QCoro::Task<> loadCameraSelection();
    // Stores (or, with none, removes) the choice; throws before KVStore is installed, changing nothing.
    QCoro::Task<> selectCamera(CameraSelection name);
    // Resolves once the read started by the last rebuild has finished.
    QCoro::Task<> settled();
    QString settingKey() const { return cameraSettingKey(m_shop); }

signals:
    void changed();

private:
    void rebuild();
    void set(CameraSelection selection);

    QPointer<CurrentShopProvider> m_shop;
    CameraSelection m_selection;
    bool m_loading = false;
    LoadTags m_loads;
};
