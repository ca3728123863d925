#pragma once
// An engine and window manager that record what the start-up asks of the host.
#include "embedding/engine.h"
#include "testkit/recording_window_manager.h"

#include <QPointer>

#include <memory>
#include <vector>

class FakeEngine : public Engine {
public:
    explicit FakeEngine(QStringList args = {}) : m_args(std::move(args)) {}
    ~FakeEngine() override { delete m_root.data(); }

    const QStringList &entryArguments() const override { return m_args; }
    Messenger &messenger() override { return m_messenger; }
    WindowManager &windowManager() override { return m_wm; }
    void setRootWidget(QWidget *root) override
    {
        delete m_root.data();
        m_root = root;
    }
    void onNextFrame(std::function<void()> callback) override
    {
        if (callback)
            m_frame.push_back(std::move(callback));
    }
    void onShutdown(std::function<void()> callback) override { m_shutdowns.push_back(std::move(callback)); }
    // The host's teardown: the root widget goes, then what the application asked to run.
    void shutDown()
    {
        delete m_root.data();
        auto shutdowns = std::move(m_shutdowns);
        m_shutdowns.clear();
        for (auto &s : shutdowns)
            s();
    }

    // Draws "the next frame": runs the callbacks registered for it, each once, in their order.
    bool fireFrame()
    {
        if (m_frame.empty())
            return false;
        auto callbacks = std::move(m_frame);
        m_frame.clear();
        for (auto &f : callbacks)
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
    std::vector<std::function<void()>> m_frame;
    std::vector<std::function<void()>> m_shutdowns;
};
