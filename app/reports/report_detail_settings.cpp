/*
 * Keeps the chosen text size of the report details in the KVStore under one key; a std::exception
 * while reading or writing is logged and goes no further.
 */
#include "reports/report_detail_settings.h"

#include "reports/report_detail_rules.h"

#include "core/debug_console.h"
#include "core/kv_store.h"

std::optional<double> loadReportDetailFontScale()
{
    std::optional<double> stored;
    try {
        stored = KVStore::instance().getDouble(QString::fromLatin1(kReportDetailFontScaleKey));
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("0xFONT_SCALE_LOAD_ERROR: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    // A stored number outside the three scales, such as 1.2, counts as nothing stored, so the
    // caller keeps its current size.
    if (stored && isReportDetailFontScale(*stored))
        return stored;
    return std::nullopt;
}

void storeReportDetailFontScale(double scale)
{
    try {
        KVStore::instance().setDouble(QString::fromLatin1(kReportDetailFontScaleKey), scale);
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[KVStore] setDouble(") + QString::fromLatin1(kReportDetailFontScaleKey)
                     + QStringLiteral(") error: ") + QString::fromUtf8(error.what()));
    }
}
