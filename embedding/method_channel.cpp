/*
 * Carries a named call from a MethodChannel through the Messenger to the handler set for that
 * channel, and brings the answer back. Inside, an answer travels as a MethodResult; invokeMethod
 * unpacks it into a value or an exception, while send turns a MethodError thrown by a handler into
 * an error result. A channel holds only a guarded pointer to its messenger and may therefore
 * outlive it.
 */
#include "method_channel.h"

#include <optional>

// The base class is initialised first, so the combined text, such as "create_failed: ...", is
// built before `code` and `message` are moved away.
MethodError::MethodError(QString code, QString message, QVariant details)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString())
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

MethodNotImplemented::MethodNotImplemented(const QString &channel, const QString &method)
    : std::runtime_error(
        (QStringLiteral("not implemented: ") + channel + QLatin1Char('.') + method).toStdString())
{
}

MethodResult MethodResult::success(QVariant value)
{
    MethodResult r;
    r.m_kind = Kind::Success;
    r.m_value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult r;
    r.m_kind = Kind::Error;
    r.m_code = std::move(code);
    r.m_message = std::move(message);
    // Details share the field of the success value; errorDetails() reads it from there.
    r.m_value = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    // A default-constructed result already has the kind NotImplemented.
    return MethodResult{};
}

MethodChannel::MethodChannel(Messenger &messenger, QString name)
    : m_messenger(&messenger)
    , m_name(std::move(name))
{
}

// An empty handler removes the one set before; once the messenger is gone the call does nothing.
void MethodChannel::setMethodCallHandler(MethodHandler handler)
{
    if (m_messenger)
        m_messenger->setHandler(m_name, std::move(handler));
}

// `m_name` is read again after the wait, so the channel object must live until the call has
// finished.
QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    // A host that has gone answers nothing; the caller hears so instead of reaching freed memory.
    if (!m_messenger)
        throw MethodNotImplemented(m_name, method);
    const MethodResult result = co_await m_messenger->send(m_name, method, std::move(arguments));
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        co_return result.value();
    case MethodResult::Kind::Error:
        throw MethodError(result.errorCode(), result.errorMessage(), result.errorDetails());
    case MethodResult::Kind::NotImplemented:
        break;
    }
    throw MethodNotImplemented(m_name, method);
}

void Messenger::setHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

bool Messenger::hasHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

// The parameters are taken by value because they must survive in the coroutine while the handler
// is still working. Exceptions other than MethodError pass through to the caller unchanged.
QCoro::Task<MethodResult> Messenger::send(QString channel, QString method, QVariant arguments)
{
    const auto it = m_handlers.constFind(channel);
    if (it == m_handlers.constEnd())
        co_return MethodResult::notImplemented();
    // Copy the handler: it may replace itself while the call is in flight.
    MethodHandler handler = it.value();
    QCoro::Task<MethodResult> call = handler(std::move(method), std::move(arguments));
    // A handler may throw its error instead of returning it; the caller sees the same answer.
    std::optional<MethodResult> result;
    QString code;
    QString message;
    QVariant details;
    try {
        result = co_await call;
    } catch (const MethodError &e) {
        code = e.code();
        message = e.message();
        details = e.details();
    }
    // Empty only if a MethodError was caught, in which case the three saved fields make up the
    // answer.
    if (result)
        co_return *result;
    co_return MethodResult::error(code, message, details);
}
