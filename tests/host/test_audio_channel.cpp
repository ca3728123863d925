// The audio channel: its arguments and answers over a scripted device, the size repair of WAV
// files, and the Linux device on a PulseAudio server of the test's own: the devices listed,
// recordings of speech played into the null sink, playback heard by the microphone, and the
// failures.
#include "audio_test_support.h"

#include "host_window.h"
#include "host/channels/audio_channel.h"
#include "host/platform/linux/audio_device.h"
#include "testkit/pulse_server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers from its public fields and logs calls by name, so the handler can be tested without a
// sound server. The handler owns the device; tests keep a raw pointer to it, which is valid only
// while the handler lives.
class ScriptedDevice : public AudioDevice {
public:
    bool playResult = true;
    bool startResult = true;
    bool recording = false;
    QStringList devices;
    QStringList calls;
    QString lastPath;
    // Neither an index nor the -1 the handler passes for the default device, so a test can tell
    // that startRecord was never called.
    int lastDevice = -2;

    bool playWav(const QString &path) override
    {
        calls << QStringLiteral("play");
        lastPath = path;
        return playResult;
    }
    void stopSound() override { calls << QStringLiteral("stopSound"); }
    QStringList recordDevices() override { return devices; }
    bool startRecord(const QString &path, int deviceId) override
    {
        calls << QStringLiteral("start");
        lastPath = path;
        lastDevice = deviceId;
        recording = startResult;
        return startResult;
    }
    RecordStop stopRecord() override
    {
        calls << QStringLiteral("stop");
        // Clears the flag and answers from its old value: the first stop after a start gives
        // saved, a second one gives idle.
        return std::exchange(recording, false) ? RecordStop::saved : RecordStop::idle;
    }
    bool cancelRecord() override
    {
        calls << QStringLiteral("cancel");
        return std::exchange(recording, false);
    }
    bool isRecording() const override { return recording; }
};

// A handler on its own channel, as the main window serves it.
struct ServedChannel {
    // Declared before the channel, which is constructed from it; members are initialised in the
    // order of declaration and destroyed in reverse.
    Messenger messenger;
    MethodChannel channel{messenger, QStringLiteral("com.qiv.pos/audio")};
    std::shared_ptr<AudioChannelHandler> handler;
    explicit ServedChannel(std::unique_ptr<AudioDevice> device)
        : handler(std::make_shared<AudioChannelHandler>(std::move(device)))
    {
        // The callback captures a shared pointer of its own and not `this`, so the handler lives
        // as long as the callback does.
        auto h = handler;
        channel.setMethodCallHandler([h](QString method, QVariant args) { return h->handle(std::move(method), std::move(args)); });
    }
};

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

// A WAV file: RIFF size, optional chunks before the fmt, the fmt of 16 kHz mono 16 bits, a data
// chunk with the given size field and `samples` bytes.
QByteArray wavBytes(quint32 riffSize, quint32 dataSize, int samples, const QByteArray &before = {})
{
    QByteArray fmt = QByteArray("fmt ") + le32(16);
    // Low byte first: format tag 1 (PCM), 1 channel, 16000 Hz, 32000 bytes a second, 2 bytes a
    // frame, 16 bits.
    fmt += QByteArray::fromHex("01000100803e0000007d00000200" "1000");
    // With nothing before the fmt the header is 44 bytes, and the RIFF size leaves out the first
    // 8: 100 sample bytes need a RIFF size of 136.
    return QByteArray("RIFF") + le32(riffSize) + "WAVE" + before + fmt + "data" + le32(dataSize)
         + QByteArray(samples, '\x10');
}

// A RIFF chunk filled with zeros. An odd size gets one pad byte that the size field leaves out:
// size 5 takes 8 + 6 = 14 bytes.
QByteArray chunk(const char *id, int size)
{
    return QByteArray(id, 4) + le32(quint32(size)) + QByteArray(size + (size & 1), '\0');
}

} // namespace

