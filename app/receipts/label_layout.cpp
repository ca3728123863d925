/*
 * Fits label texts into a given width by measuring them. fittingPrefix finds how much of a text
 * fits one line, clipToLine and clipToLines cut with it, and fittingLabelSize tries clipToLines at
 * several sizes until no word is lost. A caller therefore picks the size first and then clips with
 * the same family, width and line count. The rest builds the barcode and divider blocks and turns
 * order times into text.
 */
#include "receipts/label_layout.h"

#include "receipts/label_text.h"

#include "core/lenient_json.h"

#include <QImage>

namespace {

// A hair below the width, so that the cut text is never wrapped by its own cell.
constexpr double kFitSlackPt = 0.05;

// The number of leading code points (counted in UTF-16 units) that fit.
qsizetype fittingPrefix(const QString &family, const QString &text, double size, double widthPt)
{
    if (receiptTextWidth(family, text, size) <= widthPt - kFitSlackPt)
        return text.size();
    // Code point boundaries, so that a surrogate pair is never split.
    QList<qsizetype> ends;
    // Collects the end of each code point: a letter followed by an emoji of two units gives 1 and
    // 3, so no cut can fall at 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            ++i;
        ends << i + 1;
    }
    qsizetype lo = 0, hi = ends.size(); // ends[lo-1] fits; ends[hi-1] does not (hi == size: unknown)
    while (lo < hi) {
        // Rounded up so that the search moves on: with lo = 2 and hi = 3 it tries 3, while
        // rounding down would try 2 forever. It also keeps mid at 1 or more, so mid - 1 is a valid
        // index.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (receiptTextWidth(family, text.left(ends[mid - 1]), size) <= widthPt - kFitSlackPt)
            lo = mid;
        else
            hi = mid - 1;
    }
    // 0 means that not even the first code point fits. clipToLine then returns an empty text,
    // whereas clipToLines takes one code point anyway.
    return lo == 0 ? 0 : ends[lo - 1];
}

} // namespace

QString clipToLine(const QString &family, const QString &text, double size, double widthPt)
{
    QString one = text;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return one.left(fittingPrefix(family, one, size, widthPt));
}

QString clipToLines(const QString &family, const QString &text, double size, double widthPt, int maxLines)
{
    QString rest = text;
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList lines;
    while (!rest.isEmpty() && lines.size() < maxLines) {
        qsizetype n = fittingPrefix(family, rest, size, widthPt);
        if (n == 0)
            n = rest.at(0).isHighSurrogate() && rest.size() > 1 ? 2 : 1; // one glyph wider than the line
        else if (n < rest.size()) {
            // Break after the last blank of the line when there is one, as the wrap would.
            const qsizetype blank = rest.left(n).lastIndexOf(QLatin1Char(' '));
            // With "ab cde" and room for 5 units the last blank is at 2, so the line takes 3 units
            // and "cde" starts the next. A blank at 0 is passed over, as breaking there would give
            // an empty line.
            if (blank > 0)
                n = blank + 1;
        }
        lines << rest.left(n).trimmed();
        rest = rest.mid(n);
    }
    return lines.join(QLatin1Char('\n'));
}

// Blanks and line breaks are left out of the comparison because clipToLines trims and replaces
// them; what remains differs only if text was cut.
double fittingLabelSize(const QString &family, const QString &text, double size, double widthPt, int maxLines)
{
    QString whole = text;
    whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
    whole.remove(QLatin1Char(' '));
    auto fits = [&](double pt) {
        QString shown = clipToLines(family, text, pt, widthPt, maxLines);
        shown.remove(QLatin1Char('\n'));
        shown.remove(QLatin1Char(' '));
        return shown == whole;
    };
    // A size already at or below the floor is returned as it is, whether or not the text fits.
    if (size <= kLegibleLabelPt || fits(size))
        return size;
    if (!fits(kLegibleLabelPt))
        return kLegibleLabelPt;
    double lo = kLegibleLabelPt, hi = size; // lo fits, hi does not
    // Halves the range until it is at most 0.05 pt: from 6 to 10 that takes seven rounds.
    // Returning lo gives a size that was tested and fits.
    while (hi - lo > 0.05) {
        const double mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

ReceiptBlock leftBarcode(const QString &data, double widthPt, double heightPt)
{
    ReceiptCell bar;
    bar.content.push_back(receiptBarcode(data, widthPt, heightPt));
    bar.intrinsic = true;
    ReceiptCell rest;
    rest.flex = 1;
    return receiptRow({bar, rest});
}

// The line is a single coloured pixel stretched to the wanted length and thickness.
ReceiptBlock colouredDivider(QColor color, double widthPt, double thicknessPt, double spaceAbove, double spaceBelow)
{
    ReceiptImage line;
    line.image = QImage(1, 1, QImage::Format_RGB32);
    line.image.fill(color);
    line.width = widthPt;
    line.height = thicknessPt;
    line.align = TextAlign::Left;
    ReceiptColumn column;
    column.padTop = spaceAbove;
    column.padBottom = spaceBelow;
    column.children.push_back({line});
    return {std::move(column)};
}

std::optional<QDateTime> parseLabelTime(const QString &text)
{
    QString t = text.trimmed();
    // A full date such as yyyy-MM-dd takes 10 characters, so anything shorter is refused, and
    // index 10 is where the time separator stands.
    if (t.size() < 10)
        return std::nullopt;
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid() && t.size() == 10)
        dt = QDateTime(QDate::fromString(t, Qt::ISODate), QTime(0, 0));
    if (!dt.isValid())
        return std::nullopt;
    // A time with a zone or offset is converted; one without is already local.
    return dt.toLocalTime();
}

QString labelTimeText(const Json &value, const QString &format, const QString &empty)
{
    if (value.is_null())
        return empty;
    const QString text = jsonTextForm(value);
    if (text.isEmpty())
        return empty;
    if (const auto dt = parseLabelTime(text))
        return dt->toString(format);
    return text;
}
