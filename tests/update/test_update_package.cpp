// Download, verification and unpacking of an update package, over the fake server's TLS.
#include "update_fixture.h"

#include "run_task.h"
#include "update/update_package.h"

#include <QFileInfo>
#include <QTimer>
#include <QTest>

// Runs downloadPackage and unpackPackage to their end through runTask, on packages that the
// fixture's server hands out or that a test writes to disk itself. Each test builds its own
// UpdateFixture, and the class has no fields, so nothing passes between tests through the object.
// Success is judged by the returned path and the file contents. Failure is judged by the exception
// together with what must be absent afterwards: the zip, its .part file or the staging folder.
// Those names carry the build number, which is why a served package appears as dravix-120.zip and
// staging-120.
class UpdatePackageTest : public QObject {
    Q_OBJECT

private slots:
    void downloadWithProgressAndReuse();
    void wrongHashSizeOrNoHash();
    void cancelDuringDownload();
    void downloadStopsAtTheAnnouncedSize_data();
    void downloadStopsAtTheAnnouncedSize();
    void unreadableZip();
    void traversalAndLinkEntries();
    void damagedEntryFailsTheUnpack();
    void installRootSearch();
};

// The stages build on each other and can't be reordered: the first download leaves the package
// that the second call reuses, which is then damaged to force a third, and that last file is the
// one unpacked.
void UpdatePackageTest::downloadWithProgressAndReuse()
{
    UpdateFixture f;
    QVERIFY(f.start());
    std::vector<ZipEntry> entries = installEntries();
    // Gives the unpack check at the end an entry of known size, 3145728 bytes.
    entries.push_back({QStringLiteral("dravix/data/big.bin"), QByteArray(3 * 1024 * 1024, 'x')});
    UpdateInfo info = f.servePackage(entries);
    info.sha256 = info.sha256->toUpper().toLower(); // stored lower case by the feed reader
    QDir().mkpath(updateWorkDir());
    // If the download appended to this leftover instead of replacing it, the nine old bytes would
    // sit in front of the package and both size and hash would be wrong.
    QFile stale(updateWorkDir() + QStringLiteral("/dravix-120.zip.part"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left over");
    stale.close();

    QList<QPair<qint64, qint64>> progress;
    const QString path = runTask(downloadPackage(info, nullptr, [&](qint64 r, qint64 t) { progress << qMakePair(r, t); }));
    QCOMPARE(path, updateWorkDir() + QStringLiteral("/dravix-120.zip"));
    QCOMPARE(QFileInfo(path).size(), *info.size);
    QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    QVERIFY(!progress.isEmpty()); // one report or many, as the bytes happen to arrive
    // The last report must have received equal to total, otherwise a progress display would stop
    // short of 100%.
    QCOMPARE(progress.last(), qMakePair(*info.size, *info.size));

    // A matching package from an earlier attempt is used again without a request.
    progress.clear();
    // Both the request log and the progress list start empty here, so the checks below see the
    // second call alone.
    f.server.clearRequests();
    QCOMPARE(runTask(downloadPackage(info, nullptr, [&](qint64 r, qint64 t) { progress << qMakePair(r, t); })), path);
    QCOMPARE(f.server.count(QStringLiteral("/pkg.zip")), 0);
    // Reuse still reports once, with the full size on both sides, so a caller's display goes
    // straight to its end.
    QCOMPARE(progress, (QList<QPair<qint64, qint64>>{{*info.size, *info.size}}));
    QVERIFY(f.logged(QStringLiteral("0xUPD3: 复用已下载的升级包 ") + path));

    // One that no longer matches is fetched anew.
    QFile damaged(path);
    // ReadWrite keeps the existing content, where WriteOnly alone would truncate it. The two bytes
    // overwrite the start of the zip, so the size still fits and only the hash can show the
    // damage.
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    damaged.write("XX");
    damaged.close();
    QCOMPARE(runTask(downloadPackage(info, nullptr, {})), path);
    // One request in total since the log was cleared: the reuse made none, and this download made
    // the first.
    QCOMPARE(f.server.count(QStringLiteral("/pkg.zip")), 1);
    QCOMPARE(sha256Hex(fileBytes(path)), *info.sha256);

    // Unpacked: the installation root is the one top folder.
    const QString root = runTask(unpackPackage(info, path));
    QCOMPARE(root, updateWorkDir() + QStringLiteral("/staging-120/dravix"));
    QCOMPARE(fileBytes(root + QStringLiteral("/app.dll")), QByteArray("new so"));
    QCOMPARE(QFileInfo(root + QStringLiteral("/data/big.bin")).size(), qint64(3 * 1024 * 1024));
}

// Each row copies a good UpdateInfo and spoils one field. The user-facing text is the same for all
// of them, so only the log line tells the causes apart.
void UpdatePackageTest::wrongHashSizeOrNoHash()
{
    UpdateFixture f;
    QVERIFY(f.start());
    const UpdateInfo good = f.servePackage(installEntries());
    struct Row {
        const char *name;
        UpdateInfo info;
        const char *logStart; // nullptr: no 0xUPD line
    };
    UpdateInfo wrongHash = good;
    wrongHash.sha256 = QString(64, QLatin1Char('0'));
    UpdateInfo wrongSize = good;
    // One byte more than the server really sends. The transfer therefore ends normally and the
    // size comparison after it has to object, not the stop for packages that grow too long.
    wrongSize.size = *good.size + 1;
    UpdateInfo noHash = good;
    // A package without a hash can't be verified and must be refused, even though its bytes and
    // size are right.
    noHash.sha256.reset();
    const Row rows[] = {{"hash", wrongHash, "0xUPD5: 升级包 sha256 不符 expect="},
                        {"size", wrongSize, "0xUPD4: 升级包大小不符 expect="},
                        {"no hash", noHash, nullptr}};
    for (const Row &row : rows) {
        // Without this, a line logged for an earlier row could satisfy the check of a later one.
        f.debugLines.clear();
        try {
            runTask(downloadPackage(row.info, nullptr, {}));
            QFAIL(row.name);
        } catch (const UpdateError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("升级包校验失败，已丢弃"));
        }
        // A rejected package must not stay under the final name, because that is where the next
        // download looks for one to reuse.
        QVERIFY2(!QFile::exists(updateWorkDir() + QStringLiteral("/dravix-120.zip")), row.name);
        if (row.logStart)
            QVERIFY2(f.logged(QString::fromUtf8(row.logStart)), row.name);
    }
    // An empty answer fails without a log line.
    f.server.on("GET", QStringLiteral("/pkg.zip"), FakeResponse::raw(""));
    UpdateInfo empty = good;
    // With no size to compare and an empty log, the refusal has to come from the emptiness itself,
    // before the size and hash checks that would log 0xUPD4 or 0xUPD5.
    empty.size.reset();
    f.debugLines.clear();
    QVERIFY_THROWS_EXCEPTION(UpdateError, runTask(downloadPackage(empty, nullptr, {})));
    QVERIFY(!f.logged(QStringLiteral("0xUPD")));
}

void UpdatePackageTest::cancelDuringDownload()
{
    UpdateFixture f;
    QVERIFY(f.start());
    UpdateInfo info = f.servePackage(installEntries());
    // With no answer coming, the download is still waiting when the token is cancelled.
    f.server.on("GET", QStringLiteral("/pkg.zip"), FakeResponse::silence());
    UpdateCancelToken token;
    // The timer fires only because runTask keeps the event loop running. Passing the token as
    // context drops the shot if the token is destroyed first.
    QTimer::singleShot(200, &token, [&token] { token.cancel(QStringLiteral("用户取消")); });
    try {
        runTask(downloadPackage(info, &token, {}));
        QFAIL("not cancelled");
    } catch (const UpdateHttpError &e) {
        // A cancel arrives as an UpdateHttpError with isCancel set, not as the UpdateError of a
        // failed verification, so callers can tell the two apart.
        QVERIFY(e.isCancel());
    }
    QVERIFY(!QFile::exists(updateWorkDir() + QStringLiteral("/dravix-120.zip.part")));
    QVERIFY(!QFile::exists(updateWorkDir() + QStringLiteral("/dravix-120.zip")));
}

// A package longer than the feed said is not fetched to its end: the download stops once it
// passes the size (announced by the server or not) and nothing of it stays.
void UpdatePackageTest::downloadStopsAtTheAnnouncedSize_data()
{
    QTest::addColumn<bool>("chunked");
    QTest::newRow("longer than announced") << false;
    QTest::newRow("no length, grows past") << true;
}

// Runs once per data row. The plain row sends a body whose length is known in advance; in the
// chunked row the excess shows only while the bytes arrive.
void UpdatePackageTest::downloadStopsAtTheAnnouncedSize()
{
    QFETCH(bool, chunked);
    UpdateFixture f;
    QVERIFY(f.start());
    UpdateInfo info = f.servePackage(installEntries());
    // Replaces the true size, so the limit is 1000 bytes whatever the server sends.
    info.size = 1000;
    const QByteArray piece(256 * 1024, 'x');
    QByteArray body;
    // Sixteen pieces of 262144 bytes make 4 MiB, so the very first piece already passes the limit.
    // In chunked form each piece is preceded by its length in hexadecimal, here 40000.
    for (int i = 0; i < 16; ++i)
        body += chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece;
    // The zero-length chunk ends a chunked body properly, so the failure can't be blamed on a
    // broken transfer.
    FakeResponse answer = FakeResponse::raw(chunked ? body + "0\r\n\r\n" : body, 200, "application/zip");
    if (chunked)
        answer.withHeader("Transfer-Encoding", "chunked");
    f.server.on("GET", QStringLiteral("/pkg.zip"), answer);
    try {
        runTask(downloadPackage(info, nullptr, {}));
        QFAIL("a package longer than its size was taken");
    } catch (const std::exception &e) {
        // The message must name the limit from the update information, not the length of the body.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("升级包超过更新信息给出的大小（1000 字节），已停止下载"));
    }
    QVERIFY(!QFile::exists(updateWorkDir() + QStringLiteral("/dravix-120.zip.part")));
    QVERIFY(!QFile::exists(updateWorkDir() + QStringLiteral("/dravix-120.zip")));
}

void UpdatePackageTest::unreadableZip()
{
    UpdateFixture f;
    QVERIFY(f.start());
    const QString path = f.home.root() + QStringLiteral("/not.zip");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not a zip file at all");
    file.close();
    UpdateInfo info;
    // Only the build is set: unpackPackage gets the zip's path separately, and the build names the
    // staging folder checked below.
    info.build = 5;
    try {
        runTask(unpackPackage(info, path));
        QFAIL("unpacked");
    } catch (const UpdateError &e) {
        // Compares the start only, since details of the zip error may follow.
        QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("升级包解压失败：升级包不是有效的 zip 文件")));
    }
    QVERIFY(!QFileInfo::exists(updateWorkDir() + QStringLiteral("/staging-5")));
}

