#pragma once
// Writing a whole file so that a reader sees the old content or the new, never a part: the text
// goes to a temporary file beside it that replaces the old one only once all of it is on disk.

#include <QByteArray>
#include <QString>

#include <optional>

// None when written; else why not (the old file, if any, is left as it was).
std::optional<QString> saveWholeFile(const QString &path, const QByteArray &bytes);
