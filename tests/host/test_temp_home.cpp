// The temporary home must catch every folder lookup the program makes, and give the old
// environment back afterwards.
#include "testkit/temp_home.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

// Checks TempHome from both ends of its lifetime: while one is alive, Qt's folder lookups and the
// environment variables must agree with its accessors, and once its scope closes, the values from
// before must be back. Both cases work on the real process environment, so they depend on the
// destructor running at the closing brace.
class TestTempHome : public QObject {
    Q_OBJECT
private slots:
    void lookupsLandInside()
    {
        TempHome home;
        const QString root = home.root();
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(root));
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).startsWith(root));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), home.documents());
        QCOMPARE(QDir::tempPath(), home.temp());
        QCOMPARE(QDir::homePath(), home.home());
        QCOMPARE(qEnvironmentVariable("LOCALAPPDATA"), home.localAppData());
        // writableLocation returns a path whether or not the folder exists, so existence needs its
        // own check.
        QVERIFY(QDir(home.documents()).exists());
        QCOMPARE(home.environment().value(QStringLiteral("APPDATA")), home.appData());
    }

    void restoresSetAndUnsetVariables()
    {
        // One variable set and one unset, since putting back a value and removing a variable are
        // different outcomes.
        qputenv("LOCALAPPDATA", "/before");
        qunsetenv("APPDATA");
        const QString realHome = QDir::homePath();
        QString root;
        {
            TempHome outer;
            {
                TempHome inner;
                root = inner.root();
                QVERIFY(qEnvironmentVariable("HOME").startsWith(root));
            }
            // Only the inner home has ended here, so HOME must return to the outer one's folder,
            // not to the real home.
            QCOMPARE(qEnvironmentVariable("HOME"), outer.home());
        }
        QCOMPARE(qgetenv("LOCALAPPDATA"), QByteArray("/before"));
        // qgetenv gives an empty array for an unset variable and for an empty one; only this call
        // tells them apart.
        QVERIFY(!qEnvironmentVariableIsSet("APPDATA"));
        QCOMPARE(QDir::homePath(), realHome);
        QVERIFY(!QDir(root).exists());
        qunsetenv("LOCALAPPDATA");
    }
};

QTEST_GUILESS_MAIN(TestTempHome)
#include "test_temp_home.moc"
