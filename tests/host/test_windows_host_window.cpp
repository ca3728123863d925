// dravix.exe's main window under wine: the rendering choice as it reaches the screen (the
// raster backing store for software rendering, and for hardware rendering where Direct3D 11
// cannot compose the window, each named in the "[GPU]" lines and each drawing the login page),
// and exit code 1 when wine has no desktop to put the window on.
//
// DRAVIX_WINDOWS_INSTALL (the install folder) and DRAVIX_WINE64 (the wine64 program) turn the
// cases on; WINEPREFIX must name a throw-away prefix.
#include "windows_till.h"

#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "testkit/wine_program.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

namespace {

int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

using fake::FakeServer;

class TestWindowsHostWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_till.setUp(); }

    void init()
    {
        if (m_till.ready())
            m_till.clearProgramFolders();
    }

    // Under wine Direct3D 11 gives a device but cannot compose: wine's HLSL compiler rejects the
    // shaders of Qt's compositor, so a hardware start says so and draws in software, as it does
    // without a usable adapter. Wine hands no QT_ variable to its programs; "WINE" before the name
    // passes it on.
    void renderingChoiceComposesTheWindow_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<bool>("crashedTest");
        QTest::addColumn<QString>("adapterIndex"); // QT_D3D_ADAPTER_INDEX, unset when empty
        QTest::addColumn<QStringList>("lines");
        const QString hardware = QStringLiteral("[GPU] Hardware acceleration enabled (confirmed)");
        const QString fallback =
            QStringLiteral("[GPU] Direct3D 11 cannot compose the window here, falling back to software composition (raster)");
        const QString raster = QStringLiteral("[GPU] Window composition: raster (software backing store)");
        QTest::newRow("gpu confirmed") << QByteArray("gpu") << false << QString() << QStringList{hardware, fallback, raster};
        QTest::newRow("software after a crashed test")
            << QByteArray("gpu_test") << true << QString()
            << QStringList{QStringLiteral("[GPU] GPU test crash detected, rolling back to software"),
                           QStringLiteral("[GPU] Software rendering requested (CPU mode)"), raster};
        // An adapter the system does not have: no Direct3D 11 device.
        QTest::newRow("hardware without an adapter") << QByteArray("gpu") << false << QStringLiteral("7")
                                                     << QStringList{hardware, fallback, raster};
    }

    void renderingChoiceComposesTheWindow()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        QFETCH(QByteArray, conf);
        QFETCH(bool, crashedTest);
        QFETCH(QString, adapterIndex);
        QFETCH(QStringList, lines);
        if (!conf.isEmpty())
            writeBytes(m_till.dataFolder() + QStringLiteral("/gpu.conf"), conf);
        if (crashedTest)
            writeBytes(m_till.dataFolder() + QStringLiteral("/gpu.lock"), "1");
        FakeServer server;
        QVERIFY(server.listen());
        // The "[GPU]" lines go to the debugger output, which wine's debugstr channel shows.
        QProcessEnvironment env = m_till.environment(server.httpBase(), QStringLiteral("-all,+debugstr"));
        if (!adapterIndex.isEmpty())
            env.insert(QStringLiteral("WINEQT_D3D_ADAPTER_INDEX"), adapterIndex);
        WineProcess dravix(m_till.wine64(), program(), {}, env);
        QTRY_VERIFY2_WITH_TIMEOUT(dravix.err().contains(lines.last()) || !dravix.running(), dravix.tail().constData(),
                                  kWineStepMs);
        const QString log = dravix.err();
        qsizetype at = 0;
        for (const QString &line : std::as_const(lines)) {
            const qsizetype found = log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line + QStringLiteral("\n---\n") + log.right(4000)));
            at = found + line.size();
        }
        // One composition, and a fallback only where one was expected.
        QCOMPARE(log.count(QStringLiteral("[GPU] Window composition:")), 1);
        QCOMPARE(log.count(QStringLiteral("cannot compose")), lines.filter(QStringLiteral("cannot compose")).size());
        QImage page;
        if (!m_till.loginFields(dravix, &page))
            return;
        const QString shot =
            QStringLiteral("windows_rendering_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QVERIFY(page.save(screenshotPath(shot)));
        QVERIFY2(colourCount(page) > 20, qPrintable(shot));
    }

    // Wine without its desktop (the program that makes it cannot start) refuses every top-level
    // window: dravix.exe ends with exit code 1, and a later start can take the mutex.
    void noDesktopExitsOne()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        QProcessEnvironment env = m_till.environment();
        env.remove(QStringLiteral("DISPLAY"));
        WineProcess dravix(m_till.wine64(), program(), {}, env);
        QTRY_VERIFY2_WITH_TIMEOUT(!dravix.running(), dravix.tail().constData(), kWineStepMs);
        QCOMPARE(dravix.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(dravix.process().exitCode(), 1);
        QVERIFY2(dravix.err().contains(QStringLiteral("the main window could not be created")), dravix.tail().constData());

        WineProcess next(m_till.wine64(), program(), {}, m_till.environment());
        QVERIFY(m_till.mainWindowOf(next));
    }

private:
    QString program() const { return m_till.install() + QStringLiteral("/dravix.exe"); }

    WindowsTill m_till;
};

QTEST_MAIN(TestWindowsHostWindow)
#include "test_windows_host_window.moc"
