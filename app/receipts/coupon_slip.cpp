/*
 * Builds and prints the coupon slip in two separate steps. buildCouponSlip turns ready texts into
 * a document without any checks, while printCouponSlip does the cleaning, the checks and the
 * waiting around it. The print run goes settings, printer name, code, printer lookup, font,
 * layout, submit, and each step relies on the ones before it. Because the service may disappear
 * during a wait, run.service is tested again after the lookup and the font load before it is used.
 */
#include "receipts/coupon_slip.h"

#include "receipts/print_steps.h"
#include "receipts/receipt_content.h"
#include "receipts/receipt_page.h"

#include "printing/pdf_fonts.h"
#include "printing/print_service.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/json_fields.h"
#include "server/api_error.h"

#include <QPointer>

#include <optional>

namespace {

ReceiptBlock spacedText(const QString &text, double size, double letterSpacing)
{
    ReceiptText t;
    t.text = text;
    t.size = size;
    t.align = TextAlign::Center;
    t.letterSpacing = letterSpacing;
    return {t};
}

// No shop, a shop that is no JSON object and a name of blanks all lead to the same fallback.
QString shopNameOf(const std::optional<Json> &shop)
{
    if (shop && shop->is_object()) {
        const QString name = textAt(*shop, "name").trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("门店");
}

} // namespace

PageFormat couponSlipPageFormat()
{
    PageFormat f;
    f.width = mmToPt(kCouponSlipWidthMm);
    f.height = mmToPt(kCouponSlipHeightMm);
    f.marginLeft = f.marginTop = f.marginBottom = mmToPt(kCouponSlipMarginMm);
    // The right margin goes through printableRightMarginMm, which takes the page width into
    // account, so it need not equal the other three.
    f.marginRight = mmToPt(printableRightMarginMm(kCouponSlipWidthMm, kCouponSlipMarginMm));
    return f;
}

ReceiptDocument buildCouponSlip(const QString &shopName, const QString &name, const QString &content,
                                const QString &code, const QString &fontFamily, const QDateTime &printedAt)
{
    ReceiptDocument doc;
    doc.format = couponSlipPageFormat();
    doc.fontFamily = fontFamily;
    doc.title = QStringLiteral("优惠码凭条 ") + code;
    ReceiptBlocks &body = doc.body;
    body.push_back(receiptText(QStringLiteral("优惠码凭条"), 14, TextAlign::Center));
    body.push_back(receiptGap(6));
    body.push_back(receiptText(QStringLiteral("门店: ") + shopName, 10));
    body.push_back(receiptText(QStringLiteral("名称: ") + name, 10));
    if (!content.isEmpty())
        body.push_back(receiptText(QStringLiteral("内容: ") + content, 10));
    // A solid hairline in the middle of a 10-point band.
    const double thickness = 0.5;
    // The space is what the line leaves of the band, split in two: (10 - 0.5) / 2 = 4.75 above and
    // below, and 4.75 + 0.5 + 4.75 = 10.
    body.push_back(receiptRuleLine((10 - thickness) / 2, (10 - thickness) / 2, false, thickness));
    body.push_back(spacedText(code, 22, 2));
    body.push_back(receiptGap(6));
    body.push_back(receiptText(printedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")), 9, TextAlign::Center));
    return doc;
}

QCoro::Task<> printCouponSlip(PrintService &serviceRef, PrintReporter reporter, QString name, QString code,
                              QString content)
{
    PrintRun run(serviceRef, std::move(reporter));
    QCoro::Task<bool> loading = run.loadSettings();
    if (!co_await loading)
        co_return;
    // Read after loadSettings has finished. An absent name and an empty one both mean that no
    // printer is bound.
    if (!run.settings.receiptPrinterName || run.settings.receiptPrinterName->isEmpty()) {
        run.report.toast(QStringLiteral("未绑定小票打印机，请在设置中配置"));
        co_return;
    }
    const QString printerName = *run.settings.receiptPrinterName;
    // Trimmed before the test, so a code of blanks is refused, and the job name and the slip carry
    // the same cleaned code.
    code = code.trimmed();
    if (code.isEmpty()) {
        run.report.toast(QStringLiteral("优惠码为空，无法打印"));
        co_return;
    }
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("优惠码");
    content = content.trimmed();
    const QString shopName = shopNameOf(run.service->currentShopJson());

    // Shown once the checks have passed; a refused slip gets its toast without this notice.
    run.report.notice(QStringLiteral("正在发送打印..."));
    try {
        QCoro::Task<std::optional<Printer>> find = run.service->findPrinter(printerName);
        const std::optional<Printer> printer = co_await find;
        // The lookup suspends this coroutine, and the service may be gone when it resumes.
        if (!run.service)
            co_return;
        if (!printer) {
            run.report.toast(QStringLiteral("打印机 [") + printerName + QStringLiteral("] 离线"));
        } else {
            QCoro::Task<ReceiptFont> fontLoad = loadReceiptFont();
            const ReceiptFont font = co_await fontLoad;
            if (!run.service)
                co_return;
            // The page is complete before the job is submitted, so the printed time is that of the
            // layout and not of the moment the paper comes out.
            const ReceiptPageLayout page =
                layoutReceipt(buildCouponSlip(shopName, name, content, code, font.family, Clock::current().now()));
            PrintLayout layout = receiptPageLayout(page);
            QCoro::Task<bool> submit = run.service->submitPrintJob(QStringLiteral("Promo_") + code, layout, *printer);
            // The answer false is a refusal without an exception and gets its own toast;
            // exceptions go to the handler below.
            const bool accepted = co_await submit;
            run.report.toast(accepted ? QStringLiteral("优惠码已发送打印") : QStringLiteral("打印任务发送失败"));
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xP_PROMO: 优惠码打印异常: ") + QString::fromUtf8(e.what()));
        run.report.toast(QStringLiteral("打印异常: ") + errorText(e));
    }
    // The offline, submitted and exception paths all come together here to end the notice.
    run.report.endNotice();
}
