// dravix.exe under wine, started and closed as a shop does it all day: twenty closes in a row,
// by the window (a window manager's WM_DELETE_WINDOW) and by the rail's "关闭" in turn, each
// process gone within 5 s of its close with exit code 0 and the database snapshot of its close
// written, and each next start reaching the home shell of the remembered session. The server
// holds the till's command long poll open, as a real one does. And a start while another copy
// holds the single-instance mutex without a window: the cashier is told, and it ends with 0.
//
// DRAVIX_WINDOWS_INSTALL and DRAVIX_WINE64 turn the cases on (scripts/test-windows sets them).
#include "windows_till.h"

#include "testkit/fake_server.h"
#include "testkit/one_shop_login.h"
#include "testkit/screenshots.h"

#include "core/folders.h"
#include "core/local_database.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

namespace {

constexpr int kGoneMs = 5000;
constexpr int kCloses = 20;

enum class CloseBy { Window, Rail };

} // namespace

class TestWindowsClose : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_till.setUp(); }

    void init()
    {
        if (m_till.ready())
            m_till.clearProgramFolders();
    }

    void twentyClosesInARow()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        one_shop::serveLogin(server);
        server.on("GET", QStringLiteral("/pos/commands/wait"), FakeResponse::silence());

        // The first start logs in (the session remembered); every later one opens the home shell.
        {
            WineProcess dravix(m_till.wine64(), program(), {}, m_till.environment(server.httpBase()));
            const quint32 window = m_till.mainWindowOf(dravix);
            QVERIFY(window);
            QVERIFY(m_till.logIn(window, aliveOf(dravix), QString::fromLatin1(one_shop::kPhone), QStringLiteral("secret")));
            closeAndExpectTheEnd(dravix, window, CloseBy::Window, 0);
            if (QTest::currentTestFailed())
                return;
        }
        QElapsedTimer all;
        all.start();
        for (int i = 1; i < kCloses; ++i) {
            WineProcess dravix(m_till.wine64(), program(), {}, m_till.environment(server.httpBase()));
            const quint32 window = m_till.mainWindowOf(dravix);
            QVERIFY(window);
            QVERIFY2(m_till.waitFor([&] { return m_till.rail(window).has_value() || !dravix.running(); }, window,
                                    QStringLiteral("windows_close_no_home_shell_%1.png").arg(i)),
                     qPrintable(QStringLiteral("start %1 did not reach the home shell\n%2").arg(i + 1).arg(QString::fromUtf8(dravix.tail()))));
            QVERIFY2(dravix.running(), dravix.tail().constData());
            closeAndExpectTheEnd(dravix, window, i % 2 ? CloseBy::Rail : CloseBy::Window, i);
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%d starts and closes in %lld s", kCloses, static_cast<long long>(all.elapsed() / 1000));
        // The session of the first login served every start.
        QCOMPARE(server.count("POST", QStringLiteral("/auth/login")), 1);
    }

    // Another copy holds the mutex but shows no window (one that is still ending, or hangs): the
    // start says so in a message box and in its diagnostics, and ends with 0 once it is read.
    void mutexHeldWithoutAWindow()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        const QString helper = m_till.install() + QStringLiteral("/../tests/windows/updater/updater_test_helper.exe");
        QVERIFY2(QFileInfo::exists(helper), qPrintable(helper));
        const QString ready = m_till.documentsFolder() + QStringLiteral("/mutex-held");
        WineProcess holder(m_till.wine64(), helper,
                           {QStringLiteral("--hold-mutex"), QStringLiteral("Global\\QIV_POS_APP_MUTEX_V1"),
                            m_till.prefix().windowsPath(ready), QStringLiteral("600000")},
                           m_till.environment());
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(ready) || !holder.running(), holder.tail().constData(), kWineStepMs);
        QVERIFY2(holder.running(), holder.tail().constData());

        FakeServer server;
        QVERIFY(server.listen());
        WineProcess dravix(m_till.wine64(), program(), {}, m_till.environment(server.httpBase()));
        QList<quint32> windows;
        QTRY_VERIFY2_WITH_TIMEOUT(!(windows = m_till.x().windowsOf(dravix.pid())).isEmpty() || !dravix.running(),
                                  dravix.tail().constData(), kWineStepMs);
        QVERIFY2(!windows.isEmpty(), qPrintable(QStringLiteral("dravix.exe ended with exit code %1 without a word\n%2")
                                                    .arg(dravix.process().exitCode())
                                                    .arg(QString::fromUtf8(dravix.tail()))));
        const quint32 box = windows.last();
        QCOMPARE(m_till.x().title(box), QStringLiteral("岱沃干洗收银系统"));
        saveWindowsShot(m_till.x().grab(box), QStringLiteral("windows_another_copy_running.png"));
        QVERIFY2(dravix.err().contains(QStringLiteral("[Instance] Global\\QIV_POS_APP_MUTEX_V1 is held, but no dravix window "
                                                      "was found to bring forward")),
                 dravix.tail().constData());
        // It waits for the cashier; nothing of the program starts meanwhile.
        QVERIFY(dravix.running());
        QVERIFY(!QFileInfo::exists(m_till.dataFolder() + QStringLiteral("/logs/startup.log")));

        // The cashier confirms (Return on its button; a close of the box does the same).
        QElapsedTimer confirming;
        confirming.start();
        for (int round = 0; dravix.running() && confirming.elapsed() < kWineStepMs; ++round) {
            if (round % 2 == 0)
                xdotool(m_till.displayName(), {QStringLiteral("windowfocus"), QString::number(box), QStringLiteral("key"),
                                               QStringLiteral("Return")});
            else
                m_till.x().requestClose(box);
            (void)QTest::qWaitFor([&] { return !dravix.running(); }, 3000);
        }
        QVERIFY2(!dravix.running(), dravix.tail().constData());
        QCOMPARE(dravix.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(dravix.process().exitCode(), 0);
        QVERIFY(holder.running());
        QVERIFY(server.requests().isEmpty());
    }

