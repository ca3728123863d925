/*
 * Replaces the host in tests: FakeEngine hands out a Messenger and a RecordingWindowManager, which
 * notes requests such as show or maximize as text, in the order they come. Nothing is drawn, and a
 * frame callback waits until the test calls fireFrame. The engine owns the root widget it is given
 * and deletes it when it is replaced or when the engine goes.
 */
#pragma once
// An engine and window manager that record what the start-up asks of the host.
#include "embedding/engine.h"

#include <QPointer>

#include <memory>

class RecordingWindowManager : public WindowManager {
public:
    QStringList calls;
    WindowOptions options;
    bool preventClose = false;
    bool maximized = false;
    bool fullScreen = false;

    void setOptions(const WindowOptions &o) override { options = o; calls << QStringLiteral("setOptions"); }
    // arg() writes a bool as a number, so the entry reads setPreventClose:1 or setPreventClose:0.
    void setPreventClose(bool p) override { preventClose = p; calls << QStringLiteral("setPreventClose:%1").arg(p); }
    bool isPreventClose() const override { return preventClose; }
    void show() override { calls << QStringLiteral("show"); }
    void focus() override { calls << QStringLiteral("focus"); }
    void maximize() override { maximized = true; calls << QStringLiteral("maximize"); }
    void unmaximize() override { maximized = false; calls << QStringLiteral("unmaximize"); }
    bool isMaximized() const override { return maximized; }
    void restore() override { calls << QStringLiteral("restore"); }
    void setFullScreen(bool on) override { fullScreen = on; calls << QStringLiteral("setFullScreen:%1").arg(on); }
    bool isFullScreen() const override { return fullScreen; }
    void setTitle(const QString &t) override { options.title = t; calls << QStringLiteral("setTitle"); }
    QRect bounds() const override { return {}; }
    void setBounds(const QRect &) override {}
    void setResizable(bool) override {}
    void close() override
    {
        // The request is noted either way, but closeRequested is emitted only while closing is
        // prevented. Otherwise nothing more happens, and destroy is not called from here.
        calls << QStringLiteral("close");
        if (preventClose)
            emit closeRequested();
    }
    void destroy() override { calls << QStringLiteral("destroy"); }
};

class FakeEngine : public Engine {
public:
    explicit FakeEngine(QStringList args = {}) : m_args(std::move(args)) {}
    ~FakeEngine() override { delete m_root.data(); }

    const QStringList &entryArguments() const override { return m_args; }
    Messenger &messenger() override { return m_messenger; }
    WindowManager &windowManager() override { return m_wm; }
    void setRootWidget(QWidget *root) override
    {
        // The QPointer turns null when the widget has been deleted elsewhere, for example by its
        // parent, and deleting null does nothing.
        delete m_root.data();
        m_root = root;
    }
    void onNextFrame(std::function<void()> callback) override { m_frame = std::move(callback); }

    // Draws "the next frame": runs the registered callback once.
    bool fireFrame()
    {
        if (!m_frame)
            return false;
        // The callback is moved out and the slot emptied before the call, so a callback that
        // registers the next frame does not have its registration wiped.
        auto f = std::move(m_frame);
        m_frame = nullptr;
        f();
        return true;
    }
    QWidget *root() const { return m_root; }
    RecordingWindowManager &wm() { return m_wm; }

private:
    QStringList m_args;
    Messenger m_messenger;
    RecordingWindowManager m_wm;
    QPointer<QWidget> m_root;
    std::function<void()> m_frame;
};
