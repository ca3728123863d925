/*
 * Keeps the process's secondary windows by id and passes calls between them. createWindow has the
 * installed factory build a window, which can then set a handler under its id; invokeMethod queues
 * a call for that handler and waits on a future for the outcome. Arguments and results are both
 * copied through deepCopyValue. When a window is destroyed, its entry and its handler go together.
 */
#include "multi_window.h"

#include <QCoro/QCoroFuture>

#include <QDataStream>
#include <QIODevice>
#include <QFuture>
#include <QPromise>

#include <exception>
#include <memory>

namespace {

MethodError unregistered(qint64 windowId)
{
    return MethodError(QString::fromLatin1(kChannelUnregistered),
                       QStringLiteral("window %1 has no inter-window channel").arg(windowId));
}

// Carries either the handler's value or its exception through the future; a set `error` takes
// precedence.
struct CallOutcome {
    QVariant value;
    std::exception_ptr error;
};

} // namespace

// Writes the value to bytes and reads it back, so it must be of a type that QDataStream can store,
// as the plain values of method channels are.
QVariant deepCopyValue(const QVariant &value)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << value;
    }
    QDataStream in(bytes);
    QVariant copy;
    in >> copy;
    return copy;
}

void MultiWindow::setWindowFactory(WindowFactory factory)
{
    m_factory = std::move(factory);
}

qint64 MultiWindow::createWindow(const QString &argumentsText)
{
    if (!m_factory)
        throw MethodError(QStringLiteral("no_multi_window"), QStringLiteral("此程序不能打开第二个窗口"));
    // The id is used up even if the factory then fails: after a failed window 1, the next one is
    // 2. No id ever stands for two windows.
    const qint64 id = m_nextId++;
    QWidget *window = m_factory(id, argumentsText);
    if (!window)
        throw MethodError(QStringLiteral("create_failed"), QStringLiteral("窗口创建失败"));
    m_windows.insert(id, window);
    connect(window, &QObject::destroyed, this, [this, id] { forget(id); });
    return id;
}

void MultiWindow::showWindow(qint64 windowId)
{
    QWidget *w = window(windowId);
    if (!w)
        throw unregistered(windowId);
    w->show();
    w->raise();
}

QWidget *MultiWindow::window(qint64 windowId) const
{
    // An unknown id yields an empty QPointer, so the result is null both for that and for a
    // destroyed window.
    return m_windows.value(windowId).data();
}

void MultiWindow::setMethodHandler(qint64 windowId, InterWindowHandler handler)
{
    if (handler)
        m_handlers.insert(windowId, std::move(handler));
    else
        m_handlers.remove(windowId);
}

void MultiWindow::forget(qint64 windowId)
{
    m_windows.remove(windowId);
    m_handlers.remove(windowId);
}

QCoro::Task<QVariant> MultiWindow::invokeMethod(qint64 targetWindowId, QString method, QVariant arguments,
                                                qint64 fromWindowId)
{
    if (!m_handlers.contains(targetWindowId))
        throw unregistered(targetWindowId);
    // QPromise can only be moved; the shared pointer lets the queued lambda hold it and keeps it
    // alive until the answer is set.
    auto promise = std::make_shared<QPromise<CallOutcome>>();
    promise->start();
    QFuture<CallOutcome> future = promise->future();
    const QVariant copy = deepCopyValue(arguments);
    // Queued on this process-wide object, so a call is answered even when its window went
    // meanwhile, and calls to one window keep their order.
    QMetaObject::invokeMethod(
        this,
        [this, promise, targetWindowId, method, copy, fromWindowId] {
            CallOutcome outcome;
            // Looked up again because the window may have gone between queuing and delivery.
            auto it = m_handlers.constFind(targetWindowId);
            if (it == m_handlers.constEnd()) {
                outcome.error = std::make_exception_ptr(unregistered(targetWindowId));
            } else {
                // A copy, since the handler may close its own window or replace itself, which
                // would destroy the stored one while it runs.
                const InterWindowHandler handler = it.value();
                try {
                    outcome.value = deepCopyValue(handler(method, copy, fromWindowId));
                } catch (...) {
                    // An exception must not escape into the event loop; it is stored and thrown
                    // again in the waiting caller.
                    outcome.error = std::current_exception();
                }
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        },
        Qt::QueuedConnection);
    CallOutcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.value;
}

// The id counter is kept, so a window from before that is destroyed later cannot remove the entry
// of a new one.
void MultiWindow::resetForTesting()
{
    m_factory = nullptr;
    m_windows.clear();
    m_handlers.clear();
}
