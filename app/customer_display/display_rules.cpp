/*
 * Turns the loosely typed display data into ready texts, numbers and a screen choice, using free
 * functions that keep no state. displayScreenFor picks the screen; the brand helpers feed the
 * welcome lines, the password helpers the prompt, and the card helpers with collectTotals the
 * intake panel. Missing or wrongly typed input mostly ends in a default text, an empty map or an
 * empty optional. Where two keys can supply a value, the order in which they are tried decides the
 * result.
 */
#include "customer_display/display_rules.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/money.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

DisplayScreen displayScreenFor(const Json &data)
{
    const Json *type = fieldAt(data, "type");
    if (type && *type == "password")
        return DisplayScreen::Password;
    // A "collect" without a card object falls through to the welcome screen, as does a missing or
    // unknown type.
    if (type && *type == "collect") {
        const Json *card = fieldAt(data, "selectedCard");
        if (card && card->is_object())
            return DisplayScreen::Intake;
    }
    return DisplayScreen::Welcome;
}

Json displayBrandMap(const Json &data)
{
    const Json *brand = fieldAt(data, "current_brand");
    return brand && brand->is_object() ? *brand : Json::object();
}

Json displayShopOf(const Json &data)
{
    const Json *shop = fieldAt(data, "current_shop");
    // The older key is tried only when "current_shop" is not found; a "current_shop" that is not a
    // map gives an empty map, even if "shop" holds a good one.
    if (!shop)
        shop = fieldAt(data, "shop");
    return shop && shop->is_object() ? *shop : Json::object();
}

QString brandTitle(const Json &brand, const Json &shop)
{
    // Trimming first makes a name of blanks count as missing, so the shop name gets its turn. The
    // brand words are then searched anywhere in the shop name, and the general welcome is the last
    // resort.
    const QString name = textAt(brand, "name").trimmed();
    if (!name.isEmpty())
        return name;
    const QString shopName = textAt(shop, "name").trimmed();
    if (shopName.contains(QStringLiteral("霁禾")))
        return QStringLiteral("霁禾洗衣");
    if (shopName.contains(QStringLiteral("Qiv")))
        return QStringLiteral("Qiv国际洗衣");
    return QStringLiteral("欢迎光临");
}

QString brandSlogan(const Json &brand, const Json &shop)
{
    const QString slogan = textAt(brand, "slogan").trimmed();
    if (!slogan.isEmpty())
        return slogan;
    // Just one of the two brand words known to brandTitle has its own slogan here; shops of the
    // other get the general thanks.
    if (textAt(shop, "name").trimmed().contains(QStringLiteral("霁禾")))
        return QStringLiteral("专业洗护 用心服务");
    return QStringLiteral("感谢您的光临");
}

std::optional<QRectF> parseWindowRect(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    for (const char *key : {"x", "y", "width", "height"}) {
        // Proves all four keys present and numeric, which the unchecked value[...] reads below
        // rely on.
        if (!fieldAt(value, key) || !fieldAt(value, key)->is_number())
            return std::nullopt;
    }
    const double width = value["width"].get<double>();
    const double height = value["height"].get<double>();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes. x
    // and y have no range check, so a negative position is accepted.
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    return QRectF(value["x"].get<double>(), value["y"].get<double>(), width, height);
}

QString passwordCardLine(const Json &data)
{
    const Json *shown = fieldAt(data, "card_name");
    if (!shown)
        shown = fieldAt(data, "card");
    if (!shown)
        return {};
    return QStringLiteral("正在办理: ") + jsonTextForm(*shown);
}

QString passwordRemarkLine(const Json &data)
{
    // The fixed prefix makes the card line non-empty whenever a card field is found, so this ties
    // the remark to the presence of "card_name" or "card", not to their content.
    if (passwordCardLine(data).isEmpty())
        return {};
    const QString text = textAt(data, "remark");
    if (text.isEmpty())
        return {};
    return QStringLiteral("(") + text + QStringLiteral(")");
}

