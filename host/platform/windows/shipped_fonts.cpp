#include "host/platform/windows/shipped_fonts.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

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
    QFont font = QApplication::font();
    font.setFamilies({family});
    QApplication::setFont(font);
    return true;
}
