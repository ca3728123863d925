/*
 * Sends the camera requests to the host as coroutines and gives each one its own way of failing.
 * Every request goes through the local invoke helper, and its untyped answer is checked or
 * converted before use. Listing and stopping end quietly after a console line, starting passes the
 * error on, and capturing turns it into a code. A failed capture makes a second host call for
 * diagnostics before it returns, so its caller waits for both.
 */
#include "camera/camera_channel.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/startup_log.h"
#include "embedding/method_channel.h"

#include <QHash>
#include <QVariant>

namespace {

// Method and arguments are taken by value because the coroutine can outlast the caller's
// temporaries. The channel is a local of the coroutine frame, so it lives until the answer
// arrives.
QCoro::Task<QVariant> invoke(Messenger *messenger, QString method, QVariant arguments = {})
{
    // Thrown inside the coroutine, so it reaches the caller at its co_await and is caught by the
    // same handlers as an error from the host.
    if (!messenger)
        throw MethodNotImplemented(QString::fromLatin1(kCameraChannelName), method);
    MethodChannel channel(*messenger, QString::fromLatin1(kCameraChannelName));
    auto call = channel.invokeMethod(std::move(method), std::move(arguments));
    co_return co_await call;
}

// Tests the stored type, not whether a conversion would succeed: a text such as "12" or a bool is
// refused although toLongLong would accept it.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Turns a text into one token without spaces, because cameraDiagnostics separates its pairs with
// spaces: "not ready" becomes "not_ready", and an empty text becomes "-" so that its key does not
// stand before nothing.
QString diagnosticValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        QString text = value.toString();
        if (text.isEmpty())
            return QStringLiteral("-");
        text.replace(QLatin1Char(' '), QLatin1Char('_'));
        return text;
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

} // namespace

QString cameraErrorText(const CaptureResult &result)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("not_running"), QStringLiteral("摄像头未启动")},
        {QStringLiteral("no_frame"), QStringLiteral("未收到画面帧，请检查摄像头画面是否正常")},
        {QStringLiteral("gdiplus_init"), QStringLiteral("系统图形组件初始化失败")},
        {QStringLiteral("bitmap_create"), QStringLiteral("画面格式不受支持")},
        {QStringLiteral("no_jpeg_encoder"), QStringLiteral("系统缺少 JPEG 编码器")},
        {QStringLiteral("stream_create"), QStringLiteral("临时内存流创建失败")},
        {QStringLiteral("encode"), QStringLiteral("画面编码失败")},
        {QStringLiteral("too_large"), QStringLiteral("照片体积超出上限")},
        {QStringLiteral("read"), QStringLiteral("照片数据读取失败")},
        {QStringLiteral("empty_result"), QStringLiteral("摄像头无返回")},
        {QStringLiteral("empty_jpeg"), QStringLiteral("截图为空")},
        {QStringLiteral("unknown"), QStringLiteral("未知错误")},
    };
    // A result without a code, a successful one included, has nothing to look up.
    if (!result.errorCode)
        return QStringLiteral("未知原因（?）");
    const auto it = texts.find(*result.errorCode);
    if (it != texts.end())
        return *it;
    // A code outside the table stays visible to the user: "busy" gives "未知原因（busy）".
    return QStringLiteral("未知原因（") + *result.errorCode + QStringLiteral("）");
}

CameraChannel::CameraChannel(Messenger *messenger) : m_messenger(messenger) {}

QCoro::Task<QStringList> CameraChannel::enumerateCameras() const
{
    QStringList names;
    try {
        auto call = invoke(m_messenger, QStringLiteral("enumerateCameras"));
        const QVariant answer = co_await call;
        // An invalid answer converts to an empty list, so it yields no names and logs nothing.
        for (const QVariant &name : answer.toList())
            names << name.toString();
    } catch (...) {
        debugConsole(QStringLiteral("[Camera] enumerate error: ") + exceptionText(std::current_exception()));
        co_return QStringList();
    }
    co_return names;
}

QCoro::Task<qint64> CameraChannel::startCamera(QString name) const
{
    try {
        auto call = invoke(m_messenger, QStringLiteral("startCamera"), name);
        const QVariant answer = co_await call;
        // The type test has to come first: toLongLong gives 0 for a value it cannot convert, and 0
        // passes as a texture id. The throw lands in the handler below, so a bad id is logged like
        // a host error.
        if (!isNumber(answer) || answer.toLongLong() < 0)
            throw CameraStartError();
        co_return answer.toLongLong();
    } catch (...) {
        debugConsole(QStringLiteral("[Camera] start error: ") + exceptionText(std::current_exception()));
        // The bare throw passes on the original exception with its type intact.
        throw;
    }
}

