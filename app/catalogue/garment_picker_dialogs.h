#pragma once
// The two overlay dialogs of the garment picker: the input for a new custom value and the
// luxury-brand warning. Both are shown on the overlay given and await their end.

#include "catalogue/catalog_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class Overlay;

// Title in bold, a one-line field with the hint, "取消" and "确定". Gives the trimmed text, or
// none when the dialog is closed without one (or there is no overlay).
QCoro::Task<std::optional<QString>> showCustomOptionInput(Overlay *overlay, QString title, QString hint);

// "奢侈品预警" with the brand's logo, name and price range; only "已知悉" closes it.
QCoro::Task<> showLuxuryWarning(Overlay *overlay, Brand brand, bool elderMode);
