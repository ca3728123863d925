// Starts the built dravix program in a temporary home and checks what a start leaves behind:
// the start-up marks in order, the settings box, the preferences file, the database with its
// snapshot and a version-7 device id that a second start keeps.
#include "testkit/temp_home.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// A file that can't be opened reads as empty text, so the log of a home where dravix has not run
// yet simply counts zero marks.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Keeps the text after the elapsed time of each log line: "10:00:00 [+12ms] dotenv loaded" gives
// "dotenv loaded". Lines of another shape are dropped, and the order of the log is kept.
QStringList marksOf(const QString &log)
{
    QStringList out;
    static const QRegularExpression re(QStringLiteral("^\\S+ \\[\\+\\d+ms\\] (.*)$"));
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const auto m = re.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

// Opens the box read-only, so looking at it can neither create nor change it. Without a matching
// row the result is empty, which fails the UUID pattern in the caller.
QString storedDeviceId(const QString &box)
{
    SQLite::Database db(box.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT value FROM kv WHERE key = 'pos_device_id' AND type = 'string'");
    return q.executeStep() ? QString::fromStdString(q.getColumn(0).getString()) : QString();
}

} // namespace

class TestDravixStart : public QObject {
    Q_OBJECT
    QString exe;

    // Runs dravix until `doneMark` is in startup.log (or the program ends), then stops it.
    void runUntil(TempHome &home, const QStringList &args, const QString &doneMark, QString *output = nullptr)
    {
        // A fresh environment from the temporary home keeps the child's files out of the real one,
        // and merged channels put its error output into the text shown when a check fails.
        QProcess p;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString log = home.dataFolder() + QStringLiteral("/logs/startup.log");
        // The log grows across starts, so the mark is counted before the launch. On a second start
        // it is already there once, and only a count of two shows that this run got there.
        const qsizetype before = readText(log).count(doneMark);
        p.start(exe, args);
        QVERIFY(p.waitForStarted(10000));
        // A program that ends early stops the wait too, instead of using up the 20 seconds; the
        // caller's checks on the log then tell how far it came.
        QTRY_VERIFY_WITH_TIMEOUT(readText(log).count(doneMark) > before || p.state() == QProcess::NotRunning, 20000);
        // The process gets five seconds to end by itself before it is killed. Waiting for the end
        // matters because the callers read its files next and may start it again in the same home.
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (output)
            *output = QString::fromUtf8(p.readAll());
    }

private slots:
    void initTestCase()
    {
        // Without the variable the path becomes "/dravix", which normally doesn't exist; a skip
        // here in initTestCase skips the whole class.
        exe = qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/dravix");
        if (!QFile::exists(exe))
            QSKIP("dravix is not built");
    }

    void startLeavesItsFilesAndKeepsTheDeviceId()
    {
        // Both runs share this one home, which is how the second start finds the id and files of
        // the first.
        TempHome home;
        QString output;
        runUntil(home, {}, QStringLiteral("window shown & maximized"), &output);
        const QString logPath = home.dataFolder() + QStringLiteral("/logs/startup.log");
        const QString log = readText(logPath);
        QVERIFY2(log.contains(QStringLiteral("window shown & maximized")), qPrintable(output));
        QCOMPARE(log.count(QStringLiteral("=== APP START pid=")), 1);

        const QStringList expected{QStringLiteral("binding ready"),         QStringLiteral("sp repaired"),
                                   QStringLiteral("kv store ready"),        QStringLiteral("device identity ready"),
                                   QStringLiteral("dotenv loaded"),         QStringLiteral("led + fonts ready"),
                                   QStringLiteral("window options applied"), QStringLiteral("runApp: root widget handed to the UI"),
                                   QStringLiteral("first frame rendered"),  QStringLiteral("window shown & maximized")};
        // Only expected marks are collected, so other marks may appear between them, while one
        // that is missing, repeated or out of order makes the lists differ.
        QStringList seen;
        for (const QString &m : marksOf(log))
            if (expected.contains(m))
                seen << m;
        QCOMPARE(seen, expected);

        const QString box = home.documents() + QStringLiteral("/app_kvstore");
        const QString support = home.dataHome() + QStringLiteral("/com.quellark.dravix");
        QVERIFY(QFile::exists(box));
        QVERIFY(QFile::exists(support + QStringLiteral("/shared_preferences.json")));
        QVERIFY(QFile::exists(support + QStringLiteral("/default.sqlite")));
        QVERIFY(QFile::exists(support + QStringLiteral("/default.sqlite.bak")));
        // The mask tests the read bits of group and others, and the snapshot is held to the same
        // rule as the database it copies.
        for (const QString &p : {box, support + QStringLiteral("/default.sqlite"), support + QStringLiteral("/default.sqlite.bak")})
            QVERIFY2(!(QFile::permissions(p) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), qPrintable(p));

        const QString id = storedDeviceId(box);
        // The third group must begin with the version digit 7, and the fourth with 8, 9, a or b,
        // whose top two bits are the UUID variant 10.
        static const QRegularExpression v7(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY2(v7.match(id).hasMatch(), qPrintable(id));

        runUntil(home, {}, QStringLiteral("window shown & maximized"), &output);
        // Two headers prove that the second run started and appended to the log, so the id
        // comparison below really spans two starts.
        QVERIFY2(readText(logPath).count(QStringLiteral("=== APP START pid=")) == 2, qPrintable(output));
        QCOMPARE(storedDeviceId(box), id);
        QVERIFY(readText(logPath).contains(QStringLiteral("[LegacyImport] 已执行过迁移，跳过")));
    }

    void customerDisplayProcessOpensNoDatabase()
    {
        TempHome home;
        // These arguments select the customer display, which has its own final mark to wait for.
        runUntil(home, {QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral(R"({"type":"customer_display"})")},
                 QStringLiteral("customer display window started"));
        const QString log = readText(home.dataFolder() + QStringLiteral("/logs/startup.log"));
        // The marks that must be present are checked first, as an empty log would pass the absence
        // checks below.
        QVERIFY(log.contains(QStringLiteral("dotenv loaded")));
        QVERIFY(log.contains(QStringLiteral("customer display window started")));
        QVERIFY(!log.contains(QStringLiteral("window options applied")));
        QVERIFY(!QFile::exists(home.dataHome() + QStringLiteral("/com.quellark.dravix/default.sqlite")));
    }
};

QTEST_GUILESS_MAIN(TestDravixStart)
#include "test_dravix_start.moc"
