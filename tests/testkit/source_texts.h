#pragma once
// The characters of the program's own texts, read from its sources: every string and character
// literal of the C++ files under the given folders (comments left out), escapes decoded. A literal
// that is not UTF-8 once decoded is bytes (a printer's commands), not a text, and is passed over.

#include <QMap>
#include <QString>
#include <QStringList>

// Each character (control characters aside) with the first place it occurs, "path:line" relative
// to `root`.
QMap<char32_t, QString> sourceTextCharacters(const QString &root, const QStringList &folders);

// The literals of one C++ text, decoded, each with its line; for the scanner's own test.
struct SourceLiteral {
    QString text;
    int line = 0;
};
QList<SourceLiteral> sourceLiterals(const QByteArray &source);
