// The printer settings of a shop in KVStore: scope and keys, the fill-in from "_global", the
// price migration, the clamps of load and setters, the reload rule on a shop change, and the
// printer cleared for a shop staying cleared.
#include "printing/print_service.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"

#include "tests/core/run_task.h"
#include "tests/testkit/temp_home.h"

#include <QTest>

namespace {

// Without settings the shop carries no shopSettings at all, which is not the same as a
// garment_code of false: the stored flag then decides.
Shop shop(const QString &id, std::optional<Json> settings = std::nullopt)
{
    Shop s;
    s.id = id;
    s.name = QStringLiteral("门店") + id;
    s.shopSettings = std::move(settings);
    return s;
}

// A store in memory whose every write fails, as a full disk would make it.
class MemoryStore : public KVStore {
public:
    // Public, so that a test can seed values directly; going through the store's setters would end
    // in write() and throw.
    QHash<QString, KVValue> values;
    QString backendName() const override { return QStringLiteral("Box"); }
    bool isBox() const override { return true; }
    bool isOpen() const override { return true; }

protected:
    // An absent key gives nullopt, and a present one a copy of its value, so later changes to the
    // map do not reach the caller.
    std::optional<KVValue> read(const QString &key) override
    {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<KVValue>(*it);
    }
    // Only writing fails. Reading, looking up and erasing work, which lets a test see how far a
    // load gets when just its copying step breaks.
    void write(const QString &, const KVValue &) override { throw std::runtime_error("database or disk is full"); }
    void erase(const QString &key) override { values.remove(key); }
    bool has(const QString &key) override { return values.contains(key); }
    void wipe() override { values.clear(); }
    bool readsIntAsDouble() const override { return false; }
};

} // namespace

