/*
 * Reads server JSON into campaign records and turns those records into the texts, yes/no answers
 * and file names that are built from them. Most record types have a constant table of JSON keys
 * and members; fromJson or readReportPage passes it to read, and the C++ type of a member picks
 * its reading rule in readMember. Category options and the report totals are read by hand, because
 * one is a tree and the other is shared by two page types. Shape errors end as FormatError, while
 * odd scalar values fall back to defaults. The functions after the readers keep no state and work
 * only on their arguments.
 */
#include "campaigns/campaign_records.h"

#include "core/json_fields.h"
#include "core/json_record.h"
#include "core/lenient_json.h"
#include "core/loose_values.h"
#include "server/format_error.h"

#include <limits>

namespace {

using namespace json_record;

// Splits a pointer-to-member type into its record and its member type: for &Campaign::hasUsage,
// Record is Campaign and Type is bool. The primary template has no body, so passing anything but a
// member pointer does not compile.
template <class>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

// The reading rule of a campaign record's member, by its type; none of them fails. A text takes
// any value's text form (absent or null keeps the initial text), a flag is true only for the JSON
// true, an amount and a count come only from JSON numbers (a count cut toward zero), a text list
// holds every element's text form (null ones empty), and a date-time is read as parseDateOrNull.
template <auto M>
void readMember(const Value &in, typename MemberOf<decltype(M)>::Record &r)
{
    using T = typename MemberOf<decltype(M)>::Type;
    const Json &object = in.object();
    const char *key = in.key();
    if constexpr (std::is_same_v<T, QString>) {
        if (const Json *v = fieldAt(object, key))
            r.*M = jsonTextForm(*v);
    } else if constexpr (std::is_same_v<T, bool>) {
        r.*M = flagAt(object, key);
    } else if constexpr (std::is_same_v<T, double>) {
        r.*M = jsonNumberAt(object, key);
    } else if constexpr (std::is_same_v<T, int>) {
        // A JSON 3.9 gives 3, while the JSON text "3" gives 0, because toIntOrZero turns away
        // everything that is not a number.
        r.*M = toIntOrZero(valueAt(object, key));
    } else if constexpr (std::is_same_v<T, QStringList>) {
        // The list is built apart and then assigned, so a value that is not an array leaves the
        // member empty rather than untouched.
        QStringList out;
        if (const Json *v = fieldAt(object, key); v && v->is_array())
            for (const Json &element : *v)
                out << jsonTextForm(element);
        r.*M = out;
    } else {
        // A member of a type without a branch above stops the build here, so adding a new kind of
        // field means adding its rule first.
        static_assert(std::is_same_v<T, std::optional<QDateTime>>);
        r.*M = parseDateOrNull(valueAt(object, key));
    }
}

// One key of a campaign record's table, read by readMember and never written.
template <auto M>
Field<typename MemberOf<decltype(M)>::Record> member(const char *key)
{
    return hook<typename MemberOf<decltype(M)>::Record>(key, readMember<M>, nullptr, readOnly);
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
        // Checked before fromJson so that the message names the outer record and key, as in:
        // Campaign: "rules" must hold objects, got number.
        if (!element.is_object())
            throw FormatError(std::string(record) + ": \"" + key + "\" must hold objects, got " + element.type_name());
        out.push_back(E::fromJson(element));
    }
    return out;
}

// The rules need a reader of their own: readMember has no branch for a vector of records and would
// stop at its static_assert.
void readRules(const Value &in, Campaign &r) { r.rules = objectsAt<CampaignRule>(in.object(), in.key(), "Campaign"); }

using C = Campaign;
// An absent or null text keeps the member's initial value, so a campaign without "customer_scope",
// "usage_limit" and "scope_mode" reads as "any", "unlimited" and "all". Unknown texts are kept as
// they came, and the display functions below show them raw.
const Table<C> campaignTable{"Campaign", raiseCampaignFormatError, {
    member<&C::id>("id"),
    member<&C::name>("name"),
    member<&C::status>("status"),
    member<&C::brandCode>("brand_code"),
    member<&C::brandCodes>("brand_codes"),
    member<&C::ownerShopId>("owner_shop_id"),
    member<&C::startTime>("start_time"),
    member<&C::endTime>("end_time"),
    member<&C::customerScope>("customer_scope"),
    member<&C::cardTypes>("card_types"),
    member<&C::usageLimit>("usage_limit"),
    member<&C::allowStackWithCardDiscount>("allow_stack_with_card_discount"),
    member<&C::scopeMode>("scope_mode"),
    member<&C::shopIds>("shop_ids"),
    member<&C::shopClasses>("shop_classes"),
    member<&C::shopDefaultEnabled>("shop_default_enabled"),
    member<&C::shopEnabled>("shop_enabled"),
    member<&C::hasUsage>("has_usage"),
    member<&C::categories>("categories"),
    member<&C::productIds>("product_ids"),
    member<&C::remark>("remark"),
    member<&C::createdByName>("created_by_name"),
    hook<C>("rules", readRules, nullptr, readOnly),
}};

