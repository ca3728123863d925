// The devices of dravix.exe under wine against the peers of the Linux tests: the camera channel
// without a camera (wine has none) fails with its codes and texts as the application reads them;
// the assistant's recording comes from the PulseAudio server's microphone through wine's winmm and
// winepulse, and its spoken reply plays into the server's null sink; the pole display's bytes and
// line settings arrive on a pseudo-terminal behind the prefix's COM1 from the devices probe, and
// dravix.exe itself opens that port at the rate that its .env names.
//
// The probe (build-windows/tests/windows/host/dravix_devices_probe.exe) makes the main window as
// dravix.exe does and calls its channels through the application's own clients; it runs from a
// folder that mirrors the install folder, so that it loads the same DLLs and plug-ins.
// DRAVIX_WINDOWS_INSTALL and DRAVIX_WINE64 turn the cases on (scripts/test-windows sets them);
// WINEPREFIX must name a throw-away prefix.
#include "assistant/assistant_wav.h"
#include "core/folders.h"
#include "testkit/pulse_server.h"
#include "testkit/wine_program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Wine's first start of a program in a prefix takes seconds, more on a loaded machine.
constexpr int kStepMs = 60000;

constexpr const char *kWineUnset =
    "DRAVIX_WINDOWS_INSTALL and DRAVIX_WINE64 are unset (scripts/test-windows sets them)";

// The JSON lines of the probe's output, in order.
QList<QJsonObject> probeLines(const WineProcess &probe)
{
    QList<QJsonObject> lines;
    for (const QString &line : probe.out().split(u'\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line.trimmed().toUtf8());
        if (document.isObject())
            lines << document.object();
    }
    return lines;
}

std::optional<QJsonObject> probeStep(const WineProcess &probe, const QString &step)
{
    for (const QJsonObject &line : probeLines(probe))
        if (line.value(QStringLiteral("step")).toString() == step)
            return line;
    return std::nullopt;
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A pseudo-terminal in raw mode whose slave stays open here too, so that the master reads what
// the Windows program writes and never sees a hang-up between its opens.
class RawPty {
public:
    RawPty()
    {
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        termios raw{};
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        m_name = QString::fromLocal8Bit(name);
    }
    ~RawPty()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    RawPty(const RawPty &) = delete;
    RawPty &operator=(const RawPty &) = delete;

    const QString &name() const { return m_name; }

    // What arrived within `ms` (returns early once `count` bytes are in).
    QByteArray read(int count, int ms)
    {
        QByteArray bytes;
        QElapsedTimer since;
        since.start();
        while (bytes.size() < count && since.elapsed() < ms) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buffer[256];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0)
                    bytes.append(buffer, int(n));
            } else {
                QCoreApplication::processEvents();
            }
        }
        return bytes;
    }

    // The line settings the other side made (a pseudo-terminal's are shared by both ends).
    termios settings() const
    {
        termios t{};
        tcgetattr(m_slave, &t);
        return t;
    }
    speed_t speed() const
    {
        const termios t = settings();
        return cfgetospeed(&t);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_name;
};

} // namespace

