/*
 * Turns the print data's JSON maps into what the receipts show: texts, amounts, price labels and
 * two ready-made blocks. Everything here works on its arguments alone, except that the currency
 * unit comes from the current money display settings. Line prices build on each other, from
 * original to adjusted to the test whether the two differ, and the same tolerance decides which
 * price labels appear. A remark takes two paths: one function pulls the brand out of it, while
 * another removes brand entries and, on coupon lines, masks the codes. The barcode and brand
 * blocks exist in a legacy form with explicit sizes and an adaptive form driven by the metrics.
 */
#include "receipts/receipt_content.h"

#include "core/money.h"
#include "receipts/code128.h"
#include "receipts/label_text.h"
#include "receipts/receipt_page.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "ui/money_format.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

QStringList splitTags(QString text)
{
    // Both full-width separators become ASCII commas first, so a single split handles mixed text
    // such as "a、b，c". Pieces come back untrimmed and may be empty; the callers trim them and drop
    // or skip what they cannot use.
    text.replace(QStringLiteral("、"), QStringLiteral(","));
    text.replace(QStringLiteral("，"), QStringLiteral(","));
    return text.split(QLatin1Char(','));
}

// Names kept once, in first-seen order, empty ones dropped.
QStringList uniqueNames(const QStringList &names)
{
    // The set answers whether a name was seen, while the list keeps the order, which a set alone
    // would lose.
    QStringList out;
    QSet<QString> seen;
    for (const QString &n : names) {
        if (n.isEmpty() || seen.contains(n))
            continue;
        seen.insert(n);
        out << n;
    }
    return out;
}

} // namespace

// An explicit "receipt_title" wins over anything derived from the name. Otherwise the name is
// searched for known brand words, the Latin one regardless of case because the name is upper-cased
// first, and a shop that matches none gets the general title.
QString receiptTitleForShop(const Json &shop)
{
    const QString title = textAt(shop, "receipt_title");
    if (!title.isEmpty())
        return title;
    const Json &name = valueAt(shop, "name");
    if (name.is_null())
        return QStringLiteral("洗衣小票");
    const QString text = jsonTextForm(name);
    if (text.toUpper().contains(QLatin1String("QIV")))
        return QStringLiteral("QIV国际洗衣");
    if (text.contains(QStringLiteral("霁禾")))
        return QStringLiteral("霁禾洗衣");
    return QStringLiteral("洗衣小票");
}

QString receiptAmountText(double value, bool trimmed)
{
    // NaN and infinity print as 0.00 instead of as words on the receipt.
    QString s = QString::number(std::isfinite(value) ? value : 0.0, 'f', 2);
    // A tiny negative such as -0.001 rounds to "-0.00"; the sign is dropped because the printed
    // amount is zero.
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return trimmed ? withoutTrailingZeros(s) : s;
}

QString receiptAmountText(const Json &value, bool trimmed)
{
    return receiptAmountText(parseLenientDouble(value), trimmed);
}

// Reads the settings at the time of the call, so a changed suffix shows on the next receipt built.
// An empty suffix falls back to the default unit.
QString currencyUnitText()
{
    const QString suffix = MoneyDisplaySettings::current().currencySuffix;
    return suffix.isEmpty() ? QStringLiteral("元") : suffix;
}

QString cardDiscountInvalidMark(const Json &order)
{
    return flagAt(order, "card_discount_invalid") ? QStringLiteral(" - 已失效") : QString();
}

QString maskReceiptPhone(const Json &value)
{
    if (value.is_null())
        return QString();
    const QString text = jsonTextForm(value);
    // Shorter numbers stay whole: the mask assumes at least 11 characters and hides the fourth to
    // the seventh, so "12345678901" prints as "123****8901". Characters beyond the eleventh stay
    // visible.
    if (text.size() < 11)
        return text;
    return text.left(3) + QStringLiteral("****") + text.mid(7);
}

double originalPriceOfLine(const Json &line)
{
    // The fallback depends on null, not on zero: an "original_price" of 0 is a real price and does
    // not give way to "price".
    const Json &original = valueAt(line, "original_price");
    return parseLenientDouble(original.is_null() ? valueAt(line, "price") : original);
}

// A line without an adjusted price counts as unadjusted and yields its original price, so
// lineHasAdjustedPrice is false for it. As above, an explicit 0 is kept.
double adjustedPriceOfLine(const Json &line)
{
    const Json &adjusted = valueAt(line, "adjusted_price");
    return adjusted.is_null() ? originalPriceOfLine(line) : parseLenientDouble(adjusted);
}