using Ru = CampaignRule;
// Applied to each element of a campaign's "rules" through objectsAt and CampaignRule::fromJson.
// Prices, thresholds and rates are doubles and keep their fraction; "bundle_count" and "sort" are
// ints and lose it.
const Table<Ru> ruleTable{"CampaignRule", raiseCampaignFormatError, {
    member<&Ru::id>("id"),
    member<&Ru::ruleType>("rule_type"),
    member<&Ru::label>("label"),
    member<&Ru::categories>("categories"),
    member<&Ru::productIds>("product_ids"),
    member<&Ru::unit>("unit"),
    member<&Ru::bundleCount>("bundle_count"),
    member<&Ru::unitPrice>("unit_price"),
    member<&Ru::threshold>("threshold"),
    member<&Ru::reduction>("reduction"),
    member<&Ru::discountRate>("discount_rate"),
    member<&Ru::sort>("sort"),
}};

using P = CampaignProductOption;
const Table<P> productTable{"CampaignProductOption", raiseCampaignFormatError, {
    member<&P::value>("value"),
    member<&P::label>("label"),
    member<&P::category>("category"),
    member<&P::stuff>("stuff"),
}};

using SR = CampaignStatsRow;
// The report rows have no fromJson of their own; readReportPage gets this table from
// CampaignStatsResult::fromJson and applies it to each row.
const Table<SR> statsRowTable{"CampaignStatsRow", raiseCampaignFormatError, {
    member<&SR::campaignName>("campaign_name"),
    member<&SR::isNewClient>("is_new_client"),
    member<&SR::isSan>("is_san"),
    member<&SR::uses>("uses"),
    member<&SR::discountTotal>("discount_total"),
}};

using UR = CampaignUsageRow;
const Table<UR> usageRowTable{"CampaignUsageRow", raiseCampaignFormatError, {
    member<&UR::usedAt>("used_at"),
    member<&UR::orderId>("order_id"),
    member<&UR::orderNumber>("order_number"),
    member<&UR::orderTotal>("order_total"),
    member<&UR::orderAmount>("order_amount"),
    member<&UR::discount>("discount"),
    member<&UR::hitLabel>("hit_label"),
    member<&UR::clientName>("client_name"),
    member<&UR::clientPhone>("client_phone"),
    member<&UR::isNewClient>("is_new_client"),
    member<&UR::isSan>("is_san"),
}};

// A report page: its rows (a list of objects, an empty list for anything else) and its totals.
template <class Page, class Row>
Page readReportPage(const Json &json, const Table<Row> &table)
{
    Page out;
    // A "rows" value that is missing or not a list gives an empty page, but one row that cannot be
    // read makes the whole page fail.
    if (const Json *rows = fieldAt(json, "rows"); rows && rows->is_array())
        for (const Json &element : *rows)
            out.rows.push_back(read(table, element));
    out.total = toIntOrZero(valueAt(json, "total"));
    out.uses = toIntOrZero(valueAt(json, "uses"));
    out.discountTotal = jsonNumberAt(json, "discount_total");
    out.page = toIntOrZero(valueAt(json, "page"));
    // Missing numbers become 0 here and replace the initial values of the struct. A page size of 0
    // is a case reportPageCount handles, so the division there stays defined.
    out.pageSize = toIntOrZero(valueAt(json, "page_size"));
    return out;
}

QString joinedOr(const QStringList &values, const QString &separator) { return values.join(separator); }

} // namespace

// The error handler named in every table above. Both paths must throw, since the function is
// declared [[noreturn]]. The found value and the key may be null pointers, and each is tested
// before it goes into the message.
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
    const std::optional<qint64> whole = value.is_number() ? parseIntLoose(value) : std::nullopt;
    // The range is tested on the 64-bit value before the cast, so 3000000000 becomes 0 instead of
    // some wrapped number. The empty case comes first because the comparisons dereference the
    // optional.
    if (!whole || *whole > std::numeric_limits<int>::max() || *whole < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(*whole);
}

std::optional<QDateTime> parseDateOrNull(const Json &value)
{
    // Null is answered here so that its text form never reaches the date parser.
    if (value.is_null())
        return std::nullopt;
    return parseServerDateTime(jsonTextForm(value));
}

