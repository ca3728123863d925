// Push-to-talk's byte helpers over real WAV bytes: reading the format, writing the header,
// cutting the silence around an utterance, and the cashier's text of a failed recording start.
#include "assistant/assistant_wav.h"
#include "assistant_fixture.h"
#include "embedding/method_channel.h"

#include <QtEndian>
#include <QTest>

namespace {

// Lays the value out low byte first whatever the host's byte order, as RIFF fields need:
// u32le(320) gives the bytes 40 01 00 00 in hex.
QByteArray u32le(quint32 v)
{
    // The buffer must already hold four bytes, as qToLittleEndian writes into it and does not grow
    // it.
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// The 16-bit counterpart, used for the narrow fields of the format chunk and for single samples.
QByteArray u16le(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(v, b.data());
    return b;
}

// Makes a 24-byte format chunk: an 8-byte chunk header and 16 bytes of fields. The format tag is 1
// (PCM), and the byte rate and frame size are worked out from the arguments, so 16000 Hz mono at
// 16 bits gives 32000 bytes a second and 2 bytes a frame. Nothing is validated, which lets a row
// ask for 0 channels.
QByteArray fmtChunk(int channels, quint32 rate, int bits)
{
    return QByteArray("fmt ") + u32le(16) + u16le(1) + u16le(static_cast<quint16>(channels)) + u32le(rate) +
           u32le(rate * channels * bits / 8) + u16le(static_cast<quint16>(channels * bits / 8)) +
           u16le(static_cast<quint16>(bits));
}

// A RIFF file from its chunks (the RIFF size is not checked by the reader).
QByteArray riff(const QByteArray &chunks)
{
    // The size field covers what follows it, so it is the chunks plus the 4 bytes of "WAVE". For
    // the "plain" row that is 24 + 8 + 320 + 4 = 356.
    return QByteArray("RIFF") + u32le(static_cast<quint32>(chunks.size() + 4)) + QByteArray("WAVE") + chunks;
}

} // namespace

// Each table-driven test takes its rows from the function of the same name ending in _data. Inputs
// come from two sources: fmtChunk() and riff() assemble odd or broken files by hand, while
// buildWav(), itself under test, makes the well-formed ones.
class TestAssistantWav : public QObject {
    Q_OBJECT
private slots:
    // Checks the header field by field at its fixed offsets, then feeds it back to parseWavInfo(),
    // so that writer and reader cannot agree on a layout that is wrong.
    void buildWavHeader()
    {
        // 8 kHz stereo keeps the rate, the frame size and the channel count distinct, so that
        // swapped fields would show.
        const QByteArray samples = toneSamples(0, 100, 0.5, 8000, 2);
        const QByteArray wav = buildWav(16, 2, samples, 8000);
        QCOMPARE(wav.size(), 44 + samples.size());
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The 36 bytes are "WAVE" (4), the format chunk (24) and the data chunk's header (8). The
        // 8 bytes of "RIFF" and the size field itself are not counted.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(samples.size() + 36));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 16), 16u);
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(2));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), 8000u);
        // Byte rate: 8000 frames of 2 channels of 2 bytes.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 28), 32000u);
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 32), quint16(4));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(samples.size()));
        QCOMPARE(wav.mid(44), samples);
        // And it reads back as written.
        const auto info = parseWavInfo(wav);
        QVERIFY(info);
        // The extra parentheses keep the commas inside the braces from being read by the
        // preprocessor as further macro arguments.
        QCOMPARE(*info, (WavInfo{2, 8000, 16, 44, samples.size()}));
    }

    // Rows with found set to false fill the other columns with zeros, which the test does not
    // read.
    void parseWavInfoCases_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        // 320 bytes, or 160 mono 16-bit frames. The rows that fall back to the end of the file
        // expect this length.
        const QByteArray data = QByteArray(320, '\x01');
        QTest::newRow("plain") << riff(fmtChunk(1, 16000, 16) + "data" + u32le(320) + data) << true << 1 << 16 << qint64(44)
                               << qint64(320);
        // A chunk of odd size is followed by a pad byte that its size does not count. The samples
        // start at 12 + (8 + 5 + 1) + 24 + 8 = 58; a reader that ignored the pad would look for
        // the next chunk one byte early.
        QTest::newRow("list chunk before fmt, odd size padded")
            << riff(QByteArray("LIST") + u32le(5) + "abcde" + '\0' + fmtChunk(1, 16000, 16) + "data" + u32le(320) + data)
            << true << 1 << 16 << qint64(58) << qint64(320);
        QTest::newRow("data size 0 (a stream) reads to the end")
            << riff(fmtChunk(1, 16000, 16) + "data" + u32le(0) + data) << true << 1 << 16 << qint64(44) << qint64(320);
        // The length is cut to the 320 bytes present. It is not rounded to whole frames: 24-bit
        // stereo has 6-byte frames, and 320 is not a multiple of 6.
        QTest::newRow("data size beyond the file reads to the end")
            << riff(fmtChunk(2, 44100, 24) + "data" + u32le(99999) + data) << true << 2 << 24 << qint64(44) << qint64(320);
        QTest::newRow("no data chunk") << riff(fmtChunk(1, 16000, 16)) << false << 0 << 0 << qint64(0) << qint64(0);
        // Unlike the stream row, nothing follows the zero size, so reading to the end yields no
        // samples and the file is refused.
        QTest::newRow("empty data") << riff(fmtChunk(1, 16000, 16) + "data" + u32le(0)) << false << 0 << 0 << qint64(0)
                                    << qint64(0);
        QTest::newRow("no channels") << riff(fmtChunk(0, 16000, 16) + "data" + u32le(320) + data) << false << 0 << 0
                                     << qint64(0) << qint64(0);
        // The format chunk is there but comes too late: the data chunk is met while the sample
        // layout is still unknown.
        QTest::newRow("data before any format") << riff(QByteArray("data") + u32le(320) + data + fmtChunk(1, 16000, 16))
                                                << false << 0 << 0 << qint64(0) << qint64(0);
        // 64 bytes long, so it is the tag that gets it refused and not its length.
        QTest::newRow("not RIFF") << QByteArray("RIFX") + QByteArray(60, '\0') << false << 0 << 0 << qint64(0) << qint64(0);
        QTest::newRow("not WAVE") << QByteArray("RIFF") + u32le(4) + "AVI " + QByteArray(40, '\0') << false << 0 << 0
                                  << qint64(0) << qint64(0);
        QTest::newRow("too short") << QByteArray("RIF") << false << 0 << 0 << qint64(0) << qint64(0);
    }
    void parseWavInfoCases()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, found);
        const std::optional<WavInfo> info = parseWavInfo(bytes);
        QCOMPARE(info.has_value(), found);
        // Without a result there is nothing to compare, and info must not be dereferenced.
        if (!found)
            return;
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QCOMPARE(info->channels, channels);
        QCOMPARE(info->bitsPerSample, bits);
        QCOMPARE(info->dataOffset, offset);
        QCOMPARE(info->dataLength, length);
    }

    void readFourCCAndRms()
    {
        QCOMPARE(readFourCC("RIFFxx", 0), QStringLiteral("RIFF"));
        // Only three characters are left from offset 1, so the result is empty and not a shortened
        // tag.
        QCOMPARE(readFourCC("RIFF", 1), QString());
        // A full-scale square wave has an RMS of (almost) 1; silence 0; no frames 0.
        QByteArray square;
        // Alternates 32767 and -32768, the two ends of the 16-bit range. The positive end falls
        // just short of full scale, hence the tolerance below.
        for (int i = 0; i < 100; ++i)
            square += u16le(i % 2 ? 0x8000 : 0x7FFF);
        QVERIFY(qAbs(windowRms(square, 0, 0, 100, 1) - 1.0) < 1e-4);
        QCOMPARE(windowRms(QByteArray(200, '\0'), 0, 0, 100, 1), 0.0);
        // A window of no frames must give 0 and not divide by its frame count.
        QCOMPARE(windowRms(square, 0, 0, 0, 1), 0.0);
        // Both separators occur in one path, and the name starts after the last of either kind.
        QCOMPARE(fileNameOf(QStringLiteral("C:\\tmp\\a/assistant-voice-1.wav")), QStringLiteral("assistant-voice-1.wav"));
        QCOMPARE(fileNameOf(QStringLiteral("plain.wav")), QStringLiteral("plain.wav"));
    }

    // A keptFrames of -1 marks input that must come back byte for byte, with nothing cut.
    void trimSilenceCases_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<qint64>("cutMs");
        QTest::addColumn<qint64>("keptFrames");
        // quiet and loud are milliseconds, with the quiet stretch on both sides of the tone:
        // wavOf(1000, 1000) lasts 3 s. At 16 kHz the kept 1.34 s are 21440 frames, and 3000 - 1340
        // = 1660 ms are cut.
        const auto wavOf = [](int quiet, int loud, int rate = 16000, int channels = 1, double amp = 0.5) {
            return buildWav(16, channels, toneSamples(quiet, loud, amp, rate, channels), rate);
        };
        // 1 s of speech in 3 s: one window and 150 ms kept on each side, so 1.34 s.
        QTest::newRow("speech in the middle") << wavOf(1000, 1000) << qint64(1660) << qint64(21440);
        // The same times as above, so the same cut; at half the rate the frames halve to 10720.
        // Counting samples in place of frames would double them.
        QTest::newRow("stereo at 8 kHz") << wavOf(1000, 1000, 8000, 2) << qint64(1660) << qint64(10720);
        QTest::newRow("500 ms is sent as it is") << wavOf(100, 300) << qint64(0) << qint64(-1);
        QTest::newRow("loud throughout") << wavOf(0, 3000) << qint64(0) << qint64(-1);
        // A click at the very start keeps only 190 ms, too little to be speech.
        QTest::newRow("kept span under 300 ms")
            << buildWav(16, 1, toneSamples(0, 20) + toneSamples(1490, 0), 16000) << qint64(0) << qint64(-1);
        QTest::newRow("silence only") << wavOf(1000, 0) << qint64(0) << qint64(-1);
        // 48000 one-byte samples are 3 s, long enough to trim, so it is the sample width that
        // leaves the file alone. The 24-bit row is 3 s long as well.
        QTest::newRow("8-bit samples") << buildWav(8, 1, QByteArray(48000, '\x80'), 16000) << qint64(0) << qint64(-1);
        QTest::newRow("24-bit samples") << buildWav(24, 1, QByteArray(144000, '\0'), 16000) << qint64(0) << qint64(-1);
        QTest::newRow("not a WAV file") << QByteArray(5000, 'x') << qint64(0) << qint64(-1);
        QTest::newRow("shorter than a header") << QByteArray("RIFF") << qint64(0) << qint64(-1);
    }
    void trimSilenceCases()
    {
        QFETCH(QByteArray, wav);
        QFETCH(qint64, cutMs);
        QFETCH(qint64, keptFrames);
        const TrimResult result = trimSilence(wav);
        QCOMPARE(result.cutMs, cutMs);
        if (keptFrames < 0) {
            QCOMPARE(result.wav, wav);
            return;
        }
        const auto before = parseWavInfo(wav);
        const auto after = parseWavInfo(result.wav);
        QVERIFY(after);
        QCOMPARE(after->dataOffset, qint64(44)); // always the plain header
        QCOMPARE(after->sampleRate, before->sampleRate);
        QCOMPARE(after->channels, before->channels);
        const qint64 frameSize = before->channels * 2;
        // Lengths are compared in frames, so mono and stereo rows share one column.
        QCOMPARE(after->dataLength / frameSize, keptFrames);
        // The kept bytes are the very samples of the input from the start frame on.
        const qint64 start = (before->dataLength / frameSize - keptFrames) / 2;
        QCOMPARE(result.wav.mid(44), wav.mid(before->dataOffset + start * frameSize, keptFrames * frameSize));
    }

    // The output is rebuilt from the samples with a plain 44-byte header, so a LIST chunk in the
    // input does not survive. The cut is the same 1660 ms as without it.
    void trimDropsOtherChunks()
    {
        const QByteArray samples = toneSamples(1000, 1000);
        const QByteArray wav = riff(QByteArray("LIST") + u32le(4) + "INFO" + fmtChunk(1, 16000, 16) + "data" +
                                    u32le(static_cast<quint32>(samples.size())) + samples);
        const TrimResult result = trimSilence(wav);
        QCOMPARE(result.cutMs, qint64(1660));
        QCOMPARE(result.wav.size(), 44 + 21440 * 2);
        QVERIFY(!result.wav.contains("LIST"));
    }

    // The expected text and the missing flag are checked together: the flag is set in the rows
    // about an absent device and clear in the others.
    void mapMicErrorCases_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("missing");
        const QString notFound = QStringLiteral("没找到录音设备：麦克风可能没插好，或者被拔掉了");
        const QString denied = QStringLiteral("麦克风权限被拒绝，请在系统设置里允许本应用访问麦克风");
        const QString busy = QStringLiteral("麦克风被其他程序占用了，关掉后再试");
        const QString other = QStringLiteral("录音启动失败，请检查麦克风连接后重试");
        const QString hostText = QStringLiteral("录音启动失败：请检查麦克风是否可用、是否被其他程序占用");
        // This text also speaks of a microphone in use by another program, yet it is passed on
        // whole: Chinese text from the host goes before the keyword matching.
        QTest::newRow("host's Chinese text stands") << "record_failed" << hostText << "" << hostText << false;
        QTest::newRow("Chinese text naming a missing device")
            << "record_failed" << QStringLiteral("未检测到麦克风") << "" << QStringLiteral("未检测到麦克风") << true;
        QTest::newRow("english missing device") << "record_failed" << "No input device available" << "" << notFound << true;
        // Neither the code nor the message says anything here, so the details have to be searched
        // too.
        QTest::newRow("missing device in the details") << "x" << "failed" << "default input device gone" << notFound << true;
        QTest::newRow("permission in any case") << "record_failed" << "PerMission refused" << "" << denied << false;
        // Here the code alone carries the reason.
        QTest::newRow("denied code") << "access_denied" << "no" << "" << denied << false;
        QTest::newRow("busy") << "record_failed" << "Device busy" << "" << busy << false;
        QTest::newRow("exclusive") << "record_failed" << "opened in exclusive mode" << "" << busy << false;
        QTest::newRow("anything else") << "record_failed" << "boom" << "" << other << false;
    }
    void mapMicErrorCases()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(QString, expected);
        QFETCH(bool, missing);
        // The mapper takes an exception_ptr, so the error is wrapped without being thrown. Empty
        // details become an invalid QVariant, as from an error that has none.
        const MicError mapped = mapMicError(std::make_exception_ptr(
            MethodError(code, message, details.isEmpty() ? QVariant() : QVariant(details))));
        QCOMPARE(mapped.message(), expected);
        QCOMPARE(mapped.deviceMissing(), missing);
    }

    void mapMicErrorOfOtherErrors()
    {
        // Already mapped errors pass unchanged; plain errors are read by their text.
        const MicError own = mapMicError(std::make_exception_ptr(MicError(QStringLiteral("自己的"), true)));
        // The text and the flag were chosen to match no keyword rule, so they can only come from
        // the original error.
        QCOMPARE(own.message(), QStringLiteral("自己的"));
        QVERIFY(own.deviceMissing());
        const MicError plain = mapMicError(std::make_exception_ptr(std::runtime_error("Operation not permitted")));
        QCOMPARE(plain.message(), QStringLiteral("麦克风权限被拒绝，请在系统设置里允许本应用访问麦克风"));
        // A plain error's Chinese text is not taken as the message: only the host's texts are.
        const MicError chinese = mapMicError(std::make_exception_ptr(std::runtime_error("设备故障")));
        QCOMPARE(chinese.message(), QStringLiteral("录音启动失败，请检查麦克风连接后重试"));
        // A letter outside ASCII is not enough to count as Chinese.
        QVERIFY(!containsChinese(QStringLiteral("abc ü")));
        QVERIFY(containsChinese(QStringLiteral("a中")));
    }
};

// Byte and text helpers need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestAssistantWav)
#include "test_assistant_wav.moc"
