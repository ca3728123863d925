#pragma once
// The root of a customer display window: built from the window's argument map ("type"
// "customer_display", "current_shop", "current_brand", "rect"). It shares nothing with the main
// window; it hears only the inter-window calls sent to its window id ("updateDisplay"), and it
// places its own window after its first frame.

#include "core/json.h"

#include <QWidget>

class Engine;
class CustomerDisplayView;
class MultiWindow;

class CustomerDisplayApp : public QWidget {
    Q_OBJECT
public:
    // The window id is the engine's second entry argument (0 without one). Without an engine
    // (tests of the screens) no handler is set and the window is not placed.
    explicit CustomerDisplayApp(Json arguments, Engine *engine = nullptr, QWidget *parent = nullptr);
    ~CustomerDisplayApp() override;

    const Json &arguments() const { return m_arguments; }
    qint64 windowId() const { return m_windowId; }
    CustomerDisplayView *view() const { return m_view; }

    void initCustomerDisplayWindow();
    void toggleDisplayFullScreen();

private:
    void listenForDisplayUpdates();

    Json m_arguments;
    Engine *m_engine = nullptr;
    qint64 m_windowId = 0;
    CustomerDisplayView *m_view = nullptr;
    bool m_listening = false;
};
