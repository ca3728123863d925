#pragma once
// The app-wide print service: its state is the PrinterSettings of the current shop, kept in
// KVStore one key per setting and shop; it lists the installed printers, finds one by its exact
// name, fetches an order's print data, and puts every job through the one print queue.

#include "printing/print_queue.h"
#include "printing/printer_settings.h"
#include "printing/printing_channel.h"

#include "core/json.h"
#include "core/load_tags.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class CurrentShopProvider;
struct User;

struct ReceiptCopy {
    QString title;
    bool isStoreCopy = false;
    bool operator==(const ReceiptCopy &) const = default;
};

// The installed printers as one listing gave them.
struct PrintersState {
    bool loading = false;  // a listing is running
    bool hasResult = false; // some listing has finished (with a list or an error)
    QList<Printer> printers;
    std::exception_ptr error; // the last finished listing failed
};

class PrintService : public QObject {
    Q_OBJECT
public:
    struct Deps {
        CurrentShopProvider *currentShop = nullptr;
        ApiClient *api = nullptr;
        Messenger *messenger = nullptr;
        std::function<std::optional<User>()> user;  // the logged-in user, none when logged out
        std::function<QString()> deviceId;           // the resolved device id, "" when unknown
        PrintQueue::Timing queueTiming = {};
        // The lookup's waits, shortened by tests of its three scans.
        std::chrono::milliseconds cacheWait{5000};
        std::chrono::milliseconds scanWait{6000};
        std::chrono::milliseconds scanPause{1000};
        std::chrono::milliseconds settingsWait{8000};
        bool startHooks = true; // the first printer listing and the font warm-up
        // Where the start hooks run; by default on the next turn of the event loop.
        std::function<void(std::function<void()>)> scheduleStart;
    };
    explicit PrintService(Deps deps, QObject *parent = nullptr);
    ~PrintService() override;

    const PrinterSettings &settings() const { return m_state; }
    bool settingsLoaded() const { return m_settingsLoaded; }

    QString settingsScope() const;
    QString scopedSettingKey(const QString &name) const;

    QCoro::Task<> loadPrinterSettings();
    QCoro::Task<> ensureSettingsLoaded();

    QCoro::Task<> setReceiptPrinterName(std::optional<QString> name);
    QCoro::Task<> setWashTagPrinterName(std::optional<QString> name);
    QCoro::Task<> setStickerPrinterName(std::optional<QString> name);
    QCoro::Task<> setStickerPaperSize(QString size);
    QCoro::Task<> setReceiptTemplate(QString value);
    QCoro::Task<> setReceiptEngine(QString value);
    QCoro::Task<> setReceiptLeftOffsetMm(double mm);
    QCoro::Task<> setReceiptRightOffsetMm(double mm);
    QCoro::Task<> setReceiptPaperWidthMm(double mm);
    QCoro::Task<> setReceiptFontScale(double scale);
    QCoro::Task<> setWashTagLeftOffsetMm(double mm);
    QCoro::Task<> setWashTagPaperWidthMm(double mm);
    QCoro::Task<> setWashTagFontScale(double scale);
    QCoro::Task<> setReceiptFeedLines(std::optional<qint64> lines);
    // Every flag setting but the garment barcodes, by its stored key ("pickup_print_enabled", ...).
    QCoro::Task<> setFlag(QString key, bool value);
    QCoro::Task<> setPickupPrintEnabled(bool v) { return setFlag(QStringLiteral("pickup_print_enabled"), v); }
    QCoro::Task<> setReceiptStoreCopyEnabled(bool v) { return setFlag(QStringLiteral("receipt_store_copy_enabled"), v); }
    QCoro::Task<> setIntakePrintEnabled(bool v) { return setFlag(QStringLiteral("intake_print_enabled"), v); }
    QCoro::Task<> setWithdrawPrintEnabled(bool v) { return setFlag(QStringLiteral("withdraw_print_enabled"), v); }
    QCoro::Task<> setCancelPrintEnabled(bool v) { return setFlag(QStringLiteral("cancel_print_enabled"), v); }
    QCoro::Task<> setRechargePrintEnabled(bool v) { return setFlag(QStringLiteral("recharge_print_enabled"), v); }
    QCoro::Task<> setPassivePrintEnabled(bool v) { return setFlag(QStringLiteral("passive_print_enabled"), v); }
    QCoro::Task<> setEstCleanAtPrintEnabled(bool v) { return setFlag(QStringLiteral("est_clean_at_print_enabled"), v); }
    QCoro::Task<> setReceiptRawEnabled(bool v) { return setFlag(QStringLiteral("receipt_raw_enabled"), v); }
    QCoro::Task<> setLabelMaskEnabled(bool v) { return setFlag(QStringLiteral("label_mask_enabled"), v); }
    QCoro::Task<> setSystemPricePrintEnabled(bool v) { return setFlag(QStringLiteral("system_price_print_enabled"), v); }
    QCoro::Task<> setAdjustedPricePrintEnabled(bool v) { return setFlag(QStringLiteral("adjusted_price_print_enabled"), v); }
    QCoro::Task<> setOriginalPriceOnlyEnabled(bool v) { return setFlag(QStringLiteral("original_price_only_enabled"), v); }
    // POST "/user/shop/garment-code"; the state changes only after the server accepted.
    QCoro::Task<> setGarmentBarcodeEnabled(bool enabled);

    // Printers.
    const PrintersState &printers() const { return m_printers; }
    // Starts a listing when none has run yet or the list was invalidated.
    void readPrinters();
    void invalidatePrinters();
    QCoro::Task<std::optional<Printer>> findPrinter(QString name);

    // Print data and copies.
    QCoro::Task<Json> fetchPrintData(QString orderId);
    Json addCurrentBrand(Json data) const;
    QList<ReceiptCopy> receiptCopies(const QString &customerTitle, const QString &storeTitle) const;
    std::optional<Json> currentShopJson() const;

    // The queue.
    QCoro::Task<bool> submitPrintJob(QString jobName, PrintLayout layout, Printer printer, int feedLines = 6,
                                     bool raw = false);
    void reportPrintEvent(const PrintEvent &event);
    PrintingChannel &channel() { return *m_channel; }
    PrintQueue &queue() { return *m_queue; }
    Messenger *messenger() const { return m_deps.messenger; }
    CurrentShopProvider *currentShop() const { return m_deps.currentShop; }

signals:
    void settingsChanged();
    void printersChanged();
    void settingsLoadEnded();

private:
    void onCurrentShopChanged();
    void replaceState(PrinterSettings next);
    QCoro::Task<> storeName(const char *key, std::optional<QString> name,
                            std::optional<QString> PrinterSettings::*field);
    QCoro::Task<> listOnce();
    QCoro::Task<> postPrintFailure(PrintEvent event, QString shopId, QString deviceId);

    Deps m_deps;
    std::unique_ptr<PrintingChannel> m_channel;
    std::unique_ptr<PrintQueue> m_queue;
    PrinterSettings m_state;
    bool m_settingsLoaded = false;
    LoadTags m_loads;
    bool m_loadRunning = false;
    PrintersState m_printers;
    bool m_printersStale = true;
    std::optional<QString> m_lastShopId;
    std::optional<Json> m_lastGarmentCode;
    bool m_hadShop = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class SessionServices;
// The app's print service over the session's shop, user and server client; `scheduleStart`
// as in Deps.
std::shared_ptr<PrintService> makePrintService(SessionServices &session, Messenger &messenger,
                                               std::function<void(std::function<void()>)> scheduleStart = {});
