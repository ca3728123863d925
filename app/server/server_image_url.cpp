/*
 * Turns a server picture path into a full address and holds the process-wide choice between HTTPS
 * and HTTP. resolveImageUrl() reads that choice on each call, so after switchImagesToHttp()
 * addresses resolved later change while those already handed out stay as they were.
 */
#include "server/server_image_url.h"

#include "core/debug_console.h"
#include "server/api_client.h"
#include "server/server_config.h"

namespace {
bool g_imagesUseHttp = false;
// Unset until first asked for, then the configured value is kept; setImageHttpFallbackAllowed()
// replaces it at any time.
std::optional<bool> g_fallbackAllowed;
} // namespace

QString imageHost()
{
    try {
        if (const auto host = serverEnv()(QStringLiteral("VELK_IMAGE_URL")))
            return *host;
        return serverBaseUrl();
    } catch (...) {
        // Without a host the resolved address is the bare path, such as "/logo.png" for
        // "logo.png".
        return QString();
    }
}

QString resolveImageUrl(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    QString address;
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")))
        address = trimmed;
    else if (trimmed.startsWith(QLatin1Char('/')))
        address = imageHost() + trimmed;
    else
        address = imageHost() + QLatin1Char('/') + trimmed;
    if (g_imagesUseHttp) {
        if (const auto http = httpVariant(address))
            return *http;
    }
    return address;
}

bool imagesUseHttp()
{
    return g_imagesUseHttp;
}

void switchImagesToHttp()
{
    if (g_imagesUseHttp)
        return;
    g_imagesUseHttp = true;
    debugConsole(QStringLiteral("[velk] HTTPS 不可用：图片链路同步切换为明文 HTTP"));
}

bool imageHttpFallbackAllowed()
{
    if (!g_fallbackAllowed)
        g_fallbackAllowed = httpFallbackConfigured();
    return *g_fallbackAllowed;
}

void setImageHttpFallbackAllowed(bool allowed)
{
    g_fallbackAllowed = allowed;
}

void resetImagesToHttpsForTesting()
{
    g_imagesUseHttp = false;
}
