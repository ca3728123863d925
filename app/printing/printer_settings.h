#pragma once
// The printer settings of one shop: printers, paper, offsets, scales, print switches, template
// and engine. Immutable: a change is a copy with one field replaced.

#include <QString>

#include <optional>

struct PrinterSettings {
    std::optional<QString> receiptPrinterName;
    std::optional<QString> washTagPrinterName;
    std::optional<QString> stickerPrinterName;
    QString stickerPaperSize = QStringLiteral("70x50");
    bool pickupPrintEnabled = false;
    bool receiptStoreCopyEnabled = true;
    double receiptLeftOffsetMm = 0;
    double receiptRightOffsetMm = 0;
    double receiptPaperWidthMm = 80;
    double receiptFontScale = 1.0;
    double washTagLeftOffsetMm = 0;
    double washTagPaperWidthMm = 110;
    double washTagFontScale = 1.0;
    bool intakePrintEnabled = true;
    bool withdrawPrintEnabled = false;
    bool cancelPrintEnabled = false;
    bool rechargePrintEnabled = true;
    bool passivePrintEnabled = false;
    bool estCleanAtPrintEnabled = false;
    bool receiptRawEnabled = true;
    int receiptFeedLines = 6;
    bool labelMaskEnabled = true;
    bool garmentBarcodeEnabled = false;
    bool systemPricePrintEnabled = false;
    bool adjustedPricePrintEnabled = true;
    bool originalPriceOnlyEnabled = false;
    QString receiptTemplate = QStringLiteral("v1");
    QString receiptEngine = QStringLiteral("legacy");

    bool operator==(const PrinterSettings &) const = default;
};

// "70x50", "60x50" and "50x40" stay; anything else is "70x50".
QString normalizeStickerSize(const QString &size);
double clampOffsetMm(double mm);                 // 0..10
int clampFeedLines(std::optional<qint64> lines); // none 6, else 2..12
QString normalizeReceiptEngine(const QString &engine); // "adaptive" or "legacy"
double normalizeWashTagWidth(double mm);          // 110 from 95 up, else 80
