#pragma once
// Named method channels between the application and the host program. Arguments and results
// are plain values held in QVariant: null, bool, integer (qint64), real, text, bytes
// (QByteArray), list (QVariantList) and map (QVariantMap).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stdexcept>

// The error answer of a method call: a code in lower_snake_case, a message, optional details.
class MethodError : public std::runtime_error {
public:
    MethodError(QString code, QString message, QVariant details = {});
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QVariant &details() const { return m_details; }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
};

// Thrown to the caller when no handler is set or the handler does not know the method.
class MethodNotImplemented : public std::runtime_error {
public:
    explicit MethodNotImplemented(const QString &channel, const QString &method);
};

// What a handler produces for one call.
class MethodResult {
public:
    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message, QVariant details = {});
    static MethodResult notImplemented();

    enum class Kind { Success, Error, NotImplemented };
    Kind kind() const { return m_kind; }
    const QVariant &value() const { return m_value; }
    const QString &errorCode() const { return m_code; }
    const QString &errorMessage() const { return m_message; }
    const QVariant &errorDetails() const { return m_value; }

private:
    Kind m_kind = Kind::NotImplemented;
    QVariant m_value;
    QString m_code;
    QString m_message;
};

// A handler answers on the UI thread; it may finish later (for example after a capture). It
// may also throw MethodError, which reaches the caller as the same error answer.
using MethodHandler = std::function<QCoro::Task<MethodResult>(QString method, QVariant arguments)>;

class Messenger;

class MethodChannel {
public:
    MethodChannel(Messenger &messenger, QString name);
    const QString &name() const { return m_name; }

    // Host side.
    void setMethodCallHandler(MethodHandler handler);
    // Application side: the value on success; throws MethodError or MethodNotImplemented (also
    // once the messenger is gone).
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

private:
    QPointer<Messenger> m_messenger;
    QString m_name;
};

// Routes calls by channel name. One messenger per engine (window).
class Messenger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void setHandler(const QString &channel, MethodHandler handler);
    bool hasHandler(const QString &channel) const;
    // Not-implemented when no handler is set for the channel.
    QCoro::Task<MethodResult> send(QString channel, QString method, QVariant arguments);

private:
    QHash<QString, MethodHandler> m_handlers;
};
