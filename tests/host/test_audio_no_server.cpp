// The Linux audio channel where no sound server answers (PULSE_SERVER points nowhere): no
// recording devices, recording and playback fail with the channel's codes, and a failed start
// leaves only its placeholder file.
#include "audio_test_support.h"

#include "host/channels/audio_channel.h"
#include "host/platform/linux/audio_device.h"

#include <QTemporaryDir>
#include <QTest>

class TestAudioNoServer : public QObject {
    Q_OBJECT
private slots:
    void everyDeviceCallFailsCleanly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Messenger messenger;
        MethodChannel channel(messenger, QStringLiteral("com.qiv.pos/audio"));
        auto handler = std::make_shared<AudioChannelHandler>(std::make_unique<QtAudioDevice>());
        // The callback and the test share the handler, which lets the test ask its device for the
        // recording state below.
        channel.setMethodCallHandler([handler](QString m, QVariant a) { return handler->handle(std::move(m), std::move(a)); });

        AudioAnswer a = call(channel, QStringLiteral("listRecordDevices"));
        QVERIFY(a.ok);
        QCOMPARE(a.value.toList(), QVariantList());

        const QString out = dir.filePath(QStringLiteral("r.wav"));
        a = call(channel, QStringLiteral("startRecord"), recordArgs(out, 0));
        QCOMPARE(a.code, QStringLiteral("record_failed"));
        QCOMPARE(a.message, QStringLiteral("录音启动失败：请检查麦克风是否可用、是否被其他程序占用"));
        // The placeholder is written before the start fails, so 44 zero bytes stay behind with
        // neither audio nor a real header after them.
        QFile placeholder(out);
        QVERIFY(placeholder.open(QIODevice::ReadOnly));
        QCOMPARE(placeholder.readAll(), QByteArray(44, '\0'));
        QVERIFY(!handler->device().isRecording());
        // The failed start left nothing running, so the stop answers ok as for an idle recorder.
        QVERIFY(call(channel, QStringLiteral("stopRecord")).ok);

        const QString sound = dir.filePath(QStringLiteral("s.wav"));
        QFile file(sound);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A correct header, so that the file itself gives no reason to fail: RIFF size 0x0c24 =
        // 3108 (3072 + 36), data size 0x0c00 = 3072, which is 96 ms at 16 kHz mono 16-bit. The
        // explicit 44 keeps the zero bytes from ending the literal.
        file.write(QByteArray("RIFF\x24\x0c\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\x0c\0\0", 44)
                   + QByteArray(3072, '\x20'));
        file.close();
        a = call(channel, QStringLiteral("playWav"), sound);
        QCOMPARE(a.code, QStringLiteral("play_failed"));
        QCOMPARE(a.message, QStringLiteral("音频播放失败，请检查系统音频设备"));
        QVERIFY(call(channel, QStringLiteral("stop")).ok);
    }
};

QTEST_GUILESS_MAIN(TestAudioNoServer)
#include "test_audio_no_server.moc"