// The tests seed the store and the current shop, then let makeService() load, and compare the
// settings with what was seeded. The store is a global one, so init() installs a fresh one for
// each test and nothing carries over from the test before.
class PrinterSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Services keep a raw pointer to it, so it has to live longer than any service a test makes;
    // those are locals of the test function and are gone before cleanup() runs.
    std::unique_ptr<CurrentShopProvider> current;
    Messenger messenger;
    // Read each time the service asks for the user, so it can be changed between two services
    // without new wiring.
    QString brand;

    KVStore &kv() { return KVStore::instance(); }

    // Returns a service whose first load has finished, so a test can read settings() straight
    // away. Whatever the first load is meant to see has to be in the store, and the shop set,
    // before this call.
    std::unique_ptr<PrintService> makeService()
    {
        PrintService::Deps deps;
        deps.currentShop = current.get();
        deps.messenger = &messenger;
        // Keeps the service from doing its start-up work by itself, so the loads in the log are
        // those the test asked for.
        deps.startHooks = false;
        // There is a user even when brand is empty; the tests vary the brand and not the login.
        deps.user = [this]() -> std::optional<User> {
            User u;
            u.brandCode = brand;
            return u;
        };
        auto service = std::make_unique<PrintService>(std::move(deps));
        // Runs the event loop until the load is done, as the load is a coroutine.
        runTask(service->ensureSettingsLoaded());
        return service;
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(home->root()));
        current = std::make_unique<CurrentShopProvider>();
        brand.clear();
    }
    // The store keeps its files in the temporary home, so it is closed before the home is removed.
    void cleanup()
    {
        current.reset();
        KVStore::resetForTesting();
        home.reset();
    }

    // Without a shop the scope is "global". The second half shows that the key follows the current
    // shop at the time of the call: the same service gives "_global" first and "_7" once a shop is
    // set.
    void scopeAndStartValues()
    {
        auto service = makeService();
        QCOMPARE(service->settingsScope(), QStringLiteral("global"));
        QCOMPARE(service->scopedSettingKey(QStringLiteral("receipt_printer_name")),
                 QStringLiteral("receipt_printer_name_global"));
        // The settings loaded from an empty store equal a default-constructed PrinterSettings in
        // all but this one field.
        PrinterSettings expected;
        expected.washTagPaperWidthMm = 80; // a missing width is 80 unless the brand is QIV
        QCOMPARE(service->settings(), expected);
        current->set(shop(QStringLiteral("7")));
        QCOMPARE(service->scopedSettingKey(QStringLiteral("receipt_printer_name")), QStringLiteral("receipt_printer_name_7"));
    }

    // A shop that lacks a key takes over the "_global" value; a key the shop has, even with
    // another value, is left alone.
    void fillInFromGlobalNeverOverwrites()
    {
        kv().setString(QStringLiteral("receipt_printer_name_global"), QStringLiteral("XP-80"));
        kv().setString(QStringLiteral("wash_tag_printer_name_global"), QStringLiteral("TSC"));
        kv().setBool(QStringLiteral("pickup_print_enabled_global"), true);
        kv().setDouble(QStringLiteral("receipt_font_scale_global"), 1.2);
        // False differs from the start value, so if this key were filled in like the others,
        // labelMaskEnabled below would come out false.
        kv().setBool(QStringLiteral("label_mask_enabled_global"), false); // not a filled key
        // The shop's own printer competes with "TSC" from "_global" and has to win.
        kv().setString(QStringLiteral("wash_tag_printer_name_7"), QStringLiteral("Own"));
        // Set before the service is made, so that the first load already runs in the scope of shop
        // 7.
        current->set(shop(QStringLiteral("7")));
        auto service = makeService();
        const PrinterSettings &s = service->settings();
        QCOMPARE(s.receiptPrinterName, std::optional<QString>(QStringLiteral("XP-80")));
        QCOMPARE(s.washTagPrinterName, std::optional<QString>(QStringLiteral("Own")));
        QVERIFY(s.pickupPrintEnabled);
        QCOMPARE(s.receiptFontScale, 1.2);
        QVERIFY(s.labelMaskEnabled);
        // The value is copied into the shop's own key and not just used for this load. From then
        // on a change of the "_global" printer no longer reaches this shop.
        QCOMPARE(kv().getString(QStringLiteral("receipt_printer_name_7")), std::optional<QString>(QStringLiteral("XP-80")));
    }

    // Clearing removes the shop's key instead of storing an empty name, and a key that is missing
    // is exactly what the fill-in looks for at the next load.
    void clearedPrinterFallsBackToGlobal()
    {
        kv().setString(QStringLiteral("receipt_printer_name_global"), QStringLiteral("XP-80"));
        current->set(shop(QStringLiteral("7")));
        auto service = makeService();
        QCOMPARE(service->settings().receiptPrinterName, std::optional<QString>(QStringLiteral("XP-80")));
        // Gives the shop a printer of its own, so the later return of XP-80 has to come from
        // "_global" and not from a leftover.
        runTask(service->setReceiptPrinterName(QStringLiteral("Own-7")));
        runTask(service->setReceiptPrinterName(std::nullopt));
        // Gone from the state at once and from the store, so the shop's next load takes the
        // "_global" printer again.
        QCOMPARE(service->settings().receiptPrinterName, std::optional<QString>());
        QVERIFY(!kv().containsKey(QStringLiteral("receipt_printer_name_7")));
        runTask(service->loadPrinterSettings());
        QCOMPARE(service->settings().receiptPrinterName, std::optional<QString>(QStringLiteral("XP-80")));
        // Without a shop, clearing removes the "_global" key.
        current->set(std::nullopt);
        // With no shop the setter works on the "_global" scope, so nothing remains for a later
        // fill-in to copy.
        runTask(service->setReceiptPrinterName(std::nullopt));
        QVERIFY(!kv().containsKey(QStringLiteral("receipt_printer_name_global")));
    }

    // A print that asks for the settings while a load runs waits for that load; once the wait
    // runs out it starts a load of its own.
    void printWaitsForARunningLoad_data()
    {
        // Each row lists the marked log lines expected and the number of loads begun. In time
        // means one wait line and one load; overrun adds the timeout line and the line of the
        // second load.
        QTest::addColumn<bool>("loadOverruns");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("loads");
        QTest::newRow("load ends in time") << false << QStringList{QStringLiteral("[Printer] ⏳ 等待打印机设置加载...")} << 1;
        QTest::newRow("load overruns the wait")
            << true
            << QStringList{QStringLiteral("[Printer] ⏳ 等待打印机设置加载..."), QStringLiteral("[Printer] ⚠️ 等待设置加载超时"),
                           QStringLiteral("[Printer] 🔄 设置未就绪，主动触发加载...")}
            << 2;
    }
    void printWaitsForARunningLoad()
    {
        QFETCH(bool, loadOverruns);
        QFETCH(QStringList, lines);
        QFETCH(int, loads);
        // Built by hand and not with makeService(), because the length of the wait has to differ
        // between the rows.
        PrintService::Deps deps;
        deps.currentShop = current.get();
        deps.messenger = &messenger;
        deps.startHooks = false;
        // 50 ms is quickly outlasted by a load that is held up on purpose; 8000 ms leaves plenty
        // of room for a load that runs normally.
        deps.settingsWait = std::chrono::milliseconds(loadOverruns ? 50 : 8000);
        PrintService service(std::move(deps));
        // A first load with an empty store, done before the log is captured, so it counts in
        // neither the lines nor the loads.
        runTask(service.ensureSettingsLoaded());
        // The next load changes the settings, and the screen below sees the change.
        kv().setString(QStringLiteral("receipt_printer_name_global"), QStringLiteral("XP-80"));
        QStringList log;
        DebugConsoleCapture capture([&log](const QString &line) { log << line; });
        bool waited = false;
        // Lets the handler act once. The second load may report a change as well, and without this
        // flag it would start another print from inside the first.
        bool hooked = false;
        // A screen that prints as soon as the settings change, while the load is still running.
        connect(&service, &PrintService::settingsChanged, this, [&] {
            if (hooked)
                return;
            hooked = true;
            // The lambda captures nothing and takes pointers instead. Parameters are copied into
            // the coroutine's frame, while captures live in the lambda object, which is gone once
            // this statement ends, though the coroutine may still be waiting.
            spawnGuarded([](PrintService *s, bool *done) -> QCoro::Task<> {
                co_await s->ensureSettingsLoaded();
                *done = true;
            }(&service, &waited));
            // The signal is emitted from inside the load, so a nested event loop here keeps that
            // load from going on. The waiting print runs in that loop, gives up after 50 ms and
            // does a load of its own, which sets waited and lets the first load continue.
            if (loadOverruns)
                QTRY_VERIFY(waited); // the load stays blocked here past the wait
        });
        runTask(service.loadPrinterSettings());
        // In the row that ends in time, the print resumes after the load has finished, which may
        // be later than the return of runTask.
        QTRY_VERIFY(waited);
        QVERIFY(service.settingsLoaded());
        QCOMPARE(service.settings().receiptPrinterName, std::optional<QString>(QStringLiteral("XP-80")));
        // Picks out the wait, timeout and own-load lines by their marks and joins them in that
        // order; other log lines do not matter here.
        QCOMPARE(log.filter(QStringLiteral("[Printer] ⏳")) + log.filter(QStringLiteral("[Printer] ⚠️"))
                     + log.filter(QStringLiteral("[Printer] 🔄")),
                 lines);
        // Counts exact start lines, so it shows whether the print joined the running load (1) or
        // began another (2).
        QCOMPARE(log.filter(QStringLiteral("[Printer] 📦 开始加载打印机设置...")).size(), loads);
    }

    void failingLoadKeepsTheSettingsAndEnds()
    {
        auto service = makeService();
        // Gives the settings a value that differs from the defaults, so that a failed load which
        // reset them would be noticed.
        runTask(service->setReceiptPrinterName(QStringLiteral("XP-80")));
        QStringList log;
        DebugConsoleCapture capture([&log](const QString &line) { log << line; });
        // Takes the store away altogether, so the load fails at its first access and not at a
        // single key.
        KVStore::resetForTesting();
        runTask(service->loadPrinterSettings());
        // A failed load still counts as ended. If it did not, a later print would wait for the
        // full time for nothing.
        QVERIFY(service->settingsLoaded());
        QCOMPARE(service->settings().receiptPrinterName, std::optional<QString>(QStringLiteral("XP-80")));
        // One line exactly: the failure is reported once and ends inside the load, since runTask
        // returns normally.
        QCOMPARE(log.filter(QStringLiteral("[Printer] ❌")),
                 QStringList{QStringLiteral("[Printer] ❌ 加载打印机设置异常: ") + QString::fromUtf8(kKVStoreNotInitialized)});
        // A print still goes on with the settings it has, without waiting.
        runTask(service->ensureSettingsLoaded());
        QVERIFY(log.filter(QStringLiteral("[Printer] ⏳")).isEmpty());
    }

    // A store that refuses every write: the fill-in copies nothing, the load still ends and
    // takes the shop's own keys.
    void failingFillInDoesNotStopTheLoad()
    {
        // Two keys with different fates: the receipt printer could come only from "_global" and
        // needs a write, while the wash tag printer already belongs to shop 5 and needs just a
        // read.
        auto store = std::make_unique<MemoryStore>();
        store->values.insert(QStringLiteral("receipt_printer_name_global"), QStringLiteral("XP-80"));
        store->values.insert(QStringLiteral("wash_tag_printer_name_5"), QStringLiteral("TSC-5"));
        // Takes the place of the store from init(), and ownership passes to KVStore; it has to
        // happen before makeService() loads.
        KVStore::installForTesting(std::move(store));
        QStringList log;
        DebugConsoleCapture capture([&log](const QString &line) { log << line; });
        current->set(shop(QStringLiteral("5")));
        auto service = makeService();
        QVERIFY(service->settingsLoaded());
        QCOMPARE(service->settings().receiptPrinterName, std::optional<QString>());
        QCOMPARE(service->settings().washTagPrinterName, std::optional<QString>(QStringLiteral("TSC-5")));
        // The failed copy is not silent; the log names the key that could not be written.
        QVERIFY(!log.filter(QStringLiteral("receipt_printer_name_5")).isEmpty());
        QVERIFY(!log.filter(QStringLiteral("[Printer] ✅ 打印机设置加载完成: receipt=null, washTag=TSC-5")).isEmpty());
    }

    // Stored value on the left, what a load makes of it on the right. The stored column's type
    // picks the setter, and the loaded one has the type of the settings field, which is why feed
    // lines are stored as qint64 but expected as int.
    void loadClamps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("loaded");
        // The wash tag width is one of two, 80 or 110. The limit lies above 94.9: 94.9 becomes 80
        // and 100 becomes 110, and the setter test below takes 95 to 110.
        QTest::newRow("wash width 100") << "wash_tag_paper_width_mm" << QVariant(100.0) << QVariant(110.0);
        QTest::newRow("wash width 94.9") << "wash_tag_paper_width_mm" << QVariant(94.9) << QVariant(80.0);
        // Feed lines are kept within 2 to 12: 20 comes down to 12, and 1 goes up to 2.
        QTest::newRow("feed 20") << "receipt_feed_lines" << QVariant(qint64(20)) << QVariant(12);
        QTest::newRow("feed 1") << "receipt_feed_lines" << QVariant(qint64(1)) << QVariant(2);
        QTest::newRow("left 15") << "receipt_left_offset_mm" << QVariant(15.0) << QVariant(10.0);
        QTest::newRow("right -3") << "receipt_right_offset_mm" << QVariant(-3.0) << QVariant(0.0);
        // A load takes the receipt width as it stands. The setter is stricter: given 100 it stores
        // 80, as settersClampAndStore() shows.
        QTest::newRow("paper 100 as stored") << "receipt_paper_width_mm" << QVariant(100.0) << QVariant(100.0);
        // The comparison minds upper and lower case, so "Adaptive" is not "adaptive" and falls
        // back to legacy.
        QTest::newRow("engine other") << "receipt_engine" << QVariant(QStringLiteral("Adaptive")) << QVariant(QStringLiteral("legacy"));
    }
    void loadClamps()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, loaded);
        current->set(shop(QStringLiteral("3")));
        const QString k = key + QStringLiteral("_3");
        // Written with the setter of its own type, as the app would have stored it, so the load
        // reads a value of the expected kind.
        if (stored.typeId() == QMetaType::Double)
            kv().setDouble(k, stored.toDouble());
        else if (stored.typeId() == QMetaType::LongLong)
            kv().setInt(k, stored.toLongLong());
        else
            kv().setString(k, stored.toString());
        auto service = makeService();
        const PrinterSettings &s = service->settings();
        // Gathers the fields under their store keys, so that one comparison serves every row; the
        // row's key picks the field.
        const QHash<QString, QVariant> actual{
            {QStringLiteral("wash_tag_paper_width_mm"), s.washTagPaperWidthMm},
            {QStringLiteral("receipt_feed_lines"), s.receiptFeedLines},
            {QStringLiteral("receipt_left_offset_mm"), s.receiptLeftOffsetMm},
            {QStringLiteral("receipt_right_offset_mm"), s.receiptRightOffsetMm},
            {QStringLiteral("receipt_paper_width_mm"), s.receiptPaperWidthMm},
            {QStringLiteral("receipt_engine"), s.receiptEngine}};
        QCOMPARE(actual.value(key), loaded);
    }

    // No width is stored, so the brand decides. Both services use the same store and the second
    // still gets 80, so the first load did not save its 110.
    void washTagWidthByBrand()
    {
        brand = QStringLiteral("QIV");
        QCOMPARE(makeService()->settings().washTagPaperWidthMm, 110.0);
        brand = QStringLiteral("other");
        QCOMPARE(makeService()->settings().washTagPaperWidthMm, 80.0);
    }

    // An invalid variant means that the key is absent. The adjusted price is on unless the mode is
    // "original". The system price needs the mode "original" and a former switch that is not off,
    // and an absent switch counts as on: absent with "original" gives system on, adjusted off.
    void priceMigration_data()
    {
        QTest::addColumn<QVariant>("former");
        QTest::addColumn<QVariant>("mode");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("adjusted");
        QTest::newRow("former off") << QVariant(false) << QVariant(QStringLiteral("original")) << false << false;
        QTest::newRow("original mode") << QVariant(true) << QVariant(QStringLiteral("original")) << true << false;
        QTest::newRow("absent, original") << QVariant() << QVariant(QStringLiteral("original")) << true << false;
        QTest::newRow("other mode") << QVariant(true) << QVariant(QStringLiteral("adjusted")) << false << true;
        QTest::newRow("nothing") << QVariant() << QVariant() << false << true;
    }
    void priceMigration()
    {
        QFETCH(QVariant, former);
        QFETCH(QVariant, mode);
        QFETCH(bool, system);
        QFETCH(bool, adjusted);
        // Writes just the keys that the row has, since absent and false lead to different results.
        if (former.isValid())
            kv().setBool(QStringLiteral("original_price_print_enabled_global"), former.toBool());
        if (mode.isValid())
            kv().setString(QStringLiteral("original_price_mode_global"), mode.toString());
        auto service = makeService();
        QCOMPARE(service->settings().systemPricePrintEnabled, system);
        QCOMPARE(service->settings().adjustedPricePrintEnabled, adjusted);
        // The result is stored under the new key, and that is what keeps the former keys from
        // being looked at again.
        QCOMPARE(kv().getBool(QStringLiteral("system_price_print_enabled_global")), std::optional<bool>(system));
        // Migrated once: the former keys no longer count.
        kv().setBool(QStringLiteral("original_price_print_enabled_global"), !former.toBool());
        runTask(service->loadPrinterSettings());
        QCOMPARE(service->settings().systemPricePrintEnabled, system);
    }

    void garmentCodeAndShopChanges()
    {
        // The stored flag says no and the shop's garment_code says yes; the shop's flag has to
        // win.
        kv().setBool(QStringLiteral("garment_barcode_enabled_5"), false);
        current->set(shop(QStringLiteral("5"), Json{{"garment_code", true}}));
        auto service = makeService();
        QVERIFY(service->settings().garmentBarcodeEnabled);
        // A text "1" is not a flag: the stored one decides.
        current->set(shop(QStringLiteral("5"), Json{{"garment_code", "1"}}));
        // Waited for, because the service starts the reload itself when the shop changes, and that
        // load runs on its own.
        QTRY_VERIFY(!service->settings().garmentBarcodeEnabled);
        // Same id and same garment_code: no reload, so a store change is not picked up. A load
        // logs its start before it first waits, so a load that began would show here at once.
        kv().setBool(QStringLiteral("intake_print_enabled_5"), false);
        // A new name with the same id and the same garment_code is no reason to reload.
        Shop renamed = shop(QStringLiteral("5"), Json{{"garment_code", "1"}});
        renamed.name = QStringLiteral("新名字");
        QStringList log;
        {
            // The capture covers just the shop change, so the log holds what this one call set
            // off.
            DebugConsoleCapture capture([&log](const QString &line) { log << line; });
            current->set(renamed);
        }
        QVERIFY(!log.contains(QStringLiteral("[Printer] 📦 开始加载打印机设置...")));
        QVERIFY(service->settings().intakePrintEnabled);
        {
            DebugConsoleCapture capture([&log](const QString &line) { log << line; });
            // The id stays 5, but garment_code goes from the text "1" to false. That difference is
            // enough for a reload, although neither value switches the barcode on.
            current->set(shop(QStringLiteral("5"), Json{{"garment_code", false}}));
        }
        QVERIFY(log.contains(QStringLiteral("[Printer] 📦 开始加载打印机设置...")));
        // The same load also picks up the marker stored earlier, as it reads the whole scope and
        // not just the garment code.
        QTRY_VERIFY(!service->settings().intakePrintEnabled);
    }

    // Each setter gets a value out of its range or off its list, apart from the engine and the
    // flag, which are valid. The settings have to hold the corrected value: 2.0 becomes 1.6 for
    // the receipt but 1.8 for the wash tag, and an offset of 13 becomes 12.
    void settersClampAndStore()
    {
        current->set(shop(QStringLiteral("9")));
        auto service = makeService();
        runTask(service->setReceiptFontScale(2.0));
        runTask(service->setWashTagFontScale(2.0));
        runTask(service->setReceiptLeftOffsetMm(-1));
        runTask(service->setWashTagLeftOffsetMm(13));
        runTask(service->setReceiptPaperWidthMm(100));
        runTask(service->setWashTagPaperWidthMm(95));
        // No value means back to the standard feed, which is 6 lines and is stored as such.
        runTask(service->setReceiptFeedLines(std::nullopt));
        // A size that is not on offer gives the standard 70x50 and is not kept as it was typed.
        runTask(service->setStickerPaperSize(QStringLiteral("40x30")));
        runTask(service->setReceiptEngine(QStringLiteral("adaptive")));
        // setFlag takes the key without the scope and adds "_9" itself, as the stored key checked
        // below shows.
        runTask(service->setFlag(QStringLiteral("label_mask_enabled"), false));
        const PrinterSettings &s = service->settings();
        QCOMPARE(s.receiptFontScale, 1.6);
        QCOMPARE(s.washTagFontScale, 1.8);
        QCOMPARE(s.receiptLeftOffsetMm, 0.0);
        QCOMPARE(s.washTagLeftOffsetMm, 12.0);
        QCOMPARE(s.receiptPaperWidthMm, 80.0);
        QCOMPARE(s.washTagPaperWidthMm, 110.0);
        QCOMPARE(s.receiptFeedLines, 6);
        QCOMPARE(s.stickerPaperSize, QStringLiteral("70x50"));
        QCOMPARE(s.receiptEngine, QStringLiteral("adaptive"));
        QVERIFY(!s.labelMaskEnabled);
        // The store gets the corrected values too, not the ones passed in, so a restart would not
        // bring 2.0 back.
        QCOMPARE(kv().getDouble(QStringLiteral("receipt_font_scale_9")), std::optional<double>(1.6));
        QCOMPARE(kv().getInt(QStringLiteral("receipt_feed_lines_9")), std::optional<qint64>(6));
        QCOMPARE(kv().getBool(QStringLiteral("label_mask_enabled_9")), std::optional<bool>(false));
        // The next load reads back what the setters stored.
        runTask(service->loadPrinterSettings());
        QCOMPARE(service->settings(), s);
    }

    void copiesAndBrand()
    {
        Shop s = shop(QStringLiteral("4"));
        s.brandName = QStringLiteral("霁禾");
        current->set(s);
        auto service = makeService();
        // The store copy is on from the start, so a receipt comes out twice, once under each
        // title.
        QCOMPARE(service->receiptCopies(QStringLiteral("洗衣单 客户联"), QStringLiteral("洗衣单 存根联")).size(), 2);
        runTask(service->setReceiptStoreCopyEnabled(false));
        // With the store copy off, the list keeps just the customer's copy.
        QCOMPARE(service->receiptCopies(QStringLiteral("洗衣单 客户联"), QStringLiteral("洗衣单 存根联")),
                 (QList<ReceiptCopy>{{QStringLiteral("洗衣单 客户联"), false}}));
        // Brand data with more fields than the shop knows about, to show what becomes of them.
        const Json data{{"current_brand", {{"name", "x"}, {"domain", "d"}, {"tel", "t"}, {"slogan", "s"}}}};
        // The brand is replaced as a whole and not merged: the name is the shop's, and domain, tel
        // and slogan are gone, so a receipt cannot mix the details of two brands.
        QCOMPARE(service->addCurrentBrand(data)["current_brand"], (Json{{"name", "霁禾"}}));
        current->set(shop(QStringLiteral("4")));
        // This shop has no brand name, so the data comes back as it was, with its own brand in
        // full.
        QCOMPARE(service->addCurrentBrand(data), data);
        QVERIFY(service->currentShopJson().has_value());
        current->set(std::nullopt);
        // Without a shop the result is empty, which a caller can tell from a shop with few fields.
        QVERIFY(!service->currentShopJson());
    }
};

QTEST_MAIN(PrinterSettingsTest)
#include "test_printer_settings.moc"
