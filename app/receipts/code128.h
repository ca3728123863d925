#pragma once
// The order-number barcode: Code 128 from zint (automatic code sets A, B and C, no escapes, not
// GS1), read back as bars in module units, so that the width on paper comes from the encoder's
// own symbol and every module is a whole number of printer dots.

#include <QList>
#include <QString>

// Receipt and label printers print 203 dots per inch.
inline constexpr double kPrinterDotMm = 25.4 / 203.0;

struct Code128Bar {
    int start = 0;  // first module of the bar
    int modules = 0; // its width in modules
    bool operator==(const Code128Bar &) const = default;
};

struct Code128Symbol {
    QString text;
    int modules = 0;          // the symbol's width in modules; 0 when nothing could be encoded
    QList<Code128Bar> bars;   // the dark bars, left to right
    QString error;            // zint's reason when the text could not be encoded
    bool isValid() const { return modules > 0 && !bars.isEmpty(); }
};

// Never throws; an empty text or one zint refuses gives a symbol of 0 modules.
Code128Symbol encodeCode128(const QString &text);

// The encoder's module count of the text (quiet zones not counted); 0 for an empty text.
int code128ModuleCount(const QString &text);

// The symbol width in mm that gives every module the same whole number k of dots, as many as fit
// in `availableMm`; the available width itself when not even one dot a module fits or nothing is
// encoded.
double fitBarcodeWidth(const QString &text, double availableMm);
// The same for a known module count.
double fitModulesWidth(int modules, double availableMm);

// The legacy receipts' barcode space: (paper 58..80 - 9 - left 0..10 - right 0..10) x 0.94 mm.
double legacyBarcodeWidth(double paperWidthMm, double leftOffsetMm, double rightOffsetMm);
