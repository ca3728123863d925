/*
 * Turns method calls on the audio channel into calls on one AudioDevice, and the device's outcomes
 * into method results. A call enters through handleCall, which holds a shared reference to the
 * handler, and goes on to handle, which checks the arguments before it touches the device. The
 * window's shutdown step shares the same handler, so calls and shutdown act on one device.
 */
#include "host/channels/audio_channel.h"

#include "host/channels/audio_wav.h"
#include "host_window.h"

#include <QVariantMap>

#include <limits>

// Reports no error itself: a missing or wrongly typed argument leaves the field's default, and
// handle refuses the empty path.
StartRecordRequest ReadStartRecordArguments(const QVariant &arguments)
{
    StartRecordRequest request;
    if (arguments.typeId() != QMetaType::QVariantMap)
        return request;
    const QVariantMap map = arguments.toMap();
    const QVariant path = map.value(QStringLiteral("path"));
    if (path.typeId() == QMetaType::QString)
        request.path = path.toString();
    const QVariant device = map.value(QStringLiteral("device"));
    // The codec carries integers as 64 bits; only a value that fits 32 bits is a device id.
    if (device.typeId() == QMetaType::Int) {
        request.device = device.toInt();
    } else if (device.typeId() == QMetaType::LongLong) {
        // A plain cast would turn 4294967296 into 0, the id of the first device; the range check
        // leaves -1, the system default, instead.
        const qint64 v = device.toLongLong();
        if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
            request.device = int(v);
    }
    return request;
}

// The device must not be null, since even the destructor calls into it through shutdown.
AudioChannelHandler::AudioChannelHandler(std::unique_ptr<AudioDevice> device) : m_device(std::move(device)) {}

AudioChannelHandler::~AudioChannelHandler()
{
    shutdown();
}

// Can run twice, from the window's shutdown step and again from the destructor; the second run
// finds no recording to cancel unless one was started in between.
void AudioChannelHandler::shutdown()
{
    m_device->stopSound();
    if (m_device->isRecording())
        m_device->cancelRecord();
}

QCoro::Task<MethodResult> AudioChannelHandler::handle(QString method, QVariant arguments)
{
    using namespace audio_texts;
    if (method == QLatin1String("playWav")) {
        if (arguments.typeId() != QMetaType::QString || arguments.toString().isEmpty())
            co_return MethodResult::error(QString::fromUtf8(kBadArgs), QString::fromUtf8(kMissingPlayPath));
        if (!m_device->playWav(arguments.toString()))
            co_return MethodResult::error(QString::fromUtf8(kPlayFailed), QString::fromUtf8(kPlayFailedMessage));
        co_return MethodResult::success();
    }
    if (method == QLatin1String("stop")) {
        m_device->stopSound();
        co_return MethodResult::success();
    }
    if (method == QLatin1String("listRecordDevices")) {
        QVariantList names;
        // Empty names are passed on as well: skipping one would shift the ids of the devices after
        // it.
        for (const QString &name : m_device->recordDevices())
            names << name;
        co_return MethodResult::success(names);
    }
    if (method == QLatin1String("startRecord")) {
        const StartRecordRequest request = ReadStartRecordArguments(arguments);
        if (request.path.isEmpty())
            co_return MethodResult::error(QString::fromUtf8(kBadArgs), QString::fromUtf8(kMissingRecordPath));
        if (!m_device->startRecord(request.path, request.device))
            co_return MethodResult::error(QString::fromUtf8(kRecordFailed), QString::fromUtf8(kRecordFailedMessage));
        co_return MethodResult::success();
    }
    if (method == QLatin1String("stopRecord")) {
        // Only headerFailed is an error; a stop while idle succeeds just like a saved recording.
        if (m_device->stopRecord() == RecordStop::headerFailed)
            co_return MethodResult::error(QString::fromUtf8(kRecordFailed), QString::fromUtf8(kRecordSaveFailedMessage));
        co_return MethodResult::success();
    }
    if (method == QLatin1String("cancelRecord")) {
        // The result is not looked at, so cancelling succeeds also when nothing was recording.
        m_device->cancelRecord();
        co_return MethodResult::success();
    }
    co_return MethodResult::notImplemented();
}

namespace {

// Holds its own reference, so a call in flight outlives the window clearing the channel.
QCoro::Task<MethodResult> handleCall(std::shared_ptr<AudioChannelHandler> handler, QString method, QVariant arguments)
{
    auto handling = handler->handle(std::move(method), std::move(arguments));
    co_return co_await handling;
}

} // namespace

AudioChannelHandler *installAudioChannel(HostWindow &window, std::unique_ptr<AudioDevice> device)
{
    // Without the channel no handler is made, and the device is destroyed on return.
    MethodChannel *channel = window.hostChannel(QString::fromLatin1(kAudioChannel));
    if (!channel)
        return nullptr;
    auto handler = std::make_shared<AudioChannelHandler>(std::move(device));
    channel->setMethodCallHandler(
        [handler](QString method, QVariant arguments) { return handleCall(handler, std::move(method), std::move(arguments)); });
    window.addDeviceShutdown([handler] { handler->shutdown(); });
    // A borrowed pointer: the two lambdas above own the handler, so it is valid only while one of
    // them, or a call in flight, exists.
    return handler.get();
}
