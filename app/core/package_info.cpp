/*
 * Combines the build's version macros into the window title; without them the fallbacks give
 * "Tillora v0.0.0+0".
 */
#include "core/package_info.h"

#ifndef DRAVIX_VERSION
#define DRAVIX_VERSION "0.0.0"
#endif
#ifndef DRAVIX_BUILD
#define DRAVIX_BUILD 0
#endif

PackageInfo packageInfo()
{
    return {QStringLiteral(DRAVIX_VERSION), DRAVIX_BUILD};
}

QString mainWindowTitle()
{
    const PackageInfo info = packageInfo();
    return QStringLiteral("Tillora v") + info.version + QLatin1Char('+') + QString::number(info.buildNumber);
}
