#include "receipts/code128.h"

#include "core/lazy_library.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

// Opened on the first call (core/lazy_library.h).
#define ZINT_CALL(fn) LAZY_CALL(zintLibrary(), fn)

namespace {

struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZINT_CALL(ZBarcode_Delete)(s); }
};

} // namespace

Code128Symbol encodeCode128(const QString &text)
{
    Code128Symbol out;
    out.text = text;
    if (text.isEmpty())
        return out;
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZINT_CALL(ZBarcode_Create)());
    if (!symbol) {
        out.error = QStringLiteral("zint: out of memory");
        return out;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = DATA_MODE;
    symbol->show_hrt = 0;
    symbol->whitespace_width = 0;
    symbol->border_width = 0;
    symbol->scale = 1.0f;
    const QByteArray bytes = text.toUtf8();
    const int rc = ZINT_CALL(ZBarcode_Encode)(symbol.get(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                   int(bytes.size()));
    if (rc >= ZINT_ERROR) {
        out.error = QString::fromUtf8(symbol->errtxt);
        return out;
    }
    if (ZINT_CALL(ZBarcode_Buffer_Vector)(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector || symbol->width <= 0) {
        out.error = QString::fromUtf8(symbol->errtxt);
        return out;
    }
    // The vector output is scaled; one module is the vector width over the symbol's module count.
    const double unit = double(symbol->vector->width) / double(symbol->width);
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next) {
        const int start = int(std::lround(r->x / unit));
        const int modules = int(std::lround(r->width / unit));
        if (modules > 0)
            out.bars.append({start, modules});
    }
    std::sort(out.bars.begin(), out.bars.end(),
              [](const Code128Bar &a, const Code128Bar &b) { return a.start < b.start; });
    out.modules = out.bars.isEmpty() ? 0 : symbol->width;
    return out;
}

int code128ModuleCount(const QString &text)
{
    return encodeCode128(text).modules;
}

double fitModulesWidth(int modules, double availableMm)
{
    if (availableMm <= 0 || modules <= 0)
        return availableMm;
    const double k = std::floor(availableMm / (modules * kPrinterDotMm));
    // Three dots a module or more where they fit; a longer symbol keeps whole dots with one or
    // two, since a module of a fraction of a dot prints its bars unevenly and scans badly.
    if (k < 1)
        return availableMm;
    return modules * k * kPrinterDotMm;
}

double fitBarcodeWidth(const QString &text, double availableMm)
{
    return fitModulesWidth(code128ModuleCount(text), availableMm);
}

double legacyBarcodeWidth(double paperWidthMm, double leftOffsetMm, double rightOffsetMm)
{
    return (std::clamp(paperWidthMm, 58.0, 80.0) - 9.0 - std::clamp(leftOffsetMm, 0.0, 10.0)
            - std::clamp(rightOffsetMm, 0.0, 10.0))
        * 0.94;
}
