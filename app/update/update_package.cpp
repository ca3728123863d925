/*
 * Turns the update information into an unpacked installation: the zip is fetched into the update
 * work folder, accepted only if its size and SHA-256 fit, extracted into a staging folder and
 * searched for the install root. downloadPackage runs verifyPackage on a file left from before as
 * well as on a fresh download, and its result is what unpackPackage expects, which does no hashing
 * itself. Hashing and unzipping are plain functions for worker threads that report failures as
 * text, which the coroutines turn into exceptions. Package and staging paths depend only on the
 * build number, so calls for one build must not overlap.
 */
#include "update/update_package.h"

#include "core/debug_console.h"
#include "core/lazy_library.h"
#include "update/update_http.h"

#include <QCoro/QCoroFuture>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <memory>

// Opened on the first call (core/lazy_library.h).
#define LIBCRYPTO_CALL(fn) LAZY_CALL(libcryptoLibrary(), fn)
#define LIBZIP_CALL(fn) LAZY_CALL(libzipLibrary(), fn)

namespace {

// An empty `error` means that `digest` holds the hash; on failure only `error` is filled.
struct HashResult {
    QString digest;
    QString error;
};

// Reads the file in pieces of 1 MiB, so memory use does not grow with the package. Failures go
// back as text, and both callers throw them as std::runtime_error.
HashResult hashWorker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("无法读取 ") + path + QStringLiteral(": ") + file.errorString()};
    // Must come before the first LIBCRYPTO_CALL, so that a library that cannot be loaded ends here
    // with its reason.
    if (std::string why; !libcryptoLibrary().load(&why))
        return {{}, QStringLiteral("SHA-256 unavailable: ") + QString::fromStdString(why)};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(LIBCRYPTO_CALL(EVP_MD_CTX_new)(), LIBCRYPTO_CALL(EVP_MD_CTX_free));
    if (!ctx || LIBCRYPTO_CALL(EVP_DigestInit_ex)(ctx.get(), LIBCRYPTO_CALL(EVP_sha256)(), nullptr) != 1)
        return {{}, QStringLiteral("SHA-256 unavailable")};
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return {{}, QStringLiteral("读取失败 ") + path + QStringLiteral(": ") + file.errorString()};
        if (n == 0)
            break;
        LIBCRYPTO_CALL(EVP_DigestUpdate)(ctx.get(), chunk.constData(), static_cast<size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    LIBCRYPTO_CALL(EVP_DigestFinal_ex)(ctx.get(), digest, &length);
    // toHex gives lower-case digits. verifyPackage compares case-sensitively, so the expected
    // digest must be lower case too.
    return {QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex()), {}};
}

QString packagePathFor(qint64 build)
{
    return updateWorkDir() + QStringLiteral("/dravix-%1.zip").arg(build);
}

// A Unix entry's mode sits in the high half of its external attributes, in Unix's own bits
// whatever system reads the archive.
constexpr zip_uint32_t kUnixFileTypeMask = 0170000;
constexpr zip_uint32_t kUnixSymbolicLink = 0120000;