bool lineHasAdjustedPrice(const Json &line)
{
    // Half of the smallest printed amount serves as tolerance, so floating-point noise such as 0.1
    // + 0.2 against 0.3 does not count as an adjustment. originalPriceLabels uses the same limit;
    // keep the two equal, or a line and its labels could disagree.
    return std::abs(originalPriceOfLine(line) - adjustedPriceOfLine(line)) > 0.005;
}

double unitPaidPriceOfLine(const Json &line)
{
    // The quantity is cut to a whole number and defaults to 1. A paid amount of 45 for 3 pieces
    // gives 15; a quantity of 0.5 becomes 0 and takes the fallback, which also keeps the division
    // away from zero.
    const int quantity = int(numberAt(line, "quantity", 1));
    if (quantity >= 1)
        return numberAt(line, "amount_paid") / quantity;
    return originalPriceOfLine(line);
}

// For orders paid with a count card, whatever price setting is on collapses into the system price
// alone. originalPriceLabels then returns exactly one unmarked original price, or nothing when all
// three flags were off.
PriceDisplayFlags countCardPriceFlags(const PriceDisplayFlags &flags)
{
    PriceDisplayFlags out;
    out.showSystemPrice = flags.any();
    out.showAdjustedPrice = false;
    out.originalOnly = false;
    return out;
}

// The flags are tested in order of precedence. With 100 original and 80 adjusted: originalOnly
// gives 100 marked as changed; system and adjusted together give 100 and 80 as two labels;
// adjusted alone gives 80 under the original-price label; system alone gives 100. When both prices
// agree, the two-label case shrinks to one.
QList<PriceLabel> originalPriceLabels(const PriceDisplayFlags &flags, double original, double adjusted)
{
    const bool changed = std::abs(original - adjusted) > 0.005;
    const QString o = QStringLiteral("原价");
    // This is the one case that sets the changed mark, because the adjusted amount itself is not
    // printed here.
    if (flags.originalOnly)
        return {PriceLabel{o, original, changed}};
    if (!flags.showSystemPrice && !flags.showAdjustedPrice)
        return {};
    if (!flags.showSystemPrice)
        return {PriceLabel{o, adjusted, false}};
    if (flags.showAdjustedPrice && changed)
        return {PriceLabel{o, original, false}, PriceLabel{QStringLiteral("调整价"), adjusted, false}};
    return {PriceLabel{o, original, false}};
}

// Returns the value of the first brand entry and ignores later ones. The key must stay the same as
// in remarkWithoutBrand, otherwise a brand would print twice or vanish from the receipt.
QString brandFromTags(const QString &tags)
{
    if (tags.isEmpty())
        return QString();
    const QString key = QStringLiteral("品牌:");
    for (const QString &piece : splitTags(tags)) {
        const QString t = piece.trimmed();
        if (t.startsWith(key))
            return t.mid(key.size()).trimmed();
    }
    return QString();
}

QString remarkWithoutBrand(const QString &remark)
{
    const QString key = QStringLiteral("品牌:");
    // A remark without a brand entry is returned untouched, with its own separators and spacing.
    // Only a remark that has one is taken apart and rejoined.
    if (remark.isEmpty() || !remark.contains(key))
        return remark;
    static const QRegularExpression separators(QStringLiteral("[,，、]"));
    QStringList kept;
    for (const QString &piece : remark.split(separators)) {
        const QString t = piece.trimmed();
        if (!t.isEmpty() && !t.startsWith(key))
            kept << t;
    }
    // The kept pieces are joined with the full-width comma whatever separated them before:
    // "a,品牌:X、b" becomes "a，b".
    return kept.join(QStringLiteral("，"));
}

bool isCouponLine(const Json &line)
{
    return textAt(line, "product_name").trimmed().contains(QStringLiteral("优惠券"));
}

QString maskMiddle(const QString &text)
{
    const QString t = text.trimmed();
    const int n = int(t.size());
    // With fewer than five characters, three stars would leave at most one character readable, so
    // such text stays as it is.
    if (n < 5)
        return t;
    QString out = t;
    // Centres the three stars, leaning left when the rest is odd: five characters keep one on each
    // side, while "AB345678" has n = 8, starts at (8 - 3) / 2 = 2 and becomes "AB***678". The
    // length does not change.
    out.replace((n - 3) / 2, 3, QStringLiteral("***"));
    return out;
}

