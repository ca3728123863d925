#pragma once
// Wash tags: one label per garment piece on a continuous roll 80 mm or 110 mm wide, as high as
// its content asks (order and time, shelf and piece number, barcode, garment, customer, shop
// and the garment's details), and one more identical tag for every accessory of the garment.
// The builders are pure: data in, a laid-out document out; the print run is a list of jobs.

#include "receipts/label_job.h"
#include "receipts/receipt_document.h"

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

struct PrinterSettings;

struct WashTagInput {
    QString fontFamily;
    double fontScale = 1.0;
    std::optional<QString> garmentCode;
    QString pieceLabel;
    double leftOffsetMm = 0;
    Json line = Json::object();
    bool mask = true;
    Json order = Json::object();
    QString shelfText;
    std::optional<QString> shopName;
};

// The sizes of one tag, in mm (font scale B as a factor).
struct WashTagGeometry {
    double widthMm = 0;
    double heightMm = 0;
    double scale = 1;
    double barcodeWidthMm = 0;
    double barcodeHeightMm = 0;
    double innerLeftMm = 0;
    double innerRightMm = 0;
    double shelfColumnMm = 0;
    int unitsPerLine = 0;
    int detailLines = 0;
};

WashTagGeometry washTagGeometry110(double fontScale, bool hasGarmentCode, const QString &detailText);
WashTagGeometry washTagGeometry80(double fontScale, bool hasGarmentCode, const QString &detailText);

ReceiptDocument buildWashTag110(const WashTagInput &input);
ReceiptDocument buildWashTag80(const WashTagInput &input);
// 80 mm below a paper width of 100, else 110 mm.
ReceiptDocument buildWashTag(const WashTagInput &input, double paperWidthMm);

// "MM-dd HH:mm" in local time; "请看取衣单" for none or an empty text.
QString formatWashTagTime(const Json &value);

struct WashTagRun {
    std::optional<QString> lineId; // only one piece of the first line with this id
    int pieceIndex = 1;            // from 1, clamped to the line's pieces
};

// Every tag of one call in print order: the main tag of each piece followed by its accessory
// tags. `orderKey` is the order number, else the order id, as the job names carry it.
std::vector<LabelJob> washTagJobs(const Json &printData, const QString &orderKey, const PrinterSettings &settings,
                                  const QString &fontFamily, const WashTagRun &run);
