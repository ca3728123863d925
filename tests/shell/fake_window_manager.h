/*
 * A window manager without a window: it counts full-screen and close requests, can be told to fail
 * a full-screen change, and reports the last full-screen state that went through. The other
 * setters do nothing, and the remaining queries give fixed answers.
 */
#pragma once
// Records the window operations the shell asks for.
#include "embedding/window_manager.h"

#include <stdexcept>

class FakeWindowManager : public WindowManager {
public:
    bool fullScreen = false;
    bool failFullScreen = false;
    int closeCalls = 0;
    int fullScreenCalls = 0;

    void setOptions(const WindowOptions &) override {}
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return true; }
    void show() override {}
    void focus() override {}
    void maximize() override {}
    void unmaximize() override {}
    bool isMaximized() const override { return false; }
    void restore() override {}
    void setFullScreen(bool on) override
    {
        // Counted before the throw, so a refused request still shows in the count while fullScreen
        // keeps its earlier value.
        ++fullScreenCalls;
        if (failFullScreen)
            throw std::runtime_error("window gone");
        fullScreen = on;
    }
    bool isFullScreen() const override { return fullScreen; }
    void setTitle(const QString &) override {}
    QRect bounds() const override { return {}; }
    void setBounds(const QRect &) override {}
    void setResizable(bool) override {}
    void close() override { ++closeCalls; }
    void destroy() override {}
};
