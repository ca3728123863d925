/*
 * Turns a finished card operation into paper: each public coroutine loads the settings, drops out
 * when they forbid the print, then finds the receipt printer, builds the voucher's JSON and
 * submits one job per copy. Issue and recharge share sendVoucher, which differs by kind only in
 * its texts and data callback; the withdrawal has its own sequence, and all three end in
 * printCopies. The print service may disappear while a coroutine is suspended, so it is held
 * through a QPointer that is tested after waits before further use. Refused copies are counted in
 * CopiesRun, while exceptions become a log line and a toast.
 */
#include "receipts/voucher_printing.h"

#include "receipts/print_steps.h"
#include "receipts/receipt_content.h"

#include "printing/pdf_fonts.h"
#include "printing/print_service.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/json_fields.h"
#include "server/api_error.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace {

QString cardNumberOf(const Json &card)
{
    return textAt(card, "number");
}

// An unset name and an empty one both count as no printer. Callers rely on a true result before
// they dereference receiptPrinterName.
bool hasPrinterName(const PrinterSettings &s)
{
    return s.receiptPrinterName && !s.receiptPrinterName->isEmpty();
}

struct CopiesRun {
    int jobs = 0;
    // Counts the jobs answered with false. A job that throws reaches neither counter, because the
    // exception leaves printCopies before the counting lines.
    int failed = 0;
};

// Builds and queues each copy in turn, each job awaited before the next copy is built. Throws
// what a build or the queue throws; `service` is checked after every wait.
QCoro::Task<CopiesRun> printCopies(QPointer<PrintService> service, VoucherKind kind, Json data, Printer printer,
                                   QList<ReceiptCopy> copies, QString jobPrefix, QString copyLog)
{
    CopiesRun run;
    // The font is loaded once, ahead of the loop, and its family serves every copy. The loop
    // condition then tests `service`, which covers this wait as well as the one at the end of each
    // pass; a vanished service ends the run with the counts reached so far.
    QCoro::Task<ReceiptFont> fontLoad = loadReceiptFont();
    const ReceiptFont font = co_await fontLoad;
    for (int i = 0; i < copies.size() && service; ++i) {
        if (!copyLog.isEmpty())
            debugConsole(copyLog.arg(copies[i].title));
        // Read again for each copy, so offsets, paper width or engine changed during the previous
        // job's wait apply to the next copy.
        const PrinterSettings s = service->settings();
        VoucherCopy copy;
        copy.title = copies[i].title;
        copy.isStoreCopy = copies[i].isStoreCopy;
        copy.leftOffsetMm = s.receiptLeftOffsetMm;
        copy.paperWidthMm = s.receiptPaperWidthMm;
        copy.rightOffsetMm = s.receiptRightOffsetMm;
        copy.fontFamily = font.family;
        // Taken per copy. When the data holds no usable created_at this becomes the printed time,
        // so two copies of one voucher can differ by the time the first job took.
        copy.now = Clock::current().now();
        if (kind == VoucherKind::Recharge)
            debugConsole(rechargePrintLogLine(data));
        const ReceiptPageLayout page = layoutReceipt(buildVoucher(kind, s.receiptEngine, data, copy));
        // The index keeps the job names of one run apart: for card 1001 a recharge with two copies
        // submits Recharge_1001_0 and Recharge_1001_1.
        QCoro::Task<bool> submit =
            service->submitPrintJob(jobPrefix + QString::number(i), receiptPageLayout(page), printer, 6, false);
        const bool accepted = co_await submit;
        ++run.jobs;
        if (!accepted)
            ++run.failed;
    }
    co_return run;
}

} // namespace

