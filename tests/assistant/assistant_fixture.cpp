/*
 * Stands in for the assistant's server and its host audio, so that a test can drive the client,
 * settings, audio companion and controller without either. The desk's routes read the desk's
 * fields when a request arrives, so a test may change an answer up to that point. The audio
 * handler logs each call, then acts on the path that the last successful start left. The rig
 * builds its parts in the order they depend on each other and takes the controller down first. The
 * handlers capture `this`, so a desk, host or rig must stay at its address while in use.
 */
#include "assistant_fixture.h"

#include "../core/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTimer>
#include <QtEndian>
#include <QCoro/QCoroTimer>

#include <cmath>

// Gives interleaved little-endian 16-bit frames, the tone between two equal quiet stretches. At
// 16000 Hz, `quietMs` 100 and `loudMs` 300 make 1600 + 4800 + 1600 = 8000 frames, or 16000 bytes
// in mono.
QByteArray toneSamples(int quietMs, int loudMs, double amplitude, int rate, int channels)
{
    const int quiet = rate * quietMs / 1000;
    const int loud = rate * loudMs / 1000;
    const int total = 2 * quiet + loud;
    QByteArray out(total * channels * 2, Qt::Uninitialized);
    for (int i = 0; i < total; ++i) {
        // The hiss is computed from `i`, not drawn at random, and stays within 20/32768 of zero,
        // so two calls give equal bytes and a test can compare recordings.
        const bool inTone = i >= quiet && i < quiet + loud;
        // The quiet part is a faint hiss, as a real room gives.
        const double v = inTone ? amplitude * std::sin(2 * M_PI * 440.0 * i / rate) : ((i * 7919) % 41 - 20) / 32768.0;
        for (int c = 0; c < channels; ++c)
            qToLittleEndian<qint16>(static_cast<qint16>(std::lround(v * 32767)), out.data() + (i * channels + c) * 2);
    }
    return out;
}

// The header is written for 16 kHz, mono and 16 bits, so the samples must come from the default
// rate and channel count of `toneSamples`.
QByteArray toneWav(int quietMs, int loudMs)
{
    QByteArray samples = toneSamples(quietMs, loudMs);
    QByteArray out("RIFF");
    auto u32 = [&out](quint32 v) { char b[4]; qToLittleEndian<quint32>(v, b); out.append(b, 4); };
    auto u16 = [&out](quint16 v) { char b[2]; qToLittleEndian<quint16>(v, b); out.append(b, 2); };
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes minus 8 is 36, plus the
    // samples.
    u32(static_cast<quint32>(samples.size() + 36));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.append("data");
    u32(static_cast<quint32>(samples.size()));
    return out + samples;
}

