/*
 * Keeps the printer settings of the current shop, finds printers, fetches print data and passes
 * jobs to the print queue. Settings live in KVStore under a name plus scope, and in m_state, which
 * after construction is changed through replaceState so that listeners hear of real differences. A
 * change of shop loads them again. findPrinter tries the cached listing first and then scans.
 * Queue events come back through reportPrintEvent and are posted to the server. Several of the
 * coroutines copy m_alive and test it after an await, since the service may be destroyed
 * meanwhile.
 */
#include "printing/print_service.h"

#include "printing/pdf_fonts.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/package_info.h"
#include "core/device_identity.h"
#include "server/api_client.h"
#include "server/auth_notifier.h"
#include "server/api_error.h"
#include "server/server_config.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Names copied from the "_global" keys into a shop's own where those are missing, in three lists
// because KVStore reads text, flags and numbers by separate calls. A setting in none of them, such
// as receipt_feed_lines, starts at its default in a new shop.
const char *const kTextFill[] = {"receipt_printer_name", "wash_tag_printer_name", "sticker_printer_name",
                                 "sticker_paper_size",   "receipt_template",      "receipt_engine",
                                 "original_price_mode"};
const char *const kFlagFill[] = {"pickup_print_enabled",       "receipt_store_copy_enabled", "intake_print_enabled",
                                 "withdraw_print_enabled",     "cancel_print_enabled",       "recharge_print_enabled",
                                 "passive_print_enabled",      "est_clean_at_print_enabled",
                                 "original_price_print_enabled"};
const char *const kRealFill[] = {"receipt_left_offset_mm", "receipt_right_offset_mm", "receipt_paper_width_mm",
                                 "receipt_font_scale",     "wash_tag_left_offset_mm", "wash_tag_paper_width_mm",
                                 "wash_tag_font_scale"};

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Gives nothing when there is no shop, no settings object or no such entry. An entry of another
// type, even null, is returned as it is, so a caller that wants a boolean has to check for one.
std::optional<Json> garmentCodeOf(const std::optional<Shop> &shop)
{
    if (!shop || !shop->shopSettings || !shop->shopSettings->is_object())
        return std::nullopt;
    auto it = shop->shopSettings->find("garment_code");
    if (it == shop->shopSettings->end())
        return std::nullopt;
    return *it;
}

class WaitState : public QObject {
    Q_OBJECT
signals:
    void done();
};

// Waits until `done` holds after `signal` of `object`, at most `ms`; true when it held in time.
template <class Obj, class Sig>
QCoro::Task<bool> waitFor(Obj *object, Sig signal, std::chrono::milliseconds ms, std::function<bool()> done)
{
    // Tested first, as the signal may have gone by already and would then not wake anyone.
    if (done())
        co_return true;
    // Both the signal and the timer end up here. It lives in this coroutine's frame, so both
    // connections go with it when the wait ends.
    WaitState wait;
    QTimer timer;
    timer.setSingleShot(true);
    // The signal alone doesn't end the wait: printersChanged, for one, is also emitted when a
    // listing starts.
    QObject::connect(object, signal, &wait, [&wait, done] {
        if (done())
            emit wait.done();
    });
    QObject::connect(&timer, &QTimer::timeout, &wait, &WaitState::done);
    timer.start(ms);
    co_await qCoro(&wait, &WaitState::done);
    co_return done();
}

} // namespace

