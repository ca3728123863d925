/*
 * Code under test drives the window through the WindowManager interface, while the test presets
 * and reads the public fields directly. The overrides that log append to one list, so the order
 * between different operations can be checked. Getters, setBounds() and setResizable() leave no
 * trace there.
 */
#pragma once
// A window manager for tests: records the operations asked of it and holds the window state
// they change. With close prevention on, close() turns into closeRequested, as the host does.

#include "embedding/window_manager.h"

#include <QStringList>

#include <stdexcept>

class RecordingWindowManager : public WindowManager {
public:
    // Flags are appended as digits: setFullScreen(true) adds "setFullScreen:1" and
    // setPreventClose(false) adds "setPreventClose:0".
    QStringList calls;
    WindowOptions options;
    bool preventClose = false;
    bool maximized = false;
    bool fullScreen = false;
    bool failFullScreen = false; // setFullScreen throws, as when the window is gone
    int fullScreenCalls = 0;
    int closeCalls = 0;
    int destroyed = 0;

    void setOptions(const WindowOptions &o) override { options = o; calls << QStringLiteral("setOptions"); }
    void setPreventClose(bool p) override { preventClose = p; calls << QStringLiteral("setPreventClose:%1").arg(p); }
    bool isPreventClose() const override { return preventClose; }
    void show() override { calls << QStringLiteral("show"); }
    void focus() override { calls << QStringLiteral("focus"); }
    void maximize() override { maximized = true; calls << QStringLiteral("maximize"); }
    void unmaximize() override { maximized = false; calls << QStringLiteral("unmaximize"); }
    bool isMaximized() const override { return maximized; }
    void restore() override { calls << QStringLiteral("restore"); }
    void setFullScreen(bool on) override
    {
        // Counted before the throw, so a failed attempt shows up here while fullScreen and calls
        // stay as they were.
        ++fullScreenCalls;
        if (failFullScreen)
            throw std::runtime_error("window gone");
        fullScreen = on;
        calls << QStringLiteral("setFullScreen:%1").arg(on);
    }
    bool isFullScreen() const override { return fullScreen; }
    // Shares options with setOptions(), so a later setOptions() replaces this title too.
    void setTitle(const QString &t) override { options.title = t; calls << QStringLiteral("setTitle"); }
    QRect bounds() const override { return {}; }
    void setBounds(const QRect &) override {}
    void setResizable(bool) override {}
    void close() override
    {
        ++closeCalls;
        calls << QStringLiteral("close");
        // The signal comes after the call is recorded. With prevention off nothing more happens:
        // close() never leads to destroy() by itself.
        if (preventClose)
            emit closeRequested();
    }
    void destroy() override
    {
        ++destroyed;
        calls << QStringLiteral("destroy");
    }
};