AssistantDesk::AssistantDesk()
{
    server.listen();
    // A queued answer is used up by one request. With the queue empty the desk echoes the text
    // under session `s-1`, so a test that queues nothing still gets a valid turn.
    server.on("POST", QStringLiteral("/assistant/message"), [this](const RecordedRequest &request) {
        if (!turns.empty()) {
            FakeResponse r = turns.front();
            turns.pop_front();
            return r;
        }
        const std::string text = request.json().value("text", "");
        return FakeResponse::data(Json{{"reply", "收到：" + text}, {"session_id", "s-1"}, {"session", Json{{"stage", ""}}}});
    });
    server.on("POST", QStringLiteral("/assistant/confirm"), [this](const RecordedRequest &) {
        if (!confirms.empty()) {
            FakeResponse r = confirms.front();
            confirms.pop_front();
            return r;
        }
        return FakeResponse::data(Json{{"reply", "已完成"}, {"session", Json{{"stage", "done"}}}});
    });
    server.on("POST", QStringLiteral("/assistant/session/close"),
              [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
    server.on("GET", QStringLiteral("/assistant/session"), [this](const RecordedRequest &request) {
        const std::string id = request.queryValue(QStringLiteral("session_id")).toStdString();
        if (!id.empty() && sessionsById.contains(id))
            return FakeResponse::data(sessionsById[id]);
        return FakeResponse::data(restored);
    });
    server.on("GET", QStringLiteral("/assistant/sessions"),
              [this](const RecordedRequest &) { return FakeResponse::data(sessions); });
    server.on("POST", QStringLiteral("/assistant/transcribe"), [this](const RecordedRequest &) {
        return FakeResponse::data(Json{{"text", transcript.toStdString()}});
    });
    // The delay is taken when the request arrives, so `ttsDelays` of {500, 0} makes the first
    // synthesis answer after the second.
    server.on("POST", QStringLiteral("/assistant/tts"), [this](const RecordedRequest &) {
        int delay = ttsDelayMs;
        if (!ttsDelays.empty()) {
            delay = ttsDelays.front();
            ttsDelays.pop_front();
        }
        return FakeResponse::raw(toneWav(100, 300), 200, "audio/wav").after(delay);
    });
    server.on("GET", QStringLiteral("/assistant/tts/voices"),
              [this](const RecordedRequest &) { return FakeResponse::data(voices); });
}

void AssistantDesk::reply(const Json &data, int delayMs)
{
    turns.push_back(FakeResponse::data(data).after(delayMs));
}

namespace {

QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    auto fired = qCoro(timer).waitForTimeout();
    co_await fired;
}

} // namespace

FakeAudioHost::FakeAudioHost()
{
    messenger.setHandler(QString::fromLatin1(kAudioChannelName), [this](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
        // Logged before anything is awaited or refused, so a delayed or failing call shows up at
        // once.
        calls.append({method, arguments});
        if (method == QLatin1String("listRecordDevices")) {
            QVariantList names;
            for (const QString &d : devices)
                names << d;
            co_return MethodResult::success(names);
        }
        if (method == QLatin1String("startRecord")) {
            // The wait comes before `recordingPath` is set. A `cancelRecord` that arrives
            // meanwhile finds no path and removes nothing, and the file is still made afterwards.
            if (startDelayMs > 0) {
                auto wait = pause(startDelayMs);
                co_await wait;
            }
            const QVariantMap map = arguments.toMap();
            const qint64 device = map.value(QStringLiteral("device"), -1).toLongLong();
            if (const auto failing = startErrors.constFind(device); failing != startErrors.constEnd())
                co_return MethodResult::error(failing->code(), failing->message(), failing->details());
            recordingPath = map.value(QStringLiteral("path")).toString();
            QFile file(recordingPath);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(44, '\0'));
            co_return MethodResult::success();
        }
        if (method == QLatin1String("stopRecord")) {
            if (!recordingPath.isEmpty()) {
                QFile file(recordingPath);
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(recording);
            }
            recordingPath.clear();
            co_return MethodResult::success();
        }
        if (method == QLatin1String("cancelRecord")) {
            if (!recordingPath.isEmpty())
                QFile::remove(recordingPath);
            recordingPath.clear();
            co_return MethodResult::success();
        }
        if (method == QLatin1String("playWav")) {
            const QString path = arguments.toString();
            played << path;
            QFile file(path);
            // Read now because the caller may delete the file later; an unreadable file adds an
            // empty entry, which keeps `playedBytes` in step with `played`.
            playedBytes << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
            co_return MethodResult::success();
        }
        if (method == QLatin1String("stop"))
            co_return MethodResult::success();
        co_return MethodResult::notImplemented();
    });
}

QStringList FakeAudioHost::methods() const
{
    QStringList out;
    for (const auto &call : calls)
        out << call.first;
    return out;
}

// Pass false to prepare `desk` first and call `makeController` later, since a new controller looks
// at the server's conversation straight away.
AssistantRig::AssistantRig(bool withController)
{
    store = BoxKVStore::open(home->documents());
    client = std::make_unique<ApiClient>(desk.server.apiBase(), nullptr, [] { return QString(); });
    settings = std::make_unique<AssistantSettings>(store.get());
    audio = std::make_unique<AssistantAudio>(&host.messenger);
    if (withController)
        makeController();
}

AssistantRig::~AssistantRig()
{
    // `toasts`, `answers` and `questions` are declared after `controller` and so would be
    // destroyed before it, while its prompts still refer to them.
    controller.reset();
}

AssistantApi AssistantRig::api() const
{
    ApiClient *c = client.get();
    return AssistantApi([c] { return c; });
}

void AssistantRig::makeController()
{
    controller = std::make_unique<AssistantController>(api(), *audio, *settings);
    AssistantPrompts prompts;
    prompts.toast = [this](QString text) { toasts << text; };
    prompts.confirm = [this](QString title, QString message, QString, bool) -> QCoro::Task<bool> {
        questions << title + QStringLiteral("|") + message;
        bool answer = false;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    };
    controller->setPrompts(std::move(prompts));
    // The controller looks at the server's conversation right after it is made; tests start from there.
    const int before = desk.server.count(QStringLiteral("/assistant/session"));
    QDeadlineTimer deadline(5000);
    // Both conditions count: the request alone may still await its answer, and the flag alone
    // could be read before the look has begun. After 5 seconds the loop gives up without failing.
    while (!deadline.hasExpired() &&
           (desk.server.count(QStringLiteral("/assistant/session")) == before || controller->sessionLoadInFlight()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void run(QCoro::Task<> task)
{
    runTask(std::move(task));
}
