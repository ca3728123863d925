#pragma once
// Stickers: adhesive labels of a fixed size (70x50, 60x50 or 50x40 mm), one per garment piece,
// with the shop, a barcode of the garment code (else the order number), the customer, the order
// time, the garment's texts and the shelf and piece number. The fonts shrink so that the
// estimated content fits the sticker's height.

#include "receipts/label_job.h"
#include "receipts/receipt_document.h"

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct PrinterSettings;

struct StickerSize {
    QString key;
    double widthMm = 70;
    double heightMm = 50;
    double title = 19.5; // T
    double second = 15.0; // S
    double body = 14.25;  // Bd
    double barcodeWidthMm = 48;
    double barcodeHeightMm = 9;
    double code = 13; // the text under the barcode
};

// Keys outside the table give "70x50".
StickerSize stickerSizeOf(const QString &key);

// The body texts of a line: the item text, then details, parts, effects and remark.
QStringList stickerBodyTexts(const Json &line);
// Units per body line of a size (17, 15 and 14).
int stickerUnitsPerLine(const StickerSize &size);
// The size with T, S and Bd shrunk so that the estimate for `bodyLines` lines fits.
StickerSize fittedStickerSize(const StickerSize &size, int bodyLines);

struct StickerInput {
    QString fontFamily;
    std::optional<QString> garmentCode;
    QString pieceLabel;
    Json line = Json::object();
    bool mask = true;
    Json order = Json::object();
    QString sizeKey;
    QString shelfText;
    std::optional<QString> shopName;
};

ReceiptDocument buildStickerDocument(const StickerInput &input);

// "yyyy-MM-dd HH:mm:ss" in local time; empty for none or an empty text.
QString formatStickerTime(const Json &value);

struct StickerRun {
    std::optional<QString> lineId;
    int pieceIndex = 1;
};

// Every sticker of one call in print order. All pieces are named by `orderKey` (the order
// number, else the id); a single piece by the order id and its line and piece.
std::vector<LabelJob> stickerJobs(const Json &printData, const QString &orderKey, const QString &orderId,
                                  const PrinterSettings &settings, const QString &fontFamily, const StickerRun &run);
