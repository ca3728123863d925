/*
 * Checks a campaign draft and turns it into the JSON body of the creation request, and also sets
 * the validity dates and words a failed option load. buildCampaignBody stops at the first check
 * that fails and returns its message; it passes each rule row to buildCampaignRule, which returns
 * either JSON or a message in the same way. Nothing is remembered between calls, and the date
 * functions change only the draft they are given.
 */
#include "campaigns/campaign_editor_rules.h"

#include "core/error_handlers.h"
#include "core/debug_console.h"
#include "server/api_error.h"

#include <QTimeZone>

#include <cmath>

namespace {

// The trimmed text as a number; text that is no number counts as 0.
double numberOf(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// Text such as "2.5", or a number too large for int, fails the conversion and gives 0, which the
// bundle count check refuses.
int wholeOf(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// The index counts from 0 and the shown number from 1, so index 0 reads "第 1 条规则：".
QString rulePrefix(int index) { return QStringLiteral("第 ") + QString::number(index + 1) + QStringLiteral(" 条规则："); }

Json textArray(const QStringList &values)
{
    Json out = Json::array();
    for (const QString &v : values)
        out.push_back(v.toStdString());
    return out;
}

} // namespace

// The values must match the branches of buildCampaignRule; a kind added only here would be refused
// there with "请选择优惠方式". The list is built at the first call and lives on, so the returned
// reference stays valid.
const std::vector<CampaignRuleKind> &campaignRuleKinds()
{
    static const std::vector<CampaignRuleKind> kinds{
        {QStringLiteral("threshold_reduction"), QStringLiteral("满减"), QStringLiteral("满 X 元减 Y 元")},
        {QStringLiteral("threshold_discount"), QStringLiteral("满折"), QStringLiteral("满 X 元打 Z 折")},
        {QStringLiteral("fixed_price"), QStringLiteral("一口价"), QStringLiteral("每件固定 X 元")},
        {QStringLiteral("bundle_price"), QStringLiteral("套餐价"), QStringLiteral("X 件 Y 元")},
    };
    return kinds;
}

// Reads only the inputs that belong to the chosen kind. What was typed for another kind stays in
// the form but does not reach the JSON and cannot fail a check.
CampaignRuleResult buildCampaignRule(const CampaignRuleForm &form, int index)
{
    const QString prefix = rulePrefix(index);
    Json rule = Json::object();
    rule["rule_type"] = form.ruleType.toStdString();
    if (form.ruleType == QLatin1String("threshold_reduction")) {
        const double threshold = numberOf(form.threshold);
        const double reduction = numberOf(form.reduction);
        if (!(threshold > 0) || !(reduction > 0))
            return prefix + QStringLiteral("满减的门槛与减免都必须大于 0");
        // Equality is refused too: 100 off from 100 fails, while 99 off from 100 passes.
        if (reduction >= threshold)
            return prefix + QStringLiteral("减免金额不能大于等于门槛");
        rule["threshold"] = threshold;
        rule["reduction"] = reduction;
    } else if (form.ruleType == QLatin1String("threshold_discount")) {
        const double threshold = numberOf(form.threshold);
        const double discount = numberOf(form.discount);
        if (!(threshold > 0))
            return prefix + QStringLiteral("满折的门槛必须大于 0");
        if (!(discount > 0) || discount >= 10)
            return prefix + QStringLiteral("折扣需在 0 与 10 之间（如 9 = 九折）");
        rule["threshold"] = threshold;
        // The typed discount is in tenths of the price and is sent as a rate: 8.8 becomes 0.88.
        // Rounding keeps four decimals, so 8.8888 becomes 0.8889.
        rule["discount_rate"] = std::round(discount / 10 * 10000) / 10000;
    } else if (form.ruleType == QLatin1String("fixed_price")) {
        const double price = numberOf(form.unitPrice);
        if (!(price > 0))
            return prefix + QStringLiteral("一口价必须大于 0");
        rule["unit_price"] = price;
    } else if (form.ruleType == QLatin1String("bundle_price")) {
        const int count = wholeOf(form.bundleCount);
        const double price = numberOf(form.unitPrice);
        if (count <= 0 || !(price > 0))
            return prefix + QStringLiteral("套餐价的件数与总价都必须大于 0");
        // For this kind, unit_price carries the price of the whole bundle, not of one piece: 3
        // pieces for 50 yuan give a bundle_count of 3 and a unit_price of 50.
        rule["bundle_count"] = count;
        rule["unit_price"] = price;
    } else {
        return prefix + QStringLiteral("请选择优惠方式");
    }
    rule["sort"] = index + 1;
    if (!form.categories.isEmpty())
        rule["categories"] = textArray(form.categories);
    return rule;
}

QString campaignUtcText(const QDateTime &local)
{
    // Midnight in a UTC+8 zone becomes 16:00:00.000Z of the day before, so the date in the text
    // can differ from the chosen one.
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

std::variant<Json, QString> buildCampaignBody(const CampaignDraft &draft)
{
    const QString name = draft.name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("请填写活动名称");
    if (!draft.start || !draft.end)
        return QStringLiteral("请选择活动有效期");
    // Equal times are refused as well. Both values are known to be set here, because the check
    // above has returned otherwise.
    if (!(*draft.end > *draft.start))
        return QStringLiteral("结束日期必须晚于开始日期");
    Json rules = Json::array();
    for (size_t i = 0; i < draft.rules.size(); ++i) {
        CampaignRuleResult rule = buildCampaignRule(draft.rules[i], static_cast<int>(i));
        if (const QString *message = std::get_if<QString>(&rule))
            return *message;
        // A message has already returned above, so the variant holds JSON here and std::get cannot
        // throw.
        rules.push_back(std::get<Json>(std::move(rule)));
    }
    Json body = Json::object();
    body["name"] = name.toStdString();
    body["status"] = draft.status.toStdString();
    body["start_time"] = campaignUtcText(*draft.start).toStdString();
    body["end_time"] = campaignUtcText(*draft.end).toStdString();
    body["customer_scope"] = draft.customerScope.toStdString();
    body["usage_limit"] = draft.usageLimit.toStdString();
    body["allow_stack_with_card_discount"] = draft.allowStack;
    // Empty lists and a blank remark are left out of the body instead of being sent as empty
    // values.
    if (!draft.categories.isEmpty())
        body["categories"] = textArray(draft.categories);
    if (!draft.productIds.isEmpty())
        body["product_ids"] = textArray(draft.productIds);
    const QString remark = draft.remark.trimmed();
    if (!remark.isEmpty())
        body["remark"] = remark.toStdString();
    body["rules"] = std::move(rules);
    return body;
}

// Choosing the 10th when the end is on the 8th moves the end to the 10th at 23:59:59; an end on
// the 12th stays. The caller supplies tomorrow, so no clock is read here.
void chooseCampaignStart(CampaignDraft &draft, const QDate &day, const QDate &tomorrow)
{
    const QDateTime start(day, QTime(0, 0, 0), Qt::LocalTime);
    draft.start = start;
    if (draft.end) {
        if (!(*draft.end > start))
            draft.end = QDateTime(day, QTime(23, 59, 59), Qt::LocalTime);
    } else {
        draft.end = QDateTime(tomorrow, QTime(23, 59, 59), Qt::LocalTime);
    }
}

// The day is not compared with the start here; buildCampaignBody refuses an end that is not later.
void chooseCampaignEnd(CampaignDraft &draft, const QDate &day)
{
    draft.end = QDateTime(day, QTime(23, 59, 59), Qt::LocalTime);
}

// The error must not be null, since it is rethrown to find its type. An ApiError shows its own
// message, whatever words that contains.
QString campaignOptionsErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &api) {
        return api.message;
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        // The search is case-sensitive, which is why both spellings of timeout are listed.
        for (const char *word : {"SocketException", "Connection", "Timeout", "timeout"})
            if (text.contains(QLatin1String(word)))
                return QStringLiteral("网络不通，检查网络后重试");
        return QStringLiteral("服务器返回异常，稍后重试");
    }
}
