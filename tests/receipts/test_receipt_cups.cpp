// The laundry receipt end to end: fetched from the fake server, built, queued, and sent by the
// host's printing plug-in over the private CUPS scheduler to a raw queue whose socket listener
// receives what the printer would: the PDF of each copy, or ESC/POS raster lines in raw mode.
#include "pdf_tools.h"
#include "receipt_fixture.h"

#include "tests/printing/printing_fixture.h"

#include "host/channels/printer_plugin.h"

#include "receipts/receipt_printing.h"

#include "printing/print_service.h"

#include "core/kv_store.h"
#include "core/local_database.h"
#include "server/api_client.h"
#include "server/token_store.h"
#include "ui/money_format.h"

#include "tests/core/run_task.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QtTest>

using namespace printing_test;
using namespace receipts_test;

class TestReceiptCups : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<Messenger> messenger;
    std::unique_ptr<PrintService> service;
    QString queueName;

private slots:
    void initTestCase()
    {
        const QString problem = cupsProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(problem));
        MoneyDisplaySettings::current().currencySuffix = QString();
        home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(home->root()));
        db = LocalDatabase::open(home->dataFolder());
        tokens = std::make_unique<TokenStore>([this]() -> LocalDatabase & { return *db; });
        runTask(tokens->save(QStringLiteral("tok"), QStringLiteral("refresh")));
        server = std::make_unique<FakeServer>();
        QVERIFY(server->listen());
        server->on("GET", QStringLiteral("/orders/o-7/print-data"), FakeResponse::data(samplePrintData()));
        api = std::make_unique<ApiClient>(server->apiBase(), tokens.get(), [] { return QString(); });
        messenger = std::make_unique<Messenger>();
        InstallPrintingPlugin(*messenger);
        PrintService::Deps deps;
        deps.api = api.get();
        deps.messenger = messenger.get();
        deps.startHooks = false;
        service = std::make_unique<PrintService>(std::move(deps));
        runTask(service->ensureSettingsLoaded());
    }

    void cleanupTestCase()
    {
        if (!queueName.isEmpty())
            removeQueue(queueName);
        service.reset();
        KVStore::resetForTesting();
    }

    void bothCopiesArriveAtThePrinter()
    {
        ByteListener listener;
        queueName = QStringLiteral("dravix_r%1_receipt").arg(QCoreApplication::applicationPid());
        const QString problem = addRawQueue(queueName, listener.port());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        runTask(service->setReceiptPrinterName(queueName));
        const ReceiptOrderRef order = receiptOrderRefById(Json("o-7"), QStringLiteral("2024050112345"), QStringLiteral("s-1"));

        // Through the driver: each copy is its own PDF, customer copy first, barcode readable.
        runTask(service->setReceiptRawEnabled(false));
        runTask(printOrderReceipt(service.get(), order, true));
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 2, 30000);
        const QByteArray customer = listener.jobs().at(0);
        QVERIFY(customer.startsWith("%PDF"));
        QVERIFY(pdfText(customer).contains(QStringLiteral("洗衣单 客户联")));
        QVERIFY(pdfText(listener.jobs().at(1)).contains(QStringLiteral("洗衣单 存根联")));
        QCOMPARE(decodeBarcodes(writePng(customer, QStringLiteral("cups_order_customer"))),
                 QStringList{QStringLiteral("CODE-128:2024050112345")});

        // Raw: ESC/POS raster of the page, then the feed lines of the settings and the cut.
        listener.clear();
        runTask(service->setReceiptRawEnabled(true));
        runTask(service->setReceiptStoreCopyEnabled(false));
        runTask(service->setReceiptFeedLines(3));
        runTask(printOrderReceipt(service.get(), order, true));
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 1, 30000);
        QVERIFY(listener.jobs().at(0).startsWith(QByteArray("\x1B\x40\x1D\x76\x30\x00", 6)));
        QVERIFY(listener.jobs().at(0).endsWith(QByteArray("\x1B\x64\x03\x1D\x56\x01", 6)));
    }
};

QTEST_MAIN(TestReceiptCups)
#include "test_receipt_cups.moc"
