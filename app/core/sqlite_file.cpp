#include "core/sqlite_file.h"

#include <QFile>

#include <stdexcept>

#if !defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void ensurePrivateFile(const QString &path)
{
#if !defined(_WIN32)
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
#else
    QFile f(path);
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
    return true;
#endif
}
