// One piece of one garment printed from its order card on the "上架" tab, against the private
// CUPS scheduler of scripts/test: the piece chosen in "打印第几件", its wash tag and its sticker
// reaching a raw queue's listener on 127.0.0.1 as PDFs naming that piece.
#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"
#include "tests/receipts/text_order.h"
#include "tests/testkit/print_rig.h"

#include "server/api_client.h"
#include "shelving_tab/shelving_orders.h"
#include "shelving_tab/shelving_order_card.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

using namespace receipts_test;

// Sends a wash tag and then a sticker through a real print queue and reads the arriving PDFs back.
// The rig serves the print data, a preset answer fills in the piece question, a click on the card
// starts the print, and the listener collects the jobs. The order matters: the sticker check
// counts on top of the jobs the tag left behind.
class ShelvingLabelCupsTest : public QObject {
    Q_OBJECT


private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
    }

    void onePieceTagAndSticker()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1280, 800));
        CupsQueue queue(QStringLiteral("shelving"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        const QString queueName = queue.name();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        PrintRig rig(printRigShop(QStringLiteral("7"), QStringLiteral("演示一号店")), cups);
        // One shelf name per piece of the quantity 3, so piece 2 must come out as 7-02 and 2/3.
        // The order given to the card below has no shelf names, so they can reach the PDF only
        // from here.
        rig.servePrintData(QStringLiteral("o-5"), Json::parse(R"({
            "shop": {"name": "演示一号店"},
            "order": {"id": "o-5", "order_number": "50001", "client_name": "王小明", "client_phone": "13812345678",
                      "order_line": [{"id": "l1", "product_name": "大衣", "quantity": 3,
                                      "shelf_names": ["7-01", "7-02", "7-03"]}]}})"));
        // Both printers are the same queue, so tags and stickers land in one job list.
        rig.setText("wash_tag_printer_name", queueName);
        rig.setText("sticker_printer_name", queueName);

        ApiClient &client = rig.api();
        ShelvingNotifier orders([&client] { return &client; });
        ShelvingEnv env;
        env.orders = &orders;
        env.printing = &rig.service();
        env.shop = &rig.currentShop();
        Overlay &overlay = rig.overlay();
        const Json order = Json::parse(R"({"id": "o-5", "order_number": "50001", "status": "已支付",
            "order_lines": [{"id": "l1", "product_name": "大衣", "quantity": 3}]})");
        auto *card = new ShelvingOrderCard(env, order, false, {}, overlay.host());
        card->toggleExpanded();
        card->show();

        // Answers are queued before the click, since the click is what raises the question.
        overlay.presetAnswerValue(2); // "第 2 件" in "打印第几件"
        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("printWashTag")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!listener.jobs().isEmpty(), 20000);
        const int tags = int(listener.jobs().size());
        for (const QByteArray &arrived : listener.jobs()) {
            QVERIFY(arrived.startsWith("%PDF"));
            QVERIFY2(looseBlanks(pdfText(arrived)).contains(QStringLiteral("架:7-02 序:2/3")), qPrintable(pdfText(arrived)));
        }

        overlay.presetAnswerValue(3);
        QTest::mouseClick(card->findChild<QPushButton *>(QStringLiteral("printSticker")), Qt::LeftButton);
        // The tag jobs are still in the list, so a non-empty check would pass at once; waiting for
        // more than that count makes last() a job that came after them.
        QTRY_VERIFY_WITH_TIMEOUT(listener.jobs().size() > tags, 20000);
        const QByteArray sticker = listener.jobs().last();
        QVERIFY(sticker.startsWith("%PDF"));
        QVERIFY2(pdfText(sticker).contains(QStringLiteral("50001")), qPrintable(pdfText(sticker)));
    }
};

QTEST_MAIN(ShelvingLabelCupsTest)
#include "test_shelving_label_cups.moc"
