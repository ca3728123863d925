// The host's pure start-up rules: the rendering choice over real files in a temporary home,
// the engine switch numbering, the exempt arguments and the window rectangle.
#include "testkit/temp_home.h"

#include "host/core/rendering_mode.h"
#include "host/core/startup_rules.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <map>

// Lets the mode be stored in a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(RenderingMode)

namespace {

// A platform that answers from its fields. A field left empty stands for a platform that cannot
// tell its data folder or version, and `lines` keeps the diagnostic lines in order.
class FakePlatform : public RenderingPlatform {
public:
    std::optional<std::filesystem::path> folder;
    std::optional<SystemVersion> version;
    QStringList lines;
    std::optional<std::filesystem::path> dataFolder() override { return folder; }
    std::optional<SystemVersion> systemVersion() override { return version; }
    void debugOutput(std::string_view line) override
    {
        // Built from pointer and length, since a string_view need not end in a zero byte.
        lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
    }
};

// Keeps the variables in memory, so no test changes the environment of its own process.
class MapEnvironment : public EnvironmentAccess {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(const std::string &name) const override
    {
        const auto it = vars.find(name);
        // nullopt for a missing name, an empty string for one set to nothing: the two are told
        // apart.
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    }
    void set(const std::string &name, const std::string &value) override { vars[name] = value; }
    void unset(const std::string &name) override { vars.erase(name); }
};

const SystemVersion kWin7{6, 1};
const SystemVersion kWin10{10, 0};
const QString kCrashLine = QStringLiteral("[GPU] GPU test crash detected, rolling back to software");
const QString kWin8Line = QStringLiteral("[GPU] Windows 8+ detected, defaulting to hardware rendering");
const QString kWin7Line = QStringLiteral("[GPU] Windows 7 or older detected, defaulting to software rendering");

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestCoreRules : public QObject {
    Q_OBJECT
private slots:
    void renderingChoice_data()
    {
        QTest::addColumn<QByteArray>("conf");   // "<none>", "<dir>" or the file's bytes
        QTest::addColumn<QByteArray>("lock");   // "<none>", "<dir>" or the file's bytes
        QTest::addColumn<bool>("win7");
        QTest::addColumn<RenderingMode>("expected");
        QTest::addColumn<bool>("confAfter");
        QTest::addColumn<QByteArray>("lockAfter"); // "<none>", "<dir>" or the bytes
        QTest::addColumn<QString>("line");         // the one diagnostic line, or ""

        const QByteArray none = "<none>", dir = "<dir>";
        QTest::newRow("no conf, win10") << none << none << false << RenderingMode::Hardware << false << none << kWin8Line;
        QTest::newRow("no conf, win7") << none << none << true << RenderingMode::Software << false << none << kWin7Line;
        // An accepted gpu overrides the version rule and gives no diagnostic line.
        QTest::newRow("gpu beats win7") << QByteArray("gpu") << none << true << RenderingMode::Hardware << true << none << QString();
        // A "\r\n" ends the line as "\n" does; a "\r" on its own stays part of the text and spoils
        // the match, as a later row shows.
        QTest::newRow("gpu CRLF") << QByteArray("gpu\r\n") << none << true << RenderingMode::Hardware << true << none << QString();
        QTest::newRow("gpu then more lines") << QByteArray("gpu\nsoftware\n") << none << true << RenderingMode::Hardware << true << none << QString();
        // The text is compared exactly, without trimming or folding case. These rows run as
        // Windows 7, where an ignored conf gives Software; an accepted gpu would show as Hardware.
        QTest::newRow("leading space") << QByteArray(" gpu") << none << true << RenderingMode::Software << true << none << kWin7Line;
        QTest::newRow("trailing space") << QByteArray("gpu ") << none << true << RenderingMode::Software << true << none << kWin7Line;
        QTest::newRow("upper case") << QByteArray("GPU") << none << true << RenderingMode::Software << true << none << kWin7Line;
        QTest::newRow("bare CR is not a line end") << QByteArray("gpu\r") << none << true << RenderingMode::Software << true << none << kWin7Line;
        // A conf without a known word leaves the choice to the version rule and is not deleted.
        QTest::newRow("empty file") << QByteArray("") << none << false << RenderingMode::Hardware << true << none << kWin8Line;
        QTest::newRow("conf is a folder") << dir << none << true << RenderingMode::Software << true << none << kWin7Line;
        // A trial leaves gpu.lock with "1" behind. Finding that file on a later start means the
        // trial was not confirmed.
        QTest::newRow("test run starts") << QByteArray("gpu_test") << none << true << RenderingMode::GpuTest << true << QByteArray("1") << QString();
        QTest::newRow("test run starts CRLF") << QByteArray("gpu_test\r\n") << none << true << RenderingMode::GpuTest << true << QByteArray("1") << QString();
        // Software even on Windows 10, where the version rule would give Hardware. Both files are
        // removed, so the trial is not repeated on the next start.
        QTest::newRow("test run crashed") << QByteArray("gpu_test") << QByteArray("1") << false << RenderingMode::Software << false << none << kCrashLine;
        // The lock counts by being there, whatever it contains.
        QTest::newRow("crashed, empty marker") << QByteArray("gpu_test") << QByteArray("") << false << RenderingMode::Software << false << none << kCrashLine;
        // A folder is not taken for the marker: the trial starts as if there were no lock, and the
        // folder stays.
        QTest::newRow("lock is a folder") << QByteArray("gpu_test") << dir << true << RenderingMode::GpuTest << true << dir << QString();
        // The lock matters only together with gpu_test; otherwise it is neither read as a crash
        // nor deleted.
        QTest::newRow("stale lock without test") << QByteArray("gpu") << QByteArray("1") << true << RenderingMode::Hardware << true << QByteArray("1") << QString();
    }

    void renderingChoice()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QByteArray, lock);
        QFETCH(bool, win7);
        QFETCH(RenderingMode, expected);
        QFETCH(bool, confAfter);
        QFETCH(QByteArray, lockAfter);
        QFETCH(QString, line);

