/*
 * Sends the labels of one order to the wash tag or sticker printer, through one coroutine behind
 * both public entry points. A run loads the settings, fetches the order's print data, finds the
 * bound printer, loads the font, builds the jobs and submits them one by one. It holds the service
 * through a QPointer and tests it after each wait, because the service can be destroyed while the
 * run is suspended. The closing toast depends on how many jobs there were and how many were
 * refused.
 */
#include "receipts/label_printing.h"

#include "receipts/label_job.h"
#include "receipts/label_text.h"
#include "receipts/print_steps.h"
#include "receipts/stickers.h"
#include "receipts/wash_tags.h"

#include "printing/pdf_fonts.h"
#include "printing/print_service.h"

#include "core/debug_console.h"
#include "core/order_piece_limit.h"
#include "intake/order.h"
#include "server/api_error.h"

#include <QCoro/QCoroTimer>

#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

enum class LabelKind { WashTag, Sticker };

struct LabelTexts {
    const char *called;
    const char *printerLog;
    const char *noPrinter;
    const char *success;
    const char *errorLog;
};

LabelTexts textsOf(LabelKind kind)
{
    if (kind == LabelKind::WashTag)
        return {"[Printer] 🏷️ printWashTags called", "[Printer] 水洗标打印机配置: ", "未绑定水洗标打印机，请在设置中配置",
                "水洗标开始输出...", "0xP33: 水洗标打印异常: "};
    return {"[Printer] 🏷️ printStickers called", "[Printer] 不干胶打印机配置: ", "未绑定不干胶打印机，请在设置中配置",
            "不干胶标签开始输出...", "0xP_ST: 不干胶打印异常: "};
}

