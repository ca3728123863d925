/*
 * Reprints an order's receipt when the server asks for it, and ties the polling for such requests
 * to the login. A payload passes through printReceiptExecutor, which checks the order id and the
 * shop, into reprintReceiptForCommand, which loads the settings, fetches the print data, finds the
 * printer and submits one job per copy. Problems travel back as messages in the result. The scope
 * owns the poller, while the login and stop hooks hold it weakly; on login the executor and
 * transport are set before polling starts.
 */
#include "app/till_commands.h"

#include "app/app_scope.h"
#include "core/debug_console.h"
#include "core/device_identity.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "printing/print_service.h"
#include "receipts/receipt_builders.h"
#include "receipts/receipt_document.h"
#include "receipts/receipt_printing.h"
#include "server/api_error.h"
#include "server/auth_notifier.h"
#include "server/current_shop_provider.h"
#include "server/sealed_request_client.h"
#include "server/till_registration.h"

#include <QPointer>

#include <memory>

namespace {

// The shared pointer is taken by value, so the coroutine's own frame keeps the page layout alive
// until the PDF is written.
QCoro::Task<QByteArray> writePage(std::shared_ptr<ReceiptPageLayout> page)
{
    co_return writeReceiptPdf(*page);
}

} // namespace

QCoro::Task<PrintResult> reprintReceiptForCommand(PrintService *raw, QString orderId, std::optional<QString> orderNumber)
{
    // The print service can be destroyed while this coroutine is suspended. The guarded pointer
    // turns null then, which is why it is tested again after every co_await before the next use.
    QPointer<PrintService> service(raw);
    auto gone = [] { return PrintResult{false, QStringLiteral("打印服务不可用")}; };
    if (!service)
        co_return gone();
    try {
        QCoro::Task<> ensure = service->ensureSettingsLoaded();
        co_await ensure;
        // The settings may be read only after this load has finished; the checks below would
        // otherwise judge values that are not there yet.
        if (!service)
            co_return gone();
        const PrinterSettings &settings = service->settings();
        if (!settings.intakePrintEnabled)
            co_return PrintResult{false, QStringLiteral("本机未启用小票打印")};
        // Copied out of the settings because the name is still needed for messages after later
        // suspensions, when the reference may no longer be valid. An unset name and an empty one
        // both count as no printer bound.
        const QString printerName = settings.receiptPrinterName.value_or(QString());
        if (printerName.isEmpty())
            co_return PrintResult{false, QStringLiteral("本机未绑定小票打印机")};
        QCoro::Task<Json> fetch = service->fetchPrintData(orderId);
        Json data = co_await fetch;
        if (!service)
            co_return gone();
        if (!isPrintData(data))
            co_return PrintResult{false, QStringLiteral("获取打印数据失败")};
        const Json document = service->addCurrentBrand(data);
        QCoro::Task<std::optional<Printer>> find = service->findPrinter(printerName);
        const std::optional<Printer> printer = co_await find;
        if (!service)
            co_return gone();
        if (!printer)
            co_return PrintResult{false, QStringLiteral("打印机 [") + printerName + QStringLiteral("] 离线")};
        const ReceiptOrderRef ref{orderId, orderNumber, std::nullopt};
        const QList<ReceiptCopy> copies
            = service->receiptCopies(QStringLiteral("洗衣单 客户联"), QStringLiteral("洗衣单 存根联"));
        // Copies are printed strictly one after another: the next one is built only after the
        // previous job was accepted. A refused job ends the reprint, and the remaining copies are
        // not submitted.
        for (int i = 0; i < copies.size(); ++i) {
            QCoro::Task<ReceiptDocument> build
                = buildReceiptDocument(service->settings(), document, copies[i].title, copies[i].isStoreCopy);
            const ReceiptDocument doc = co_await build;
            if (!service)
                co_return gone();
            // The layout callback shares ownership of the page, so the page outlives this loop
            // pass if the print job still holds the callback.
            auto page = std::make_shared<ReceiptPageLayout>(layoutReceipt(doc));
            PrintLayout layout = [page](PageFormat) { return writePage(page); };
            // Read again rather than reusing the earlier reference, so that feed lines and raw
            // mode are the values in force after the awaits.
            const PrinterSettings &now = service->settings();
            QCoro::Task<bool> job = service->submitPrintJob(receiptJobName(QStringLiteral("Order"), ref, i),
                                                            std::move(layout), *printer, now.receiptFeedLines,
                                                            now.receiptRawEnabled);
            const bool accepted = co_await job;
            if (!service)
                co_return gone();
            if (!accepted)
                co_return PrintResult{false, QStringLiteral("打印机 [") + printerName + QStringLiteral("] 未接受任务")};
        }
        debugConsole(QStringLiteral("[Printer] ✅ 指令补打小票完成 order=") + orderId);
        co_return PrintResult{true, std::nullopt};
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        debugConsole(QStringLiteral("[Printer] ❌ 指令补打小票异常: ") + exceptionText(error));
        co_return PrintResult{false, QStringLiteral("打印异常：") + errorText(error)};
    }
}

