#include "core/money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Rounds the exact decimal expansion of |value| (glibc prints doubles exactly) at `decimals`.
std::string roundedDigits(double absValue, int decimals)
{
    char buf[512];
    // 60 places are more than any double's exact expansion needs below 1e-15 granularity for a
    // tie decision: a tie needs the digit after `decimals` to be 5 followed only by zeros.
    std::snprintf(buf, sizeof buf, "%.60f", absValue);
    std::string s(buf);
    const auto dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    std::string frac = s.substr(dot + 1);
    std::string kept = intPart + frac.substr(0, static_cast<size_t>(decimals));
    const char next = frac[static_cast<size_t>(decimals)];
    if (next >= '5') {
        // Round up the kept digits (half away from zero: a 5 always rounds up in magnitude).
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0) {
            if (kept[static_cast<size_t>(i)] == '9') {
                kept[static_cast<size_t>(i)] = '0';
                --i;
            } else {
                ++kept[static_cast<size_t>(i)];
                break;
            }
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }
    return kept;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The exact expansion is only needed when the scaled value lies near a half: elsewhere the error
// of one multiplication (half an ulp of the product) cannot change which way it rounds. Away
// from a half, |value| × 10^decimals is rounded directly and divided back, which gives the same
// double as reading the rounded decimal text (an integer below 2^53 divided by an exact power of
// ten is correctly rounded). Pricing a cart calls this thousands of times.
std::optional<double> roundedQuickly(double value, int decimals)
{
    const double scaled = std::fabs(value) * kPowersOfTen[decimals];
    if (scaled >= 4e15)
        return std::nullopt;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    const double bound = scaled * 0x1p-50 + 1e-12;
    if (std::fabs(fraction - 0.5) <= bound)
        return std::nullopt;
    const double rounded = (fraction > 0.5 ? whole + 1 : whole) / kPowersOfTen[decimals];
    return value < 0 ? -rounded : rounded;
}

} // namespace

double roundHalfAwayFromZero(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0 || decimals > 15)
        return value;
    if (std::fabs(value) >= 1e15)
        return value;
    if (const auto quick = roundedQuickly(value, decimals))
        return *quick;
    const std::string digits = roundedDigits(std::fabs(value), decimals);
    std::string text = digits;
    if (decimals > 0) {
        while (text.size() <= static_cast<size_t>(decimals))
            text.insert(text.begin(), '0');
        text.insert(text.size() - static_cast<size_t>(decimals), ".");
    }
    const double result = std::strtod(text.c_str(), nullptr);
    return value < 0 ? -result : result;
}

long long toCents(double yuan)
{
    return std::llround(roundHalfAwayFromZero(yuan, 2) * 100.0);
}

bool moneyEqual(double a, double b)
{
    // A little slack so that 0.01 apart, after double arithmetic, still counts as equal.
    return std::fabs(a - b) <= kMoneyEpsilon + 1e-9;
}

QString withoutTrailingZeros(QString decimalText)
{
    if (!decimalText.contains(QLatin1Char('.')))
        return decimalText;
    while (decimalText.endsWith(QLatin1Char('0')))
        decimalText.chop(1);
    if (decimalText.endsWith(QLatin1Char('.')))
        decimalText.chop(1);
    if (decimalText == QLatin1String("-0"))
        decimalText = QStringLiteral("0");
    return decimalText;
}