// An invalid date gives an empty string, as QDate::toString does.
QString formatYmd(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

CampaignRule CampaignRule::fromJson(const Json &json) { return read(ruleTable, json); }
Campaign Campaign::fromJson(const Json &json) { return read(campaignTable, json); }
CampaignProductOption CampaignProductOption::fromJson(const Json &json) { return read(productTable, json); }

// Reads one node of the category tree. objectsAt calls this function again for each child, so the
// nesting of the JSON is the depth of the recursion. A child with an empty value is dropped
// together with everything below it, but the node itself is returned even when its own value is
// empty, which leaves the top level for the caller to filter.
CampaignCategoryOption CampaignCategoryOption::fromJson(const Json &json)
{
    if (!json.is_object())
        throw FormatError(std::string("CampaignCategoryOption must be an object, got ") + json.type_name());
    CampaignCategoryOption out;
    if (const Json *v = fieldAt(json, "value"))
        out.value = jsonTextForm(*v);
    // The temporary vector lives until the loop ends, so its elements can be moved out instead of
    // copying whole subtrees.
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
    // Read after the shared page fields because only the usage report has this member.
    out.exportLimit = toIntOrZero(valueAt(json, "export_limit"));
    return out;
}

int reportPageCount(int total, int pageSize)
{
    if (pageSize <= 0)
        return 1;
    // Adding pageSize - 1 rounds the division up: 41 rows at 20 a page give 60 / 20 = 3. The sum
    // is done in 64 bits because a total near the int limit would overflow. A total of 0 gives 0
    // pages, as 19 / 20 is cut to 0.
    return static_cast<int>((static_cast<qint64>(total) + pageSize - 1) / pageSize);
}

bool isOwnCampaign(const Campaign &campaign, const QString &currentShopId)
{
    // Without the first test, a campaign with no owner would count as own whenever the current
    // shop id is empty too.
    return !campaign.ownerShopId.isEmpty() && campaign.ownerShopId == currentShopId;
}

bool canDeleteCampaign(const Campaign &campaign, const QString &currentShopId)
{
    // Recorded usage blocks deletion even for the shop that owns the campaign.
    return isOwnCampaign(campaign, currentShopId) && !campaign.hasUsage;
}

bool isCampaignRunning(const Campaign &campaign, const QDateTime &now)
{
    if (campaign.status != QLatin1String("active"))
        return false;
    // A missing end leaves that side of the window open. Both limits belong to the window: with an
    // end of 12:00:00 the campaign still runs at exactly that moment and stops just after it.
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
    // One missing end is enough for the "unset" text, although isCampaignRunning still applies the
    // end that is set.
    if (!campaign.startTime || !campaign.endTime)
        return QStringLiteral("未设时间窗");
    // The conversion to local time comes before the date is taken, since it can change the day:
    // 20:00Z is already the next day in a UTC+8 zone.
    return formatYmd(campaign.startTime->toLocalTime().date()) + QStringLiteral(" ~ ")
           + formatYmd(campaign.endTime->toLocalTime().date());
}

// Names the shop mode and then adds the shop classes in brackets. Mode "all" with classes A and B
// and no shop ids gives "全部门店（仅A/B）"; "blacklist" with the same classes gives "排除门店（A/B除外）". An
// unknown mode is returned as it is, without its classes.
QString campaignShopScopeText(const Campaign &campaign)
{
    const QString &mode = campaign.scopeMode;
    QString scope;
    // Mode "all" combined with a list of shop ids is worded as chosen shops, so the ids decide
    // here and not the mode alone.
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
    // The shop scope, customer and limit entries are added for every campaign; card types and
    // stacking only when they apply. A campaign with the initial values reads "全部门店 · 所有客户 ·
    // 不限次数".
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
    // With the default on and the shop switched off this gives "默认参与活动（开），本门店已单独关闭".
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
    // Without a category the stuff is left out as well. campaignProductMatches relies on this when
    // it stops early for such products.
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
    // An empty selection switches this filter off even when onlySelected is set; otherwise a match
    // on either category level is enough.
    if (onlySelected && !selectedCategories.isEmpty()
        && !selectedCategories.contains(product.category) && !selectedCategories.contains(product.stuff))
        return false;
    if (search.isEmpty())
        return true;
    // Cheap checks first: the search text is built only when the parts themselves do not match.
    if (product.label.contains(search))
        return true;
    // The search text of such a product is just its label, which has already failed to match.
    if (product.category.isEmpty())
        return false;
    // Finds searches that run across the parts, such as the end of the label followed by "（" and
    // the category. Unlike campaignMatchesKeyword, the comparison respects case and does not trim
    // the search.
    return campaignProductSearchText(product).contains(search);
}

// The result can be empty, for example for "..." or a name of blanks, so a caller has to add
// something of its own, as campaignUsageFileName does.
QString sanitizeFileName(const QString &name)
{
    static const QString reserved = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    // Tabs and line breaks are control characters, so they become "_" before any trimming and stay
    // in the name even at its ends.
    for (QChar c : name)
        out += (reserved.contains(c) || c.category() == QChar::Other_Control) ? QLatin1Char('_') : c;
    // Trimmed before the dots are removed, because a dot behind leading blanks would not be at the
    // start yet.
    out = out.trimmed();
    // A leading dot would hide the file, or make it a relative "." or ".." name.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // Removing a dot can bring a blank to the front, as in ". name".
    out = out.trimmed();
    constexpr int kMaxLength = 80;
    if (out.size() > kMaxLength) {
        int cut = kMaxLength;
        // Sizes count UTF-16 units. If the 80th unit is the first half of a surrogate pair, the
        // cut moves back to 79 so that no half character is left.
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
        // The cut may fall right after a blank.
        out = out.trimmed();
    }
    return out;
}

QString campaignUsageFileName(const QString &campaignName, const QDate &today)
{
    // The suffix is added after the 80-unit cut, so it is never shortened and the full name can be
    // longer than 80.
    return sanitizeFileName(campaignName) + QStringLiteral("_活动报表_") + today.toString(QStringLiteral("yyyyMMdd"))
           + QStringLiteral(".csv");
}
