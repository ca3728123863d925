/*
 * Runs the three receipt operations through one coroutine, printReceipt, with Kind choosing the
 * switches, messages and job names. Control passes a chain of checks on settings, printer name and
 * shop id before the print data is fetched and the printer looked up; then each copy is built,
 * laid out and submitted in turn. The service can disappear during a wait, so it is tested again
 * before its next use. The order receipt reports far more to the user than the other two, which
 * mostly stop silently or with a log line.
 */
#include "receipts/receipt_printing.h"

#include "receipts/print_steps.h"
#include "receipts/receipt_builders.h"

#include "intake/order.h"
#include "printing/print_service.h"

#include "core/debug_console.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "server/api_error.h"

#include <QPointer>

#include <memory>

namespace {

enum class Kind { Order, Pickup, Cancel };

QString boolText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// What failed among the copies of one call, for the order receipt's toast.
struct CopyFailures {
    int total = 0;
    int failed = 0;
    QString firstReason;
    void add(const QString &reason)
    {
        ++failed;
        if (firstReason.isEmpty())
            firstReason = reason;
    }
};

QString failureToast(const CopyFailures &f)
{
    // The count is shown only when some copies got through: one refusal out of two reads 1/2,
    // while two out of two gives the plain text.
    const QString head = f.total > 1 && f.failed < f.total
        ? QStringLiteral("小票打印失败（%1/%2 联）：").arg(f.failed).arg(f.total)
        : QStringLiteral("小票打印失败：");
    return head + f.firstReason;
}

// The document is laid out when the copy is built; the plug-in's layout call only writes it.
QCoro::Task<QByteArray> writePage(std::shared_ptr<ReceiptPageLayout> page)
{
    co_return writeReceiptPdf(*page);
}

QCoro::Task<> printReceipt(PrintService *raw, PrintReporter reporter, Kind kind, ReceiptOrderRef order, bool manual)
{
    if (!raw)
        co_return;
    PrintRun run(*raw, std::move(reporter));
    // A QPointer turns null when the service is destroyed, which is what the tests after each wait
    // rely on; the raw pointer must not be used past this point.
    const QPointer<PrintService> &service = run.service;
    const RunReports &report = run.report;
    const bool isOrder = kind == Kind::Order;
    const QString failureLog = isOrder                  ? QStringLiteral("0xP23: 打印异常: ")
                               : kind == Kind::Pickup ? QStringLiteral("0xP28: 取衣单打印异常: ")
                                                      : QStringLiteral("0xP29: 取消单打印异常: ");
    bool noticeShown = false;
    try {
        QCoro::Task<bool> loading = run.loadSettings();
        if (!co_await loading)
            co_return;
        const PrinterSettings &s = run.settings;
        // Passive mode stops automatic prints and lets manual orders and pickups through. A refund
        // slip is stopped in either case. This comes before the switches of the single kinds, so a
        // manual print still has to pass those.
        if (s.passivePrintEnabled && (kind == Kind::Cancel || !manual)) {
            if (isOrder)
                debugConsole(QStringLiteral("[Printer] 被动打印模式：已拦截自动打印小票"));
            else if (kind == Kind::Pickup)
                debugConsole(QStringLiteral("0xP28_SKIP: 被动打印模式拦截取衣单自动打印"));
            co_return;
        }
        if (isOrder) {
            debugConsole(QStringLiteral("[Printer] 📄 printOrderReceipt called, intakePrintEnabled: ")
                         + boolText(s.intakePrintEnabled));
            if (!s.intakePrintEnabled) {
                debugConsole(QStringLiteral("[Printer] ⚠️ 小票打印已禁用，跳过"));
                co_return;
            }
        } else if (kind == Kind::Pickup && !s.pickupPrintEnabled) {
            debugConsole(QStringLiteral("0xP28_SKIP: 取衣打印已禁用"));
            co_return;
        } else if (kind == Kind::Cancel && !s.cancelPrintEnabled) {
            co_return;
        }
        const QString printerName = s.receiptPrinterName.value_or(QString());
        if (isOrder)
            debugConsole(QStringLiteral("[Printer] 小票打印机配置: ") + (s.receiptPrinterName ? printerName : QStringLiteral("null")));
        if (printerName.isEmpty()) {
            report.toast(isOrder                  ? QStringLiteral("未绑定小票打印机，请在设置中配置")
                               : kind == Kind::Pickup ? QStringLiteral("未绑定小票打印机，无法打印取衣单")
                                                      : QStringLiteral("未绑定小票打印机，无法打印取消单"));
            co_return;
        }
        // Only presence is tested here, so a shop id that is set but empty passes. The refund slip
        // goes on without one.
        if (kind != Kind::Cancel && !order.shopId) {
            if (isOrder)
                report.toast(QStringLiteral("缺少店铺ID信息"));
            co_return;
        }
        if (isOrder) {
            report.notice(QStringLiteral("正在同步打印数据..."));
            // From here on the order's notice is open. Exits by co_return skip the closing at the
            // end of the function, so the failure branches below end the notice themselves, while
            // an exception falls through to that closing.
            noticeShown = true;
        }
        QCoro::Task<Json> fetch = service->fetchPrintData(order.id);
        Json data = co_await fetch;
        // The service may have been destroyed while the data was being fetched, and the next steps
        // call it.
        if (!service)
            co_return;
        if (!isPrintData(data)) {
            if (isOrder) {
                report.toast(QStringLiteral("获取打印数据异常"));
                report.endNotice();
            }
            co_return;
        }
        data = service->addCurrentBrand(std::move(data));
        QCoro::Task<std::optional<Printer>> find = service->findPrinter(printerName);
        const std::optional<Printer> printer = co_await find;
        if (!service)
            co_return;
        if (!printer) {
            if (isOrder) {
                report.toast(QStringLiteral("打印机 [") + printerName + QStringLiteral("] 离线"));
                report.endNotice();
            }
            co_return;
        }
        const QString number = order.orderNumber && !order.orderNumber->isEmpty() ? *order.orderNumber : order.id;
        if (isOrder)
            debugConsole(QStringLiteral("0xP20: 准备打印订单 ") + number);

        const QString docName = isOrder ? QStringLiteral("洗衣单") : kind == Kind::Pickup ? QStringLiteral("取衣确认单")
                                                                                        : QStringLiteral("退款确认单");
        const QString prefix = isOrder ? QStringLiteral("Order") : kind == Kind::Pickup ? QStringLiteral("Pickup")
                                                                                      : QStringLiteral("Cancel");
        const QList<ReceiptCopy> copies
            = service->receiptCopies(docName + QStringLiteral(" 客户联"), docName + QStringLiteral(" 存根联"));
        CopyFailures failures;
        failures.total = int(copies.size());
        // Copies run strictly one after another, each submitted before the next is built. A
        // refused copy is counted and the loop goes on, but an exception leaves the loop and drops
        // the remaining copies, while those already accepted stay submitted.
        for (int i = 0; i < copies.size(); ++i) {
            QCoro::Task<ReceiptDocument> build = buildReceiptDocument(service->settings(), data, copies[i].title,
                                                                      copies[i].isStoreCopy, kind == Kind::Cancel);
            const ReceiptDocument doc = co_await build;
            if (!service)
                co_return;
            // Shared because the layout has to outlive this pass of the loop: the closure below
            // carries it into the print job. The page format passed to that closure is ignored, as
            // the document was laid out on its own format.
            auto page = std::make_shared<ReceiptPageLayout>(layoutReceipt(doc));
            PrintLayout layout = [page](PageFormat) { return writePage(page); };
            // Read from the service again for each copy, not from the run's settings. The refund
            // slip ignores both values and uses a feed of 6 with raw mode off.
            const PrinterSettings &now = service->settings();
            const int feed = kind == Kind::Cancel ? 6 : now.receiptFeedLines;
            const bool rawMode = kind == Kind::Cancel ? false : now.receiptRawEnabled;
            QCoro::Task<bool> job
                = service->submitPrintJob(receiptJobName(prefix, order, i), std::move(layout), *printer, feed, rawMode);
            const bool accepted = co_await job;
            // Recorded before the service is tested, and without throwing, so that the next copy
            // still gets its try.
            if (!accepted)
                failures.add(QStringLiteral("打印机未接受任务"));
            if (!service)
                co_return;
        }
        if (isOrder && failures.failed > 0)
            report.toast(failureToast(failures));
    } catch (const std::exception &e) {
        debugConsole(failureLog + QString::fromUtf8(e.what()));
        // The order receipt after a payment must not fail unseen: the server offline, a time-out,
        // the breaker's refusal.
        if (isOrder)
            report.toast(QStringLiteral("小票打印失败：") + errorText(e));
    }
    if (noticeShown)
        report.endNotice();
}

} // namespace

