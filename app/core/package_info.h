#pragma once
// The installed application's version and build number, fixed at build time.

#include <QString>

struct PackageInfo {
    QString version;
    qint64 buildNumber = 0;
};

PackageInfo packageInfo();
// "Tillora v<version>+<build>"
QString mainWindowTitle();
