// The print runs of wash tags and stickers through the print queue: one job per piece and
// accessory with its name, single-piece reprints named by their piece, the texts each label
// gets, and the toast of every ending (success only when every job was accepted).
#include "pdf_tools.h"
#include "tests/testkit/print_rig.h"
#include "text_order.h"

#include "receipts/label_printing.h"
#include "core/order_piece_limit.h"

#include "core/error_handlers.h"
#include "server/session_models.h"
#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace receipts_test;

namespace {

// Lines: a garment of 3 pieces with one accessory on shelf A-01, a virtual line of 2, a garment
// without shelf, and a garment of 2.
Json printData()
{
    return Json::parse(R"({
        "shop": {"name": "演示一号店"},
        "order": {"id": "o-9", "order_number": "N900", "created_at": "2024-05-02T18:30:00",
                  "client_name": "王小明", "client_phone": "13812345678",
                  "order_line": [
                      {"id": "la", "product_name": "西装", "quantity": 3, "parts": "腰带", "shelf_names": ["3-01"]},
                      {"id": "lv", "product_name": "优惠券", "quantity": 2, "is_virtual": true},
                      {"id": "lb", "product_name": "衬衫"},
                      {"id": "lc", "product_name": "长裤", "quantity": 2}]}})");
}

// An order of `lines` lines of `quantity` pieces each.
Json largeOrder(int lines, const Json &quantity)
{
    Json list = Json::array();
    for (int i = 0; i < lines; ++i)
        list.push_back(Json{{"id", "l" + std::to_string(i)}, {"product_name", "衬衫"}, {"quantity", quantity}});
    return Json{{"shop", {{"name", "演示一号店"}}}, {"order", {{"id", "o-9"}, {"order_number", "N900"}, {"order_line", list}}}};
}

// Runs `task` and sets `done` once it has ended.
QCoro::Task<> runMarked(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

LabelOrderRef orderRef(std::optional<QString> number = QStringLiteral("N900"))
{
    return {QStringLiteral("o-9"), std::move(number), QStringLiteral("7")};
}

} // namespace

class LabelPrintingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;

    void start()
    {
        rig = std::make_unique<PrintRig>(printRigShop(QStringLiteral("7"), QStringLiteral("演示一号店")));
        rig->servePrintData(QStringLiteral("o-9"), printData());
        rig->setText("wash_tag_printer_name", QStringLiteral("TAG-1"));
        rig->setText("sticker_printer_name", QStringLiteral("TAG-1"));
    }

