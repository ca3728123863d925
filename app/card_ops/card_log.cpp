/*
 * Makes a copy of a JSON value fit for the debug log by walking it recursively and deciding by key
 * name what is dropped, masked or kept. The input is left unchanged.
 */
#include "card_ops/card_log.h"

#include "server/login_diagnostics.h"

#include <array>
#include <string_view>

namespace {

bool isSecretKey(std::string_view key)
{
    // Keys are compared whole, so "promo_code" stays in the log while "code" does not.
    static constexpr std::array<std::string_view, 6> secrets{"password", "vcode", "code", "sms_code", "pay_password",
                                                             "new_password"};
    for (std::string_view secret : secrets)
        if (key == secret)
            return true;
    return false;
}

bool isPhoneKey(std::string_view key) { return key == "phone" || key == "client_phone" || key == "mobile"; }

} // namespace

Json logSafeJson(const Json &value)
{
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json &item : value)
            list.push_back(logSafeJson(item));
        return list;
    }
    if (!value.is_object())
        return value;
    Json map = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        // The entry is left out together with its key and anything nested in it, whatever the type
        // of its value.
        if (isSecretKey(it.key()))
            continue;
        // maskPhone needs text; a value of another type under a phone key takes the recursive path
        // like any other entry.
        if (isPhoneKey(it.key()) && it.value().is_string())
            map[it.key()] = maskPhone(QString::fromStdString(it.value().get<std::string>())).toStdString();
        else
            map[it.key()] = logSafeJson(it.value());
    }
    return map;
}

QString logSafeText(const Json &value) { return QString::fromStdString(logSafeJson(value).dump()); }
