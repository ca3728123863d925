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
    QStringList families{family};
    if (QFontDatabase::hasFamily(QString::fromLatin1(kShippedSymbolFamily)))
        families << QString::fromLatin1(kShippedSymbolFamily);
    QFont font = QApplication::font();
    font.setFamilies(families);
    QApplication::setFont(font);
    return true;
}
