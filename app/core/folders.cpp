#include "core/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

QString envVar(const char *name)
{
    return qEnvironmentVariable(name);
}

namespace {

#if !defined(Q_OS_WIN)
QString xdgDataHome()
{
    const QString xdg = envVar("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return QDir::cleanPath(xdg);
    const QString home = envVar("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home + QStringLiteral("/.local/share"));
    return {};
}
#endif

} // namespace

QString dataFolderPath()
{
    const QString local = envVar("LOCALAPPDATA");
    if (!local.isEmpty())
        return QDir::cleanPath(local + QLatin1Char('/') + QLatin1String(kDataFolderName));
#if defined(Q_OS_WIN)
    return {};
#else
    const QString base = xdgDataHome();
    if (base.isEmpty())
        return {};
    return base + QLatin1Char('/') + QLatin1String(kDataFolderName);
#endif
}

QString logDirPath()
{
    const QString data = dataFolderPath();
    return data.isEmpty() ? QString() : data + QStringLiteral("/logs");
}

QString applicationSupportPath()
{
#if defined(Q_OS_WIN)
    const QString roaming = envVar("APPDATA");
    if (roaming.isEmpty())
        return {};
    return QDir::cleanPath(roaming + QStringLiteral("/com.quellark/dravix"));
#else
    const QString base = xdgDataHome();
    if (base.isEmpty())
        return {};
    return base + QLatin1Char('/') + QLatin1String(kDataFolderName);
#endif
}

QString documentsPath()
{
    const QString xdg = envVar("XDG_DOCUMENTS_DIR");
    if (!xdg.isEmpty())
        return QDir::cleanPath(xdg);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString tempFolderPath()
{
    return QDir::tempPath();
}

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    // Windows keeps no such bits on a folder (its profile folders are the user's own already).
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QString privateScratchPath()
{
#if defined(Q_OS_WIN)
    return QDir::tempPath();
#else
    const QString data = dataFolderPath();
    if (data.isEmpty())
        return {};
    const QString folder = data + QStringLiteral("/tmp");
    makePrivateFolder(folder);
    return folder;
#endif
}

QString executableDirPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString requireApplicationSupportPath()
{
    const QString p = applicationSupportPath();
    if (p.isEmpty())
        throw std::runtime_error("application-support folder not available");
    return p;
}

QString requireDocumentsPath()
{
    const QString p = documentsPath();
    if (p.isEmpty())
        throw std::runtime_error("Documents folder not available");
    return p;
}