double cardBonus(const Json &card)
{
    // Presence decides, not value: a "bonus_funds" of 0 hides a "gift_funds" of 50.
    return numberAt(card, fieldAt(card, "bonus_funds") ? "bonus_funds" : "gift_funds");
}

QString cardTypeName(const Json &card)
{
    for (const char *key : {"name", "type"}) {
        const QString text = textAt(card, key);
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("标准卡");
}

bool isPremiumCard(const QString &typeName)
{
    // The match is case-sensitive and works on substrings, so "VIP卡" is premium and "vip卡" is not.
    return typeName.contains(QStringLiteral("VIP")) || typeName.contains(QStringLiteral("金卡"))
        || typeName.contains(QStringLiteral("钻"));
}

QString discountTagText(const Json &card)
{
    double d = std::clamp(numberAt(card, "discount", 1), 0.0, 1.0);
    // Rounding to thousandths before scaling to tenths leaves at most two decimals: 0.8567 becomes
    // 0.857, then 8.57. A discount of 0.85 gives "8.5折".
    d = std::round(d * 1000) / 1000 * 10;
    return withoutTrailingZeros(QString::number(d, 'f', 2)) + QStringLiteral("折");
}

bool hasGroupCard(const Json &card)
{
    const Json *org = fieldAt(card, "organization_id");
    return org && !(org->is_string() && org->get<std::string>().empty());
}

QString groupCardSummary(const Json &card)
{
    // hasGroupCard looks at "organization_id", this at the "organization" map, so a card can have
    // the id without the details; it then gets the plain label.
    const Json *org = fieldAt(card, "organization");
    if (!org || !org->is_object())
        return QStringLiteral("团单卡");
    QStringList parts;
    const QString name = textAt(*org, "name").trimmed();
    if (!name.isEmpty())
        parts << name;
    if (const Json *mode = fieldAt(*org, "billing_mode"); mode && *mode == "org_account") {
        parts << QStringLiteral("账户余额 ¥") + QString::number(jsonNumberAt(*org, "funds"), 'f', 2);
    }
    if (const double quota = jsonNumberAt(card, "quota_amount"); quota > 0) {
        const Json *period = fieldAt(card, "quota_period");
        // A period other than "monthly", a missing one included, is shown as yearly. A monthly
        // quota of 500 gives "限额 ¥500.00/月".
        parts << QStringLiteral("限额 ¥") + QString::number(quota, 'f', 2) + QStringLiteral("/")
                     + (period && *period == "monthly" ? QStringLiteral("月") : QStringLiteral("年"));
    }
    return QStringLiteral("团单 · ") + parts.join(QStringLiteral(" · "));
}

QString lineDetailText(const Json &line)
{
    QStringList parts;
    const std::pair<const char *, QString> fields[] = {
        {"details", QStringLiteral("细节:")}, {"parts", QStringLiteral("配件:")}, {"effects", QStringLiteral("效果:")}};
    for (const auto &[key, label] : fields) {
        const QString value = textAt(line, key);
        if (!value.isEmpty())
            parts << label + value;
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(" | "));
}

CollectTotals collectTotals(const Json &items, const Json &card)
{
    CollectTotals t;
    if (items.is_array()) {
        for (const Json &line : items) {
            if (!line.is_object())
                continue;
            const qint64 quantity = jsonWholeAt(line, "quantity", 1);
            t.pieces += quantity;
            // Amount and discount are added once per line and not multiplied by the quantity,
            // which counts only towards pieces and uses.
            t.total += jsonNumberAt(line, "tagAmount");
            t.discounts += jsonNumberAt(line, "discount");
            if (flagAt(line, "is_free_times"))
                t.uses += quantity;
        }
    }
    t.cardMoney = numberAt(card, "funds") + cardBonus(card);
    t.payable = t.total - t.discounts;
    // Deduction and cash add up to payable. With a total of 120, discounts of 20 and card money of
    // 80, payable is 100, the card covers 80 and 20 is left as cash.
    t.cardDeduction = std::min(t.payable, t.cardMoney);
    t.cash = t.payable > t.cardMoney ? t.payable - t.cardMoney : 0;
    return t;
}