// The timer lives in the coroutine's frame, so it survives the suspension, and the event loop
// keeps running during the wait.
QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Everything but the service is taken by value, since the frame must own it across the waits. The
// service reference is used once, to fill the run's QPointer.
QCoro::Task<> runLabels(PrintService &serviceRef, PrintReporter reporter, LabelKind kind, LabelOrderRef ref,
                        std::optional<QString> lineId, int pieceIndex)
{
    PrintRun run(serviceRef, std::move(reporter));
    const LabelTexts texts = textsOf(kind);
    QCoro::Task<bool> loading = run.loadSettings();
    if (!co_await loading)
        co_return;
    const std::optional<QString> printerName =
        kind == LabelKind::WashTag ? run.settings.washTagPrinterName : run.settings.stickerPrinterName;
    debugConsole(QString::fromUtf8(texts.called));
    debugConsole(QString::fromUtf8(texts.printerLog) + printerName.value_or(QStringLiteral("null")));
    if (!printerName || printerName->isEmpty()) {
        run.report.toast(QString::fromUtf8(texts.noPrinter));
        co_return;
    }
    if (!ref.shopId)
        co_return;
    try {
        QCoro::Task<Json> fetch = run.service->fetchPrintData(ref.orderId);
        const Json data = co_await fetch;
        if (!run.service)
            co_return;
        if (!data.is_object() || !data.contains("order") || data["order"].is_null()) {
            run.report.toast(QStringLiteral("获取数据失败"));
        } else {
            QCoro::Task<std::optional<Printer>> find = run.service->findPrinter(*printerName);
            const std::optional<Printer> printer = co_await find;
            if (!run.service)
                co_return;
            if (!printer) {
                run.report.toast(QStringLiteral("找不到打印机: ") + *printerName);
            } else {
                QCoro::Task<ReceiptFont> fontLoad = loadReceiptFont();
                const ReceiptFont font = co_await fontLoad;
                if (!run.service)
                    co_return;
                const Json &order = data["order"];
                // A missing and an empty order number both test as empty here, so the optional is
                // dereferenced only when it holds text; otherwise the order id is the key.
                const QString key = ref.orderNumber.value_or(QString()).isEmpty() ? ref.orderId : *ref.orderNumber;
                // Read again after the waits, so the labels follow the settings of this moment,
                // while the printer name stays the one read at the start.
                const PrinterSettings settings = run.service->settings();
                std::vector<LabelJob> jobs;
                if (kind == LabelKind::WashTag) {
                    // This numbering serves the log line below; washTagJobs gets the print data
                    // itself.
                    const PieceNumbering numbering =
                        pieceSequenceStarts(orderLinesOf(order), labelWholeNumber(data.value("total_quantity", Json()), 0));
                    debugConsole(QStringLiteral("0xP30_D: 开始原生 PDF 分页重定向, 总计: ") + QString::number(numbering.total)
                                 + QStringLiteral(" 张"));
                    jobs = washTagJobs(data, key, settings, font.family, WashTagRun{lineId, pieceIndex});
                } else {
                    jobs = stickerJobs(data, key, ref.orderId, settings, font.family, StickerRun{lineId, pieceIndex});
                }
                int failed = 0;
                // Jobs go out in turn, each awaited before the next is laid out. Emptying
                // job.layout releases what the layout function held as soon as its page exists. A
                // refused label is counted and the rest are still sent.
                for (LabelJob &job : jobs) {
                    // Laid out as it goes to the queue; the page goes with its job.
                    const ReceiptPageLayout page = std::exchange(job.layout, nullptr)();
                    QCoro::Task<bool> submit = run.service->submitPrintJob(job.name, receiptPageLayout(page), *printer);
                    const bool accepted = co_await submit;
                    if (!run.service)
                        co_return;
                    if (!accepted)
                        ++failed;
                    if (job.pauseAfterMs > 0) {
                        QCoro::Task<> wait = pause(job.pauseAfterMs);
                        co_await wait;
                        if (!run.service)
                            co_return;
                    }
                }
                // An empty job list also arrives here, and labelRunToast reports it as a failure.
                run.report.toast(labelRunToast(QString::fromUtf8(texts.success), int(jobs.size()), failed));
            }
        }
    } catch (const OrderTooLargeError &e) {
        run.report.toast(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        debugConsole(QString::fromUtf8(texts.errorLog) + QString::fromUtf8(e.what()));
        run.report.toast(QStringLiteral("打印失败: ") + errorText(e));
    }
    // Whatever notice is up ends with the run.
    run.report.endNotice();
}

} // namespace

// Copies the fields out, so a run does not need the Order to stay alive.
LabelOrderRef LabelOrderRef::of(const Order &order)
{
    return {order.id, order.orderNumber, order.shopId};
}

// Success takes at least one job and no refusal. Of 5 jobs, 2 refused gives the text with "2/5"
// and 5 refused gives the one saying that all 5 were not accepted. One refused out of one, or no
// jobs at all, gives the short failure text without a number.
QString labelRunToast(const QString &successText, int jobs, int failed)
{
    if (jobs <= 0 || failed >= jobs)
        return failed > 1 ? QStringLiteral("打印发送失败：") + QString::number(failed) + QStringLiteral(" 张均未被打印机接收")
                          : QStringLiteral("打印发送失败");
    if (failed == 0)
        return successText;
    return QStringLiteral("打印发送失败：") + QString::number(failed) + QStringLiteral("/") + QString::number(jobs)
           + QStringLiteral(" 张未被打印机接收");
}

QCoro::Task<> printWashTags(PrintService &service, PrintReporter report, LabelOrderRef order,
                            std::optional<QString> lineId, int pieceIndex)
{
    return runLabels(service, std::move(report), LabelKind::WashTag, std::move(order), std::move(lineId), pieceIndex);
}

QCoro::Task<> printStickers(PrintService &service, PrintReporter report, LabelOrderRef order,
                            std::optional<QString> lineId, int pieceIndex)
{
    return runLabels(service, std::move(report), LabelKind::Sticker, std::move(order), std::move(lineId), pieceIndex);
}
