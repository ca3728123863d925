#include "host/platform/windows/shipped_fonts.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include "host/platform/windows/command_line.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A family Qt can draw with: one that it lists without a face behind it (a name its enumeration
// saw but its loader cannot open) has no styles.
bool usable(const char *family)
{
    return !QFontDatabase::styles(QString::fromLatin1(family)).isEmpty();
}

} // namespace

QString ShippedFontFolder()
{
    const std::wstring path = RunningProgramPath();
    if (path.empty())
        return QString();
    const QString program = QDir::fromNativeSeparators(QString::fromStdWString(path));
    return program.left(program.lastIndexOf(u'/') + 1) + QStringLiteral("fonts");
}

QStringList ShippedFontFiles(const QString &folder)
{
    if (folder.isEmpty())
        return {}; // not the current folder's
    const QDir dir(folder);
    QStringList files;
    for (const QString &name : dir.entryList({QStringLiteral("*.ttc"), QStringLiteral("*.otf"), QStringLiteral("*.ttf")},
                                             QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QStringList RegisterFontsWithSystem(const QStringList &files)
{
    QStringList refused;
    for (const QString &file : files) {
        const std::wstring path = QDir::toNativeSeparators(file).toStdWString();
        if (AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) == 0) {
            // Qt's own loader is no way out: its Windows database registers a file through the
            // same call, after parsing it with no bounds checks (a damaged file ends the program).
            std::fprintf(stderr, "[Fonts] %s is not a font the system can read; left out\n",
                         qPrintable(QDir::toNativeSeparators(file)));
            refused << file;
        }
    }
    return refused;
}

bool UseShippedFonts(const QString &folder, const QStringList &files, const QStringList &refused)
{
    const QString family = QString::fromLatin1(kShippedUiFamily);
    if (!usable(kShippedUiFamily) && refused.size() < files.size()) {
        // A font database of Qt's that lists only the system's installed fonts (not this
        // process's own) reads the files itself.
        std::fprintf(stderr, "[Fonts] %s is not among the fonts Qt lists after registering %s with the system; "
                             "Qt loads them itself\n",
                     kShippedUiFamily, qPrintable(QDir::toNativeSeparators(folder)));
        for (const QString &file : files)
            if (!refused.contains(file) && QFontDatabase::addApplicationFont(file) < 0)
                std::fprintf(stderr, "[Fonts] %s could not be registered\n", qPrintable(QDir::toNativeSeparators(file)));
    }
    if (!usable(kShippedUiFamily)) {
        std::fprintf(stderr, "[Fonts] %s is missing from %s; Chinese text uses the system's fonts\n",
                     kShippedUiFamily, qPrintable(QDir::toNativeSeparators(folder)));
        return false;
    }
    QStringList families;
    for (const char *name : kShippedTextFamilies)
        if (usable(name))
            families << QString::fromLatin1(name);
        else
            std::fprintf(stderr, "[Fonts] %s is missing from %s\n", name, qPrintable(QDir::toNativeSeparators(folder)));
    // Qt looks for a character in a font's own families and their substitutes before the system's
    // fallback list (which names fonts a PC may not have, or, under wine, the host's).
    QFont::insertSubstitutions(family, families.mid(1));
    QStringList monospaced = families;
    if (usable(kShippedMonoFamily))
        monospaced.prepend(QString::fromLatin1(kShippedMonoFamily));
    for (const char *name : kMonospaceNames)
        QFont::insertSubstitutions(QString::fromLatin1(name), monospaced);
    QFont font = QApplication::font();
    font.setFamilies(families);
    QApplication::setFont(font);
    return true;
}
