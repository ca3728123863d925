/*
 * Finds the folder of the host's modules and loads one shared library per HostModule on demand.
 * HostModuleFolder picks the folder, fileName builds the full path from it, and resolve loads that
 * path once and then looks functions up in it. m_library is both the handle and the mark of
 * success, and m_mutex guards each use of it, so threads may race for the first call.
 */
#include "host/modules/host_module.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

QString HostModuleFolder()
{
    const QString folder = qEnvironmentVariable("DRAVIX_MODULE_DIR");
    if (!folder.isEmpty())
        return folder;
    // The modules are built and installed beside this library, wherever the program runs from.
#if defined(Q_OS_WIN)
    HMODULE self = nullptr;
    // A result that fills the buffer counts as cut off, so such a path is passed over and the
    // working directory is used instead.
    wchar_t path[MAX_PATH];
    // The address of this very function identifies the library it was linked into. The reference
    // count is left unchanged, so the handle needs no FreeLibrary.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&HostModuleFolder), &self)) {
        const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            return QFileInfo(QString::fromWCharArray(path, static_cast<int>(length))).absolutePath();
    }
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&HostModuleFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
    return QDir::currentPath();
}

HostModule::HostModule(QString name) : m_name(std::move(name)) {}

// Defined here because the header only forward-declares QLibrary, and unique_ptr needs the
// complete type to delete it.
HostModule::~HostModule() = default;

QString HostModule::fileName() const
{
#if defined(Q_OS_WIN)
    return HostModuleFolder() + QStringLiteral("/lib") + m_name + QStringLiteral(".dll");
#else
    return HostModuleFolder() + QStringLiteral("/lib") + m_name + QStringLiteral(".so");
#endif
}

bool HostModule::isLoaded() const
{
    QMutexLocker lock(&m_mutex);
    return m_library != nullptr;
}

// The lock is held through the load, so a second thread waits and then finds the library ready.
// `error` is not cleared on success: go by the returned pointer.
QFunctionPointer HostModule::resolve(const char *symbol, QString &error)
{
    QMutexLocker lock(&m_mutex);
    if (!m_library) {
        const QString path = fileName();
        // Kept local until load() succeeds, so a failure leaves m_library null and the next call
        // starts afresh.
        auto library = std::make_unique<QLibrary>(path);
        // Checked first: for a missing file the loader's message names the variants it tried.
        if (!QFileInfo::exists(path) || !library->load()) {
            error = QFileInfo::exists(path) ? library->errorString() : path + QStringLiteral(" not found");
            qWarning("[Module] %s not loaded: %s", qPrintable(m_name), qPrintable(error));
            return nullptr;
        }
        m_library = std::move(library);
    }
    QFunctionPointer fn = m_library->resolve(symbol);
    // A missing function does not unload the library; other symbols can still be resolved from it.
    if (!fn) {
        error = m_library->errorString();
        qWarning("[Module] %s has no %s: %s", qPrintable(m_name), symbol, qPrintable(error));
    }
    return fn;
}
