/*
 * Keeps garment photos in three private folders, workspace, cart and queue, and pairs the queue
 * folder with records in the local database. A photo is saved to the workspace, moved to the cart
 * by keepForCart() and moved into the queue with a record by enqueuePhotos(). Queue file names can
 * carry the line id, from which requeueOrphanedPhotos() rebuilds a lost record. deletePhotoFile(),
 * keepForCart() and enqueuePhotos() ask isInsidePhotoFolders() before they touch a file.
 */
#include "camera/intake_photo_store.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/folders.h"
#include "core/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace {

QString canonicalFolder(const QString &folder)
{
    // canonicalFilePath() is empty for a path that does not exist; the cleaned path then serves
    // for comparing.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// A fresh file name in `folder`: the time in microseconds (and a counter on a clash) + suffix.
QString freshPath(const QString &folder, const QString &suffix)
{
    qint64 micros = Clock::current().nowMicros();
    QString path;
    // If 1000.jpg exists, 1001.jpg is tried. The name is not reserved, so the caller must create
    // the file before asking again.
    do {
        path = folder + QLatin1Char('/') + QString::number(micros++) + suffix;
    } while (QFileInfo::exists(path));
    return path;
}

bool movePhoto(const QString &from, const QString &to)
{
    if (QFile::rename(from, to))
        return true;
    // Across drives a rename cannot work: copy, then remove the source.
    if (!QFile::copy(from, to))
        return false;
    QFile::remove(from);
    return true;
}

} // namespace

IntakePhotoStore::IntakePhotoStore(std::function<LocalDatabase &()> database) : m_database(std::move(database)) {}

QString IntakePhotoStore::intakeFolder(const QString &name)
{
    // The workspace lies under the scratch path, cart and queue under application support. Asking
    // for a folder also creates it.
    const QString base = name == QLatin1String("workspace") ? privateScratchPath() : requireApplicationSupportPath();
    if (base.isEmpty())
        throw std::runtime_error("no private folder for garment photos");
    const QString folder = base + QStringLiteral("/posv1-intake/") + name;
    makePrivateFolder(base + QStringLiteral("/posv1-intake")); // customers' garments
    makePrivateFolder(folder);
    return folder;
}

QString IntakePhotoStore::workspaceFolder() { return intakeFolder(QStringLiteral("workspace")); }
QString IntakePhotoStore::cartFolder() { return intakeFolder(QStringLiteral("cart")); }
QString IntakePhotoStore::queueFolder() { return intakeFolder(QStringLiteral("queue")); }

bool IntakePhotoStore::isSafeFileId(const QString &id)
{
    // Separators and dots fail, so "../x" cannot lead a file name into another folder; the empty
    // id fails too.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return word.match(id).hasMatch();
}

bool IntakePhotoStore::isInsidePhotoFolders(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Links and ".." are resolved first, so a link in a photo folder is judged by where it points.
    const QFileInfo info(path);
    // The file itself may be gone: its folder decides then.
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return false;
        resolved = folder + QLatin1Char('/') + info.fileName();
    }
    for (const QString &folder : {workspaceFolder(), cartFolder(), queueFolder()}) {
        // The added slash keeps ".../cart2/1.jpg" out of ".../cart", and the second test refuses
        // deeper paths such as "cart/sub/1.jpg": a photo must lie directly in one of the folders.
        const QString root = canonicalFolder(folder) + QLatin1Char('/');
        if (resolved.startsWith(root) && !resolved.mid(root.size()).contains(QLatin1Char('/')))
            return true;
    }
    return false;
}

void IntakePhotoStore::clearFolder(const QString &folder, const QSet<QString> &keep)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Both sides are compared by canonical path, so spelling does not matter. Missing files are
    // left out: an empty string in the set would match dangling links, whose canonical path is
    // empty too.
    QSet<QString> kept;
    for (const QString &path : keep) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            kept.insert(canonical);
    }
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (kept.contains(entry.canonicalFilePath()))
            continue;
        // A link to a folder is removed as a link, so the contents of its target stay.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

QString IntakePhotoStore::savePhotoToWorkspace(const QByteArray &jpeg)
{
    const QString path = freshPath(workspaceFolder(), QStringLiteral(".jpg"));
    if (const std::optional<QString> error = saveWholeFile(path, jpeg))
        throw std::runtime_error(("cannot write " + path + ": " + *error).toStdString());
    return path;
}

void IntakePhotoStore::deletePhotoFile(const QString &path)
{
    if (path.isEmpty() || !isInsidePhotoFolders(path))
        return;
    QFile::remove(path);
}

QString IntakePhotoStore::keepForCart(const QString &workspacePath)
{
    // The answer is the path to use from now on: the cart path after a move, the given one if
    // nothing was moved.
    if (!isInsidePhotoFolders(workspacePath) || !QFileInfo::exists(workspacePath))
        return workspacePath;
    const QString target = freshPath(cartFolder(), QStringLiteral(".jpg"));
    return movePhoto(workspacePath, target) ? target : workspacePath;
}

std::vector<IntakeQueueBox> IntakePhotoStore::loadQueuedPhotos() const
{
    return intakeQueueCollection(m_database()).byCreatedAt();
}

