#pragma once
// The main window of dravix: a top-level widget that hosts the application (it is the
// application's Engine), owns the host's method channels and the window manager, stays hidden
// until the application's root widget has drawn its first frame, and tears down in a fixed
// order when it is destroyed.

#include "embedding/engine.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class HostWindowManager;
class QVBoxLayout;

inline constexpr const char *kCameraChannel = "com.qiv.pos/camera";
inline constexpr const char *kAudioChannel = "com.qiv.pos/audio";
inline constexpr const char *kPrinterChannel = "com.qiv.pos/printer";

class HostWindow : public QWidget, public Engine {
    Q_OBJECT
public:
    // A secondary window (started with "multi_window") gets no camera, audio or printer channel.
    explicit HostWindow(QStringList entryArguments, bool secondaryWindow = false);
    ~HostWindow() override;

    // Places the window, still hidden, at its start rectangle on the monitor nearest to its
    // origin and creates the native window. False when the platform refuses it.
    bool createHostWindow();

    // Draws the root widget once off screen; the window shows itself after that frame.
    void requestFirstFrame();

    // A second start asked for this window: restore it when minimised, raise and activate it.
    void bringToFront();

    // Stop steps for the devices (sound, recording, camera), run in the order added when the
    // window is destroyed and before the engine goes.
    void addDeviceShutdown(std::function<void()> stop);

    // One of the host's channels; nullptr on a secondary window or for another name.
    MethodChannel *hostChannel(const QString &name) const;

    // Devices stopped, engine released (root widget, then the application's shutdown steps of
    // onShutdown, then channel handlers gone), window closed, then hostDestroyed. Runs once;
    // later calls do nothing.
    void destroyHost();
    bool isHostDestroyed() const { return m_destroyed; }

    // Engine
    const QStringList &entryArguments() const override { return m_arguments; }
    Messenger &messenger() override { return *m_messenger; }
    WindowManager &windowManager() override;
    void setRootWidget(QWidget *root) override;
    void onNextFrame(std::function<void()> callback) override;
    TextureRegistry *textureRegistry() override { return m_textures.get(); }
    void onShutdown(std::function<void()> callback) override;

signals:
    // The loop of the host ends on this.
    void hostDestroyed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
#endif

private:
    void frameDrawn();
    void showOnFirstFrame();
    void nudgeRepaint();
#ifdef Q_OS_WIN
    void nativeWindowChanged();
    void queueTitleBarTheme();
#endif

    QStringList m_arguments;
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<HostWindowManager> m_windowManager;
    std::unique_ptr<TextureRegistry> m_textures; // main window only
    std::vector<std::unique_ptr<MethodChannel>> m_channels;
    std::vector<std::function<void()>> m_deviceStops;
    std::vector<std::function<void()>> m_frameCallbacks;
    std::vector<std::function<void()>> m_shutdowns;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_root;
    bool m_frameQueued = false;
    bool m_destroyed = false;
    bool m_secondary = false;
#ifdef Q_OS_WIN
    bool m_themeQueued = false;
#endif
};

// The system's installed fonts changed (WM_FONTCHANGE on Windows): Qt's font database is read
// again and every widget lays out and draws with the fonts there now.
void ReloadSystemFonts();

// Where the main window starts in Qt's device-independent pixels on a screen with the given
// logical DPI and device pixel ratio: the logical rectangle scaled by the monitor's DPI
// (logical DPI x pixel ratio, truncated toward zero in device pixels), back in Qt's units.
QRect MainWindowGeometry(double logicalDpi, double devicePixelRatio);
