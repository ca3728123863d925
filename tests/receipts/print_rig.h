#pragma once
// A print service as the till runs it, over a fake server that answers the print data and a
// scripted printing plug-in that lists one printer, asks back for every job's PDF and ends the
// job as the test says (printed, not accepted, failed, or never). Toasts are recorded in order.

#include "printing/print_service.h"

#include "core/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ApiClient;
class CurrentShopProvider;
namespace fake {
class FakeServer;
}
class Overlay;
class TempHome;
struct Shop;

namespace receipts_test {

enum class JobEnd { Print, NotAccepted, Fail, Hang };

class PrintRig {
public:
    // `shop` becomes the current shop; the printer "TAG-1" (and "RCPT-1") is installed. With
    // `plugin`, that plug-in serves the printing channel in place of the scripted one.
    explicit PrintRig(const Shop &shop, std::function<void(Messenger &)> plugin = {});
    ~PrintRig();

    PrintService &service() { return *m_service; }
    fake::FakeServer &server() { return *m_server; }
    Overlay &overlay() { return *m_overlay; }
    CurrentShopProvider &currentShop() { return *m_current; }

    // GET /orders/<id>/print-data answers {"data": data}.
    void servePrintData(const QString &orderId, const Json &data);
    // Stores a setting of the current shop and reloads the settings.
    void setText(const char *key, const QString &value);
    void setFlag(const char *key, bool value);
    void setReal(const char *key, double value);
    void reload();

    QHash<QString, JobEnd> endings; // by job name as the plug-in sees it; Print when absent
    QStringList jobs;               // job names in the order the plug-in was asked
    QList<QByteArray> pdfs;         // the document of each job
    QList<QVariantMap> jobArgs;
    QStringList toasts;
    QStringList log;                // the debug console while the rig lives

private:
    void spawnJob(Messenger *messenger, qint64 job, JobEnd end);

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<CurrentShopProvider> m_current;
    std::unique_ptr<Messenger> m_messenger;
    std::unique_ptr<PrintService> m_service;
    std::unique_ptr<QWidget> m_host;
    Overlay *m_overlay = nullptr;
    struct Capture;
    std::unique_ptr<Capture> m_capture;
};

// A shop with an id, a name and a brand name (none when empty).
Shop rigShop(const QString &id, const QString &name, const QString &brand = {});

} // namespace receipts_test
