/*
 * Reads and changes the rendering mode kept in "gpu.conf", and restarts the program so that a
 * change is picked up. Both file paths come from one cached folder. The file operations turn
 * failures into exceptions, then catch and log them, so a caller learns the outcome only by
 * reading the mode again. A change takes two calls: first the file operation, then restartApp,
 * which starts the new process before this one closes.
 */
#include "personal/gpu_config.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/process_end.h"
#include "core/whole_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <optional>
#include <stdexcept>

namespace {

// An empty optional means not computed yet; an empty string inside it means computed without
// finding a folder, and is cached just the same.
std::optional<QString> g_dir;

// Turns the error value of saveWholeFile into an exception, so the operations below need one catch
// for all their steps.
void writeText(const QString &path, const QByteArray &text)
{
    if (const std::optional<QString> error = saveWholeFile(path, text))
        throw std::runtime_error(error->toStdString());
}

// A file that is already gone counts as removed, so disabling or cancelling twice does not fail.
void removeIfExists(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw std::runtime_error(("cannot delete " + path).toStdString());
}

} // namespace

QString gpuConfigModeText(GpuConfigMode mode)
{
    switch (mode) {
    case GpuConfigMode::software:
        return QStringLiteral("GpuConfigMode.software");
    case GpuConfigMode::gpuTest:
        return QStringLiteral("GpuConfigMode.gpuTest");
    case GpuConfigMode::gpu:
        return QStringLiteral("GpuConfigMode.gpu");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString gpuConfigDir()
{
    if (g_dir)
        return *g_dir;
    // The host's data folder, by the host's own rule: where it looks for the files at start-up.
    g_dir = dataFolderPath();
    // Runs once per computed folder, because later calls return from the cache above.
    if (qEnvironmentVariable("LOCALAPPDATA").isEmpty())
        debugConsole(QStringLiteral("[GpuConfig] ") + *g_dir);
    return *g_dir;
}

// Empty without a folder: nothing is read, and writing fails with its reason.
QString gpuConfPath() { return gpuConfigDir().isEmpty() ? QString() : gpuConfigDir() + QStringLiteral("/gpu.conf"); }
QString gpuLockPath() { return gpuConfigDir().isEmpty() ? QString() : gpuConfigDir() + QStringLiteral("/gpu.lock"); }
void resetGpuConfigDirForTesting() { g_dir.reset(); }

bool startDetachedProcess(const QString &program, const QStringList &arguments, const QString &workingDir,
                          qint64 waitForPid, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited value: if this process was itself started with 4120 in the variable
    // and has the id 5300, the child gets 5300. The change is made to a copy, so this process's
    // own environment stays as it was.
    env.insert(QString::fromLatin1(kRestartWaitPidVariable), QString::number(waitForPid));
    process.setProcessEnvironment(env);
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

GpuConfig::GpuConfig() : GpuConfig(Hooks{}) {}

// closeApplication gets no default; restartApp handles its absence by calling forceExit.
GpuConfig::GpuConfig(Hooks hooks) : m_hooks(std::move(hooks))
{
    if (!m_hooks.startDetached)
        m_hooks.startDetached = startDetachedProcess;
    if (!m_hooks.forceExit)
        m_hooks.forceExit = [] { QCoreApplication::exit(0); };
}

// Missing, unreadable and unknown content all end as software. The match is exact after trimming:
// "gpu\n" gives gpu, "GPU" gives software.
QCoro::Task<GpuConfigMode> GpuConfig::readGpuConfigMode()
{
    try {
        const QString path = gpuConfPath();
        if (!QFileInfo::exists(path))
            co_return GpuConfigMode::software;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QString text = QString::fromUtf8(file.readAll()).trimmed();
        if (text == QLatin1String("gpu"))
            co_return GpuConfigMode::gpu;
        if (text == QLatin1String("gpu_test"))
            co_return GpuConfigMode::gpuTest;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[GpuConfig] 读取配置文件失败: ") + exceptionText(e));
    }
    co_return GpuConfigMode::software;
}

QCoro::Task<> GpuConfig::startGpuTest()
{
    try {
        if (gpuConfigDir().isEmpty())
            throw std::runtime_error("no data folder (LOCALAPPDATA, XDG_DATA_HOME and HOME are unset)");
        if (!QDir().mkpath(gpuConfigDir()))
            throw std::runtime_error(("cannot create " + gpuConfigDir()).toStdString());
        writeText(gpuConfPath(), "gpu_test");
        debugConsole(QStringLiteral("[GpuConfig] GPU test marker written: ") + gpuConfPath());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[GpuConfig] 启动 GPU 测试失败: ") + exceptionText(e));
    }
    co_return;
}

QCoro::Task<> GpuConfig::confirmGpu()
{
    try {
        // Written before the lock is removed: if the write throws, the lock stays as it was.
        writeText(gpuConfPath(), "gpu");
        removeIfExists(gpuLockPath());
        debugConsole(QStringLiteral("[GpuConfig] GPU confirmed"));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[GpuConfig] 确认 GPU 失败: ") + exceptionText(e));
    }
    co_return;
}

QCoro::Task<> GpuConfig::cancelGpuTest()
{
    try {
        removeIfExists(gpuConfPath());
        removeIfExists(gpuLockPath());
        debugConsole(QStringLiteral("[GpuConfig] GPU test cancelled"));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[GpuConfig] 取消 GPU 测试失败: ") + exceptionText(e));
    }
    co_return;
}

// Deleting the file is enough, since readGpuConfigMode takes a missing one as software; the lock
// is not touched.
QCoro::Task<> GpuConfig::disableGpu()
{
    try {
        removeIfExists(gpuConfPath());
        debugConsole(QStringLiteral("[GpuConfig] GPU disabled"));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[GpuConfig] 关闭 GPU 失败: ") + exceptionText(e));
    }
    co_return;
}

QCoro::Task<bool> GpuConfig::restartApp(QStringList arguments)
{
    QString error;
    bool started = false;
    try {
        started = m_hooks.startDetached(QCoreApplication::applicationFilePath(), arguments, QDir::currentPath(),
                                        QCoreApplication::applicationPid(), &error);
    } catch (const std::exception &e) {
        error = exceptionText(e);
    }
    if (!started) {
        debugConsole(QStringLiteral("[GpuConfig] 重启失败: ") + (error.isEmpty() ? QStringLiteral("unknown error") : error));
        co_return false;
    }
    QTimer delay;
    delay.setSingleShot(true);
    delay.start(m_hooks.restartDelay);
    // m_hooks is read again after this wait, so the GpuConfig must stay alive until the task ends;
    // the tile's coroutines hold a shared_ptr across it.
    co_await delay;
    // The ordinary close: the database is closed and its snapshot written before the process
    // ends. The new process waits for this one to be gone before it opens the database.
    const auto forceExit = m_hooks.forceExit;
    endProcessWhenEventLoopEnds(0);
    // Armed before the close begins, so that it covers a close that does not end the process; with
    // the defaults it fires 6000 ms after the 500 ms delay. It holds its own copy of the hook and
    // is tied to the application object, so it does not depend on this GpuConfig.
    QTimer::singleShot(m_hooks.closeGrace, QCoreApplication::instance(), [forceExit] { forceExit(); });
    if (m_hooks.closeApplication)
        m_hooks.closeApplication();
    else
        forceExit();
    co_return true;
}
