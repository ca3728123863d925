// The sweep of stale scratch folders where someone else could change the folder under it: a
// folder swapped for a link to another folder at the moment the sweep opens it (opendir and
// openat of this binary stand in front of libc's and make the swap), and a folder of another
// user. Neither may cost the other folder or the other user a file.
#include "core/startup_chores.h"
#include "testkit/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// The folder that turns into a link to `g_linkTarget` when something opens it by name.
std::string g_swapFolder;
std::string g_linkTarget;
bool g_swapped = false;

void swapWhenOpened(const char *path)
{
    if (g_swapped || g_swapFolder.empty() || !path)
        return;
    const char *slash = std::strrchr(path, '/');
    const std::string base = g_swapFolder.substr(g_swapFolder.rfind('/') + 1);
    if (base != (slash ? slash + 1 : path))
        return;
    g_swapped = true;
    ::rename(g_swapFolder.c_str(), (g_swapFolder + ".moved").c_str());
    if (::symlink(g_linkTarget.c_str(), g_swapFolder.c_str()) != 0)
        g_swapped = false;
}

template <class Fn> Fn realFunction(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int openatWithSwap(const char *name, int dir, const char *path, int flags, va_list list)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = mode_t(va_arg(list, int));
    swapWhenOpened(path);
    using Real = int (*)(int, const char *, int, ...);
    static const Real openatReal = realFunction<Real>("openat");
    static const Real openat64Real = realFunction<Real>("openat64");
    return (std::strcmp(name, "openat") == 0 ? openatReal : openat64Real)(dir, path, flags, mode);
}

void setAge(const QString &path, qint64 secondsAgo)
{
    const qint64 t = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    utimbuf times{static_cast<time_t>(t), static_cast<time_t>(t)};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

void makeFiles(const QString &folder, int count)
{
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QStringLiteral("/file%1").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
}

} // namespace

extern "C" DIR *opendir(const char *name)
{
    using Real = DIR *(*)(const char *);
    static const Real real = realFunction<Real>("opendir");
    swapWhenOpened(name);
    return real(name);
}

extern "C" int openat(int dir, const char *path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const int fd = openatWithSwap("openat", dir, path, flags, list);
    va_end(list);
    return fd;
}

extern "C" int openat64(int dir, const char *path, int flags, ...)
{
    va_list list;
    va_start(list, flags);
    const int fd = openatWithSwap("openat64", dir, path, flags, list);
    va_end(list);
    return fd;
}

class TestStartupChores : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup()
    {
        g_swapFolder.clear();
        g_swapped = false;
        home.reset();
    }

    void folderSwappedForALinkKeepsTheLinkedFolder()
    {
        const QString sweep = home->root() + QStringLiteral("/sweep");
        const QString other = home->root() + QStringLiteral("/documents");
        makeFiles(other, 5);
        const QString swapped = sweep + QStringLiteral("/dravixSwap01");
        makeFiles(swapped, 1);
        setAge(swapped, 3 * 3600);
        const QString stale = sweep + QStringLiteral("/app12345");
        makeFiles(stale, 2);
        setAge(stale, 3 * 3600);
        g_swapFolder = QFile::encodeName(swapped).toStdString();
        g_linkTarget = QFile::encodeName(other).toStdString();

        const int removed = cleanTempDirsWorker(sweep);
        QVERIFY(g_swapped); // the swap happened while the sweep ran
        QCOMPARE(QDir(other).entryList(QDir::Files).size(), 5);
        QCOMPARE(removed, 1);
        QVERIFY(!QFileInfo::exists(stale));
    }

    void foldersOfOtherUsersStay()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: only root can give a folder to another user");
        const QString sweep = home->root() + QStringLiteral("/sweep");
        const QString theirs = sweep + QStringLiteral("/dravixTheirs1");
        makeFiles(theirs, 3);
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        setAge(theirs, 3 * 3600);
        QCOMPARE(cleanTempDirsWorker(sweep), 0);
        QCOMPARE(QDir(theirs).entryList(QDir::Files).size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestStartupChores)
#include "test_startup_chores.moc"
