// Self-update: the update feed "/api/update/appcast" offers build 9999 and "/update/dravix-9999.zip"
// serves a package for it (a complete installation tree with a few MB of padding, so that the
// download's progress shows). The package's address uses the scheme and host the till asked with.
#include "dev_server.h"

#include <QCryptographicHash>

#include <array>

namespace {

constexpr qint64 kDemoBuild = 9999;

quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ static_cast<quint8>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void le(QByteArray &out, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A zip with stored (uncompressed) entries.
QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>> &files)
{
    QByteArray body;
    QByteArray directory;
    for (const auto &[name, content] : files) {
        const quint32 offset = static_cast<quint32>(body.size());
        const quint32 crc = crc32(content);
        const auto size = static_cast<quint32>(content.size());
        QByteArray common;
        le(common, 20, 2);     // version needed
        le(common, 0x0800, 2); // UTF-8 names
        le(common, 0, 2);      // stored
        le(common, 0, 4);      // time and date
        le(common, crc, 4);
        le(common, size, 4);
        le(common, size, 4);
        le(common, static_cast<quint32>(name.size()), 2);
        le(common, 0, 2); // extra
        body += QByteArray("PK\x03\x04", 4) + common + name + content;
        directory += QByteArray("PK\x01\x02", 4);
        le(directory, 20, 2); // made by
        directory += common;
        le(directory, 0, 2); // comment
        le(directory, 0, 2); // disk
        le(directory, 0, 2); // internal attributes
        le(directory, 0, 4); // external attributes
        le(directory, offset, 4);
        directory += name;
    }
    QByteArray end("PK\x05\x06", 4);
    le(end, 0, 2);
    le(end, 0, 2);
    le(end, static_cast<quint32>(files.size()), 2);
    le(end, static_cast<quint32>(files.size()), 2);
    le(end, static_cast<quint32>(directory.size()), 4);
    le(end, static_cast<quint32>(body.size()), 4);
    le(end, 0, 2);
    return body + directory + end;
}

void registerUpdateRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    const QByteArray package = storedZip({
        {"dravix/dravix.exe", "demo host program"},
        {"dravix/app.dll", "demo application"},
        {"dravix/assets/.env", "API_URL=http://127.0.0.1:8080"},
        {"dravix/assets/padding.bin", QByteArray(6 * 1024 * 1024, '\0')},
    });
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    const QString packagePath = QStringLiteral("/update/dravix-%1.zip").arg(kDemoBuild);
    server.on("GET", QStringLiteral("/api/update/appcast"), [package, sha256, packagePath](const RecordedRequest &r) {
        const QString scheme = r.header("x-forwarded-proto").isEmpty() ? QStringLiteral("https")
                                                                       : QString::fromLatin1(r.header("x-forwarded-proto"));
        const QString host = QString::fromLatin1(r.header("host"));
        return FakeResponse::json(Json{
            {"has_update", true},
            {"version", "9.9.0"},
            {"build", kDemoBuild},
            {"url", (scheme + QStringLiteral("://") + host + packagePath).toStdString()},
            {"sha256", sha256.toStdString()},
            {"size", package.size()},
            {"description", "演示版本：\n· 会员卡充值页面更清晰\n· 修复小票偶发重复打印"},
            {"force", false},
        });
    });
    // Sent slowly enough that the progress dialog can be watched.
    server.on("GET", packagePath, FakeResponse::raw(package, 200, "application/zip").after(800));
}

} // namespace

DEVSERVER_FAMILY(update, registerUpdateRoutes)
