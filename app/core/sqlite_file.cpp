/*
 * Wraps the system calls for file permissions, flushing and SQLite's global setup, with a POSIX
 * and a Windows branch for the file helpers. Failures come back as exceptions or false, depending
 * on the function.
 */
#include "core/sqlite_file.h"

#include <QFile>

#include <sqlite3.h>

#include <mutex>
#include <stdexcept>

#if !defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

void ensurePrivateFile(const QString &path)
{
#if !defined(_WIN32)
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC, existing content survives. The mode given here applies only to a newly
    // created file, hence the fchmod for one that was there before.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
#else
    QFile f(path);
    // Opening with WriteOnly truncates, so a file that exists is left unopened.
    if (!f.exists() && !f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create " + path.toStdString());
#endif
}

bool makePrivate(const QString &path)
{
#if !defined(_WIN32)
    return ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
#else
    Q_UNUSED(path);
    // No permissions are changed on Windows; callers simply see success.
    return true;
#endif
}

bool syncFileData(const QString &path)
{
#if !defined(_WIN32)
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
#else
    // FlushFileBuffers needs a handle with write access. The sharing flags let the open succeed
    // while a database connection holds the file.
    const HANDLE h = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = ::FlushFileBuffers(h) != 0;
    ::CloseHandle(h);
    return ok;
#endif
}

void useSmallSqlitePageCaches()
{
    static std::once_flag once;
    // sqlite3_config is not thread-safe and must run before SQLite initialises; call_once keeps
    // concurrent callers from overlapping. Its result is ignored, as a refusal only leaves the
    // default cache.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
}