class TestWindowsDevices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_install = qEnvironmentVariable("DRAVIX_WINDOWS_INSTALL");
        m_wine64 = qEnvironmentVariable("DRAVIX_WINE64");
        if (m_install.isEmpty() || m_wine64.isEmpty())
            return;
        QVERIFY2(QFileInfo(probeProgram()).isFile(), qPrintable(probeProgram() + QStringLiteral(" (scripts/build-windows --tests)")));
        QVERIFY2(!qEnvironmentVariableIsEmpty("WINEPREFIX"), "WINEPREFIX must name a throw-away prefix");
        m_displayName = qEnvironmentVariable("DISPLAY");
        if (m_displayName.isEmpty()) {
            m_ownDisplay = std::make_unique<PrivateDisplay>();
            QVERIFY2(!m_ownDisplay->name().isEmpty(), "Xvfb did not start");
            m_displayName = m_ownDisplay->name();
        }
        m_prefix = WinePrefix::open(m_wine64, wineEnvironment());
        QVERIFY2(m_prefix, "wine did not name the prefix's profile folders");
        // Wine's sound is PulseAudio's, whatever other systems the machine has.
        QVERIFY(wineCommand({QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCU\\Software\\Wine\\Drivers"),
                             QStringLiteral("/v"), QStringLiteral("Audio"), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
                             QStringLiteral("/d"), QStringLiteral("pulse"), QStringLiteral("/f")}));
        QVERIFY(m_prefix->setX11DriverValue(QStringLiteral("dravix.exe"), QStringLiteral("Managed"), QStringLiteral("N")));
    }

    void cleanupTestCase()
    {
        if (m_prefix)
            QFile::remove(comLink());
        m_ownDisplay.reset();
    }

    void init()
    {
        if (!m_prefix)
            return;
        m_run = std::make_unique<QTemporaryDir>();
        QVERIFY(m_run->isValid());
    }

    // No camera under wine: the list is empty, a start by name fails with the channel's code and
    // text, and the capture that follows (the session exists, stopped) waits and ends "no_frame".
    void cameraWithoutDeviceFailsWithTheChannelsTexts()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        QVERIFY(mirrorInstall({}));
        WineProcess probe(m_wine64, mirroredProbe(), {QStringLiteral("camera"), QStringLiteral("Dravix-Test-Camera")},
                          wineEnvironment());
        QTRY_VERIFY2_WITH_TIMEOUT(!probe.running(), probe.tail().constData(), kStepMs);
        QVERIFY2(probe.process().exitCode() == 0, probe.tail().constData());

        const std::optional<QJsonObject> listed = probeStep(probe, QStringLiteral("enumerate"));
        QVERIFY2(listed, probe.tail().constData());
        QCOMPARE(listed->value(QStringLiteral("cameras")).toArray().size(), 0);
        const std::optional<QJsonObject> start = probeStep(probe, QStringLiteral("start"));
        QVERIFY2(start, probe.tail().constData());
        QCOMPARE(start->value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(start->value(QStringLiteral("code")).toString(), QStringLiteral("start_failed"));
        QCOMPARE(start->value(QStringLiteral("message")).toString(), QStringLiteral("摄像头启动失败，请检查设备"));
        // The text of the error as the order photo page shows it after its "摄像头启动失败: ".
        QVERIFY2(start->value(QStringLiteral("text")).toString().contains(QStringLiteral("摄像头启动失败，请检查设备")),
                 qPrintable(start->value(QStringLiteral("text")).toString()));
        const std::optional<QJsonObject> capture = probeStep(probe, QStringLiteral("capture"));
        QVERIFY2(capture, probe.tail().constData());
        QCOMPARE(capture->value(QStringLiteral("code")).toString(), QStringLiteral("no_frame"));
        QCOMPARE(capture->value(QStringLiteral("text")).toString(), QStringLiteral("未收到画面帧，请检查摄像头画面是否正常"));
        const QString diagnostics = probeStep(probe, QStringLiteral("diagnostics"))->value(QStringLiteral("text")).toString();
        // The DirectShow session's frame state as a new session has it: bottom-up, no stride yet.
        for (const char *entry : {"device=Dravix-Test-Camera", "running=false", "frame_ready=false", "samples=0", "graph_state=-",
                                  "bottom_up=true", "stride=0", "bpp=4"})
            QVERIFY2(diagnostics.contains(QLatin1String(entry)), qPrintable(diagnostics));
    }

    // The camera channel over the product's DirectShow source, its session fed from a thread of
    // the probe's own as the graph's streaming thread feeds it (638 x 480 at 24 bits, bottom-up,
    // padded rows; three frames and a short delivery): the preview gets each frame upright, in
    // the session's own frame buffers; the capture is a JPEG of the newest frame through the
    // install folder's encoder; the diagnostics are the session's, counting its deliveries.
    void fedCameraReachesPreviewCaptureAndDiagnostics()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        QVERIFY(mirrorInstall({}));
        WineProcess probe(m_wine64, mirroredProbe(), {QStringLiteral("camera-feed")}, wineEnvironment());
        // Its last step; the probe's end is not waited for (under this harness it has taken more
        // than a minute to exit after it, though a start from a shell ends at once).
        QTRY_VERIFY2_WITH_TIMEOUT(probeStep(probe, QStringLiteral("diagnostics")) || !probe.running(), probe.tail().constData(),
                                  kStepMs);
        const std::optional<QJsonObject> preview = probeStep(probe, QStringLiteral("preview"));
        QVERIFY2(preview, probe.tail().constData());
        const QStringList tops{QStringLiteral("d02020"), QStringLiteral("20b040"), QStringLiteral("e0c020")};
        const QStringList bottoms{QStringLiteral("2040d0"), QStringLiteral("f0f0f0"), QStringLiteral("202020")};
        const QJsonArray frames = preview->value(QStringLiteral("frames")).toArray();
        QCOMPARE(frames.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QJsonObject frame = frames.at(i).toObject();
            QCOMPARE(frame.value(QStringLiteral("width")).toInt(), 638);
            QCOMPARE(frame.value(QStringLiteral("height")).toInt(), 480);
            // Upright, and the row padding left out: the last pixel of the top row is the top colour.
            QCOMPARE(frame.value(QStringLiteral("top")).toString(), tops.at(i));
            QCOMPARE(frame.value(QStringLiteral("bottom")).toString(), bottoms.at(i));
            QVERIFY2(frame.value(QStringLiteral("sessionBuffer")).toBool(), "the preview got a copy, not the session's buffer");
        }
        const std::optional<QJsonObject> capture = probeStep(probe, QStringLiteral("capture"));
        QVERIFY2(capture && capture->value(QStringLiteral("ok")).toBool(), probe.tail().constData());
        QCOMPARE(capture->value(QStringLiteral("jpegWidth")).toInt(), 638);
        QCOMPARE(capture->value(QStringLiteral("jpegHeight")).toInt(), 480);
        const auto near = [](const QString &hex, QRgb want) {
            const QRgb got = hex.toUInt(nullptr, 16);
            return qAbs(qRed(got) - qRed(want)) < 16 && qAbs(qGreen(got) - qGreen(want)) < 16 && qAbs(qBlue(got) - qBlue(want)) < 16;
        };
        QVERIFY2(near(capture->value(QStringLiteral("top")).toString(), 0xE0C020), probe.tail().constData());
        QVERIFY2(near(capture->value(QStringLiteral("bottom")).toString(), 0x202020), probe.tail().constData());
        const QString diagnostics = probeStep(probe, QStringLiteral("diagnostics"))->value(QStringLiteral("text")).toString();
        // The pin the session connected, its layout, and four deliveries of which the short one
        // was dropped; 1000 bytes came last but one, the last was a whole frame.
        for (const char *entry : {"pin=preview", "format=VideoInfo", "width=638", "height=480", "bpp=3", "stride=1916",
                                  "bottom_up=true", "samples=4", "dropped=1", "last_len=919680", "expected=918720",
                                  "frame_ready=true", "running=true"})
            QVERIFY2(diagnostics.contains(QLatin1String(entry)), qPrintable(QLatin1String(entry) + u'\n' + diagnostics));
    }

    // The main window as dravix.exe makes it, sent WM_DPICHANGED with 144 DPI and a rectangle:
    // its outer rectangle is the suggested one.
    void dpiChangeTakesTheSuggestedRectangle()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        QVERIFY(mirrorInstall({}));
        WineProcess probe(m_wine64, mirroredProbe(), {QStringLiteral("dpi")}, wineEnvironment());
        QTRY_VERIFY2_WITH_TIMEOUT(!probe.running(), probe.tail().constData(), kStepMs);
        QVERIFY2(probe.process().exitCode() == 0, probe.tail().constData());
        const std::optional<QJsonObject> dpi = probeStep(probe, QStringLiteral("dpi"));
        QVERIFY2(dpi, probe.tail().constData());
        const QRect outer(dpi->value(QStringLiteral("left")).toInt(), dpi->value(QStringLiteral("top")).toInt(),
                          dpi->value(QStringLiteral("width")).toInt(), dpi->value(QStringLiteral("height")).toInt());
        QCOMPARE(outer, QRect(100, 80, 1000, 700));
    }

    // The main window as dravix.exe creates it, at 96 and 144 DPI (wine's desktop DPI, read by
    // every program at its start; put back afterwards): the start rectangle scaled by the DPI.
    void startRectangleFollowsTheDpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("96 dpi") << 96 << QRect(10, 10, 1280, 720);
        QTest::newRow("144 dpi") << 144 << QRect(15, 15, 1920, 1080);
    }

    void startRectangleFollowsTheDpi()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        QFETCH(int, dpi);
        QFETCH(QRect, expected);
        QVERIFY(mirrorInstall({}));
        const auto setDpi = [this](int value) {
            return wineCommand({QStringLiteral("reg"), QStringLiteral("add"), QStringLiteral("HKCU\\Control Panel\\Desktop"),
                                QStringLiteral("/v"), QStringLiteral("LogPixels"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                                QStringLiteral("/d"), QString::number(value), QStringLiteral("/f")});
        };
        QVERIFY(setDpi(dpi));
        const auto restore = qScopeGuard([&] { setDpi(96); });
        WineProcess probe(m_wine64, mirroredProbe(), {QStringLiteral("placement")}, wineEnvironment());
        QTRY_VERIFY2_WITH_TIMEOUT(probeStep(probe, QStringLiteral("placement")) || !probe.running(), probe.tail().constData(),
                                  kStepMs);
        const std::optional<QJsonObject> placed = probeStep(probe, QStringLiteral("placement"));
        QVERIFY2(placed, probe.tail().constData());
        const QRect outer(placed->value(QStringLiteral("left")).toInt(), placed->value(QStringLiteral("top")).toInt(),
                          placed->value(QStringLiteral("width")).toInt(), placed->value(QStringLiteral("height")).toInt());
        QCOMPARE(outer.topLeft(), expected.topLeft());
        if (dpi == 96) {
            QCOMPARE(outer.size(), expected.size());
        } else {
            // Wine keeps a window within its screen (the lane's is 1280 x 900) plus the frame: the
            // size is the scaled one, cut there.
            QVERIFY2(outer.width() > 1280 && outer.height() > 720, qPrintable(QStringLiteral("%1 x %2").arg(outer.width()).arg(outer.height())));
            QVERIFY(outer.width() <= expected.width() && outer.height() <= expected.height());
        }
    }

    // A font installed while the main window runs: Qt sees it after WM_FONTCHANGE (and not
    // before), a font asked for by that family gets it, and the application's own font is still
    // there. Both fonts are DejaVu Sans under names of their own.
    void fontChangeReloadsTheFonts()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        QVERIFY(mirrorInstall({}));
        const QString own = m_run->filePath(QStringLiteral("own.ttf"));
        const QString installed = m_run->filePath(QStringLiteral("installed.ttf"));
        QVERIFY(renamedDejaVu(own, "Dravix Font", "DravixFont"));
        QVERIFY(renamedDejaVu(installed, "Dravix Sans", "DravixSans"));
        WineProcess probe(m_wine64, mirroredProbe(),
                          {QStringLiteral("fonts"), m_prefix->windowsPath(own), QStringLiteral("Dravix Font"),
                           m_prefix->windowsPath(installed), QStringLiteral("Dravix Sans")},
                          wineEnvironment());
        QTRY_VERIFY2_WITH_TIMEOUT(!probe.running(), probe.tail().constData(), kStepMs);
        QVERIFY2(probe.process().exitCode() == 0, probe.tail().constData());
        const std::optional<QJsonObject> fonts = probeStep(probe, QStringLiteral("fonts"));
        QVERIFY2(fonts, probe.tail().constData());
        QVERIFY2(fonts->value(QStringLiteral("added")).toInt() > 0, probe.tail().constData());
        QVERIFY(fonts->value(QStringLiteral("ownBefore")).toBool());
        QVERIFY(!fonts->value(QStringLiteral("beforeMessage")).toBool());
        QVERIFY2(fonts->value(QStringLiteral("after")).toBool(), probe.tail().constData());
        QVERIFY(fonts->value(QStringLiteral("ownAfter")).toBool());
        QCOMPARE(fonts->value(QStringLiteral("resolved")).toString(), QStringLiteral("Dravix Sans"));
    }

    // Push-to-talk and the spoken reply through wine's sound: espeak-ng's words played into the
    // null sink reach the recording from the microphone that hears the sink, and the reply that
    // the assistant plays is heard on the sink's monitor.
    void recordingAndSpokenReplyGoThroughPulse()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        PrivatePulseServer pulse;
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.error()));
        const QByteArray words = SpeechWav(QStringLiteral("帮张女士收衣，一件白色羽绒服"));
        const QByteArray reply = SpeechWav(QStringLiteral("好的，张女士的衣物，请说件数。"));
        QVERIFY2(!words.isEmpty() && !reply.isEmpty(), "espeak-ng made no speech");
        const QString wordsPath = m_run->filePath(QStringLiteral("words.wav"));
        {
            QFile f(wordsPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(words);
            QFile r(m_run->filePath(QStringLiteral("reply.wav")));
            QVERIFY(r.open(QIODevice::WriteOnly));
            r.write(reply); // its size fields are those of a stream: the playback mends them
        }
        QVERIFY(mirrorInstall({}));
        QProcessEnvironment env = wineEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), pulse.serverAddress());
        WineProcess probe(m_wine64, mirroredProbe(),
                          {QStringLiteral("audio"), PrivatePulseServer::microphoneName(), m_prefix->windowsPath(m_run->path())},
                          env);
        QTRY_VERIFY2_WITH_TIMEOUT(probeStep(probe, QStringLiteral("recording")) || !probe.running(),
                                  probe.tail().constData(), kStepMs);
        QVERIFY2(probeStep(probe, QStringLiteral("recording")), probe.tail().constData());
        QVERIFY2(probe.out().contains(QStringLiteral("Record: start device=")), probe.tail().constData());

        // Some quiet before the words and some after, as the recording file grows.
        const QString recording = m_prefix->unixPath(
            probeStep(probe, QStringLiteral("recording"))->value(QStringLiteral("path")).toString().replace(u'/', u'\\'));
        QVERIFY2(!recording.isEmpty(), probe.tail().constData());
        const auto recordedSoFar = [&] { return QFileInfo(recording).size(); };
        QTRY_VERIFY2_WITH_TIMEOUT(recordedSoFar() >= 44 + 6400, probe.tail().constData(), kStepMs);
        std::unique_ptr<QProcess> player = pulse.playIntoSink(wordsPath);
        QVERIFY(player->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, 30000);
        const qint64 afterWords = recordedSoFar();
        QTRY_VERIFY2_WITH_TIMEOUT(recordedSoFar() >= afterWords + 9600, probe.tail().constData(), kStepMs);

        // The sink's monitor from before the reply plays.
        QProcess monitor;
        monitor.setProcessEnvironment(pulse.environment());
        monitor.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                                                QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                                QStringLiteral("--channels=1"),
                                                QStringLiteral("--device=") + PrivatePulseServer::sinkName() + QStringLiteral(".monitor")});
        QVERIFY(monitor.waitForStarted());
        QVERIFY(touch(m_run->filePath(QStringLiteral("stop"))));
        QTRY_VERIFY2_WITH_TIMEOUT(probeStep(probe, QStringLiteral("playing")) || !probe.running(), probe.tail().constData(),
                                  kStepMs);
        QVERIFY2(probeStep(probe, QStringLiteral("playing")), probe.tail().constData());
        QVERIFY2(probe.out().contains(QStringLiteral("Record: stop bytes=")), probe.tail().constData());

        // The recording: the format of the channel, the words heard.
        QFile recordedFile(m_run->filePath(QStringLiteral("recorded.wav")));
        QVERIFY(recordedFile.open(QIODevice::ReadOnly));
        const QByteArray recorded = recordedFile.readAll();
        const std::optional<WavInfo> info = parseWavInfo(recorded);
        QVERIFY(info);
        QCOMPARE(info->channels, 1);
        QCOMPARE(info->sampleRate, qint64(16000));
        QCOMPARE(info->bitsPerSample, 16);
        QCOMPARE(info->dataOffset, qint64(44));
        QCOMPARE(info->dataLength, qint64(recorded.size() - 44));
        const std::optional<WavInfo> spoken = parseWavInfo(words);
        QVERIFY(spoken);
        const double wordsSeconds = double(words.size() - spoken->dataOffset) / double(spoken->sampleRate * 2);
        const double recordedSeconds = double(info->dataLength) / 32000.0;
        QVERIFY2(recordedSeconds > wordsSeconds * 0.8, qPrintable(QString::number(recordedSeconds)));
        const double level = windowRms(recorded, info->dataOffset, 0, info->dataLength / 2, 1);
        QVERIFY2(level > 0.01, qPrintable(QString::number(level)));

        // The reply on the sink: a tenth of a second as loud as speech.
        QByteArray heard;
        const auto replyHeard = [&] {
            heard += monitor.readAllStandardOutput();
            for (qint64 frame = 0; frame + 1600 <= heard.size() / 2; frame += 1600)
                if (windowRms(heard, 0, frame, 1600, 1) > 0.02)
                    return true;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(replyHeard(), qPrintable(QStringLiteral("%1 bytes heard\n").arg(heard.size())
                                                           + QString::fromUtf8(probe.tail())),
                                  kStepMs);
        monitor.kill();
        monitor.waitForFinished(5000);
        // The reply's stream header was mended in place before it played.
        QFile played(m_prefix->unixPath(
            probeStep(probe, QStringLiteral("playing"))->value(QStringLiteral("path")).toString().replace(u'/', u'\\')));
        QVERIFY2(played.open(QIODevice::ReadOnly), qPrintable(played.fileName()));
        const QByteArray mended = played.readAll();
        QCOMPARE(mended.size(), reply.size());
        const std::optional<WavInfo> replyInfo = parseWavInfo(mended);
        QVERIFY(replyInfo);
        QCOMPARE(qFromLittleEndian<quint32>(mended.constData() + 4), quint32(mended.size() - 8));
        QCOMPARE(qFromLittleEndian<quint32>(mended.constData() + replyInfo->dataOffset - 4),
                 quint32(mended.size() - replyInfo->dataOffset));
        QVERIFY(qFromLittleEndian<quint32>(reply.constData() + 4) != quint32(reply.size() - 8));
        played.close();
        QVERIFY(touch(m_run->filePath(QStringLiteral("done"))));
        QTRY_VERIFY2_WITH_TIMEOUT(!probe.running(), probe.tail().constData(), kStepMs);
        QVERIFY2(probe.process().exitCode() == 0, probe.tail().constData());
    }

    // The pole display on COM1 through libserialport's Windows side: 2400 baud 8N1 without flow
    // control, and the bytes of an amount to collect and of a clear, in order.
    void poleDisplayBytesArriveOnTheComPort()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        RawPty pty;
        QVERIFY(!pty.name().isEmpty());
        QVERIFY(linkCom1(pty.name()));
        QVERIFY(mirrorInstall({}));
        WineProcess probe(m_wine64, mirroredProbe(), {QStringLiteral("pole"), QStringLiteral("COM1")}, wineEnvironment());
        const QByteArray expected = QByteArray::fromHex("1B514131 32382E3530 0D 1B7333 0C");
        QByteArray bytes;
        QTRY_VERIFY2_WITH_TIMEOUT((bytes += pty.read(expected.size() - bytes.size(), 200)).size() >= expected.size()
                                      || !probe.running(),
                                  probe.tail().constData(), kStepMs);
        bytes += pty.read(expected.size(), 300); // whatever else came
        QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
        QTRY_VERIFY2_WITH_TIMEOUT(!probe.running(), probe.tail().constData(), kStepMs);
        QVERIFY2(probe.process().exitCode() == 0, probe.tail().constData());
        QCOMPARE(probeStep(probe, QStringLiteral("sent"))->value(QStringLiteral("lastSent")).toString(), QStringLiteral("0C"));

        QCOMPARE(pty.speed(), speed_t(B2400));
        const termios line = pty.settings();
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    }

    // dravix.exe opens the port of its .env (LED_COM_PORT, LED_BAUD_RATE) at start.
    void dravixOpensThePoleDisplayPortOfItsEnv()
    {
        if (!m_prefix)
            QSKIP(kWineUnset);
        RawPty pty;
        QVERIFY(!pty.name().isEmpty());
        QVERIFY(linkCom1(pty.name()));
        QVERIFY(mirrorInstall({{"LED_COM_PORT", "COM1"}, {"LED_BAUD_RATE", "9600"}}));
        QDir(m_prefix->localAppData() + QLatin1Char('/') + QLatin1String(kDataFolderName)).removeRecursively();
        QProcessEnvironment env = wineEnvironment();
        // Nothing is asked of a server before a cashier acts; none answers here.
        env.insert(QStringLiteral("DRAVIX_API_URL"), QStringLiteral("http://127.0.0.1:9"));
        WineProcess dravix(m_wine64, m_run->filePath(QStringLiteral("install/dravix.exe")), {}, env);
        QTRY_VERIFY2_WITH_TIMEOUT(pty.speed() == B9600 || !dravix.running(),
                                  dravix.tail().constData(), kStepMs);
        QVERIFY2(dravix.running(), dravix.tail().constData());
        const termios line = pty.settings();
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    }

