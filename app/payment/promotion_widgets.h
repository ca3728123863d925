#pragma once
// Small pieces the promotions panel and its campaign section both draw: named plain-text labels,
// the "…中..." row with its ring, and the offer dropdowns.

#include <QColor>
#include <QString>

class QComboBox;
class QLabel;
class QWidget;

// A row of a small ring in `ring` and a grey text, named `name` (its text `textName`).
QWidget *makeLoadingRow(const char *name, const char *textName, const QString &text, const QColor &ring, int textPx,
                        QWidget *parent);
// A dropdown of offers named `name` with its hint, its texts `textPx` high.
QComboBox *makeOfferDropdown(const char *name, const QString &hint, int textPx, QWidget *parent);
