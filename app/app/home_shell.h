#pragma once
// The main screen once a cashier is in a shop: the side rail on the left, the page of the chosen
// tab on the right. What it shows follows app-wide values: the current shop, the session's role,
// the tab index and the large-font mode; it rebuilds when one of them changes.

#include "app/home_tabs.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppScope;
class CurrentShopProvider;
class ElderModeNotifier;
class HomeRouteKeyProvider;
class HomeTabIndexProvider;
class LazyIndexedStack;
class SideNavRail;
class WindowManager;
class QFrame;
class QHBoxLayout;

struct HomeShellDeps {
    CurrentShopProvider *currentShop = nullptr;
    ElderModeNotifier *elderMode = nullptr;
    HomeTabIndexProvider *tabIndex = nullptr;
    HomeRouteKeyProvider *routeKey = nullptr;
    WindowManager *windowManager = nullptr;
    // The role of the logged-in user; empty without a login result.
    std::function<QString()> userRole;
    // Started without waiting on every tap of the assistant tab (the assistant's ensureSession).
    std::function<void()> ensureAssistantSession;
    // The conveyor floating button over the intake and pickup tabs, while its setting is on.
    std::function<bool()> conveyorFloatEnabled;
    std::function<QWidget *(QWidget *parent)> conveyorButton;
    HomePageEnv pageEnv;
};

// The conveyor floating button's place over the content card, in logical pixels: its left and
// bottom distance and its width.
inline constexpr int kConveyorButtonInset = 16;
inline constexpr int kConveyorButtonWidth = 140;

// The screen height divided by 800, limited to 1.0 to 1.5.
double layoutScale();

class HomeShell : public QWidget {
    Q_OBJECT
public:
    explicit HomeShell(HomeShellDeps deps, QWidget *parent = nullptr);

    void onHomeTabSelected(int index);
    void toggleFullScreen();
    void closeMainWindow();

    // Call when the session (role) or the conveyor setting changed; the other values are watched.
    void refresh();

    // For tests and screenshots.
    SideNavRail *rail() const { return m_rail; }
    LazyIndexedStack *stack() const { return m_stack; }
    const std::vector<HomeTab> &tabs() const { return m_tabs; }
    int selectedIndex() const { return m_selected; }
    QWidget *conveyorButton() const { return m_conveyor; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void placeConveyorButton();

    HomeShellDeps m_deps;
    std::vector<HomeTab> m_tabs;
    QString m_stackKey;
    QString m_railKey;
    bool m_stackLarge = false;
    int m_selected = 0;
    int m_assistantIndex = -1;
    QHBoxLayout *m_row = nullptr;
    SideNavRail *m_rail = nullptr;
    QFrame *m_card = nullptr;
    LazyIndexedStack *m_stack = nullptr;
    QPointer<QWidget> m_conveyor;
    bool m_focusedOnce = false;
};
