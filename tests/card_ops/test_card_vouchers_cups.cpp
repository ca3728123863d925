// The card documents on paper: a card issue, a recharge, a withdrawal, a count-card refund and
// the forced reprints of a recharge and of an opening go from their dialogs through the print
// queue and the private CUPS scheduler (CUPS_SERVER) to a raw queue whose socket listener takes
// each copy's PDF; pdftoppm renders each customer copy into build/artifacts/receipts/.
#include "card_issue_rig.h"

#include "tests/core/run_task.h"
#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"

#include "ui/money_format.h"

#include <QFileInfo>
#include <QTest>

using namespace printing_test;
using namespace receipts_test;

// The test slots print through one queue, listener and rig, made in initTestCase and kept for the
// whole class. A slot acts on the rig, in most cases submitting a dialog and waiting for its
// result, then passes expectCopies the number of jobs the listener held beforehand. The job list
// grows from slot to slot, and so do settings and fake answers, so a new slot must count from the
// current size and not assume fresh settings.
class TestCardVouchersCups : public QObject {
    Q_OBJECT
    std::unique_ptr<CupsQueue> queue;
    // Not owned: the address of what queue->listener() returns, taken in initTestCase and not to
    // be used once cleanupTestCase has reset the queue.
    ByteListener *listener = nullptr;
    std::unique_ptr<CardIssueRig> rig;