QString maskCouponCodes(const QString &text)
{
    // Only runs of five or more ASCII letters and digits count as codes, which matches the
    // shortest text maskMiddle alters. Thus "券AB12345" prints as "券AB***45", while a short number
    // such as "20" stays readable.
    static const QRegularExpression code(QStringLiteral("[A-Za-z0-9]{5,}"));
    QString out;
    qsizetype last = 0;
    auto it = code.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Copies the text between the previous match and this one unchanged; the tail after the
        // last match is added once the loop ends.
        out += text.mid(last, m.capturedStart() - last);
        out += maskMiddle(m.captured());
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString printedRemarkOfLine(const Json &line)
{
    const QString remark = remarkWithoutBrand(flattenText(valueAt(line, "remark")));
    return isCouponLine(line) ? maskCouponCodes(remark) : remark;
}

// Entries that are not maps are dropped, so callers can read fields from every element without
// checking it again.
QList<Json> surchargesOfLine(const Json &line)
{
    QList<Json> out;
    const Json &list = valueAt(line, "surcharges");
    if (!list.is_array())
        return out;
    for (const Json &s : list)
        if (s.is_object())
            out << s;
    return out;
}

// Writes the price of a matching surcharge behind each tag. Both type and name must match, since
// the same name may occur under another type. With a surcharge of 5 for "b", the text "a,b"
// becomes "a、b¥5".
QString tagTextWithPrices(const QList<Json> &surcharges, const QString &type, const QString &tagText)
{
    QStringList tags;
    for (const QString &piece : splitTags(tagText)) {
        const QString t = piece.trimmed();
        if (!t.isEmpty())
            tags << t;
    }
    // Text holding nothing but separators or blanks is handed back as it came.
    if (tags.isEmpty())
        return tagText;
    QStringList out;
    for (const QString &tag : tags) {
        QString printed = tag;
        for (const Json &s : surcharges) {
            const double price = numberAt(s, "price");
            // The first match with a positive price is used. A match priced at zero does not end
            // the search, so a later priced entry of the same type and name can still supply the
            // amount.
            if (textAt(s, "type") == type && textAt(s, "name") == tag && price > 0) {
                printed = tag + QStringLiteral("¥") + receiptAmountText(price, true);
                break;
            }
        }
        out << printed;
    }
    return out.join(QStringLiteral("、"));
}

// Adds up the totals stored on the lines, not the single surcharges. makeReceiptContext uses this
// for the legacy engine, while the adaptive one sums the surcharge entries itself.
double surchargeTotalOfLines(const Json &lines)
{
    double sum = 0;
    if (!lines.is_array())
        return 0;
    for (const Json &line : lines)
        if (line.is_object())
            sum += numberAt(line, "surcharge_total");
    return sum;
}

// Tries the possible sources in order of preference and returns the first that yields a name:
// prefixed names, plain names, the shelves of the shelf items, then the line's own shelf list. A
// source whose names are all empty counts as missing, so the search goes on. Each result is free
// of duplicates and empty names.
QStringList shelfTextOfLine(const Json &line)
{
    if (!line.is_object())
        return {};
    for (const char *key : {"shelf_names_prefixed", "shelf_names"}) {
        const Json &list = valueAt(line, key);
        if (!list.is_array() || list.empty())
            continue;
        QStringList names;
        for (const Json &item : list)
            names << jsonTextForm(item);
        names = uniqueNames(names);
        if (!names.isEmpty())
            return names;
    }
    const Json &items = valueAt(line, "shelf_items");
    if (items.is_array() && !items.empty()) {
        QStringList names;
        for (const Json &item : items) {
            if (!item.is_object())
                continue;
            const Json &shelves = valueAt(item, "shelves");
            // The presence of "shelves" decides which key is read, even if its value is empty;
            // "shelf" is consulted just for items without that key.
            names << textAt(item.contains("shelves") ? shelves : valueAt(item, "shelf"), "name");
        }
        names = uniqueNames(names);
        if (!names.isEmpty())
            return names;
    }
    // The last source goes by three alternative keys, and the first one present is taken. Here the
    // elements are maps with a "name", not plain texts.
    const char *listKey = line.contains("shelves") ? "shelves" : line.contains("shelfs") ? "shelfs" : "shelf";
    const Json &list = valueAt(line, listKey);
    if (list.is_array() && !list.empty()) {
        QStringList names;
        for (const Json &item : list)
            if (item.is_object())
                names << textAt(item, "name");
        return uniqueNames(names);
    }
    return {};
}

std::optional<QDateTime> parseReceiptDateTime(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Qt's ISO parser is given a "T" between date and time, so the blank is replaced. The digit
    // required after it keeps other text following a date from being altered.
    static const QRegularExpression spaced(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}) (\d))"));
    t.replace(spaced, QStringLiteral("\\1T\\2"));
    // The form with milliseconds is tried first, then the plain ISO form; text that neither
    // accepts yields no value rather than an invalid date-time.
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

