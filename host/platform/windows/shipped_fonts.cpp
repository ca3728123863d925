#include "host/platform/windows/shipped_fonts.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <cstdio>

bool UseShippedFonts(const QString &folder)
{
    const QString family = QString::fromLatin1(kShippedUiFamily);
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.ttc"), QStringLiteral("*.otf"), QStringLiteral("*.ttf")},
                                             QDir::Files, QDir::Name)) {
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) < 0)
            std::fprintf(stderr, "[Fonts] %s could not be registered\n", qPrintable(dir.filePath(name)));
    }
    if (!QFontDatabase::hasFamily(family)) {
        std::fprintf(stderr, "[Fonts] %s is missing from %s; Chinese text uses the system's fonts\n",
                     kShippedUiFamily, qPrintable(QDir::toNativeSeparators(folder)));
        return false;
    }
    QStringList families;
    for (const char *name : kShippedTextFamilies)
        if (QFontDatabase::hasFamily(QString::fromLatin1(name)))
            families << QString::fromLatin1(name);
        else
            std::fprintf(stderr, "[Fonts] %s is missing from %s\n", name, qPrintable(QDir::toNativeSeparators(folder)));
    // Qt looks for a character in a font's own families and their substitutes before the system's
    // fallback list (which names fonts a PC may not have, or, under wine, the host's).
    QFont::insertSubstitutions(family, families.mid(1));
    QStringList monospaced = families;
    if (QFontDatabase::hasFamily(QString::fromLatin1(kShippedMonoFamily)))
        monospaced.prepend(QString::fromLatin1(kShippedMonoFamily));
    for (const char *name : kMonospaceNames)
        QFont::insertSubstitutions(QString::fromLatin1(name), monospaced);
    QFont font = QApplication::font();
    font.setFamilies(families);
    QApplication::setFont(font);
    return true;
}
