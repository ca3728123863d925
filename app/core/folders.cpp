/*
 * Works out the application's folders from environment variables and platform defaults; nothing is
 * cached here. An empty string stands for "no folder" and is handed up through the lookups that
 * build on one another, until the require functions turn it into an exception. Folders are created
 * only by makePrivateFolder, which privateScratchPath calls outside Windows.
 */
#include "core/folders.h"

#include "core/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <stdexcept>
#include <string>

QString envVar(const char *name)
{
    return qEnvironmentVariable(name);
}

namespace {

// Keeps unset (nullopt) apart from set but empty, which envVar cannot tell. dataFolderFrom and
// xdgDataHomeFrom take this function as their way to look up a variable.
std::optional<std::string> folderVariable(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return envVar(name).toStdString();
}

QString cleanFolderPath(const std::optional<std::string> &path)
{
    return path ? QDir::cleanPath(QString::fromStdString(*path)) : QString();
}

} // namespace

QString dataFolderPath()
{
    return cleanFolderPath(dataFolderFrom(folderVariable));
}

QString logDirPath()
{
    const QString data = dataFolderPath();
    // Without this test a missing data folder would turn into "/logs" at the root of the file
    // system.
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
    const QString base = cleanFolderPath(xdgDataHomeFrom(folderVariable));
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
    // mkpath also succeeds for a folder that already exists, so the permissions below are applied
    // to an old folder as well as a new one.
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
    // applicationDirPath needs the application object. Before there is one, the /proc link is
    // resolved to the real program file, so /opt/till/app gives /opt/till.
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