    // The next two jobs at the listener: the customer copy (rendered) and the store copy.
    void expectCopies(int before, const QString &title, const QString &png, const QString &contains)
    {
        // Jobs come through the scheduler in their own time, hence the 30 seconds. The size must
        // be exactly before + 2: with before = 2 it waits for 4 and reads jobs 2 and 3, and an
        // additional job fails the comparison. A failing macro returns from this helper only, so
        // the calling slot runs on.
        QTRY_COMPARE_WITH_TIMEOUT(listener->jobs().size(), before + 2, 30000);
        const QByteArray customer = listener->jobs().at(before);
        QVERIFY(customer.startsWith("%PDF"));
        const QString text = pdfText(customer);
        // The suffix after the title fixes the order of the copies: 客户联 has to be the first job
        // and 存根联 the second.
        QVERIFY2(text.contains(title + QStringLiteral(" 客户联")) && text.contains(contains), qPrintable(text));
        QVERIFY(pdfText(listener->jobs().at(before + 1)).contains(title + QStringLiteral(" 存根联")));
        const QString file = writePng(customer, png);
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(file.contains(QStringLiteral("artifacts/receipts/")));
    }

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
        MoneyDisplaySettings::current().currencySuffix = QString();
        queue = std::make_unique<CupsQueue>(QStringLiteral("cards"));
        // Checked before the listener is taken, so a queue that could not be set up ends here with
        // its own explanation.
        QVERIFY2(queue->problem().isEmpty(), qPrintable(queue->problem()));
        listener = &queue->listener();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        rig = std::make_unique<CardIssueRig>(cups);
        // These three settings are what expectCopies relies on: the private queue as receipt
        // printer, raw receipts off so that a job is a PDF, and the store copy on so that a
        // voucher makes two jobs.
        runTask(rig->print->service().setReceiptPrinterName(queue->name()));
        runTask(rig->print->service().setReceiptRawEnabled(false));
        runTask(rig->print->service().setReceiptStoreCopyEnabled(true));
    }
    void cleanupTestCase()
    {
        // The rig's print service prints to the queue by name, so the rig goes first.
        rig.reset();
        queue.reset();
    }

    void cardIssueVoucher()
    {
        rig->openIssue(Client::fromJson(clientJson(nullptr, "13800001111")));
        rig->choose(0);
        rig->press(QStringLiteral("cardIssueSubmit"));
        QTRY_VERIFY(rig->result.has_value() && *rig->result);
        // Counting from 0 holds only while this is the first slot to print; Qt Test runs the slots
        // in the order they are declared.
        expectCopies(0, QStringLiteral("会员开卡凭证"), QStringLiteral("card_issue_voucher_customer"), QStringLiteral("520.00"));
    }

    void rechargeVoucher()
    {
        // Read before the submit, because the copies can arrive at any moment after it.
        const int before = int(listener->jobs().size());
        // R-77 stands only in this answer, so finding it on the voucher shows that the server's
        // order number reached the paper.
        rig->server().on("POST", QStringLiteral("/cards/charge"),
                         FakeResponse::data(Json{{"data", {{"order_number", "R-77"}}}, {"card", {{"funds", 700.0}, {"bonus_funds", 30.0}}}}));
        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard()));
        rig->type(QStringLiteral("rechargeAmount"), QStringLiteral("200"));
        rig->press(QStringLiteral("rechargeSubmit"));
        QTRY_VERIFY(rig->result.has_value() && *rig->result);
        expectCopies(before, QStringLiteral("充值凭证"), QStringLiteral("card_recharge_voucher_customer"), QStringLiteral("R-77"));
    }

    void withdrawAndRefundConfirmations()
    {
        // Stays on for the count-card refund further down as well.
        runTask(rig->print->service().setWithdrawPrintEnabled(true));
        int before = int(listener->jobs().size());
        rig->server().on("POST", QStringLiteral("/cards/withdraw"),
                         FakeResponse::data(Json{{"status", "done"}, {"order_number", "W-9"}, {"card", {{"funds", 250.0}, {"bonus_funds", 0}}}}));
        rig->open(rig->dialogs->withdraw(rig->host, demoClient(), demoCard()));
        rig->type(QStringLiteral("withdrawAmount"), QStringLiteral("50"));
        rig->type(QStringLiteral("withdrawReason"), QStringLiteral("搬家"));
        rig->press(QStringLiteral("withdrawSubmit"));
        QTRY_VERIFY(rig->result.has_value() && *rig->result);
        // The typed reason is looked for, which the server's answer does not contain, so it must
        // have come from the dialog.
        expectCopies(before, QStringLiteral("提现确认单"), QStringLiteral("card_withdraw_receipt_customer"), QStringLiteral("搬家"));

        before = int(listener->jobs().size());
        rig->server().on("POST", QStringLiteral("/cards/refund-count-card"),
                         FakeResponse::data(Json{{"status", "done"}, {"amount", "120"}, {"card", {{"funds", 0}, {"bonus_funds", 5}}}}));
        // The numbers agree with each other: 3 remaining times at 40.0 make 120.0, which is both
        // the card's funds and the amount in the answer.
        Json count{{"type", "计次卡"}, {"free_times", 3}, {"cost_per_free_time", 40.0}, {"funds", 120.0}, {"bonus_funds", 5.0}};
        rig->open(rig->dialogs->refundCountCard(rig->host, demoClient(), demoCard(count)));
        rig->press(QStringLiteral("refundSubmit"));
        QTRY_VERIFY(rig->result.has_value() && *rig->result);
        // The refund shares its title with the withdrawal above, so 计次卡退卡 is what tells the two
        // papers apart.
        expectCopies(before, QStringLiteral("提现确认单"), QStringLiteral("card_count_refund_receipt_customer"),
                     QStringLiteral("计次卡退卡"));
    }

    // Forced past the switches that keep the vouchers from printing on their own.
    void forcedReprints()
    {
        rig->print->setFlag("recharge_print_enabled", false);
        rig->print->setFlag("card_issue_print_enabled", false);
        int before = int(listener->jobs().size());
        Json recharge = flowsPage(1, 1)["data"]["flows"][0];
        recharge["order_number"] = "R-5";
        spawnGuarded(rig->dialogs->reprintVoucher(rig->host, demoCard(), CardFlow::fromJson(recharge)));
        expectCopies(before, QStringLiteral("充值凭证"), QStringLiteral("card_reprint_recharge_customer"), QStringLiteral("R-5"));

        before = int(listener->jobs().size());
        // Only the type and the order number differ from the recharge flow, yet the expected title
        // changes from 充值凭证 to 会员开卡凭证.
        Json opening = recharge;
        opening["type"] = "创建会员卡";
        opening["order_number"] = "K-8";
        spawnGuarded(rig->dialogs->reprintVoucher(rig->host, demoCard(), CardFlow::fromJson(opening)));
        expectCopies(before, QStringLiteral("会员开卡凭证"), QStringLiteral("card_reprint_issue_customer"), QStringLiteral("K-8"));
        // One toast for each of the two reprints; a further toast with this text in the rig's list
        // would fail the comparison.
        QTRY_COMPARE(rig->toasts.count(QStringLiteral("已发送打印")), 2);
    }
};

QTEST_MAIN(TestCardVouchersCups)
#include "test_card_vouchers_cups.moc"
