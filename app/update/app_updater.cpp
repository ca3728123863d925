#include "update/app_updater.h"

#include "core/folders.h"

#include <QDir>

QCoro::Task<std::optional<UpdateInfo>> checkForUpdate()
{
    // The update feed client is not part of this build yet: no update is ever offered.
    co_return std::nullopt;
}

QCoro::Task<> offerUpdate(UpdateInfo info)
{
    // Without the update dialog an offer counts as declined for this run.
    AppUpdater::dismissedBuild = info.build;
    co_return;
}

QString updateWorkDir()
{
    const QString data = dataFolderPath();
    if (!data.isEmpty())
        return data + QStringLiteral("/updates");
    return tempFolderPath() + QLatin1Char('/') + QLatin1String(kDataFolderName) + QStringLiteral("/updates");
}
