/*
 * Implements the WindowManager interface for one HostWindow, which it holds by reference and does
 * not own, so the window must outlive this object.
 */
#pragma once
// The window manager the application drives, over the host's main window.

#include "embedding/window_manager.h"

class HostWindow;

class HostWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit HostWindowManager(HostWindow &window);

    void setOptions(const WindowOptions &options) override;
    // The flag is only stored and handed back here; setting it neither closes the window nor keeps
    // it open by itself.
    void setPreventClose(bool prevent) override { m_preventClose = prevent; }
    bool isPreventClose() const override { return m_preventClose; }
    void show() override;
    void focus() override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override;
    void restore() override;
    void setFullScreen(bool on) override;
    bool isFullScreen() const override;
    void setTitle(const QString &title) override;
    QRect bounds() const override;
    void setBounds(const QRect &rect) override;
    void setResizable(bool resizable) override;
    void close() override;
    void destroy() override;

private:
    HostWindow &m_window;
    bool m_preventClose = false;
};
