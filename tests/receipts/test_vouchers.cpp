// The card documents: every kind in both engines and both copies, read back with pdftotext (the
// blocks in order, labels, masks, amounts to the cent) and pdfinfo (the roll width); the card
// texts and times; and the print runs with their switches, job names, toasts and log lines.
#include "pdf_tools.h"
#include "tests/testkit/print_rig.h"
#include "text_order.h"

#include "receipts/receipt_page.h"
#include "receipts/voucher_printing.h"
#include "receipts/vouchers.h"

#include "core/clock.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/overlay.h"
#include "tests/core/run_task.h"

#include <QTest>

using namespace receipts_test;

namespace {

// The withdraw slip carries this line on both copies, while the card issue voucher has it on the
// store copy only. The tests use it together with kHandler to tell the copies apart.
const QString kSign = QStringLiteral("客户签字: _______________");
const QString kHandler = QStringLiteral("经手人签字: _______________");

// print_brand_info is written only to switch the brand off. Leaving the key out means the brand is
// printed.
Json shopJson(bool brand = true)
{
    Json shop{{"name", "演示一号店"}, {"contact_phone", "021-55550000"}, {"receipt_title", ""}};
    if (!brand)
        shop["print_brand_info"] = false;
    return shop;
}

Json client()
{
    // The phone has 11 digits so that masking applies. The id is there for the log line that
    // rechargeRuns() checks.
    return Json{{"id", "c-77"}, {"name", "王小明"}, {"phone", "13812345678"}};
}

Json card()
{
    return Json{{"number", "C1001"}, {"name", "金卡"}, {"type", "储值卡"}};
}

CardIssueVoucherArgs issueArgs()
{
    CardIssueVoucherArgs a;
    // The description mixes CRLF breaks, a blank line and padding on purpose: the voucher must
    // print just the lines A and B.
    a.cardType = Json{{"type", "储值卡"}, {"name", "金卡"}, {"description", "A\r\n\r\n  B  "}};
    a.paymentType = QStringLiteral("现金");
    a.client = client();
    a.card = card();
    a.amount = 100;
    a.bonusAmount = 20;
    a.balance = 120;
    a.createdAtText = QStringLiteral("2024-05-02T10:00:00");
    a.orderNumber = QStringLiteral("R1");
    return a;
}

RechargeVoucherArgs rechargeArgs()
{
    RechargeVoucherArgs a;
    a.card = card();
    a.client = client();
    a.paymentType = QStringLiteral("微信");
    // 200.125 is exact in binary, so it is a true tie when rounded to cents. It must come out as
    // 200.13, both on the voucher and in the log.
    a.amount = 200.125;
    a.bonusAmount = 0;
    a.fundsBalance = 350.5;
    a.bonusBalance = 12.25;
    return a;
}

WithdrawReceiptArgs withdrawArgs()
{
    WithdrawReceiptArgs a;
    a.card = card();
    // Ten digits are below the length that gets masked, so this phone is expected whole on the
    // slip.
    a.client = Json{{"name", "李四"}, {"phone", "1381234567"}};
    a.reason = QStringLiteral("退卡");
    a.amount = 80;
    a.balance = 0;
    a.bonusBalance = 0;
    a.orderNumber = QStringLiteral("");
    return a;
}

// Stands in for the print run, which fills in the current shop's brand; documents built directly
// would otherwise have none. It works on its own copy, so the caller's data stays unchanged.
Json withBrand(Json data)
{
    data["current_brand"] = Json{{"name", "演示洗衣"}};
    return data;
}

// A local time. Vouchers without a readable creation time print this moment, 2025-03-07 08:15:02.
QDateTime fixedNow()
{
    return QDateTime(QDate(2025, 3, 7), QTime(8, 15, 2));
}

} // namespace

// Lets the enum travel through addColumn and QFETCH. It has to stand outside any namespace and
// before the first use in the class.
Q_DECLARE_METATYPE(VoucherKind)

class VouchersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;

    // Called only by the print run tests, since the document tests need no rig. RCPT-1 is a
    // printer the rig has online; the tests switch to RCPT-9 to get one that is offline.
    void start()
    {
        rig = std::make_unique<PrintRig>(printRigShop(QStringLiteral("7"), QStringLiteral("演示一号店"), QStringLiteral("演示洗衣")));
        rig->setText("receipt_printer_name", QStringLiteral("RCPT-1"));
    }
    bool logged(const QString &start) const
    {
        return std::any_of(rig->log.begin(), rig->log.end(), [&](const QString &l) { return l.startsWith(start); });
    }

private slots:
    // Qt Test calls this after every test function and data row, failed ones included. Where
    // start() was not called the pointer is empty and the reset does nothing.
    void cleanup() { rig.reset(); }

    void documents_data()
    {
        QTest::addColumn<VoucherKind>("kind");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("store");
        QTest::addColumn<double>("paper");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("amounts"); // pdftotext reads the right column apart
        QTest::addColumn<QStringList>("absent");
        // Shared by the customer and store rows, and listed in the order the blocks are printed.
        // The phone is already masked here, and the T of the creation time has become a space.
        const QStringList issueHead{"洗衣小票", "会员开卡凭证", "门店: 演示一号店", "电话: 021-55550000",
                                    "时间: 2024-05-02 10:00:00", "会员: 王小明", "电话: 138****5678", "卡号: C1001",
                                    "单号: R1", "卡类: 储值卡", "卡名称: 金卡", "充值金额:", "赠送金额:",
                                    "期初余额:", "支付方式: 现金", "卡片说明", "A", "B"};
        const QStringList issueAmounts{"100.00 元", "20.00 元", "120.00 元"};
        // Both engines are held to the same texts, so a block changed in one and forgotten in the
        // other shows up as a failing row.
        for (const char *engine : {"legacy", "adaptive"}) {
            const QString e = QString::fromLatin1(engine);
            QTest::addRow("issue %s customer", engine)
                << VoucherKind::CardIssue << e << false << 80.0
                << issueHead + QStringList{"办理成功，祝您生活愉快！", "演示洗衣"} << issueAmounts
                << QStringList{kSign, kHandler};
            // 58 mm with a left offset leaves 42.5 mm inside the printer's reach: the handler's
            // line may wrap before its blank.
            QTest::addRow("issue %s store 58", engine)
                << VoucherKind::CardIssue << e << true << 58.0
                << issueHead + QStringList{kSign, "经手人签字:", "_______________", "演示洗衣"}
                << issueAmounts << QStringList{"办理成功"};
            // The total is the sum of the two balances, 350.50 + 12.25 = 362.75. Unlike the card
            // issue voucher, which drops a zero bonus, this one prints it as 0.00.
            QTest::addRow("recharge %s customer", engine)
                << VoucherKind::Recharge << e << false << 80.0
                << QStringList{"充值凭证", "时间: 2025-03-07 08:15:02", "卡号: C1001", "充值金额:", "赠送金额:",
                               "充值余额(后):", "赠送余额(后):", "总余额(后):", "支付方式: 微信",
                               "谢谢您的信任，我们将竭诚为您服务！"}
                << QStringList{"200.13 元", "0.00 元", "350.50 元", "12.25 元", "362.75 元"} << QStringList{"单号:", kSign};
            // Zero balances are still printed, and the time is that of printing because
            // withdrawArgs() gives none.
            QTest::addRow("withdraw %s store", engine)
                << VoucherKind::Withdraw << e << true << 80.0
                << QStringList{"提现确认单", "时间: 2025-03-07 08:15:02", "会员: 李四", "电话: 1381234567",
                               "提现金额:", "剩余余额:", "剩余赠送:", "提现备注: 退卡", kSign, kHandler}
                << QStringList{"80.00 元", "0.00 元", "0.00 元"}
                << QStringList{"赠送金清零", "单号:", "支付方式"};
        }
    }
    void documents()
    {
        QFETCH(VoucherKind, kind);
        QFETCH(QString, engine);
        QFETCH(bool, store);
        QFETCH(double, paper);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, amounts);
        QFETCH(QStringList, absent);
        Json data;
        QString title;
        switch (kind) {
        case VoucherKind::CardIssue:
            data = cardIssueVoucherData(shopJson(), issueArgs());
            title = QStringLiteral("会员开卡凭证 ");
            break;
        case VoucherKind::Recharge: {
            RechargeVoucherArgs a = rechargeArgs();
            a.createdAtText = QStringLiteral("不是时间"); // unreadable: the moment of printing
            data = rechargeVoucherData(shopJson(), a);
            title = QStringLiteral("充值凭证 ");
            break;
        }
        case VoucherKind::Withdraw:
            data = withdrawReceiptData(shopJson(), withdrawArgs());
            title = QStringLiteral("提现确认单 ");
            break;
        }
        VoucherCopy copy;
        // The builder takes the title as given, so the copy's name is added here. isStoreCopy
        // separately decides the signature lines and closing words, and the two must agree.
        copy.title = title + (store ? QStringLiteral("存根联") : QStringLiteral("客户联"));
        copy.isStoreCopy = store;
        copy.paperWidthMm = paper;
        copy.leftOffsetMm = 2;
        copy.fontFamily = receiptFamily();
        copy.now = fixedNow();
        const QByteArray pdf = renderReceiptPdf(buildVoucher(kind, engine, withBrand(data), copy));
        const QString text = pdfText(pdf);
        QString missing;
        QVERIFY2(textInOrder(text, expected, &missing), qPrintable(QStringLiteral("missing: ") + missing + "\n" + text));
        QVERIFY2(textInOrder(text, amounts, &missing), qPrintable(QStringLiteral("missing: ") + missing + "\n" + text));
        for (const QString &a : absent)
            QVERIFY2(!text.contains(a), qPrintable(a));
        // Page sizes are in points, so 80 mm is about 226.8. Half a point leaves room for rounding
        // in the PDF.
        QVERIFY(qAbs(pdfPageSizePt(pdf).width() - mmToPt(paper)) < 0.5);
        writePng(pdf, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    }

    void adaptiveNarrowPaperShrinksTheText()
    {
        // The adaptive engine prints at 0.9 on 58 mm paper, the legacy one at the stated sizes:
        // the same voucher is longer in the legacy engine there.
        VoucherCopy copy;
        copy.title = QStringLiteral("充值凭证 客户联");
        copy.paperWidthMm = 58;
        copy.fontFamily = receiptFamily();
        copy.now = fixedNow();
        const Json data = rechargeVoucherData(shopJson(), rechargeArgs());
        // Data and copy are the same for both calls, so the engine is the only difference.
        // Comparing the heights with each other avoids tying the test to the line height of one
        // font.
        const ReceiptPageLayout legacy = layoutReceipt(buildLegacyRechargeVoucher(data, copy));
        const ReceiptPageLayout adaptive = layoutReceipt(buildAdaptiveRechargeVoucher(data, copy));
        QVERIFY2(adaptive.contentHeight < legacy.contentHeight,
                 qPrintable(QStringLiteral("%1 vs %2").arg(adaptive.contentHeight).arg(legacy.contentHeight)));
    }

    void brandHidden()
    {
        VoucherCopy copy;
        copy.title = QStringLiteral("会员开卡凭证 客户联");
        copy.fontFamily = receiptFamily();
        copy.now = fixedNow();
        // A zero bonus and a missing order number each remove their whole line, label included.
        CardIssueVoucherArgs a = issueArgs();
        a.bonusAmount = 0;
        a.orderNumber.reset();
        const Json data = withBrand(cardIssueVoucherData(shopJson(false), a));
        const QString text = pdfText(renderReceiptPdf(buildAdaptiveIssueVoucher(data, copy)));
        // The switch hides the shop title at the top as well as the brand at the foot, even though
        // the data carries a brand. The voucher's own title stays.
        QVERIFY(!text.contains(QStringLiteral("洗衣小票")) && !text.contains(QStringLiteral("演示洗衣")));
        QVERIFY(!text.contains(QStringLiteral("赠送金额")) && !text.contains(QStringLiteral("单号")));
        QVERIFY(text.contains(QStringLiteral("会员开卡凭证 客户联")));
    }

    void cardTexts_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typeText");
        QTest::addColumn<QString>("nameText");
        QTest::addColumn<QString>("description");
        // The card's own type and name win over those of the card type map.
        QTest::newRow("card first") << R"({"type": "次卡", "name": "洗衣十次"})" << R"({"type": "储值卡", "name": "金卡"})"
                                    << "次卡" << "洗衣十次" << "";
        // A type of only spaces counts as missing. The map has no type either, so its name 金卡
        // serves as the type text too, and the description loses its outer line breaks.
        QTest::newRow("type map fills in") << R"({"type": " "})" << R"({"name": "金卡", "description": "\r\n说明\r"})"
                                           << "金卡" << "金卡" << "说明";
        // With nothing in the map, the card's own name is the last resort for the type text, and
        // its own description is used.
        QTest::newRow("card name last") << R"({"name": "银卡", "description": "卡上"})" << "{}" << "银卡" << "银卡"
                                        << "卡上";
        QTest::newRow("nothing") << "{}" << "null" << "" << "" << "";
    }
    void cardTexts()
    {
        QFETCH(QString, card);
        QFETCH(QString, type);
        QFETCH(QString, typeText);
        QFETCH(QString, nameText);
        QFETCH(QString, description);
        const Json c = Json::parse(card.toStdString()), t = Json::parse(type.toStdString());
        QCOMPARE(cardTypeText(c, t), typeText);
        QCOMPARE(cardNameText(c, t), nameText);
        QCOMPARE(cardDescriptionText(c, t), description);
    }

    void voucherTimes()
    {
        const QDateTime utc(QDate(2024, 5, 2), QTime(10, 0), Qt::UTC);
        // The expected text is converted with toLocalTime() so that the check holds in any time
        // zone.
        QCOMPARE(formatVoucherTime(Json{{"created_at", "2024-05-02T10:00:00Z"}}, fixedNow()),
                 utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // A date without a time counts as midnight. An empty or missing value falls back to the
        // moment passed in.
        QCOMPARE(formatVoucherTime(Json{{"created_at", "2024-05-02"}}, fixedNow()), QStringLiteral("2024-05-02 00:00:00"));
        QCOMPARE(formatVoucherTime(Json{{"created_at", ""}}, fixedNow()), QStringLiteral("2025-03-07 08:15:02"));
        QCOMPARE(formatVoucherTime(Json::object(), fixedNow()), QStringLiteral("2025-03-07 08:15:02"));
    }

    void cardIssueRuns()
    {
        start();
        runTask(printCardIssueVoucher(rig->service(), rig->reporter(), issueArgs()));
        // The job name ends in the copy's index, 0 for the customer and 1 for the store, and
        // rig->pdfs follows the same order.
        QCOMPARE(rig->jobs, (QStringList{"Issuance_C1001_0", "Issuance_C1001_1"}));
        QVERIFY(pdfText(rig->pdfs[1]).contains(kHandler));
        QVERIFY(!rig->jobArgs[0].contains(QStringLiteral("raw")));
        QVERIFY(!rig->overlay().isLoadingShown());
        QVERIFY(rig->toasts.isEmpty());
        // The current shop's brand replaces the data's.
        QVERIFY(pdfText(rig->pdfs[0]).contains(QStringLiteral("演示洗衣")));

        rig->jobs.clear();
        rig->setFlag("receipt_store_copy_enabled", false);
        rig->setFlag("passive_print_enabled", true);
        // Without the last argument the call counts as automatic, so passive mode stops it before
        // any job is made. With true it goes through, and prints one copy because the store copy
        // is now off.
        runTask(printCardIssueVoucher(rig->service(), rig->reporter(), issueArgs()));
        QVERIFY(rig->jobs.isEmpty());
        QVERIFY(logged(QStringLiteral("[Printer] 被动打印模式：已拦截开卡凭证自动打印")));
        runTask(printCardIssueVoucher(rig->service(), rig->reporter(), issueArgs(), true));
        QCOMPARE(rig->jobs, QStringList{QStringLiteral("Issuance_C1001_0")});

        rig->setText("receipt_printer_name", QStringLiteral("RCPT-9"));
        runTask(printCardIssueVoucher(rig->service(), rig->reporter(), issueArgs(), true));
        QCOMPARE(rig->toasts.last(), QStringLiteral("打印机 [RCPT-9] 离线"));
        // The loading overlay must also be gone when the run ends early, or it would stay over the
        // cashier's screen.
        QVERIFY(!rig->overlay().isLoadingShown());
        rig->setText("receipt_printer_name", QString());
        runTask(printCardIssueVoucher(rig->service(), rig->reporter(), issueArgs(), true));
        QCOMPARE(rig->toasts.last(), QStringLiteral("未配置小票打印机"));
        // The printer is bound again first, so that the missing shop is what stops the run and not
        // the printer check.
        rig->setText("receipt_printer_name", QStringLiteral("RCPT-1"));
        rig->currentShop().set(std::nullopt);
        runTask(printCardIssueVoucher(rig->service(), rig->reporter(), issueArgs(), true));
        QCOMPARE(rig->toasts.last(), QStringLiteral("未获取到店铺信息"));
    }

    void rechargeRuns()
    {
        start();
        runTask(printRechargeVoucher(rig->service(), rig->reporter(), rechargeArgs()));
        QCOMPARE(rig->jobs, (QStringList{"Recharge_C1001_0", "Recharge_C1001_1"}));
        // A recharge reports its success with a toast, whereas card issue and withdraw runs stay
        // silent when all goes well.
        QCOMPARE(rig->toasts, QStringList{QStringLiteral("充值凭证已发送打印")});
        // The log carries ids and amounts, never the name or the whole phone.
        QVERIFY(logged(QStringLiteral("0xRF_RECHARGE_PRINT: fundsBalance=350.50, bonusBalance=12.25, amount=200.13")));
        for (const QString &line : rig->log)
            QVERIFY2(!line.contains(QStringLiteral("13812345678")) && !line.contains(QStringLiteral("王小明")),
                     qPrintable(line));
        QVERIFY(std::any_of(rig->log.begin(), rig->log.end(), [](const QString &l) {
            return l.contains(QStringLiteral("card=C1001, client=c-77, phone=138****5678"));
        }));

        // A copy the printer did not take is not reported as sent.
        rig->endings[QStringLiteral("Recharge_C1001_1")] = JobEnd::NotAccepted;
        // The toast counts the copies that were refused: the first was taken and the second was
        // not, hence 1/2.
        runTask(printRechargeVoucher(rig->service(), rig->reporter(), rechargeArgs()));
        QCOMPARE(rig->toasts.last(), QStringLiteral("充值凭证打印失败：1/2 联未被打印机接收"));

        rig->jobs.clear();
        rig->setFlag("recharge_print_enabled", false);
        runTask(printRechargeVoucher(rig->service(), rig->reporter(), rechargeArgs()));
        QVERIFY(rig->jobs.isEmpty());
        // The switch goes back on before passive mode is tried, so each of the two is shown to
        // stop the print by itself.
        rig->setFlag("recharge_print_enabled", true);
        rig->setFlag("passive_print_enabled", true);
        runTask(printRechargeVoucher(rig->service(), rig->reporter(), rechargeArgs()));
        QVERIFY(rig->jobs.isEmpty());
        // Now both the switch and passive mode stand against printing, and the explicit true
        // overrides both. The intake switch differs: it stops even a reprint of the order receipt.
        rig->setFlag("recharge_print_enabled", false);
        // The refusal set above would otherwise still hit the second copy, and the last toast
        // would report a failure.
        rig->endings.clear();
        runTask(printRechargeVoucher(rig->service(), rig->reporter(), rechargeArgs(), true));
        QCOMPARE(rig->jobs.size(), 2);
        QCOMPARE(rig->toasts.last(), QStringLiteral("充值凭证已发送打印"));
    }

    void withdrawRuns()
    {
        start();
        // The arguments carry no creation time, so the slip prints the clock's. The clock is
        // declared before ScopedClock and therefore outlives it.
        ManualClock clock;
        clock.setLocal(fixedNow());
        ScopedClock scoped(clock);
        runTask(printWithdrawReceipt(rig->service(), rig->reporter(), withdrawArgs()));
        QVERIFY(rig->jobs.isEmpty()); // off unless the shop turns it on
        rig->setFlag("withdraw_print_enabled", true);
        runTask(printWithdrawReceipt(rig->service(), rig->reporter(), withdrawArgs()));
        QCOMPARE(rig->jobs, (QStringList{"Withdraw_C1001_0", "Withdraw_C1001_1"}));
        const QString customer = pdfText(rig->pdfs[0]);
        // The customer signs on both copies of a withdrawal; the handler's line appears on the
        // store copy alone.
        QVERIFY(customer.contains(kSign) && !customer.contains(kHandler));
        QVERIFY(customer.contains(QStringLiteral("时间: 2025-03-07 08:15:02")));
        QVERIFY(rig->toasts.isEmpty());

        rig->endings[QStringLiteral("Withdraw_C1001_0")] = JobEnd::NotAccepted;
        runTask(printWithdrawReceipt(rig->service(), rig->reporter(), withdrawArgs()));
        QCOMPARE(rig->toasts.last(), QStringLiteral("提现确认单打印失败：1/2 联未被打印机接收"));
        // Replaces the ending set for the same job. A refusal is only counted, whereas a failed
        // job puts its error text in the toast and writes a log line.
        rig->endings[QStringLiteral("Withdraw_C1001_0")] = JobEnd::Fail;
        runTask(printWithdrawReceipt(rig->service(), rig->reporter(), withdrawArgs()));
        QVERIFY2(rig->toasts.last().startsWith(QStringLiteral("提现确认单打印失败: ")), qPrintable(rig->toasts.last()));
        QVERIFY(logged(QStringLiteral("0xP33: 提现单打印异常: ")));

        rig->setText("receipt_printer_name", QStringLiteral("RCPT-9"));
        runTask(printWithdrawReceipt(rig->service(), rig->reporter(), withdrawArgs()));
        QCOMPARE(rig->toasts.last(), QStringLiteral("提现确认单未打印：打印机 [RCPT-9] 离线"));
        rig->setText("receipt_printer_name", QString());
        runTask(printWithdrawReceipt(rig->service(), rig->reporter(), withdrawArgs()));
        QCOMPARE(rig->toasts.last(), QStringLiteral("未绑定小票打印机"));
        // The job list has not been cleared since the runs above, so the check compares counts
        // before and after. The printer is bound again, which leaves passive mode as the reason
        // nothing prints.
        const int jobs = int(rig->jobs.size());
        rig->setText("receipt_printer_name", QStringLiteral("RCPT-1"));
        rig->setFlag("passive_print_enabled", true);
        runTask(printWithdrawReceipt(rig->service(), rig->reporter(), withdrawArgs()));
        QCOMPARE(int(rig->jobs.size()), jobs);
    }
};

QTEST_MAIN(VouchersTest)
#include "test_vouchers.moc"
