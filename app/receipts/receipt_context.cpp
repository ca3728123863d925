/*
 * Derives the values an order receipt needs from the print data and the printer settings, and
 * gathers them in one record for the page layouts. makeReceiptContext first copies the settings,
 * then picks out shop, order and lines, and from these computes flags, counts and totals. The
 * order of its steps matters, since later values build on earlier ones: the card type decides the
 * price flags, and the paid amount feeds the discount and credit figures. Each map line is also
 * read once into a typed record, which the adaptive engine's totals use, while the legacy totals
 * go back to the JSON lines.
 */
#include "receipts/receipt_context.h"

#include "receipts/label_text.h"
#include "receipts/receipt_page.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"

#include <algorithm>
#include <cmath>

namespace {

// "a, else b, else c": the first key that is present and not null.
const Json &firstPresent(const Json &map, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (const Json *v = fieldAt(map, k))
            return *v;
    // The function returns a reference, so the null for "nothing found" needs static storage. A
    // found value refers into the map itself and is valid only as long as that map.
    static const Json none;
    return none;
}

} // namespace

ReceiptLine readReceiptLine(const Json &line)
{
    ReceiptLine r;
    r.source = line;
    r.productName = textAt(line, "product_name");
    r.colourText = flattenText(valueAt(line, "color"));
    r.details = flattenText(valueAt(line, "details"));
    r.parts = flattenText(valueAt(line, "parts"));
    r.effects = flattenText(valueAt(line, "effects"));
    // The brand is taken from the raw remark, because the printed remark on the next line no
    // longer contains it.
    r.brand = brandFromTags(flattenText(valueAt(line, "remark")));
    r.remark = printedRemarkOfLine(line);
    r.quantity = int(numberAt(line, "quantity", 1));
    r.originalPrice = originalPriceOfLine(line);
    r.adjustedPrice = adjustedPriceOfLine(line);
    r.amountPaid = numberAt(line, "amount_paid");
    for (const Json &s : surchargesOfLine(line)) {
        Surcharge sc{textAt(s, "type"), textAt(s, "name"), numberAt(s, "price")};
        // The sum takes in each surcharge whatever its price, though tagTextWithPrices prints only
        // positive ones beside the tags.
        r.surchargeSum += sc.price;
        r.surcharges << sc;
    }
    r.shelfText = shelfTextOfLine(line).join(QLatin1Char(','));
    r.isVirtual = flagAt(line, "is_virtual");
    return r;
}

bool isCountCardType(const Json &order)
{
    const QString type = textAt(order, "card_type");
    // The bare "次卡" needs its own comparison because it does not contain "计次".
    return type == QStringLiteral("计次卡") || type == QStringLiteral("次卡") || type.contains(QStringLiteral("计次"));
}

QString rawTotalText(const Json &order)
{
    const Json &total = firstPresent(order, {"total_price", "total_adjust_price"});
    return total.is_null() ? QStringLiteral("0") : jsonTextForm(total);
}

std::optional<QDateTime> receiptPickupTime(const Json &order, const Json &lines)
{
    const QString est = textAt(order, "est_clean_at");
    // A text that is present but does not parse is treated like a missing one, and the lines
    // decide.
    if (!est.isEmpty())
        if (const auto dt = parseReceiptDateTime(est))
            return dt;
    std::optional<QDateTime> latest;
    if (!lines.is_array())
        return latest;
    for (const Json &line : lines) {
        if (!line.is_object())
            continue;
        const QString eta = textAt(line, "eta");
        if (eta.isEmpty())
            continue;
        const auto dt = parseReceiptDateTime(eta);
        // Date-times compare as moments, so etas with different offsets are ordered correctly. The
        // latest one wins because the order is complete only with its last garment; unreadable
        // etas are passed over.
        if (dt && (!latest || *dt > *latest))
            latest = dt;
    }
    return latest;
}

