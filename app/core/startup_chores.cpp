#include "core/startup_chores.h"

#include "core/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

int cleanTempDirsWorker(const QString &tempPath, const QDateTime &now)
{
    static const QRegularExpression pattern(QStringLiteral("^(dravix|app)[A-Za-z0-9]{5,10}$"));
    const QDateTime cutOff = now.addSecs(-2 * 3600);
    int count = 0;
    const QFileInfoList entries = QDir(tempPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !pattern.match(entry.fileName()).hasMatch())
            continue;
        if (entry.lastModified() > cutOff)
            continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            ++count;
    }
    return count;
}

int cleanTempDirsWorker(const QString &tempPath)
{
    return cleanTempDirsWorker(tempPath, Clock::current().now());
}

void cleanUpdateWorkDirAt(const QString &workDir)
{
    QDir dir(workDir);
    if (!dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String("runner"))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}
