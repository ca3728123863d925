/*
 * Collects the route families, installs them in list order, and puts the bearer-token check in
 * front of handlers that need a session.
 */
#include "dev_server.h"

std::vector<DevServer::FamilyEntry> &DevServer::families()
{
    // Local static: the list exists on first use, even during static initialisation.
    static std::vector<FamilyEntry> all;
    return all;
}

void DevServer::installFamilies()
{
    for (const auto &f : families())
        f.install(*this);
}

fake::Handler DevServer::authed(std::function<FakeResponse(const RecordedRequest &, DemoSession &)> handler)
{
    return [this, handler = std::move(handler)](const RecordedRequest &request) {
        const QByteArray header = request.header("authorization");
        const QByteArray prefix = "Bearer ";
        // Looked up on each request, so expiry and revocation take effect at once.
        DemoSession *session =
            header.startsWith(prefix) ? m_shop.byAccess(QString::fromUtf8(header.mid(prefix.size()))) : nullptr;
        if (!session)
            return FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期，请重新登录"));
        return handler(request, *session);
    };
}
