/*
 * Maps arbitrary stored or entered values to ones the printing settings allow, substituting a
 * default or the nearest limit.
 */
#include "printing/printer_settings.h"

#include <algorithm>

QString normalizeStickerSize(const QString &size)
{
    if (size == QLatin1String("70x50") || size == QLatin1String("60x50") || size == QLatin1String("50x40"))
        return size;
    return QStringLiteral("70x50");
}

double clampOffsetMm(double mm)
{
    return std::clamp(mm, 0.0, 10.0);
}

int clampFeedLines(std::optional<qint64> lines)
{
    if (!lines)
        return 6;
    // Clamped as 64-bit before narrowing, so a huge number gives 12 and cannot wrap.
    return int(std::clamp<qint64>(*lines, 2, 12));
}

QString normalizeReceiptEngine(const QString &engine)
{
    return engine == QLatin1String("adaptive") ? QStringLiteral("adaptive") : QStringLiteral("legacy");
}

double normalizeWashTagWidth(double mm)
{
    return mm >= 95 ? 110 : 80;
}
