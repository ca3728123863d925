#include "host_window.h"

#include "host_window_manager.h"

#include "host/core/startup_rules.h"
#include "host/channels/audio_channel.h"
#include "host/channels/printer_channel.h"
#include "host/channels/printer_plugin.h"
#include "host/modules/module_devices.h"
#include "host/channels/print_spooler.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <private/qfontdatabase_p.h>

#include <cmath>

#ifdef Q_OS_WIN
#include "host/platform/windows/audio_device_windows.h"
#include "host/platform/windows/native_window.h"
#include "host/platform/windows/single_instance.h"
#endif

QRect MainWindowGeometry(double logicalDpi, double devicePixelRatio)
{
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const WindowRect device = ScaleWindowRect(kMainWindowLogicalRect, logicalDpi * ratio);
    return QRect(int(std::lround(device.x / ratio)), int(std::lround(device.y / ratio)),
                 int(std::lround(device.width / ratio)), int(std::lround(device.height / ratio)));
}

void ReloadSystemFonts()
{
    // Qt's database forgets every family and its cached fonts; it reads the system's fonts again
    // on the next use and registers the application's own fonts anew with them.
    QFontDatabasePrivate::instance()->invalidate();
    for (QWidget *widget : QApplication::allWidgets()) {
        widget->updateGeometry();
        widget->update();
    }
}

