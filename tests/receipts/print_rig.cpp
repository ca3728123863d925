/*
 * Builds a working print service over a temporary store, a fake server and a messenger, and plays
 * the printing plug-in's side of each job. The scripted handler notes a printPdf call and answers
 * it at once; a later turn of the event loop asks for the PDF over the callback channel and
 * reports the ending the test set for that job name. The setters write to the installed store and
 * reload the settings. The store must be in place before the service loads from it, and the
 * service must go before the objects whose pointers it holds.
 */
#include "print_rig.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/overlay.h"

#include "tests/core/run_task.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

#include <QTimer>

namespace receipts_test {

// The pointer is to the rig's `log`, which is declared ahead of m_capture and therefore destroyed
// after it, so a line logged during teardown still has a list to go to.
struct PrintRig::Capture {
    explicit Capture(QStringList *log) : capture([log](const QString &line) { *log << line; }) {}
    DebugConsoleCapture capture;
};

Shop rigShop(const QString &id, const QString &name, const QString &brand)
{
    Shop s;
    s.id = id;
    s.name = name;
    s.contactPhone = QStringLiteral("021-55550000");
    // An empty brand leaves brandName at its default instead of storing an empty string.
    if (!brand.isEmpty())
        s.brandName = brand;
    return s;
}

PrintRig::PrintRig(const Shop &shop, std::function<void(Messenger &)> plugin)
{
    m_capture = std::make_unique<Capture>(&log);
    m_home = std::make_unique<TempHome>();
    KVStore::installForTesting(BoxKVStore::open(m_home->root()));
    m_server = std::make_unique<FakeServer>();
    m_server->listen();
    m_api = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [] { return QStringLiteral("7"); });
    m_current = std::make_unique<CurrentShopProvider>();
    m_current->set(shop);
    m_messenger = std::make_unique<Messenger>();
    // A plug-in passed in takes over the channel, so `endings`, `jobs`, `jobArgs` and `pdfs` play
    // no part then.
    if (plugin)
        plugin(*m_messenger);
    else
        m_messenger->setHandler(QString::fromLatin1(kPrintingPluginChannel), [this](QString method, QVariant arguments)
                                                                             -> QCoro::Task<MethodResult> {
        if (method == QLatin1String("listPrinters"))
            co_return MethodResult::success(QVariantList{QVariantMap{{"url", "TAG-1"}, {"name", "TAG-1"}},
                                                         QVariantMap{{"url", "RCPT-1"}, {"name", "RCPT-1"}}});
        if (method != QLatin1String("printPdf"))
            co_return MethodResult::notImplemented();
        const QVariantMap args = arguments.toMap();
        const QString name = args.value(QStringLiteral("name")).toString();
        jobs << name;
        jobArgs << args;
        // Looked up when the call arrives, so a test must set the ending before it prints.
        const JobEnd end = endings.value(name, JobEnd::Print);
        const qint64 job = args.value(QStringLiteral("job")).toLongLong();
        // As the timer's context object, the messenger cancels a pending shot when it is
        // destroyed.
        Messenger *messenger = m_messenger.get();
        // The plug-in answers the call first and works the job afterwards, as the real one does.
        QTimer::singleShot(0, messenger, [this, messenger, job, end] {
            spawnJob(messenger, job, end);
        });
        co_return MethodResult::success(qint64(1));
    });
    PrintService::Deps deps;
    deps.currentShop = m_current.get();
    deps.api = m_api.get();
    deps.messenger = m_messenger.get();
    deps.startHooks = false;
    // Short limits keep the failing cases quick: a job that is never completed costs a test about
    // 1.5 s.
    deps.cacheWait = std::chrono::milliseconds(300);
    deps.scanWait = std::chrono::milliseconds(300);
    deps.scanPause = std::chrono::milliseconds(50);
    deps.queueTiming.jobTimeout = std::chrono::milliseconds(1500);
    deps.queueTiming.pause = std::chrono::milliseconds(10);
    m_service = std::make_unique<PrintService>(std::move(deps));
    runTask(m_service->ensureSettingsLoaded());
    m_host = std::make_unique<QWidget>();
    m_host->resize(800, 600);
    m_overlay = Overlay::install(m_host.get());
    m_service->setOverlay(m_overlay);
    QObject::connect(m_overlay, &Overlay::toastShown, m_overlay, [this](const QString &t) { toasts << t; });
}

// The service holds raw pointers to the messenger, the shop provider and the API client, so it
// goes first; the last two follow with the members.
PrintRig::~PrintRig()
{
    m_host.reset();
    m_service.reset();
    m_messenger.reset();
    KVStore::resetForTesting();
}

// The coroutine outlives this call. Its lambda therefore captures nothing and takes the rig,
// messenger, index and ending as parameters, which are copied into the coroutine frame; captures
// would die with `run`.
void PrintRig::spawnJob(Messenger *messenger, qint64 job, JobEnd end)
{
    auto run = [](PrintRig *rig, Messenger *m, qint64 index, JobEnd how) -> QCoro::Task<> {
        QCoro::Task<MethodResult> layout = m->send(QString::fromLatin1(kPrintingCallbackChannel), QStringLiteral("onLayout"),
                                                   QVariantMap{{"job", index}});
        const MethodResult doc = co_await layout;
        rig->pdfs << doc.value().toByteArray();
        // The PDF is already recorded here; without onCompleted, the waiting side has to run into
        // its timeout.
        if (how == JobEnd::Hang)
            co_return;
        QVariantMap done{{QStringLiteral("job"), index}};
        // Print sends completed = true, NotAccepted sends false alone, and Fail sends false
        // together with an error text.
        done.insert(QStringLiteral("completed"), how == JobEnd::Print);
        if (how == JobEnd::Fail)
            done.insert(QStringLiteral("error"), QStringLiteral("纸张用尽"));
        QCoro::Task<MethodResult> completed =
            m->send(QString::fromLatin1(kPrintingCallbackChannel), QStringLiteral("onCompleted"), done);
        co_await completed;
    };
    spawnGuarded(run(this, messenger, job, end));
}

void PrintRig::servePrintData(const QString &orderId, const Json &data)
{
    m_server->on("GET", QStringLiteral("/orders/") + orderId + QStringLiteral("/print-data"), fake::FakeResponse::data(data));
}

void PrintRig::setText(const char *key, const QString &value)
{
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
    // Blocks until the load is done, so a print started after a setter works with the new value.
    runTask(m_service->loadPrinterSettings());
}

} // namespace receipts_test
