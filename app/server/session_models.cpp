#include "server/session_models.h"

#include "core/strict_json.h"
#include "server/format_error.h"

namespace strict_json {

namespace {
json_field::Failure wrongType(const char *key, const char *expected)
{
    return [key, expected](const Json &value) {
        throw FormatError(std::string("\"") + key + "\" must be " + expected + ", got "
                          + value.type_name());
    };
}
} // namespace

const Json *field(const Json &object, const char *key)
{
    return json_field::find(object, key);
}

QString text(const Json &object, const char *key, const QString &fallback)
{
    return optionalText(object, key).value_or(fallback);
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    return json_field::text(object, key, wrongType(key, "a string"));
}

bool flag(const Json &object, const char *key, bool fallback)
{
    return json_field::flag(object, key, wrongType(key, "a boolean")).value_or(fallback);
}

qint64 integer(const Json &object, const char *key, qint64 fallback)
{
    const auto outOfRange = [key](const Json &) {
        throw FormatError(std::string("\"") + key + "\" is out of range");
    };
    return json_field::wholeNumber(object, key, wrongType(key, "a number"), outOfRange)
        .value_or(fallback);
}

void requireObject(const Json &json, const char *what)
{
    if (!json.is_object())
        throw FormatError(std::string(what) + " must be an object, got " + json.type_name());
}

} // namespace strict_json

using namespace strict_json;

QString isoTimeText(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIsoTime(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

User User::fromJson(const Json &json)
{
    requireObject(json, "user");
    User u;
    u.id = text(json, "id");
    u.phone = text(json, "phone");
    u.name = text(json, "name");
    u.role = text(json, "role");
    u.brandCode = text(json, "brand_code");
    return u;
}

Shop Shop::fromJson(const Json &json)
{
    requireObject(json, "shop");
    Shop s;
    s.id = text(json, "id");
    s.name = text(json, "name");
    s.code = text(json, "code");
    s.status = text(json, "status");
    s.address = optionalText(json, "address");
    s.shopClass = optionalText(json, "class");
    if (const auto valid = optionalText(json, "valid_to"))
        s.validTo = parseIsoTime(*valid);
    s.remoted = flag(json, "remoted", false);
    s.allowFixedPrice = flag(json, "allow_fixed_price", false);
    s.forbidBelowGuide = flag(json, "forbid_below_guide", false);
    s.selfModCard = flag(json, "self_mod_card", false);
    s.smsVerified = flag(json, "sms_verified", true);
    s.allowMixedCredit = flag(json, "allow_mixed_credit", false);
    s.allowOnceDiscount = flag(json, "allow_once_discount", false);
    s.allowTransferBelowMin = flag(json, "allow_transfer_below_min", false);
    s.allowBonusOnlyCharge = flag(json, "allow_bonus_only_charge", false);
    s.printBrandInfo = flag(json, "print_brand_info", true);
    s.isForeign = flag(json, "is_foreign", false);
    s.customProductsAmount = integer(json, "custom_products_amount", 100);
    s.receiptTitle = optionalText(json, "receipt_title");
    s.brandName = optionalText(json, "brand_name");
    s.contactPhone = optionalText(json, "contact_phone");
    s.uploadsLimitBytes = integer(json, "uploads_limit_bytes", 0);
    s.uploadsUsedBytes = integer(json, "uploads_used_bytes", 0);
    if (const Json *settings = field(json, "shop_settings"); settings && settings->is_object())
        s.shopSettings = *settings;
    return s;
}

Json Shop::toJson() const
{
    auto optText = [](const std::optional<QString> &v) -> Json {
        return v ? Json(v->toStdString()) : Json(nullptr);
    };
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["code"] = code.toStdString();
    j["status"] = status.toStdString();
    j["address"] = optText(address);
    j["class"] = optText(shopClass);
    j["valid_to"] = validTo ? Json(isoTimeText(*validTo).toStdString()) : Json(nullptr);
    j["remoted"] = remoted;
    j["allow_fixed_price"] = allowFixedPrice;
    j["forbid_below_guide"] = forbidBelowGuide;
    j["self_mod_card"] = selfModCard;
    j["sms_verified"] = smsVerified;
    j["allow_mixed_credit"] = allowMixedCredit;
    j["allow_once_discount"] = allowOnceDiscount;
    j["allow_transfer_below_min"] = allowTransferBelowMin;
    j["allow_bonus_only_charge"] = allowBonusOnlyCharge;
    j["print_brand_info"] = printBrandInfo;
    j["is_foreign"] = isForeign;
    j["custom_products_amount"] = customProductsAmount;
    j["receipt_title"] = optText(receiptTitle);
    j["brand_name"] = optText(brandName);
    j["contact_phone"] = optText(contactPhone);
    j["uploads_limit_bytes"] = uploadsLimitBytes;
    j["uploads_used_bytes"] = uploadsUsedBytes;
    if (shopSettings)
        j["shop_settings"] = *shopSettings;
    return j;
}

LoginResult LoginResult::fromJson(const Json &json)
{
    requireObject(json, "login result");
    LoginResult r;
    const auto access = optionalText(json, "access_token");
    const auto refresh = optionalText(json, "refresh_token");
    if (!access)
        throw FormatError("\"access_token\" is required");
    if (!refresh)
        throw FormatError("\"refresh_token\" is required");
    r.accessToken = *access;
    r.refreshToken = *refresh;
    r.tokenVersion = integer(json, "token_version", 0);
    const Json *user = field(json, "user");
    r.user = User::fromJson(user ? *user : Json::object());
    if (const Json *shops = json_field::list(json, "shops", wrongType("shops", "an array"))) {
        for (const Json &shop : *shops)
            r.shops.append(Shop::fromJson(shop));
    }
    return r;
}

LoginResult LoginResult::withCurrentShop(std::optional<Shop> shop) const
{
    LoginResult r = *this;
    r.currentShop = std::move(shop);
    return r;
}
