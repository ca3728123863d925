#pragma once
// The local record of failed password logins and shop choices ("auth_login_failures.log"), one
// JSON object per line, which the login page copies for support.

#include "core/json.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

// What a transport error of the HTTP client tells about a failed request.
struct TransportFailureInfo {
    QString kind;                    // the client's name of the transport error kind
    std::optional<int> statusCode;   // HTTP status of the answer, when one arrived
    QString requestUri;
    QString requestMethod;
    std::optional<Json> responseBody;
    QString innerError;              // text of the wrapped error
    QString message;                 // the transport error's own message
};

// A failure as the log writes it.
struct LoginFailureInfo {
    QString errorType;
    QString errorText;
    std::optional<TransportFailureInfo> transport;
};

// The failure log's view of any error: its type, its text, and what its transport error says.
LoginFailureInfo loginFailureInfo(std::exception_ptr error);

QString maskPhone(const QString &phone);
QString truncateForLog(const QString &text);
std::optional<QString> serverMessageOf(const std::optional<Json> &body);
std::optional<QString> networkHintOf(const TransportFailureInfo &transport, const QString &fullText);

class LoginDiagnostics {
public:
    static constexpr qint64 kMaxBytes = 1048576;
    static constexpr int kKeptLines = 300;
    static constexpr int kCopiedLines = 40;

    // baseUrl gives the server address in use (it may change after an HTTP fallback).
    explicit LoginDiagnostics(std::function<QString()> baseUrl, QString folder = defaultFolder());

    // LOCALAPPDATA, else APPDATA, followed by dravix/logs; else the data folder's logs (never the
    // shared temporary folder).
    static QString defaultFolder();
    QString filePath() const;

    // Appends one record; gives the file's path, or none when anything failed (never throws).
    std::optional<QString> recordLoginFailure(const QString &stage, const LoginFailureInfo &error,
                                              const QString &resolvedMessage,
                                              const QString &stackTrace,
                                              const std::optional<QString> &phone = std::nullopt);
    // The summary copied for support; empty when nothing was recorded.
    QString readLoginFailureDiagnostics() const;

private:
    std::function<QString()> m_baseUrl;
    QString m_folder;
};
