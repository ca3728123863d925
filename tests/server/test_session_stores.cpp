// The token and shop stores over the real local database, across a restart of the program.

#include "core/debug_console.h"
#include "core/local_database.h"
#include "server/api_error.h"
#include "server/auth_notifier.h"
#include "server/current_shop_provider.h"
#include "server/current_shop_store.h"
#include "server/token_store.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTest>

namespace {

// A seal that visibly changes the value and refuses what it did not seal.
class MarkingSeal : public TokenSeal {
public:
    // Base64 hides nothing, but it makes the stored text differ from the token, which the search
    // for plain text in the database file relies on. For example "abc" becomes "sealed:YWJj".
    QString seal(const QString &plain) override
    {
        return QStringLiteral("sealed:") + QString::fromLatin1(plain.toUtf8().toBase64());
    }
    std::optional<QString> unseal(const QString &sealed) override
    {
        // The prefix is the whole test of origin. Text without it gives nullopt rather than an
        // exception, which is how a seal tells the store that it cannot read a value.
        if (!sealed.startsWith(QLatin1String("sealed:")))
            return std::nullopt;
        // mid(7) skips the seven characters of "sealed:", so the number has to change with the
        // prefix. "sealed:b2s=" gives "ok".
        return QString::fromUtf8(QByteArray::fromBase64(sealed.mid(7).toLatin1()));
    }
};

// A seal that refuses the next `failures` writes, as a database or DPAPI failure would.
class FailingSeal : public TokenSeal {
public:
    // Counted down in seal(). It can be set while a store already holds the seal, so writes made
    // before that still pass.
    int failures = 0;
    QString seal(const QString &plain) override
    {
        if (failures > 0) {
            // Lowered before the throw, which leaves the function. With failures = 2 two calls
            // throw and the third returns its text unchanged.
            --failures;
            throw std::runtime_error("disk I/O error");
        }
        return plain;
    }
    // Reading does not fail and nothing is changed, so a test can compare the stored record with
    // the plain token.
    std::optional<QString> unseal(const QString &sealed) override { return sealed; }
};

// Whether the task failed (QCoro::waitFor does not return a synchronous throw).
QCoro::Task<bool> failed(QCoro::Task<> task)
{
    // An exception inside the awaited task is rethrown at co_await and becomes the result here.
    // Types not derived from std::exception still pass through to the caller.
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
        co_return true;
    }
    co_return false;
}

} // namespace

class SessionStoresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Declared after home, so it is destroyed first even when cleanup() did not run.
    std::unique_ptr<LocalDatabase> db;

    void restart()
    {
        // The old database has to go first: in the assignment alone, open() would run while the
        // previous object still held the same folder.
        db.reset();
        db = LocalDatabase::open(home->dataFolder());
    }
    // The lambda looks db up at each call, so a store made before restart() reaches the new
    // database afterwards. It must not be called while db is null.
    std::function<LocalDatabase &()> database()
    {
        return [this]() -> LocalDatabase & { return *db; };
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        db = LocalDatabase::open(home->dataFolder());
    }
    void cleanup()
    {
        db.reset();
        home.reset();
    }

    // Three stores stand for three runs of the program. Each starts empty in memory, so what it
    // shows after load() can have come from the database alone.
    void tokensSurviveARestartAndClear()
    {
        TokenStore fresh(database());
        QVERIFY(!fresh.accessToken() && !fresh.refreshToken()); // nothing before load
        QCoro::waitFor(fresh.load());
        QVERIFY(!fresh.accessToken());

        QCoro::waitFor(fresh.save(QStringLiteral("acc-1"), QStringLiteral("ref-1")));
        QCOMPARE(fresh.accessToken(), std::optional<QString>(QStringLiteral("acc-1")));

        restart();
        TokenStore again(database());
        QVERIFY(!again.accessToken());
        QCoro::waitFor(again.load());
        QCOMPARE(again.accessToken(), std::optional<QString>(QStringLiteral("acc-1")));
        QCOMPARE(again.refreshToken(), std::optional<QString>(QStringLiteral("ref-1")));

        // clear() has to empty both the memory and the record. The next check covers the first,
        // the store opened after the restart covers the second.
        QCoro::waitFor(again.clear());
        QVERIFY(!again.accessToken() && !again.refreshToken());
        restart();
        TokenStore cleared(database());
        QCoro::waitFor(cleared.load());
        QVERIFY(!cleared.accessToken() && !cleared.refreshToken());
    }

    void failedSaveKeepsTheOldTokens()
    {
        TokenStore store(database());
        QCoro::waitFor(store.save(QStringLiteral("a1"), QStringLiteral("r1")));
        // The object stays alive, so database() still returns a valid reference and the failure
        // comes from the write itself.
        db->close();
        QVERIFY(QCoro::waitFor(failed(store.save(QStringLiteral("a2"), QStringLiteral("r2")))));
        QCOMPARE(store.accessToken(), std::optional<QString>(QStringLiteral("a1")));
    }

    void refreshAtStartGoesOnWhenTheNewPairCannotBeStored()
    {
        auto seal = std::make_shared<FailingSeal>();
        {
            // The old pair is stored while failures is still 0. The block ends this store before
            // the session reads the record.
            TokenStore before(database(), seal);
            QCoro::waitFor(before.save(QStringLiteral("acc-old"), QStringLiteral("ref-old")));
        }
        FakeServer server;
        QVERIFY(server.listen());
        server.on("POST", QStringLiteral("/auth/refresh"),
                  FakeResponse::data(Json{{"access_token", "acc-new"}, {"refresh_token", "ref-new"}}));
        QStringList console;
        DebugConsoleCapture capture([&](const QString &line) { console << line; });
        // The sink is shared by the whole process, so the previous one is kept and put back once
        // the restore is over.
        const DiagSink previous = setServerDiagSink([](const QString &) {});
        int loggedIn = 0;
        SessionServices::Options options;
        options.database = database();
        options.apiBaseUrl = server.apiBase();
        options.diagnosticsFolder = home->root();
        options.seal = seal;
        options.hooks.onLoggedIn = [&] { ++loggedIn; };
        SessionServices session(std::move(options));

        // Taken from the store's own constant, so the test follows a change in the number of
        // attempts. A smaller count could let a later attempt succeed and replace "ref-old".
        seal->failures = TokenStore::kWriteAttempts; // every write of the refreshed pair fails
        QCoro::waitFor(session.auth().restoreSession());
        // Put back before the first check below, since a failing QVERIFY or QCOMPARE returns from
        // the function at once.
        setServerDiagSink(previous);

        // The spent pair is not what the session goes on with, and the session is not dropped.
        const AuthState &state = session.auth().state();
        QVERIFY(state.loginResult);
        QCOMPARE(state.loginResult->accessToken, QStringLiteral("acc-new"));
        QCOMPARE(session.tokens().refreshToken(), std::optional<QString>(QStringLiteral("ref-new")));
        QCOMPARE(loggedIn, 1);
        QVERIFY(console.contains(QStringLiteral("[TokenStore] 新令牌保存失败，本次运行继续使用: disk I/O error")));
        // Reads the record past the store, to tell what is on disk from what the session holds in
        // memory.
        const auto stored = tokenCollection(*db).get();
        QVERIFY(stored);
        QCOMPARE(stored->refreshToken, std::optional<QString>(QStringLiteral("ref-old"))); // not cleared either
    }

    void tokensAreSealedAtRest()
    {
        auto seal = std::make_shared<MarkingSeal>();
        TokenStore store(database(), seal);
        QCoro::waitFor(store.save(QStringLiteral("PLAIN-ACCESS-TOKEN"), QStringLiteral("PLAIN-REFRESH-TOKEN")));
        const auto stored = tokenCollection(*db).get();
        QVERIFY(stored && stored->accessToken && stored->refreshToken);
        QVERIFY(stored->accessToken->startsWith(QLatin1String("sealed:")));
        QVERIFY(!stored->accessToken->contains(QLatin1String("PLAIN")));

        const QString file = db->filePath();
        // Closes the first connection before the file is read as raw bytes.
        restart();
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("PLAIN-ACCESS-TOKEN"));
        // Masks the four group and other bits, which must all be off: mode 0600 passes, 0640
        // leaves ReadGroup and fails.
        QCOMPARE(raw.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

        TokenStore reread(database(), seal);
        QCoro::waitFor(reread.load());
        QCOMPARE(reread.accessToken(), std::optional<QString>(QStringLiteral("PLAIN-ACCESS-TOKEN")));
    }

    // The access token unseals to "ok" but the refresh token lacks the prefix. Both must come out
    // empty, so half a pair does not count as a session.
    void unsealableRecordIsNoSession()
    {
        auto seal = std::make_shared<MarkingSeal>();
        TokenBox foreign;
        foreign.accessToken = QStringLiteral("sealed:") + QString::fromLatin1(QByteArray("ok").toBase64());
        foreign.refreshToken = QStringLiteral("another machine's blob");
        tokenCollection(*db).put(foreign);
        TokenStore store(database(), seal);
        QCoro::waitFor(store.load());
        QVERIFY(!store.accessToken());
        QVERIFY(!store.refreshToken());
    }

    void shopSurvivesARestart()
    {
        CurrentShopStore store(database());
        QVERIFY(!QCoro::waitFor(store.load()));
        // Mixes text outside ASCII, a flag, a date and a nested object, so the comparison after
        // the restart covers several kinds of field.
        Shop shop = Shop::fromJson(Json::parse(R"({"id": "s1", "name": "一号店", "is_foreign": true,
            "valid_to": "2026-05-01T00:00:00Z", "shop_settings": {"assistant": true}})"));
        QCoro::waitFor(store.save(shop));
        restart();
        CurrentShopStore again(database());
        const auto loaded = QCoro::waitFor(again.load());
        QVERIFY(loaded);
        QCOMPARE(*loaded, shop);
        QCoro::waitFor(again.clear());
        QVERIFY(!QCoro::waitFor(again.load()));
    }

    void damagedShopRecordLoadsAsNone_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty text") << "";
        QTest::newRow("JSON array") << "[1]";
        QTest::newRow("not JSON") << "{\"id\": ";
        // This row parses as an object with a valid id. It fails later, when text is read where a
        // flag belongs, so catching parse errors alone would not be enough.
        QTest::newRow("wrong type inside") << R"({"id": "s1", "remoted": "yes"})";
    }

    void damagedShopRecordLoadsAsNone()
    {
        QFETCH(QString, stored);
        // The text is put into the record directly, because save() takes a Shop and could not
        // write these damaged forms.
        CurrentShopBox box;
        box.shopJson = stored;
        currentShopCollection(*db).put(box);
        CurrentShopStore store(database());
        QVERIFY(!QCoro::waitFor(store.load()));
    }
};

QTEST_GUILESS_MAIN(SessionStoresTest)
#include "test_session_stores.moc"
