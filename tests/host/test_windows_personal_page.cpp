// The personal page's system tools in dravix.exe under wine, as a cashier uses them.
//
// The update: a copy of the install folder per case asks its feed over HTTPS on 127.0.0.1 (a
// certificate of the test's own, made a root of the prefix), downloads a package of the whole
// install folder, checks it, unpacks it and hands it to updater.exe, which waits for dravix.exe
// to end, replaces the files with backups and starts dravix.exe again. The package's .env names
// another server, so the program started again shows which files it runs from: it renews its
// stored session at the new server after an update and at the old one after a rollback (a file
// held open by another program).
//
// The GPU test: "测试GPU加速" restarts the program with "--gpu-test" beside the running one; the
// test run asks for the confirmation on its personal page, and the confirmation restarts it once
// more, now rendering with the GPU for good.
#include "windows_till.h"

#include "testkit/fake_server.h"
#include "testkit/one_shop_login.h"

#include "ui/palette.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <csignal>
#include <memory>

namespace {

const QString kPhone = QString::fromLatin1(one_shop::kPhone);
const QString kPassword = QStringLiteral("secret");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool copyTree(const QString &from, const QString &to)
{
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
    return cp.waitForFinished(120000) && cp.exitStatus() == QProcess::NormalExit && cp.exitCode() == 0;
}

// Relative path -> SHA-256 of every file under root.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
        tree.insert(QDir(root).relativeFilePath(path), hash.result().toHex());
    }
    return tree;
}

QString describeDifference(const QMap<QString, QByteArray> &got, const QMap<QString, QByteArray> &want)
{
    QStringList lines;
    for (auto it = want.begin(); it != want.end(); ++it)
        if (got.value(it.key()) != it.value())
            lines << (got.contains(it.key()) ? QStringLiteral("differs: ") : QStringLiteral("missing: ")) + it.key();
    for (auto it = got.begin(); it != got.end(); ++it)
        if (!want.contains(it.key()))
            lines << QStringLiteral("extra: ") + it.key();
    return lines.mid(0, 20).join(u'\n');
}

// The .env of an install folder with these keys set (the others kept).
bool setEnvKeys(const QString &installFolder, const QMap<QString, QString> &values)
{
    const QString path = installFolder + QStringLiteral("/assets/.env");
    QStringList lines = QString::fromUtf8(readAll(path)).split(u'\n');
    QMap<QString, QString> missing = values;
    for (QString &line : lines) {
        const int eq = line.indexOf(u'=');
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        if (values.contains(key)) {
            line = key + u'=' + values.value(key);
            missing.remove(key);
        }
    }
    for (auto it = missing.begin(); it != missing.end(); ++it)
        lines.insert(lines.size() - 1, it.key() + u'=' + it.value());
    return writeAll(path, lines.join(u'\n').toUtf8());
}

// A zip of everything under root, each entry below `top`, stored as it is (the files are mostly
// compressed already, and the test pays for every second).
bool zipTree(const QString &root, const QString &top, const QString &zipPath)
{
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = (top + u'/' + QDir(root).relativeFilePath(path)).toUtf8();
        zip_source_t *source = zip_source_file(z, QFile::encodeName(path).constData(), 0, -1);
        const zip_int64_t index = source ? zip_file_add(z, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(z) == 0;
}

// What the log holds after its n-th (1-based) "=== APP START" line.
QByteArray afterStart(const QByteArray &log, int n)
{
    qsizetype at = -1;
    for (int i = 0; i < n; ++i) {
        at = log.indexOf("=== APP START pid=", at + 1);
        if (at < 0)
            return {};
    }
    return log.mid(at);
}

QByteArray lastLine(const QByteArray &text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.last().trimmed();
}

// The build a window title "Tillora v<version>+<build>" names; -1 for another title.
qint64 buildOfTitle(const QString &title)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\+(\\d+)$")).match(title);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Unix processes whose command line names dravix.exe, each as (pid, arguments after it).
QList<QPair<qint64, QStringList>> dravixProcesses()
{
    QList<QPair<qint64, QStringList>> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> args = readAll(QStringLiteral("/proc/%1/cmdline").arg(entry)).split('\0');
        for (int i = 0; i < args.size(); ++i) {
            if (!args.at(i).toLower().endsWith("dravix.exe"))
                continue;
            QStringList rest;
            for (int j = i + 1; j < args.size(); ++j)
                if (!args.at(j).isEmpty())
                    rest << QString::fromLocal8Bit(args.at(j));
            out.append({pid, rest});
            break;
        }
    }
    return out;
}

} // namespace

class TestWindowsPersonalPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_till.setUp(); }

    void init()
    {
        if (m_till.ready())
            m_till.clearProgramFolders();
    }

    void cleanup()
    {
        // A program that another program started ends with the case, however the case ended.
        for (const QPair<quint32, qint64> &w : m_till.windowsBesides({}))
            if (m_started.contains(w.second))
                ::kill(pid_t(w.second), SIGKILL);
        m_started.clear();
    }

    void updateRoundTrip_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("replaced") << false;
        QTest::newRow("locked file rolls back") << true;
    }

    void updateRoundTrip()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        QFETCH(bool, locked);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString install = work.filePath(QStringLiteral("install"));
        QVERIFY(copyTree(m_till.install(), install));

        FakeServer oldApi, newApi, feed;
        QVERIFY(oldApi.listen() && newApi.listen());
        one_shop::serveLogin(oldApi);
        one_shop::serveLogin(newApi);
        const std::optional<fake::TlsIdentity> tls = selfSignedTls();
        QVERIFY(tls);
        QVERIFY(feed.listenTls(tls->server));
        QVERIFY(m_till.prefix().trustRootCertificate(tls->certificate.toDer()));
        const QString feedBase = QStringLiteral("https://127.0.0.1:%1").arg(feed.port());
        QVERIFY(setEnvKeys(install, {{QStringLiteral("VELK_API_URL"), oldApi.httpBase()},
                                     {QStringLiteral("API_URL"), oldApi.httpBase()},
                                     {QStringLiteral("UPDATE_FEED_URL"), feedBase + QStringLiteral("/api/update/appcast")}}));
        const QMap<QString, QByteArray> installed = treeOf(install);

        // The package: this install folder with a .env of the new server.
        const QString packageRoot = work.filePath(QStringLiteral("package"));
        QVERIFY(QDir().mkpath(packageRoot));
        QVERIFY(copyTree(install, packageRoot + QStringLiteral("/dravix")));
        QVERIFY(setEnvKeys(packageRoot + QStringLiteral("/dravix"), {{QStringLiteral("VELK_API_URL"), newApi.httpBase()},
                                                                   {QStringLiteral("API_URL"), newApi.httpBase()}}));
        const QMap<QString, QByteArray> packaged = treeOf(packageRoot + QStringLiteral("/dravix"));
        const QString zipPath = work.filePath(QStringLiteral("dravix-next.zip"));
        QVERIFY(zipTree(packageRoot + QStringLiteral("/dravix"), QStringLiteral("dravix"), zipPath));
        const QByteArray package = readAll(zipPath);
        QVERIFY(!package.isEmpty());
        const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
        feed.on("GET", QStringLiteral("/packages/dravix-next.zip"), FakeResponse::raw(package, 200, "application/zip"));

        WineProcess dravix(m_till.wine64(), install + QStringLiteral("/dravix.exe"), {}, m_till.environment());
        const quint32 window = m_till.mainWindowOf(dravix);
        if (!window)
            return;
        const qint64 running = buildOfTitle(m_till.x().title(window));
        QVERIFY2(running >= 0, qPrintable(m_till.x().title(window)));
        const qint64 offered = running + 1;
        feed.on("GET", QStringLiteral("/api/update/appcast"),
                FakeResponse::json(Json{{"has_update", true},
                                        {"version", "9.0.0"},
                                        {"build", offered},
                                        {"url", (feedBase + QStringLiteral("/packages/dravix-next.zip")).toStdString()},
                                        {"sha256", sha256.toStdString()},
                                        {"size", package.size()},
                                        {"description", "柜台测试升级"}}));
        QVERIFY(m_till.logIn(window, aliveOf(dravix), kPhone, kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(oldApi.count("POST", QStringLiteral("/auth/select-shop")) == 1, kWineStepMs);

        QVERIFY(m_till.openPersonalPage(window, aliveOf(dravix)));
        const std::optional<WindowsTill::ToolRows> rows = m_till.toolRows(window);
        QVERIFY(rows);
        // A click that wine delivers before the page has settled goes nowhere: again, until asked.
        QVERIFY2(m_till.waitFor(
                     [&] {
                         if (feed.count("GET", QStringLiteral("/api/update/appcast")) > 0)
                             return true;
                         m_till.click(window, rows->checkUpdate.center());
                         // Until the ask arrives; without it the click went nowhere and is made again.
                         return QTest::qWaitFor(
                             [&] { return feed.count("GET", QStringLiteral("/api/update/appcast")) > 0; }, 2000);
                     },
                     window, QStringLiteral("windows_update_not_asked.png")),
                 dravix.tail().constData());
        const RecordedRequest ask = feed.requestsTo(QStringLiteral("/api/update/appcast")).first();
        QCOMPARE(ask.queryValue(QStringLiteral("format")), QStringLiteral("json"));
        QVERIFY2(ask.queryValue(QStringLiteral("ver")).endsWith(QStringLiteral("+%1").arg(running)),
                 qPrintable(ask.queryValue(QStringLiteral("ver"))));

        // "立即更新", the dialog's filled button.
        std::optional<QPoint> now;
        QVERIFY2(m_till.waitFor([&] { return (now = m_till.dialogButton(window, QColor(pal::teal500).rgb())).has_value(); }, window,
                                QStringLiteral("windows_update_no_offer.png")),
                 dravix.tail().constData());
        saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_update_offer.png"));
        QVERIFY(m_till.click(window, *now));

        // Another program holds a file of the install folder open without sharing it: the updater,
        // which the program copied at the hand-over and which nothing opens at a start.
        std::unique_ptr<WineProcess> holder;
        if (locked) {
            QTRY_VERIFY2_WITH_TIMEOUT(m_till.startupLog().contains("updater 已启动"), dravix.tail().constData(), 3 * kWineStepMs);
            const QString helper = m_till.install() + QStringLiteral("/../tests/windows/updater/updater_test_helper.exe");
            QVERIFY2(QFileInfo::exists(helper), qPrintable(helper));
            holder = std::make_unique<WineProcess>(m_till.wine64(), helper,
                                                   QStringList{QStringLiteral("--hold"),
                                                               m_till.prefix().windowsPath(install + QStringLiteral("/updater.exe")),
                                                               QStringLiteral("600000")},
                                                   m_till.environment());
            QVERIFY(holder->running());
        }

        // The download, the check and the hand-over; the program ends for the updater.
        QTRY_VERIFY2_WITH_TIMEOUT(!dravix.running(), dravix.tail().constData(), 3 * kWineStepMs);
        QCOMPARE(feed.count("GET", QStringLiteral("/packages/dravix-next.zip")), 1);
        QCOMPARE(dravix.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(dravix.process().exitCode(), 0);
        QVERIFY2(m_till.startupLog().contains("updater 已启动，主程序准备退出以完成更新"), m_till.startupLog().constData());

        const QByteArray done = locked ? QByteArray("=== updater 已回滚并退出 ===") : QByteArray("=== updater 正常结束 ===");
        QTRY_VERIFY2_WITH_TIMEOUT(lastLine(m_till.updaterLog()).endsWith(done), m_till.updaterLog().constData(), 3 * kWineStepMs);
        const QByteArray log = m_till.updaterLog();
        const QString dst = m_till.prefix().windowsPath(install);
        const QString staging = m_till.dataFolder() + QStringLiteral("/updates/staging-%1/dravix").arg(offered);
        QVERIFY2(log.contains(QStringLiteral("\\com.quellark.dravix\\updates\\staging-%1\\dravix dst=%2 ===").arg(offered).arg(dst).toUtf8()),
                 log.constData());
        // It waited for the program, which was still running when it started.
        QVERIFY2(log.contains("等待主进程退出结果=0"), log.constData());
        QVERIFY2(log.contains(("已重新启动主程序: " + dst + QStringLiteral("\\dravix.exe")).toUtf8()), log.constData());

        // dravix.exe again, from the install folder as it is now.
        QTRY_VERIFY2_WITH_TIMEOUT(afterStart(m_till.startupLog(), 2).contains("first frame rendered"),
                                  m_till.startupLog().constData(), kWineStepMs);
        QList<QPair<quint32, qint64>> again;
        QTRY_VERIFY_WITH_TIMEOUT(!(again = m_till.windowsBesides({dravix.pid()})).isEmpty(), kWineStepMs);
        for (const QPair<quint32, qint64> &w : again)
            m_started << w.second;
        FakeServer &renewedAt = locked ? oldApi : newApi;
        QTRY_VERIFY_WITH_TIMEOUT(renewedAt.count("POST", QStringLiteral("/auth/refresh")) == 1, kWineStepMs);
        QCOMPARE((locked ? newApi : oldApi).count("POST", QStringLiteral("/auth/refresh")), 0);
        QCOMPARE(buildOfTitle(m_till.x().title(again.last().first)), running);

        if (locked) {
            const QString target = dst + QStringLiteral("\\updater.exe");
            QVERIFY2(log.contains(("旧文件改名失败 err=32 -> " + target).toUtf8()), log.constData());
            QVERIFY2(log.contains("更新失败，开始回滚（已写入 "), log.constData());
            QVERIFY2(!log.contains("回滚还原失败"), log.constData());
            holder.reset();
            const QMap<QString, QByteArray> after = treeOf(install);
            QVERIFY2(after == installed, qPrintable(describeDifference(after, installed)));
            // The staging folder stays for the next start's clean-up.
            QVERIFY(QFileInfo::exists(staging + QStringLiteral("/dravix.exe")));
        } else {
            QVERIFY2(log.contains(QStringLiteral("更新完成，替换文件数=%1").arg(packaged.size()).toUtf8()), log.constData());
            const QMap<QString, QByteArray> after = treeOf(install);
            QVERIFY2(after == packaged, qPrintable(describeDifference(after, packaged)));
            QVERIFY(!QFileInfo::exists(staging));
        }
        // The updater ran from its copy, which stays for the next update.
        QVERIFY(QFileInfo(m_till.dataFolder() + QStringLiteral("/updates/runner/updater.exe")).isFile());

        closeStarted(again);
    }

    // "测试GPU加速" on the personal page: the program restarts itself with "--gpu-test" beside the
    // running one, which ends; the test run renders with the GPU under its lock file and asks on
    // its personal page; "确认开启 GPU 加速" keeps it and restarts once more, without the flag.
    void gpuTestRestartsBesideTheRunningProgram()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        one_shop::serveLogin(server);
        const QString conf = m_till.dataFolder() + QStringLiteral("/gpu.conf");
        const QString lock = m_till.dataFolder() + QStringLiteral("/gpu.lock");
        WineProcess first(m_till.wine64(), m_till.install() + QStringLiteral("/dravix.exe"), {},
                          m_till.environment(server.httpBase()));
        const quint32 window = m_till.mainWindowOf(first);
        if (!window)
            return;
        QVERIFY(m_till.logIn(window, aliveOf(first), kPhone, kPassword));
        QVERIFY(m_till.openPersonalPage(window, aliveOf(first)));
        const std::optional<WindowsTill::ToolRows> rows = m_till.toolRows(window);
        QVERIFY(rows);
        const std::optional<QPoint> test = m_till.filledButton(window, QColor(pal::twTeal700).rgb(), rows->gpu);
        if (!test)
            saveWindowsShot(m_till.x().grab(window), QStringLiteral("windows_gpu_row_not_found.png"));
        QVERIFY2(test, qPrintable(QStringLiteral("no \"测试GPU加速\" in the GPU row %1,%2 %3x%4")
                                      .arg(rows->gpu.x()).arg(rows->gpu.y()).arg(rows->gpu.width()).arg(rows->gpu.height())));
        QVERIFY(!QFileInfo::exists(conf));
        QVERIFY(m_till.click(window, *test));

        // The test run starts while this one still runs, and this one ends.
        qint64 testRun = 0;
        bool besideTheFirst = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QPair<qint64, QStringList> &p : dravixProcesses())
                    if (p.first != first.pid() && p.second == QStringList{QStringLiteral("--gpu-test")}) {
                        testRun = p.first;
                        besideTheFirst = first.running();
                    }
                return testRun != 0;
            }(),
            kWineStepMs);
        m_started << testRun;
        QVERIFY2(besideTheFirst, "the test run started after the running program had ended");
        QCOMPARE(readAll(conf), QByteArray("gpu_test"));
        QTRY_VERIFY2_WITH_TIMEOUT(!first.running(), first.tail().constData(), kWineStepMs);
        QCOMPARE(first.process().exitCode(), 0);

        quint32 testWindow = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QPair<quint32, qint64> &w : m_till.x().programWindows())
                    if (w.second == testRun)
                        testWindow = w.first;
                return testWindow != 0;
            }(),
            kWineStepMs);
        // The host of the test run took the lock: should it die now, the next start renders in software.
        QVERIFY(QFileInfo::exists(lock));
        const Alive testAlive = m_till.aliveWhileMapped(testWindow);
        // The session was remembered; the test run renews it.
        QVERIFY2(m_till.waitFor([&] { return server.count("POST", QStringLiteral("/auth/refresh")) == 1; }, testWindow,
                                QStringLiteral("windows_gpu_test_run_no_session.png")),
                 "the test run did not renew the session");
        QVERIFY2(m_till.waitFor([&] { return m_till.rail(testWindow).has_value(); }, testWindow,
                                QStringLiteral("windows_gpu_test_run_no_shell.png")),
                 "the test run shows no home shell");
        const std::optional<WindowsTill::Rail> rail = m_till.rail(testWindow);
        // On the personal page the GPU tile asks at once; its filled button is the dialog's "确认开启 GPU 加速".
        std::optional<QPoint> confirm;
        QVERIFY2(m_till.waitFor(
                     [&] {
                         const auto asked = [&] {
                             return (confirm = m_till.dialogButton(testWindow, QColor(pal::twTeal700).rgb())).has_value();
                         };
                         if (asked())
                             return true;
                         m_till.click(testWindow, rail->tiles.last().center());
                         return QTest::qWaitFor(asked, 3000);
                     },
                     testWindow, QStringLiteral("windows_gpu_no_confirmation.png")),
                 "the test run asks for no confirmation");
        saveWindowsShot(m_till.x().grab(testWindow), QStringLiteral("windows_gpu_confirm.png"));
        QVERIFY(m_till.click(testWindow, *confirm));

        // Kept: "gpu", no lock, and a restart without the flag.
        qint64 kept = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QPair<qint64, QStringList> &p : dravixProcesses())
                    if (p.first != testRun && p.first != first.pid() && p.second.isEmpty())
                        kept = p.first;
                return kept != 0;
            }(),
            kWineStepMs);
        m_started << kept;
        QCOMPARE(readAll(conf), QByteArray("gpu"));
        QVERIFY(!QFileInfo::exists(lock));
        QList<QPair<quint32, qint64>> keptWindows;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                keptWindows.clear();
                for (const QPair<quint32, qint64> &w : m_till.x().programWindows())
                    if (w.second == kept)
                        keptWindows << w;
                return !keptWindows.isEmpty();
            }(),
            kWineStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(!testAlive.running(), kWineStepMs);
        // An ordinary start now: it took the single-instance mutex, so a second start hands over to it.
        WineProcess another(m_till.wine64(), m_till.install() + QStringLiteral("/dravix.exe"), {},
                            m_till.environment(server.httpBase()));
        QVERIFY2(another.process().waitForFinished(kWineStepMs), another.tail().constData());
        QCOMPARE(another.process().exitCode(), 0);
        closeStarted(keptWindows);
    }

private:
    // Closes the programs' windows as a window manager does and waits until they are gone.
    void closeStarted(const QList<QPair<quint32, qint64>> &windows)
    {
        for (const QPair<quint32, qint64> &w : windows)
            m_till.x().requestClose(w.first);
        QList<qint64> pids;
        for (const QPair<quint32, qint64> &w : windows)
            pids << w.second;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QPair<quint32, qint64> &w : m_till.x().programWindows())
                    if (pids.contains(w.second))
                        return false;
                return true;
            }(),
            kWineStepMs);
    }

    WindowsTill m_till;
    QList<qint64> m_started;
};

QTEST_MAIN(TestWindowsPersonalPage)
#include "test_windows_personal_page.moc"
