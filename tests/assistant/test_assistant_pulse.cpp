// Push-to-talk end to end on a PulseAudio server of the test's own: the host's audio channel
// records espeak-ng's speech played into the null sink, the trimmed WAV is posted to the
// transcription endpoint of the fake server, the text becomes a turn, and the spoken reply is
// played into the sink.
#include "assistant/assistant_wav.h"
#include "assistant_fixture.h"
#include "core/folders.h"
#include "host/channels/audio_channel.h"
#include "host/platform/linux/audio_device.h"
#include "testkit/pulse_server.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TestAssistantPulse : public QObject {
    Q_OBJECT
    std::unique_ptr<PrivatePulseServer> m_pulse;

private slots:
    void initTestCase()
    {
        // Before anything opens Qt Multimedia: it connects to the sound server once per process.
        m_pulse = std::make_unique<PrivatePulseServer>();
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->error()));
    }

    void cleanupTestCase() { m_pulse.reset(); }

    void speakRecordTranscribeAndHearTheReply()
    {
        TempHome home;
        std::unique_ptr<KVStore> store = BoxKVStore::open(home.documents());
        AssistantDesk desk;
        QByteArray posted;
        desk.server.on("POST", QStringLiteral("/assistant/transcribe"), [&](const RecordedRequest &request) {
            for (const fake::FormPart &part : request.formParts())
                if (part.name == QLatin1String("file"))
                    posted = part.body;
            return FakeResponse::data(Json{{"text", "帮张女士收衣"}});
        });
        desk.reply(Json{{"reply", "好的，张女士的衣物，请说件数。"}, {"session_id", "s-1"}, {"session", Json{{"stage", "collect"}}}});

        Messenger messenger;
        auto owned = std::make_unique<QtAudioDevice>();
        QtAudioDevice *device = owned.get();
        auto handler = std::make_shared<AudioChannelHandler>(std::move(owned));
        MethodChannel(messenger, QString::fromLatin1(kAudioChannelName))
            .setMethodCallHandler([handler](QString method, QVariant args) { return handler->handle(std::move(method), std::move(args)); });

        ApiClient client(desk.server.apiBase(), nullptr, [] { return QString(); });
        AssistantSettings settings(store.get());
        AssistantAudio audio(&messenger);
        AssistantController controller(AssistantApi([&client] { return &client; }), audio, settings);
        QStringList toasts;
        AssistantPrompts prompts;
        prompts.toast = [&toasts](QString text) { toasts << text; };
        controller.setPrompts(prompts);
        QTRY_COMPARE(desk.server.count(QStringLiteral("/assistant/session")), 1);

        // The sound server's microphones are listed; the one that hears the sink is chosen.
        std::vector<RecordDevice> devices;
        auto listing = [&]() -> QCoro::Task<> { devices = co_await controller.listMicDevices(); };
        run(listing());
        QString mic;
        for (const RecordDevice &d : devices)
            if (d.name == PrivatePulseServer::microphoneName())
                mic = d.id;
        QVERIFY2(!mic.isEmpty(), "the test microphone is not listed");
        settings.setMicDevice(mic);

        const QByteArray speech = SpeechWav(QStringLiteral("帮张女士收衣，一件白色羽绒服"));
        QVERIFY2(!speech.isEmpty(), "espeak-ng made no speech");
        const QString speechPath = home.temp() + QStringLiteral("/speech.wav");
        {
            QFile f(speechPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(speech);
        }

        run(controller.togglePushToTalk());
        QCOMPARE(controller.state().voicePhase, AssistantVoicePhase::recording);
        QVERIFY(toasts.isEmpty());
        QVERIFY(device->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(device->recordedBytes() >= 6400, 5000); // some quiet before the words
        std::unique_ptr<QProcess> player = m_pulse->playIntoSink(speechPath);
        QVERIFY(player->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == QProcess::NotRunning, 15000);
        const quint32 afterSpeech = device->recordedBytes();
        QTRY_VERIFY_WITH_TIMEOUT(device->recordedBytes() >= afterSpeech + 9600, 5000); // and some after

        QSignalSpy played(device, &QtAudioDevice::playbackFinished);
        run(controller.togglePushToTalk());
        QCOMPARE(controller.state().voicePhase, AssistantVoicePhase::idle);
        QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join(QLatin1Char('|'))));

        // What was posted is the recording in the recording format, with its silence cut.
        QCOMPARE(desk.server.count(QStringLiteral("/assistant/transcribe")), 1);
        const std::optional<WavInfo> info = parseWavInfo(posted);
        QVERIFY(info);
        QCOMPARE(info->channels, 1);
        QCOMPARE(info->sampleRate, qint64(16000));
        QCOMPARE(info->bitsPerSample, 16);
        QCOMPARE(info->dataOffset, qint64(44));
        const std::optional<WavInfo> spoken = parseWavInfo(speech);
        QVERIFY(spoken);
        const double speechSeconds = double(speech.size() - spoken->dataOffset) / (spoken->sampleRate * 2);
        const double postedSeconds = double(info->dataLength) / 32000.0;
        QVERIFY2(postedSeconds > speechSeconds * 0.8, qPrintable(QString::number(postedSeconds)));
        const double level = windowRms(posted, info->dataOffset, 0, info->dataLength / 2, 1);
        QVERIFY2(level > 0.01, qPrintable(QString::number(level))); // the words were heard
        const QString recordingPath = QDir(privateScratchPath()).entryList({QStringLiteral("assistant-voice-*.wav")}).value(0);
        QFile recorded(privateScratchPath() + QLatin1Char('/') + recordingPath);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray whole = recorded.readAll();
        QCOMPARE(posted, trimSilence(whole).wav);
        QVERIFY(posted.size() <= whole.size());

        // The words became a turn and its reply is spoken into the sink.
        QTRY_VERIFY(!controller.state().busy);
        QCOMPARE(controller.state().messages.front().text, QStringLiteral("帮张女士收衣"));
        QCOMPARE(controller.state().messages.back().text, QStringLiteral("好的，张女士的衣物，请说件数。"));
        QTRY_COMPARE(desk.server.count(QStringLiteral("/assistant/tts")), 1);
        QVERIFY(played.wait(10000));
        QCOMPARE(played.size(), 1);
    }
};

QTEST_MAIN(TestAssistantPulse)
#include "test_assistant_pulse.moc"
