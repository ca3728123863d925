#pragma once
// What the screens of the "上架" tab are handed: the app-wide shelving notifiers, the shelf calls,
// the print service (absent in bare tests), the current shop and the large-print flag.

#include <functional>

class CurrentShopProvider;
class ElderModeNotifier;
class OccupiedShelvesNotifier;
class PrintService;
class QObject;
class ShelfService;
class ShelvingNotifier;

struct ShelvingEnv {
    ShelvingNotifier *orders = nullptr;
    OccupiedShelvesNotifier *shelves = nullptr;
    ShelfService *service = nullptr;
    PrintService *printing = nullptr;
    CurrentShopProvider *shop = nullptr;
    ElderModeNotifier *elderMode = nullptr;

    bool largePrint() const;
    // Runs `draw` now and again for `view` whenever the large-print flag changes.
    void followSizes(QObject *view, std::function<void()> draw) const;
};
