/*
 * Finds the rectangle for the customer's window, opens the window with its launch arguments and
 * registers it with the display object. Rectangles are turned into Json bounds early, and the
 * stored lock, the screen choice and the launch arguments all use that one form. Screens are told
 * apart only by exact equality of these bounds, so every source has to build them the same way.
 * The launch gathers any failure on the way and reports it once, after the loading sign is gone.
 */
#include "customer_display/display_launch.h"

#include "customer_display/display_messages.h"
#include "customer_display/display_rules.h"
#include "core/debug_console.h"
#include "core/kv_store.h"
#include "embedding/multi_window.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

QList<QRectF> SystemScreenList::screens() const
{
    QList<QRectF> list;
    for (QScreen *screen : QGuiApplication::screens())
        list << QRectF(screen->availableGeometry().topLeft(), screen->size());
    return list;
}

// Has to combine corner and size just as screens() does. With a different mix the primary screen
// would not equal its own entry in the list and would be taken for a secondary one.
std::optional<QRectF> SystemScreenList::primary() const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return QRectF(screen->availableGeometry().topLeft(), screen->size());
}

Json displayBounds(const QRectF &screen)
{
    return Json{{"x", screen.x()}, {"y", screen.y()}, {"width", screen.width()}, {"height", screen.height()}};
}

// Compares exactly, without tolerance, so a lock stops matching once its screen moves or changes
// resolution. A missing or non-numeric key makes the answer false, even for a value compared with
// itself. Integer 1920 and 1920.0 count as equal.
bool sameBounds(const Json &a, const Json &b)
{
    for (const char *key : {"x", "y", "width", "height"}) {
        if (!a.contains(key) || !b.contains(key) || !a[key].is_number() || !b[key].is_number()
            || a[key].get<double>() != b[key].get<double>())
            return false;
    }
    return true;
}

double screenArea(const Json &bounds)
{
    const double width = bounds.value("width", 0.0);
    const double height = bounds.value("height", 0.0);
    // Negative sides count as 0; otherwise -100 by -100 would give an area of 10000.
    return (width > 0 ? width : 0) * (height > 0 ? height : 0);
}

std::optional<Json> loadLockedDisplayRect()
{
    const std::optional<QString> text = KVStore::instance().getString(QString::fromLatin1(kLockedDisplayRectKey));
    if (!text || text->isEmpty())
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    // The last argument turns off exceptions: broken text gives a discarded value, which
    // parseWindowRect then has to refuse.
    const Json decoded = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    const std::optional<QRectF> rect = parseWindowRect(decoded);
    if (!rect)
        return std::nullopt;
    // Going through QRectF leaves just the four number keys that sameBounds compares, whatever
    // else the stored object held.
    return displayBounds(*rect);
}

// Tries the lock first, then a screen other than the primary. A lock that matches no current
// screen is passed over, not treated as an error. Gives no target only when there are no screens
// at all.
std::optional<CustomerDisplayTarget> chooseCustomerDisplayScreen(const ScreenList &screenList,
                                                                  const std::optional<Json> &locked)
{
    const QList<QRectF> screens = screenList.screens();
    if (screens.isEmpty())
        return std::nullopt;
    std::vector<Json> bounds;
    for (const QRectF &s : screens)
        bounds.push_back(displayBounds(s));
    const std::optional<QRectF> primaryRect = screenList.primary();
    // Without a known primary the first screen plays that part, so the second of two screens is
    // still found.
    const Json primary = primaryRect ? displayBounds(*primaryRect) : bounds.front();

    std::optional<size_t> chosen;
    if (locked) {
        for (size_t i = 0; i < bounds.size() && !chosen; ++i) {
            if (sameBounds(bounds[i], *locked))
                chosen = i;
        }
    }
    if (!chosen && bounds.size() >= 2) {
        for (size_t i = 0; i < bounds.size() && !chosen; ++i) {
            if (!sameBounds(bounds[i], primary))
                chosen = i;
        }
        // Reached when every screen has the primary's bounds, as with mirrored screens. Index 1
        // exists because there are at least two.
        if (!chosen)
            chosen = 1;
    }
    if (!chosen) {
        size_t best = 0;
        for (size_t i = 1; i < bounds.size(); ++i) {
            if (screenArea(bounds[i]) > screenArea(bounds[best]))
                best = i;
        }
        chosen = best;
    }
    CustomerDisplayTarget target;
    target.rect = bounds[*chosen];
    // Judged by the bounds, not by how the screen was chosen: a lock on the primary, or two
    // mirrored screens at 0,0 with 1920 by 1080, gives false.
    target.onSecondary = bounds.size() >= 2 && !sameBounds(target.rect, primary);
    return target;
}

// All four keys are always set. Shop and rect are null when absent, while the brand stays an
// object whose name may be empty. The shop goes through displayShopMap, so only its reduced form
// enters the window's arguments.
Json customerDisplayLaunchArguments(const std::optional<Shop> &shop, const std::optional<CustomerDisplayTarget> &target)
{
    Json args = Json::object();
    args["type"] = "customer_display";
    args["current_shop"] = shop ? displayShopMap(shop->toJson()) : Json(nullptr);
    Json brand = Json::object();
    brand["name"] = shop && shop->brandName ? shop->brandName->toStdString() : std::string();
    args["current_brand"] = brand;
    args["rect"] = target ? target->rect : Json(nullptr);
    return args;
}

// The display, multiWindow and screens pointers of `env` are used unchecked and must be set; an
// exception from the steps below ends up in the overlay and the console, not with the caller.
QCoro::Task<> launchCustomerDisplay(QWidget *context, CustomerDisplayLaunchEnv env)
{
    QPointer<Overlay> overlay(Overlay::of(context));
    if (overlay)
        overlay->showLoading(QStringLiteral("正在启动客显屏..."));
    // Holds the exception so that success and failure both pass the one hideLoading call before
    // any message is shown.
    std::exception_ptr failure;
    bool onSecondary = false;
    try {
        const std::optional<Json> locked = loadLockedDisplayRect();
        const std::optional<CustomerDisplayTarget> target = chooseCustomerDisplayScreen(*env.screens, locked);
        onSecondary = target && target->onSecondary;
        const Json args = customerDisplayLaunchArguments(env.shop, target);
        const qint64 id = env.multiWindow->createWindow(QString::fromStdString(args.dump()));
        // The handle, shop and brand are stored before the window is shown, so a message sent from
        // then on has its target and its brand.
        env.display->setHandle(id);
        // The welcome screen keeps the shop's brand after the first message too.
        env.display->setShop(args["current_shop"].is_object() ? std::optional<Json>(args["current_shop"]) : std::nullopt);
        env.display->setBrand(args["current_brand"]);
        env.multiWindow->showWindow(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (overlay)
        overlay->hideLoading();
    if (failure) {
        QString raw;
        try {
            // An exception_ptr can't be read directly; throwing it again is the way to get at its
            // text.
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            raw = QString::fromUtf8(e.what());
        } catch (...) {
            raw = QStringLiteral("unknown error");
        }
        debugConsole(QStringLiteral("Launch ERROR: ") + raw);
        showFailure(overlay, QStringLiteral("无法启动客显屏: "), failure);
        co_return;
    }
    if (overlay)
        overlay->showToast(onSecondary ? QStringLiteral("客显屏已在副屏启动") : QStringLiteral("客显屏已启动"));
}
