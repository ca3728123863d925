#pragma once
// The server-related values of the .env configuration: the server's base address, the image
// host and the HTTP fallback switch.

#include <QString>

#include <stdexcept>

#include <functional>
#include <optional>

// Reads one .env value: trimmed, none when absent or blank; throws when .env was never loaded.
using EnvReader = std::function<std::optional<QString>(const QString &key)>;

// The reader the server code uses; the application's .env table unless replaced (tests do).
EnvReader serverEnv();
EnvReader setServerEnvReader(EnvReader reader); // returns the previous reader

// The configured base address of the server (VELK_API_URL, else API_URL, else the local
// machine on port 8080), with the warning lines on the debug console.
QString serverBaseUrl();
// serverBaseUrl() + "/api/v1".
QString apiBaseUrl();

// HTTP_FALLBACK: repeating a failed HTTPS request over plain HTTP sends the session's secrets in
// the clear, so it happens only when the deployment asks for it with "true" (any letter case).
bool httpFallbackConfigured();

// An id that cannot be one path segment: "." and ".." (encoded or not, URLs resolve them away,
// so the request would reach another route). Thrown before any request is built.
class InvalidPathIdError : public std::invalid_argument {
public:
    explicit InvalidPathIdError(const QString &id);
};

// A server id as one percent-encoded URL path segment ("a/b" -> "a%2Fb"); throws
// InvalidPathIdError for "." and "..".
QString pathSegment(const QString &id);