qint64 IntakePhotoStore::queuedPhotoCount() const
{
    return intakeQueueCollection(m_database()).count();
}

int IntakePhotoStore::enqueuePhotos(const std::vector<std::pair<QString, QString>> &photos, const QString &orderId)
{
    if (photos.empty())
        return 0;
    IntakeQueueCollection queue = intakeQueueCollection(m_database());
    const QString folder = queueFolder();
    int recorded = 0;
    for (const auto &[lineId, path] : photos) {
        // Skipped photos are not counted, so the result can be below photos.size().
        if (!QFileInfo::exists(path))
            continue;
        if (!isInsidePhotoFolders(path)) {
            debugConsole(QStringLiteral("[PhotoQueue] refused a photo outside the intake folders: ") + path);
            continue;
        }
        // A line id that is not a plain word stays in the record only: such a file is named by
        // the time alone, which requeueOrphanedPhotos reads as no line id.
        const QString suffix = isSafeFileId(lineId) ? QLatin1Char('_') + lineId + QStringLiteral(".jpg")
                                                    : QStringLiteral(".jpg");
        // At 1000 microseconds, line "L7" gives "1000_L7.jpg" and line "a/b" gives "1000.jpg".
        const QString target = freshPath(folder, suffix);
        // The file moves before its record is written. If the run ends in between, a photo named
        // with its line id is found again by requeueOrphanedPhotos(). Photos queued earlier in the
        // loop stay queued when this throws.
        if (!movePhoto(path, target))
            throw std::runtime_error(("cannot move " + path + " into the photo queue").toStdString());
        IntakeQueueBox record;
        record.orderId = orderId;
        record.orderLineId = lineId;
        record.localPath = target;
        record.createdAt = Clock::current().now();
        try {
            queue.add(record);
        } catch (...) {
            // Back where the cart named it, so the photo is not orphaned in the queue folder.
            if (!QFile::rename(target, path))
                debugConsole(QStringLiteral("[PhotoQueue] could not move back ") + target);
            throw;
        }
        ++recorded;
    }
    return recorded;
}

void IntakePhotoStore::removeQueuedPhoto(const IntakeQueueBox &record)
{
    // The file is not deleted here; one left in the queue folder under a line id would be queued
    // again by requeueOrphanedPhotos().
    intakeQueueCollection(m_database()).remove(record.id);
}

int IntakePhotoStore::purgeOldQueuedPhotos()
{
    IntakeQueueCollection queue = intakeQueueCollection(m_database());
    // Compared in microseconds: a createdAt of 5 ms counts as 5000. A record exactly at the
    // cut-off is kept.
    const qint64 cutOff = Clock::current().nowMicros() - kQueueAgeLimitMicros;
    std::vector<IntakeQueueBox> old;
    for (const IntakeQueueBox &record : queue.byCreatedAt())
        if (record.createdAt.toMSecsSinceEpoch() * 1000 < cutOff)
            old.push_back(record);
    if (old.empty())
        return 0;
    std::vector<qint64> ids;
    for (const IntakeQueueBox &record : old) {
        // Files go before records. Stopped halfway, the old records remain for the next purge; the
        // other way round, files without records could be queued again as orphans.
        deletePhotoFile(record.localPath);
        ids.push_back(record.id);
    }
    queue.removeAll(ids);
    return int(old.size());
}

int IntakePhotoStore::requeueOrphanedPhotos()
{
    IntakeQueueCollection queue = intakeQueueCollection(m_database());
    const QString folder = queueFolder();
    QSet<QString> named;
    for (const IntakeQueueBox &record : queue.byCreatedAt())
        named << canonicalFolder(record.localPath);
    // "1000_L7.jpg" yields "L7"; "1000.jpg" has no line id and gets no record.
    static const QRegularExpression queuedName(QStringLiteral("^[0-9]+_([A-Za-z0-9_-]+)\\.jpg$"));
    int recorded = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        if (named.contains(canonicalFolder(file.absoluteFilePath())))
            continue;
        const auto match = queuedName.match(file.fileName());
        if (!match.hasMatch()) {
            debugConsole(QStringLiteral("[PhotoQueue] queued photo without a line id left as it is: ") + file.absoluteFilePath());
            continue;
        }
        IntakeQueueBox record;
        // orderId stays unset, since the file name holds the line id alone.
        record.orderLineId = match.captured(1);
        record.localPath = file.absoluteFilePath();
        // The file's own time stands in for the queueing time; purgeOldQueuedPhotos() measures the
        // age from it.
        record.createdAt = file.lastModified();
        queue.add(record);
        debugConsole(QStringLiteral("[PhotoQueue] photo of line %1 had no record, queued again: %2")
                         .arg(record.orderLineId, record.localPath));
        ++recorded;
    }
    return recorded;
}

void IntakePhotoStore::clearAbandonedPhotos()
{
    // Nothing is kept here, so no page may still be using a workspace photo when this runs.
    clearFolder(workspaceFolder());
    // Without this callback the cart photos in use are unknown, so the cart is left as it is; an
    // empty set from it clears the whole folder. The queue folder is not touched, as its files
    // belong to records.
    if (photosInUse)
        clearFolder(cartFolder(), photosInUse());
}