PrintService::PrintService(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_channel(std::make_unique<PrintingChannel>(*m_deps.messenger))
{
    // The queue keeps a reference to the channel and a callback into this service; the callback is
    // the way print events reach the server.
    m_queue = std::make_unique<PrintQueue>(
        *m_channel, [this](const PrintEvent &e) { reportPrintEvent(e); }, m_deps.queueTiming, this);
    m_state.washTagPaperWidthMm = 110;
    // Remembers the shop as it is before listening, so a first signal for the same shop and
    // garment code doesn't load the settings twice.
    if (m_deps.currentShop) {
        m_lastShopId = m_deps.currentShop->value() ? std::optional<QString>(m_deps.currentShop->shopId())
                                                   : std::nullopt;
        m_lastGarmentCode = garmentCodeOf(m_deps.currentShop->value());
        m_hadShop = m_deps.currentShop->value().has_value();
        connect(m_deps.currentShop, &CurrentShopProvider::changed, this, &PrintService::onCurrentShopChanged);
    }
    // The load contains no await and QCoro starts a task at once, so it has run to its end when
    // this returns.
    spawnGuarded(loadPrinterSettings());
    if (m_deps.startHooks) {
        // scheduleStart may keep the callback longer than the service lives; the QPointer then
        // turns it into a no-op.
        auto start = [self = QPointer<PrintService>(this)] {
            if (!self)
                return;
            self->readPrinters();
            spawnGuarded(warmUpPdfFonts());
        };
        if (m_deps.scheduleStart)
            m_deps.scheduleStart(std::move(start));
        else
            QTimer::singleShot(0, this, std::move(start));
    }
}

PrintService::~PrintService()
{
    *m_alive = false;
}

QString PrintService::settingsScope() const
{
    if (m_deps.currentShop && m_deps.currentShop->value())
        return m_deps.currentShop->shopId();
    return QStringLiteral("global");
}

// For shop 12, "receipt_engine" becomes "receipt_engine_12"; without a shop it is
// "receipt_engine_global".
QString PrintService::scopedSettingKey(const QString &name) const
{
    return name + QLatin1Char('_') + settingsScope();
}

void PrintService::onCurrentShopChanged()
{
    const std::optional<Shop> &next = m_deps.currentShop->value();
    // With no shop the settings in force stay. Only m_hadShop is cleared, so the next shop loads
    // its settings even when it is the one that was left.
    if (!next) {
        m_hadShop = false;
        return;
    }
    const std::optional<Json> code = garmentCodeOf(next);
    // A load follows only on a new id, a new garment code or a return from no shop; other changes
    // to the shop cause none.
    const bool same = m_hadShop && m_lastShopId == next->id && m_lastGarmentCode == code;
    m_hadShop = true;
    m_lastShopId = next->id;
    m_lastGarmentCode = code;
    if (same)
        return;
    spawnGuarded(loadPrinterSettings());
}

// Compares first, so saving a value that is already in force sends no signal.
void PrintService::replaceState(PrinterSettings next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit settingsChanged();
}

// Reads each setting of the current scope into a fresh PrinterSettings and swaps it in as a whole.
// A failure while reading is logged and leaves the former settings standing.
QCoro::Task<> PrintService::loadPrinterSettings()
{
    // Marks this load as the newest. A listener of replaceState's signal can start another load
    // within this one, and the check at the end then leaves the finish to the newer one.
    const LoadTag load = m_loads.begin();
    m_loadRunning = true;
    m_settingsLoaded = false;
    debugConsole(QStringLiteral("[Printer] 📦 开始加载打印机设置..."));
    try {
        KVStore &kv = KVStore::instance();
        const QString scope = settingsScope();
        const QString brand = m_deps.user ? (m_deps.user() ? m_deps.user()->brandCode : QString()) : QString();
        auto scoped = [&scope](const char *name) { return key(name) + QLatin1Char('_') + scope; };
        // Fill-in from the values kept without a shop; a shop's own key is never overwritten.
        if (scope != QLatin1String("global")) {
            // Has its own catch, so a failed fill-in doesn't stop the settings from being read.
            try {
                auto fill = [&](const char *name, auto read, auto write) {
                    const QString target = scoped(name);
                    // The test is for the key, not its value: a shop's stored false or 0 counts as
                    // its own choice.
                    if (kv.containsKey(target))
                        return;
                    const auto global = read(key(name) + QStringLiteral("_global"));
                    if (global)
                        write(target, *global);
                };
                for (const char *n : kTextFill)
                    fill(n, [&](const QString &k) { return kv.getString(k); },
                         [&](const QString &k, const QString &v) { kv.setString(k, v); });
                for (const char *n : kFlagFill)
                    fill(n, [&](const QString &k) { return kv.getBool(k); },
                         [&](const QString &k, bool v) { kv.setBool(k, v); });
                for (const char *n : kRealFill)
                    fill(n, [&](const QString &k) { return kv.getDouble(k); },
                         [&](const QString &k, double v) { kv.setDouble(k, v); });
            } catch (const std::exception &e) {
                debugConsole(QStringLiteral("[Printer] _global 键补缺迁移失败（忽略）: ") + QString::fromUtf8(e.what()));
            }
        }
        PrinterSettings s;
        const auto width = kv.getDouble(scoped("wash_tag_paper_width_mm"));
        // A stored width wins; without one the default depends on the brand code, compared without
        // regard to case, and is 110 for one brand and 80 for others or no user.
        s.washTagPaperWidthMm =
            normalizeWashTagWidth(width.value_or(brand.toLower() == QLatin1String("qiv") ? 110 : 80));
        // Price switches, migrated once per scope from the former flag and mode.
        if (kv.containsKey(scoped("system_price_print_enabled")) || kv.containsKey(scoped("adjusted_price_print_enabled"))) {
            s.systemPricePrintEnabled = kv.getBool(scoped("system_price_print_enabled")).value_or(false);
            s.adjustedPricePrintEnabled = kv.getBool(scoped("adjusted_price_print_enabled")).value_or(true);
        } else {
            // Reached while neither new key exists. The fill-in above has run by now, so a former
            // flag kept under "_global" counts for the shop too. A former flag of false turns both
            // prices off whatever the mode; otherwise mode "original" prints the system price
            // alone, and another or missing mode the adjusted one alone.
            const auto former = kv.getBool(scoped("original_price_print_enabled"));
            const auto mode = kv.getString(scoped("original_price_mode"));
            if (former && !*former) {
                s.systemPricePrintEnabled = false;
                s.adjustedPricePrintEnabled = false;
            } else if (mode && *mode == QLatin1String("original")) {
                s.systemPricePrintEnabled = true;
                s.adjustedPricePrintEnabled = false;
            } else {
                s.systemPricePrintEnabled = false;
                s.adjustedPricePrintEnabled = true;
            }
            // Written back so that the next load takes the first branch and a later change to the
            // former keys has no effect.
            kv.setBool(scoped("system_price_print_enabled"), s.systemPricePrintEnabled);
            kv.setBool(scoped("adjusted_price_print_enabled"), s.adjustedPricePrintEnabled);
        }
        const std::optional<Json> code =
            m_deps.currentShop ? garmentCodeOf(m_deps.currentShop->value()) : std::optional<Json>();
        // The shop's setting from the server wins over the stored one, but only as a real boolean.
        if (code && code->is_boolean())
            s.garmentBarcodeEnabled = code->get<bool>();
        else
            s.garmentBarcodeEnabled = kv.getBool(scoped("garment_barcode_enabled")).value_or(false);
        // An empty name that an earlier version stored for a cleared printer names no printer.
        auto name = [&](const char *n) -> std::optional<QString> {
            auto v = kv.getString(scoped(n));
            if (v && v->isEmpty())
                return std::nullopt;
            return v;
        };
        s.receiptPrinterName = name("receipt_printer_name");
        s.washTagPrinterName = name("wash_tag_printer_name");
        s.stickerPrinterName = name("sticker_printer_name");
        s.stickerPaperSize = kv.getString(scoped("sticker_paper_size")).value_or(QStringLiteral("70x50"));
        s.pickupPrintEnabled = kv.getBool(scoped("pickup_print_enabled")).value_or(false);
        s.receiptStoreCopyEnabled = kv.getBool(scoped("receipt_store_copy_enabled")).value_or(true);
        // Clamped on reading too, as the stored number need not have come through the setter.
        s.receiptLeftOffsetMm = clampOffsetMm(kv.getDouble(scoped("receipt_left_offset_mm")).value_or(0));
        s.receiptRightOffsetMm = clampOffsetMm(kv.getDouble(scoped("receipt_right_offset_mm")).value_or(0));
        s.receiptPaperWidthMm = kv.getDouble(scoped("receipt_paper_width_mm")).value_or(80);
        s.receiptFontScale = kv.getDouble(scoped("receipt_font_scale")).value_or(1.0);
        s.washTagLeftOffsetMm = kv.getDouble(scoped("wash_tag_left_offset_mm")).value_or(0);
        s.washTagFontScale = kv.getDouble(scoped("wash_tag_font_scale")).value_or(1.0);
        s.intakePrintEnabled = kv.getBool(scoped("intake_print_enabled")).value_or(true);
        s.withdrawPrintEnabled = kv.getBool(scoped("withdraw_print_enabled")).value_or(false);
        s.cancelPrintEnabled = kv.getBool(scoped("cancel_print_enabled")).value_or(false);
        s.rechargePrintEnabled = kv.getBool(scoped("recharge_print_enabled")).value_or(true);
        s.passivePrintEnabled = kv.getBool(scoped("passive_print_enabled")).value_or(false);
        s.estCleanAtPrintEnabled = kv.getBool(scoped("est_clean_at_print_enabled")).value_or(false);
        s.receiptRawEnabled = kv.getBool(scoped("receipt_raw_enabled")).value_or(true);
        s.receiptFeedLines = clampFeedLines(kv.getInt(scoped("receipt_feed_lines")));
        s.labelMaskEnabled = kv.getBool(scoped("label_mask_enabled")).value_or(true);
        s.originalPriceOnlyEnabled = kv.getBool(scoped("original_price_only_enabled")).value_or(false);
        s.receiptTemplate = kv.getString(scoped("receipt_template")).value_or(QStringLiteral("v1"));
        s.receiptEngine = normalizeReceiptEngine(kv.getString(scoped("receipt_engine")).value_or(QString()));
        // Of overlapping loads the newest one stands.
        if (load.live()) {
            replaceState(s);
            debugConsole(QStringLiteral("[Printer] ✅ 打印机设置加载完成: receipt=")
                         + s.receiptPrinterName.value_or(QStringLiteral("null")) + QStringLiteral(", washTag=")
                         + s.washTagPrinterName.value_or(QStringLiteral("null")));
        }
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[Printer] ❌ 加载打印机设置异常: ") + QString::fromUtf8(e.what()));
    }
    // A superseded load leaves the flags and the signal to the newer one. A load that threw also
    // counts as ended, so waiters go on with the settings in force.
    if (load.live()) {
        // Set before the signal, because ensureSettingsLoaded checks this flag when the signal
        // wakes it.
        m_settingsLoaded = true;
        m_loadRunning = false;
        emit settingsLoadEnded();
    }
    co_return;
}

// Returns at once when loaded, waits up to settingsWait for a load under way, and otherwise runs
// one itself. A failed load is not passed on to the caller, who then works with the former
// settings or the defaults.
QCoro::Task<> PrintService::ensureSettingsLoaded()
{
    if (m_settingsLoaded)
        co_return;
    if (m_loadRunning) {
        debugConsole(QStringLiteral("[Printer] ⏳ 等待打印机设置加载..."));
        QCoro::Task<bool> wait = waitFor(this, &PrintService::settingsLoadEnded, m_deps.settingsWait,
                                         [this] { return m_settingsLoaded; });
        if (co_await wait)
            co_return;
        debugConsole(QStringLiteral("[Printer] ⚠️ 等待设置加载超时"));
    }
    if (!m_settingsLoaded) {
        debugConsole(QStringLiteral("[Printer] 🔄 设置未就绪，主动触发加载..."));
        QCoro::Task<> load = loadPrinterSettings();
        co_await load;
    }
}

// Shared by the three printer-name setters, which pass the member to change as a pointer. An empty
// name is treated as none, both in the store and in the state.
QCoro::Task<> PrintService::storeName(const char *name, std::optional<QString> value,
                                      std::optional<QString> PrinterSettings::*field)
{
    KVStore &kv = KVStore::instance();
    const QString k = scopedSettingKey(key(name));
    if (value && !value->isEmpty()) {
        kv.setString(k, *value);
    } else {
        // Cleared: the key goes, so the next load of this shop takes the "_global" printer again.
        kv.remove(k);
        value.reset();
    }
    PrinterSettings next = m_state;
    next.*field = value;
    replaceState(next);
    co_return;
}

QCoro::Task<> PrintService::setReceiptPrinterName(std::optional<QString> name)
{
    return storeName("receipt_printer_name", std::move(name), &PrinterSettings::receiptPrinterName);
}

QCoro::Task<> PrintService::setWashTagPrinterName(std::optional<QString> name)
{
    return storeName("wash_tag_printer_name", std::move(name), &PrinterSettings::washTagPrinterName);
}

QCoro::Task<> PrintService::setStickerPrinterName(std::optional<QString> name)
{
    return storeName("sticker_printer_name", std::move(name), &PrinterSettings::stickerPrinterName);
}

// Defines a setter for a text setting. The normalised value, not the one passed in, is both stored
// and put in force, so store and state agree.
#define DRAVIX_TEXT_SETTER(fn, keyName, field, normalise)                                                      \
    QCoro::Task<> PrintService::fn(QString value)                                                              \
    {                                                                                                          \
        value = normalise(value);                                                                              \
        KVStore::instance().setString(scopedSettingKey(QStringLiteral(keyName)), value);                        \
        PrinterSettings next = m_state;                                                                        \
        next.field = value;                                                                                    \
        replaceState(next);                                                                                    \
        co_return;                                                                                             \
    }

// clampExpr is pasted into the body, where v is the parameter, so each use has to write its
// expression in terms of v.
#define DRAVIX_REAL_SETTER(fn, keyName, field, clampExpr)                                                      \
    QCoro::Task<> PrintService::fn(double v)                                                                   \
    {                                                                                                          \
        v = clampExpr;                                                                                         \
        KVStore::instance().setDouble(scopedSettingKey(QStringLiteral(keyName)), v);                            \
        PrinterSettings next = m_state;                                                                        \
        next.field = v;                                                                                        \
        replaceState(next);                                                                                    \
        co_return;                                                                                             \
    }

// For a text setting with no normalising, since the macro always calls a function.
static QString unchanged(const QString &v)
{
    return v;
}

// The limits act silently: setReceiptFontScale(2.0) stores 1.6, and setReceiptPaperWidthMm(50)
// stores 58.
DRAVIX_TEXT_SETTER(setStickerPaperSize, "sticker_paper_size", stickerPaperSize, normalizeStickerSize)
DRAVIX_TEXT_SETTER(setReceiptTemplate, "receipt_template", receiptTemplate, unchanged)
DRAVIX_TEXT_SETTER(setReceiptEngine, "receipt_engine", receiptEngine, normalizeReceiptEngine)
DRAVIX_REAL_SETTER(setReceiptLeftOffsetMm, "receipt_left_offset_mm", receiptLeftOffsetMm, clampOffsetMm(v))
DRAVIX_REAL_SETTER(setReceiptRightOffsetMm, "receipt_right_offset_mm", receiptRightOffsetMm, clampOffsetMm(v))
DRAVIX_REAL_SETTER(setReceiptPaperWidthMm, "receipt_paper_width_mm", receiptPaperWidthMm, std::clamp(v, 58.0, 80.0))
DRAVIX_REAL_SETTER(setReceiptFontScale, "receipt_font_scale", receiptFontScale, std::clamp(v, 0.85, 1.6))
DRAVIX_REAL_SETTER(setWashTagLeftOffsetMm, "wash_tag_left_offset_mm", washTagLeftOffsetMm, std::clamp(v, 0.0, 12.0))
DRAVIX_REAL_SETTER(setWashTagPaperWidthMm, "wash_tag_paper_width_mm", washTagPaperWidthMm, normalizeWashTagWidth(v))
DRAVIX_REAL_SETTER(setWashTagFontScale, "wash_tag_font_scale", washTagFontScale, std::clamp(v, 0.85, 1.8))

QCoro::Task<> PrintService::setReceiptFeedLines(std::optional<qint64> lines)
{
    // An absent number is allowed too; clampFeedLines turns it into the value that is stored, the
    // same call that the load uses.
    const int v = clampFeedLines(lines);
    KVStore::instance().setInt(scopedSettingKey(QStringLiteral("receipt_feed_lines")), v);
    PrinterSettings next = m_state;
    next.receiptFeedLines = v;
    replaceState(next);
    co_return;
}

QCoro::Task<> PrintService::setFlag(QString name, bool value)
{
    // The name is both the table key and the stem of the store key, so a spelling here has to
    // match the one loadPrinterSettings reads. The garment barcode switch is not in the table; it
    // has its own setter, which asks the server.
    static const QHash<QString, bool PrinterSettings::*> fields{
        {QStringLiteral("pickup_print_enabled"), &PrinterSettings::pickupPrintEnabled},
        {QStringLiteral("receipt_store_copy_enabled"), &PrinterSettings::receiptStoreCopyEnabled},
        {QStringLiteral("intake_print_enabled"), &PrinterSettings::intakePrintEnabled},
        {QStringLiteral("withdraw_print_enabled"), &PrinterSettings::withdrawPrintEnabled},
        {QStringLiteral("cancel_print_enabled"), &PrinterSettings::cancelPrintEnabled},
        {QStringLiteral("recharge_print_enabled"), &PrinterSettings::rechargePrintEnabled},
        {QStringLiteral("passive_print_enabled"), &PrinterSettings::passivePrintEnabled},
        {QStringLiteral("est_clean_at_print_enabled"), &PrinterSettings::estCleanAtPrintEnabled},
        {QStringLiteral("receipt_raw_enabled"), &PrinterSettings::receiptRawEnabled},
        {QStringLiteral("label_mask_enabled"), &PrinterSettings::labelMaskEnabled},
        {QStringLiteral("system_price_print_enabled"), &PrinterSettings::systemPricePrintEnabled},
        {QStringLiteral("adjusted_price_print_enabled"), &PrinterSettings::adjustedPricePrintEnabled},
        {QStringLiteral("original_price_only_enabled"), &PrinterSettings::originalPriceOnlyEnabled},
    };
    // An unknown name gives a null member pointer and throws before anything is stored; as this is
    // a coroutine, the error reaches whoever awaits the task.
    auto field = fields.value(name, nullptr);
    if (!field)
        throw std::invalid_argument(("unknown print switch " + name).toStdString());
    KVStore::instance().setBool(scopedSettingKey(name), value);
    PrinterSettings next = m_state;
    next.*field = value;
    replaceState(next);
    co_return;
}

// Asks the server first and changes the state only after the answer is unwrapped, so a request
// that throws leaves the switch as it was. Nothing is written to KVStore here.
QCoro::Task<> PrintService::setGarmentBarcodeEnabled(bool enabled)
{
    if (!m_deps.api)
        throw std::runtime_error("no server client");
    ApiRequest request;
    request.path = QStringLiteral("/user/shop/garment-code");
    request.method = QStringLiteral("POST");
    request.data = Json{{"enabled", enabled}};
    std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<Json> call = m_deps.api->request(request);
    const Json body = co_await call;
    unwrapResponse(body);
    if (!*alive)
        co_return;
    // Copied after the await, so settings changed while the request ran are kept.
    PrinterSettings next = m_state;
    next.garmentBarcodeEnabled = enabled;
    replaceState(next);
}

// Does nothing while a listing runs or while the last one still counts as fresh, so it can be
// called often.
void PrintService::readPrinters()
{
    if (m_printers.loading || !m_printersStale)
        return;
    spawnGuarded(listOnce());
}

void PrintService::invalidatePrinters()
{
    m_printersStale = true;
}

QCoro::Task<> PrintService::listOnce()
{
    // Cleared at the start, not the end: an invalidatePrinters during the listing then stays in
    // force and makes the next read list again.
    m_printersStale = false;
    m_printers.loading = true;
    emit printersChanged();
    std::shared_ptr<bool> alive = m_alive;
    QList<Printer> list;
    std::exception_ptr error;
    try {
        QCoro::Task<QList<Printer>> call = m_channel->listPrinters();
        list = co_await call;
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_printers.loading = false;
    // True after a failure as well, so error has to be checked beside it. The former list stays in
    // printers then, and readPrinters won't list again until invalidatePrinters is called.
    m_printers.hasResult = true;
    m_printers.error = error;
    if (!error)
        m_printers.printers = list;
    emit printersChanged();
}

namespace {

// A listing for the lookup's scans, which must not wait past its limit.
class ScanState : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    QList<Printer> list;
    QString error;
signals:
    void done();
};

// Shares the state with findPrinter, so a scan that answers after its limit writes into memory
// still held.
QCoro::Task<> runScan(PrintingChannel *channel, std::shared_ptr<ScanState> state)
{
    try {
        QCoro::Task<QList<Printer>> call = channel->listPrinters();
        state->list = co_await call;
    } catch (const std::exception &e) {
        state->error = QString::fromUtf8(e.what());
        // An empty error stands for success, so an exception without text needs a filler to read
        // as a failure.
        if (state->error.isEmpty())
            state->error = QStringLiteral("error");
    }
    state->finished = true;
    emit state->done();
}

} // namespace

// Looks a printer up by its exact name, first in the cached listing and then in up to three fresh
// scans. It waits at most cacheWait, three times scanWait and two scanPauses, and returns nothing
// when the printer isn't found or the service is destroyed meanwhile.
QCoro::Task<std::optional<Printer>> PrintService::findPrinter(QString name)
{
    debugConsole(QStringLiteral("[Printer] 🔍 查找打印机: ") + name);
    std::shared_ptr<bool> alive = m_alive;
    // Starts a listing only if the cache is stale; the listing may still be running on return,
    // which the loading test covers.
    readPrinters();
    std::optional<QList<Printer>> cached;
    if (m_printers.loading) {
        debugConsole(QStringLiteral("[Printer] ⏳ 缓存正在加载，等待完成..."));
        QCoro::Task<bool> wait = waitFor(this, &PrintService::printersChanged, m_deps.cacheWait,
                                         [this] { return !m_printers.loading; });
        const bool arrived = co_await wait;
        if (!*alive)
            co_return std::nullopt;
        // The listing can have ended and still hold an error, and then it is treated as no cache
        // at all.
        if (arrived && !m_printers.loading && !m_printers.error) {
            cached = m_printers.printers;
            debugConsole(QStringLiteral("[Printer] ✅ 缓存加载完成，共 ") + QString::number(cached->size())
                         + QStringLiteral(" 台"));
        } else {
            const QString why = m_printers.loading ? QStringLiteral("TimeoutException after 0:00:05")
                                                   : exceptionText(m_printers.error);
            debugConsole(QStringLiteral("[Printer] ❌ 缓存加载超时: ") + why);
        }
    } else if (m_printers.hasResult && !m_printers.error) {
        cached = m_printers.printers;
    }
    if (!cached) {
        debugConsole(QStringLiteral("[Printer] ⚠️ 缓存为空"));
    } else {
        debugConsole(QStringLiteral("[Printer] 缓存打印机数量: ") + QString::number(cached->size()));
        for (const Printer &p : *cached)
            debugConsole(QStringLiteral("[Printer] 缓存: ") + p.name);
        for (const Printer &p : *cached) {
            if (p.name == name) {
                debugConsole(QStringLiteral("[Printer] ✅ 从缓存找到: ") + name);
                co_return p;
            }
        }
    }
    for (int scan = 1; scan <= 3; ++scan) {
        if (scan > 1) {
            debugConsole(QStringLiteral("[Printer] 💤 等待设备唤醒后重试..."));
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(m_deps.scanPause);
            co_await pause;
            if (!*alive)
                co_return std::nullopt;
        }
        debugConsole(QStringLiteral("[Printer] 🔎 重新枚举打印机（第 ") + QString::number(scan)
                     + QStringLiteral("/3 次，限时6秒）..."));
        // A new state for each scan, so an earlier one answering late isn't taken for this one.
        auto state = std::make_shared<ScanState>();
        spawnGuarded(runScan(m_channel.get(), state));
        if (!state->finished) {
            ScanState *s = state.get();
            QTimer limit;
            limit.setSingleShot(true);
            // The timer shares done() with the scan, so finished tells below whether it was the
            // scan that ended.
            QObject::connect(&limit, &QTimer::timeout, s, &ScanState::done);
            limit.start(m_deps.scanWait);
            co_await qCoro(s, &ScanState::done);
            if (!*alive)
                co_return std::nullopt;
        }
        if (!state->finished || !state->error.isEmpty()) {
            const QString why = state->finished ? state->error : QStringLiteral("TimeoutException after 0:00:06");
            debugConsole(QStringLiteral("[Printer] ❌ 第 ") + QString::number(scan) + QStringLiteral(" 次枚举失败: ")
                         + why);
            continue;
        }
        debugConsole(QStringLiteral("[Printer] 扫描到 ") + QString::number(state->list.size()) + QStringLiteral(" 台打印机"));
        for (const Printer &p : state->list)
            debugConsole(QStringLiteral("[Printer] 扫描: ") + p.name);
        for (const Printer &p : state->list) {
            if (p.name == name) {
                debugConsole(QStringLiteral("[Printer] ✅ 从扫描找到: ") + name + QStringLiteral("（第 ")
                             + QString::number(scan) + QStringLiteral(" 次）"));
                // The cached list didn't yield this printer, so the next readPrinters is made to
                // list again.
                invalidatePrinters();
                co_return p;
            }
        }
    }
    debugConsole(QStringLiteral("[Printer] ❌ 重试 3 次仍未找到打印机: ") + name);
    co_return std::nullopt;
}

QCoro::Task<Json> PrintService::fetchPrintData(QString orderId)
{
    if (!m_deps.api)
        throw std::runtime_error("no server client");
    ApiRequest request;
    request.path = QStringLiteral("/orders/") + pathSegment(orderId)
                   + QStringLiteral("/print-data");
    request.query = Json::object();
    QCoro::Task<Json> call = m_deps.api->request(request);
    const Json body = co_await call;
    co_return unwrapResponse(body);
}

Json PrintService::addCurrentBrand(Json data) const
{
    if (!m_deps.currentShop || !m_deps.currentShop->value())
        return data;
    const auto &brand = m_deps.currentShop->value()->brandName;
    // An object is required because setting a key on, say, a JSON array would throw. A
    // current_brand already in the data is replaced.
    if (!brand || brand->isEmpty() || !data.is_object())
        return data;
    data["current_brand"] = Json{{"name", brand->toStdString()}};
    return data;
}

// The customer's copy comes first and is always there; the flag marks the store's copy, added when
// that switch is on.
QList<ReceiptCopy> PrintService::receiptCopies(const QString &customerTitle, const QString &storeTitle) const
{
    QList<ReceiptCopy> copies{{customerTitle, false}};
    if (m_state.receiptStoreCopyEnabled)
        copies.append({storeTitle, true});
    return copies;
}

std::optional<Json> PrintService::currentShopJson() const
{
    if (!m_deps.currentShop || !m_deps.currentShop->value())
        return std::nullopt;
    return m_deps.currentShop->value()->toJson();
}

QCoro::Task<bool> PrintService::submitPrintJob(QString jobName, PrintLayout layout, Printer printer, int feedLines,
                                               bool raw)
{
    QCoro::Task<bool> job = m_queue->submitPrintJob(std::move(jobName), std::move(layout), std::move(printer),
                                                    feedLines, raw);
    co_return co_await job;
}

void PrintService::reportPrintEvent(const PrintEvent &event)
{
    const QString deviceId = m_deps.deviceId ? m_deps.deviceId() : QString();
    // Without a device id the event is dropped here; the queue has logged it already.
    if (deviceId.isEmpty())
        return;
    const QString shopId = m_deps.currentShop ? m_deps.currentShop->shopId() : QString();
    // Spawned so that the queue doesn't wait on the network. The shop and device are those of the
    // moment the event came.
    spawnGuarded(postPrintFailure(event, shopId, deviceId));
}

// Catches its own errors and only logs them, a missing client included, so a failed report leads
// to no further report.
QCoro::Task<> PrintService::postPrintFailure(PrintEvent event, QString shopId, QString deviceId)
{
    try {
        if (!m_deps.api)
            throw std::runtime_error("no server client");
        const PackageInfo info = packageInfo();
        const QString brand = m_deps.user && m_deps.user() ? m_deps.user()->brandCode : QString();
        Json payload = Json::object();
        payload["job_name"] = event.jobName.toStdString();
        for (auto it = event.payload.cbegin(); it != event.payload.cend(); ++it) {
            // Keeps flags such as "raw" as JSON booleans; other values go as text.
            if (it.value().typeId() == QMetaType::Bool)
                payload[it.key().toStdString()] = it.value().toBool();
            else
                payload[it.key().toStdString()] = it.value().toString().toStdString();
        }
        Json body = Json::object();
        body["product"] = "pos";
        body["device_id"] = deviceId.toStdString();
        body["shop_id"] = shopId.toStdString();
        body["brand_code"] = brand.toStdString();
        body["event_type"] = "print_failed";
        // Only a job the printer turned down is a warning; time-outs, errors and cancellations go
        // as errors.
        body["severity"] = event.code == QLatin1String("not_accepted") ? "warning" : "error";
        body["code"] = event.code.toStdString();
        body["message"] = event.message.toStdString();
        // Version 1.4.0 with build 27 reads "1.4.0+27".
        body["app_version"] = (info.version + QLatin1Char('+') + QString::number(info.buildNumber)).toStdString();
        body["os"] = "windows";
        body["log_excerpt"] = ("[Printer] " + event.code + QLatin1Char(' ') + event.jobName).toStdString();
        body["payload"] = payload;
        // The client attaches the session's bearer token whenever one exists; skipAuth only
        // keeps a 401 of this report from starting a token refresh.
        ApiRequest request;
        request.path = QStringLiteral("/diagnostics/report");
        request.method = QStringLiteral("POST");
        request.data = body;
        request.skipAuth = true;
        QCoro::Task<Json> call = m_deps.api->request(request);
        co_await call;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[Printer] 打印事件上报失败: ") + QString::fromUtf8(e.what()));
    }
}

#include "print_service.moc"

std::shared_ptr<PrintService> makePrintService(SessionServices &session, Messenger &messenger,
                                               std::function<void(std::function<void()>)> scheduleStart)
{
    // Takes plain pointers into the session and messenger, so both must outlive the service.
    PrintService::Deps deps;
    deps.scheduleStart = std::move(scheduleStart);
    deps.currentShop = &session.currentShop();
    deps.api = &session.apiClient();
    deps.messenger = &messenger;
    AuthNotifier *auth = &session.auth();
    // Reads the login at each call, so a change of user is seen without building a new service.
    deps.user = [auth]() -> std::optional<User> {
        const auto &result = auth->state().loginResult;
        return result ? std::optional<User>(result->user) : std::nullopt;
    };
    // A failure report names the till only once its id is known; it never makes one.
    deps.deviceId = [] { return DeviceIdentity::cached(); };
    return std::make_shared<PrintService>(std::move(deps));
}
