// KVStore contract over both real backends (SQLite box file, JSON preferences file).
#include "core/debug_console.h"
#include "core/folders.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "testkit/temp_home.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList kvLines(const QStringList &lines)
{
    QStringList out;
    for (const auto &l : lines)
        if (l.startsWith(QStringLiteral("[KVStore]")))
            out << l;
    return out;
}

// Set while the test runs in a mount namespace of its own (root only; see main).
constexpr const char *kNamespaceMarker = "DRAVIX_KV_NAMESPACE";

// Keeps `box` where it is: a rename of it fails. As root (who may rename anything) the file is
// made a mount point of itself, in the test's own mount namespace; otherwise its folder is made
// read-only. Empty when it worked, else why the test skips.
QString pinInPlace(const QString &box)
{
    const QByteArray path = QFile::encodeName(box);
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(QFileInfo(box).absolutePath()).constData(), 0555) == 0
                   ? QString()
                   : QStringLiteral("cannot make the folder read-only");
    if (qEnvironmentVariable(kNamespaceMarker) != QLatin1String("1"))
        return QStringLiteral("could not enter a private mount namespace (unshare -m failed)");
    return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
               ? QString()
               : QStringLiteral("could not bind the box over itself");
}

void unpin(const QString &box)
{
    if (::geteuid() == 0)
        ::umount2(QFile::encodeName(box).constData(), MNT_DETACH);
    else
        ::chmod(QFile::encodeName(QFileInfo(box).absolutePath()).constData(), 0755);
}

} // namespace

