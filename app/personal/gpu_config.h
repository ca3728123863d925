#pragma once
// The rendering setting of this till: the files "gpu.conf" and "gpu.lock" that the host reads at
// its next start, and the restart that makes a change take effect. File errors are logged and
// swallowed; nothing here throws.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

enum class GpuConfigMode { software, gpuTest, gpu };
QString gpuConfigModeText(GpuConfigMode mode); // "GpuConfigMode.software", ...

// Where the files live: the data folder (core/folders.h), the one the host reads them from.
// Computed once per process; empty when there is none.
QString gpuConfigDir();
QString gpuConfPath();
QString gpuLockPath();
// Tests: compute the folder again on next use.
void resetGpuConfigDirForTesting();

// The environment variable with which a restarted process learns the id of the process it must
// wait for before it takes the single-instance lock and opens the database.
inline constexpr const char *kRestartWaitPidVariable = "DRAVIX_WAIT_FOR_PID";

class GpuConfig {
public:
    struct Hooks {
        // Starts the new process detached; false when it could not be started.
        std::function<bool(const QString &program, const QStringList &arguments, const QString &workingDir,
                           qint64 waitForPid, QString *error)>
            startDetached;
        // The ordinary close of the main window (database closed and snapshot written, bounded
        // in time), which ends the process with exit code 0.
        std::function<void()> closeApplication;
        // Ends the process when the close did not within closeGrace.
        std::function<void()> forceExit;
        std::chrono::milliseconds restartDelay{500};
        std::chrono::milliseconds closeGrace{6000};
    };

    GpuConfig();
    explicit GpuConfig(Hooks hooks);

    QCoro::Task<GpuConfigMode> readGpuConfigMode();
    QCoro::Task<> startGpuTest();
    QCoro::Task<> confirmGpu();
    QCoro::Task<> cancelGpuTest();
    QCoro::Task<> disableGpu();
    // False when the new process could not be started; otherwise this process closes down
    // after restartDelay and the task completes true without a further effect on the caller.
    QCoro::Task<bool> restartApp(QStringList arguments = {});

    Hooks &hooks() { return m_hooks; }

private:
    Hooks m_hooks;
};

// The real start: the running executable, the given arguments, the working folder, and the
// wait variable set to this process's id.
bool startDetachedProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                          qint64 waitForPid, QString *error);
