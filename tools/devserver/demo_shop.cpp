/*
 * Keeps the demo login in memory: sessions, refresh tokens and scan tickets. issue() stores a
 * session under its access token and a second entry from the refresh token to that access token,
 * so byRefresh() takes two lookups and revoke() has to clear both. Returned references and
 * pointers lead into the hashes and should not be kept across a later insert or removal.
 */
#include "demo_shop.h"

#include <QRandomGenerator>

DemoShop::DemoShop()
{
    // phone already has its default here, as member initialisers run before the constructor body.
    user = Json{{"id", "u-1001"}, {"phone", phone.toStdString()}, {"name", "演示店员"}, {"role", "admin"},
                {"brand_code", "qiv"}};
    shops = Json::array({
        Json{{"id", "s-01"}, {"name", "演示一店"}, {"code", "A01"}, {"status", "active"}, {"address", "人民路 1 号"},
             {"brand_name", "Qiv"}, {"contact_phone", "021-5555 0101"}},
        Json{{"id", "s-02"}, {"name", "演示二店"}, {"code", "A02"}, {"status", "active"}, {"address", "解放路 8 号"},
             {"brand_name", "霁禾"}, {"contact_phone", "021-5555 0202"}},
    });
}

std::optional<Json> DemoShop::shopById(const QString &id) const
{
    for (const auto &s : shops)
        if (QString::fromStdString(s["id"].get<std::string>()) == id)
            return s;
    return std::nullopt;
}

QString DemoShop::randomToken(const char *prefix) const
{
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    return QString::fromLatin1(prefix) + QString::number(a, 16) + QString::number(b, 16);
}

DemoSession &DemoShop::issue(const QString &shopId)
{
    DemoSession s{randomToken("acc-"), randomToken("ref-"), shopId,
                  QDateTime::currentDateTimeUtc().addSecs(accessTokenSeconds)};
    m_refresh.insert(s.refreshToken, s.accessToken);
    return m_sessions.insert(s.accessToken, s).value();
}

DemoSession *DemoShop::byAccess(const QString &token)
{
    auto it = m_sessions.find(token);
    // An expired session is refused but left in place, so byRefresh() can still find it.
    if (it == m_sessions.end() || it->accessExpiresAt <= QDateTime::currentDateTimeUtc())
        return nullptr;
    return &it.value();
}

DemoSession *DemoShop::byRefresh(const QString &token)
{
    auto it = m_refresh.find(token);
    if (it == m_refresh.end())
        return nullptr;
    auto s = m_sessions.find(it.value());
    return s == m_sessions.end() ? nullptr : &s.value();
}

void DemoShop::revoke(const QString &accessToken)
{
    auto it = m_sessions.find(accessToken);
    if (it == m_sessions.end())
        return;
    // Removed first, because the refresh token is read from the session that the next line erases.
    m_refresh.remove(it->refreshToken);
    m_sessions.erase(it);
}

Json DemoShop::loginAnswer(const DemoSession &session) const
{
    return Json{{"access_token", session.accessToken.toStdString()},
                {"refresh_token", session.refreshToken.toStdString()},
                {"token_version", 1},
                {"user", user},
                {"shops", shops}};
}

DemoScanTicket &DemoShop::newTicket()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Both times come from one clock reading, so the ticket's life is exactly scanTicketSeconds.
    DemoScanTicket t{randomToken("scan-"), now, now.addSecs(scanTicketSeconds)};
    return m_tickets.insert(t.ticket, t).value();
}

// Finds expired tickets too; expiresAt is left for the caller to compare.
DemoScanTicket *DemoShop::ticket(const QString &id)
{
    auto it = m_tickets.find(id);
    return it == m_tickets.end() ? nullptr : &it.value();
}