class TestAudioChannel : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivatePulseServer> m_pulse;
    QTemporaryDir m_dir;
    QString m_speech;       // espeak-ng's speech, with the header of a stream of unknown length
    qint64 m_speechMs = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // If a check fails here, Qt Test runs none of the test functions, so they may count on the
    // server, the folder and the speech file.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pulse = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->error()));
        const QByteArray speech = SpeechWav(QStringLiteral("你好，我要洗一件外套和两条裤子"));
        QVERIFY2(speech.size() > 44, "espeak-ng made no speech (is the espeak-ng package installed?)");
        m_speech = path(QStringLiteral("speech.wav"));
        QFile file(m_speech);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(speech);
        // Bytes after the 44-byte header at 44100 bytes a second, the rate of mono 16-bit sound at
        // 22050 Hz: 88200 bytes are 2000 ms.
        m_speechMs = (speech.size() - 44) * 1000 / 44100;
    }

    void cleanupTestCase() { m_pulse.reset(); }

    // ---- the handler's arguments and answers, over a scripted device

    void startRecordArguments_data()
    {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("device");
        const QString p = QStringLiteral("/tmp/a.wav");
        // In the accepted rows the last column is the id the device receives, -1 for the default;
        // in the refused ones it is -2, the mark of a device never asked.
        QTest::newRow("path only: default device") << QVariant(recordArgs(p)) << true << -1;
        QTest::newRow("device as int") << QVariant(recordArgs(p, 2)) << true << 2;
        QTest::newRow("device as 64-bit integer") << QVariant(recordArgs(p, qint64(1))) << true << 1;
        // Must not be cut to 32 bits: the low half of 2^33 is 0, which would choose the first
        // device instead of the default.
        QTest::newRow("device beyond 32 bits") << QVariant(recordArgs(p, qint64(1) << 33)) << true << -1;
        QTest::newRow("device as text") << QVariant(recordArgs(p, QStringLiteral("1"))) << true << -1;
        QTest::newRow("device as real") << QVariant(recordArgs(p, 1.0)) << true << -1;
        QTest::newRow("bare path text") << QVariant(p) << false << -2;
        QTest::newRow("no arguments") << QVariant() << false << -2;
        QTest::newRow("empty path") << QVariant(recordArgs(QString())) << false << -2;
        // A device id alone does not save the call, and the number 5 is not turned into the path
        // "5".
        QTest::newRow("path not a text")
            << QVariant(QVariantMap{{QStringLiteral("path"), 5}, {QStringLiteral("device"), 0}}) << false << -2;
    }

    void startRecordArguments()
    {
        QFETCH(QVariant, arguments);
        QFETCH(bool, accepted);
        QFETCH(int, device);
        auto scripted = std::make_unique<ScriptedDevice>();
        ScriptedDevice *d = scripted.get();
        ServedChannel served(std::move(scripted));
        const AudioAnswer answer = call(served.channel, QStringLiteral("startRecord"), arguments);
        QCOMPARE(answer.ok, accepted);
        QCOMPARE(d->lastDevice, device);
        if (!accepted) {
            QCOMPARE(answer.code, QStringLiteral("bad_args"));
            QCOMPARE(answer.message, QStringLiteral("缺少录音文件路径"));
            QVERIFY(d->calls.isEmpty());
        }
    }

    void answersOfTheOtherMethods()
    {
        auto scripted = std::make_unique<ScriptedDevice>();
        ScriptedDevice *d = scripted.get();
        ServedChannel served(std::move(scripted));
        const MethodChannel &ch = served.channel;

        // playWav takes the path as bare text, so the map that startRecord wants is refused here.
        for (const QVariant &bad : {QVariant(), QVariant(QString()), QVariant(QVariantMap{{QStringLiteral("path"), QStringLiteral("/x.wav")}})}) {
            const AudioAnswer a = call(ch, QStringLiteral("playWav"), bad);
            QCOMPARE(a.code, QStringLiteral("bad_args"));
            QCOMPARE(a.message, QStringLiteral("缺少音频文件路径"));
        }
        QVERIFY(call(ch, QStringLiteral("playWav"), QStringLiteral("/x.wav")).ok);
        QCOMPARE(d->lastPath, QStringLiteral("/x.wav"));
        d->playResult = false;
        AudioAnswer a = call(ch, QStringLiteral("playWav"), QStringLiteral("/x.wav"));
        QCOMPARE(a.code, QStringLiteral("play_failed"));
        QCOMPARE(a.message, QStringLiteral("音频播放失败，请检查系统音频设备"));

        d->startResult = false;
        a = call(ch, QStringLiteral("startRecord"), recordArgs(QStringLiteral("/r.wav")));
        QCOMPARE(a.code, QStringLiteral("record_failed"));
        QCOMPARE(a.message, QStringLiteral("录音启动失败：请检查麦克风是否可用、是否被其他程序占用"));

        // Stop, cancel and list never fail, whatever the recorder's state.
        for (const char *m : {"stop", "stopRecord", "cancelRecord"})
            QVERIFY2(call(ch, QString::fromLatin1(m)).ok, m);
        d->devices = QStringList{QStringLiteral("USB 麦克风"), QString(), QStringLiteral("Line In")};
        a = call(ch, QStringLiteral("listRecordDevices"));
        QVERIFY(a.ok);
        QCOMPARE(a.value.toStringList(), d->devices); // a nameless device keeps its index
        QVERIFY(call(ch, QStringLiteral("startCamera"), QStringLiteral("x")).notImplemented);
    }

    void shutdownStopsTheSoundAndCancelsOnlyARecording()
    {
        for (bool recording : {false, true}) {
            auto scripted = std::make_unique<ScriptedDevice>();
            ScriptedDevice *d = scripted.get();
            // Set directly and not through startRecord, so that `calls` holds nothing but what
            // shutdown does.
            d->recording = recording;
            AudioChannelHandler handler(std::move(scripted));
            handler.shutdown();
            // cancelRecord is called only while recording, and after the sound has been stopped;
            // comparing the lists checks the order too.
            QCOMPARE(d->calls, recording ? (QStringList{QStringLiteral("stopSound"), QStringLiteral("cancel")})
                                         : QStringList{QStringLiteral("stopSound")});
        }
    }

    // ---- the size repair before playback

    void repairWavHeader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray good = wavBytes(36 + 100, 100, 100);
        QTest::newRow("sizes written as 0") << wavBytes(0, 0, 100) << true << good;
        QTest::newRow("only the data size is wrong") << wavBytes(136, 0xFFFFFFFF, 100) << true << good;
        QTest::newRow("correct sizes stay") << good << false << good;
        QTest::newRow("header only, no samples") << wavBytes(0, 0, 0) << true << wavBytes(36, 0, 0);
        const QByteArray list = chunk("LIST", 5); // an odd size with its pad byte
        // The LIST chunk takes 14 bytes, so the RIFF size is 36 + 14 + 10 = 60. The data header
        // ends at byte 58, still within the first 64.
        QTest::newRow("a chunk before fmt") << wavBytes(0, 0, 10, list) << true << wavBytes(36 + 14 + 10, 10, 10, list);
        const QByteArray big = chunk("junk", 40);
        // 48 more bytes put the data header at byte 84.
        QTest::newRow("data beyond the first 64 bytes stays") << wavBytes(0, 0, 10, big) << false << wavBytes(0, 0, 10, big);
        // The data header would start at byte 44, well within reach, so it is the zero size that
        // stops the search.
        QTest::newRow("a zero-sized chunk before the data stays") << wavBytes(0, 0, 10, chunk("zero", 0)) << false
                                                                  << wavBytes(0, 0, 10, chunk("zero", 0));
        // The fmt claims 5000 bytes in a file of 60.
        const QByteArray past = QByteArray("RIFF") + le32(0) + "WAVE" + "fmt " + le32(5000) + QByteArray(40, '\0');
        QTest::newRow("a chunk running past the file stays") << past << false << past;
        QByteArray notWav = wavBytes(0, 0, 10);
        notWav.replace(8, 4, "AVI ");
        QTest::newRow("not WAVE") << notWav << false << notWav;
        QTest::newRow("shorter than a header") << QByteArray("RIFF\0\0\0\0WAVE", 12) << false << QByteArray("RIFF\0\0\0\0WAVE", 12);
    }

    void repairWavHeader()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, changed);
        QFETCH(QByteArray, expected);
        const QString p = path(QStringLiteral("repair.wav"));
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
        // Closes so that the bytes are on disk when RepairWavHeader opens the file by name; `f` is
        // opened again afterwards to read the result.
        f.close();
        QCOMPARE(RepairWavHeader(p), changed);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), expected);
        QVERIFY(!RepairWavHeader(path(QStringLiteral("missing.wav"))));
    }

    // What playback hands to Qt: the samples after the header, 24-bit ones widened to 32 bits.
    void readPlayableWav_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("bits"); // 0: not playable
        QTest::addColumn<bool>("isFloat");
        QTest::addColumn<QByteArray>("samples");
        // Leaves the byte rate and frame size of the fmt, and the RIFF size, at 0. The reader has
        // to work out a frame from channels and bits, and must not rely on the repair having run.
        auto wav = [](quint16 tag, quint16 channels, quint16 bits, const QByteArray &data, const QByteArray &before = {}) {
            QByteArray fmt(16, '\0');
            qToLittleEndian(tag, reinterpret_cast<uchar *>(fmt.data()));
            qToLittleEndian(channels, reinterpret_cast<uchar *>(fmt.data() + 2));
            qToLittleEndian(quint32(8000), reinterpret_cast<uchar *>(fmt.data() + 4));
            qToLittleEndian(bits, reinterpret_cast<uchar *>(fmt.data() + 14));
            return QByteArray("RIFF") + le32(0) + "WAVE" + before + "fmt " + le32(16) + fmt + "data"
                 + le32(quint32(data.size())) + data;
        };
        // Three samples: 1, 32767 and -32768, so both ends of the range are covered.
        const QByteArray pcm16 = QByteArray::fromHex("0100ff7f0080");
        QTest::newRow("16-bit") << wav(1, 1, 16, pcm16) << 16 << false << pcm16;
        QTest::newRow("8-bit") << wav(1, 1, 8, "\x80\x81") << 8 << false << QByteArray("\x80\x81");
        // Each sample gains a zero byte at its low end, which keeps its loudness relative to full
        // scale: 12 34 56 becomes 00 12 34 56.
        QTest::newRow("24-bit widened") << wav(1, 1, 24, QByteArray::fromHex("123456abcdef")) << 32 << false
                                        << QByteArray::fromHex("00123456" "00abcdef");
        QTest::newRow("32-bit float") << wav(3, 1, 32, QByteArray(8, '\x01')) << 32 << true << QByteArray(8, '\x01');
        // A stereo 16-bit frame is 4 bytes, so 6 bytes hold one frame and 2 left over.
        QTest::newRow("a partial frame is dropped") << wav(1, 2, 16, QByteArray::fromHex("01020304aabb")) << 16 << false
                                                    << QByteArray::fromHex("01020304");
        // A size of 3 is followed by a pad byte; a reader that ignores it would look for the fmt
        // one byte too early.
        QTest::newRow("after an odd chunk") << wav(1, 1, 16, pcm16, chunk("LIST", 3)) << 16 << false << pcm16;
        QTest::newRow("A-law") << wav(6, 1, 8, "\x01\x02") << 0 << false << QByteArray();
        QTest::newRow("12-bit") << wav(1, 1, 12, pcm16) << 0 << false << QByteArray();
        // With no samples the data chunk is just its 8-byte header, which chopped(8) takes off.
        QTest::newRow("no data chunk") << wav(1, 1, 16, {}).chopped(8) << 0 << false << QByteArray();
    }

    void readPlayableWav()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, bits);
        QFETCH(bool, isFloat);
        QFETCH(QByteArray, samples);
        const PlayableWav wav = ReadPlayableWav(file);
        // Zero channels is how the reader reports a file it cannot play; the other fields are then
        // not compared.
        QCOMPARE(wav.channels != 0, bits != 0);
        if (bits == 0)
            return;
        QCOMPARE(wav.bitsPerSample, bits);
        QCOMPARE(wav.isFloat, isFloat);
        QCOMPARE(wav.sampleRate, 8000);
        QCOMPARE(wav.samples, samples);
    }

    // ---- the Linux device on the private sound server

    void listsTheRecordingDevices()
    {
        ServedChannel served(std::make_unique<QtAudioDevice>());
        const AudioAnswer a = call(served.channel, QStringLiteral("listRecordDevices"));
        QVERIFY(a.ok);
        // The sink's monitor is no microphone; the two sources are, in the server's order.
        QCOMPARE(a.value.toStringList(),
                 (QStringList{PrivatePulseServer::microphoneName(), PrivatePulseServer::quietMicrophoneName()}));
    }

    // Speech played into the sink while recording: the recording hears it from the microphone
    // (the default, a chosen one, or the default in place of a device that does not exist) and
    // only silence from the quiet one.
    void recordsTheChosenDevice_data()
    {
        QTest::addColumn<QVariant>("device");
        QTest::addColumn<bool>("hearsSpeech");
        QTest::newRow("system default") << QVariant() << true;
        // Ids are positions in the list that listRecordDevices returns: 0 is the microphone, 1 the
        // quiet one.
        QTest::newRow("microphone by id") << QVariant(0) << true;
        QTest::newRow("quiet microphone by id") << QVariant(1) << false;
        QTest::newRow("no such device: the default") << QVariant(7) << true;
    }

    void recordsTheChosenDevice()
    {
        QFETCH(QVariant, device);
        QFETCH(bool, hearsSpeech);
        auto qt = std::make_unique<QtAudioDevice>();
        QtAudioDevice *d = qt.get();
        ServedChannel served(std::move(qt));
        const QString out = path(QStringLiteral("rec-%1.wav").arg(QTest::currentDataTag()));
        QVERIFY(call(served.channel, QStringLiteral("startRecord"), recordArgs(out, device)).ok);
        QElapsedTimer elapsed;
        // Starts after startRecord has answered and is read after the stop has, so `ms` can be
        // compared with the length of the audio.
        elapsed.start();
        QVERIFY(d->isRecording());
        // Until the stop the header is a placeholder of zeros.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 44 + 3200, 5000);
        QFile partial(out);
        QVERIFY(partial.open(QIODevice::ReadOnly));
        QCOMPARE(partial.read(44), QByteArray(44, '\0'));
        partial.close();

        // At least 100 ms of audio (3200 bytes) has reached the file by now, so the recorder is
        // sure to be running when the speech begins. The player is a process of its own.
        auto player = m_pulse->playIntoSink(m_speech);
        QSignalSpy played(player.get(), &QProcess::finished);
        QVERIFY(played.wait(int(m_speechMs) + 10000));
        QCOMPARE(player->exitCode(), 0);
        QVERIFY(call(served.channel, QStringLiteral("stopRecord")).ok);
        const qint64 ms = elapsed.elapsed();
        QVERIFY(!d->isRecording());

        const RecordedWav wav = RecordedWav::read(out);
        QVERIFY(wav.isRecordingFormat());
        QVERIFY2(wav.sizesMatch(), qPrintable(QStringLiteral("riff %1 data %2 file %3").arg(wav.riffSize).arg(wav.dataSize).arg(wav.fileSize)));
        // The limits lie a factor of twenty apart, below 0.001 for silence and above 0.02 for
        // speech, so a weak signal passes as neither.
        if (!hearsSpeech) {
            // The quiet source hands its silence over ahead of the clock: no length to check.
            QVERIFY2(wav.rms < 0.001, qPrintable(QString::number(wav.rms)));
            return;
        }
        QVERIFY2(wav.rms > 0.02, qPrintable(QString::number(wav.rms)));
        // Audio of about the time it ran (the server needs a moment to deliver the first buffer).
        const qint64 expected = ms * 32;
        // 16 kHz mono 16-bit makes 32 bytes a millisecond. The size may fall short by just under
        // 9600 bytes (300 ms) or go over by 12800 (400 ms): a run of 3000 ms expects 96000 and
        // accepts 86401 to 108800.
        QVERIFY2(wav.dataSize > expected - 32000 * 3 / 10 && wav.dataSize <= quint32(expected + 3200 * 4),
                 qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(wav.dataSize).arg(ms)));
    }

    void aSecondStartFailsAndTheFirstGoesOn()
    {
        auto qt = std::make_unique<QtAudioDevice>();
        QtAudioDevice *d = qt.get();
        ServedChannel served(std::move(qt));
        const QString first = path(QStringLiteral("first.wav"));
        const QString second = path(QStringLiteral("second.wav"));
        QVERIFY(call(served.channel, QStringLiteral("startRecord"), recordArgs(first)).ok);
        // Names another file and a device, and is refused all the same: one device object runs one
        // recording at a time.
        const AudioAnswer again = call(served.channel, QStringLiteral("startRecord"), recordArgs(second, 0));
        QCOMPARE(again.code, QStringLiteral("record_failed"));
        // The refusal must come before the file is opened; a start that fails later leaves a
        // placeholder behind.
        QVERIFY(!QFileInfo::exists(second));
        const quint32 before = d->recordedBytes();
        // Another 6400 bytes is 200 ms of sound after the refusal, so the first recording is still
        // running and not merely flagged as such.
        QTRY_VERIFY_WITH_TIMEOUT(d->recordedBytes() >= before + 6400, 5000);
        QVERIFY(call(served.channel, QStringLiteral("stopRecord")).ok);
        QVERIFY(RecordedWav::read(first).sizesMatch());
    }

    void cancelDeletesTheFileAndIdleCallsDoNothing()
    {
        auto qt = std::make_unique<QtAudioDevice>();
        QtAudioDevice *d = qt.get();
        ServedChannel served(std::move(qt));
        const QString out = path(QStringLiteral("cancelled.wav"));
        QVERIFY(call(served.channel, QStringLiteral("startRecord"), recordArgs(out)).ok);
        QTRY_VERIFY_WITH_TIMEOUT(d->recordedBytes() > 0, 5000);
        QVERIFY(call(served.channel, QStringLiteral("cancelRecord")).ok);
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(!d->isRecording());
        QVERIFY(call(served.channel, QStringLiteral("cancelRecord")).ok);
        QVERIFY(call(served.channel, QStringLiteral("stopRecord")).ok);
        // Asked directly, since through the channel a stop that saved and one that found nothing
        // both answer ok.
        QCOMPARE(d->stopRecord(), RecordStop::idle);
        // The window's last step cancels a recording that still runs.
        QVERIFY(call(served.channel, QStringLiteral("startRecord"), recordArgs(out)).ok);
        served.handler->shutdown();
        QVERIFY(!d->isRecording());
        QVERIFY(!QFileInfo::exists(out));
    }

    // A file that cannot take the header at the stop (a pipe cannot seek back to it) fails the
    // stop with a message of its own; the recording has stopped all the same.
    void aHeaderThatCannotBeWrittenFailsTheStop()
    {
        const QString out = path(QStringLiteral("pipe.wav"));
        const QByteArray native = QFile::encodeName(out);
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        // Opened first and without blocking: a pipe's read end then opens at once, while opening
        // the write end would wait until a reader exists. Nothing is ever read from it.
        const int reader = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        auto qt = std::make_unique<QtAudioDevice>();
        QtAudioDevice *d = qt.get();
        ServedChannel served(std::move(qt));
        QVERIFY(call(served.channel, QStringLiteral("startRecord"), recordArgs(out)).ok);
        QTRY_VERIFY_WITH_TIMEOUT(d->recordedBytes() > 0, 5000);
        const AudioAnswer stopped = call(served.channel, QStringLiteral("stopRecord"));
        ::close(reader);
        QCOMPARE(stopped.code, QStringLiteral("record_failed"));
        QCOMPARE(stopped.message, QStringLiteral("录音文件写入失败"));
        QVERIFY(!d->isRecording());
        // The failed stop has ended the recording, so the next one finds nothing to do and does
        // not repeat the error.
        QVERIFY(call(served.channel, QStringLiteral("stopRecord")).ok);
    }

    // The channel plays espeak-ng's stream (whose sizes are wrong) to its end; the microphone,
    // which hears the sink, records it.
    void playsAWavToItsEnd()
    {
        auto qt = std::make_unique<QtAudioDevice>();
        QtAudioDevice *d = qt.get();
        ServedChannel served(std::move(qt));
        const QString played = path(QStringLiteral("played.wav"));
        // Plays a copy, because the repair is made in the played file itself and the last two
        // checks need a file whose sizes started out wrong.
        QVERIFY(QFile::copy(m_speech, played));
        const QString heard = path(QStringLiteral("heard.wav"));
        QVERIFY(call(served.channel, QStringLiteral("startRecord"), recordArgs(heard)).ok);
        QSignalSpy finished(d, &QtAudioDevice::playbackFinished);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(call(served.channel, QStringLiteral("playWav"), played).ok);
        QVERIFY(d->isPlaying());
        QVERIFY(finished.wait(int(m_speechMs) + 10000));
        // An early end would mean the sound was cut short; 300 ms are allowed for inexact timing.
        QVERIFY2(elapsed.elapsed() >= m_speechMs - 300, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!d->isPlaying());
        QVERIFY(call(served.channel, QStringLiteral("stopRecord")).ok);
        QVERIFY2(RecordedWav::read(heard).rms > 0.02, qPrintable(QString::number(RecordedWav::read(heard).rms)));
        // The file was mended before it played: both sizes now match its length.
        QFile f(played);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        // Bytes 4 to 7 hold the RIFF size, which leaves out the first 8 bytes, and bytes 40 to 43
        // the data size, which leaves out the 44-byte header.
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData() + 4)), quint32(b.size() - 8));
        QCOMPARE(qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData() + 40)), quint32(b.size() - 44));
    }

    void aNewSoundReplacesTheOldAndStopEndsIt()
    {
        auto qt = std::make_unique<QtAudioDevice>();
        QtAudioDevice *d = qt.get();
        ServedChannel served(std::move(qt));
        QSignalSpy finished(d, &QtAudioDevice::playbackFinished);
        QVERIFY(call(served.channel, QStringLiteral("playWav"), m_speech).ok);
        const QString shortSound = path(QStringLiteral("short.wav"));
        QFile f(shortSound);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wavBytes(36 + 3200, 3200, 3200)); // 100 ms
        f.close();
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(call(served.channel, QStringLiteral("playWav"), shortSound).ok);
        QVERIFY(finished.wait(5000));
        QVERIFY2(elapsed.elapsed() < m_speechMs / 2, qPrintable(QString::number(elapsed.elapsed())));
        // The long sound that was replaced must not report an end of its own: one signal for two
        // playWav calls.
        QCOMPARE(finished.count(), 1);

        QVERIFY(call(served.channel, QStringLiteral("playWav"), m_speech).ok);
        QVERIFY(call(served.channel, QStringLiteral("stop")).ok);
        QVERIFY(!d->isPlaying());
        // A sound ended by stop does not report playbackFinished, which is kept for one that plays
        // out; 300 ms is the time allowed for a stray signal.
        QVERIFY(!finished.wait(300));
    }

    // The main window serves the channel; closing it stops the sound and deletes the recording.
    void closingTheMainWindowEndsSoundAndRecording()
    {
        HostWindow window({});
        const MethodChannel app(window.messenger(), QString::fromLatin1(kAudioChannel));
        const QString out = path(QStringLiteral("closing.wav"));
        QVERIFY(call(app, QStringLiteral("startRecord"), recordArgs(out)).ok);
        QVERIFY(call(app, QStringLiteral("playWav"), m_speech).ok);
        const QStringList inputs{QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")};
        // Waits until the server lists a playing stream; without this the empty list at the end
        // would prove nothing. A failed query counts as empty here, so the wait goes on.
        QTRY_VERIFY_WITH_TIMEOUT(!m_pulse->pactl(inputs).value_or(QByteArray()).trimmed().isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 44, 5000);
        window.destroyHost();
        // The file must be gone as soon as destroyHost returns, whereas the server may need a
        // moment to drop the stream.
        QVERIFY(!QFileInfo::exists(out));
        // Here a failed query reads as "?", so it cannot pass for an empty list.
        QTRY_VERIFY_WITH_TIMEOUT(m_pulse->pactl(inputs).value_or(QByteArray("?")).trimmed().isEmpty(), 5000);
    }

    void playFailures_data()
    {
        QTest::addColumn<QByteArray>("contents"); // null: no file at all
        QTest::newRow("no such file") << QByteArray();
        QTest::newRow("not a WAV file") << QByteArray("just some text, no sound in here at all, none at all");
        // A complete header with correct sizes, so the lack of samples alone must fail it.
        QTest::newRow("a WAV file without samples") << wavBytes(36, 0, 0);
        QByteArray compressed = wavBytes(0, 0, 100);
        // Byte 20 is the low byte of the format tag: it follows 12 bytes of RIFF header and 8 of
        // the fmt chunk's.
        compressed[20] = 0x55; // MPEG layer 3
        QTest::newRow("not PCM") << compressed;
    }

    void playFailures()
    {
        QFETCH(QByteArray, contents);
        ServedChannel served(std::make_unique<QtAudioDevice>());
        // The row's name in the path keeps the missing-file row from finding a file left by
        // another.
        const QString p = path(QStringLiteral("bad-%1.wav").arg(QTest::currentDataTag()));
        if (!contents.isNull()) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        QCOMPARE(call(served.channel, QStringLiteral("playWav"), p).code, QStringLiteral("play_failed"));
    }

    void recordFailsWhereNoFileCanBeWritten()
    {
        ServedChannel served(std::make_unique<QtAudioDevice>());
        // startRecord does not create the missing folders, so the file cannot be opened.
        const AudioAnswer a = call(served.channel, QStringLiteral("startRecord"), recordArgs(path(QStringLiteral("no/such/folder/r.wav"))));
        QCOMPARE(a.code, QStringLiteral("record_failed"));
    }
};

QTEST_MAIN(TestAudioChannel)
#include "test_audio_channel.moc"
