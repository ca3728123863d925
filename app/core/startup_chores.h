#pragma once
// Background chores of a start: removing stale temporary folders of earlier runs and old update
// staging folders.

#include <QDateTime>
#include <QString>

// Removes folders directly in `tempPath` named dravix/app + 5 to 10 letters or digits that were
// last modified 2 hours or more before `now`; returns how many it removed. Runs on a worker.
// Outside Windows it never follows a link, not even one swapped in while it runs, and removes
// only what this user owns.
int cleanTempDirsWorker(const QString &tempPath, const QDateTime &now);
int cleanTempDirsWorker(const QString &tempPath);

// Deletes everything directly in `workDir` except "runner". Throws on a failure to list it.
void cleanUpdateWorkDirAt(const QString &workDir);
