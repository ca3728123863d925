/*
 * Answers where the server is and whether plain HTTP may be fallen back to, reading each setting
 * anew through one replaceable reader shared by the process. Addresses go from the specific key to
 * the general one to a local default. Ids are made fit for a URL path separately, without
 * settings.
 */
#include "server/server_config.h"

#include "core/debug_console.h"
#include "core/dotenv.h"

#include <QUrl>

namespace {

std::optional<QString> dotEnvValue(const QString &key)
{
    const QString value = DotEnv::get(key).trimmed(); // throws when .env was never loaded
    // A blank setting counts as absent, so the address lookup moves on to its next source.
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

EnvReader &reader()
{
    static EnvReader current = dotEnvValue;
    return current;
}

} // namespace

EnvReader serverEnv()
{
    return reader();
}

EnvReader setServerEnvReader(EnvReader next)
{
    EnvReader previous = std::move(reader());
    // An empty reader brings back the .env one, so the stored function is callable after every
    // swap.
    reader() = next ? std::move(next) : EnvReader(dotEnvValue);
    return previous;
}

QString serverBaseUrl()
{
    const EnvReader env = serverEnv();
    if (const auto velk = env(QStringLiteral("VELK_API_URL")))
        return *velk;
    if (const auto api = env(QStringLiteral("API_URL"))) {
        debugConsole(QStringLiteral("[velk] ⚠️ 未配置 VELK_API_URL，沿用 API_URL=") + *api);
        return *api;
    }
    const QString local = QStringLiteral("http://127.0.0.1:8080");
    debugConsole(QStringLiteral("[velk] ⚠️ VELK_API_URL/API_URL 均未配置，回落到 ") + local);
    return local;
}

QString apiBaseUrl()
{
    return serverBaseUrl() + QStringLiteral("/api/v1");
}

bool httpFallbackConfigured()
{
    try {
        const auto value = serverEnv()(QStringLiteral("HTTP_FALLBACK"));
        // "TRUE" turns it on; "1" or "yes" leaves it off.
        return value && value->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    } catch (...) {
        return false;
    }
}

InvalidPathIdError::InvalidPathIdError(const QString &id)
    : std::invalid_argument((QStringLiteral("编号“") + id + QStringLiteral("”无效，请求未发送")).toStdString())
{
}

QString pathSegment(const QString &id)
{
    // Percent-encoding turns "a/b" into "a%2Fb" but leaves dots alone, so these two would still
    // act as path steps.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw InvalidPathIdError(id);
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