ReceiptContext makeReceiptContext(const ReceiptBuildArgs &args, bool adaptive)
{
    ReceiptContext c;
    c.printData = args.printData;
    c.copyTitle = args.copyTitle;
    c.isStoreCopy = args.isStoreCopy;
    c.isRefundSlip = args.isRefundSlip;
    c.adaptive = adaptive;
    // The legacy font scale is kept between 0.85 and 1.6, so a setting of 2.0 acts as 1.6. The
    // metrics below are made from the unclamped argument.
    c.fontScale = std::clamp(args.fontScale, 0.85, 1.6);
    c.leftOffsetMm = args.leftOffsetMm;
    c.paperWidthMm = args.paperWidthMm;
    c.rightOffsetMm = args.rightOffsetMm;
    c.metrics = createReceiptMetrics(args.fontScale, args.leftOffsetMm, args.rightOffsetMm, args.paperWidthMm);

    c.shop = objectAt(args.printData, "shop");
    c.order = objectAt(args.printData, "order");
    const Json &orderLine = valueAt(c.order, "order_line");
    const Json &orderLines = valueAt(c.order, "order_lines");
    // The type decides, not the content: an empty "order_line" list still wins over a filled
    // "order_lines". If neither is a list, the lines become an empty array, so the loops below
    // need no check for it.
    c.lines = orderLine.is_array() ? orderLine : orderLines.is_array() ? orderLines : Json::array();
    // Entries that are not maps stay in c.lines but are skipped here, so an index into one list
    // need not fit the other.
    for (const Json &line : c.lines)
        if (line.is_object())
            c.receiptLines << readReceiptLine(line);
    c.orderNumber = textAt(c.order, "order_number").trimmed();
    c.receiptTitle = receiptTitleForShop(c.shop);
    const Json &brandInfo = valueAt(c.shop, "print_brand_info");
    // Brand information is printed unless the shop says an explicit false; a missing key, null or
    // a value of another type leaves it on.
    c.printBrandInfo = !(brandInfo.is_boolean() && !brandInfo.get<bool>());
    // The kind of document is recognised by words in the copy title, so changing those titles also
    // changes what the receipt shows.
    c.isLaundryReceipt = c.copyTitle.contains(QStringLiteral("洗衣单"));
    c.showsPieceCount = c.isLaundryReceipt || c.copyTitle.contains(QStringLiteral("取衣确认单"));
    c.isCountCard = isCountCardType(c.order);
    // Needs isCountCard from the line before, as does the adjusted total further down.
    c.priceFlags = c.isCountCard ? countCardPriceFlags(args.priceFlags) : args.priceFlags;

    // A total sent with the data takes precedence. Otherwise the quantities of the map lines are
    // added, a missing one counting as 1: lines with 2 and no quantity give 3 pieces.
    const double total = numberAt(args.printData, "total_quantity");
    if (total >= 1) {
        c.pieceCount = int(total);
    } else {
        int sum = 0;
        for (const Json &line : c.lines)
            if (line.is_object())
                sum += int(numberAt(line, "quantity", 1));
        c.pieceCount = sum;
    }
    if (args.estCleanAtPrintEnabled)
        c.pickupTime = receiptPickupTime(c.order, c.lines);

    c.cardBalanceInfo = objectAt(args.printData, "card_balance_info");
    if (adaptive) {
        for (const ReceiptLine &l : c.receiptLines)
            c.surchargeTotal += l.surchargeSum;
    } else {
        c.surchargeTotal = surchargeTotalOfLines(c.lines);
    }
    c.onceDiscount = numberAt(c.order, "once_discount_amount");
    c.hasOnceDiscount = c.onceDiscount > 0;
    // The discounted total is the amount before the one-time discount was taken off. With 90 paid
    // and a discount of 10 it is 100; if the order total is also 100, the line is not shown, while
    // 85 paid gives 95 and shows it.
    c.paid = parseLenientDouble(firstPresent(c.order, {"total_amount_paid", "total_price"}));
    c.discountedTotal = c.paid + c.onceDiscount;
    c.showDiscountedTotal
        = std::abs(parseLenientDouble(firstPresent(c.order, {"total_price", "total_adjust_price"})) - c.discountedTotal) >= 0.005;
    const Json &b = c.cardBalanceInfo;
    // Presence counts here, not the amount: a balance of 0 is still information worth printing.
    c.hasBalanceInfo = !b.empty() && (fieldAt(b, "before") || fieldAt(b, "after") || fieldAt(b, "use_funds"));
    c.hasBalanceAfter = !b.empty() && fieldAt(b, "after");

    // Count-card orders keep an adjusted total of 0. For others the adaptive engine falls back to
    // the original price when a line has no adjusted one, whereas the legacy engine reads the
    // "adjusted_price" field alone. Both leave virtual lines out.
    if (!c.isCountCard) {
        if (adaptive) {
            for (const ReceiptLine &l : c.receiptLines)
                if (!l.isVirtual)
                    c.adjustedTotal += l.adjustedPrice * l.quantity;
        } else {
            for (const Json &line : c.lines)
                if (line.is_object() && !flagAt(line, "is_virtual"))
                    c.adjustedTotal
                        += numberAt(line, "adjusted_price") * numberAt(line, "quantity", 1);
        }
    }
    c.totalOriginalPrice = numberAt(args.printData, "total_original_price");
    c.isCredit = flagAt(c.order, "is_credit");
    c.creditAmount = numberAt(c.order, "credit_amount");
    // Credit is partial when it covers some but not all of the amount, with half a cent of
    // tolerance. For 100 paid and 30 on credit the balance pays 70; a credit of 99.996 counts as
    // the full amount, and balancePaid then stays at the whole sum.
    c.partialCredit = c.isCredit && c.creditAmount > 0 && c.creditAmount < c.paid - 0.005;
    c.balancePaid = c.partialCredit ? c.paid - c.creditAmount : c.paid;
    return c;
}
