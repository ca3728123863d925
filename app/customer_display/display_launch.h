#pragma once
// Opening the customer display: the screen for the customer (a locked rectangle, else the
// first screen that is not the primary, else the largest), a second top-level window with the
// launch arguments, and its handle kept for the display messages.

#include "core/json.h"
#include "server/session_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QRectF>

#include <optional>

class CustomerDisplay;
class MultiWindow;
class QWidget;

inline constexpr const char *kLockedDisplayRectKey = "v2_customer_display_locked_rect";

// The screen list of the machine; tests give their own.
class ScreenList {
public:
    virtual ~ScreenList() = default;
    // Each screen's visible area's top-left corner with the screen's size.
    virtual QList<QRectF> screens() const = 0;
    virtual std::optional<QRectF> primary() const = 0;
};

// Over the screens Qt knows.
class SystemScreenList : public ScreenList {
public:
    QList<QRectF> screens() const override;
    std::optional<QRectF> primary() const override;
};

struct CustomerDisplayTarget {
    Json rect;            // {"x", "y", "width", "height"}
    bool onSecondary = false;
};

Json displayBounds(const QRectF &screen);
bool sameBounds(const Json &a, const Json &b);
double screenArea(const Json &bounds);

// The locked rectangle of the settings store; none when missing or malformed. Throws the
// store's error when it is not initialised.
std::optional<Json> loadLockedDisplayRect();
std::optional<CustomerDisplayTarget> chooseCustomerDisplayScreen(const ScreenList &screens,
                                                                  const std::optional<Json> &locked);

// The launch arguments: "type", "current_shop", "current_brand", "rect".
Json customerDisplayLaunchArguments(const std::optional<Shop> &shop, const std::optional<CustomerDisplayTarget> &target);

struct CustomerDisplayLaunchEnv {
    CustomerDisplay *display = nullptr;
    MultiWindow *multiWindow = nullptr;
    const ScreenList *screens = nullptr;
    std::optional<Shop> shop;
};

// Reports only through the overlay of `context` (loading, toasts) and the debug console.
QCoro::Task<> launchCustomerDisplay(QWidget *context, CustomerDisplayLaunchEnv env);
