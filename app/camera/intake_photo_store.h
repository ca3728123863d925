#pragma once
// The intake photos on the local disk and their upload records in the local database. Three
// folders under "posv1-intake": "workspace" (the user's private scratch folder: the shots of the
// open photo intake page), "cart" (application support: photos of confirmed lines, which the open cart and
// the stash slots name, kept across restarts) and "queue" (application support: photos of
// created orders waiting for upload, one IntakeQueueBox record each).
//
// Paths that come back from cart lines, stash slots or records are used only when they resolve
// inside these folders; an order line id names a queued file only when it is a plain word.

#include "core/local_database.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

inline constexpr qint64 kQueueAgeLimitMicros = 259'200'000'000; // 3 days

class IntakePhotoStore {
public:
    // `database` gives the open local database (the queue operations throw without one).
    explicit IntakePhotoStore(std::function<LocalDatabase &()> database);

    // Folder base + "/posv1-intake/" + name, created with its parents; the base is the private
    // scratch folder for "workspace" and the application-support folder for any other name.
    static QString intakeFolder(const QString &name);
    static QString workspaceFolder();
    static QString cartFolder();
    static QString queueFolder();

    // Deletes every entry of the folder except the files in `keep` (absolute paths); an entry
    // that cannot be deleted is skipped. The folder itself stays.
    static void clearFolder(const QString &folder, const QSet<QString> &keep = {});
    // A new workspace file with these bytes, flushed to disk; throws std::runtime_error.
    static QString savePhotoToWorkspace(const QByteArray &jpeg);
    // Deletes the file when it exists inside the intake folders; errors are ignored.
    static void deletePhotoFile(const QString &path);
    // Moves a confirmed workspace photo into the cart folder; gives the new path, or the old
    // one when it could not be moved (the file then stays where it is).
    static QString keepForCart(const QString &workspacePath);

    // True when the path resolves inside the workspace, cart or queue folder.
    static bool isInsidePhotoFolders(const QString &path);
    // An order line id that may name a file: [A-Za-z0-9_-]+.
    static bool isSafeFileId(const QString &id);

    // Queue records, oldest first.
    std::vector<IntakeQueueBox> loadQueuedPhotos() const;
    qint64 queuedPhotoCount() const;
    // Moves each existing photo (order line id, path) into the queue folder and records it with
    // the move, so no moved photo is ever without a record: when a record cannot be written the
    // photo is moved back and the error passed on. Gives the number recorded.
    int enqueuePhotos(const std::vector<std::pair<QString, QString>> &photos, const QString &orderId);
    void removeQueuedPhoto(const IntakeQueueBox &record);
    // Drops the records queued more than 3 days ago, with their files; gives their number.
    int purgeOldQueuedPhotos();
    // Files of the queue folder that no record names (their records lost with a restore of an
    // older database snapshot) are recorded again under the line id in their name, dated by the
    // file; a file whose name holds none is logged and left. Gives the number recorded.
    int requeueOrphanedPhotos();

    // What the cart and the stash slots still name (absolute paths), for the start-up clean-up of
    // the cart folder; without it the cart folder is left alone.
    std::function<QSet<QString>()> photosInUse;
    // The start-up clean-up: the workspace emptied, and the cart folder's files that nothing
    // names any more.
    void clearAbandonedPhotos();

private:
    std::function<LocalDatabase &()> m_database;
};
