/*
 * Runs the till's session: restoring it at start, logging in by password or scan, choosing a shop,
 * logging in again after a rejected token, and ending it. Tokens and shop go to their stores
 * first, then to the in-memory shop provider, and setState publishes the new AuthState after that,
 * so listeners find the rest in place. The client reports a rejected token through onUnauthorized,
 * which can change the state while another call is suspended. SessionServices builds the stores,
 * client and notifier in dependency order and takes the notifier down first.
 */
#include "server/auth_notifier.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/account_store.h"
#include "server/login_diagnostics.h"
#include "server/current_shop_provider.h"
#include "server/current_shop_store.h"
#include "server/token_store.h"
#include "core/device_identity.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"

#include <QFile>

#include <QHostInfo>
#include <QPointer>

namespace {

const QString kNoShops = QStringLiteral("该账号未关联任何门店");
const QString kManyShops = QStringLiteral("账号绑定了多个门店，请重新登录并选择门店");

bool isApiError(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const ApiError &) {
        return true;
    } catch (...) {
        return false;
    }
}

void call(const std::function<void()> &f)
{
    if (f)
        f();
}

LoginResult withShop(const LoginResult &base, const QString &access, const QString &refresh, int version,
                     const Shop &shop)
{
    LoginResult r = base;
    r.accessToken = access;
    r.refreshToken = refresh;
    r.tokenVersion = version;
    r.currentShop = shop;
    return r;
}

// Every setting of the till goes, except its device id. The preferences store is emptied too:
// the settings box copies its keys back in at the next start otherwise.
void wipeTillSettings()
{
    KVStore &kv = KVStore::instance(); // throws while not initialised
    const QString deviceKey = QStringLiteral("pos_device_id");
    std::optional<QString> deviceId;
    // Read before clear(), which would remove it along with the rest; written back at the end.
    if (kv.containsKey(deviceKey))
        deviceId = kv.getString(deviceKey);
    kv.clear();
    try {
        PreferencesStore::shared().clear();
    } catch (const PreferencesError &) {
        // An unreadable preferences file cannot be emptied: remove it.
        const QString path = PreferencesStore::defaultFilePath();
        // A file that is already gone is fine; if one exists and cannot be removed, the
        // PreferencesError goes on to the caller.
        if (QFile::exists(path) && !QFile::remove(path))
            throw;
        PreferencesStore::resetShared();
    }
    if (deviceId && !deviceId->isEmpty())
        kv.setString(deviceKey, *deviceId);
}

} // namespace

AuthNotifier::AuthNotifier(AuthApi &api, ApiClient &client, TokenStore &tokens, CurrentShopStore &shops,
                           AccountStore &accounts, CurrentShopProvider &currentShop, LoginDiagnostics &diagnostics,
                           Hooks hooks, QObject *parent)
    : QObject(parent), m_api(api), m_client(client), m_tokens(tokens), m_shopStore(shops), m_accounts(accounts),
      m_currentShop(currentShop), m_diagnostics(diagnostics), m_hooks(std::move(hooks))
{
    m_client.onUnauthorized = [this]() -> QCoro::Task<> { co_await handleUnauthorized(); };
}

AuthNotifier::~AuthNotifier()
{
    // The handler captures this, so the client must not keep it beyond the notifier's life.
    m_client.onUnauthorized = nullptr;
}

void AuthNotifier::setState(AuthState next)
{
    // The member is replaced before the signal goes out, so a slot that reads the state back gets
    // the new one.
    AuthState previous = std::exchange(m_state, std::move(next));
    emit changed(previous, m_state);
}

