// The local database with real SQLite files: records, the OS lock (also from another process),
// and every recovery outcome of the start-up open.
#include "core/clock.h"
#include "core/local_database.h"
#include "core/startup_log.h"
#include "testkit/temp_home.h"
#include "run_task.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <future>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

// ReadWrite keeps the rest of the file, where WriteOnly alone would truncate it, so just the given
// bytes change. A failed QVERIFY here records the failure and returns from this helper, not from
// the calling test.
void overwrite(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    f.write(bytes);
}

// Whether the thread of this process is blocked ("S" in its /proc stat line).
bool threadIsSleeping(pid_t tid)
{
    // The entry under task/ gives the state of one thread, where /proc/self/stat would describe
    // the process as a whole. A thread that has already ended has no entry and counts as not
    // sleeping.
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name itself may contain a bracket too, so the last one is taken: "42 (a) b) S 1" leaves
    // "S 1", which starts with the state letter.
    const qsizetype end = line.lastIndexOf(')'); // after the thread's name, which may hold blanks
    return end >= 0 && line.mid(end + 1).trimmed().startsWith('S');
}

// Needs read and write for the owner and neither for group or others: 0600 passes, 0640 fails.
// Execute bits are not looked at.
bool ownerOnly(const QString &path)
{
    const auto p = QFile::permissions(path);
    return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner)
        && !(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

// The names carry an ISO-like time with fixed widths, so sorting them as text puts the oldest
// first. A missing folder gives an empty list.
QStringList corruptFolders(const QString &folder)
{
    QStringList out = QDir(folder).entryList({QStringLiteral("corrupt-*")}, QDir::Dirs);
    out.sort();
    return out;
}

} // namespace

