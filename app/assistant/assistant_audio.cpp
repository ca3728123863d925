/*
 * Records speech into temporary WAV files and plays spoken replies by sending commands over the
 * host's audio channel. The bytes do not cross that channel: this side picks a path, and the host
 * writes or reads the file there. One path is remembered for the running recording and one for the
 * last speech file, and they decide what is returned or deleted later. Once released, the object
 * refuses new playback. Failures to stop or cancel are logged and swallowed, while failures to
 * start recording or to play reach the caller.
 */
#include "assistant/assistant_audio.h"

#include "assistant/assistant_wav.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "embedding/method_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

AssistantAudio::AssistantAudio(Messenger *messenger) : m_messenger(messenger) {}

// A missing host is reported as an unimplemented method, so callers handle it through the same
// catch blocks as a host that lacks the call.
QCoro::Task<QVariant> AssistantAudio::invoke(QString method, QVariant arguments) const
{
    if (!m_messenger)
        throw MethodNotImplemented(QString::fromLatin1(kAudioChannelName), method);
    MethodChannel channel(*m_messenger, QString::fromLatin1(kAudioChannelName));
    auto call = channel.invokeMethod(std::move(method), std::move(arguments));
    co_return co_await call;
}

// The name is the prefix plus the clock in milliseconds, for example assistant-tts-5000.wav at
// 5000 ms. The cleaning recognises files by these prefixes, so a new prefix must be added there
// too.
QString AssistantAudio::tempPath(const char *prefix) const
{
    return privateScratchPath() + QLatin1Char('/') + QString::fromLatin1(prefix) +
           QString::number(now().toMSecsSinceEpoch()) + QStringLiteral(".wav");
}

