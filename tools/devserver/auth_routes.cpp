// Authentication: password and QR-code login, shop choice, token refresh, password change, logout.
#include "dev_server.h"

namespace {

// Yields a null string when the body is no object, lacks the key or holds a non-string there, so
// the handlers treat a missing, mistyped and empty field alike.
QString textOf(const Json &body, const char *key)
{
    return body.is_object() && body.contains(key) && body[key].is_string()
               ? QString::fromStdString(body[key].get<std::string>())
               : QString();
}

FakeResponse invalid(const QString &message)
{
    return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), message);
}

// Answers a shop choice with the tokens of the given session. If the session's shop id finds no
// shop, current_shop is an empty object, so the client still gets an object there.
FakeResponse shopAnswer(DemoShop &shop, const DemoSession &session)
{
    Json answer{{"access_token", session.accessToken.toStdString()},
                {"refresh_token", session.refreshToken.toStdString()},
                {"token_version", 1},
                {"current_shop", shop.shopById(session.shopId).value_or(Json::object())}};
    return FakeResponse::data(answer);
}

void registerAuthRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    DemoShop &shop = dev.shop();

    server.on("POST", QStringLiteral("/auth/login"), [&shop](const RecordedRequest &r) {
        const Json body = r.json();
        // A wrong phone and a wrong password give the same answer, so the client cannot tell which
        // of the two failed.
        if (textOf(body, "phone") != shop.phone || textOf(body, "password") != shop.password)
            return FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("手机号或密码错误"));
        // The session starts with no shop. The client then calls /auth/select-shop, which swaps it
        // for a session bound to the chosen shop.
        return FakeResponse::data(shop.loginAnswer(shop.issue({})));
    });

    server.on("POST", QStringLiteral("/auth/select-shop"),
              dev.authed([&shop](const RecordedRequest &r, DemoSession &session) {
                  const QString id = textOf(r.json(), "shop_id");
                  // Checked before anything is revoked, so a refused choice leaves the caller's
                  // session as it was.
                  if (!shop.shopById(id))
                      return FakeResponse::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("无权进入该门店"));
                  shop.revoke(session.accessToken);
                  return shopAnswer(shop, shop.issue(id));
              }));

    server.on("POST", QStringLiteral("/auth/refresh"), [&shop](const RecordedRequest &r) {
        const Json body = r.json();
        DemoSession *old = shop.byRefresh(textOf(body, "refresh_token"));
        if (!old)
            return FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期，请重新登录"));
        QString shopId = textOf(body, "shop_id");
        // A missing or unknown shop_id is no error here: the new session stays in the shop of the
        // old one.
        if (shopId.isEmpty() || !shop.shopById(shopId))
            shopId = old->shopId;
        // The token is copied out before issue() runs, so the revocation below does not depend on
        // the old pointer still being valid after a session was added.
        const QString oldAccess = old->accessToken;
        DemoSession &fresh = shop.issue(shopId);
        shop.revoke(oldAccess);
        return FakeResponse::data(shop.loginAnswer(fresh));
    });

    server.on("POST", QStringLiteral("/auth/scan/create"), [&shop](const RecordedRequest &r) {
        if (textOf(r.json(), "device_info").isEmpty())
            return invalid(QStringLiteral("缺少设备信息"));
        const DemoScanTicket &t = shop.newTicket();
        return FakeResponse::data(Json{{"ticket", t.ticket.toStdString()}, {"expires_in", shop.scanTicketSeconds}});
    });

    server.on("POST", QStringLiteral("/auth/scan/poll"), [&shop](const RecordedRequest &r) {
        DemoScanTicket *t = shop.ticket(textOf(r.json(), "ticket"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The bound is inclusive. A confirmed poll sets expiresAt to its own now, so the next poll
        // with that ticket lands here and gets 404.
        if (!t || t->expiresAt <= now)
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("二维码已失效，请重新生成"));
        // Age alone confirms a ticket; no second device takes part. If scanConfirmSeconds were 3,
        // polls at 0, 1 and 2 whole seconds would answer pending and the one at 3 would log in.
        if (t->createdAt.secsTo(now) < shop.scanConfirmSeconds)
            return FakeResponse::data(Json{{"status", "pending"}});
        Json answer = shop.loginAnswer(shop.issue({}));
        answer["status"] = "confirmed";
        t->expiresAt = now; // a ticket logs in once
        return FakeResponse::data(answer);
    });

    server.on("POST", QStringLiteral("/auth/change-password"),
              dev.authed([&shop](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  if (textOf(body, "current_password") != shop.password)
                      return invalid(QStringLiteral("当前密码不正确"));
                  const QString next = textOf(body, "new_password");
                  if (next.isEmpty())
                      return invalid(QStringLiteral("新密码不能为空"));
                  // Written to the shared DemoShop, so the next /auth/login compares against the
                  // new password.
                  shop.password = next;
                  return FakeResponse::data(Json{{"ok", true}});
              }));

    server.on("POST", QStringLiteral("/auth/logout"), dev.authed([&shop](const RecordedRequest &, DemoSession &s) {
                  shop.revoke(s.accessToken);
                  return FakeResponse::data(Json{{"ok", true}});
              }));
}

} // namespace

DEVSERVER_FAMILY(auth, registerAuthRoutes)
