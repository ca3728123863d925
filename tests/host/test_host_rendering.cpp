// The rendering choice as it reaches the screen: the built dravix on an X server of its own,
// started with each choice. Its "[GPU]" lines name what composes the window (Qt's RHI over
// OpenGL for hardware rendering, the raster backing store for software rendering, and the raster
// path with a line that says so when OpenGL cannot be had), and the window's picture read back
// from the X server is the login page: its two text fields in their fill, drawn in many colours.
#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "testkit/temp_home.h"
#include "testkit/wine_program.h"

#include "ui/palette.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

constexpr int kStartTimeoutMs = 60000;

QString dravixPath()
{
    return qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/dravix");
}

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

class TestHostRendering : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(dravixPath()).isExecutable(), qPrintable(dravixPath()));
        m_display = std::make_unique<PrivateDisplay>();
        QVERIFY2(!m_display->name().isEmpty(), "Xvfb did not start");
        m_x = std::make_unique<XWindows>(m_display->name());
        QVERIFY(m_x->isValid());
    }

    void choiceComposesTheWindow_data()
    {
        QTest::addColumn<QByteArray>("conf");  // gpu.conf, none when empty
        QTest::addColumn<bool>("crashedTest"); // gpu.lock beside it
        QTest::addColumn<QByteArray>("withoutGl"); // QT_XCB_GL_INTEGRATION, unset when empty
        QTest::addColumn<QStringList>("lines");
        const QString hardware = QStringLiteral("[GPU] Hardware acceleration enabled (confirmed)");
        const QString composed = QStringLiteral("[GPU] Window composition: QRhi OpenGL on ");
        const QString raster = QStringLiteral("[GPU] Window composition: raster (software backing store)");
        QTest::newRow("hardware by the version rule") << QByteArray() << false << QByteArray()
                                                      << QStringList{hardware, composed};
        QTest::newRow("gpu confirmed") << QByteArray("gpu") << false << QByteArray() << QStringList{hardware, composed};
        QTest::newRow("software after a crashed test")
            << QByteArray("gpu_test") << true << QByteArray()
            << QStringList{QStringLiteral("[GPU] GPU test crash detected, rolling back to software"),
                           QStringLiteral("[GPU] Software rendering requested (CPU mode)"), raster};
        QTest::newRow("hardware without OpenGL")
            << QByteArray("gpu") << false << QByteArray("none")
            << QStringList{hardware,
                           QStringLiteral("[GPU] OpenGL cannot compose the window here, falling back to software composition (raster)"),
                           raster};
    }

    void choiceComposesTheWindow()
    {
        QFETCH(QByteArray, conf);
        QFETCH(bool, crashedTest);
        QFETCH(QByteArray, withoutGl);
        QFETCH(QStringList, lines);
        TempHome home;
        FakeServer server;
        QVERIFY(server.listen());
        if (!conf.isEmpty())
            writeBytes(home.dataFolder() + QStringLiteral("/gpu.conf"), conf);
        if (crashedTest)
            writeBytes(home.dataFolder() + QStringLiteral("/gpu.lock"), "1");

        QProcessEnvironment env = home.environment();
        for (const QString &name : env.keys())
            if (name.startsWith(QStringLiteral("QT_")))
                env.remove(name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display->name());
        env.insert(QStringLiteral("DRAVIX_API_URL"), server.httpBase());
        if (!withoutGl.isEmpty())
            env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QString::fromLatin1(withoutGl));
        QByteArray err; // outlives the process: its end still delivers output
        QProcess dravix;
        dravix.setProcessEnvironment(env);
        connect(&dravix, &QProcess::readyReadStandardError, &dravix, [&] { err += dravix.readAllStandardError(); });
        dravix.start(dravixPath(), {});
        QVERIFY(dravix.waitForStarted(kStartTimeoutMs));
        const auto running = [&dravix] { return dravix.state() == QProcess::Running; };
        const auto said = [&](const QString &line) { return QString::fromUtf8(err).contains(line); };

        QTRY_VERIFY2_WITH_TIMEOUT(said(lines.last()) || !running(), err.constData(), kStartTimeoutMs);
        // The lines in their order, each once.
        const QString log = QString::fromUtf8(err);
        qsizetype at = 0;
        for (const QString &line : std::as_const(lines)) {
            const qsizetype found = log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line + QStringLiteral("\n---\n") + log));
            QCOMPARE(log.count(line), 1);
            at = found + line.size();
        }

        // The login page on the X server: what the compositor (or the raster flush) put there.
        QList<quint32> windows;
        QTRY_VERIFY2_WITH_TIMEOUT(!(windows = m_x->windowsOf(dravix.processId())).isEmpty() || !running(), err.constData(),
                                  kStartTimeoutMs);
        QVERIFY2(!windows.isEmpty(), err.constData());
        const QRgb fill = QColor(pal::greyL971_1).rgb();
        QImage page;
        const auto loginShown = [&] {
            page = m_x->grab(windows.last());
            int fields = 0;
            for (const QRect &band : colourBands(page, fill, 120))
                fields += band.height() >= 16;
            return fields == 2 && colourCount(page) > 20;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(loginShown() || !running(), err.constData(), kStartTimeoutMs);
        const QString shot = QStringLiteral("rendering_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        page.save(screenshotPath(shot));
        QVERIFY2(loginShown(), qPrintable(shot + u'\n' + QString::fromUtf8(err)));

        dravix.terminate();
        QVERIFY(dravix.waitForFinished(kStartTimeoutMs));
    }

private:
    std::unique_ptr<PrivateDisplay> m_display;
    std::unique_ptr<XWindows> m_x;
};

QTEST_GUILESS_MAIN(TestHostRendering)
#include "test_host_rendering.moc"
