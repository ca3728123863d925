#include "customer_display/display_rules.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

QString textOf(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    if (v.is_number())
        return QString::number(v.get<double>());
    if (v.is_boolean())
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromStdString(v.dump());
}

const Json *get(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString trimmedOf(const Json &object, const char *key)
{
    const Json *v = get(object, key);
    return v ? textOf(*v).trimmed() : QString();
}

} // namespace

DisplayScreen displayScreenFor(const Json &data)
{
    const Json *type = get(data, "type");
    if (type && *type == "password")
        return DisplayScreen::Password;
    if (type && *type == "collect") {
        const Json *card = get(data, "selectedCard");
        if (card && card->is_object())
            return DisplayScreen::Intake;
    }
    return DisplayScreen::Welcome;
}

Json displayBrandMap(const Json &data)
{
    const Json *brand = get(data, "current_brand");
    return brand && brand->is_object() ? *brand : Json::object();
}

Json displayShopOf(const Json &data)
{
    const Json *shop = get(data, "current_shop");
    if (!shop || shop->is_null())
        shop = get(data, "shop");
    return shop && shop->is_object() ? *shop : Json::object();
}

QString brandTitle(const Json &brand, const Json &shop)
{
    const QString name = trimmedOf(brand, "name");
    if (!name.isEmpty())
        return name;
    const QString shopName = trimmedOf(shop, "name");
    if (shopName.contains(QStringLiteral("霁禾")))
        return QStringLiteral("霁禾洗衣");
    if (shopName.contains(QStringLiteral("Qiv")))
        return QStringLiteral("Qiv国际洗衣");
    return QStringLiteral("欢迎光临");
}

QString brandSlogan(const Json &brand, const Json &shop)
{
    const QString slogan = trimmedOf(brand, "slogan");
    if (!slogan.isEmpty())
        return slogan;
    if (trimmedOf(shop, "name").contains(QStringLiteral("霁禾")))
        return QStringLiteral("专业洗护 用心服务");
    return QStringLiteral("感谢您的光临");
}

std::optional<QRectF> parseWindowRect(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    for (const char *key : {"x", "y", "width", "height"}) {
        if (!get(value, key) || !get(value, key)->is_number())
            return std::nullopt;
    }
    const double width = value["width"].get<double>();
    const double height = value["height"].get<double>();
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    return QRectF(value["x"].get<double>(), value["y"].get<double>(), width, height);
}

QString passwordCardLine(const Json &data)
{
    const Json *card = get(data, "card");
    const Json *cardName = get(data, "card_name");
    const bool hasCard = card && !card->is_null();
    const bool hasName = cardName && !cardName->is_null();
    if (!hasCard && !hasName)
        return {};
    return QStringLiteral("正在办理: ") + textOf(hasName ? *cardName : *card);
}

QString passwordRemarkLine(const Json &data)
{
    if (passwordCardLine(data).isEmpty())
        return {};
    const Json *remark = get(data, "remark");
    if (!remark || remark->is_null())
        return {};
    const QString text = textOf(*remark);
    if (text.isEmpty())
        return {};
    return QStringLiteral("(") + text + QStringLiteral(")");
}

double cardNumber(const Json &card, const char *key, double fallback)
{
    const Json *v = get(card, key);
    if (!v)
        return fallback;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v->get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return fallback;
}

double cardBonus(const Json &card)
{
    const Json *bonus = get(card, "bonus_funds");
    return cardNumber(card, bonus && !bonus->is_null() ? "bonus_funds" : "gift_funds", 0);
}

QString cardTypeName(const Json &card)
{
    for (const char *key : {"name", "type"}) {
        const Json *v = get(card, key);
        if (v && !v->is_null() && !textOf(*v).isEmpty())
            return textOf(*v);
    }
    return QStringLiteral("标准卡");
}

bool isPremiumCard(const QString &typeName)
{
    return typeName.contains(QStringLiteral("VIP")) || typeName.contains(QStringLiteral("金卡"))
        || typeName.contains(QStringLiteral("钻"));
}

QString discountTagText(const Json &card)
{
    double d = std::clamp(cardNumber(card, "discount", 1), 0.0, 1.0);
    d = std::round(d * 1000) / 1000 * 10;
    QString text = QString::number(d, 'f', 2);
    while (text.contains(u'.') && text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text + QStringLiteral("折");
}

bool hasGroupCard(const Json &card)
{
    const Json *org = get(card, "organization_id");
    return org && !org->is_null() && !(org->is_string() && org->get<std::string>().empty());
}

QString groupCardSummary(const Json &card)
{
    const Json *org = get(card, "organization");
    if (!org || !org->is_object())
        return QStringLiteral("团单卡");
    QStringList parts;
    const QString name = trimmedOf(*org, "name");
    if (!name.isEmpty())
        parts << name;
    if (const Json *mode = get(*org, "billing_mode"); mode && *mode == "org_account") {
        const Json *funds = get(*org, "funds");
        const double value = funds && funds->is_number() ? funds->get<double>() : 0;
        parts << QStringLiteral("账户余额 ¥") + QString::number(value, 'f', 2);
    }
    if (const Json *quota = get(card, "quota_amount"); quota && quota->is_number() && quota->get<double>() > 0) {
        const Json *period = get(card, "quota_period");
        parts << QStringLiteral("限额 ¥") + QString::number(quota->get<double>(), 'f', 2) + QStringLiteral("/")
                     + (period && *period == "monthly" ? QStringLiteral("月") : QStringLiteral("年"));
    }
    return QStringLiteral("团单 · ") + parts.join(QStringLiteral(" · "));
}

QString lineText(const Json &line, const char *key)
{
    const Json *v = get(line, key);
    return v ? textOf(*v) : QString();
}

double lineAmount(const Json &line, const char *key)
{
    const Json *v = get(line, key);
    return v && v->is_number() ? v->get<double>() : 0.0;
}

qint64 lineQuantity(const Json &line)
{
    const Json *v = get(line, "quantity");
    if (!v || !v->is_number())
        return 1;
    return v->is_number_integer() ? v->get<qint64>() : static_cast<qint64>(v->get<double>());
}

QString lineDetailText(const Json &line)
{
    QStringList parts;
    const std::pair<const char *, QString> fields[] = {
        {"details", QStringLiteral("细节:")}, {"parts", QStringLiteral("配件:")}, {"effects", QStringLiteral("效果:")}};
    for (const auto &[key, label] : fields) {
        const QString value = lineText(line, key);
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
            const qint64 quantity = lineQuantity(line);
            t.pieces += quantity;
            t.total += lineAmount(line, "tagAmount");
            t.discounts += lineAmount(line, "discount");
            const Json *free = get(line, "is_free_times");
            if (free && free->is_boolean() && free->get<bool>())
                t.uses += quantity;
        }
    }
    t.cardMoney = cardNumber(card, "funds", 0) + cardBonus(card);
    t.payable = t.total - t.discounts;
    t.cardDeduction = std::min(t.payable, t.cardMoney);
    t.cash = t.payable > t.cardMoney ? t.payable - t.cardMoney : 0;
    return t;
}