private:
    QString program() const { return m_till.install() + QStringLiteral("/dravix.exe"); }
    QString snapshotPath() const
    {
        return m_till.prefix().appData() + QStringLiteral("/com.quellark/dravix/") + QLatin1String(kDatabaseFileName)
               + QStringLiteral(".bak");
    }

    // One close the way `by` says; a request the program never saw (its window still there after
    // the wait) is sent again. The window going and the process staying is the fault looked for.
    void closeAndExpectTheEnd(WineProcess &dravix, quint32 window, CloseBy by, int index)
    {
        const QDateTime closing = QDateTime::currentDateTime();
        QElapsedTimer sinceClose;
        bool gone = false;
        for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
            if (by == CloseBy::Window) {
                QVERIFY(m_till.x().requestClose(window));
            } else {
                const std::optional<WindowsTill::Rail> rail = m_till.rail(window);
                QVERIFY2(rail, qPrintable(QStringLiteral("close %1: the rail is not drawn").arg(index + 1)));
                QVERIFY(m_till.click(window, rail->close));
            }
            sinceClose.start();
            gone = QTest::qWaitFor([&] { return !dravix.running() || m_till.x().windowsOf(dravix.pid()).isEmpty(); }, kGoneMs);
            if (!gone)
                qWarning("close %d: the program did not take the close; again", index + 1);
        }
        QVERIFY2(gone, qPrintable(QStringLiteral("close %1 was never taken\n%2").arg(index + 1).arg(QString::fromUtf8(dravix.tail()))));
        // Its window gone, the process follows within the bound.
        const bool ended = QTest::qWaitFor([&] { return !dravix.running(); }, int(std::max<qint64>(0, kGoneMs - sinceClose.elapsed())));
        QVERIFY2(ended, qPrintable(QStringLiteral("close %1 (%2): the process was still there %3 ms after the close\n%4")
                                       .arg(index + 1)
                                       .arg(by == CloseBy::Window ? QStringLiteral("window") : QStringLiteral("关闭"))
                                       .arg(sinceClose.elapsed())
                                       .arg(QString::fromUtf8(dravix.tail()))));
        QCOMPARE(dravix.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(dravix.process().exitCode() == 0, dravix.tail().constData());
        const QFileInfo snapshot(snapshotPath());
        QVERIFY2(snapshot.exists(), qPrintable(snapshotPath()));
        QVERIFY2(snapshot.lastModified() >= closing,
                 qPrintable(QStringLiteral("close %1: snapshot of %2").arg(index + 1).arg(snapshot.lastModified().toString(Qt::ISODateWithMs))));
    }

    WindowsTill m_till;
};

QTEST_MAIN(TestWindowsClose)
#include "test_windows_close.moc"
