#pragma once
// What the host program hands to the application: its entry arguments, the messenger with the
// host's channels, the window manager, and the place where the application's root widget goes.

#include "method_channel.h"
#include "texture_registry.h"
#include "window_manager.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class Engine {
public:
    virtual ~Engine() = default;
    virtual const QStringList &entryArguments() const = 0;
    virtual Messenger &messenger() = 0;
    virtual WindowManager &windowManager() = 0;
    // The application's root widget fills the host window's client area.
    virtual void setRootWidget(QWidget *root) = 0;
    // Called once after the next frame of the root widget has been painted.
    virtual void onNextFrame(std::function<void()> callback) = 0;
    // The live pictures of the host's devices; none where the host offers none.
    virtual TextureRegistry *textureRegistry() { return nullptr; }
    // Called once when the host tears down, after the root widget is gone and while the
    // messenger and its channels still answer: what the application keeps beyond its widgets
    // stops and lets go of the channels here, never later from a destructor.
    virtual void onShutdown(std::function<void()> callback) = 0;
};