QCoro::Task<> CameraChannel::stopCamera() const
{
    try {
        auto call = invoke(m_messenger, QStringLiteral("stopCamera"));
        co_await call;
    } catch (...) {
        // The error ends here, so a stop that nobody waits for, as in stopCameraDetached, does not
        // leave an exception behind.
        debugConsole(QStringLiteral("[Camera] stop error: ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<CaptureResult> CameraChannel::captureFrame() const
{
    // Filled in by the branch or handler that finds the failure. Success returns from inside the
    // try, so the code after it runs only for failures.
    QString code;
    QString message;
    try {
        auto call = invoke(m_messenger, QStringLiteral("captureFrame"));
        const QVariant answer = co_await call;
        if (answer.isNull() || !answer.isValid()) {
            code = QStringLiteral("empty_result");
            message = QStringLiteral("原生返回空结果");
        } else if (answer.typeId() != QMetaType::QVariantMap) {
            code = QStringLiteral("unknown");
            message = QStringLiteral("unexpected answer of type ") + QString::fromLatin1(answer.typeName());
        } else {
            const QVariantMap map = answer.toMap();
            const QVariant jpeg = map.value(QStringLiteral("jpeg"));
            // Both sizes may be absent; one that is present must be a number. They serve only as a
            // check on the answer and are not handed on with the frame.
            const QVariant width = map.value(QStringLiteral("width"));
            const QVariant height = map.value(QStringLiteral("height"));
            // The stored type is compared first because a text would also convert to non-empty
            // bytes and pass for a picture.
            if (jpeg.typeId() != QMetaType::QByteArray || jpeg.toByteArray().isEmpty()) {
                code = QStringLiteral("empty_jpeg");
                message = QStringLiteral("原生返回的 JPEG 为空");
            } else if ((width.isValid() && !isNumber(width)) || (height.isValid() && !isNumber(height))) {
                code = QStringLiteral("unknown");
                message = QStringLiteral("width or height is not a number");
            } else {
                CaptureResult result;
                result.frame = JpegFrame{jpeg.toByteArray()};
                co_return result;
            }
        }
    } catch (const MethodError &e) {
        // The host's own code is kept so that cameraErrorText can look it up; other standard
        // exceptions become "unknown".
        code = e.code();
        message = e.message();
    } catch (const std::exception &e) {
        code = QStringLiteral("unknown");
        message = QString::fromUtf8(e.what());
    }
    // Reporting waits until here because co_await is not allowed inside a catch handler.
    auto reporting = reportCaptureFailure(code, message);
    co_return co_await reporting;
}

QCoro::Task<QString> CameraChannel::cameraDiagnostics() const
{
    try {
        auto call = invoke(m_messenger, QStringLiteral("cameraDiagnostics"));
        const QVariant answer = co_await call;
        const QVariantMap map = answer.toMap();
        QStringList parts;
        // The map iterates in key order, so the line reads the same way each time: state "not
        // ready" and fps 30 give "fps=30 state=not_ready".
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QLatin1Char('=') + diagnosticValue(it.value());
        co_return parts.join(QLatin1Char(' '));
    } catch (...) {
        // The error is returned as text, so a failing diagnostics call cannot stop
        // reportCaptureFailure from recording the capture's own error.
        co_return QStringLiteral("diagnostics_error=") + exceptionText(std::current_exception());
    }
}

QCoro::Task<CaptureResult> CameraChannel::reportCaptureFailure(QString code, QString message) const
{
    auto reading = cameraDiagnostics();
    const QString diagnostics = co_await reading;
    QString text = QStringLiteral("Camera.capture failed code=") + code + QStringLiteral(" message=") + message;
    if (!diagnostics.isEmpty())
        text += QStringLiteral(" | ") + diagnostics;
    debugConsole(QStringLiteral("[Camera] ") + text);
    StartupLog::markError(text);
    CaptureResult result;
    // Only the code goes back to the caller; the message and the diagnostics stay in the log.
    result.errorCode = code;
    co_return result;
}

// The saved name must match exactly, case included. With "A" and "B" listed, a saved "B" gives
// "B", while a saved "C" or an empty name gives "A".
std::optional<QString> chooseCameraToStart(const std::optional<QString> &saved, const QStringList &listed)
{
    if (saved && !saved->isEmpty() && listed.contains(*saved))
        return *saved;
    if (listed.isEmpty())
        return std::nullopt;
    return listed.first();
}

// The client is a by-value parameter so that it lives in this coroutine's frame: stopCamera works
// through its this pointer, which would dangle if it belonged to a page already destroyed. The
// messenger is still only pointed to and must outlast the call.
QCoro::Task<> stopCameraDetached(CameraChannel channel)
{
    auto stopping = channel.stopCamera();
    co_await stopping;
}
