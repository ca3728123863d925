/*
 * Builds update packages and stands in for the server that offers them. A test makes an
 * UpdateFixture, calls start() and goes on only if it returns true, then passes entries such as
 * those from installEntries() to servePackage(). That writes the zip under the temporary home,
 * reads it back and serves those bytes, and the returned UpdateInfo carries their hash and size.
 * The trusted certificates and the AppUpdater flags are process-wide, so start() sets them and the
 * destructor clears the certificates again.
 */
#pragma once
// What the update tests share: the fake server over TLS (trusted by the update client), a
// throw-away home, zip files written with libzip, and the captured debug lines.
#include "core/debug_console.h"
#include "core/dotenv.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"
#include "update/app_updater.h"
#include "update/update_http.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <zip.h>

#include <memory>
#include <sys/stat.h>
#include <vector>

struct ZipEntry {
    QString name;
    QByteArray content;
    bool symlink = false; // content is the link target
    bool directory = false;
};

// Entries stored uncompressed, so a test can damage one entry's bytes in place.
inline bool writeZip(const QString &path, const std::vector<ZipEntry> &entries)
{
    int error = 0;
    // ZIP_TRUNCATE drops what an existing archive at this path held, so a second call starts from
    // an empty one.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const ZipEntry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        if (e.directory) {
            zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The last argument of zip_source_buffer hands this buffer to libzip, which releases it
        // with free(), hence malloc and not new. The extra byte keeps the request above zero for
        // an empty entry.
        auto *copy = static_cast<char *>(malloc(static_cast<size_t>(e.content.size()) + 1));
        memcpy(copy, e.content.constData(), static_cast<size_t>(e.content.size()));
        zip_source_t *src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(e.content.size()), 1);
        const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0)
            return false;
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        // The Unix mode sits in the upper 16 bits of the attributes: S_IFLNK | 0777 is 0xA1FF,
        // stored as 0xA1FF0000.
        if (e.symlink)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // libzip writes the archive to disk only here, so success is known only from this result.
    return zip_close(z) == 0;
}

// The prefix is joined as it stands, so it needs its own slash: "pkg/" gives "pkg/dravix.exe".
inline std::vector<ZipEntry> installEntries(const QString &top = QStringLiteral("dravix/"))
{
    return {{top + QStringLiteral("dravix.exe"), "new exe"},
            {top + QStringLiteral("app.dll"), "new so"},
            {top + QStringLiteral("assets/.env"), "API_URL=https://example.invalid"}};
}

// An unreadable file and an empty one both give an empty array.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class UpdateFixture {
public:
    TempHome home;
    FakeServer server;
    std::optional<fake::TlsIdentity> tls = selfSignedTls();
    QStringList debugLines;
    // Declared after debugLines, so the list exists before the first captured line and outlives
    // the capture.
    DebugConsoleCapture capture{[this](const QString &line) { debugLines << line; }};

    bool start()
    {
        if (!tls || !server.listenTls(tls->server))
            return false;
        setUpdateTrustedCertificatesForTesting({tls->certificate});
        // Static state survives from one test to the next in the same process.
        AppUpdater::updateInProgress = false;
        AppUpdater::dismissedBuild.reset();
        return true;
    }
    ~UpdateFixture()
    {
        setUpdateTrustedCertificatesForTesting({});
        DotEnv::resetForTesting();
    }
    QString url(const QString &path) const { return server.httpsBase() + path; }
    bool logged(const QString &start) const
    {
        for (const QString &l : debugLines)
            if (l.startsWith(start))
                return true;
        return false;
    }
    // A package served at "/pkg.zip" and the UpdateInfo that names it.
    UpdateInfo servePackage(const std::vector<ZipEntry> &entries, qint64 build = 120)
    {
        const QString zipPath = home.root() + QStringLiteral("/served.zip");
        writeZip(zipPath, entries);
        const QByteArray bytes = fileBytes(zipPath);
        server.on("GET", QStringLiteral("/pkg.zip"), FakeResponse::raw(bytes, 200, "application/zip"));
        UpdateInfo info;
        info.version = QStringLiteral("2.0.0");
        info.build = build;
        info.url = url(QStringLiteral("/pkg.zip"));
        info.sha256 = sha256Hex(bytes);
        info.size = bytes.size();
        return info;
    }
};