PosCommandExecutor printReceiptExecutor(CurrentShopProvider *currentShop, std::function<PrintService *()> printing)
{
    // The executor outlives this call, so it watches the shop provider through a guarded pointer
    // and reports a missing shop once the provider is gone.
    QPointer<CurrentShopProvider> shop(currentShop);
    return [shop, printing](Json payload) -> QCoro::Task<PosCommandResult> {
        // Trimming makes an id of blanks count as missing.
        const QString orderId = textAt(payload, "order_id").trimmed();
        if (orderId.isEmpty())
            co_return PosCommandResult{QStringLiteral("缺少 order_id")};
        if (!shop || shop->shopId().isEmpty())
            co_return PosCommandResult{QStringLiteral("收银端未选择门店")};
        const QString number = textAt(payload, "order_number").trimmed();
        std::optional<QString> orderNumber;
        // A blank order number is passed on as absent, not as an empty string.
        if (!number.isEmpty())
            orderNumber = number;
        // The service is looked up at each run, so the executor can be registered before one
        // exists. A null service is answered by the reprint itself with a failure message.
        QCoro::Task<PrintResult> reprint = reprintReceiptForCommand(printing ? printing() : nullptr, orderId, orderNumber);
        const PrintResult result = co_await reprint;
        // A default-constructed result stands for success; a failure carries its text.
        if (result.ok)
            co_return PosCommandResult{};
        co_return PosCommandResult{result.message.value_or(QStringLiteral("打印失败"))};
    };
}

void registerPrintReceiptExecutor(PosCommandPoller &poller, CurrentShopProvider *currentShop,
                                  std::function<PrintService *()> printing)
{
    poller.registerExecutor(QStringLiteral("print_receipt"), printReceiptExecutor(currentShop, std::move(printing)));
}

void installTillCommands(AppScope &scope)
{
    // Without a session there is nothing to hook into, and an existing poller means the hooks are
    // already filled, so a second call changes nothing.
    if (!scope.session || scope.tillCommands)
        return;
    SessionServices *session = scope.session.get();
    // The poller reads the id that the start-up resolved; it never creates one itself.
    scope.tillCommands = std::make_shared<PosCommandPoller>([] { return DeviceIdentity::cached(); });
    // The older client, built on first use, carries the actions only while no REST transport is set.
    scope.tillCommands->setFallbackTransport(legacyPosTransport());
    // The hooks get a weak pointer, so they do not prolong the poller's life; after the scope
    // drops it, login and stop do nothing.
    std::weak_ptr<PosCommandPoller> weakPoller = scope.tillCommands;
    AppScope *s = &scope;
    AuthNotifier::Hooks &hooks = session->hooks();
    hooks.registerDevice = [session] {
        spawnGuarded(registerDevice(session->apiClient(), [] { return DeviceIdentity::get(); }));
    };
    hooks.onLoggedIn = [session, s, weakPoller] {
        std::shared_ptr<PosCommandPoller> poller = weakPoller.lock();
        if (!poller)
            return;
        // The print service is resolved through the scope when a command runs, not at login.
        registerPrintReceiptExecutor(*poller, &session->currentShop(), [s] { return s->printService().get(); });
        poller->setTransport(posCommandTransport(session->apiClient()));
        poller->start();
    };
    hooks.stopPoller = [weakPoller] {
        if (std::shared_ptr<PosCommandPoller> poller = weakPoller.lock())
            poller->stop();
    };
}