        TempHome home;
        const QString folder = home.dataFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString confPath = folder + QStringLiteral("/gpu.conf");
        const QString lockPath = folder + QStringLiteral("/gpu.lock");
        // An empty conf is neither of the two words, so it goes to writeBytes and makes an empty
        // file, which differs from no file.
        if (conf == "<dir>")
            QVERIFY(QDir().mkpath(confPath));
        else if (conf != "<none>")
            writeBytes(confPath, conf);
        if (lock == "<dir>")
            QVERIFY(QDir().mkpath(lockPath));
        else if (lock != "<none>")
            writeBytes(lockPath, lock);

        FakePlatform platform;
        platform.folder = std::filesystem::path(folder.toStdString());
        platform.version = win7 ? kWin7 : kWin10;
        QCOMPARE(ChooseRenderingMode(platform), expected);
        // Compares the whole list, so a second or unexpected line fails too.
        QCOMPARE(platform.lines, line.isEmpty() ? QStringList() : QStringList{line});

        QCOMPARE(QFileInfo::exists(confPath), confAfter);
        if (lockAfter == "<none>") {
            QVERIFY(!QFileInfo::exists(lockPath));
        } else if (lockAfter == "<dir>") {
            QVERIFY(QFileInfo(lockPath).isDir());
        } else {
            QFile f(lockPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), lockAfter);
        }
    }

    // The restart sequence: a test run that is never confirmed rolls back on the next start,
    // on any version, and the start after that follows the version rule again.
    void unconfirmedTestRunRollsBack()
    {
        TempHome home;
        QDir().mkpath(home.dataFolder());
        writeBytes(home.dataFolder() + QStringLiteral("/gpu.conf"), "gpu_test");
        FakePlatform platform;
        platform.folder = std::filesystem::path(home.dataFolder().toStdString());
        platform.version = kWin10;
        // Three starts on the same files: the first writes the lock, the second finds it and
        // removes lock and conf, the third finds neither and goes by the version, here Windows 10.
        QCOMPARE(ChooseRenderingMode(platform), RenderingMode::GpuTest);
        QCOMPARE(ChooseRenderingMode(platform), RenderingMode::Software);
        QCOMPARE(ChooseRenderingMode(platform), RenderingMode::Hardware);
        QCOMPARE(platform.lines, (QStringList{kCrashLine, kWin8Line}));
    }

    void noDataFolderTouchesNoFile()
    {
        TempHome home;
        QDir().mkpath(home.dataFolder());
        writeBytes(home.dataFolder() + QStringLiteral("/gpu.conf"), "gpu_test");
        // A gpu_test conf lies in the home, but the platform does not name the folder, so it has
        // no effect. The version rule decides and no lock is written.
        FakePlatform platform; // folder unknown
        platform.version = kWin7;
        QCOMPARE(ChooseRenderingMode(platform), RenderingMode::Software);
        platform.version.reset(); // version call unavailable
        // An unknown version is treated like a newer Windows, not like Windows 7.
        QCOMPARE(ChooseRenderingMode(platform), RenderingMode::Hardware);
        QVERIFY(!QFileInfo::exists(home.dataFolder() + QStringLiteral("/gpu.lock")));
    }

    void modeLines()
    {
        QCOMPARE(RenderingModeLine(RenderingMode::GpuTest), std::string_view("[GPU] GPU test mode - hardware acceleration enabled"));
        QCOMPARE(RenderingModeLine(RenderingMode::Hardware), std::string_view("[GPU] Hardware acceleration enabled (confirmed)"));
        QCOMPARE(RenderingModeLine(RenderingMode::Software), std::string_view("[GPU] Software rendering requested (CPU mode)"));
    }

    void readFirstLineOfMissingFile()
    {
        TempHome home;
        // Reads as an empty line, so a missing conf and an empty one lead to the same choice.
        QCOMPARE(ReadFirstLine(std::filesystem::path(home.root().toStdString()) / "nope"), std::string());
    }

    void engineSwitch_data()
    {
        QTest::addColumn<QByteArray>("count"); // "<none>" for a missing variable
        QTest::addColumn<int>("number");
        // `number` is the slot the new switch gets: the count plus one. A count that is missing,
        // unreadable, zero or negative is taken as 0.
        QTest::newRow("missing") << QByteArray("<none>") << 1;
        QTest::newRow("empty") << QByteArray("") << 1;
        QTest::newRow("two") << QByteArray("2") << 3;
        QTest::newRow("negative") << QByteArray("-4") << 1;
        QTest::newRow("zero") << QByteArray("0") << 1;
        QTest::newRow("not a number") << QByteArray("abc") << 1;
        // The leading digits count: 7, so slot 8.
        QTest::newRow("number then text") << QByteArray("7xyz") << 8;
        // Read in decimal in spite of the zeros: 12, so slot 13. One character more and the value
        // is refused, which gives slot 1.
        QTest::newRow("15 characters") << QByteArray("000000000000012") << 13;
        QTest::newRow("16 characters") << QByteArray("0000000000000012") << 1;
    }

    void engineSwitch()
    {
        QFETCH(QByteArray, count);
        QFETCH(int, number);
        MapEnvironment env;
        if (count != "<none>")
            env.set(kEngineSwitchCountVariable, count.toStdString());
        // A switch inherited from outside sits in slot 1. It must survive when the count covers
        // it; with a count taken as 0 the new switch overwrites it.
        env.set("DRAVIX_ENGINE_SWITCH_1", "inherited=1");
        QCOMPARE(AddEngineSwitch(env, kSoftwareRenderingSwitch), number);
        QCOMPARE(env.get("DRAVIX_ENGINE_SWITCH_" + std::to_string(number)).value_or(""),
                 std::string(kSoftwareRenderingSwitch));
        QCOMPARE(env.get(kEngineSwitchCountVariable).value_or(""), std::to_string(number));
        if (number > 1)
            QCOMPARE(env.get("DRAVIX_ENGINE_SWITCH_1").value_or(""), std::string("inherited=1"));
    }

    void engineReadsSwitchesInOrder()
    {
        MapEnvironment env;
        env.set(kEngineSwitchCountVariable, "1");
        env.set("DRAVIX_ENGINE_SWITCH_1", "a=1");
        // Takes slot 2 and raises the count to 2, so the read finds both in slot order.
        AddEngineSwitch(env, "b=2");
        QCOMPARE(ReadEngineSwitches(env), (std::vector<std::string>{"a=1", "b=2"}));
        env.set(kEngineSwitchCountVariable, "999999999999999");
        QVERIFY(ReadEngineSwitches(env).size() == 2); // a wild count reads only what exists
    }

    void exemption_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("exempt");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("ordinary") << QStringList{QStringLiteral("--verbose")} << false;
        QTest::newRow("gpu test") << QStringList{QStringLiteral("--gpu-test")} << true;
        QTest::newRow("gpu test later") << QStringList{QStringLiteral("x"), QStringLiteral("--gpu-test")} << true;
        QTest::newRow("multi window") << QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{}")} << true;
        // From here on near misses: the whole argument must match, letter case included.
        QTest::newRow("upper case") << QStringList{QStringLiteral("--GPU-TEST")} << false;
        QTest::newRow("mixed case") << QStringList{QStringLiteral("Multi_Window")} << false;
        QTest::newRow("with value") << QStringList{QStringLiteral("--gpu-test=1")} << false;
        QTest::newRow("trailing space") << QStringList{QStringLiteral("multi_window ")} << false;
        QTest::newRow("prefix only") << QStringList{QStringLiteral("--gpu-tes")} << false;
    }

    void exemption()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, exempt);
        std::vector<std::string> v;
        for (const QString &a : args)
            v.push_back(a.toStdString());
        QCOMPARE(IsSingleInstanceExempt(v), exempt);
    }

    void entryArguments()
    {
        // argv[0] is left out. Bytes that are not valid UTF-8 become an empty argument, which
        // keeps the later ones in place: a stray FF, an overlong slash, a surrogate, a code point
        // past U+10FFFF and a sequence cut short. "\xFF" stands apart because "bad" would be read
        // as more hex digits.
        const char *argv[] = {"/opt/dravix/dravix", "\xE6\x94\xB6\xE9\x93\xB6", "", "\xFF" "bad",
                              "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x94", "ok"};
        const std::vector<std::string> expected{"\xE6\x94\xB6\xE9\x93\xB6", "", "", "", "", "", "", "ok"};
        QCOMPARE(EntryArgumentsFromArgv(9, argv), expected);
        QVERIFY(EntryArgumentsFromArgv(1, argv).empty());
    }

    void windowRect_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QRect>("expected");
        // The factor is dpi / 96 and fractions are dropped: at 120 dpi 10 becomes 12.5 and then
        // 12, while 1280 becomes 1600.
        QTest::newRow("96") << 96.0 << QRect(10, 10, 1280, 720);
        QTest::newRow("120") << 120.0 << QRect(12, 12, 1600, 900);
        QTest::newRow("144") << 144.0 << QRect(15, 15, 1920, 1080);
        QTest::newRow("168") << 168.0 << QRect(17, 17, 2240, 1260);
    }

    void windowRect()
    {
        QFETCH(double, dpi);
        QFETCH(QRect, expected);
        const WindowRect r = ScaleWindowRect(kMainWindowLogicalRect, dpi);
        QCOMPARE(QRect(r.x, r.y, r.width, r.height), expected);
        // -12.5 becomes -12 and -3.75 becomes -3; rounding down would give -13 and -4.
        const WindowRect negative = ScaleWindowRect({-10, -3, 5, 5}, 120.0);
        QCOMPARE(negative.x, -12); // toward zero, not down
        QCOMPARE(negative.y, -3);
    }
};

QTEST_GUILESS_MAIN(TestCoreRules)
#include "test_core_rules.moc"