class TestKVStore : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> capture;

    QString prefsFile() const { return PreferencesStore::defaultFilePath(); }

    std::unique_ptr<KVStore> makeBackend(const QString &kind)
    {
        if (kind == QLatin1String("box"))
            return BoxKVStore::open();
        return PreferencesKVStore::open();
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        PreferencesStore::resetShared();
        KVStore::resetForTesting();
        console.clear();
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &l) { console << l; });
    }
    void cleanup()
    {
        capture.reset();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        home.reset();
    }

    void useBeforeInitRaisesTheStateError()
    {
        QVERIFY(!KVStore::isInitialized());
        try {
            KVStore::instance();
            QFAIL("no error");
        } catch (const KVStoreStateError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("KVStore not initialized. Call KVStore.initDefault() first."));
        }
    }

    void typedValues_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("box") << "box";
        QTest::newRow("preferences") << "prefs";
    }
    void typedValues()
    {
        QFETCH(QString, backend);
        auto kv = makeBackend(backend);
        QVERIFY(kv->isOpen());
        kv->setString(QStringLiteral("s"), QStringLiteral("小票"));
        kv->setBool(QStringLiteral("b"), true);
        kv->setInt(QStringLiteral("i"), 80);
        kv->setDouble(QStringLiteral("d"), 2.5);
        kv->setInt(QStringLiteral("big"), Q_INT64_C(9007199254740993));
        QCOMPARE(kv->getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("小票")));
        QCOMPARE(kv->getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(kv->getInt(QStringLiteral("i")), std::optional<qint64>(80));
        QCOMPARE(kv->getInt(QStringLiteral("big")), std::optional<qint64>(Q_INT64_C(9007199254740993)));
        QCOMPARE(kv->getDouble(QStringLiteral("d")), std::optional<double>(2.5));
        QVERIFY(!kv->getString(QStringLiteral("missing")));
        QVERIFY(kv->containsKey(QStringLiteral("b")));
        QVERIFY(!kv->containsKey(QStringLiteral("missing")));

        // Only the box turns a stored integer into a real.
        const auto asDouble = kv->getDouble(QStringLiteral("i"));
        if (backend == QLatin1String("box"))
            QCOMPARE(asDouble, std::optional<double>(80.0));
        else
            QVERIFY(!asDouble);

        console.clear();
        QVERIFY(!kv->getInt(QStringLiteral("d")));
        QCOMPARE(kvLines(console).size(), 1);
        QVERIFY(kvLines(console).first().startsWith(QStringLiteral("[KVStore] getInt(d) error: ")));

        // A write of another type replaces the value.
        kv->setString(QStringLiteral("i"), QStringLiteral("now text"));
        QCOMPARE(kv->getString(QStringLiteral("i")), std::optional<QString>(QStringLiteral("now text")));

        kv->remove(QStringLiteral("s"));
        QVERIFY(!kv->containsKey(QStringLiteral("s")));

        // Every write is on disk when it returns: a fresh store over the same file sees it.
        PreferencesStore::resetShared();
        auto again = makeBackend(backend);
        QCOMPARE(again->getBool(QStringLiteral("b")), std::optional<bool>(true));
        QVERIFY(!again->containsKey(QStringLiteral("s")));

        again->clear();
        QVERIFY(!again->containsKey(QStringLiteral("b")));
        QVERIFY(!again->containsKey(QStringLiteral("d")));
    }

    void boxFileIsOwnerOnly()
    {
        auto kv = BoxKVStore::open();
        kv->setString(QStringLiteral("k"), QStringLiteral("v"));
        const auto perms = QFile::permissions(BoxKVStore::boxFilePath());
        QVERIFY(perms & QFileDevice::ReadOwner);
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther)));
    }

    void initDefaultCopiesPreferencesKeysTheBoxLacks()
    {
        writeFile(prefsFile(), R"({"jwt_token":"secret","elder_mode_dev":"1","shared":"from prefs",
                                   "names":["a","b"],"count":7,"ratio":0.5,"flag":false})");
        {
            auto box = BoxKVStore::open();
            box->setString(QStringLiteral("shared"), QStringLiteral("box value"));
        }
        KVStore::initDefault();
        KVStore &kv = KVStore::instance();
        QVERIFY(kv.isBox());
        QCOMPARE(kv.getString(QStringLiteral("elder_mode_dev")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(kv.getString(QStringLiteral("shared")), std::optional<QString>(QStringLiteral("box value")));
        QVERIFY(!kv.containsKey(QStringLiteral("jwt_token")));
        QVERIFY(!kv.containsKey(QStringLiteral("names")));
        QCOMPARE(kv.getInt(QStringLiteral("count")), std::optional<qint64>(7));
        QCOMPARE(kv.getDouble(QStringLiteral("ratio")), std::optional<double>(0.5));
        QCOMPARE(kv.getBool(QStringLiteral("flag")), std::optional<bool>(false));

        // The preferences file is only read.
        QVERIFY(readFile(prefsFile()).contains("\"jwt_token\":\"secret\""));

        // A second initDefault changes nothing.
        KVStore *first = &kv;
        KVStore::initDefault();
        QCOMPARE(&KVStore::instance(), first);
    }

    void unreadableBoxFallsBackToPreferences()
    {
        // A box that cannot open (a folder in its place); the preferences store takes over for the run.
        QVERIFY(QDir().mkpath(documentsPath() + QStringLiteral("/app_kvstore")));
        KVStore::initDefault();
        KVStore &kv = KVStore::instance();
        QVERIFY(!kv.isBox());
        QVERIFY(kv.isOpen());
        QVERIFY(console.contains(QStringLiteral("[KVStore] Box init failed, falling back to PreferencesKVStore")));
        QVERIFY(std::any_of(console.begin(), console.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[KVStore] Box init failed (degraded mode): "));
        }));
        kv.setInt(QStringLiteral("receipt_feed_lines"), 6);
        PreferencesStore::resetShared();
        PreferencesStore reread(prefsFile());
        reread.load();
        QCOMPARE(reread.getInt(QStringLiteral("receipt_feed_lines")), std::optional<qint64>(6));
    }

    void bothBackendsFailedIsSilentlyEmpty()
    {
        QVERIFY(QDir().mkpath(documentsPath() + QStringLiteral("/app_kvstore")));
        writeFile(prefsFile(), "{not json");
        KVStore::initDefault();
        KVStore &kv = KVStore::instance();
        QVERIFY(!kv.isOpen());
        QVERIFY(std::any_of(console.begin(), console.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[KVStore] Prefs init failed (degraded mode): "));
        }));
        console.clear();
        kv.setString(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(!kv.getString(QStringLiteral("k")));
        QVERIFY(!kv.containsKey(QStringLiteral("k")));
        kv.clear();
        QVERIFY(console.isEmpty());
        QCOMPARE(readFile(prefsFile()), QByteArray("{not json"));
    }

    // A damaged box is kept aside whole, a fresh one takes its place (with what the preferences
    // store still holds), and the reset is told once.
    void damagedBoxIsMovedAsideAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray(4096, '\x5a');
        QByteArray header("SQLite format 3\0", 16);
        QTest::newRow("damaged header") << header + QByteArray(4080, '\xff');
    }
    void damagedBoxIsMovedAsideAndReplaced()
    {
        QFETCH(QByteArray, content);
        const QString box = documentsPath() + QStringLiteral("/app_kvstore");
        writeFile(box, content);
        PreferencesStore::shared().setString(QStringLiteral("printer_receipt"), QStringLiteral("XP-80"));
        KVStore::initDefault();
        KVStore &kv = KVStore::instance();
        QVERIFY(kv.isBox());
        QVERIFY(kv.isOpen());
        QCOMPARE(kv.getString(QStringLiteral("printer_receipt")), std::optional<QString>(QStringLiteral("XP-80")));
        kv.setInt(QStringLiteral("conveyor_port"), 9100);

        const QStringList aside = QDir(documentsPath()).entryList({QStringLiteral("app_kvstore.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(documentsPath() + QLatin1Char('/') + aside.constFirst()), content);
        QVERIFY(std::any_of(console.begin(), console.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[KVStore] Box damaged (")) && l.contains(QStringLiteral("app_kvstore.corrupt-"));
        }));
        QVERIFY(KVStore::takeResetNotice());
        QVERIFY(!KVStore::takeResetNotice());

        // The fresh box is the one on disk: a second start reads it and has nothing to tell.
        KVStore::resetForTesting();
        KVStore::initDefault();
        QCOMPARE(KVStore::instance().getInt(QStringLiteral("conveyor_port")), std::optional<qint64>(9100));
        QVERIFY(!KVStore::takeResetNotice());
    }

    // A damaged box that cannot be moved aside stays as it is; the store falls back to the
    // preferences, and the cashier is told that the settings were reset as when it moves.
    void damagedBoxThatCannotMoveIsToldToo()
    {
        const QByteArray content(4096, '\x5a');
        const QString box = documentsPath() + QStringLiteral("/app_kvstore");
        writeFile(box, content);
        PreferencesStore::shared().setString(QStringLiteral("printer_receipt"), QStringLiteral("XP-80"));
        if (const QString why = pinInPlace(box); !why.isEmpty())
            QSKIP(qPrintable(why));
        KVStore::initDefault();
        unpin(box);
        KVStore &kv = KVStore::instance();
        QVERIFY(!kv.isBox());
        QCOMPARE(kv.getString(QStringLiteral("printer_receipt")), std::optional<QString>(QStringLiteral("XP-80")));
        QCOMPARE(readFile(box), content);
        QVERIFY(KVStore::takeResetNotice());
        QVERIFY(!KVStore::takeResetNotice());
    }

    void repairLeavesAReadableFileAlone()
    {
        writeFile(prefsFile(), R"({"a":1})");
        QVERIFY(!repairCorruptedSp());
        QCOMPARE(readFile(prefsFile()), QByteArray(R"({"a":1})"));
        QVERIFY(!std::any_of(console.begin(), console.end(), [](const QString &l) { return l.startsWith(QStringLiteral("[Repair]")); }));
    }

    void repairMovesADamagedFileAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("\x01\x02 garbage");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("value of no known type") << QByteArray(R"({"a": {"b": 1}})");
    }
    void repairMovesADamagedFileAside()
    {
        QFETCH(QByteArray, content);
        const QString corrupt = prefsFile() + QStringLiteral(".corrupt");
        writeFile(corrupt, "an older damaged copy");
        writeFile(prefsFile(), content);
        QVERIFY(repairCorruptedSp());
        QVERIFY(!QFile::exists(prefsFile()));
        QCOMPARE(readFile(corrupt), content); // kept whole for support, the older copy replaced
        QVERIFY(std::any_of(console.begin(), console.end(), [](const QString &l) { return l.startsWith(QStringLiteral("[Repair] SP 已损坏: ")); }));
        QVERIFY(console.contains(QStringLiteral("[Repair] ✅ 已移至: ") + corrupt));
        // The store starts empty and works again.
        QVERIFY(PreferencesStore::shared().keys().isEmpty());
        PreferencesStore::shared().setBool(QStringLiteral("x"), true);
        QVERIFY(QFile::exists(prefsFile()));
    }

    void repairKeepsAFileItCannotRead()
    {
        // A folder in the file's place fails the read as a lock or missing permission would
        // (chmod is no obstacle to root, who runs the tests).
        QVERIFY(QDir().mkpath(prefsFile()));
        writeFile(prefsFile() + QStringLiteral("/inside"), "kept");
        QVERIFY(!repairCorruptedSp());
        QVERIFY(QFileInfo(prefsFile()).isDir());
        QCOMPARE(readFile(prefsFile() + QStringLiteral("/inside")), QByteArray("kept"));
        QVERIFY(!QFileInfo::exists(prefsFile() + QStringLiteral(".corrupt")));
        QVERIFY(std::any_of(console.begin(), console.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("[Repair] SP 无法读取，保留原文件: "));
        }));
    }

    void preferencesWritesAreAtomicAndTyped()
    {
        PreferencesStore &p = PreferencesStore::shared();
        p.setStringList(QStringLiteral("color_usage_counts"), {QStringLiteral("红"), QStringLiteral("蓝")});
        p.setDouble(QStringLiteral("whole"), 80.0);
        PreferencesStore reread(prefsFile());
        reread.load();
        QCOMPARE(reread.getStringList(QStringLiteral("color_usage_counts")), std::optional<QStringList>({QStringLiteral("红"), QStringLiteral("蓝")}));
        // A real stays a real in the file even when it is whole.
        QCOMPARE(reread.getDouble(QStringLiteral("whole")), std::optional<double>(80.0));
        QVERIFY_THROWS_EXCEPTION(PreferencesTypeError, reread.getInt(QStringLiteral("whole")));
        QStringList leftovers = QDir(QFileInfo(prefsFile()).absolutePath()).entryList(QDir::Files);
        QCOMPARE(leftovers, QStringList{QStringLiteral("shared_preferences.json")});
    }
};

// As root the test runs again in a private mount namespace (unshare -m), where it may make the
// box a mount point without touching the machine's mounts.
int main(int argc, char **argv)
{
    if (::geteuid() == 0 && qEnvironmentVariable(kNamespaceMarker).isEmpty()) {
        setenv(kNamespaceMarker, "1", 1);
        std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("-m"),
                                 const_cast<char *>("--propagation"), const_cast<char *>("private"),
                                 const_cast<char *>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("unshare", args.data());
        setenv(kNamespaceMarker, "failed", 1);
    }
    QCoreApplication app(argc, argv);
    TestKVStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_kv_store.moc"
