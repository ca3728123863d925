#include "core/whole_file.h"

#include <QSaveFile>

std::optional<QString> saveWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that the disk takes only in part is passed over by the flush
    // at commit, and the short file would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error.isEmpty() ? QStringLiteral("short write") : error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