// Refused entries are skipped one by one and the rest still unpacks. With an empty prefix the
// program files lie at the top of the zip, so the installation root is the staging folder itself.
void UpdatePackageTest::traversalAndLinkEntries()
{
    UpdateFixture f;
    QVERIFY(f.start());
    const QString outside = f.home.root() + QStringLiteral("/outside.txt");
    std::vector<ZipEntry> entries = installEntries(QString());
    entries.push_back({QStringLiteral("../../../outside.txt"), "escaped"});
    entries.push_back({QStringLiteral("data\\..\\..\\outside.txt"), "escaped"});
    entries.push_back({outside, "absolute"});
    entries.push_back({QStringLiteral("C:/Windows/evil.dll"), "drive"});
    // Backslashes count as separators, so this entry must become data/locales/zh.pak and not one
    // file with an odd name.
    entries.push_back({QStringLiteral("data\\locales\\zh.pak"), "backslashes"});
    // Dot parts are resolved before the check: data/./inner/../kept.txt stays inside and becomes
    // data/kept.txt.
    entries.push_back({QStringLiteral("data/./inner/../kept.txt"), "kept"});
    // The third field marks a link, whose content is its target. If it were created, the next
    // entry would be written through it into the home folder.
    entries.push_back({QStringLiteral("link"), f.home.root().toUtf8(), true});
    entries.push_back({QStringLiteral("link/through.txt"), "via link"});
    // On Windows these would write to a device, or over "dravix.exe" itself.
    entries.push_back({QStringLiteral("data/aux.dll"), "device"});
    entries.push_back({QStringLiteral("dravix.exe."), "shadow"});
    entries.push_back({QStringLiteral("dravix.exe "), "shadow"});
    const QString zipPath = f.home.root() + QStringLiteral("/evil.zip");
    QVERIFY(writeZip(zipPath, entries));
    UpdateInfo info;
    info.build = 9;
    const QString root = runTask(unpackPackage(info, zipPath));
    QCOMPARE(root, updateWorkDir() + QStringLiteral("/staging-9"));
    QVERIFY(!QFile::exists(outside));
    QCOMPARE(fileBytes(root + QStringLiteral("/data/locales/zh.pak")), QByteArray("backslashes"));
    QCOMPARE(fileBytes(root + QStringLiteral("/data/kept.txt")), QByteArray("kept"));
    QVERIFY(!QFileInfo(root + QStringLiteral("/link")).isSymLink());
    // The entry under the refused link lands in a plain folder inside staging.
    QCOMPARE(fileBytes(root + QStringLiteral("/link/through.txt")), QByteArray("via link"));
    QVERIFY(!QFile::exists(f.home.root() + QStringLiteral("/through.txt")));
    QVERIFY(f.logged(QStringLiteral("0xUPD6: 跳过升级包中的链接条目 link")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/data/aux.dll")));
    // The pattern also matches names with a trailing dot or blank where the file system keeps
    // them, so exactly one match shows that neither shadow was written.
    QCOMPARE(QDir(root).entryList({QStringLiteral("dravix.exe*")}, QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dravix.exe")});
    // The content check covers systems that drop the trailing character, where a shadow entry
    // would have overwritten this file.
    QCOMPARE(fileBytes(root + QStringLiteral("/dravix.exe")), QByteArray("new exe"));
    QVERIFY(f.logged(QStringLiteral("0xUPD6: 跳过 Windows 不允许的升级包条目名 data/aux.dll")));

    // Tries safeEntryPath alone on many names; a result with a value means accepted. For example,
    // a/../../x enters a, returns to the base and then leaves it, so it is refused, while com10
    // passes because device names carry a single digit.
    struct Name {
        const char *name;
        bool inside;
    } names[] = {{"a/b.txt", true},   {"a\\b.txt", true},   {"../x", false},      {"a/../../x", false},
                 {"/etc/passwd", false}, {"\\\\server\\x", false}, {"D:\\x", false}, {"a/c:stream", false},
                 {"./a", true},        {"", false},
                 // Names Windows takes for devices, whatever the case or extension, and parts
                 // whose trailing dot or blank Windows drops (another file than the name says).
                 {"CON", false}, {"data/con.txt", false}, {"Nul.tar.gz", false}, {"aux", false},
                 {"PRN.dll", false}, {"data/COM1", false}, {"com9.log", false}, {"LPT1.txt", false},
                 {"lpt9", false}, {"CON .txt", false}, {"COM\u00b9", false}, {"data./app.so", false},
                 {"data/app.so.", false}, {"data /app.so", false}, {"app.so ", false}, {"...", false},
                 // Names that only begin like one stay.
                 {"CONSOLE.txt", true}, {"com10", true}, {"LPT", true}, {"nul_x/a", true}, {"auxiliary.dll", true},
                 {"data/.hidden", true}, {"a.b/c", true}};
    for (const Name &n : names)
        QVERIFY2(safeEntryPath(QStringLiteral("/t"), QString::fromUtf8(n.name)).has_value() == n.inside, n.name);
}

void UpdatePackageTest::damagedEntryFailsTheUnpack()
{
    UpdateFixture f;
    QVERIFY(f.start());
    std::vector<ZipEntry> entries = installEntries();
    entries.push_back({QStringLiteral("dravix/data/zz.bin"), QByteArray(4096, 'Q')});
    const QString zipPath = f.home.root() + QStringLiteral("/damaged.zip");
    QVERIFY(writeZip(zipPath, entries));
    // Flip bytes in the stored content of the last entry: its CRC no longer matches.
    QByteArray bytes = fileBytes(zipPath);
    // Finding the run works because writeZip stores this content uncompressed. The check that
    // follows also catches -1, the result when nothing is found.
    const qsizetype at = bytes.indexOf(QByteArray(64, 'Q'));
    QVERIFY(at > 0);
    // One byte is replaced inside the content, so the length and offsets recorded in the zip stay
    // valid and only the checksum fails.
    bytes[at + 10] = 'R';
    QFile out(zipPath);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    UpdateInfo info;
    info.build = 11;
    try {
        runTask(unpackPackage(info, zipPath));
        QFAIL("a damaged entry passed");
    } catch (const UpdateError &e) {
        // The message must name the damaged entry.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("zz.bin")), e.what());
    }
    QVERIFY(!QFileInfo::exists(updateWorkDir() + QStringLiteral("/staging-11")));
}

void UpdatePackageTest::installRootSearch()
{
    UpdateFixture f;
    QVERIFY(f.start());
    struct Row {
        const char *name;
        std::vector<ZipEntry> entries;
        bool found;
    };
    std::vector<ZipEntry> noManifest = installEntries();
    // Relies on installEntries putting the asset configuration last.
    noManifest.pop_back();
    const Row rows[] = {{"top level", installEntries(QString()), true},
                        {"one folder down", installEntries(QStringLiteral("pkg/")), true},
                        {"two folders down", installEntries(QStringLiteral("a/b/")), false},
                        {"no asset configuration", noManifest, false}};
    int build = 20;
    for (const Row &row : rows) {
        const QString zipPath = f.home.root() + QStringLiteral("/r.zip");
        QVERIFY(writeZip(zipPath, row.entries));
        UpdateInfo info;
        // Each row gets its own staging folder, 21 to 24, so what one row unpacked can't help or
        // hinder the next.
        info.build = ++build;
        try {
            const QString root = runTask(unpackPackage(info, zipPath));
            // Reached only when unpackPackage returned, so a row expected to fail is reported
            // here; the catch block does the reverse.
            QVERIFY2(row.found, row.name);
            QVERIFY(isInstallFolder(root));
        } catch (const UpdateError &e) {
            QVERIFY2(!row.found, row.name);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("升级包内容不完整（缺少 dravix.exe 或 app.dll）"));
            QVERIFY(!QFileInfo::exists(updateWorkDir() + QStringLiteral("/staging-%1").arg(build)));
        }
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(UpdatePackageTest)
#include "test_update_package.moc"
