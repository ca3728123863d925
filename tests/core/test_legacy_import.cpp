// The one-time import of older installations' preferences files into KVStore.
#include "core/debug_console.h"
#include "core/folders.h"
#include "core/kv_store.h"
#include "core/legacy_import.h"
#include "core/preferences_store.h"
#include "core/startup_log.h"
#include "testkit/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

// Writes old preferences files into a temporary home, runs importLegacySettings() and compares the
// values in KVStore and the captured console lines with what is expected. A test installs a
// KVStore backend, places files with legacy() and then imports; one test leaves the backend out to
// reach the error path. The console list is filled by the capture callback and read through
// linesWith(). init() and cleanup() reset the process-wide stores around each test, so no flag or
// value carries over.
class TestLegacyImport : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> capture;

    // Creates the parent folders, writes the content and returns the cleaned path, because the
    // tests compare it with the path printed in the log lines.
    QString legacy(const QString &relative, const QByteArray &content)
    {
        const QString path = home->appData() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return QDir::cleanPath(path);
    }
    QStringList linesWith(const QString &needle) const
    {
        QStringList out;
        for (const auto &l : console)
            if (l.contains(needle))
                out << l;
        return out;
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        PreferencesStore::resetShared();
        KVStore::resetForTesting();
        StartupLog::resetForTesting();
        console.clear();
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &l) { console << l; });
    }
    void cleanup()
    {
        // The capture goes first because its callback writes to this object's console list. The
        // home goes last, after the stores that may have files in it have been reset.
        capture.reset();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        home.reset();
    }

    void importsMissingSettingsOnceAndNeverLoginData()
    {
        KVStore::installForTesting(BoxKVStore::open());
        KVStore &kv = KVStore::instance();
        // Stored before the import to show that an existing value wins: the file says "theirs",
        // and "mine" must remain.
        kv.setString(QStringLiteral("receipt_printer_name"), QStringLiteral("mine"));
        // Eleven keys: five settings with the "flutter." prefix, two tokens, a user name without
        // the prefix, a list, and two keys whose name is empty once the prefix is taken off.
        const QString file = legacy(QStringLiteral("Qiv/Data/shared_preferences.json"), R"({
            "flutter.receipt_paper_width_mm": 58,
            "flutter.receipt_printer_name": "theirs",
            "flutter.font_scale": 1.25,
            "flutter.conveyor_enabled": true,
            "flutter.conveyor_ip": "10.0.0.9",
            "flutter.jwt_token": "x", "flutter.refresh_token": "y", "user_name": "z",
            "flutter.recent": ["a", "b"], "flutter.": 1, "": 2 })");
        importLegacySettings();

        QCOMPARE(kv.getInt(QStringLiteral("receipt_paper_width_mm")), std::optional<qint64>(58));
        QCOMPARE(kv.getString(QStringLiteral("receipt_printer_name")), std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(kv.getDouble(QStringLiteral("font_scale")), std::optional<double>(1.25));
        QCOMPARE(kv.getBool(QStringLiteral("conveyor_enabled")), std::optional<bool>(true));
        QCOMPARE(kv.getString(QStringLiteral("conveyor_ip")), std::optional<QString>(QStringLiteral("10.0.0.9")));
        for (const char *never : {"jwt_token", "refresh_token", "user_name", "recent"})
            QVERIFY2(!kv.containsKey(QLatin1String(never)), never);
        QCOMPARE(kv.getBool(QStringLiteral("legacy_settings_imported_v1")), std::optional<bool>(true));
        // Of the 11 keys, the printer name is already stored and the two tokens, the user name,
        // the list and the two empty names are left out, so 11 - 1 - 2 - 1 - 1 - 2 = 4 are added.
        QCOMPARE(linesWith(QStringLiteral("[LegacyImport] 来源 ")),
                 QStringList{QStringLiteral("[startup] [LegacyImport] 来源 ") + file + QStringLiteral("：键 11 个，补入 4 个")});
        QVERIFY(console.contains(QStringLiteral("[startup] [LegacyImport] 迁移完成，共补入 4 项设置")));
        // Two such lines are expected, one of them the state after the import. It tells whether a
        // key is present, not its value: conveyor_ip shows true although an address is stored.
        QCOMPARE(linesWith(QStringLiteral(" 关键设置键: ")).size(), 2);
        QVERIFY(console.contains(QStringLiteral("[startup] [LegacyImport] 迁移后 关键设置键: elder_mode_dev=false collect_dynamic_sort=false "
                                                "money_thousand_separator_enabled=false money_currency_prefix=false conveyor_ip=true")));
        // The file of the older version is left as it was.
        QVERIFY(QFile::exists(file));

        // The flag stops later imports, even of keys removed since.
        kv.remove(QStringLiteral("receipt_paper_width_mm"));
        // Emptied so that the exact comparison below sees the lines of the second run alone.
        console.clear();
        importLegacySettings();
        QVERIFY(!kv.containsKey(QStringLiteral("receipt_paper_width_mm")));
        QCOMPARE(console, QStringList{QStringLiteral("[startup] [LegacyImport] 已执行过迁移，跳过")});
    }

    void oddFilesAreSkippedOrReported()
    {
        KVStore::installForTesting(BoxKVStore::open());
        // Five files follow: blank text, an array instead of an object, an empty object, JSON cut
        // off in the middle, and one good file that must still be imported after the others.
        legacy(QStringLiteral("Qiv/shared_preferences.json"), "  \n\t ");
        legacy(QStringLiteral("Tillora/shared_preferences.json"), "[]");
        legacy(QStringLiteral("dravix/shared_preferences.json"), "{}");
        const QString broken = legacy(QStringLiteral("dravix/Data/shared_preferences.json"), "{\"a\":");
        legacy(QStringLiteral("com.quellark.dravix/Data/shared_preferences.json"), R"({"flutter.shop_code":"A1"})");
        importLegacySettings();
        // The good file alone gets a source line. The cut-off one is reported as a parse failure
        // with its path.
        QCOMPARE(linesWith(QStringLiteral("来源 ")).size(), 1);
        QCOMPARE(linesWith(QStringLiteral("[startup] !! [LegacyImport] 解析失败 ") + broken).size(), 1);
        QCOMPARE(KVStore::instance().getString(QStringLiteral("shop_code")), std::optional<QString>(QStringLiteral("A1")));
        // The flag is set despite the parse failure, so the broken file is not tried again at the
        // next start.
        QVERIFY(KVStore::instance().containsKey(QStringLiteral("legacy_settings_imported_v1")));
    }

    void aPathNamedTwiceIsReadOnce()
    {
        // Makes LOCALAPPDATA name the same folder as appData(), so a candidate list built from
        // both would hold the same path twice.
        qputenv("LOCALAPPDATA", home->appData().toUtf8());
        KVStore::installForTesting(BoxKVStore::open());
        legacy(QStringLiteral("Qiv/shared_preferences.json"), R"({"flutter.a":1})");
        QStringList candidates = legacySettingsCandidates();
        // removeDuplicates() returns how many entries it removed, so 0 means the list was already
        // free of repeats.
        QCOMPARE(candidates.removeDuplicates(), 0);
        QCOMPARE(findLegacySettingsFiles().size(), 1);
        importLegacySettings();
        QCOMPARE(linesWith(QStringLiteral("来源 ")).size(), 1);
    }

    void withoutKVStoreNothingIsImported()
    {
        legacy(QStringLiteral("Qiv/shared_preferences.json"), R"({"flutter.a":1})");
        importLegacySettings();
        // The missing store ends as one logged error and not as an exception out of the import.
        QCOMPARE(linesWith(QStringLiteral("[startup] !! [LegacyImport] 迁移异常 | KVStore not initialized.")).size(), 1);
        KVStore::installForTesting(BoxKVStore::open());
        // The flag stays unset after a failed run, so a later start with a working store can still
        // import.
        QVERIFY(!KVStore::instance().containsKey(QStringLiteral("legacy_settings_imported_v1")));
    }

    void snapshotWarnsWhenTheBoxWasSkipped()
    {
        {
            // The inner block lets go of the box before the other backend is installed, leaving a
            // box file with a setting in it on disk.
            auto box = BoxKVStore::open();
            box->setString(QStringLiteral("elder_mode_dev"), QStringLiteral("1"));
        }
        KVStore::installForTesting(PreferencesKVStore::open());
        logStorageSnapshot();
        QVERIFY(console.contains(QStringLiteral("[startup] [LegacyImport] 存储后端=Prefs")));
        // The text stops at the bracket because the file's size in bytes comes next. The end of
        // the line is checked separately, so the test does not depend on that size.
        const QStringList warn = linesWith(QStringLiteral("⚠️ 当前已降级到 Prefs，但 Box 文件存在("));
        QCOMPARE(warn.size(), 1);
        QVERIFY(warn.first().startsWith(QStringLiteral("[startup] !! ")));
        QVERIFY(warn.first().endsWith(QStringLiteral(" B)，设置很可能仍在 Box 中未被读取")));
    }
};

QTEST_GUILESS_MAIN(TestLegacyImport)
#include "test_legacy_import.moc"
