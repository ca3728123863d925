/*
 * Converts the login answer, the user and the shops from JSON, and shops back to JSON, through one
 * field table per record. The fromJson() and toJson() methods only hand the table to json_record,
 * with raiseSessionFormatError() as the table's way to report a problem; a shop's validTo goes
 * through a hook built on parseIsoTime() and isoTimeText().
 */
#include "server/session_models.h"

#include "core/json_record.h"
#include "server/format_error.h"

void raiseSessionFormatError(const json_record::Problem &p)
{
    using json_record::Fault;
    using json_record::Kind;
    // Reported by record name, since no key is involved. p.found has to be set here, whereas the
    // type message at the end also copes with null.
    if (p.fault == Fault::notAnObject)
        throw FormatError(std::string(p.record) + " must be an object, got " + p.found->type_name());
    const std::string key = std::string("\"") + p.key + "\"";
    if (p.fault == Fault::missing)
        throw FormatError(key + " is required");
    if (p.fault == Fault::outOfRange)
        throw FormatError(key + " is out of range");
    const char *expected = "a value";
    switch (p.kind) {
    case Kind::text: expected = "a string"; break;
    case Kind::flag: expected = "a boolean"; break;
    // The three number kinds share one wording, so the message does not tell whether a whole
    // number was wanted.
    case Kind::real:
    case Kind::integer:
    case Kind::whole: expected = "a number"; break;
    case Kind::list:
    case Kind::records: expected = "an array"; break;
    default: break;
    }
    throw FormatError(key + " must be " + expected + ", got "
                      + (p.found ? p.found->type_name() : "null"));
}

QString isoTimeText(const QDateTime &time)
{
    // The conversion has to come before the "Z" is appended, because the format writes no offset:
    // 12:30 at +08:00 becomes 04:30:00.000Z.
    const QDateTime utc = time.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIsoTime(const QString &text)
{
    // Tries the form with milliseconds first, then the plain one. Qt takes text without an offset
    // as local time, so its UTC value depends on the machine's time zone.
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

namespace {

using namespace json_record;

// A time the server writes as ISO 8601 text; one that does not parse reads as none.
void readValidTo(const Value &in, Shop &s)
{
    if (const auto text = in.text())
        s.validTo = parseIsoTime(*text);
}

Json writeValidTo(const Shop &s)
{
    // A set time is written in a form that parseIsoTime() reads back to the same millisecond; an
    // unset one becomes null.
    return s.validTo ? Json(isoTimeText(*s.validTo).toStdString()) : Json();
}

const Table<User> userTable{"user", raiseSessionFormatError, {
    text("id", &User::id),
    text("phone", &User::phone),
    text("name", &User::name),
    text("role", &User::role),
    text("brand_code", &User::brandCode),
}};

// Serves both reading and writing, so a key added or renamed here changes toJson() as well, and
// JSON written under an old key name is no longer picked up.
const Table<Shop> shopTable{"shop", raiseSessionFormatError, {
    text("id", &Shop::id),
    text("name", &Shop::name),
    text("code", &Shop::code),
    text("status", &Shop::status),
    text("address", &Shop::address),
    text("class", &Shop::shopClass),
    hook("valid_to", readValidTo, writeValidTo),
    flag("remoted", &Shop::remoted),
    flag("allow_fixed_price", &Shop::allowFixedPrice),
    flag("forbid_below_guide", &Shop::forbidBelowGuide),
    flag("self_mod_card", &Shop::selfModCard),
    flag("sms_verified", &Shop::smsVerified),
    flag("allow_mixed_credit", &Shop::allowMixedCredit),
    flag("allow_once_discount", &Shop::allowOnceDiscount),
    flag("allow_transfer_below_min", &Shop::allowTransferBelowMin),
    flag("allow_bonus_only_charge", &Shop::allowBonusOnlyCharge),
    flag("print_brand_info", &Shop::printBrandInfo),
    flag("is_foreign", &Shop::isForeign),
    whole("custom_products_amount", &Shop::customProductsAmount),
    text("receipt_title", &Shop::receiptTitle),
    text("brand_name", &Shop::brandName),
    text("contact_phone", &Shop::contactPhone),
    whole("uploads_limit_bytes", &Shop::uploadsLimitBytes),
    whole("uploads_used_bytes", &Shop::uploadsUsedBytes),
    object("shop_settings", &Shop::shopSettings, omitWhenEmpty),
}};

// "current_shop" is never read: the session sets it for the shop entered.
const Table<LoginResult> loginResultTable{"login result", raiseSessionFormatError, {
    text("access_token", &LoginResult::accessToken, required),
    text("refresh_token", &LoginResult::refreshToken, required),
    whole("token_version", &LoginResult::tokenVersion),
    record("user", &LoginResult::user),
    records("shops", &LoginResult::shops),
}};

} // namespace

User User::fromJson(const Json &json)
{
    return json_record::read(userTable, json);
}

Shop Shop::fromJson(const Json &json)
{
    return json_record::read(shopTable, json);
}

Json Shop::toJson() const
{
    return json_record::write(shopTable, *this);
}

LoginResult LoginResult::fromJson(const Json &json)
{
    return json_record::read(loginResultTable, json);
}

LoginResult LoginResult::withCurrentShop(std::optional<Shop> shop) const
{
    // Works on a copy, so the receiver is unchanged; passing no shop clears currentShop in the
    // copy.
    LoginResult r = *this;
    r.currentShop = std::move(shop);
    return r;
}