// For a Unix entry of mode 0120777 the attributes are 0xA1FF0000: shifted right by 16 they give
// 0xA1FF, and the mask leaves 0xA000, which is 0120000, a symbolic link. Entries made on other
// systems never count as links, because their high half has another meaning.
bool isLinkEntry(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (LIBZIP_CALL(zip_file_get_external_attributes)(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

} // namespace

// Hashes on the calling thread, which waits for the whole file; sha256OfFile does the same work
// without blocking its caller.
QString sha256OfFileBlocking(const QString &path)
{
    HashResult r = hashWorker(path);
    if (!r.error.isEmpty())
        throw std::runtime_error(r.error.toStdString());
    return r.digest;
}

QCoro::Task<QString> sha256OfFile(QString path)
{
    QFuture<HashResult> future = QtConcurrent::run(&hashWorker, path);
    const HashResult result = co_await future;
    if (!result.error.isEmpty())
        throw std::runtime_error(result.error.toStdString());
    co_return result.digest;
}

// Answers false for every kind of failure, exceptions included, so the caller needs no handling of
// its own. `quiet` silences the log for a mere probe of an old file. An update without a SHA-256
// can never pass, while a missing size only skips the size check.
QCoro::Task<bool> verifyPackage(QString file, UpdateInfo info, bool quiet)
{
    try {
        const QFileInfo fi(file);
        if (!fi.exists())
            throw std::runtime_error(("文件不存在 " + file).toStdString());
        const qint64 length = fi.size();
        if (length < 1)
            co_return false;
        // The size is compared first because it costs nothing; a file of the wrong length is never
        // hashed.
        if (info.size && *info.size != length) {
            if (!quiet)
                debugConsole(QStringLiteral("0xUPD4: 升级包大小不符 expect=%1 actual=%2").arg(*info.size).arg(length));
            co_return false;
        }
        if (!info.sha256)
            co_return false;
        QCoro::Task<QString> hashing = sha256OfFile(file);
        const QString actual = co_await std::move(hashing);
        if (actual == *info.sha256)
            co_return true;
        if (!quiet)
            debugConsole(QStringLiteral("0xUPD5: 升级包 sha256 不符 expect=%1 actual=%2").arg(*info.sha256, actual));
        co_return false;
    } catch (const std::exception &e) {
        if (!quiet)
            debugConsole(QStringLiteral("0xUPD6: 升级包校验异常: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

// Returns the path of a package that has passed verifyPackage, or throws. A file from an earlier
// run is reused if it still fits; otherwise the download goes to a ".part" file, takes its final
// name only when complete, and is then verified.
QCoro::Task<QString> downloadPackage(UpdateInfo info, QPointer<UpdateCancelToken> cancel,
                                     std::function<void(qint64, qint64)> onProgress)
{
    const QString work = updateWorkDir();
    if (!QDir().mkpath(work))
        throw UpdateError(QStringLiteral("无法创建升级工作目录: ") + work);
    const QString packagePath = packagePathFor(info.build);
    if (QFileInfo::exists(packagePath)) {
        QCoro::Task<bool> check = verifyPackage(packagePath, info, true);
        if (co_await std::move(check)) {
            debugConsole(QStringLiteral("0xUPD3: 复用已下载的升级包 ") + packagePath);
            const qint64 length = QFileInfo(packagePath).size();
            // Nothing is transferred here, so one call with received equal to total tells the
            // caller that the download is complete.
            if (onProgress)
                onProgress(length, length);
            co_return packagePath;
        }
        QFile::remove(packagePath);
    }
    const QString partPath = packagePath + QStringLiteral(".part");
    // A run that was cut off may have left its part file; the download starts from nothing.
    QFile::remove(partPath);
    const std::optional<qint64> feedSize = info.size;
    // Fills in a missing length from the feed: with a feed size of 5000 and no length from the
    // server, 1200 received bytes are reported as (1200, 5000). If neither is known the total is
    // 0, which the receiver must not divide by.
    auto adapt = [onProgress, feedSize](qint64 received, qint64 total) {
        if (onProgress)
            onProgress(received, total < 1 ? feedSize.value_or(0) : total);
    };
    // Never more than the feed gave; without a size, no more than any package of the till's.
    const UpdateHttpLimit limit =
        feedSize ? UpdateHttpLimit{*feedSize, QStringLiteral("升级包超过更新信息给出的大小（%1 字节），已停止下载").arg(*feedSize)}
                 : UpdateHttpLimit{kMaxUpdatePackageBytes,
                                   QStringLiteral("升级包超过 %1 MB 的上限，已停止下载").arg(kMaxUpdatePackageBytes >> 20)};
    QCoro::Task<> download = downloadToFile(QUrl(info.url), partPath, cancel, adapt, limit);
    co_await std::move(download);
    // QFile::rename does not overwrite, so an existing file of that name has to go first.
    QFile::remove(packagePath);
    if (!QFile::rename(partPath, packagePath)) {
        QFile::remove(partPath);
        throw UpdateError(QStringLiteral("升级包保存失败"));
    }
    QCoro::Task<bool> verify = verifyPackage(packagePath, info, false);
    if (co_await std::move(verify))
        co_return packagePath;
    // A rejected package is deleted, so no file that failed the check stays under the final name.
    QFile::remove(packagePath);
    throw UpdateError(QStringLiteral("升级包校验失败，已丢弃"));
}

namespace {

// Names that Windows opens as a device in every folder, whatever the case and the extension
// ("nul.txt" is NUL), blanks before the extension included.
bool isDeviceName(const QString &part)
{
    // Only the text before the first dot counts: "nul.tar.gz" gives "nul", and "con .txt" gives
    // "con" once the blank is cut.
    QString stem = part.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    if (stem == QLatin1String("CON") || stem == QLatin1String("PRN") || stem == QLatin1String("AUX")
        || stem == QLatin1String("NUL"))
        return true;
    // COM and LPT are reserved only with exactly one digit after them: "com1.log" matches, "COM10"
    // has five characters and does not.
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    // The superscript digits one, two and three count as port digits for Windows as well.
    const QChar digit = stem.at(3);
    return (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) || digit == QChar(0x00B9) || digit == QChar(0x00B2)
        || digit == QChar(0x00B3);
}

} // namespace

bool isWindowsReservedName(const QString &part)
{
    // Windows drops a trailing dot or blank: "app.dll." would be written over "app.dll".
    return part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')) || isDeviceName(part);
}

// Rebuilds the path part by part instead of checking the finished text. "a/../b\c.dll" becomes
// target/b/c.dll, while "a/../../x" is refused, because its second ".." finds nothing left to
// remove.
std::optional<QString> safeEntryPath(const QString &target, const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return std::nullopt;
    QStringList kept;
    for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // "." and ".." must be dealt with before the reserved-name test, which would refuse both
        // for their trailing dot.
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        if (part.contains(QLatin1Char(':')))
            return std::nullopt; // drive letters and alternate streams further in
        if (isWindowsReservedName(part))
            return std::nullopt;
        kept.append(part);
    }
    // Names such as "./" or "a/.." stand for the target itself, which is no entry to write.
    if (kept.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(target) + QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

// Writes each entry below the target and stops at the first error. Entries with a refused name and
// links are logged and skipped without failing the run; whether the result is complete is decided
// later by findInstallRoot.
QString extractPackageZip(const QStringList &paths)
{
    if (paths.size() != 2)
        return QStringLiteral("extractPackageZip needs a zip path and a target folder");
    const QString zipPath = paths.at(0);
    const QString target = paths.at(1);
    if (std::string why; !libzipLibrary().load(&why))
        return QStringLiteral("升级包无法解压: ") + QString::fromStdString(why);
    int code = 0;
    zip_t *archive = LIBZIP_CALL(zip_open)(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t error;
        // A failed zip_open gives no archive to ask, so the text is made from the error code
        // alone.
        LIBZIP_CALL(zip_error_init_with_code)(&error, code);
        const QString text = QString::fromUtf8(LIBZIP_CALL(zip_error_strerror)(&error));
        LIBZIP_CALL(zip_error_fini)(&error);
        return QStringLiteral("升级包不是有效的 zip 文件: ") + text;
    }
    // zip_discard closes without writing anything back. The entry handles opened in the loop are
    // declared later and in an inner scope, so they close before the archive does.
    std::unique_ptr<zip_t, decltype(&zip_discard)> closer(archive, LIBZIP_CALL(zip_discard));
    if (!QDir().mkpath(target))
        return QStringLiteral("无法创建暂存目录: ") + target;
    const zip_int64_t count = LIBZIP_CALL(zip_get_num_entries)(archive, 0);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        LIBZIP_CALL(zip_stat_init)(&st);
        if (LIBZIP_CALL(zip_stat_index)(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return QStringLiteral("升级包条目 %1 无法读取").arg(i);
        const QString name = QString::fromUtf8(st.name);
        const std::optional<QString> path = safeEntryPath(target, name);
        if (!path) {
            // The split is repeated only to choose the log text: a reserved name or a path that
            // leaves the target. The entry is skipped either way.
            const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
            const bool reserved = std::any_of(parts.begin(), parts.end(), [](const QString &part) {
                return part != QLatin1String(".") && part != QLatin1String("..") && isWindowsReservedName(part);
            });
            debugConsole((reserved ? QStringLiteral("0xUPD6: 跳过 Windows 不允许的升级包条目名 ")
                                   : QStringLiteral("0xUPD6: 跳过越界的升级包条目 "))
                         + name);
            continue;
        }
        if (isLinkEntry(archive, index)) {
            // A package never needs links, and one could point the next entries outside.
            debugConsole(QStringLiteral("0xUPD6: 跳过升级包中的链接条目 ") + name);
            continue;
        }
        QString normalised = name;
        normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // A trailing slash is what marks a folder in a zip; safeEntryPath has dropped it, so the
        // entry's own name is asked.
        if (normalised.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(*path))
                return QStringLiteral("无法创建目录 ") + *path;
            continue;
        }
        // An archive need not list its folders before the files in them, so the parent is made
        // here.
        if (!QDir().mkpath(QFileInfo(*path).absolutePath()))
            return QStringLiteral("无法创建目录 ") + QFileInfo(*path).absolutePath();
        zip_file_t *entry = LIBZIP_CALL(zip_fopen_index)(archive, index, 0);
        if (!entry)
            return QStringLiteral("升级包条目 %1 无法打开: %2").arg(name, QString::fromUtf8(LIBZIP_CALL(zip_strerror)(archive)));
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entryCloser(entry, LIBZIP_CALL(zip_fclose));
        QFile out(*path);
        // Truncate makes a repeated entry name replace the earlier file completely.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("无法写入 %1: %2").arg(*path, out.errorString());
        qint64 written = 0;
        for (;;) {
            const zip_int64_t n = LIBZIP_CALL(zip_fread)(entry, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
            if (n < 0)
                return QStringLiteral("升级包条目 %1 解压失败: %2")
                    .arg(name, QString::fromUtf8(LIBZIP_CALL(zip_file_strerror)(entry)));
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n)
                return QStringLiteral("无法写入 %1: %2").arg(*path, out.errorString());
            written += n;
        }
        // Catches an entry that ended early without a read error; skipped if the archive states no
        // size.
        if ((st.valid & ZIP_STAT_SIZE) && static_cast<zip_uint64_t>(written) != st.size)
            return QStringLiteral("升级包条目 %1 长度不符").arg(name);
        // Writes are buffered, so a full disk may show only now; the destructor would close the
        // file without reporting it.
        if (!out.flush())
            return QStringLiteral("无法写入 %1: %2").arg(*path, out.errorString());
    }
    return {};
}

bool isInstallFolder(const QString &folder)
{
    // What every install folder holds (scripts/build-windows): the host, the application library
    // beside it and the asset folder's configuration.
    const QDir d(folder);
    return QFileInfo(d.filePath(QStringLiteral("dravix.exe"))).isFile() &&
           QFileInfo(d.filePath(QStringLiteral("app.dll"))).isFile() &&
           QFileInfo(d.filePath(QStringLiteral("assets/.env"))).isFile();
}

// Looks at the folder itself and then one level down, for packages that wrap everything in a
// single folder. A deeper installation is not found. Linked folders are passed over, so the root
// stays inside `folder`.
std::optional<QString> findInstallRoot(const QString &folder)
{
    if (isInstallFolder(folder))
        return QDir::cleanPath(folder);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        if (!entry.isSymLink() && isInstallFolder(entry.absoluteFilePath()))
            return entry.absoluteFilePath();
    return std::nullopt;
}

// Returns the install root, which is the staging folder or a direct subfolder of it, and leaves it
// on disk for the caller. Each failure after extraction has begun removes the staging folder
// before throwing.
QCoro::Task<QString> unpackPackage(UpdateInfo info, QString packageFile)
{
    const QString staging = updateWorkDir() + QStringLiteral("/staging-%1").arg(info.build);
    // Files left from an earlier attempt would otherwise mix with the new ones and could make an
    // incomplete package look whole.
    if (QFileInfo::exists(staging))
        QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging))
        throw UpdateError(QStringLiteral("无法创建暂存目录: ") + staging);
    const QStringList paths{packageFile, staging};
    QFuture<QString> future = QtConcurrent::run(&extractPackageZip, paths);
    const QString error = co_await future;
    if (!error.isEmpty()) {
        // Half a package must never reach the updater.
        QDir(staging).removeRecursively();
        throw UpdateError(QStringLiteral("升级包解压失败：") + error);
    }
    const std::optional<QString> root = findInstallRoot(staging);
    if (!root) {
        QDir(staging).removeRecursively();
        throw UpdateError(QStringLiteral("升级包内容不完整（缺少 dravix.exe 或 app.dll）"));
    }
    co_return *root;
}
