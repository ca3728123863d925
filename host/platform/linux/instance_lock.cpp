/*
 * Keeps one running instance by holding an flock, and lets a later start send the running one a
 * short request over a local socket. The descriptor in m_fd is the lock: while it stays open the
 * lock is held, and the kernel drops it when the process ends, even by a crash.
 */
#include "instance_lock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

InstanceLock::~InstanceLock()
{
    release();
}

std::filesystem::path InstanceLock::socketPath(const std::filesystem::path &folder)
{
    return folder / "dravix.sock";
}

InstanceLock::Outcome InstanceLock::acquire(const std::optional<std::filesystem::path> &folder)
{
    // A lock held by this object goes first; flock would otherwise refuse the newly opened
    // descriptor even within one process.
    release();
    if (!folder)
        return Outcome::AnotherRunning;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    // Close-on-exec: a restart started from this process must not inherit the lock.
    const int fd = ::open((*folder / "dravix.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Outcome::AnotherRunning;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Outcome::AnotherRunning;
    }
    m_fd = fd;
    return Outcome::Owner;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool SendActivateRequest(const std::filesystem::path &socketPath, int attempts)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    // The path must fit with its closing zero byte: in Linux's 108-byte field 107 bytes pass and
    // 108 are refused.
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0) {
            // Sends the text without its zero byte. MSG_NOSIGNAL turns a closed peer into an error
            // instead of a SIGPIPE.
            const ssize_t n = ::send(fd, kActivateRequest, sizeof(kActivateRequest) - 1, MSG_NOSIGNAL);
            ::close(fd);
            return n == static_cast<ssize_t>(sizeof(kActivateRequest) - 1);
        }
        ::close(fd);
        // These errors can pass while the owner starts: no socket file yet, nobody listening, or a
        // full backlog. With 40 attempts the pauses add up to 2 seconds.
        if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN)
            return false;
        const timespec pause{0, 50 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}