namespace {

// What differs between the two vouchers that share one printing road.
struct VoucherTexts {
    // These are UTF-8 string literals, which live as long as the program, so a copy of the struct
    // stays valid across suspensions. They must go through QString::fromUtf8 before use.
    const char *noPrinter;
    const char *noShop;
    const char *notice;
    const char *customerCopy;
    const char *storeCopy;
    const char *jobPrefix;
    // Holds %1 for the copy's title, filled in by printCopies.
    const char *copyLog; // "" for none
    const char *errorLog;
    const char *errorToastPrefix;
};

// Every kind other than CardIssue gets the recharge texts, so Withdraw must not be sent this way;
// printWithdrawReceipt supplies its own.
VoucherTexts textsOf(VoucherKind kind)
{
    if (kind == VoucherKind::CardIssue)
        return {"未配置小票打印机", "未获取到店铺信息", "正在生成开卡凭证...", "会员开卡凭证 客户联", "会员开卡凭证 存根联",
                "Issuance_", "", "0xP_CARD_ISSUE_ERROR: ", "打印异常: "};
    return {"未配置小票打印机，无法打印凭证", "未获取到店铺信息，无法打印", "正在准备打印凭证...", "充值凭证 客户联",
            "充值凭证 存根联", "Recharge_", "0xP31: 正在生成 %1...", "0xP33: 充值凭证打印异常: ", "打印失败: "};
}

// Checks printer and shop, shows the notice, builds the data and queues every copy. Gives the
// run, or none when nothing was queued; every failure has been reported in a toast.
QCoro::Task<std::optional<CopiesRun>> sendVoucher(QPointer<PrintService> service, RunReports report,
                                                  PrinterSettings settings, VoucherKind kind, QString cardNumber,
                                                  std::function<Json(const std::optional<Json> &)> dataOf)
{
    const VoucherTexts texts = textsOf(kind);
    // Both checks come before the notice is shown, so their early returns have no notice to end.
    if (!hasPrinterName(settings)) {
        report.toast(QString::fromUtf8(texts.noPrinter));
        co_return std::nullopt;
    }
    const std::optional<Json> shop = service->currentShopJson();
    if (!shop) {
        report.toast(QString::fromUtf8(texts.noShop));
        co_return std::nullopt;
    }
    report.notice(QString::fromUtf8(texts.notice));
    std::optional<CopiesRun> result;
    try {
        // Built once and shared by all copies; only the title, the store copy flag and the layout
        // values vary between them. It stands inside the try so that a failure while building the
        // data is reported like a printing failure.
        const Json data = service->addCurrentBrand(dataOf(shop));
        const QList<ReceiptCopy> copies =
            service->receiptCopies(QString::fromUtf8(texts.customerCopy), QString::fromUtf8(texts.storeCopy));
        // Copied out because the name is needed again for the offline toast after the wait. The
        // dereference depends on the hasPrinterName check above.
        const QString name = *settings.receiptPrinterName;
        QCoro::Task<std::optional<Printer>> find = service->findPrinter(name);
        const std::optional<Printer> printer = co_await find;
        if (!service)
            co_return std::nullopt;
        if (!printer) {
            report.toast(QStringLiteral("打印机 [") + name + QStringLiteral("] 离线"));
        } else {
            // A copy the printer did not accept does not stop the next one.
            QCoro::Task<CopiesRun> running =
                printCopies(service, kind, data, *printer, copies,
                            QString::fromUtf8(texts.jobPrefix) + cardNumber + QLatin1Char('_'), QString::fromUtf8(texts.copyLog));
            const CopiesRun run = co_await running;
            // Set only when printCopies returns normally. If the second copy throws, the result
            // stays empty although the first was already submitted, and the recharge caller then
            // adds no toast of its own to the error toast.
            result = run;
        }
    } catch (const std::exception &e) {
        // The log gets the raw what() text, the cashier the wording of errorText.
        debugConsole(QString::fromUtf8(texts.errorLog) + QString::fromUtf8(e.what()));
        report.toast(QString::fromUtf8(texts.errorToastPrefix) + errorText(e));
    }
    // Reached after a completed run, an offline printer and a caught exception alike, so the
    // notice is taken down in each of these cases.
    report.endNotice();
    co_return result;
}

// Refused copies over submitted ones: one refusal out of two gives "1/2".
QString copiesRefusedText(const CopiesRun &run)
{
    return QString::number(run.failed) + QLatin1Char('/') + QString::number(run.jobs);
}

} // namespace

QCoro::Task<> printCardIssueVoucher(PrintService &service, PrintReporter reporter, CardIssueVoucherArgs args,
                                    bool force)
{
    // From here on the code goes through run.service, which can be tested after a wait; the
    // `service` reference gives no sign that its object is gone.
    PrintRun run(service, std::move(reporter));
    QCoro::Task<bool> loading = run.loadSettings();
    if (!co_await loading)
        co_return;
    // Passive mode stops only the automatic print. With `force` the voucher is printed regardless.
    if (run.settings.passivePrintEnabled && !force) {
        debugConsole(QStringLiteral("[Printer] 被动打印模式：已拦截开卡凭证自动打印"));
        co_return;
    }
    debugConsole(QStringLiteral("0xP_CARD_ISSUE: 开始生成开卡凭证 - 卡号: ") + cardNumberOf(args.card)
                 + QStringLiteral(", 金额: ") + QString::number(args.amount));
    QCoro::Task<std::optional<CopiesRun>> sending =
        sendVoucher(run.service, run.report, run.settings, VoucherKind::CardIssue, cardNumberOf(args.card),
                    [args](const std::optional<Json> &shop) { return cardIssueVoucherData(shop, args); });
    co_await sending;
}

