#pragma once
// The print stack of the tests: the app's print service over a messenger whose printing plug-in
// is the test's choice (the host's CUPS plug-in against the private cupsd of scripts/test, a
// scripted one that lists printers and ends each job as the test says, or the test's own), with
// a temporary home, a fake server and its client, and a current shop, each unless the test
// brings its own. The reports of print runs given reporter() land on the rig's overlay, and
// their toasts in `toasts`; every debugConsole line of the rig's life is in `log`.

#include "printing/print_report.h"
#include "printing/print_service.h"

#include "core/json.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "tests/testkit/temp_home.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
struct PrintRigCapture;
class LocalDatabase;
class Overlay;
class TokenStore;
namespace fake {
class FakeServer;
}

// How the scripted plug-in ends a job.
enum class JobEnd { Print, NotAccepted, Fail, Hang };

struct PrintRigOptions {
    enum class Plugin {
        Scripted, // lists `printers`, asks back for each job's document, ends it as `endings` say
        Cups,     // the host's plug-in over the private cupsd (CUPS_SERVER)
        Own,      // `install` puts the test's handlers on the messenger
    };
    Plugin plugin = Plugin::Scripted;
    std::function<void(Messenger &)> install;
    QStringList printers = {QStringLiteral("TAG-1"), QStringLiteral("RCPT-1")};
    bool cashDrawer = false; // the host printer channel, pulsing the drawer through CUPS

    bool ownHome = true;                        // a temporary home with KVStore installed (reset at the end)
    std::optional<Shop> shop;                   // the rig's current shop (none: the service has none)
    CurrentShopProvider *currentShop = nullptr; // the test's own provider, in place of the rig's
    ApiClient *api = nullptr;                   // the test's own client: the rig starts no server
    QString apiShopId;                          // the shop id the rig's client sends
    QString sessionToken;                       // not empty: the rig's client carries it (needs ownHome)
    std::function<QString()> deviceId;
    std::function<std::optional<User>()> user;

    // The service's waits; unset, the scripted plug-in's are short (it answers at once) and the
    // others keep the till's.
    std::optional<PrintQueue::Timing> queueTiming;
    std::optional<std::chrono::milliseconds> cacheWait, scanWait, scanPause;
    bool loadSettings = true; // the settings are loaded before the rig is handed over
    bool captureLog = true;   // `log` takes the debug console (a test's own capture then misses it)
};

class PrintRig {
public:
    explicit PrintRig(PrintRigOptions options = {});
    // `shop` as the current shop, whose id the client sends.
    explicit PrintRig(const Shop &shop, PrintRigOptions options = {});
    ~PrintRig();
    PrintRig(const PrintRig &) = delete;
    PrintRig &operator=(const PrintRig &) = delete;

    PrintService &service() { return *m_service; }
    Messenger &messenger() { return *m_messenger; }
    fake::FakeServer &server(); // the rig's own
    ApiClient &api() { return *m_apiInUse; }
    CurrentShopProvider &currentShop(); // the rig's or the test's
    TempHome &home() { return *m_home; } // the rig's own

    // The overlay that reporter() shows on, made on first use.
    Overlay &overlay();
    // printReportsOn(overlay()).
    PrintReporter reporter();

    // GET /orders/<id>/print-data answers {"data": data} (the rig's own server).
    void servePrintData(const QString &orderId, const Json &data);
    // Stores a setting of the current shop's scope and reloads the settings.
    void setText(const char *key, const QString &value);
    void setFlag(const char *key, bool value);
    void setReal(const char *key, double value);
    void reload();

    // The scripted plug-in.
    QHash<QString, JobEnd> endings; // by job name as the plug-in sees it
    JobEnd otherJobs = JobEnd::Print;
    QStringList jobs;          // job names in the order the plug-in was asked
    QList<QVariantMap> jobArgs;
    QList<QByteArray> pdfs;    // the document of each job, in the order they were asked back

    QStringList toasts;
    QStringList log;

private:
    void installScripted();
    void endJob(qint64 job, JobEnd end);

    std::unique_ptr<PrintRigCapture> m_capture;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<LocalDatabase> m_db;
    std::unique_ptr<TokenStore> m_tokens;
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    ApiClient *m_apiInUse = nullptr;
    std::unique_ptr<CurrentShopProvider> m_shop;
    CurrentShopProvider *m_shopInUse = nullptr;
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<PrintService> m_service;
    std::unique_ptr<QWidget> m_host;
    Overlay *m_overlay = nullptr;
    QStringList m_printers;
};

// A shop with an id, a name, a phone and a brand name (none when empty).
Shop printRigShop(const QString &id, const QString &name, const QString &brand = {});