QCoro::Task<> AuthNotifier::restoreSession()
{
    std::optional<Shop> saved;
    try {
        co_await m_tokens.load();
        saved = co_await m_shopStore.load();
        // Set before the refresh goes out, because SessionServices gives the client its shop id
        // from this provider. It also stays set when no token is found, and createScanTicket and
        // deviceLabel then fall back on it.
        if (saved)
            m_currentShop.set(saved);
        const auto access = m_tokens.accessToken();
        // Without an access token the server is not asked, even if a refresh token is stored.
        if (!access || access->isEmpty()) {
            setState(AuthState::loggedOut());
            co_return;
        }
    } catch (...) {
        // The stores could not be read: start logged out rather than wait for ever.
        debugConsole(QStringLiteral("restore session failed: ") + exceptionText(std::current_exception()));
        setState(AuthState::loggedOut());
        co_return;
    }

    // The cleanup below awaits, and co_await is not allowed inside a catch handler, so the
    // exception is carried out of it first.
    std::exception_ptr failure;
    try {
        std::optional<QString> savedId;
        if (saved)
            savedId = saved->id;
        const QString refreshToken = m_tokens.refreshToken().value_or(QString());
        LoginResult result = co_await m_api.refresh(refreshToken, savedId);
        // The stored refresh token is spent: a pair that cannot be stored still carries this run.
        co_await m_tokens.adoptRenewed(result.accessToken, result.refreshToken);
        // The shop from the answer replaces the saved copy, so changed details are picked up; if
        // the answer does not list it, the saved copy stays current.
        std::optional<Shop> current = saved;
        if (saved) {
            for (const Shop &s : result.shops) {
                if (s.id == saved->id) {
                    current = s;
                    co_await m_shopStore.save(s);
                    m_currentShop.set(s);
                    break;
                }
            }
        }
        AuthState next = AuthState::loggedOut();
        result.currentShop = current;
        next.loginResult = result;
        setState(std::move(next));
        // Still inside the try: a hook that throws leads to the same cleanup as a failed refresh.
        call(m_hooks.registerDevice);
        call(m_hooks.onLoggedIn);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A rejected refresh, no network, or an unreadable answer: the stored session is dropped.
    if (!isApiError(failure))
        debugConsole(QStringLiteral("restore session failed: ") + exceptionText(failure));
    try {
        co_await m_tokens.clear();
        co_await m_shopStore.clear();
    } catch (...) {
        debugConsole(QStringLiteral("restore session cleanup failed: ") + exceptionText(std::current_exception()));
    }
    m_currentShop.set(std::nullopt);
    call(m_hooks.resetHomeTab);
    setState(AuthState::loggedOut());
}

// A re-login that is already asked for absorbs further rejections, as several requests may fail
// together. With a login result and no shop choice under way, the session stays on screen and only
// the re-login is asked for, the tokens untouched. With no login result, or during the shop
// choice, the session expires.
QCoro::Task<> AuthNotifier::handleUnauthorized()
{
    if (m_state.needsRelogin)
        co_return;
    if (m_state.loginResult && !m_state.selectingShop) {
        setState(m_state.copyWith(std::nullopt, std::nullopt, false, true));
        co_return;
    }
    co_await expireSession();
}

QCoro::Task<> AuthNotifier::endSession(AuthState finalState)
{
    // The stores come first, so a failure here throws before the shop, the hooks or the state are
    // touched: expireSession catches that, logout passes it to its caller.
    co_await m_tokens.clear();
    co_await m_shopStore.clear();
    m_currentShop.set(std::nullopt);
    call(m_hooks.resetHomeTab);
    call(m_hooks.stopPoller);
    setState(std::move(finalState));
}

QCoro::Task<> AuthNotifier::expireSession()
{
    try {
        AuthState expired = AuthState::expired();
        co_await endSession(expired);
    } catch (...) {
        // The local stores failed; the session still ends on screen.
        debugConsole(QStringLiteral("expire session failed: ") + exceptionText(std::current_exception()));
        m_currentShop.set(std::nullopt);
        setState(AuthState::expired());
    }
}

// Ends the session on this machine only; telling the server is left to AuthApi::logout.
QCoro::Task<> AuthNotifier::logout()
{
    AuthState loggedOut = AuthState::loggedOut();
    co_await endSession(loggedOut);
}

void AuthNotifier::recordFailure(const QString &stage, std::exception_ptr error, const QString &message,
                                 const std::optional<QString> &phone)
{
    m_diagnostics.recordLoginFailure(stage, loginFailureInfo(error), message, currentStackText(), phone);
}

QCoro::Task<bool> AuthNotifier::passwordLogin(QString phone, QString password, bool rememberMe)
{
    setState(m_state.busyFrom());
    std::exception_ptr failure;
    try {
        LoginResult answer = co_await m_api.login(phone, password, rememberMe);
        // Saved before a shop is chosen, because the select-shop request goes out on these tokens.
        co_await m_tokens.save(answer.accessToken, answer.refreshToken);
        if (answer.shops.isEmpty()) {
            setState(AuthState::loggedOut(kNoShops));
            co_return false;
        }
        if (answer.shops.size() == 1)
        {
            const QString onlyShop = answer.shops.first().id;
            // The answer is passed along because m_state may hold no login result yet.
            // runSelectShop catches and records a failed selection itself, so the catch below does
            // not report it again.
            co_return co_await selectShop(onlyShop, answer);
        }
        AuthState next = AuthState::loggedOut();
        next.shops = answer.shops;
        next.loginResult = std::move(answer);
        next.selectingShop = true;
        setState(std::move(next));
        // True means the login was accepted; the shop is still to be chosen by a later selectShop
        // call, which takes the login result from m_state.
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The server's message as it is; any other failure after the step's name.
    const QString message = errorText(failure, QStringLiteral("登录失败：") + errorText(failure), ErrorTextFrom::serverOnly);
    recordFailure(QStringLiteral("passwordLogin"), failure, message, phone);
    setState(AuthState::loggedOut(message));
    co_return false;
}

QCoro::Task<bool> AuthNotifier::selectShop(QString shopId, std::optional<LoginResult> loginResult)
{
    // An explicit login result wins; the one in the state serves a choice made from the shop list.
    // With neither, nothing is sent and the state is unchanged.
    std::optional<LoginResult> base = loginResult ? loginResult : m_state.loginResult;
    if (!base)
        co_return false;
    co_return co_await runSelectShop(shopId, *base);
}

// base is a copy, since setState and a 401 during the await may replace the login result in
// m_state.
QCoro::Task<bool> AuthNotifier::runSelectShop(QString shopId, LoginResult base)
{
    setState(m_state.busyFrom());
    std::exception_ptr failure;
    try {
        SelectShopResult answer = co_await m_api.selectShop(shopId);
        // These tokens replace the ones from the login, and withShop puts the same pair into the
        // result, so store and state agree.
        co_await m_tokens.save(answer.accessToken, answer.refreshToken);
        co_await m_shopStore.save(answer.currentShop);
        m_currentShop.set(answer.currentShop);
        AuthState next = AuthState::loggedOut();
        next.loginResult =
            withShop(base, answer.accessToken, answer.refreshToken, answer.tokenVersion, answer.currentShop);
        setState(std::move(next));
        call(m_hooks.resetHomeTab);
        call(m_hooks.registerDevice);
        call(m_hooks.onLoggedIn);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // A server message stands alone; otherwise the step's name goes in front, so an unreadable
    // answer reads "选店失败：服务器返回的数据无法识别".
    const QString message = errorText(failure, QStringLiteral("选店失败：") + errorText(failure), ErrorTextFrom::serverOnly);
    recordFailure(QStringLiteral("selectShop"), failure, message, std::nullopt);
    // A 401 that expired the session meanwhile has said what the cashier needs to know.
    const bool expiredMeanwhile = !m_state.loginResult && m_state.message == kSessionExpiredMessage;
    // Without a message argument copyWith keeps the expiry text that is already there.
    setState(expiredMeanwhile ? m_state.copyWith(false) : m_state.copyWith(false, message));
    co_return false;
}

QCoro::Task<std::optional<QString>> AuthNotifier::relogin(QString phone, QString password, bool rememberMe)
{
    // Read before the first await, as the state may lose its login result meanwhile.
    std::optional<QString> returnTo;
    if (m_state.loginResult && m_state.loginResult->currentShop)
        returnTo = m_state.loginResult->currentShop->id;
    setState(m_state.busyFrom());
    std::exception_ptr failure;
    try {
        LoginResult answer = co_await m_api.login(phone, password, rememberMe);
        co_await m_tokens.save(answer.accessToken, answer.refreshToken);
        std::optional<QString> target;
        // A single shop is taken even if it is not the one that was open. With several, only the
        // open one will do: with B open, A and B give B, while A and C give no target.
        if (answer.shops.size() == 1) {
            target = answer.shops.first().id;
        } else if (returnTo) {
            for (const Shop &s : answer.shops)
                if (s.id == *returnTo) {
                    target = s.id;
                    break;
                }
        }
        if (!target) {
            // The login's tokens were already saved; they are dropped again because no shop goes
            // with them and the user has to start over.
            co_await m_tokens.clear();
            setState(AuthState::loggedOut(kManyShops));
            co_return kManyShops;
        }
        SelectShopResult shop = co_await m_api.selectShop(*target);
        co_await m_tokens.save(shop.accessToken, shop.refreshToken);
        co_await m_shopStore.save(shop.currentShop);
        m_currentShop.set(shop.currentShop);
        AuthState next = AuthState::loggedOut();
        next.loginResult = withShop(answer, shop.accessToken, shop.refreshToken, shop.tokenVersion, shop.currentShop);
        setState(std::move(next));
        call(m_hooks.resetHomeTab);
        call(m_hooks.onLoggedIn);
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString message = errorText(failure, QStringLiteral("重新登录失败：") + errorText(failure), ErrorTextFrom::serverOnly);
    // copyWith keeps the login result, so the open session stays in place for another try.
    setState(m_state.copyWith(false, message));
    co_return message;
}

QString AuthNotifier::deviceLabel() const
{
    QString shopName;
    if (m_state.loginResult && m_state.loginResult->currentShop)
        shopName = m_state.loginResult->currentShop->name;
    else if (const auto shop = m_currentShop.value())
        shopName = shop->name;
    // Empty parts are left out: shop "A" on host "pc1" gives "A · pc1", without a host name just
    // "A".
    QStringList parts;
    if (!shopName.isEmpty())
        parts << shopName;
    const QString host = QHostInfo::localHostName();
    if (!host.isEmpty())
        parts << host;
    return parts.isEmpty() ? QStringLiteral("收银机") : parts.join(QStringLiteral(" · "));
}

QCoro::Task<ScanTicket> AuthNotifier::createScanTicket()
{
    QString deviceId;
    // The id is optional: if it cannot be read it stays empty, and AuthApi leaves the field out.
    try {
        if (m_hooks.deviceId)
            deviceId = m_hooks.deviceId();
    } catch (...) {
        debugConsole(QStringLiteral("[ScanLogin] read device id failed: ") + exceptionText(std::current_exception()));
        deviceId.clear();
    }
    std::optional<QString> shopId;
    if (m_state.loginResult && m_state.loginResult->currentShop)
        shopId = m_state.loginResult->currentShop->id;
    else if (const auto shop = m_currentShop.value())
        shopId = shop->id;
    const QString label = deviceLabel();
    co_return co_await m_api.createScanTicket(label, deviceId, shopId);
}

QCoro::Task<ScanPollOutcome> AuthNotifier::pollScanLogin(QString ticket)
{
    std::optional<LoginResult> answer = co_await m_api.pollScanTicket(ticket);
    if (!answer)
        co_return ScanPollOutcome::pending;
    co_await m_tokens.save(answer->accessToken, answer->refreshToken);
    if (answer->shops.isEmpty()) {
        setState(AuthState::loggedOut(kNoShops));
    } else if (answer->shops.size() == 1) {
        const QString onlyShop = answer->shops.first().id;
        co_await selectShop(onlyShop, *answer);
    } else {
        AuthState next = AuthState::loggedOut();
        next.shops = answer->shops;
        next.loginResult = *answer;
        next.selectingShop = true;
        setState(std::move(next));
    }
    // Confirmed speaks of the ticket only; whether a shop was found and selected shows in the
    // state.
    co_return ScanPollOutcome::confirmed;
}

QCoro::Task<> AuthNotifier::clearLocalCache()
{
    // Goes through the steps of endSession, with the remembered account and the till's settings
    // cleared as well, and the state again last.
    co_await m_tokens.clear();
    co_await m_shopStore.clear();
    m_accounts.clear();
    wipeTillSettings();
    m_currentShop.set(std::nullopt);
    call(m_hooks.resetHomeTab);
    call(m_hooks.stopPoller);
    setState(AuthState::loggedOut());
}

QCoro::Task<> AuthNotifier::saveRememberedAccount(QString phone, bool rememberMe, QString failurePrefix)
{
    // Errors are only logged, so the caller goes on even when the account could not be stored or
    // cleared.
    try {
        // The date handed over lies seven days ahead: saved on the 3rd, it is the 10th.
        if (rememberMe)
            m_accounts.save(phone.trimmed(), Clock::current().now().addDays(7));
        else
            m_accounts.clear();
    } catch (...) {
        debugConsole(failurePrefix + exceptionText(std::current_exception()));
    }
    co_return;
}

QCoro::Task<std::optional<RememberedAccount>> AuthNotifier::loadRememberedAccount()
{
    co_return m_accounts.load();
}

SessionServices::SessionServices(Options options) : m_hooks(std::move(options.hooks))
{
    // The order matters: the client is given the token store and the shop provider, and the
    // notifier takes references to everything built before it.
    m_tokens = std::make_unique<TokenStore>(options.database, options.seal ? options.seal : defaultTokenSeal());
    m_shopStore = std::make_unique<CurrentShopStore>(options.database);
    m_currentShop = std::make_unique<CurrentShopProvider>();
    CurrentShopProvider *shop = m_currentShop.get();
    auto shopId = [shop] { return shop->shopId(); };
    if (options.apiBaseUrl.isEmpty())
        m_client = ApiClient::fromConfiguration(m_tokens.get(), shopId);
    else
        m_client = std::make_unique<ApiClient>(options.apiBaseUrl, m_tokens.get(), shopId);
    m_authApi = std::make_unique<AuthApi>(*m_client);
    m_accounts = std::make_unique<AccountStore>(options.database);
    ApiClient *client = m_client.get();
    m_diagnostics = std::make_unique<LoginDiagnostics>(
        [client] { return client->currentBaseUrl(); },
        options.diagnosticsFolder.isEmpty() ? LoginDiagnostics::defaultFolder() : options.diagnosticsFolder);
    // The notifier calls through this object's hooks, which the start-up may fill in later.
    auto forward = [this](std::function<void()> AuthNotifier::Hooks::*hook) {
        // The hook is looked up when called, not when copied, so one that is still empty does
        // nothing until it is filled. this is captured, so the object must keep its address.
        return [this, hook] {
            if (m_hooks.*hook)
                (m_hooks.*hook)();
        };
    };
    AuthNotifier::Hooks hooks;
    hooks.onLoggedIn = forward(&AuthNotifier::Hooks::onLoggedIn);
    hooks.resetHomeTab = forward(&AuthNotifier::Hooks::resetHomeTab);
    hooks.registerDevice = forward(&AuthNotifier::Hooks::registerDevice);
    hooks.stopPoller = forward(&AuthNotifier::Hooks::stopPoller);
    // Unlike the other hooks this one has a default, as its caller needs a value back.
    hooks.deviceId = [this] { return m_hooks.deviceId ? m_hooks.deviceId() : DeviceIdentity::get(); };
    m_auth = std::make_unique<AuthNotifier>(*m_authApi, *m_client, *m_tokens, *m_shopStore, *m_accounts,
                                            *m_currentShop, *m_diagnostics, std::move(hooks));
}

SessionServices::~SessionServices()
{
    // The notifier holds references to the others and its destructor still writes to the client,
    // so it has to go while they are alive, whatever the order of the members.
    m_auth.reset();
}