QCoro::Task<> printRechargeVoucher(PrintService &service, PrintReporter reporter, RechargeVoucherArgs args,
                                   bool force)
{
    PrintRun run(service, std::move(reporter));
    QCoro::Task<bool> loading = run.loadSettings();
    if (!co_await loading)
        co_return;
    // `force` overrides both the recharge switch and passive mode. Without it, printing needs the
    // switch on and passive mode off.
    if (!force && (!run.settings.rechargePrintEnabled || run.settings.passivePrintEnabled))
        co_return;
    debugConsole(QStringLiteral("0xP30: 开始生成充值凭证 - 卡号: ") + cardNumberOf(args.card) + QStringLiteral(", 金额: ")
                 + QString::number(args.amount) + QStringLiteral(", fundsBalance: ") + QString::number(args.fundsBalance)
                 + QStringLiteral(", bonusBalance: ") + QString::number(args.bonusBalance));
    QCoro::Task<std::optional<CopiesRun>> sending =
        sendVoucher(run.service, run.report, run.settings, VoucherKind::Recharge, cardNumberOf(args.card),
                    [args](const std::optional<Json> &shop) { return rechargeVoucherData(shop, args); });
    const std::optional<CopiesRun> copies = co_await sending;
    // An empty result means that sendVoucher has already told the user what happened, so a second
    // toast here would repeat or contradict it.
    if (!run.service || !copies)
        co_return;
    // Success only when the printer took every copy.
    if (copies->failed == 0) {
        debugConsole(QStringLiteral("0xP32: 充值凭证发送成功"));
        run.report.toast(QStringLiteral("充值凭证已发送打印"));
    } else {
        debugConsole(QStringLiteral("0xP32: 充值凭证未被打印机接收 ") + copiesRefusedText(*copies));
        run.report.toast(QStringLiteral("充值凭证打印失败：") + copiesRefusedText(*copies) + QStringLiteral(" 联未被打印机接收"));
    }
}

QCoro::Task<> printWithdrawReceipt(PrintService &service, PrintReporter reporter, WithdrawReceiptArgs args)
{
    PrintRun run(service, std::move(reporter));
    QCoro::Task<bool> loading = run.loadSettings();
    if (!co_await loading)
        co_return;
    // There is no `force` here: passive mode or a disabled withdrawal switch always ends the
    // print.
    if (run.settings.passivePrintEnabled || !run.settings.withdrawPrintEnabled)
        co_return;
    if (!hasPrinterName(run.settings)) {
        run.report.toast(QStringLiteral("未绑定小票打印机"));
        co_return;
    }
    // Unlike sendVoucher, a missing shop does not stop this document; the empty optional goes on
    // to withdrawReceiptData, which stores it as null.
    const std::optional<Json> shop = run.service->currentShopJson();
    const QString name = *run.settings.receiptPrinterName;
    try {
        QCoro::Task<std::optional<Printer>> find = run.service->findPrinter(name);
        const std::optional<Printer> printer = co_await find;
        // The service is used again below for the brand and the copies, so it must be tested
        // directly after this wait.
        if (!run.service)
            co_return;
        // The withdrawal is done; the cashier must know when its paper did not come out.
        if (!printer) {
            run.report.toast(QStringLiteral("提现确认单未打印：打印机 [") + name + QStringLiteral("] 离线"));
            co_return;
        }
        const Json data = run.service->addCurrentBrand(withdrawReceiptData(shop, args));
        const QList<ReceiptCopy> copies =
            run.service->receiptCopies(QStringLiteral("提现确认单 客户联"), QStringLiteral("提现确认单 存根联"));
        QCoro::Task<CopiesRun> running =
            printCopies(run.service, VoucherKind::Withdraw, data, *printer, copies,
                        QStringLiteral("Withdraw_") + cardNumberOf(args.card) + QLatin1Char('_'), QString());
        const CopiesRun sent = co_await running;
        // Only refusals are announced; a withdrawal whose copies were all accepted stays silent,
        // unlike a recharge.
        if (run.service && sent.failed > 0)
            run.report.toast(QStringLiteral("提现确认单打印失败：") + copiesRefusedText(sent) + QStringLiteral(" 联未被打印机接收"));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xP33: 提现单打印异常: ") + QString::fromUtf8(e.what()));
        run.report.toast(QStringLiteral("提现确认单打印失败: ") + errorText(e));
    }
}
