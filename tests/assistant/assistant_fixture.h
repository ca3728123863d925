#pragma once
// The assistant over a fake server and a fake audio host: a desk that answers the eight
// endpoints (turn replies queued by the test, or a default echo), a host handler on the audio
// channel that records every call and writes WAV files where asked, and a rig that builds the
// settings, audio companion and controller in a temporary home.

#include "assistant/assistant_audio.h"
#include "assistant/assistant_controller.h"
#include "assistant/assistant_settings.h"
#include "core/kv_store.h"
#include "embedding/method_channel.h"
#include "server/api_client.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

#include <deque>
#include <memory>

// 16 kHz mono 16-bit samples: `quietMs` of near-silence, `loudMs` of a 440 Hz tone, `quietMs`.
QByteArray toneSamples(int quietMs, int loudMs, double amplitude = 0.5, int rate = 16000, int channels = 1);
QByteArray toneWav(int quietMs, int loudMs);

struct AssistantDesk {
    FakeServer server;
    std::deque<FakeResponse> turns;     // answers of /assistant/message, in order
    std::deque<FakeResponse> confirms;  // answers of /assistant/confirm
    Json restored = Json{{"session_id", ""}, {"stage", ""}, {"messages", Json::array()}};
    Json sessionsById = Json::object(); // id -> restored session for /assistant/session?session_id=
    Json sessions = Json::array();
    Json voices = Json{{"voices", Json::array()}, {"default", ""}};
    QString transcript = QStringLiteral("帮张女士收衣");
    int ttsDelayMs = 0;
    std::deque<int> ttsDelays; // per request, before ttsDelayMs

    AssistantDesk();
    // A turn answer in the envelope.
    void reply(const Json &data, int delayMs = 0);
    QList<RecordedRequest> to(const char *route) const { return server.requestsTo(QString::fromLatin1(route)); }
};

struct FakeAudioHost {
    Messenger messenger;
    QList<QPair<QString, QVariant>> calls;
    QStringList devices;
    // "startRecord" fails with this error for these devices (-1 the default).
    QHash<qint64, MethodError> startErrors;
    QByteArray recording = toneWav(1000, 1000); // written at "stopRecord"
    int startDelayMs = 0;
    QString recordingPath;
    QStringList played; // paths given to "playWav"
    QList<QByteArray> playedBytes;

    FakeAudioHost();
    QStringList methods() const;
};

struct AssistantRig {
    std::unique_ptr<TempHome> home = std::make_unique<TempHome>();
    std::unique_ptr<KVStore> store;
    AssistantDesk desk;
    FakeAudioHost host;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<AssistantSettings> settings;
    std::unique_ptr<AssistantAudio> audio;
    std::unique_ptr<AssistantController> controller;
    QStringList toasts;
    std::deque<bool> answers; // of the confirmation questions, in order; none left: no
    QStringList questions;

    explicit AssistantRig(bool withController = true);
    ~AssistantRig();
    void makeController();
    AssistantApi api() const;
};

// Runs the task to its end.
void run(QCoro::Task<> task);