bool isPrintData(const Json &data)
{
    return fieldAt(data, "shop") && fieldAt(data, "order");
}

ReceiptOrderRef receiptOrderRef(const Order &order)
{
    ReceiptOrderRef r;
    r.id = order.id;
    r.orderNumber = order.orderNumber;
    // An empty shop id is left unset, which is what makes the presence test in printReceipt stop
    // an order or pickup that has no shop.
    if (!order.shopId.isEmpty())
        r.shopId = order.shopId;
    return r;
}

ReceiptOrderRef receiptOrderRefById(const Json &orderId, std::optional<QString> orderNumber, std::optional<QString> shopId)
{
    return {jsonTextForm(orderId), std::move(orderNumber), std::move(shopId)};
}

QString receiptJobName(const QString &prefix, const ReceiptOrderRef &order, int copyIndex)
{
    // An absent and an empty order number both fall back to the id. The index keeps the copies of
    // one order apart: number A17 gives Order_A17_0 and Order_A17_1.
    const QString number = order.orderNumber && !order.orderNumber->isEmpty() ? *order.orderNumber : order.id;
    return prefix + QLatin1Char('_') + number + QLatin1Char('_') + QString::number(copyIndex);
}

QCoro::Task<> printOrderReceipt(PrintService *service, PrintReporter report, ReceiptOrderRef order, bool manual)
{
    return printReceipt(service, std::move(report), Kind::Order, std::move(order), manual);
}

QCoro::Task<> printPickupReceipt(PrintService *service, PrintReporter report, ReceiptOrderRef order, bool manual)
{
    return printReceipt(service, std::move(report), Kind::Pickup, std::move(order), manual);
}

QCoro::Task<> printCancelSlip(PrintService *service, PrintReporter report, ReceiptOrderRef order)
{
    // Passes false for manual, since the refund slip has no manual variant and passive mode stops
    // it regardless.
    return printReceipt(service, std::move(report), Kind::Cancel, std::move(order), false);
}
