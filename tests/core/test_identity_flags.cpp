// Device identity (UUID v7 in KVStore) and the two app-wide display flags.
#include "core/clock.h"
#include "core/debug_console.h"
#include "core/device_identity.h"
#include "core/display_flags.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "testkit/temp_home.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The store, the preferences and the cached device id are process-wide, so they are reset around
// every test. A test therefore begins with no KVStore installed: those that need one install it
// themselves, and the others rely on its absence.
class TestIdentityFlags : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;
    QStringList console;
    // Its callback appends to `console` through `this`, so it is made after the list is cleared
    // and released first in cleanup().
    std::unique_ptr<DebugConsoleCapture> capture;

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        DeviceIdentity::resetCacheForTesting();
        console.clear();
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &l) { console << l; });
    }
    void cleanup()
    {
        capture.reset();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        DeviceIdentity::resetCacheForTesting();
        // The home goes last, once the shared stores that may still use files in it have been
        // reset.
        home.reset();
    }

    void uuidV7Layout()
    {
        ManualClock clock;
        // The clock counts microseconds: 1741335302518 ms times 1000, plus 394. The 64-bit literal
        // keeps the product from overflowing a 32-bit type.
        clock.setMicros(Q_INT64_C(1741335302518) * 1000 + 394);
        static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = uuidV7(clock);
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            // 1741335302518 ms = 0x01956fac1176
            QVERIFY(id.startsWith(QStringLiteral("01956fac-1176-")));
            seen.insert(id);
        }
        // The clock stands still, so all 200 ids share one timestamp; a full set shows that their
        // remaining bits keep them apart.
        QCOMPARE(seen.size(), 200);
        // A small value keeps its leading zero, without which the id groups would come out too
        // short.
        QCOMPARE(hexByte(0x0a), QStringLiteral("0a"));
        QCOMPARE(hexByte(0xff), QStringLiteral("ff"));
    }

    void createdOnceAndKeptAcrossStarts()
    {
        // With an empty store, get() must generate an id, write it under pos_device_id and log it,
        // which the next checks follow one by one.
        KVStore::installForTesting(BoxKVStore::open());
        const QString id = DeviceIdentity::get();
        QCOMPARE(KVStore::instance().getString(QStringLiteral("pos_device_id")), std::optional<QString>(id));
        QVERIFY(console.contains(QStringLiteral("[DeviceIdentity] generated device id: ") + id));
        // Cached: the store is not asked again.
        KVStore::instance().setString(QStringLiteral("pos_device_id"), QStringLiteral("changed-behind-our-back"));
        QCOMPARE(DeviceIdentity::get(), id);
        // A new process (fresh cache, fresh store over the same file) reads the stored id.
        KVStore::instance().setString(QStringLiteral("pos_device_id"), id);
        // Both steps are needed to act as a new process: with the old cache get() would not read
        // the store, and with the old store object the value need not have come from the file.
        DeviceIdentity::resetCacheForTesting();
        KVStore::installForTesting(BoxKVStore::open());
        QCOMPARE(DeviceIdentity::get(), id);
    }

    void storedEmptyTextCountsAsNone()
    {
        KVStore::installForTesting(BoxKVStore::open());
        // An empty value is present in the store but is no usable id, so a new one must replace it
        // there as well.
        KVStore::instance().setString(QStringLiteral("pos_device_id"), QString());
        const QString id = DeviceIdentity::get();
        // A UUID in text form has 32 hex digits and 4 dashes.
        QCOMPARE(id.size(), 36);
        QCOMPARE(KVStore::instance().getString(QStringLiteral("pos_device_id")), std::optional<QString>(id));
    }

    void withoutKVStoreTheIdIsTemporary()
    {
        // No store is installed here, so the id can't be saved, but it is still cached: the second
        // call returns the same one for as long as the cache lives.
        const QString id = DeviceIdentity::get();
        QCOMPARE(id.size(), 36);
        QCOMPARE(DeviceIdentity::get(), id);
        QVERIFY(console.contains(QStringLiteral("[DeviceIdentity] init failed, using ephemeral id: KVStore not initialized. Call KVStore.initDefault() first.")));
        // A store that loses writes (both backends failed) also gives a temporary id.
        DeviceIdentity::resetCacheForTesting();
        // This store is installed but has no preferences behind it, so it takes the other path to
        // a temporary id. The cache had to be cleared first, or the earlier id would come back.
        KVStore::installForTesting(std::make_unique<PreferencesKVStore>(nullptr));
        const QString other = DeviceIdentity::get();
        QVERIFY(other != id);
        // Only the prefix is compared, as the reason after it differs from the one for an absent
        // store.
        QVERIFY(console.last().startsWith(QStringLiteral("[DeviceIdentity] init failed, using ephemeral id: ")));
    }

    // The two flags read text in opposite ways. Elder mode is off unless the text is exactly "1",
    // so "true" leaves it off; dynamic sort is on unless the text is exactly "0", so "false"
    // leaves it on.
    void flags_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // "<none>" = absent
        QTest::addColumn<bool>("expected");
        QTest::newRow("elder 1") << "elder_mode_dev" << "1" << true;
        QTest::newRow("elder true") << "elder_mode_dev" << "true" << false;
        QTest::newRow("elder 0") << "elder_mode_dev" << "0" << false;
        QTest::newRow("elder none") << "elder_mode_dev" << "<none>" << false;
        QTest::newRow("sort 0") << "collect_dynamic_sort" << "0" << false;
        QTest::newRow("sort 1") << "collect_dynamic_sort" << "1" << true;
        QTest::newRow("sort false") << "collect_dynamic_sort" << "false" << true;
        QTest::newRow("sort none") << "collect_dynamic_sort" << "<none>" << true;
    }
    void flags()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        KVStore::installForTesting(BoxKVStore::open());
        if (stored != QLatin1String("<none>"))
            KVStore::instance().setString(key, stored);
        if (key == QLatin1String("elder_mode_dev")) {
            ElderModeNotifier n;
            QSignalSpy spy(&n, &ElderModeNotifier::changed);
            loadElderMode(n);
            QCOMPARE(n.value(), expected);
            // The notifier starts at false, so only a load that turns it on emits the signal: "1"
            // gives one, "true" gives none.
            QCOMPARE(spy.count(), expected ? 1 : 0);
        } else {
            CollectDynamicSortNotifier n;
            QSignalSpy spy(&n, &CollectDynamicSortNotifier::changed);
            loadCollectDynamicSort(n);
            QCOMPARE(n.value(), expected);
            // Here the default is true, so the counts are reversed: "0" gives one signal, and "1"
            // or a missing key gives none.
            QCOMPARE(spy.count(), expected ? 0 : 1);
        }
    }

    // A missing store must not stop the start-up: each load logs its own code with the reason,
    // throws nothing and leaves the default, off for elder mode and on for dynamic sort.
    void flagsKeepDefaultsWithoutKVStore()
    {
        ElderModeNotifier elder;
        CollectDynamicSortNotifier sort;
        loadElderMode(elder);
        loadCollectDynamicSort(sort);
        QVERIFY(!elder.value());
        QVERIFY(sort.value());
        QVERIFY(console.contains(QStringLiteral("0xELD1: elder mode init failed: KVStore not initialized. Call KVStore.initDefault() first.")));
        QVERIFY(console.contains(QStringLiteral("0xDYS1: collect dynamic sort init failed: KVStore not initialized. Call KVStore.initDefault() first.")));
    }
};

QTEST_GUILESS_MAIN(TestIdentityFlags)
#include "test_identity_flags.moc"