HostWindow::HostWindow(QStringList entryArguments, bool secondaryWindow)
    : m_arguments(std::move(entryArguments))
    , m_messenger(std::make_unique<Messenger>())
    , m_windowManager(std::make_unique<HostWindowManager>(*this))
    , m_secondary(secondaryWindow)
{
    setWindowTitle(QStringLiteral("dravix"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (!secondaryWindow) {
        // The handlers arrive with the devices; until then a call is answered not-implemented.
        for (const char *name : {kCameraChannel, kAudioChannel, kPrinterChannel})
            m_channels.push_back(std::make_unique<MethodChannel>(*m_messenger, QString::fromLatin1(name)));
        // Printing: the printer channel's cash drawer and the printing plug-in, both over the
        // system's spooler.
        hostChannel(QString::fromLatin1(kPrinterChannel))->setMethodCallHandler(PrinterChannelHandler(&SpoolerCashDrawerPulse));
        InstallPrintingPlugin(*m_messenger);
        // Sound and recording over winmm on Windows, elsewhere over Qt Multimedia, loaded on the
        // first call; its stop step runs before the camera's.
#ifdef Q_OS_WIN
        installAudioChannel(*this, std::make_unique<WinmmAudioDevice>());
#else
        installAudioChannel(*this, std::make_unique<ModuleAudioDevice>());
#endif
        m_textures = std::make_unique<TextureRegistry>();
    }
    // Shown only once the content has drawn, so the user never sees an empty frame.
    onNextFrame([this] { showOnFirstFrame(); });
    // Wheel events go to the widget under the pointer, so they are caught application-wide.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

HostWindow::~HostWindow()
{
    destroyHost();
}

WindowManager &HostWindow::windowManager()
{
    return *m_windowManager;
}

bool HostWindow::createHostWindow()
{
    QScreen *screen = QGuiApplication::screenAt(QPoint(kMainWindowLogicalRect.x, kMainWindowLogicalRect.y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect geometry = MainWindowGeometry(screen->logicalDotsPerInch(), screen->devicePixelRatio());
    // Position of the frame, size of the client area: the frame's size is only known once the
    // window manager has decorated the window.
    move(geometry.topLeft());
    resize(geometry.size());
    // A platform that refuses the native window leaves the widget without one.
    if (!winId() || !windowHandle() || !windowHandle()->handle())
        return false;
#ifdef Q_OS_WIN
    // On Windows the start rectangle is the native window's outer one in device pixels,
    // invisible resize borders included. Qt's geometry would place the visible frame there
    // and size the client area, a pixel off at fractional scales; so the native window is
    // placed and the widget takes its geometry from it (which showing it then keeps).
    const double ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const WindowRect outer = ScaleWindowRect(kMainWindowLogicalRect, screen->logicalDotsPerInch() * ratio);
    SetWindowPos(reinterpret_cast<HWND>(winId()), nullptr, outer.x, outer.y, outer.width, outer.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    setGeometry(windowHandle()->geometry());
#endif
    return true;
}

void HostWindow::setRootWidget(QWidget *root)
{
    if (m_root == root)
        return;
    if (m_root) {
        m_root->removeEventFilter(this);
        m_root->deleteLater();
    }
    m_root = root;
    if (root) {
        m_layout->addWidget(root);
        root->installEventFilter(this);
        root->setFocus();
    }
}

void HostWindow::onNextFrame(std::function<void()> callback)
{
    if (!callback)
        return;
    m_frameCallbacks.push_back(std::move(callback));
    if (isVisible())
        update();
}

void HostWindow::requestFirstFrame()
{
    m_layout->activate();
    if (!m_root) {
        frameDrawn();
        return;
    }
    // Drawing into a pixmap paints the root widget as the screen would, while still hidden.
    (void)grab();
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && event->type() == QEvent::Paint)
        frameDrawn();
#ifndef Q_OS_WIN // on Windows the native tilt message is turned into a vertical one (nativeEvent)
    if (event->type() == QEvent::Wheel) {
        auto *target = qobject_cast<QWidget *>(watched);
        auto *wheel = static_cast<QWheelEvent *>(event);
        // A tilt of the wheel scrolls the content vertically: tilting right (a negative
        // horizontal angle in Qt) scrolls like turning the wheel away from the user.
        if (target && target->window() == this && wheel->angleDelta().y() == 0
            && wheel->angleDelta().x() != 0) {
            QWheelEvent vertical(wheel->position(), wheel->globalPosition(),
                                 QPoint(0, -wheel->pixelDelta().x()), QPoint(0, -wheel->angleDelta().x()),
                                 wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                                 wheel->source(), wheel->pointingDevice());
            QCoreApplication::sendEvent(target, &vertical);
            event->setAccepted(vertical.isAccepted());
            return true;
        }
    }
#endif
    return QWidget::eventFilter(watched, event);
}

bool HostWindow::event(QEvent *event)
{
#ifdef Q_OS_WIN
    if (event->type() == QEvent::WinIdChange)
        nativeWindowChanged();
    else if (event->type() == QEvent::ApplicationPaletteChange)
        queueTitleBarTheme();
#endif
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest)
        frameDrawn();
    return handled;
}

void HostWindow::frameDrawn()
{
    if (m_frameQueued || m_frameCallbacks.empty())
        return;
    m_frameQueued = true;
    // After the paint pass has finished, never inside it.
    QTimer::singleShot(0, this, [this] {
        m_frameQueued = false;
        std::vector<std::function<void()>> callbacks;
        callbacks.swap(m_frameCallbacks);
        for (auto &cb : callbacks)
            cb();
    });
}

void HostWindow::showOnFirstFrame()
{
    if (m_destroyed)
        return;
    show();
    nudgeRepaint();
}

// One pixel narrower and back, so that the content lays out and draws again at the size the
// shown window really has; a maximised or minimised window is only redrawn.
void HostWindow::nudgeRepaint()
{
#ifdef Q_OS_WIN
    NudgeRepaint(reinterpret_cast<HWND>(winId()));
#else
    const QRect outer = frameGeometry();
    if (!isMaximized() && !isMinimized() && !isFullScreen() && outer.width() > 1 && outer.height() > 1) {
        const QSize size = this->size();
        resize(size.width() - 1, size.height());
        resize(size);
    }
    repaint();
#endif
}

void HostWindow::bringToFront()
{
    if (m_destroyed || !isVisible())
        return;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void HostWindow::onShutdown(std::function<void()> callback)
{
    if (callback)
        m_shutdowns.push_back(std::move(callback));
}

void HostWindow::addDeviceShutdown(std::function<void()> stop)
{
    if (stop)
        m_deviceStops.push_back(std::move(stop));
}

MethodChannel *HostWindow::hostChannel(const QString &name) const
{
    for (const auto &channel : m_channels) {
        if (channel->name() == name)
            return channel.get();
    }
    return nullptr;
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    if (!m_destroyed && m_windowManager->isPreventClose()) {
        event->ignore();
        emit m_windowManager->closeRequested();
        return;
    }
    event->accept();
    destroyHost();
}

void HostWindow::destroyHost()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Devices first, while the engine they report to still exists.
    for (auto &stop : m_deviceStops)
        stop();
    m_deviceStops.clear();
    // Then the engine: the application's widgets and every channel handler.
    m_frameCallbacks.clear();
    if (m_root) {
        m_root->removeEventFilter(this);
        delete m_root.data();
    }
    // What the application keeps beyond its widgets goes while the channels still answer.
    std::vector<std::function<void()>> shutdowns;
    shutdowns.swap(m_shutdowns);
    for (auto &shutdown : shutdowns)
        shutdown();
    for (const auto &channel : m_channels)
        channel->setMethodCallHandler({});
    m_messenger->setHandler(QString::fromLatin1(kPrintingPluginChannelName), {});
#ifdef Q_OS_WIN
    UnmarkHostWindow(reinterpret_cast<HWND>(internalWinId()));
#endif
    hide();
    emit hostDestroyed();
}

#ifdef Q_OS_WIN
// A new native window: the first, or one that Qt made again in place of the old.
void HostWindow::nativeWindowChanged()
{
    const auto window = reinterpret_cast<HWND>(internalWinId());
    if (!window)
        return;
    // The window a second start brings up: the main one only.
    if (!m_secondary && !m_destroyed)
        MarkHostWindow(window);
    ApplyTitleBarTheme(window);
}

void HostWindow::queueTitleBarTheme()
{
    if (m_themeQueued)
        return;
    m_themeQueued = true;
    // After Qt's own handling of the same change, which sets the title bar by the palette's
    // lightness rather than the system's app mode.
    QTimer::singleShot(0, this, [this] {
        m_themeQueued = false;
        if (const auto window = reinterpret_cast<HWND>(internalWinId()))
            ApplyTitleBarTheme(window);
    });
}

// A change of DPI needs nothing here: Qt's window (per-monitor v2) already moves and sizes
// itself to the rectangle that WM_DPICHANGED suggests, without activating it or changing its
// z-order.
bool HostWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (message && eventType == "windows_generic_MSG") {
        const MSG &msg = *static_cast<const MSG *>(message);
        LRESULT answer = 0;
        if (RedirectHorizontalWheel(msg, &answer)) {
            *result = answer;
            return true;
        }
        if (IsThemeChangeMessage(msg))
            queueTitleBarTheme();
        if (msg.message == WM_FONTCHANGE)
            ReloadSystemFonts();
    }
    return QWidget::nativeEvent(eventType, message, result);
}
#endif
