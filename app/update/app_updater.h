#pragma once
// Self-update: what the start-up uses of it (the checks it schedules and the work folder it
// cleans). The feed, download and hand-over to the updater program live here too.

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

struct UpdateInfo {
    QString version;
    qint64 build = 0;
    QString packageUrl;
    QString sha256;
    qint64 size = 0;
    QString description;
    bool force = false;
};

struct AppUpdater {
    static inline bool updateInProgress = false;
    static inline std::optional<qint64> dismissedBuild;
};

// The update feed's answer when it offers a build above the running one; none otherwise.
QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();
// Shows the update dialog; a declined offer sets AppUpdater::dismissedBuild.
QCoro::Task<> offerUpdate(UpdateInfo info);

// "updates" in the data folder (in the temporary folder when there is none); not created.
QString updateWorkDir();
