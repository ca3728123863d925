/*
 * Builds a complete print stack for one test and takes it down again. The constructor puts
 * together the home, server, client, shop and messenger, using the test's own client or shop where
 * one is given, and hands them to the print service as bare pointers, so the order of building and
 * of teardown matters. With the scripted plug-in, a job travels from the service over the
 * messenger to a handler that records it and answers at once; a later turn of the event loop asks
 * back for the document and reports the ending. The setters write to the key-value store and then
 * have the service load its settings again.
 */
#include "print_rig.h"

#include "host/channels/printer_channel.h"
#include "host/channels/printer_plugin.h"
#include "host/channels/print_spooler.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "printing/cash_drawer.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/token_store.h"
#include "ui/overlay.h"

#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/temp_home.h"

#include <QTimer>

// Appends to the list it is given, so that list has to outlive it. The rig declares `log` before
// `m_capture`, and members are destroyed in reverse order, so the capture ends first.
struct PrintRigCapture {
    explicit PrintRigCapture(QStringList *log) : capture([log](const QString &line) { *log << line; }) {}
    DebugConsoleCapture capture;
};

Shop printRigShop(const QString &id, const QString &name, const QString &brand)
{
    Shop s;
    s.id = id;
    s.name = name;
    s.contactPhone = QStringLiteral("021-55550000");
    if (!brand.isEmpty())
        s.brandName = brand;
    return s;
}

PrintRig::PrintRig(PrintRigOptions options)
{
    using std::chrono::milliseconds;
    // Comes before every other step so that lines written while the rest of the rig is being built
    // are captured too.
    if (options.captureLog)
        m_capture = std::make_unique<PrintRigCapture>(&log);
    m_printers = options.printers;
    if (options.ownHome) {
        m_home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(m_home->root()));
    }
    // With the test's own client there is no server, database or token store, and `sessionToken`
    // and `apiShopId` have no effect.
    if (options.api) {
        m_apiInUse = options.api;
    } else {
        m_server = std::make_unique<fake::FakeServer>();
        if (!m_server->listen())
            qFatal("PrintRig: the fake server does not listen");
        if (!options.sessionToken.isEmpty()) {
            if (!m_home)
                qFatal("PrintRig: a session token needs the rig's home");
            m_db = LocalDatabase::open(m_home->dataFolder());
            // The database is looked up through `this` at each call, so `m_db` must stay alive as
            // long as the token store can be used.
            m_tokens = std::make_unique<TokenStore>([this]() -> LocalDatabase & { return *m_db; });
            runTask(m_tokens->save(options.sessionToken, QStringLiteral("refresh")));
        }
        // Copied into a local so that the client's callback holds its own string; `options` is
        // gone once the constructor returns. Without a session token the client is given a null
        // token store.
        const QString shopId = options.apiShopId;
        m_api = std::make_unique<ApiClient>(m_server->apiBase(), m_tokens.get(), [shopId] { return shopId; });
        m_apiInUse = m_api.get();
    }
    // The test's provider wins over `options.shop`. With neither, the service gets a null shop and
    // currentShop() aborts the test.
    if (options.currentShop) {
        m_shopInUse = options.currentShop;
    } else if (options.shop) {
        m_shop = std::make_unique<CurrentShopProvider>();
        m_shop->set(*options.shop);
        m_shopInUse = m_shop.get();
    }

    m_messenger = std::make_unique<Messenger>();
    const bool scripted = options.plugin == PrintRigOptions::Plugin::Scripted;
    switch (options.plugin) {
    case PrintRigOptions::Plugin::Scripted:
        installScripted();
        break;
    case PrintRigOptions::Plugin::Cups:
        InstallPrintingPlugin(*m_messenger);
        break;
    case PrintRigOptions::Plugin::Own:
        break;
    }
    // Runs for every plug-in kind, after the switch, so a test can also add handlers next to the
    // scripted or CUPS ones.
    if (options.install)
        options.install(*m_messenger);
    if (options.cashDrawer)
        m_messenger->setHandler(QString::fromLatin1(kHostPrinterChannel),
                                PrinterChannelHandler(&SpoolerCashDrawerPulse));

    PrintService::Deps deps;
    deps.currentShop = m_shopInUse;
    deps.api = m_apiInUse;
    deps.messenger = m_messenger.get();
    deps.user = options.user;
    deps.deviceId = options.deviceId;
    deps.startHooks = false;
    if (scripted) {
        deps.cacheWait = milliseconds(300);
        deps.scanWait = milliseconds(300);
        deps.scanPause = milliseconds(50);
        deps.queueTiming.jobTimeout = milliseconds(1500);
        deps.queueTiming.pause = milliseconds(10);
    }
    // The explicit options come last and win over the scripted values. The timing is replaced as a
    // whole: a test that only wants a different `pause` must also set `jobTimeout`, or it loses
    // the 1500 ms set above.
    if (options.queueTiming)
        deps.queueTiming = *options.queueTiming;
    if (options.cacheWait)
        deps.cacheWait = *options.cacheWait;
    if (options.scanWait)
        deps.scanWait = *options.scanWait;
    if (options.scanPause)
        deps.scanPause = *options.scanPause;
    m_service = std::make_unique<PrintService>(std::move(deps));
    if (options.loadSettings)
        runTask(m_service->ensureSettingsLoaded());
}

namespace {

// An `apiShopId` given by the test is kept. For a shop "s1", an empty id makes the client send
// "s1", while "s2" makes it send "s2" although the current shop is still "s1".
PrintRigOptions withShop(const Shop &shop, PrintRigOptions options)
{
    options.shop = shop;
    if (options.apiShopId.isEmpty())
        options.apiShopId = shop.id;
    return options;
}

} // namespace