private slots:
    void cleanup() { rig.reset(); }

    void washTagsOfEveryPieceAndAccessory()
    {
        start();
        rig->setReal("wash_tag_paper_width_mm", 80);
        runTask(printWashTags(rig->service(), rig->reporter(), orderRef()));
        QCOMPARE(rig->jobs, (QStringList{"WT_N900_1", "WT_N900_1_c1", "WT_N900_2", "WT_N900_2_c1", "WT_N900_3",
                                         "WT_N900_3_c1", "WT_N900_4", "WT_N900_5", "WT_N900_6", "WT_N900_7",
                                         "WT_N900_8"}));
        QCOMPARE(rig->toasts, QStringList{QStringLiteral("水洗标开始输出...")});
        QCOMPARE(rig->pdfs.size(), rig->jobs.size());
        // Total 6 pieces (virtual lines apart); the accessory tag repeats its piece.
        const QString second = pdfText(rig->pdfs[2]);
        QVERIFY(second.contains(QStringLiteral("架:3-01 序:2/6")));
        QCOMPARE(pdfText(rig->pdfs[3]), second);
        QVERIFY(pdfText(rig->pdfs[6]).contains(QStringLiteral("序:1/2")));     // virtual line
        QVERIFY(pdfText(rig->pdfs[8]).contains(QStringLiteral("架:未分配 序:4/6")));
        QVERIFY(pdfText(rig->pdfs[10]).contains(QStringLiteral("序:6/6")));
        QVERIFY(qAbs(pdfPageSizePt(rig->pdfs[0]).width() - 226.77) < 0.5); // the 80 mm layout, as set
        // Plain PDF jobs, not raw.
        QVERIFY(!rig->jobArgs[0].contains(QStringLiteral("raw")));
    }

    void singlePieceReprintsAreTheirOwnJobs()
    {
        start();
        // Two reprints of different pieces of one line, started together: each prints.
        auto first = std::make_shared<bool>(false), second = std::make_shared<bool>(false);
        spawnGuarded(runMarked(printWashTags(rig->service(), rig->reporter(), orderRef(), QStringLiteral("lc"), 1), first));
        spawnGuarded(runMarked(printWashTags(rig->service(), rig->reporter(), orderRef(), QStringLiteral("lc"), 2), second));
        QTRY_VERIFY(*first && *second);
        QCOMPARE(rig->jobs, (QStringList{"WT_N900_L4_P1", "WT_N900_L4_P2"}));
        QVERIFY2(pdfText(rig->pdfs[1]).contains(QStringLiteral("序:6/6")), qPrintable(pdfText(rig->pdfs[1])));
        QCOMPARE(rig->toasts, (QStringList{QStringLiteral("水洗标开始输出..."), QStringLiteral("水洗标开始输出...")}));

        // A piece index past the line's pieces prints its last piece, with its accessory tag.
        rig->jobs.clear();
        rig->pdfs.clear();
        runTask(printWashTags(rig->service(), rig->reporter(), orderRef(), QStringLiteral("la"), 5));
        QCOMPARE(rig->jobs, (QStringList{"WT_N900_L1_P3", "WT_N900_L1_P3_c1"}));
        QVERIFY(pdfText(rig->pdfs[0]).contains(QStringLiteral("序:3/6")));

        rig->jobs.clear();
        spawnGuarded(runMarked(printStickers(rig->service(), rig->reporter(), orderRef(), QStringLiteral("lc"), 1), first = std::make_shared<bool>()));
        spawnGuarded(runMarked(printStickers(rig->service(), rig->reporter(), orderRef(), QStringLiteral("lc"), 2), second = std::make_shared<bool>()));
        QTRY_VERIFY(*first && *second);
        QCOMPARE(rig->jobs, (QStringList{"ST_o_9_L4_P1", "ST_o_9_L4_P2"}));
    }

    void stickersOfEveryPiece()
    {
        start();
        runTask(printStickers(rig->service(), rig->reporter(), orderRef(std::nullopt)));
        QCOMPARE(rig->jobs, (QStringList{"ST_o_9_1", "ST_o_9_2", "ST_o_9_3", "ST_o_9_4", "ST_o_9_5", "ST_o_9_6",
                                         "ST_o_9_7", "ST_o_9_8"}));
        QCOMPARE(rig->toasts, QStringList{QStringLiteral("不干胶标签开始输出...")});
        const QString first = pdfText(rig->pdfs[0]);
        QVERIFY(looseBlanks(first).contains(QStringLiteral("格架号:3-01 序:1/6")));
        QVERIFY(first.contains(QStringLiteral("客户:王** 手机号:138****5678")));
        QVERIFY(qAbs(pdfPageSizePt(rig->pdfs[0]).width() - 198.43) < 0.5); // 70x50 unless set
        rig->jobs.clear();
        rig->setText("sticker_paper_size", QStringLiteral("50x40"));
        rig->setFlag("label_mask_enabled", false);
        runTask(printStickers(rig->service(), rig->reporter(), orderRef(), QStringLiteral("lb")));
        QCOMPARE(rig->jobs, QStringList{QStringLiteral("ST_o_9_L3_P1")});
        QVERIFY(pdfText(rig->pdfs.last()).contains(QStringLiteral("客户:王小明 手机号:13812345678")));
        QVERIFY(qAbs(pdfPageSizePt(rig->pdfs.last()).width() - 141.73) < 0.5);
    }

    void linesWithoutIdsKeepTheirNumbers()
    {
        start();
        rig->servePrintData(QStringLiteral("o-4"), Json::parse(R"({"order": {"id": "o-4", "order_line": [
            {"product_name": "大衣"}, {"product_name": "衬衫", "quantity": 2}]}})"));
        runTask(printStickers(rig->service(), rig->reporter(), {QStringLiteral("o-4"), std::nullopt, QStringLiteral("7")}));
        QCOMPARE(rig->pdfs.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(looseBlanks(pdfText(rig->pdfs[i])).contains(QStringLiteral("序:%1/3").arg(i + 1)),
                     qPrintable(pdfText(rig->pdfs[i])));
    }

    void outcomesAreCounted()
    {
        start();
        rig->endings[QStringLiteral("WT_N900_L1_P2_c1")] = JobEnd::NotAccepted;
        runTask(printWashTags(rig->service(), rig->reporter(), orderRef(), QStringLiteral("la"), 2));
        QCOMPARE(rig->toasts.last(), QStringLiteral("打印发送失败：1/2 张未被打印机接收"));
        rig->endings[QStringLiteral("WT_N900_L1_P2")] = JobEnd::NotAccepted;
        runTask(printWashTags(rig->service(), rig->reporter(), orderRef(), QStringLiteral("la"), 2));
        QCOMPARE(rig->toasts.last(), QStringLiteral("打印发送失败：2 张均未被打印机接收"));
        rig->endings[QStringLiteral("ST_o_9_L3_P1")] = JobEnd::NotAccepted;
        runTask(printStickers(rig->service(), rig->reporter(), orderRef(), QStringLiteral("lb")));
        QCOMPARE(rig->toasts.last(), QStringLiteral("打印发送失败"));
        // A line id of no line prints nothing.
        const int jobs = int(rig->jobs.size());
        runTask(printStickers(rig->service(), rig->reporter(), orderRef(), QStringLiteral("nope")));
        QCOMPARE(rig->toasts.last(), QStringLiteral("打印发送失败"));
        QCOMPARE(rig->jobs.size(), jobs);
        // A job the printer fails stops the run with the failure.
        rig->endings[QStringLiteral("WT_N900_L3_P1")] = JobEnd::Fail;
        runTask(printWashTags(rig->service(), rig->reporter(), orderRef(), QStringLiteral("lb")));
        QVERIFY2(rig->toasts.last().startsWith(QStringLiteral("打印失败: ")), qPrintable(rig->toasts.last()));
        QVERIFY(std::any_of(rig->log.begin(), rig->log.end(),
                            [](const QString &l) { return l.startsWith(QStringLiteral("0xP33: 水洗标打印异常: ")); }));
    }

    // A run has the bound of the shelf plans: an order of more than 9999 pieces, in one line
    // or in many, prints no label and says why (a reprint of one of its pieces as well).
    void runsOfTooManyPiecesPrintNothing_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<bool>("stickers");
        QTest::addColumn<bool>("reprint");
        QTest::newRow("one line of 10000, wash tags") << 1 << QStringLiteral("10000") << false << false;
        QTest::newRow("10000 lines, stickers") << 10000 << QStringLiteral("1") << true << false;
        QTest::newRow("2e9 as text, stickers") << 1 << QStringLiteral("\"2000000000\"") << true << false;
        QTest::newRow("reprint of one piece") << 2 << QStringLiteral("5000") << false << true;
    }

    void runsOfTooManyPiecesPrintNothing()
    {
        QFETCH(int, lines);
        QFETCH(QString, quantity);
        QFETCH(bool, stickers);
        QFETCH(bool, reprint);
        start();
        rig->servePrintData(QStringLiteral("o-9"), largeOrder(lines, Json::parse(quantity.toStdString())));
        const std::optional<QString> line = reprint ? std::optional<QString>(QStringLiteral("l1")) : std::nullopt;
        spawnGuarded(stickers ? printStickers(rig->service(), rig->reporter(), orderRef(), line)
                              : printWashTags(rig->service(), rig->reporter(), orderRef(), line));
        QTRY_VERIFY_WITH_TIMEOUT(!rig->toasts.isEmpty() || !rig->jobs.isEmpty(), 60000);
        QCOMPARE(rig->toasts, QStringList{QString::fromUtf8(kOrderTooLargeText)});
        QVERIFY(rig->jobs.isEmpty());
    }

    // The labels of a large run are laid out one at a time as they go to the queue: the event
    // loop keeps turning (a timer of the test's keeps firing) from the start of the run on.
    void largeRunKeepsTheEventLoopTurning()
    {
        start();
        rig->servePrintData(QStringLiteral("o-9"), largeOrder(1, 9999));
        rig->setFlag("garment_barcode_enabled", true);
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        ticks.setInterval(10);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        sinceTick.start();
        ticks.start();
        auto ended = std::make_shared<bool>(false);
        spawnGuarded(runMarked(printStickers(rig->service(), rig->reporter(), orderRef()), ended));
        QTRY_VERIFY_WITH_TIMEOUT(rig->jobs.size() >= 3, 120000);
        ticks.stop();
        QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestGap)));
        QCOMPARE(rig->jobs.mid(0, 3), (QStringList{"ST_N900_1", "ST_N900_2", "ST_N900_3"}));
        QVERIFY(looseBlanks(pdfText(rig->pdfs[1])).contains(QStringLiteral("序:2/9999")));

        // The print stack goes away in the middle of the run (the program closing): the run
        // ends, quietly, whichever step it was waiting on.
        rig.reset();
        QTRY_VERIFY_WITH_TIMEOUT(*ended, 30000);
    }

    void setupProblems()
    {
        start();
        rig->setText("wash_tag_printer_name", QString());
        runTask(printWashTags(rig->service(), rig->reporter(), orderRef()));
        QCOMPARE(rig->toasts.last(), QStringLiteral("未绑定水洗标打印机，请在设置中配置"));
        rig->setText("wash_tag_printer_name", QStringLiteral("TAG-9"));
        runTask(printWashTags(rig->service(), rig->reporter(), orderRef()));
        QCOMPARE(rig->toasts.last(), QStringLiteral("找不到打印机: TAG-9"));
        // No shop id: nothing at all, not even a request.
        const int requests = int(rig->server().requests().size());
        const int toasts = int(rig->toasts.size());
        runTask(printStickers(rig->service(), rig->reporter(), {QStringLiteral("o-9"), std::nullopt, std::nullopt}));
        QCOMPARE(int(rig->server().requests().size()), requests);
        QCOMPARE(int(rig->toasts.size()), toasts);

        rig->servePrintData(QStringLiteral("o-2"), Json::parse(R"({"shop": {}})"));
        runTask(printStickers(rig->service(), rig->reporter(), {QStringLiteral("o-2"), std::nullopt, QStringLiteral("7")}));
        QCOMPARE(rig->toasts.last(), QStringLiteral("获取数据失败"));
        rig->server().on("GET", QStringLiteral("/orders/o-3/print-data"),
                         FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在")));
        runTask(printStickers(rig->service(), rig->reporter(), {QStringLiteral("o-3"), std::nullopt, QStringLiteral("7")}));
        QCOMPARE(rig->toasts.last(), QStringLiteral("打印失败: 订单不存在"));
        QVERIFY(rig->jobs.isEmpty());
    }
};

QTEST_MAIN(LabelPrintingTest)
#include "test_label_printing.moc"