// Drives LocalDatabase and openDatabase() against real files in a temporary folder. The recovery
// tests follow one path: seedWithToken() leaves a closed database with or without a ".bak"
// snapshot, overwrite() damages it, and openDatabase() must then restore it or rebuild it empty
// and move the damaged files into a "corrupt-" folder. databaseRebuilt() and the background
// snapshot are process-wide state, so init(), cleanup() and the seeding reset it. Files are
// damaged only after the database is closed.
class TestLocalDatabase : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;
    // init() sets the path without creating the folder, so the first open has to cope with a
    // missing one.
    QString folder;

    QString db() const { return folder + QStringLiteral("/default.sqlite"); }

    // A database with the session's token and a snapshot of it, then closed.
    void seedWithToken(bool snapshot)
    {
        // Opened directly and closed again, which leaves no snapshot. The close also frees the
        // lock that the openDatabase() call below needs.
        auto d = LocalDatabase::open(folder);
        tokenCollection(*d).put({QStringLiteral("access-1"), QStringLiteral("refresh-1")});
        d->close();
        if (snapshot)
            runTask(openDatabase({folder, std::chrono::milliseconds(1), {}}))->close();
        // Clears what the seeding open left in process-wide state, so that the test sees the
        // outcome of its own open.
        resetDatabaseStateForTesting();
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        folder = home->root() + QStringLiteral("/support");
        resetDatabaseStateForTesting();
        StartupLog::resetForTesting();
        // Started after the reset and in the new home, so the attempts logged by openDatabase() go
        // to a file the test can read back.
        StartupLog::init();
    }
    void cleanup()
    {
        resetDatabaseStateForTesting();
        StartupLog::resetForTesting();
        home.reset();
    }

    void singleRecordsReplaceAndQueueKeepsOrder()
    {
        auto d = LocalDatabase::open(folder);
        auto tokens = tokenCollection(*d);
        QVERIFY(!singleRecord(tokens));
        tokens.put({QStringLiteral("a"), QStringLiteral("r")});
        // The second put has no refresh token. It must replace the whole record, not merge with
        // it, so "r" may not survive.
        tokens.put({QStringLiteral("b"), std::nullopt});
        const auto t = singleRecord(tokens);
        QVERIFY(t);
        QCOMPARE(t->accessToken, std::optional<QString>(QStringLiteral("b")));
        QVERIFY(!t->refreshToken);
        {
            // One row with the lowest id 1 shows that the second put reused the row. The block
            // ends the statement before the table is cleared.
            SQLite::Statement count(d->sql(), "SELECT count(*), min(id), max(id) FROM token_box");
            QVERIFY(count.executeStep());
            QCOMPARE(count.getColumn(0).getInt(), 1);
            QCOMPARE(count.getColumn(1).getInt(), 1);
        }
        tokens.clear();
        QVERIFY(!tokens.get());

        const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(1741335302518);
        accountCollection(*d).put({QStringLiteral("13800000000"), expiry});
        QCOMPARE(accountCollection(*d).get()->expireAt, std::optional<QDateTime>(expiry));
        currentShopCollection(*d).put({QStringLiteral(R"({"id":"s1"})")});
        QCOMPARE(currentShopCollection(*d).get()->shopJson, std::optional<QString>(QStringLiteral(R"({"id":"s1"})")));

        auto queue = intakeQueueCollection(*d);
        const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1741335300000);
        // Added first but created a minute later than the next entry, so id order and time order
        // disagree and byCreatedAt() cannot pass by returning insertion order. The leading 0
        // stands in for the id that add() returns.
        const qint64 late = queue.add({0, QStringLiteral("o1"), QStringLiteral("l2"), QStringLiteral("/p/2.jpg"), t0.addSecs(60)});
        const qint64 early = queue.add({0, QStringLiteral("o1"), QStringLiteral("l1"), QStringLiteral("/p/1.jpg"), t0});
        QVERIFY(early > late);
        const auto ordered = queue.byCreatedAt();
        QCOMPARE(ordered.size(), size_t(2));
        QCOMPARE(ordered[0].id, early);
        QCOMPARE(ordered[1].localPath, QStringLiteral("/p/2.jpg"));
        QVERIFY(queue.remove(early));
        QCOMPARE(queue.count(), 1);

        // Closing writes the snapshot of the database's own folder and releases the lock.
        closeDatabase(*d);
        QVERIFY(QFile::exists(db() + QStringLiteral(".bak")));
        // This open would throw DatabaseLockedError if closeDatabase() had kept the lock.
        QVERIFY(LocalDatabase::open(folder)->isOpen());
    }

    // Holds the database's lock with a half-read statement while a second thread calls close().
    // The close must block until the lock is released and then finish, after which collections
    // refuse to work.
    void closeFromAnotherThreadWaitsForAReadInFlight()
    {
        auto d = LocalDatabase::open(folder);
        tokenCollection(*d).put(TokenBox{QStringLiteral("a"), QStringLiteral("r")});
        std::atomic<bool> closed{false};
        std::atomic<pid_t> closerId{0};
        // Declared outside the block so that it can be joined after the guard is gone. Joining
        // while the lock is held would wait forever, since the thread itself waits for that lock.
        std::thread closer;
        {
            // A read holds the database the way a collection operation does, with a live
            // statement; the close on exit runs on a worker meanwhile.
            const auto guard = d->lock();
            // Declared after the guard and so destroyed before it: the statement is finalised
            // while the lock is still held, and close() finds no live statement.
            SQLite::Statement q(d->sql(), "SELECT access_token FROM token_box");
            QVERIFY(q.executeStep());
            closer = std::thread([&] {
                // Published before close() so that the main thread knows which /proc entry to
                // watch. Until then closerId is 0 and the wait goes on.
                closerId = gettid();
                d->close();
                closed = true;
            });
            // Until the worker sleeps in close() (its first wait is the database's lock) or,
            // were the lock missing, has closed under the live statement.
            QTRY_VERIFY(closed || (closerId && threadIsSleeping(closerId)));
            // The guard is still alive here, so a finished close would mean it had not respected
            // the lock.
            QVERIFY(!closed);
            QVERIFY(d->isOpen());
        }
        closer.join();
        QVERIFY(closed);
        QVERIFY(!d->isOpen());
        // Using a collection after the close must raise an error instead of reaching a closed
        // connection.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, tokenCollection(*d).get());
    }

    void secondOpenInTheSameProcessIsRefused()
    {
        auto first = LocalDatabase::open(folder);
        // The lock must also count against its own process, which not every kind of file lock
        // does.
        QVERIFY_THROWS_EXCEPTION(DatabaseLockedError, LocalDatabase::open(folder));
        // The object stays alive, so it is close() and not the destructor that frees the lock
        // here.
        first->close();
        auto again = LocalDatabase::open(folder);
        QVERIFY(again->isOpen());
    }

    void lockHeldByAnotherProcess()
    {
        QProcess holder;
        QProcessEnvironment env = home->environment();
        // The child is this same test program; the variable makes main() hold the database instead
        // of running the tests.
        env.insert(QStringLiteral("DRAVIX_TEST_HOLD_DB"), folder);
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        // The child prints this after its open has succeeded, so from here on the lock is surely
        // held and the opens below cannot win a race.
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        QVERIFY_THROWS_EXCEPTION(DatabaseLockedError, LocalDatabase::open(folder));
        // Not a damaged file: after the two attempts the error reaches the caller unchanged and
        // nothing is quarantined.
        bool threw = false;
        try {
            runTask(openDatabase({folder, std::chrono::milliseconds(5), {}}));
        } catch (const DatabaseLockedError &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(corruptFolders(folder).isEmpty());
        QVERIFY(!databaseRebuilt());

        // End of input ends the child's read loop, and its database is released as it leaves
        // main(). Waiting for the exit makes sure the lock is free before the reopen.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(LocalDatabase::open(folder)->isOpen());
    }

    void oneFailedAttemptThenOpens()
    {
        int calls = 0;
        // Fails the first call with an error that is no sign of damage and opens normally from the
        // second call on. The retry must use the same opener, which the count of 2 confirms.
        auto opener = [&calls](const QString &f) -> std::unique_ptr<LocalDatabase> {
            if (++calls == 1)
                throw std::runtime_error("busy for a moment");
            return LocalDatabase::open(f);
        };
        auto d = runTask(openDatabase({folder, std::chrono::milliseconds(5), opener}));
        QVERIFY(d->isOpen());
        QCOMPARE(calls, 2);
        QVERIFY(!databaseRebuilt());
        QVERIFY(QFile::exists(db() + QStringLiteral(".bak")));
        // The files were sound, so a passing failure must not send them to quarantine.
        QVERIFY(corruptFolders(folder).isEmpty());
        // The failed attempt has to leave a trace with its reason, although the caller receives a
        // working database.
        const QString log = [] { QFile f(StartupLog::filePath()); f.open(QIODevice::ReadOnly); return QString::fromUtf8(f.readAll()); }();
        QCOMPARE(log.count(QStringLiteral("attempt 1 failed")), 1);
        QVERIFY(log.contains(QStringLiteral("busy for a moment")));
    }

    void snapshotIsAConsistentPrivateCopy()
    {
        auto d = runTask(openDatabase({folder, std::chrono::milliseconds(5), {}}));
        tokenCollection(*d).put({QStringLiteral("tok"), QStringLiteral("ref")});
        closeDatabase(*d);
        // The copy's temporary name must be gone once the close returns, so that a half-written
        // file is not left beside the finished snapshot.
        QVERIFY(!QFile::exists(db() + QStringLiteral(".bak.tmp")));
        for (const QString &p : {db(), db() + QStringLiteral(".lock"), db() + QStringLiteral(".bak")})
            QVERIFY2(ownerOnly(p), qPrintable(p));
        // Read with SQLite directly, which shows that the snapshot is a complete database by
        // itself. The token was put after the opening snapshot, so finding it proves that the
        // close wrote a newer one.
        SQLite::Database bak((db() + QStringLiteral(".bak")).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(bak, "SELECT access_token FROM token_box WHERE id = 1");
        QVERIFY(q.executeStep());
        QCOMPARE(q.getColumn(0).getString(), std::string("tok"));
    }

    // The start-up's open returns while its snapshot is still being written; the close's
    // snapshot waits for it and then writes the database as closed.
    void backgroundSnapshotDoesNotHoldUpTheOpen()
    {
        std::promise<void> release;
        // A shared future can be copied into the lambda, which a plain future cannot. The snapshot
        // waits on it until the test sets the promise.
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> copying{false};
        setBackgroundSnapshotGateForTesting([released, &copying] {
            copying = true;
            released.wait();
        });
        DatabaseOpenOptions options{folder, std::chrono::milliseconds(5), {}};
        options.snapshotInBackground = true;
        // The gate is still shut, so an open that waited for its snapshot would never return from
        // here.
        auto d = runTask(openDatabase(options));
        QVERIFY(d);
        // Once this is set, the snapshot has started and is held at the gate. The missing ".bak"
        // below is then a real result and not just a check made too early.
        QTRY_VERIFY(copying.load());
        QVERIFY(!QFile::exists(db() + QStringLiteral(".bak")));
        // Written while the snapshot is held, so pending snapshot work must not block normal use
        // of the database.
        tokenCollection(*d).put({QStringLiteral("tok"), QStringLiteral("ref")});
        release.set_value();
        // Releasing the gate only lets the worker go on; without this wait the checks for the
        // files would race with it.
        waitForBackgroundSnapshot();
        QVERIFY(QFile::exists(db() + QStringLiteral(".bak")));
        QVERIFY(!QFile::exists(db() + QStringLiteral(".bak.tmp")));
        closeDatabase(*d);
        SQLite::Database bak((db() + QStringLiteral(".bak")).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(bak, "SELECT access_token FROM token_box WHERE id = 1");
        QVERIFY(q.executeStep());
        QCOMPARE(q.getColumn(0).getString(), std::string("tok"));
    }

    void damagedFileWithGoodSnapshotIsRestored()
    {
        seedWithToken(true);
        // The first 100 bytes of an SQLite file are its header, so nothing in it can be read as a
        // database any more.
        overwrite(db(), 0, QByteArray(100, '\x7f')); // the header: "file is not a database"
        auto d = runTask(openDatabase({folder, std::chrono::milliseconds(5), {}}));
        QVERIFY(!databaseRebuilt());
        // The token can only have come from the snapshot, and databaseRebuilt() stays false
        // because no data was given up.
        QCOMPARE(tokenCollection(*d).get()->accessToken, std::optional<QString>(QStringLiteral("access-1")));
        const QStringList q = corruptFolders(folder);
        QCOMPARE(q.size(), 1);
        const QStringList moved = QDir(folder + QLatin1Char('/') + q.first()).entryList(QDir::Files);
        QVERIFY(moved.contains(QStringLiteral("default.sqlite")));
        QVERIFY(moved.contains(QStringLiteral("default.sqlite.lock")));
        // The quarantined file may still hold the session's token in its undamaged pages, so it
        // must stay private after the move.
        QVERIFY(ownerOnly(folder + QLatin1Char('/') + q.first() + QStringLiteral("/default.sqlite")));
        QVERIFY(ownerOnly(db()));
    }

    void damagedPageIsFoundAtOpen()
    {
        // Many rows spread over several pages; a page in the middle is then smashed.
        {
            // The inner block closes the database before its file is changed from outside.
            auto d = LocalDatabase::open(folder);
            // One transaction for the 400 inserts saves a commit per row. Declared before the
            // statement, it outlives it when the block ends.
            SQLite::Transaction tx(d->sql());
            SQLite::Statement ins(d->sql(), "INSERT INTO intake_queue_box (order_id, order_line_id, local_path, created_at) "
                                            "VALUES (?, 'line', ?, ?)");
            for (int i = 0; i < 400; ++i) {
                ins.bind(1, "order-" + std::to_string(i));
                ins.bind(2, std::string(200, 'p'));
                ins.bind(3, static_cast<int64_t>(i));
                ins.exec();
                // A statement that has run must be reset before new values can be bound to it.
                ins.reset();
            }
            tx.commit();
        }
        // With 4096-byte pages this starts at byte 20488, 8 bytes into the sixth page, and the
        // 3000 bytes end inside that page. 400 rows of over 200 bytes need more than 80000 bytes,
        // so the place is in use. The header stays intact, so the damage shows up only if the open
        // checks the contents.
        overwrite(db(), 4096 * 5 + 8, QByteArray(3000, '\xff'));
        QVERIFY_THROWS_EXCEPTION(std::exception, LocalDatabase::open(folder));
        try {
            LocalDatabase::open(folder);
        } catch (const std::exception &e) {
            // Throwing is not enough: the error must also be classed as corruption, unlike a lock
            // or a passing failure.
            QVERIFY2(isCorruptionError(e), e.what());
        }
    }

    void damagedFileWithoutSnapshotIsRebuiltEmpty()
    {
        seedWithToken(false);
        overwrite(db(), 0, QByteArray(100, '\x7f'));
        auto d = runTask(openDatabase({folder, std::chrono::milliseconds(5), {}}));
        // With no snapshot to go back to, the session is lost, and this flag is how callers learn
        // that the database started empty.
        QVERIFY(databaseRebuilt());
        QVERIFY(!tokenCollection(*d).get());
        QCOMPARE(corruptFolders(folder).size(), 1);
        QVERIFY(QFile::exists(db() + QStringLiteral(".bak")));
    }

    void damagedFileAndDamagedSnapshot()
    {
        seedWithToken(true);
        overwrite(db(), 0, QByteArray(100, '\x7f'));
        overwrite(db() + QStringLiteral(".bak"), 0, QByteArray(100, '\x7f'));
        auto d = runTask(openDatabase({folder, std::chrono::milliseconds(5), {}}));
        QVERIFY(databaseRebuilt());
        QVERIFY(!tokenCollection(*d).get());
        const QStringList q = corruptFolders(folder);
        QCOMPARE(q.size(), 1);
        const QStringList moved = QDir(folder + QLatin1Char('/') + q.first()).entryList(QDir::Files);
        QVERIFY(moved.contains(QStringLiteral("default.sqlite")));
        // The bad snapshot has to move away as well, or it would still lie where the next recovery
        // looks for a good one.
        QVERIFY(moved.contains(QStringLiteral("default.sqlite.bak")));
        // A fresh snapshot of the empty database.
        SQLite::Database bak((db() + QStringLiteral(".bak")).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement s(bak, "SELECT count(*) FROM token_box");
        QVERIFY(s.executeStep());
        QCOMPARE(s.getColumn(0).getInt(), 0);
    }

    void pruningKeepsTheTwoNewestQuarantines()
    {
        QDir().mkpath(folder);
        // Four old quarantines, each with a folder inside, so pruning must delete whole trees and
        // not just empty folders.
        for (const char *old : {"corrupt-2025-01-01T00-00-00", "corrupt-2025-01-02T00-00-00",
                                "corrupt-2025-01-03T00-00-00", "corrupt-2025-01-04T00-00-00"})
            QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(old) + QStringLiteral("/inner"));
        seedWithToken(false);
        overwrite(db(), 0, QByteArray(100, '\x7f'));
        ManualClock clock;
        // Fixes the time used for the new folder's name. It is the fifth and newest; with two
        // kept, just 2025-01-04 remains of the old ones.
        clock.setLocal(QDateTime(QDate(2025, 3, 7), QTime(8, 15, 2, 518)));
        ScopedClock scoped(clock);
        auto d = runTask(openDatabase({folder, std::chrono::milliseconds(5), {}}));
        QCOMPARE(corruptFolders(folder), (QStringList{QStringLiteral("corrupt-2025-01-04T00-00-00"),
                                                      QStringLiteral("corrupt-2025-03-07T08-15-02")}));
    }

    void quarantineNames()
    {
        ManualClock clock;
        // 08:15:02.518394 becomes T08-15-02: the fraction is cut off, not rounded, and the colons
        // turn into hyphens.
        clock.setLocal(QDateTime(QDate(2025, 3, 7), QTime(8, 15, 2, 518)), 394);
        QCOMPARE(quarantineFolderName(clock.nowMicros()), QStringLiteral("corrupt-2025-03-07T08-15-02"));
    }
};

// Written out instead of using a QTEST macro because the program has two roles: test runner, and
// lock holder when DRAVIX_TEST_HOLD_DB is set. The choice comes before any test object is made.
int main(int argc, char **argv)
{
    const QString hold = qEnvironmentVariable("DRAVIX_TEST_HOLD_DB");
    if (!hold.isEmpty()) {
        // Child of lockHeldByAnotherProcess: hold the database open until stdin closes.
        QCoreApplication app(argc, argv);
        auto db = LocalDatabase::open(hold);
        // endl flushes the line. Output to a pipe is buffered, so without the flush the parent
        // would wait for it until its timeout.
        std::cout << "locked" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestLocalDatabase test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_local_database.moc"
