#include "campaigns/campaign_records.h"

#include "core/json_fields.h"
#include "core/json_record.h"
#include "core/lenient_json.h"
#include "server/format_error.h"

#include <cmath>
#include <limits>

namespace {

using namespace json_record;

// The reading rules of the campaign records, one hook per kind; none of them fails, and absent or
// null keeps the member's initial value.
template <class R, QString R::*M>
void readText(const Value &in, R &r)
{
    if (const Json *v = fieldAt(in.object(), in.key()))
        r.*M = jsonTextForm(*v);
}

template <class R, bool R::*M>
void readTrueOnly(const Value &in, R &r)
{
    r.*M = flagAt(in.object(), in.key());
}

template <class R, double R::*M>
void readNumber(const Value &in, R &r)
{
    r.*M = jsonNumberAt(in.object(), in.key());
}

template <class R, int R::*M>
void readWhole(const Value &in, R &r)
{
    r.*M = toIntOrZero(valueAt(in.object(), in.key()));
}

// Every element's text form, null ones as the empty text; anything but a list reads empty.
template <class R, QStringList R::*M>
void readTexts(const Value &in, R &r)
{
    QStringList out;
    if (const Json *v = fieldAt(in.object(), in.key()); v && v->is_array())
        for (const Json &element : *v)
            out << jsonTextForm(element);
    r.*M = out;
}

template <class R, std::optional<QDateTime> R::*M>
void readDate(const Value &in, R &r)
{
    r.*M = parseDateOrNull(valueAt(in.object(), in.key()));
}

// A list that must hold objects: anything but a list reads empty, a list with another element fails.
template <class E>
std::vector<E> objectsAt(const Json &object, const char *key, const char *record)
{
    std::vector<E> out;
    const Json *v = fieldAt(object, key);
    if (!v || !v->is_array())
        return out;
    for (const Json &element : *v) {
        if (!element.is_object())
            throw FormatError(std::string(record) + ": \"" + key + "\" must hold objects, got " + element.type_name());
        out.push_back(E::fromJson(element));
    }
    return out;
}

void readRules(const Value &in, Campaign &r) { r.rules = objectsAt<CampaignRule>(in.object(), in.key(), "Campaign"); }

using C = Campaign;
const Table<C> campaignTable{"Campaign", raiseCampaignFormatError, {
    hook<C>("id", readText<C, &C::id>, nullptr, readOnly),
    hook<C>("name", readText<C, &C::name>, nullptr, readOnly),
    hook<C>("status", readText<C, &C::status>, nullptr, readOnly),
    hook<C>("brand_code", readText<C, &C::brandCode>, nullptr, readOnly),
    hook<C>("brand_codes", readTexts<C, &C::brandCodes>, nullptr, readOnly),
    hook<C>("owner_shop_id", readText<C, &C::ownerShopId>, nullptr, readOnly),
    hook<C>("start_time", readDate<C, &C::startTime>, nullptr, readOnly),
    hook<C>("end_time", readDate<C, &C::endTime>, nullptr, readOnly),
    hook<C>("customer_scope", readText<C, &C::customerScope>, nullptr, readOnly),
    hook<C>("card_types", readTexts<C, &C::cardTypes>, nullptr, readOnly),
    hook<C>("usage_limit", readText<C, &C::usageLimit>, nullptr, readOnly),
    hook<C>("allow_stack_with_card_discount", readTrueOnly<C, &C::allowStackWithCardDiscount>, nullptr, readOnly),
    hook<C>("scope_mode", readText<C, &C::scopeMode>, nullptr, readOnly),
    hook<C>("shop_ids", readTexts<C, &C::shopIds>, nullptr, readOnly),
    hook<C>("shop_classes", readTexts<C, &C::shopClasses>, nullptr, readOnly),
    hook<C>("shop_default_enabled", readTrueOnly<C, &C::shopDefaultEnabled>, nullptr, readOnly),
    hook<C>("shop_enabled", readTrueOnly<C, &C::shopEnabled>, nullptr, readOnly),
    hook<C>("has_usage", readTrueOnly<C, &C::hasUsage>, nullptr, readOnly),
    hook<C>("categories", readTexts<C, &C::categories>, nullptr, readOnly),
    hook<C>("product_ids", readTexts<C, &C::productIds>, nullptr, readOnly),
    hook<C>("remark", readText<C, &C::remark>, nullptr, readOnly),
    hook<C>("created_by_name", readText<C, &C::createdByName>, nullptr, readOnly),
    hook<C>("rules", readRules, nullptr, readOnly),
}};

using Ru = CampaignRule;
const Table<Ru> ruleTable{"CampaignRule", raiseCampaignFormatError, {
    hook<Ru>("id", readText<Ru, &Ru::id>, nullptr, readOnly),
    hook<Ru>("rule_type", readText<Ru, &Ru::ruleType>, nullptr, readOnly),
    hook<Ru>("label", readText<Ru, &Ru::label>, nullptr, readOnly),
    hook<Ru>("categories", readTexts<Ru, &Ru::categories>, nullptr, readOnly),
    hook<Ru>("product_ids", readTexts<Ru, &Ru::productIds>, nullptr, readOnly),
    hook<Ru>("unit", readText<Ru, &Ru::unit>, nullptr, readOnly),
    hook<Ru>("bundle_count", readWhole<Ru, &Ru::bundleCount>, nullptr, readOnly),
    hook<Ru>("unit_price", readNumber<Ru, &Ru::unitPrice>, nullptr, readOnly),
    hook<Ru>("threshold", readNumber<Ru, &Ru::threshold>, nullptr, readOnly),
    hook<Ru>("reduction", readNumber<Ru, &Ru::reduction>, nullptr, readOnly),
    hook<Ru>("discount_rate", readNumber<Ru, &Ru::discountRate>, nullptr, readOnly),
    hook<Ru>("sort", readWhole<Ru, &Ru::sort>, nullptr, readOnly),
}};

using P = CampaignProductOption;
const Table<P> productTable{"CampaignProductOption", raiseCampaignFormatError, {
    hook<P>("value", readText<P, &P::value>, nullptr, readOnly),
    hook<P>("label", readText<P, &P::label>, nullptr, readOnly),
    hook<P>("category", readText<P, &P::category>, nullptr, readOnly),
    hook<P>("stuff", readText<P, &P::stuff>, nullptr, readOnly),
}};

using SR = CampaignStatsRow;
const Table<SR> statsRowTable{"CampaignStatsRow", raiseCampaignFormatError, {
    hook<SR>("campaign_name", readText<SR, &SR::campaignName>, nullptr, readOnly),
    hook<SR>("is_new_client", readTrueOnly<SR, &SR::isNewClient>, nullptr, readOnly),
    hook<SR>("is_san", readTrueOnly<SR, &SR::isSan>, nullptr, readOnly),
    hook<SR>("uses", readWhole<SR, &SR::uses>, nullptr, readOnly),
    hook<SR>("discount_total", readNumber<SR, &SR::discountTotal>, nullptr, readOnly),
}};

using UR = CampaignUsageRow;
const Table<UR> usageRowTable{"CampaignUsageRow", raiseCampaignFormatError, {
    hook<UR>("used_at", readDate<UR, &UR::usedAt>, nullptr, readOnly),
    hook<UR>("order_id", readText<UR, &UR::orderId>, nullptr, readOnly),
    hook<UR>("order_number", readText<UR, &UR::orderNumber>, nullptr, readOnly),
    hook<UR>("order_total", readNumber<UR, &UR::orderTotal>, nullptr, readOnly),
    hook<UR>("order_amount", readNumber<UR, &UR::orderAmount>, nullptr, readOnly),
    hook<UR>("discount", readNumber<UR, &UR::discount>, nullptr, readOnly),
    hook<UR>("hit_label", readText<UR, &UR::hitLabel>, nullptr, readOnly),
    hook<UR>("client_name", readText<UR, &UR::clientName>, nullptr, readOnly),
    hook<UR>("client_phone", readText<UR, &UR::clientPhone>, nullptr, readOnly),
    hook<UR>("is_new_client", readTrueOnly<UR, &UR::isNewClient>, nullptr, readOnly),
    hook<UR>("is_san", readTrueOnly<UR, &UR::isSan>, nullptr, readOnly),
}};

// A report page: its rows (a list of objects, an empty list for anything else) and its totals.
template <class Page, class Row>
Page readReportPage(const Json &json, const Table<Row> &table)
{
    Page out;
    if (const Json *rows = fieldAt(json, "rows"); rows && rows->is_array())
        for (const Json &element : *rows)
            out.rows.push_back(read(table, element));
    out.total = toIntOrZero(valueAt(json, "total"));
    out.uses = toIntOrZero(valueAt(json, "uses"));
    out.discountTotal = jsonNumberAt(json, "discount_total");
    out.page = toIntOrZero(valueAt(json, "page"));
    out.pageSize = toIntOrZero(valueAt(json, "page_size"));
    return out;
}

QString joinedOr(const QStringList &values, const QString &separator) { return values.join(separator); }

} // namespace

