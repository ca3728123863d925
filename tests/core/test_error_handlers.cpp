// The three process-wide error handlers write their crash entries: an exception escaping an
// event handler (AppApplication::notify), one escaping a coroutine (spawnGuarded), and one that
// reaches std::terminate (checked in a child process, which then aborts).
#include "app/app_application.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/startup_log.h"
#include "testkit/temp_home.h"

#include <QCoro/QCoroTimer>

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace {

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The exception leaves the handler in the middle of Qt's event delivery, so it travels up to
// whatever called it, here the application's notify().
class ThrowingWidget : public QWidget {
protected:
    void mousePressEvent(QMouseEvent *) override { throw std::runtime_error("handler blew up"); }
};

// Waiting on the timer first makes the throw happen when the event loop resumes the coroutine,
// after spawnGuarded has returned, so no caller's try block could catch it.
QCoro::Task<> failLater()
{
    QTimer t;
    t.setSingleShot(true);
    t.start(1);
    co_await t;
    throw std::runtime_error("lost in a coroutine");
}

void throwIt()
{
    throw std::logic_error("escaped everything");
}

void terminateNow() noexcept
{
    throwIt(); // leaving a noexcept function goes straight to std::terminate
}

} // namespace

class TestErrorHandlers : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;

private slots:
    // Each test gets an empty home with its own crash log, so an entry found there comes from that
    // test or from the child it starts.
    void init()
    {
        home = std::make_unique<TempHome>();
        setCrashLogDirForTesting(home->root());
    }
    void cleanup()
    {
        // The override is cleared before the folder goes, so that nothing logged later is aimed at
        // a deleted directory.
        setCrashLogDirForTesting({});
        home.reset();
    }

    void exceptionFromAnEventHandlerIsLoggedAndContained()
    {
        QStringList console;
        // The capture writes into `console` by reference; declared after the list, it is destroyed
        // before it.
        DebugConsoleCapture cap([&](const QString &l) { console << l; });
        ThrowingWidget w;
        w.show();
        // The click is delivered synchronously through notify(), so the entry is already written
        // on return. Reaching the next line also shows that the exception did not get out.
        QTest::mouseClick(&w, Qt::LeftButton);
        QVERIFY(console.contains(QStringLiteral("FrameworkError: handler blew up")));
        const QString crash = readText(home->root() + QStringLiteral("/crash.log"));
        QVERIFY(crash.contains(QStringLiteral("]\nFrameworkError: handler blew up\n")));
        // An entry closes with a line of 60 equals signs, and nothing may follow it.
        QVERIFY(crash.endsWith(QString(60, QLatin1Char('=')) + QLatin1Char('\n')));
    }

    void exceptionEscapingACoroutineIsAZoneError()
    {
        QStringList console;
        DebugConsoleCapture cap([&](const QString &l) { console << l; });
        spawnGuarded(failLater());
        // The retry loop runs the event loop, which the timer inside failLater needs to fire.
        QTRY_VERIFY(console.contains(QStringLiteral("ZoneError: lost in a coroutine")));
        QVERIFY(console.contains(QStringLiteral("[startup] !! ZoneError | lost in a coroutine")));
        QVERIFY(readText(home->root() + QStringLiteral("/crash.log")).contains(QStringLiteral("\nZoneError: lost in a coroutine\n")));
    }

    void terminateWritesAnAsyncErrorEntry()
    {
        QProcess child;
        QProcessEnvironment env = home->environment();
        // The child is this same test program; the variable sends its main() into terminateNow()
        // and names the folder where the parent then looks for the crash log.
        env.insert(QStringLiteral("DRAVIX_TEST_TERMINATE_INTO"), home->root());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        // An abort counts as a crash, whereas a child that ran the tests and returned would give
        // NormalExit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(QString::fromUtf8(child.readAll()).contains(QStringLiteral("AsyncError: escaped everything")));
        QVERIFY(readText(home->root() + QStringLiteral("/crash.log")).contains(QStringLiteral("\nAsyncError: escaped everything\n")));
    }
};

// A main of its own, because QTEST_MAIN would create a plain QApplication without the notify()
// under test. The variable is checked before qExec, so the child never runs the tests and can't
// start children of its own.
int main(int argc, char **argv)
{
    AppApplication app(argc, argv);
    const QString into = qEnvironmentVariable("DRAVIX_TEST_TERMINATE_INTO");
    if (!into.isEmpty()) {
        setCrashLogDirForTesting(into);
        terminateNow();
    }
    TestErrorHandlers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_error_handlers.moc"
