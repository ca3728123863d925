/*
 * Answers a request to open a cash drawer. The arguments are read leniently into a request, a
 * missing printer name is refused, and the injected pulse function then runs on a worker thread
 * while the coroutine waits. Its result becomes either a plain success or an error carrying its
 * message.
 */
#include "host/channels/printer_channel.h"

#include <QVariantMap>

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

OpenDrawerRequest ReadOpenDrawerArguments(const QVariant &arguments)
{
    OpenDrawerRequest request;
    if (arguments.typeId() != QMetaType::QVariantMap)
        return request;
    const QVariantMap map = arguments.toMap();
    const QVariant printer = map.value(QStringLiteral("printer"));
    if (printer.typeId() == QMetaType::QString)
        request.printer = printer.toString();
    // The type must match exactly: a 64-bit integer or a double is not converted but replaced by
    // the fallback.
    auto int32 = [&map](const char *key, int fallback) {
        const QVariant v = map.value(QString::fromLatin1(key));
        return v.typeId() == QMetaType::Int ? v.toInt() : fallback;
    };
    request.pulse.pin = int32("pin", 0);
    request.pulse.onMs = int32("on_ms", 100);
    request.pulse.offMs = int32("off_ms", 100);
    return request;
}

MethodHandler PrinterChannelHandler(CashDrawerPulseFn pulse)
{
    return [pulse](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
        if (method != QLatin1String("openCashDrawer"))
            co_return MethodResult::notImplemented();
        const OpenDrawerRequest request = ReadOpenDrawerArguments(arguments);
        // A printer value that is absent or not a string also ends up here, as it leaves the name
        // empty.
        if (request.printer.isEmpty())
            co_return MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("缺少打印机名称"));
        // The spooler blocks; the UI thread waits on a worker instead.
        const std::string printer = request.printer.toStdString();
        const DrawerPulseArgs args = request.pulse;
        // The worker gets its own copies, so it does not depend on the coroutine's locals.
        QFuture<std::pair<bool, std::string>> future = QtConcurrent::run([pulse, printer, args] {
            std::string message;
            const bool ok = pulse(printer, args, message);
            return std::make_pair(ok, message);
        });
        const std::pair<bool, std::string> outcome = co_await future;
        if (outcome.first)
            co_return MethodResult::success();
        co_return MethodResult::error(QStringLiteral("open_drawer_failed"), QString::fromStdString(outcome.second));
    };
}
