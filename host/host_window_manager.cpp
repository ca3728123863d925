/*
 * Carries out the application's window requests on the HostWindow it refers to. State changes edit
 * the window's current flags and set them back, so unrelated flags survive, and the queries read
 * the widget itself. Closing has two routes: close() passes through the window's closeEvent, which
 * may refuse, while destroy() goes straight to the teardown.
 */
#include "host_window_manager.h"

#include "host_window.h"

#include <QGuiApplication>
#include <QScreen>

// HostWindow creates this object while it is still being constructed, so only the reference is
// stored here.
HostWindowManager::HostWindowManager(HostWindow &window)
    : m_window(window)
{
}

// Options left invalid or null change nothing. Centring comes last because it needs the final
// size.
void HostWindowManager::setOptions(const WindowOptions &options)
{
    if (options.minimumSize.isValid())
        m_window.setMinimumSize(options.minimumSize);
    if (options.size.isValid())
        m_window.resize(options.size);
    // Tests for null, not empty, so an empty title can still be set on purpose.
    if (!options.title.isNull())
        m_window.setWindowTitle(options.title);
    if (options.backgroundColor.isValid()) {
        QPalette palette = m_window.palette();
        palette.setColor(QPalette::Window, options.backgroundColor);
        m_window.setPalette(palette);
        m_window.setAutoFillBackground(true);
    }
    if (options.skipTaskbar) {
        // Tool windows stay off the task bar; the flag change needs the window re-shown.
        const bool visible = m_window.isVisible();
        // Changing the flag hides the window, which is why visibility is read beforehand.
        m_window.setWindowFlag(Qt::Tool, true);
        if (visible)
            m_window.show();
    }
    if (options.center) {
        QScreen *screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
        if (screen) {
            // Centres the frame, decorations included: 800x600 in an available area of 1920x1040
            // at the origin goes to (560, 220).
            QRect frame = m_window.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window.move(frame.topLeft());
        }
    }
}

void HostWindowManager::show()
{
    m_window.show();
}

void HostWindowManager::focus()
{
    m_window.raise();
    m_window.activateWindow();
}

void HostWindowManager::maximize()
{
    m_window.setWindowState((m_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen))
                            | Qt::WindowMaximized);
}

void HostWindowManager::unmaximize()
{
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMaximized);
}

bool HostWindowManager::isMaximized() const
{
    return m_window.windowState().testFlag(Qt::WindowMaximized);
}

// A window minimised while maximised comes back maximised, as only the minimised flag is cleared.
void HostWindowManager::restore()
{
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
}

void HostWindowManager::setFullScreen(bool on)
{
    // The maximised flag is kept, so leaving full screen returns to a maximised window.
    Qt::WindowStates state = m_window.windowState();
    m_window.setWindowState(on ? (state | Qt::WindowFullScreen) : (state & ~Qt::WindowFullScreen));
}

bool HostWindowManager::isFullScreen() const
{
    return m_window.windowState().testFlag(Qt::WindowFullScreen);
}

void HostWindowManager::setTitle(const QString &title)
{
    m_window.setWindowTitle(title);
}

QRect HostWindowManager::bounds() const
{
    return m_window.geometry();
}

void HostWindowManager::setBounds(const QRect &rect)
{
    m_window.setGeometry(rect);
}

// A fixed size is an equal minimum and maximum. Making the window resizable lifts both limits,
// including a minimum from setOptions.
void HostWindowManager::setResizable(bool resizable)
{
    if (resizable) {
        m_window.setMinimumSize(0, 0);
        m_window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        m_window.setFixedSize(m_window.size());
    }
}

void HostWindowManager::close()
{
    // The same road as the title bar's close button, so preventClose applies.
    m_window.close();
}

void HostWindowManager::destroy()
{
    m_window.destroyHost();
}
