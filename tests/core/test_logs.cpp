// Start-up log, crash log and diagnostic ring against real files in a temporary home.
#include "core/clock.h"
#include "core/debug_console.h"
#include "core/folders.h"
#include "core/startup_log.h"
#include "testkit/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// An unreadable file gives an empty string, the same as an empty one, so a missing log shows up as
// a failed comparison in the test.
QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

// Writes through the start-up log, the crash log and the in-memory ring, then compares whole lines
// with fixed text. That works because most tests set a ManualClock, and ScopedClock puts it in
// force for the code being tested. The logs keep process-wide state, so init() points them at a
// fresh home and cleanup() resets them before that home is removed.
class TestLogs : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        StartupLog::resetForTesting();
        setCrashLogDirForTesting(home->root());
    }
    void cleanup()
    {
        StartupLog::resetForTesting();
        // An empty folder takes back the override, so later crash entries do not aim at a home
        // that is gone.
        setCrashLogDirForTesting({});
        home.reset();
    }

    void timeStampFormat_data()
    {
        QTest::addColumn<int>("extraMicros");
        QTest::addColumn<QString>("expected");
        // No extra microseconds gives three decimals. Otherwise six are written, the last three
        // padded with zeros: 394 gives .518394 and 7 gives .518007.
        QTest::newRow("millis only") << 0 << "2025-03-07T08:15:02.518";
        QTest::newRow("with micros") << 394 << "2025-03-07T08:15:02.518394";
        QTest::newRow("micros padded") << 7 << "2025-03-07T08:15:02.518007";
    }
    void timeStampFormat()
    {
        QFETCH(int, extraMicros);
        QFETCH(QString, expected);
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2025, 3, 7), QTime(8, 15, 2, 518)), extraMicros);
        QCOMPARE(formatLocalIsoMicros(clock.nowMicros()), expected);
    }

    void initWritesStartRecordOnceAndMarksFollow()
    {
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2025, 3, 7), QTime(8, 15, 2, 518)), 394);
        ScopedClock scoped(clock);
        QStringList console;
        DebugConsoleCapture cap([&](const QString &l) { console << l; });

        StartupLog::init();
        // The second call must not write another start record; the line count below would then be
        // 8 instead of 7.
        StartupLog::init();
        StartupLog::mark(QStringLiteral("binding ready"));
        StartupLog::markError(QStringLiteral("only text"));
        StartupLog::markError(QStringLiteral("with error"), QStringLiteral("boom"), QStringLiteral("frame1\nframe2"));

        const QString path = logDirPath() + QStringLiteral("/startup.log");
        QCOMPARE(StartupLog::filePath(), path);
        const QStringList lines = readAll(path).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7); // 4 records + the stack's two lines + the final empty piece
        QCOMPARE(lines[0], QStringLiteral("2025-03-07T08:15:02.518394 === APP START pid=%1 ===").arg(QCoreApplication::applicationPid()));
        // The elapsed milliseconds are matched by pattern and not by value, while the time stamp
        // in front is fixed by the clock.
        QVERIFY(QRegularExpression(QStringLiteral("^2025-03-07T08:15:02\\.518394 \\[\\+\\d+ms\\] binding ready$")).match(lines[1]).hasMatch());
        QVERIFY(lines[2].endsWith(QStringLiteral("ms] !! only text")));
        // The separator belongs to the error text and must not be left dangling when there is
        // none.
        QVERIFY(!lines[2].contains(QStringLiteral(" | ")));
        QVERIFY(lines[3].endsWith(QStringLiteral("ms] !! with error | boom")));
        // The stack is one record with one time stamp in front, so its second line follows bare.
        QCOMPARE(lines[4], QStringLiteral("2025-03-07T08:15:02.518394 frame1"));
        QCOMPARE(lines[5], QStringLiteral("frame2"));
        // The console gets neither stamps, elapsed times nor stacks, and the start record is not
        // echoed at all.
        QCOMPARE(console, (QStringList{QStringLiteral("[startup] binding ready"), QStringLiteral("[startup] !! only text"),
                                       QStringLiteral("[startup] !! with error | boom")}));
    }

    void sizeCutAt512KiB_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("emptied");
        // 512 * 1024 = 524288. The limit itself is still allowed; cutting starts one byte above
        // it.
        QTest::newRow("exactly 512 KiB stays") << qint64(524288) << false;
        QTest::newRow("one byte more is emptied") << qint64(524289) << true;
    }
    void sizeCutAt512KiB()
    {
        QFETCH(qint64, size);
        QFETCH(bool, emptied);
        const QString path = logDirPath() + QStringLiteral("/startup.log");
        // The old log has to exist before init() runs, so the test creates its folder itself.
        QVERIFY(QDir().mkpath(logDirPath()));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'x'));
        }
        StartupLog::init();
        const QByteArray after = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        if (emptied) {
            // The real clock runs here, so just the date, the first 10 characters, is compared.
            QVERIFY(after.startsWith(nowLocalIso().left(10).toUtf8()));
            QVERIFY(after.contains("=== APP START"));
            // A single start record fits well below 200 bytes, so none of the old content can have
            // been kept.
            QVERIFY(after.size() < 200);
        } else {
            // The old content must be untouched, with the new record appended directly after it.
            QVERIFY(after.startsWith(QByteArray(size, 'x')));
            QVERIFY(after.mid(size).contains("=== APP START"));
        }
    }

    void withoutAnyDataFolderMarksOnlyReachTheConsole()
    {
        // With all three variables gone no log folder can be worked out. The log must then do
        // without a file instead of failing.
        qunsetenv("LOCALAPPDATA");
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("HOME");
        QStringList console;
        DebugConsoleCapture cap([&](const QString &l) { console << l; });
        StartupLog::init();
        StartupLog::mark(QStringLiteral("kv store ready"));
        QVERIFY(StartupLog::filePath().isEmpty());
        QCOMPARE(console, QStringList{QStringLiteral("[startup] kv store ready")});
        // Shows that no folder was created in the home on the way.
        QVERIFY(!QDir(home->dataFolder()).exists());
    }

    void crashEntries()
    {
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2025, 3, 7), QTime(8, 15, 2, 518)));
        ScopedClock scoped(clock);
        appendCrashLog(QStringLiteral("EnvLoadError: missing"));
        appendCrashLog(QStringLiteral("ZoneError: bad\nsecond line"), QStringLiteral("#0 main"));
        // An entry is the bracketed time, the error, the stack and a rule of 60 signs. Without a
        // stack its line stays empty, which is why the first entry has two line breaks before the
        // rule.
        const QString eq(60, QLatin1Char('='));
        QCOMPARE(readAll(home->root() + QStringLiteral("/crash.log")),
                 QStringLiteral("[2025-03-07T08:15:02.518]\nEnvLoadError: missing\n\n") + eq
                     + QStringLiteral("\n[2025-03-07T08:15:02.518]\nZoneError: bad\nsecond line\n#0 main\n") + eq
                     + QStringLiteral("\n"));
    }

    void crashLogThatCannotBeWrittenIsDropped()
    {
        // The parents do not exist either, so the write is bound to fail.
        setCrashLogDirForTesting(home->root() + QStringLiteral("/no/such/folder"));
        appendCrashLog(QStringLiteral("x")); // must neither throw nor create the folder
        QVERIFY(!QDir(home->root() + QStringLiteral("/no")).exists());
    }

    void diagRingKeepsNewest200()
    {
        DiagLog &log = DiagLog::instance();
        // The ring is one shared instance, so lines logged earlier in the process would upset the
        // count.
        log.clear();
        QVERIFY(log.isEmpty());
        for (int i = 1; i <= 201; ++i)
            diagLog(QStringLiteral("line %1").arg(i));
        const QStringList lines = log.text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 200);
        QCOMPARE(lines.first(), QStringLiteral("line 2"));
        QCOMPARE(lines.last(), QStringLiteral("line 201"));
        log.clear();
        QVERIFY(log.isEmpty());
        QCOMPARE(log.text(), QString());
    }
};

QTEST_GUILESS_MAIN(TestLogs)
#include "test_logs.moc"
