/*
 * Builds the surroundings of a shop screen in dependency order: storage, fake server, client,
 * current shop, then window and overlay. The overlay's signals fill the public lists a test reads.
 * Part of the state is process-wide, so the constructor resets the money display and the
 * destructor uninstalls the store after the window is gone.
 */
#include "tests/testkit/shop_rig.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/kv_store.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/temp_home.h"

namespace testkit {

// Writes into ShopRig::log through a raw pointer. That list is declared before m_capture and so
// outlives it.
struct ShopRig::Capture {
    explicit Capture(QStringList *log) : capture([log](const QString &line) { *log << line; }) {}
    DebugConsoleCapture capture;
};

ShopRig::ShopRig(ShopRigOptions options)
    : m_capture(std::make_unique<Capture>(&log)), m_home(std::make_unique<TempHome>())
{
    KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
    if (options.screenSize)
        ScreenAdapt::instance().setScreenSize(*options.screenSize);
    MoneyDisplaySettings::current() = MoneyDisplaySettings{};
    m_server = std::make_unique<fake::FakeServer>();
    m_server->listen();
    // The client's callback keeps its own copy, so setting another shop on the provider later does
    // not change the id the client is given.
    const QString shopId = options.shopId;
    m_api = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [shopId] { return shopId; });
    Shop shop;
    shop.id = shopId;
    shop.name = QStringLiteral("演示一号店");
    shop.allowOnceDiscount = options.allowOnceDiscount;
    // Without payment types the shop keeps its default settings, which differs from sending an
    // empty list.
    if (!options.paymentTypes.isEmpty()) {
        Json types = Json::array();
        for (const QString &type : options.paymentTypes)
            types.push_back(type.toStdString());
        shop.shopSettings = Json{{"payment_types", types}};
    }
    m_shop = std::make_unique<CurrentShopProvider>();
    m_shop->set(shop);
    m_elder = std::make_unique<ElderModeNotifier>();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1024, 768);
    m_overlay = Overlay::install(m_window.get());
    // Connected before the window is shown, so that nothing raised on showing is missed.
    QObject::connect(m_overlay, &Overlay::toastShown, [this](const QString &text) { toasts << text; });
    QObject::connect(m_overlay, &Overlay::dialogShown, [this](const QString &tag) { dialogs << tag; });
    if (options.showWindow)
        m_window->show();
}

ShopRig::~ShopRig()
{
    closeWindow();
    KVStore::resetForTesting();
}

void ShopRig::closeWindow()
{
    // Calling this again does nothing, but window() and overlay() must not be used afterwards, as
    // they dereference null.
    m_window.reset();
    m_overlay = nullptr;
}

ApiClientAccess ShopRig::access() const
{
    // The returned function holds a plain pointer and must not be called once the rig is
    // destroyed.
    ApiClient *client = m_api.get();
    return [client] { return client; };
}

} // namespace testkit