void raiseCampaignFormatError(const json_record::Problem &p)
{
    using json_record::Fault;
    if (p.fault == Fault::notAnObject)
        throw FormatError(std::string(p.record) + " must be an object, got "
                          + (p.found ? p.found->type_name() : "null"));
    throw FormatError(std::string(p.record) + ": \"" + (p.key ? p.key : "") + "\" cannot be read");
}

int toIntOrZero(const Json &value)
{
    if (value.is_number_integer()) {
        const qint64 v = value.is_number_unsigned() ? static_cast<qint64>(std::min<quint64>(value.get<quint64>(), std::numeric_limits<qint64>::max()))
                                                     : value.get<qint64>();
        if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
            return 0;
        return static_cast<int>(v);
    }
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        if (!std::isfinite(v) || v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
            return 0;
        return static_cast<int>(v);
    }
    return 0;
}

std::optional<QDateTime> parseDateOrNull(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    QString text = jsonTextForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString formatYmd(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

CampaignRule CampaignRule::fromJson(const Json &json) { return read(ruleTable, json); }
Campaign Campaign::fromJson(const Json &json) { return read(campaignTable, json); }
CampaignProductOption CampaignProductOption::fromJson(const Json &json) { return read(productTable, json); }

CampaignCategoryOption CampaignCategoryOption::fromJson(const Json &json)
{
    if (!json.is_object())
        throw FormatError(std::string("CampaignCategoryOption must be an object, got ") + json.type_name());
    CampaignCategoryOption out;
    if (const Json *v = fieldAt(json, "value"))
        out.value = jsonTextForm(*v);
    for (CampaignCategoryOption &child : objectsAt<CampaignCategoryOption>(json, "children", "CampaignCategoryOption"))
        if (!child.value.isEmpty())
            out.children.push_back(std::move(child));
    return out;
}

CampaignStatsResult CampaignStatsResult::fromJson(const Json &json)
{
    return readReportPage<CampaignStatsResult>(json, statsRowTable);
}

CampaignUsageResult CampaignUsageResult::fromJson(const Json &json)
{
    CampaignUsageResult out = readReportPage<CampaignUsageResult>(json, usageRowTable);
    out.exportLimit = toIntOrZero(valueAt(json, "export_limit"));
    return out;
}

int reportPageCount(int total, int pageSize)
{
    if (pageSize <= 0)
        return 1;
    return static_cast<int>((static_cast<qint64>(total) + pageSize - 1) / pageSize);
}

bool isOwnCampaign(const Campaign &campaign, const QString &currentShopId)
{
    return !campaign.ownerShopId.isEmpty() && campaign.ownerShopId == currentShopId;
}

bool canDeleteCampaign(const Campaign &campaign, const QString &currentShopId)
{
    return isOwnCampaign(campaign, currentShopId) && !campaign.hasUsage;
}

bool isCampaignRunning(const Campaign &campaign, const QDateTime &now)
{
    if (campaign.status != QLatin1String("active"))
        return false;
    if (campaign.startTime && now < *campaign.startTime)
        return false;
    if (campaign.endTime && now > *campaign.endTime)
        return false;
    return true;
}

QString campaignStatusText(const QString &status)
{
    if (status == QLatin1String("draft"))
        return QStringLiteral("草稿");
    if (status == QLatin1String("active"))
        return QStringLiteral("进行中");
    if (status == QLatin1String("paused"))
        return QStringLiteral("已暂停");
    if (status == QLatin1String("ended"))
        return QStringLiteral("已结束");
    return status;
}

QString campaignTimeWindowText(const Campaign &campaign)
{
    if (!campaign.startTime || !campaign.endTime)
        return QStringLiteral("未设时间窗");
    return formatYmd(campaign.startTime->toLocalTime().date()) + QStringLiteral(" ~ ")
           + formatYmd(campaign.endTime->toLocalTime().date());
}

QString campaignShopScopeText(const Campaign &campaign)
{
    const QString &mode = campaign.scopeMode;
    QString scope;
    if (mode == QLatin1String("all"))
        scope = campaign.shopIds.isEmpty() ? QStringLiteral("全部门店") : QStringLiteral("指定门店");
    else if (mode == QLatin1String("specified"))
        scope = QStringLiteral("指定门店");
    else if (mode == QLatin1String("blacklist"))
        scope = QStringLiteral("排除门店");
    else
        return mode;
    if (campaign.shopClasses.isEmpty())
        return scope;
    const QString classes = joinedOr(campaign.shopClasses, QStringLiteral("/"));
    const QString limited = mode == QLatin1String("blacklist") ? classes + QStringLiteral("除外") : QStringLiteral("仅") + classes;
    return scope + QStringLiteral("（") + limited + QStringLiteral("）");
}

QString campaignConditionsText(const Campaign &campaign)
{
    QStringList items{campaignShopScopeText(campaign)};
    const QString &customers = campaign.customerScope;
    if (customers == QLatin1String("any"))
        items << QStringLiteral("所有客户");
    else if (customers == QLatin1String("new_client"))
        items << QStringLiteral("新客户");
    else if (customers == QLatin1String("existing_client"))
        items << QStringLiteral("老客户");
    else
        items << customers;
    const QString &limit = campaign.usageLimit;
    if (limit == QLatin1String("once_per_client"))
        items << QStringLiteral("每位客户限一次");
    else if (limit == QLatin1String("once_per_day"))
        items << QStringLiteral("每位客户每天一次");
    else if (limit == QLatin1String("unlimited"))
        items << QStringLiteral("不限次数");
    else
        items << limit;
    if (!campaign.cardTypes.isEmpty())
        items << campaign.cardTypes.join(QLatin1Char('/'));
    if (campaign.allowStackWithCardDiscount)
        items << QStringLiteral("可与卡折扣叠加");
    return items.join(QStringLiteral(" · "));
}

QString campaignShopOverrideNote(const Campaign &campaign)
{
    if (campaign.shopEnabled == campaign.shopDefaultEnabled)
        return {};
    return QStringLiteral("默认参与活动") + (campaign.shopDefaultEnabled ? QStringLiteral("（开）") : QStringLiteral("（关）"))
           + QStringLiteral("，本门店已单独") + (campaign.shopEnabled ? QStringLiteral("开启") : QStringLiteral("关闭"));
}

bool campaignMatchesKeyword(const Campaign &campaign, const QString &keyword)
{
    const QString k = keyword.trimmed();
    return k.isEmpty() || campaign.name.toLower().contains(k.toLower());
}

QString campaignProductSearchText(const CampaignProductOption &product)
{
    if (product.category.isEmpty())
        return product.label;
    QString text = product.label + QStringLiteral("（") + product.category;
    if (!product.stuff.isEmpty())
        text += QLatin1Char('/') + product.stuff;
    return text + QStringLiteral("）");
}

bool campaignProductMatches(const CampaignProductOption &product, const QStringList &selectedCategories, bool onlySelected,
                            const QString &search)
{
    if (onlySelected && !selectedCategories.isEmpty()
        && !selectedCategories.contains(product.category) && !selectedCategories.contains(product.stuff))
        return false;
    if (search.isEmpty())
        return true;
    // Cheap checks first: the search text is built only when the parts themselves do not match.
    if (product.label.contains(search))
        return true;
    if (product.category.isEmpty())
        return false;
    return campaignProductSearchText(product).contains(search);
}

QString sanitizeFileName(const QString &name)
{
    static const QString reserved = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        out += (reserved.contains(c) || c.category() == QChar::Other_Control) ? QLatin1Char('_') : c;
    out = out.trimmed();
    // A leading dot would hide the file, or make it a relative "." or ".." name.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    out = out.trimmed();
    constexpr int kMaxLength = 80;
    if (out.size() > kMaxLength) {
        int cut = kMaxLength;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
        out = out.trimmed();
    }
    return out;
}

QString campaignUsageFileName(const QString &campaignName, const QDate &today)
{
    return sanitizeFileName(campaignName) + QStringLiteral("_活动报表_") + today.toString(QStringLiteral("yyyyMMdd"))
           + QStringLiteral(".csv");
}
