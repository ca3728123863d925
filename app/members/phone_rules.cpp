/*
 * Tells phone numbers by their length and digits, with a wider length range for foreign shops.
 */
#include "members/phone_rules.h"

namespace {

// Full-width digits fail; empty text passes, so callers check the length too.
bool allAsciiDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

bool isPhoneNumber(const QString &text, bool foreignShop)
{
    if (!foreignShop)
        return text.size() == 11 && allAsciiDigits(text);
    const QStringView digits = text.startsWith(QLatin1Char('+')) ? QStringView(text).mid(1) : QStringView(text);
    return digits.size() >= 6 && digits.size() <= 15 && allAsciiDigits(digits);
}
