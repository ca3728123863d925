// The session notifier against the fake server: restore, logins, shop choice, relogin, expiry,
// the QR login steps, the local wipe and the failure log.
#include "session_fixture.h"

#include "login/logout_feedback.h"

#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/preferences_store.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/current_shop_store.h"
#include "server/account_store.h"
#include "server/token_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Drives the session notifier through its public calls and checks four places afterwards: its
// state, the saved tokens and shop, the requests the fake server received, and the failure log. A
// test first shapes the server by setting the fixture's shops or replacing a route, then awaits a
// notifier call, so the coroutine has finished before anything is compared. The usual path is a
// login that yields a first token pair, followed by a shop choice authorised with that pair and
// answered with tokens for the shop. Tests that need saved data write it through one set of
// services and then restart the fixture, so that new services have to read it back.
class AuthNotifierTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;

    // Reads the diagnostics file as one JSON object per line and returns the stage of each record
    // in file order. A file that cannot be opened gives an empty list, so a test can also use this
    // to show that nothing was logged.
    QStringList failureStages() const
    {
        QStringList out;
        QFile file(f->diagnosticsFile());
        if (!file.open(QIODevice::ReadOnly))
            return out;
        // Splitting at newlines leaves an empty piece after the final one, and Json::parse would
        // throw on it, so blank pieces are skipped.
        for (const auto &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out << QString::fromStdString(Json::parse(line.toStdString())["stage"].get<std::string>());
        return out;
    }
    // Returns the newest record. The trim drops the closing newline; without it the last piece of
    // the split would be empty and could not be parsed.
    Json lastFailure() const
    {
        QFile file(f->diagnosticsFile());
        file.open(QIODevice::ReadOnly);
        const auto lines = file.readAll().trimmed().split('\n');
        return Json::parse(lines.last().toStdString());
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees the
    // tokens, routes or request list of another.
    void init() { f = std::make_unique<SessionFixture>(); }
    // This is the reset of the unique_ptr, which destroys the fixture; it is not
    // SessionFixture::reset(), which would build a fresh one.
    void cleanup() { f.reset(); }

    void restoreWithoutTokensSendsNothingButSetsSavedShop()
    {
        // The shop is saved before the restart, so the new services can only know s2 by loading it
        // from the store.
        await(f->session().shopStore().save(Shop::fromJson(shopJson("s2", "二店", "A02"))));
        f->restart();
        await(f->auth().restoreSession());
        QCOMPARE(f->server().requests().size(), 0);
        QVERIFY(!f->auth().state().initialising);
        QVERIFY(!f->auth().state().loginResult);
        QVERIFY(!f->auth().state().message);
        QCOMPARE(f->session().currentShop().shopId(), QStringLiteral("s2"));
    }

    // The refresh answers with new tokens, and the saved shop s9 stays current although the
    // fixture's default shops do not include it. Tokens and shop are both saved before the
    // restart, because a restore needs the two together to return straight into a shop.
    void restoreKeepsSavedShopThatTheAnswerNoLongerLists()
    {
        await(f->session().tokens().save("acc-old", "ref-old"));
        await(f->session().shopStore().save(Shop::fromJson(shopJson("s9", "旧店", "Z09"))));
        f->restart();
        await(f->auth().restoreSession());
        const auto refreshes = f->server().requestsTo("/auth/refresh");
        QCOMPARE(refreshes.size(), 1);
        // The whole body is compared, so an extra field would fail the test as well as a missing
        // one. The shop id comes from the saved shop.
        QVERIFY(refreshes[0].json() == (Json{{"refresh_token", "ref-old"}, {"shop_id", "s9"}}));
        const AuthState &s = f->auth().state();
        QVERIFY(s.hasCurrentShop());
        QCOMPARE(s.loginResult->currentShop->id, QStringLiteral("s9"));
        QCOMPARE(s.loginResult->accessToken, QStringLiteral("acc-refreshed"));
        QCOMPARE(*f->session().tokens().accessToken(), QStringLiteral("acc-refreshed"));
        // A restore into a shop counts as a login for the rest of the program: both hooks run, and
        // exactly once.
        QCOMPARE(f->loggedInCalls, 1);
        QCOMPARE(f->registerDeviceCalls, 1);
    }

    // A refused refresh leaves nothing of the old session: tokens, saved shop and current shop are
    // all gone, and the home tab is reset. There is no message either, since the user has not
    // tried anything yet.
    void restoreWithRejectedRefreshLogsOutAndClearsStores()
    {
        await(f->session().tokens().save("acc-old", "ref-old"));
        await(f->session().shopStore().save(Shop::fromJson(shopJson("s1", "一店", "A01"))));
        f->server().on("POST", "/auth/refresh",
                       FakeResponse::json(Json{{"error", {{"code", "UNAUTHORIZED"}, {"message", "无效"}}}}));
        f->restart();
        await(f->auth().restoreSession());
        const AuthState &s = f->auth().state();
        QVERIFY(!s.initialising && !s.loginResult && !s.message);
        QVERIFY(!f->session().tokens().accessToken());
        QVERIFY(!await(f->session().shopStore().load()));
        QVERIFY(!f->session().currentShop().value());
        QCOMPARE(f->resetHomeTabCalls, 1);
    }

    // The number of shops decides what follows a correct password: none is a failure with a
    // message, one is entered at once, and two leave the choice to the user. The columns are the
    // return value, the selecting flag, whether a shop was entered, and the message.
    void passwordLoginByNumberOfShops_data()
    {
        QTest::addColumn<int>("shopCount");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("entered");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << 0 << false << false << false << QStringLiteral("该账号未关联任何门店");
        QTest::newRow("one") << 1 << true << false << true << QString();
        QTest::newRow("two") << 2 << true << true << false << QString();
    }
    void passwordLoginByNumberOfShops()
    {
        QFETCH(int, shopCount);
        QFETCH(bool, result);
        QFETCH(bool, selecting);
        QFETCH(bool, entered);
        QFETCH(QString, message);
        Json shops = Json::array();
        // For example, i = 2 adds shop s2 with code A02; a count of 0 leaves an empty array, not
        // null.
        for (int i = 1; i <= shopCount; ++i)
            shops.push_back(shopJson(QStringLiteral("s%1").arg(i), QStringLiteral("店%1").arg(i), QStringLiteral("A0%1").arg(i)));
        f->shops = shops;
        // The result is also true with two shops, where the login succeeded but no shop is entered
        // yet. The spaces in the password must reach the server untouched, which the body
        // comparison below checks.
        QCOMPARE(await(f->auth().passwordLogin("13800000000", "  pa ss  ", true)), result);
        const auto logins = f->server().requestsTo("/auth/login");
        QCOMPARE(logins.size(), 1);
        const Json expected{{"provider", "password"}, {"phone", "13800000000"}, {"password", "  pa ss  "},
                            {"remember_me", true}};
        QVERIFY(logins[0].json() == expected);
        const AuthState &s = f->auth().state();
        QCOMPARE(s.selectingShop, selecting);
        QCOMPARE(s.hasCurrentShop(), entered);
        // An absent message and an empty one compare alike here, so the rows without a message use
        // an empty text.
        QCOMPARE(s.message.value_or(QString()), message);
        QVERIFY(!s.busy);
        // With one shop the notifier sends the shop choice itself; with two it must wait for
        // selectShop().
        QCOMPARE(f->server().count("POST", "/auth/select-shop"), entered ? 1 : 0);
        if (entered) {
            // Two tokens follow each other: the login gives acc-1, which authorises the shop
            // choice, and the answer to that replaces it with acc-shop-s1.
            QCOMPARE(*f->session().tokens().accessToken(), QStringLiteral("acc-shop-s1"));
            QCOMPARE(f->server().requestsTo("/auth/select-shop")[0].header("authorization"), QByteArray("Bearer acc-1"));
            QCOMPARE(await(f->session().shopStore().load())->id, QStringLiteral("s1"));
            QCOMPARE(f->session().currentShop().shopId(), QStringLiteral("s1"));
            QCOMPARE(s.loginResult->tokenVersion, 3);
            QCOMPARE(f->resetHomeTabCalls, 1);
            QCOMPARE(f->loggedInCalls, 1);
        } else {
            // The login's tokens stay saved even without a shop.
            QCOMPARE(*f->session().tokens().accessToken(), QStringLiteral("acc-1"));
            QCOMPARE(s.shops.size(), selecting ? 2 : 0);
        }
    }

    // With a single shop, passwordLogin() also makes the shop choice, so a refusal there fails the
    // whole login. The log must still name the step that failed, and hold one record, not a second
    // one for the login around it.
    void failedShopChoiceAfterPasswordLoginIsRecordedAsShopChoice()
    {
        f->shops = Json::array({shopJson("s1", "一店", "A01")});
        f->server().on("POST", "/auth/select-shop", FakeResponse::error(403, "FORBIDDEN", "门店已停用"));
        QVERIFY(!await(f->auth().passwordLogin("13800000000", "pw", false)));
        const AuthState &s = f->auth().state();
        QVERIFY(!s.loginResult && !s.busy);
        QCOMPARE(*s.message, QStringLiteral("门店已停用"));
        QCOMPARE(failureStages(), QStringList{"selectShop"});
    }

    void failedPasswordLoginIsRecordedWithMaskedPhone()
    {
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "手机号或密码错误"));
        QVERIFY(!await(f->auth().passwordLogin("13812345678", "bad", false)));
        QCOMPARE(*f->auth().state().message, QStringLiteral("手机号或密码错误"));
        QCOMPARE(f->server().count("POST", "/auth/refresh"), 0); // skipAuth: no refresh on a 401
        const Json rec = lastFailure();
        QVERIFY(rec["stage"] == "passwordLogin");
        // The first three and last four digits stay and the middle four are starred: 13812345678
        // becomes 138****5678.
        QVERIFY(rec["phone_masked"] == "138****5678");
        QVERIFY(rec["resolved_message"] == "手机号或密码错误");
        QVERIFY(rec["base_url"] == f->server().apiBase().toStdString());
        QVERIFY(rec.contains("error_type") && rec.contains("stack"));
        // The whole password never reaches the log.
        QFile file(f->diagnosticsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The search includes the quotes, so it looks for the password as a complete JSON string
        // and not for those letters inside a longer text.
        QVERIFY(!file.readAll().contains("\"bad\""));
    }

    // The server reports success, but the answer has a null user and no tokens, so the failure
    // arises while reading it. There is no server message to show, hence only the fixed prefix is
    // compared.
    void unreadableLoginAnswerShowsPrefixedText()
    {
        f->server().on("POST", "/auth/login", FakeResponse::data(Json{{"user", nullptr}}));
        QVERIFY(!await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(f->auth().state().message->startsWith(QStringLiteral("登录失败：")));
        QCOMPARE(failureStages(), QStringList{"passwordLogin"});
    }

    // Without a login there is no token to choose a shop with, so the call returns false before it
    // changes state or sends a request.
    void selectShopWithoutLoginResultDoesNothing()
    {
        QSignalSpy changed(&f->auth(), &AuthNotifier::changed);
        QVERIFY(!await(f->auth().selectShop("s1")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f->server().requests().size(), 0);
    }

    // Once a shop is open, a 401 whose refresh is refused too must not throw the user out: the
    // shop stays current and only needsRelogin is set. A further 401 while waiting must not
    // announce the change again.
    void unauthorizedDuringWorkAsksForReloginOnce()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s2")));
        f->server().on("GET", "/orders", FakeResponse::error(401, "UNAUTHORIZED", "过期"));
        f->server().on("POST", "/auth/refresh", FakeResponse::error(401, "UNAUTHORIZED", "过期"));
        // The coroutine reaches this through the lambda object, not through its own frame, so the
        // lambda is kept in a named variable that outlives both runs.
        auto work = [this]() -> QCoro::Task<> {
            ApiRequest request;
            request.path = QStringLiteral("/orders");
            try {
                auto sending = f->session().apiClient().request(request);
                co_await sending;
            } catch (...) {
            }
        };
        await(work());
        QVERIFY(f->auth().state().needsRelogin);
        QVERIFY(f->auth().state().hasCurrentShop());
        // The spy is created after the first round, so it counts only what the second 401 causes.
        QSignalSpy changed(&f->auth(), &AuthNotifier::changed);
        await(work());
        QCOMPARE(changed.count(), 0);
    }

    // The same refused refresh as above, but before a shop is entered: there is no work to
    // preserve, so the session ends with a message instead of waiting for a relogin.
    void unauthorizedWhileChoosingShopExpiresSession()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(f->auth().state().selectingShop);
        f->server().on("POST", "/auth/select-shop", FakeResponse::error(401, "UNAUTHORIZED", "过期"));
        f->server().on("POST", "/auth/refresh", FakeResponse::error(401, "UNAUTHORIZED", "过期"));
        await(f->auth().selectShop("s1"));
        // The expiry may complete after selectShop() has returned, so the check runs the event
        // loop until the message appears.
        QTRY_COMPARE(f->auth().state().message.value_or(QString()), QStringLiteral("登录已过期，请重新登录"));
        QVERIFY(!f->auth().state().loginResult);
        QVERIFY(!f->session().tokens().accessToken());
    }

    // A relogin should return to the shop that was open. The rows differ in whether the account
    // still has that shop when the new login is answered.
    void reloginTargetShop_data()
    {
        QTest::addColumn<QString>("sessionShop");
        QTest::addColumn<bool>("entered");
        QTest::newRow("session shop listed") << "s2" << true;
        QTest::newRow("session shop not listed") << "s7" << false;
    }
    void reloginTargetShop()
    {
        QFETCH(QString, sessionShop);
        QFETCH(bool, entered);
        // The fixture starts with two shops, so s7 lands at index 2, the entry erased below once
        // the session has entered its shop. In the s7 row the new login then lists only s1 and s2.
        f->shops.push_back(shopJson("s7", "七店", "A07"));
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop(sessionShop)));
        f->shops.erase(2); // the account now has s1 and s2
        await(f->auth().handleUnauthorized());
        QVERIFY(f->auth().state().needsRelogin);
        await(f->session().shopStore().save(Shop::fromJson(shopJson(sessionShop, "x", "X"))));
        // The result is an optional error text: empty means the relogin worked.
        const auto result = await(f->auth().relogin("13800000000", " pw ", true));
        // The first login is also in the request list, so the last entry is the relogin; its
        // password keeps the surrounding spaces.
        QVERIFY(f->server().requestsTo("/auth/login").last().json()["password"] == " pw ");
        const AuthState &s = f->auth().state();
        if (entered) {
            QVERIFY(!result);
            QVERIFY(!s.needsRelogin);
            QCOMPARE(s.loginResult->currentShop->id, sessionShop);
            QCOMPARE(*f->session().tokens().accessToken(), "acc-shop-" + sessionShop);
        } else {
            // Two shops remain and neither is the session's, so the notifier cannot pick one; it
            // drops the session and sends the user back to a full login.
            QCOMPARE(result.value_or(QString()), QStringLiteral("账号绑定了多个门店，请重新登录并选择门店"));
            QVERIFY(!s.loginResult && !s.needsRelogin);
            QVERIFY(!f->session().tokens().accessToken());
            // The saved shop stays.
            QCOMPARE(await(f->session().shopStore().load())->id, sessionShop);
        }
    }

    // A wrong password at relogin returns the server's text and leaves needsRelogin set, so the
    // user can try again. Unlike a failed first login, it writes no failure record.
    void reloginRefusedKeepsWaiting()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s1")));
        await(f->auth().handleUnauthorized());
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误"));
        QCOMPARE(await(f->auth().relogin("13800000000", "x", false)).value_or(QString()), QStringLiteral("密码错误"));
        QVERIFY(f->auth().state().needsRelogin);
        QVERIFY(!f->auth().state().busy);
        QVERIFY(failureStages().isEmpty());
    }

    void scanLoginSteps()
    {
        f->server().on("POST", "/auth/scan/create", FakeResponse::data(Json{{"ticket", "t-1"}, {"expires_in", 59.9}}));
        const ScanTicket ticket = await(f->auth().createScanTicket());
        QCOMPARE(ticket.ticket, QStringLiteral("t-1"));
        // The server's 59.9 is cut to 59, not rounded up to 60.
        QCOMPARE(ticket.expiresIn, 59);
        const Json body = f->server().requestsTo("/auth/scan/create")[0].json();
        QVERIFY(body["device_id"] == "dev-1");
        // No shop has been entered yet, so the field must be left out altogether.
        QVERIFY(!body.contains("shop_id"));
        QVERIFY(!QString::fromStdString(body["device_info"].get<std::string>()).isEmpty());

        f->server().on("POST", "/auth/scan/poll", FakeResponse::data(Json{{"status", "waiting"}}));
        QSignalSpy changed(&f->auth(), &AuthNotifier::changed);
        QVERIFY(await(f->auth().pollScanLogin("t-1")) == ScanPollOutcome::pending);
        // A waiting poll is repeated while the QR code is shown, so it must not signal a change
        // when nothing has changed.
        QCOMPARE(changed.count(), 0);

        // A confirmed poll carries a full login answer beside its status. With one shop it
        // continues as a password login does, choosing that shop with the token from the scan.
        Json confirmed = loginAnswer(Json::array({shopJson("s1", "一店", "A01")}), "acc-scan", "ref-scan");
        confirmed["status"] = "confirmed";
        f->server().on("POST", "/auth/scan/poll", FakeResponse::data(confirmed));
        QVERIFY(await(f->auth().pollScanLogin("t-1")) == ScanPollOutcome::confirmed);
        QCOMPARE(f->server().requestsTo("/auth/select-shop")[0].header("authorization"), QByteArray("Bearer acc-scan"));
        QVERIFY(f->auth().state().hasCurrentShop());
    }

    void deviceLabelParts()
    {
        // The label is taken before a shop is set, to compare with the one after. The shop name
        // goes in front, except that the generic label is replaced by it rather than appended.
        const QString label = f->auth().deviceLabel();
        f->session().currentShop().set(Shop::fromJson(shopJson("s1", "一店", "A01")));
        const QString withShop = f->auth().deviceLabel();
        QVERIFY(withShop.startsWith(QStringLiteral("一店")));
        if (label == QStringLiteral("收银机"))
            QCOMPARE(withShop, QStringLiteral("一店"));
        else
            QCOMPARE(withShop, QStringLiteral("一店 · ") + label);
    }

    void clearLocalCacheKeepsOnlyTheDeviceId()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s1")));
        f->session().accounts().save("13800000000", QDateTime::currentDateTime());
        // This store and the preferences store are reached through shared instances, not through
        // the fixture's services, yet the wipe has to cover both.
        KVStore &kv = KVStore::instance();
        kv.setString("pos_device_id", "dev-keep");
        kv.setBool("elder_mode_dev", true);
        PreferencesStore::shared().setInt("color_usage_counts_x", 3);
        await(f->auth().clearLocalCache());
        QVERIFY(!f->auth().state().loginResult && !f->auth().state().message);
        QVERIFY(!f->session().tokens().accessToken());
        QVERIFY(!await(f->session().shopStore().load()));
        QVERIFY(!f->session().accounts().load());
        QCOMPARE(kv.getString("pos_device_id").value_or(QString()), QStringLiteral("dev-keep"));
        QVERIFY(!kv.containsKey("elder_mode_dev"));
        // The preferences store is emptied too, so nothing is copied back at the next start.
        PreferencesStore::resetShared();
        QVERIFY(PreferencesStore::shared().keys().isEmpty());
    }

    void logoutClearsSessionWithoutMessage()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s1")));
        f->session().accounts().save("13800000000", QDateTime::currentDateTime().addDays(7));
        // The server refuses the logout, and the local session must end all the same, without
        // showing that error.
        f->server().on("POST", "/auth/logout", FakeResponse::error(503, "INTERNAL", "维护中"));
        await(logoutWithFeedback(f->session(), nullptr));
        QVERIFY(!f->auth().state().loginResult && !f->auth().state().message);
        QVERIFY(!f->session().currentShop().value());
        QVERIFY(f->session().accounts().load()); // the remembered account survives
        QTRY_COMPARE(f->server().count("POST", "/auth/logout"), 1);
        // The request may go out after the local tokens are cleared, but it must still carry the
        // shop token that was in use before.
        QCOMPARE(f->server().requestsTo("/auth/logout")[0].header("authorization"), QByteArray("Bearer acc-shop-s1"));
    }
};

// Supplies main() and runs the private slots as tests. The class with Q_OBJECT is defined in a
// .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(AuthNotifierTest)
#include "test_auth_notifier.moc"
