#pragma once
// A realistic shop catalogue, generated in code and the same on every run for a shop: a garment
// tree of eleven styles, several hundred products, colour/detail/part/effect lists with
// surcharges and brands with PNG logos. Only Qt Core, so the development server, the tests and
// the benchmark share it.

#include "core/json.h"

#include <QByteArray>
#include <QString>

// {"products": [...]} for a shop; `count` products spread over the styles.
Json demoCatalogueProducts(const QString &shopId, int count = 420);
// {"categories", "colors", "details", "effects", "parts"}
Json demoCatalogueAttributes();
// {"brands": [...]}; the first brands are the well-known luxury houses with price ranges.
Json demoCatalogueBrands(int count = 80);

// A small PNG badge (solid disc with a ring in the given colours), as a data URL.
QString demoLogoDataUrl(quint32 seed, int side = 96);
// The raw PNG bytes of an RGBA image of side x side pixels.
QByteArray encodeRgbaPng(const QByteArray &rgba, int side);
