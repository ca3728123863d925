#pragma once
// The downloaded package: download into the update work folder, size and SHA-256 check,
// unpacking into a staging folder and the search for the installation inside it. Hashing and
// unzipping run on worker threads; only paths and texts cross.

#include "update/app_updater.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

class UpdateCancelToken;

// The error of the update steps; its message is also what the cashier reads.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The most a package without a size in the feed may bring.
inline constexpr qint64 kMaxUpdatePackageBytes = 1024LL * 1024 * 1024;

// Downloads at most the feed's size (else kMaxUpdatePackageBytes): a longer answer is aborted.
QCoro::Task<QString> downloadPackage(UpdateInfo info, QPointer<UpdateCancelToken> cancel,
                                     std::function<void(qint64, qint64)> onProgress);
QCoro::Task<bool> verifyPackage(QString file, UpdateInfo info, bool quiet = false);
// 64 lower-case hex digits; throws std::runtime_error when the file cannot be read.
QCoro::Task<QString> sha256OfFile(QString path);
QString sha256OfFileBlocking(const QString &path);
QCoro::Task<QString> unpackPackage(UpdateInfo info, QString packageFile);

// The worker's entry: {zip path, target folder}. Empty on success, else the reason; the
// target may then hold part of the package.
QString extractPackageZip(const QStringList &paths);
// The path inside `target` that a zip entry name stands for, or none when the name would leave
// it (absolute paths, drive letters, ".." above the top) or has a part that Windows would not
// store under that name. "\" counts as "/".
std::optional<QString> safeEntryPath(const QString &target, const QString &entryName);
// A device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with any extension, in any case) or a name
// that ends in "." or " ".
bool isWindowsReservedName(const QString &part);

bool isInstallFolder(const QString &folder);
std::optional<QString> findInstallRoot(const QString &folder);
