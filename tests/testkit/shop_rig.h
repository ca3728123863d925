#pragma once
// What the rigs of the shop screens share (orders tab, payment page, pickup): a temporary home
// with the settings box in its Documents folder, the fake server listening and a client on it for
// the current shop, the current shop and the elder-mode flag, a 1024 x 768 window with its
// overlay, and what the screens showed and logged (toasts, dialog tags, debug console lines).
// A rig of a screen derives from it and adds the screen's routes and openers.

#include "server/api_service.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class ApiClient;
class CurrentShopProvider;
class ElderModeNotifier;
class Overlay;
class TempHome;
namespace fake {
class FakeServer;
}

namespace testkit {

struct ShopRigOptions {
    QString shopId = QStringLiteral("S1");
    bool allowOnceDiscount = true;
    QStringList paymentTypes;            // the shop's "payment_types"; none when empty
    std::optional<QSizeF> screenSize;    // the screen the sizes adapt to; the platform's when none
    bool showWindow = true;              // else the test shows it
};

class ShopRig {
public:
    explicit ShopRig(ShopRigOptions options = {});
    virtual ~ShopRig();
    ShopRig(const ShopRig &) = delete;
    ShopRig &operator=(const ShopRig &) = delete;

    fake::FakeServer &server() const { return *m_server; }
    ApiClient &api() const { return *m_api; }
    // The client as the screens' environments take it.
    ApiClientAccess access() const;
    CurrentShopProvider &shop() const { return *m_shop; }
    ElderModeNotifier &elder() const { return *m_elder; }
    QWidget &window() const { return *m_window; }
    Overlay &overlay() const { return *m_overlay; }
    const TempHome &home() const { return *m_home; }

    // Deletes the window and what the test built in it; a derived rig calls it first in its
    // destructor, while what the screens use is still there.
    void closeWindow();

    QStringList toasts;
    QStringList dialogs; // tags of the dialogs shown
    QStringList log;     // debug console lines

private:
    struct Capture;
    std::unique_ptr<Capture> m_capture;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<CurrentShopProvider> m_shop;
    std::unique_ptr<ElderModeNotifier> m_elder;
    std::unique_ptr<QWidget> m_window;
    Overlay *m_overlay = nullptr;
};

} // namespace testkit
