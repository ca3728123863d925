#include "receipts/receipt_page.h"

#include <algorithm>

PageFormat rollPaperPageFormat(double leftOffsetMm, double paperWidthMm, double rightOffsetMm)
{
    PageFormat f;
    f.width = mmToPt(std::clamp(paperWidthMm, 58.0, 80.0));
    f.height = kUnboundedHeight;
    f.marginTop = 0;
    f.marginBottom = mmToPt(5);
    f.marginLeft = mmToPt(3 + std::clamp(leftOffsetMm, 0.0, 10.0));
    f.marginRight = mmToPt(6 + std::clamp(rightOffsetMm, 0.0, 10.0));
    return f;
}
