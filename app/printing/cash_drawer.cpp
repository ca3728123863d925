/*
 * Turns the outcome of one host channel call into either nothing or a text for the cashier.
 */
#include "printing/cash_drawer.h"

#include <QVariantMap>

// The reference is used while the coroutine runs, so the messenger must outlive the task.
QCoro::Task<std::optional<QString>> requestCashDrawerOpen(Messenger &messenger, QString printerName)
{
    if (printerName.trimmed().isEmpty())
        co_return QStringLiteral("未配置小票打印机，请先到「打印设置」绑定");
    MethodChannel channel(messenger, QString::fromLatin1(kHostPrinterChannel));
    QVariantMap args;
    args.insert(QStringLiteral("printer"), printerName);
    args.insert(QStringLiteral("pin"), 0);
    args.insert(QStringLiteral("on_ms"), 100);
    args.insert(QStringLiteral("off_ms"), 100);
    try {
        QCoro::Task<QVariant> call = channel.invokeMethod(QStringLiteral("openCashDrawer"), QVariant(args));
        co_await call;
    } catch (const MethodError &e) {
        co_return e.message().isEmpty() ? QStringLiteral("打开钱箱失败") : e.message();
    } catch (const MethodNotImplemented &) {
        co_return QStringLiteral("当前收银端版本不支持打开钱箱，请升级客户端");
    }
    // Reached when the call ends without either exception; the host's reply value is ignored.
    co_return std::nullopt;
}