PrintRig::PrintRig(const Shop &shop, PrintRigOptions options) : PrintRig(withShop(shop, std::move(options))) {}

PrintRig::~PrintRig()
{
    // Users go before what they point to: the service before the messenger and client, the client
    // before the tokens, the tokens before the database. The store is reset while its folder still
    // exists. `m_shop` is left to member destruction, so it outlives the service.
    m_host.reset();
    m_service.reset();
    m_messenger.reset();
    m_api.reset();
    m_server.reset();
    m_tokens.reset();
    m_db.reset();
    if (m_home)
        KVStore::resetForTesting();
    m_home.reset();
}

// Answers the plug-in channel in place of a real printer. The zero timer that ends a job has the
// messenger as its context, so a job still waiting when the messenger is destroyed is dropped.
void PrintRig::installScripted()
{
    m_messenger->setHandler(QString::fromLatin1(kPrintingPluginChannel), [this](QString method, QVariant arguments)
                                                                             -> QCoro::Task<MethodResult> {
        if (method == QLatin1String("listPrinters")) {
            QVariantList list;
            for (const QString &name : m_printers)
                list << QVariantMap{{QStringLiteral("url"), name}, {QStringLiteral("name"), name}};
            co_return MethodResult::success(list);
        }
        if (method != QLatin1String("printPdf"))
            co_return MethodResult::notImplemented();
        const QVariantMap args = arguments.toMap();
        const QString name = args.value(QStringLiteral("name")).toString();
        jobs << name;
        jobArgs << args;
        // The ending is fixed when the job arrives; changing `endings` or `otherJobs` afterwards
        // affects later jobs only.
        const JobEnd end = endings.value(name, otherJobs);
        const qint64 job = args.value(QStringLiteral("job")).toLongLong();
        // The plug-in answers the call first and works the job afterwards, as the real one does.
        QTimer::singleShot(0, m_messenger.get(), [this, job, end] { endJob(job, end); });
        co_return MethodResult::success(qint64(1));
    });
}

void PrintRig::endJob(qint64 job, JobEnd end)
{
    // Captures nothing on purpose: a coroutine copies its parameters into its frame, but captures
    // stay in the lambda object, which is gone once endJob() returns while the task may still be
    // suspended.
    auto run = [](PrintRig *rig, Messenger *m, qint64 index, JobEnd how) -> QCoro::Task<> {
        QCoro::Task<MethodResult> layout =
            m->send(QString::fromLatin1(kPrintingCallbackChannel), QStringLiteral("onLayout"), QVariantMap{{"job", index}});
        const MethodResult doc = co_await layout;
        rig->pdfs << doc.value().toByteArray();
        // A hanging job has already fetched its document, so `pdfs` gains an entry, but
        // onCompleted is never sent for it.
        if (how == JobEnd::Hang)
            co_return;
        // Print sends completed=true, NotAccepted sends completed=false alone, and Fail sends
        // completed=false with an error text.
        QVariantMap done{{QStringLiteral("job"), index}};
        done.insert(QStringLiteral("completed"), how == JobEnd::Print);
        if (how == JobEnd::Fail)
            done.insert(QStringLiteral("error"), QStringLiteral("纸张用尽"));
        QCoro::Task<MethodResult> completed =
            m->send(QString::fromLatin1(kPrintingCallbackChannel), QStringLiteral("onCompleted"), done);
        co_await completed;
    };
    spawnGuarded(run(this, m_messenger.get(), job, end));
}

CurrentShopProvider &PrintRig::currentShop()
{
    if (!m_shopInUse)
        qFatal("PrintRig: no current shop");
    return *m_shopInUse;
}

fake::FakeServer &PrintRig::server()
{
    if (!m_server)
        qFatal("PrintRig: the test brought its own client, the rig has no server");
    return *m_server;
}

Overlay &PrintRig::overlay()
{
    // The widget and overlay are made once, so later calls return the same overlay and toasts are
    // not recorded twice.
    if (!m_overlay) {
        m_host = std::make_unique<QWidget>();
        m_host->resize(800, 600);
        m_overlay = Overlay::install(m_host.get());
        QObject::connect(m_overlay, &Overlay::toastShown, m_overlay, [this](const QString &t) { toasts << t; });
    }
    return *m_overlay;
}

PrintReporter PrintRig::reporter()
{
    return printReportsOn(&overlay());
}

void PrintRig::servePrintData(const QString &orderId, const Json &data)
{
    // The route leaves out the API prefix: order "o1" is served at "/orders/o1/print-data".
    // Calling this again for the same order replaces the answer, since the latest matching route
    // wins.
    server().on("GET", QStringLiteral("/orders/") + orderId + QStringLiteral("/print-data"), fake::FakeResponse::data(data));
}

void PrintRig::setText(const char *key, const QString &value)
{
    // Callers pass the bare key; the service adds the scope. The value goes to whichever store is
    // installed, which is the test's own when `ownHome` is off.
    KVStore::instance().setString(m_service->scopedSettingKey(QString::fromLatin1(key)), value);
    reload();
}

void PrintRig::setFlag(const char *key, bool value)
{
    KVStore::instance().setBool(m_service->scopedSettingKey(QString::fromLatin1(key)), value);
    reload();
}

void PrintRig::setReal(const char *key, double value)
{
    KVStore::instance().setDouble(m_service->scopedSettingKey(QString::fromLatin1(key)), value);
    reload();
}

void PrintRig::reload()
{
    runTask(m_service->loadPrinterSettings());
}