QString receiptDateText(const QDateTime &value)
{
    // A time with an offset or in UTC is shifted to the local zone before printing. Text without
    // an offset was already parsed as local time and keeps its clock reading.
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString receiptDateText(const Json &value)
{
    if (value.is_null())
        return QString();
    const QString text = jsonTextForm(value);
    if (const auto dt = parseReceiptDateTime(text))
        return receiptDateText(*dt);
    return text;
}

ReceiptBlock receiptBarcodeBlock(const QString &text, double fontSize, double availableMm)
{
    ReceiptBlocks children;
    // The bars are 10 mm high, and their width is fitted to the available space in mm before being
    // converted to points. The gap and the font size below are already in points.
    children.push_back(receiptBarcode(text, mmToPt(fitBarcodeWidth(text, availableMm)), mmToPt(10)));
    children.push_back(receiptGap(1.5));
    children.push_back(receiptText(text, fontSize, TextAlign::Center));
    return receiptColumn(std::move(children));
}

ReceiptBlock receiptBarcodeBlock(const ReceiptMetrics &m, const QString &text)
{
    // The barcode may use 94 percent of the content width, so a 70 mm content area leaves it 65.8
    // mm.
    return receiptBarcodeBlock(text, scaledFontSize(m, 9), m.contentWidthMm() * 0.94);
}

namespace {

struct BrandTexts {
    QString name, domain, tel, slogan;
    bool empty() const { return name.isEmpty() && domain.isEmpty() && tel.isEmpty() && slogan.isEmpty(); }
};

// Gives both brand blocks the same test for whether there is a brand at all. The texts are trimmed
// first, so a brand made of blanks produces no block.
std::optional<BrandTexts> brandTexts(const Json &printData)
{
    const Json &brand = valueAt(printData, "current_brand");
    if (!brand.is_object() || brand.empty())
        return std::nullopt;
    BrandTexts b{textAt(brand, "name").trimmed(), textAt(brand, "domain").trimmed(),
                 textAt(brand, "tel").trimmed(), textAt(brand, "slogan").trimmed()};
    if (b.empty())
        return std::nullopt;
    return b;
}

} // namespace

std::optional<ReceiptBlock> buildBrandBlock(const Json &printData, const std::function<double(double)> &size)
{
    const auto b = brandTexts(printData);
    if (!b)
        return std::nullopt;
    // An empty function tests as false, and the sizes then pass through unscaled.
    const auto f = [&](double v) { return size ? size(v) : v; };
    ReceiptBlocks c;
    c.push_back(receiptGap(f(12)));
    // In this form the separator is a line of text made of dashes, so it scales with the font; the
    // adaptive form draws a rule instead.
    c.push_back(receiptText(QString(34, QLatin1Char('-')), f(9.5), TextAlign::Center));
    c.push_back(receiptGap(f(6)));
    c.push_back(receiptText(b->name, f(12), TextAlign::Center));
    c.push_back(receiptGap(f(3.5)));
    // The site and phone lines are part of the fixed layout here and print with their labels in
    // any case; the slogan alone is optional.
    c.push_back(receiptText(QStringLiteral("官网: ") + b->domain, f(9.8), TextAlign::Center));
    c.push_back(receiptGap(f(2.2)));
    c.push_back(receiptText(QStringLiteral("加盟热线: ") + b->tel, f(9.8), TextAlign::Center));
    if (!b->slogan.isEmpty()) {
        c.push_back(receiptGap(f(3.5)));
        c.push_back(receiptText(b->slogan, f(9.4), TextAlign::Center));
    }
    c.push_back(receiptGap(f(5)));
    return receiptColumn(std::move(c));
}

std::optional<ReceiptBlock> buildBrandBlock(const ReceiptMetrics &m, const Json &printData)
{
    const auto b = brandTexts(printData);
    if (!b)
        return std::nullopt;
    // The gaps are multiplied by the size factor here, whereas centeredText receives the metrics
    // together with the base size.
    const double g = m.sizeFactor();
    ReceiptBlocks c;
    c.push_back(receiptGap(12 * g));
    c.push_back(receiptRule(0, false));
    c.push_back(receiptGap(6 * g));
    if (!b->name.isEmpty())
        c.push_back(centeredText(m, b->name, 12));
    // Each optional text brings its own gap along, so leaving one out does not leave a hole.
    if (!b->domain.isEmpty()) {
        c.push_back(receiptGap(3.5 * g));
        c.push_back(centeredText(m, QStringLiteral("官网: ") + b->domain, 9.8));
    }
    if (!b->tel.isEmpty()) {
        c.push_back(receiptGap(2.2 * g));
        c.push_back(centeredText(m, QStringLiteral("加盟热线: ") + b->tel, 9.8));
    }
    if (!b->slogan.isEmpty()) {
        c.push_back(receiptGap(3.5 * g));
        c.push_back(centeredText(m, b->slogan, 9.4));
    }
    c.push_back(receiptGap(5 * g));
    return receiptColumn(std::move(c));
}
