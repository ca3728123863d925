#pragma once
// Reading the sizes of controls off real widgets against a table: a font pixel size or a least
// height, given as the design size (scaled to the screen in standard print) and the fixed size of
// the large-print mode.

#include "ui/screen_adapt.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <span>

struct SizeRow {
    const char *screen;  // a key of the screens handed to sizeMismatches
    const char *control; // object name, the first match under the screen
    enum { font, minHeight } what;
    double design;
    int large;
};

// "screen/control: font 14 (want 18)" for every row the screens do not show as the table says.
inline QStringList sizeMismatches(std::span<const SizeRow> rows, const QHash<QString, QWidget *> &screens, bool large)
{
    QStringList wrong;
    for (const SizeRow &row : rows) {
        QWidget *root = screens.value(QString::fromUtf8(row.screen));
        QWidget *control = root ? root->findChild<QWidget *>(QString::fromUtf8(row.control)) : nullptr;
        const QString where = QString::fromUtf8(row.screen) + QLatin1Char('/') + QString::fromUtf8(row.control);
        if (!control) {
            wrong << where + QStringLiteral(": missing");
            continue;
        }
        control->ensurePolished();
        const bool font = row.what == SizeRow::font;
        const int want = large ? row.large : (font ? sppx(row.design) : hpx(row.design));
        const int got = font ? control->font().pixelSize() : control->minimumHeight();
        if (got != want)
            wrong << where + (font ? QStringLiteral(": font %1 (want %2)") : QStringLiteral(": height %1 (want %2)")).arg(got).arg(want);
    }
    return wrong;
}
