#pragma once
// Secondary top-level windows of this process (the customer display). The host installs how a
// window is made; every window has an id (the main window is 0) and may set a handler for the
// calls other windows send it. A call reaches its window later through the event queue, in the
// order sent, with a deep copy of its arguments, so the two sides never share a value; a window
// that is gone (or never set a handler) answers with the error "CHANNEL_UNREGISTERED".

#include "method_channel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

inline constexpr const char *kChannelUnregistered = "CHANNEL_UNREGISTERED";

// Answers one call; throws MethodError to answer with an error.
using InterWindowHandler =
    std::function<QVariant(const QString &method, const QVariant &arguments, qint64 fromWindowId)>;

class MultiWindow : public QObject {
    // No signals: a plain QObject, the context of the queued calls.
public:
    // One per process. Defined in the application library (this layer is linked statically
    // into several binaries, and the process must not get one instance per copy).
    static MultiWindow &instance();

    // Builds the top-level window for the id with the argument text and starts the application
    // in it (entry arguments "multi_window", the id, the text); returns the window, still hidden.
    // Throws when the window cannot be made.
    using WindowFactory = std::function<QWidget *(qint64 windowId, const QString &argumentsText)>;
    void setWindowFactory(WindowFactory factory);

    // The id of the new window; throws MethodError ("no_multi_window") without a factory.
    qint64 createWindow(const QString &argumentsText);
    // Throws MethodError CHANNEL_UNREGISTERED when the window is gone.
    void showWindow(qint64 windowId);
    QWidget *window(qint64 windowId) const;

    // An empty handler removes it. A window's handler goes when its window is destroyed.
    void setMethodHandler(qint64 windowId, InterWindowHandler handler);
    bool hasMethodHandler(qint64 windowId) const { return m_handlers.contains(windowId); }

    // The handler's value; throws MethodError (the handler's, or CHANNEL_UNREGISTERED).
    QCoro::Task<QVariant> invokeMethod(qint64 targetWindowId, QString method, QVariant arguments,
                                       qint64 fromWindowId = 0);

    // Tests: forget every window and the factory.
    void resetForTesting();

    MultiWindow() = default;

private:
    void forget(qint64 windowId);

    WindowFactory m_factory;
    QHash<qint64, QPointer<QWidget>> m_windows;
    QHash<qint64, InterWindowHandler> m_handlers;
    qint64 m_nextId = 1;
};

// A copy that shares no data with the original (through the value's serialised form).
QVariant deepCopyValue(const QVariant &value);
