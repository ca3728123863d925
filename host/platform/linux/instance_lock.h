#pragma once
// One ordinary dravix per user session on Linux: an flock on "dravix.lock" plays the part of
// the Windows named mutex, and the running instance listens on the local socket "dravix.sock"
// beside it for a second start's request to come to the front.

#include <filesystem>
#include <optional>

class InstanceLock {
public:
    enum class Outcome { Owner, AnotherRunning };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock in the folder (created when missing). When another process holds it, or
    // the lock cannot be created at all, another instance counts as running.
    Outcome acquire(const std::optional<std::filesystem::path> &folder);
    bool held() const { return m_fd >= 0; }
    void release();

    static std::filesystem::path socketPath(const std::filesystem::path &folder);

private:
    int m_fd = -1;
};

// Tells the instance listening on the socket to come to the front. The owner may still be
// starting, so connecting is retried (every 50 ms). False when nobody answered.
bool SendActivateRequest(const std::filesystem::path &socketPath, int attempts = 40);

inline constexpr const char kActivateRequest[] = "activate\n";
