#include "core/startup_chores.h"

#include "core/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#if !defined(Q_OS_WIN)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>
#endif

#include <stdexcept>

namespace {

bool isStaleFolderName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^(dravix|app)[A-Za-z0-9]{5,10}$"));
    return pattern.match(name).hasMatch();
}

#if !defined(Q_OS_WIN)
// The sweep works on descriptors: each entry is looked at without following it, and a folder is
// opened with O_NOFOLLOW and checked to be the one looked at, so an entry swapped for a link
// meanwhile is never followed. Only this user's own entries are touched.
class OwnFolder {
public:
    explicit OwnFolder(int fd) : m_fd(fd) {}
    ~OwnFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OwnFolder(const OwnFolder &) = delete;
    OwnFolder &operator=(const OwnFolder &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

std::vector<std::string> entryNames(int folder)
{
    std::vector<std::string> names;
    const int listFd = ::dup(folder);
    if (listFd < 0)
        return names;
    DIR *list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return names;
    }
    while (const dirent *entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(list);
    return names;
}

// The folder `name` inside `parent` opened without following a link, if it is still the folder
// that `seen` describes.
int openSeenFolder(int parent, const std::string &name, const struct stat &seen)
{
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes what `folder` holds; false when something stayed (not this user's, or refused).
bool emptyFolder(int folder, int depth)
{
    if (depth > 64)
        return false;
    bool whole = true;
    const uid_t me = ::geteuid();
    for (const std::string &name : entryNames(folder)) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) {
            whole = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const OwnFolder child(openSeenFolder(folder, name, st));
            if (child.fd() < 0 || !emptyFolder(child.fd(), depth + 1) || ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
                whole = false;
        } else if (::unlinkat(folder, name.c_str(), 0) != 0) {
            whole = false; // a link goes as a link
        }
    }
    return whole;
}
#endif

} // namespace

int cleanTempDirsWorker(const QString &tempPath, const QDateTime &now)
{
    const QDateTime cutOff = now.addSecs(-2 * 3600);
    int count = 0;
#if defined(Q_OS_WIN)
    // Windows' temporary folder is the user's own.
    const QFileInfoList entries = QDir(tempPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !isStaleFolderName(entry.fileName()))
            continue;
        if (entry.lastModified() > cutOff)
            continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            ++count;
    }
#else
    const OwnFolder top(::open(QFile::encodeName(tempPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.fd() < 0)
        return 0;
    const uid_t me = ::geteuid();
    const qint64 cutOffSecs = cutOff.toSecsSinceEpoch();
    for (const std::string &name : entryNames(top.fd())) {
        if (!isStaleFolderName(QFile::decodeName(name.c_str())))
            continue;
        struct stat st {};
        if (::fstatat(top.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me
            || qint64(st.st_mtime) > cutOffSecs)
            continue;
        const OwnFolder folder(openSeenFolder(top.fd(), name, st));
        if (folder.fd() >= 0 && emptyFolder(folder.fd(), 0) && ::unlinkat(top.fd(), name.c_str(), AT_REMOVEDIR) == 0)
            ++count;
    }
#endif
    return count;
}

int cleanTempDirsWorker(const QString &tempPath)
{
    return cleanTempDirsWorker(tempPath, Clock::current().now());
}

void cleanUpdateWorkDirAt(const QString &workDir)
{
    QDir dir(workDir);
    if (!dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String("runner"))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}