private:
    QString probeProgram() const
    {
        return QDir::cleanPath(m_install + QStringLiteral("/../tests/windows/host/dravix_devices_probe.exe"));
    }
    QString mirroredProbe() const { return m_run->filePath(QStringLiteral("install/dravix_devices_probe.exe")); }
    // DejaVu Sans with its family and PostScript names replaced by others of the same length, in
    // the name table's 8-bit and UTF-16 strings.
    static bool renamedDejaVu(const QString &path, const char *family, const char *postScript)
    {
        QFile source(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        if (!source.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = source.readAll();
        const auto utf16 = [](const QByteArray &latin) {
            QByteArray out;
            for (char c : latin)
                out += '\0' + QByteArray(1, c);
            return out;
        };
        const QByteArray pairs[][2] = {{"DejaVu Sans", family}, {"DejaVuSans", postScript}};
        for (const auto &pair : pairs) {
            if (pair[0].size() != pair[1].size())
                return false;
            bytes.replace(pair[0], pair[1]);
            bytes.replace(utf16(pair[0]), utf16(pair[1]));
        }
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }

    QString comLink() const { return qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/dosdevices/com1"); }

    QProcessEnvironment wineEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith(QStringLiteral("QT_")))
                env.remove(name);
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        return env;
    }

    bool wineCommand(const QStringList &arguments) const
    {
        QProcess wine;
        wine.setProcessEnvironment(wineEnvironment());
        wine.setStandardInputFile(QProcess::nullDevice());
        wine.start(m_wine64, arguments);
        return wine.waitForFinished(120000) && wine.exitStatus() == QProcess::NormalExit && wine.exitCode() == 0;
    }

    // The prefix's COM1 is the pseudo-terminal.
    bool linkCom1(const QString &device) const
    {
        QFile::remove(comLink());
        return QFile::link(device, comLink());
    }

    // <run>/install: the install folder's files as links, the probe beside them, and its .env a
    // copy with `values` set.
    bool mirrorInstall(const QList<QPair<QByteArray, QByteArray>> &values) const
    {
        const QString mirror = m_run->filePath(QStringLiteral("install"));
        if (!QDir().mkpath(mirror + QStringLiteral("/assets")))
            return false;
        const QDir install(m_install);
        for (const QString &entry : install.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (entry != QLatin1String("assets") && !QFile::link(install.filePath(entry), mirror + u'/' + entry))
                return false;
        const QDir assets(install.filePath(QStringLiteral("assets")));
        for (const QString &entry : assets.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (entry != QLatin1String(".env") && !QFile::link(assets.filePath(entry), mirror + QStringLiteral("/assets/") + entry))
                return false;
        QFile original(assets.filePath(QStringLiteral(".env")));
        if (!original.open(QIODevice::ReadOnly))
            return false;
        QList<QByteArray> lines = original.readAll().split('\n');
        for (const auto &[key, value] : values) {
            lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QByteArray &l) { return l.trimmed().startsWith(key + '='); }),
                        lines.end());
            lines << key + '=' + value;
        }
        QFile env(mirror + QStringLiteral("/assets/.env"));
        if (!env.open(QIODevice::WriteOnly) || env.write(lines.join('\n') + '\n') < 0)
            return false;
        return QFile::link(probeProgram(), mirroredProbe());
    }

    QString m_install;
    QString m_wine64;
    QString m_displayName;
    std::unique_ptr<PrivateDisplay> m_ownDisplay;
    std::optional<WinePrefix> m_prefix;
    std::unique_ptr<QTemporaryDir> m_run;
};

QTEST_MAIN(TestWindowsDevices)
#include "test_windows_devices.moc"