namespace {

void removeQuietly(const QString &path)
{
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

} // namespace

QCoro::Task<> AssistantAudio::startRecording(QString micId)
{
    cleanAssistantTempFiles();
    const QString path = tempPath("assistant-voice-");
    // Remembered before the host is asked, so a cancel that arrives while the start is pending
    // already knows which file to remove.
    m_recordingPath = path;
    bool ok = false;
    const int parsed = micId.toInt(&ok, 10);
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    // The host takes the device as a number: "2" becomes 2, while an empty or non-numeric id
    // becomes -1.
    arguments.insert(QStringLiteral("device"), ok ? parsed : -1);
    std::exception_ptr failure;
    try {
        auto call = invoke(QStringLiteral("startRecord"), arguments);
        co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    // The remembered path and a partly written file are undone before the error leaves, so a later
    // stop finds no clip from the failed start.
    if (failure) {
        m_recordingPath.reset();
        removeQuietly(path);
        throw mapMicError(failure);
    }
}

QCoro::Task<std::optional<RecordedClip>> AssistantAudio::stopRecording()
{
    // Taken and cleared before the first suspension, so a second stop during the wait gets no clip
    // instead of the same one twice.
    const std::optional<QString> path = m_recordingPath;
    m_recordingPath.reset();
    try {
        auto call = invoke(QStringLiteral("stopRecord"));
        co_await call;
    } catch (...) {
        // A failed stop does not end the method; if the file is there, it is still read.
        debugConsole(QStringLiteral("[assistant] 停止录音失败：") + exceptionText(std::current_exception()));
    }
    if (!path || path->isEmpty() || !QFile::exists(*path))
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QByteArray bytes = file.readAll();
    file.close();
    // Fewer than 1024 bytes is treated as no recording: 1023 bytes are deleted, 1024 are returned.
    // The file of a returned clip stays on disk until the cleaning removes it.
    if (bytes.size() < 1024) {
        removeQuietly(*path);
        co_return std::nullopt;
    }
    RecordedClip clip;
    clip.bytes = std::move(bytes);
    clip.fileName = fileNameOf(*path);
    co_return clip;
}

QCoro::Task<> AssistantAudio::cancelRecording()
{
    const std::optional<QString> path = m_recordingPath;
    m_recordingPath.reset();
    try {
        auto call = invoke(QStringLiteral("cancelRecord"));
        co_await call;
    } catch (...) {
        // The host may have no recording running; the file goes all the same.
        debugConsole(QStringLiteral("[assistant] 取消录音失败：") + exceptionText(std::current_exception()));
    }
    if (path)
        removeQuietly(*path);
}

QCoro::Task<> AssistantAudio::playSpeech(QByteArray wav)
{
    if (m_released)
        co_return;
    const QString path = tempPath("assistant-tts-");
    {
        QFile file(path);
        // The whole file must be written and flushed before the host opens it by path. An error
        // here is thrown before the current playback is stopped.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(wav) != wav.size() || !file.flush())
            throw std::runtime_error("语音文件写入失败");
        file.close();
    }
    // The old sound is stopped first, so that the host can let go of the previous file before it
    // is deleted below.
    auto stop = stopPlayback();
    co_await stop;
    const std::optional<QString> previous = m_lastSpeechPath;
    m_lastSpeechPath = path;
    // Two replies within the same millisecond get the same path; the comparison keeps the file
    // just written from being deleted.
    if (previous && *previous != path)
        removeQuietly(*previous);
    auto call = invoke(QStringLiteral("playWav"), path);
    co_await call;
}

QCoro::Task<> AssistantAudio::stopPlayback()
{
    try {
        auto call = invoke(QStringLiteral("stop"));
        co_await call;
    } catch (...) {
        // Nothing may be playing, or there is no host.
        debugConsole(QStringLiteral("[assistant] 停止播放失败：") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<std::vector<RecordDevice>> AssistantAudio::listRecordDevices()
{
    std::vector<RecordDevice> out;
    try {
        auto call = invoke(QStringLiteral("listRecordDevices"));
        const QVariant answer = co_await call;
        const QVariantList names = answer.toList();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString name = names.at(i).toString();
            // The id counts from 0 but the fallback name from 1, so a nameless first device has id
            // "0" and is shown as number 1.
            out.push_back({QString::number(i), name.isEmpty() ? QStringLiteral("设备 ") + QString::number(i + 1) : name});
        }
    } catch (...) {
        debugConsole(QStringLiteral("[assistant] 枚举录音设备失败：") + exceptionText(std::current_exception()));
        out.clear();
    }
    co_return out;
}

void AssistantAudio::cleanAssistantTempFiles()
{
    const QDateTime current = now();
    if (m_lastClean && m_lastClean->msecsTo(current) < 6LL * 3600 * 1000)
        return;
    // Set before the folder is examined, so a pass that finds no folder also counts and the next
    // one waits six hours.
    m_lastClean = current;
    const QString folder = privateScratchPath();
    if (folder.isEmpty())
        return;
    const QDateTime limit = current.addSecs(-3600);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QString name = fileNameOf(entry.filePath());
        if (!name.startsWith(QLatin1String("assistant-voice-")) && !name.startsWith(QLatin1String("assistant-tts-")))
            continue;
        // A file exactly one hour old is already removed. The age limit spares recent files, which
        // may still be recorded or played.
        if (entry.lastModified() <= limit)
            QFile::remove(entry.filePath());
    }
}

QCoro::Task<> AssistantAudio::release()
{
    // Set before the wait, so a playSpeech call that begins while the stop is pending returns at
    // once.
    m_released = true;
    auto stop = stopPlayback();
    co_await stop;
    if (m_lastSpeechPath) {
        removeQuietly(*m_lastSpeechPath);
        m_lastSpeechPath.reset();
    }
}

namespace {

// A free function, so that the waiting coroutine does not touch the audio object, which may be
// destroyed before the host answers.
QCoro::Task<> stopDetached(Messenger *messenger)
{
    if (!messenger)
        co_return;
    try {
        MethodChannel channel(*messenger, QString::fromLatin1(kAudioChannelName));
        auto call = channel.invokeMethod(QStringLiteral("stop"));
        co_await call;
    } catch (...) {
        // Nothing may be playing.
        debugConsole(QStringLiteral("[assistant] 停止播放失败：") + exceptionText(std::current_exception()));
    }
}

} // namespace

void AssistantAudio::releaseDetached()
{
    // The stop request is issued first and the speech file deleted right after, without knowing
    // whether the host has finished with it.
    spawnGuarded(stopDetached(m_messenger));
    forgetSpeech();
}

void AssistantAudio::forgetSpeech()
{
    m_released = true;
    if (m_lastSpeechPath) {
        removeQuietly(*m_lastSpeechPath);
        m_lastSpeechPath.reset();
    }
}
