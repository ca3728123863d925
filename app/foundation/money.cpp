#include "money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

} // namespace

double roundHalfAwayFromZero(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0 || decimals > 15)
        return value;
    if (std::fabs(value) >= 1e15)
        return value;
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
