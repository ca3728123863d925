// The campaign records and the rules of the campaign screens without a window: strict reading,
// the list's texts, the editor's rule checks and creation body, the usage file name and the
// product filter. Runs in UTC+8 (TZ=Asia/Shanghai), where UTC and local dates differ.

#include "campaigns/campaign_editor_rules.h"
#include "campaigns/campaign_records.h"
#include "server/api_error.h"
#include "server/format_error.h"

#include <QTest>

#include <stdexcept>

namespace {

Campaign campaignOf(const Json &json) { return Campaign::fromJson(json); }

// Builds the time in the zone of the process. Tests that compare it with fixed UTC texts hold in
// UTC+8 and would fail elsewhere.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime);
}

// Amounts are texts because the form holds what was typed. Arguments are positional, so a fixed
// price of 20 is form("fixed_price", "", "", "", "20").
CampaignRuleForm form(const char *type, const char *threshold = "", const char *reduction = "", const char *discount = "",
                      const char *unitPrice = "", const char *bundle = "")
{
    CampaignRuleForm f;
    f.ruleType = QString::fromUtf8(type);
    f.threshold = QString::fromUtf8(threshold);
    f.reduction = QString::fromUtf8(reduction);
    f.discount = QString::fromUtf8(discount);
    f.unitPrice = QString::fromUtf8(unitPrice);
    f.bundleCount = QString::fromUtf8(bundle);
    return f;
}

// Passes every check of buildCampaignBody(), so a test can spoil one thing and know which check
// answered. The blanks around the name are deliberate: creationBody() expects them gone.
CampaignDraft validDraft()
{
    CampaignDraft d;
    d.name = QStringLiteral("  中秋满100减20 ");
    d.start = local(2024, 9, 1);
    d.end = local(2024, 9, 30, 23, 59, 59);
    d.rules = {form("threshold_reduction", "100", "20")};
    return d;
}

} // namespace

// Lets the form be stored in a test data column, as ruleChecks_data() does. It has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CampaignRuleForm)

class TestCampaignRecords : public QObject {
    Q_OBJECT

private slots:
    void campaignDefaultsAndStrictTypes()
    {
        const Campaign bare = campaignOf(Json::object());
        QCOMPARE(bare.customerScope, QStringLiteral("any"));
        QCOMPARE(bare.usageLimit, QStringLiteral("unlimited"));
        QCOMPARE(bare.scopeMode, QStringLiteral("all"));
        QVERIFY(!bare.startTime && !bare.endTime && bare.rules.empty());

        // One wrong kind of value per field: a text and a number in place of flags, null for a
        // text with a default, an object and a text in place of lists. None of them fails the
        // reading.
        const Campaign c = campaignOf(Json{{"id", 12}, {"has_usage", "true"}, {"shop_enabled", 1}, {"shop_default_enabled", true},
                                           {"customer_scope", nullptr}, {"rules", Json{{"label", "x"}}},
                                           {"brand_codes", Json::array({"qiv", nullptr, 3})}, {"card_types", "储值卡"}});
        QCOMPARE(c.id, QStringLiteral("12"));
        QVERIFY(!c.hasUsage);
        QVERIFY(!c.shopEnabled);
        QVERIFY(c.shopDefaultEnabled);
        // Null reads like a missing field and gets the default, not an empty text.
        QCOMPARE(c.customerScope, QStringLiteral("any"));
        QVERIFY(c.rules.empty()); // an object in place of the list
        // A null element becomes an empty text and keeps its place, so the list still has three
        // elements.
        QCOMPARE(c.brandCodes, (QStringList{"qiv", "", "3"}));
        // A single text is not promoted to a list of one.
        QVERIFY(c.cardTypes.isEmpty());

        // Numbers in quotes are not read: "100" gives 0 and "1" gives 0, while the real 3.9 is cut
        // to 3.
        const Campaign ruled = campaignOf(Json{{"rules", Json::array({Json{{"label", "满100减20"}, {"threshold", "100"},
                                                                          {"reduction", 20}, {"bundle_count", 3.9}, {"sort", "1"}}})}});
        QCOMPARE(ruled.rules.size(), size_t(1));
        QCOMPARE(ruled.rules[0].threshold, 0.0);
        QCOMPARE(ruled.rules[0].reduction, 20.0);
        QCOMPARE(ruled.rules[0].bundleCount, 3);
        QCOMPARE(ruled.rules[0].sort, 0);
        // Here the field is a list but its element is no object, and that fails the whole
        // campaign. A field that is no list at all merely reads as no rules.
        QVERIFY_THROWS_EXCEPTION(FormatError, campaignOf(Json{{"rules", Json::array({1})}}));
        QVERIFY_THROWS_EXCEPTION(FormatError, campaignOf(Json::array()));
    }

    // Counts come only from JSON numbers; one that does not fit an int reads as 0.
    void countsRead_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer") << "41" << 41;
        QTest::newRow("real cut toward zero") << "3.9" << 3;
        QTest::newRow("negative real") << "-2.7" << -2;
        // 2147483647 is the last value that fits. One more gives 0, neither the limit nor a
        // negative number from wrapping.
        QTest::newRow("largest int") << "2147483647" << 2147483647;
        QTest::newRow("beyond int") << "2147483648" << 0;
        // Converting a real that is out of range to int is undefined in C++, so the range has to
        // be checked before the conversion.
        QTest::newRow("huge real") << "1e300" << 0;
        // This is the largest unsigned 64-bit number. Cutting it down to 32 bits would give -1, so
        // 0 shows that its size was checked.
        QTest::newRow("beyond 64 bits") << "18446744073709551615" << 0;
        QTest::newRow("text") << R"("3")" << 0;
        QTest::newRow("flag") << "true" << 0;
        QTest::newRow("null") << "null" << 0;
    }
    void countsRead()
    {
        QFETCH(QString, json);
        QFETCH(int, expected);
        QCOMPARE(toIntOrZero(Json::parse(json.toStdString())), expected);
    }

    void datesRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: none
        QTest::newRow("Z is that instant") << "2024-09-01T16:00:00Z" << QDateTime(QDate(2024, 9, 1), QTime(16, 0), Qt::UTC);
        // Midnight in UTC+8 is 16:00 UTC on the day before, the same instant as in the row above.
        QTest::newRow("offset") << "2024-09-02T00:00:00+08:00" << QDateTime(QDate(2024, 9, 1), QTime(16, 0), Qt::UTC);
        // Without a zone the text counts as local time, so the expected value is built with
        // local().
        QTest::newRow("blank, no zone: local") << "2024-09-02 08:30:00" << local(2024, 9, 2, 8, 30);
        QTest::newRow("milliseconds") << "2024-09-01T16:00:00.000Z" << QDateTime(QDate(2024, 9, 1), QTime(16, 0), Qt::UTC);
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("word") << "soon" << QDateTime();
    }
    void datesRead()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> read = parseDateOrNull(Json(text.toStdString()));
        // An invalid expected date stands for "nothing read", so the rows need no extra column for
        // it.
        QCOMPARE(read.has_value(), expected.isValid());
        // Milliseconds since the epoch compare the instants themselves, whatever zone each side
        // carries.
        if (read)
            QCOMPARE(read->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        QVERIFY(!parseDateOrNull(Json(nullptr)));
    }

    void optionsAndReportRows()
    {
        const CampaignCategoryOption tree = CampaignCategoryOption::fromJson(
            Json{{"value", "上衣"}, {"children", Json::array({Json{{"value", ""}}, Json{{"value", "衬衫"}}})}});
        // The child with an empty value is dropped, so one of the two is left.
        QCOMPARE(tree.children.size(), size_t(1));
        QCOMPARE(tree.children[0].value, QStringLiteral("衬衫"));
        // The number 0 is a real value and becomes "0". It is not mistaken for an empty one.
        QCOMPARE(CampaignProductOption::fromJson(Json{{"value", 0}, {"label", "衬衫"}}).value, QStringLiteral("0"));

        const CampaignStatsResult stats = CampaignStatsResult::fromJson(
            Json{{"rows", Json::array({Json{{"campaign_name", "满减"}, {"uses", "3"}, {"is_new_client", "true"}, {"is_san", true},
                                            {"discount_total", 12.5}}})},
                 {"total", 41}, {"uses", 7}, {"page", 2}, {"page_size", 20}});
        // Report rows follow the same rule as campaigns: "3" in quotes is no count and "true" in
        // quotes is no flag.
        QCOMPARE(stats.rows[0].uses, 0);
        QVERIFY(!stats.rows[0].isNewClient);
        QVERIFY(stats.rows[0].isSan);
        QCOMPARE(stats.rows[0].discountTotal, 12.5);
        // 41 rows at 20 per page fill two pages and leave one row for a third.
        QCOMPARE(reportPageCount(stats.total, stats.pageSize), 3);
        // A page size of 0 must not be divided by. The answer is then a single page.
        QCOMPARE(reportPageCount(5, 0), 1);
        QVERIFY(CampaignUsageResult::fromJson(Json{{"rows", Json::object()}}).rows.empty());
        QCOMPARE(CampaignUsageResult::fromJson(Json::object()).exportLimit, 0);
    }

    void statusAndRunning_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("running");
        // now is 2024-06-15 12:00 local
        QTest::newRow("active in window") << "active" << "2024-06-01T00:00:00+08:00" << "2024-06-30T23:59:59+08:00" << "进行中" << true;
        // The status text follows the status alone. This campaign ended one second before now, so
        // it still reads 进行中 though it is not running.
        QTest::newRow("active, ended") << "active" << "2024-05-01T00:00:00+08:00" << "2024-06-15T11:59:59+08:00" << "进行中" << false;
        // 04:00 UTC is 12:00 in UTC+8, exactly now, so the start itself belongs to the window. The
        // next row starts one second later and is not running yet.
        QTest::newRow("active, from the very moment") << "active" << "2024-06-15T04:00:00Z" << "" << "进行中" << true;
        QTest::newRow("active, not yet") << "active" << "2024-06-15T04:00:01Z" << "" << "进行中" << false;
        // A missing bound leaves that side of the window open.
        QTest::newRow("active, open") << "active" << "" << "" << "进行中" << true;
        QTest::newRow("paused") << "paused" << "" << "" << "已暂停" << false;
        QTest::newRow("draft") << "draft" << "" << "" << "草稿" << false;
        QTest::newRow("ended") << "ended" << "" << "" << "已结束" << false;
        // A status without a known text is shown as it came.
        QTest::newRow("other") << "archived" << "" << "" << "archived" << false;
    }
    void statusAndRunning()
    {
        QFETCH(QString, status);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, text);
        QFETCH(bool, running);
        // The times are added only when the row has them, so an empty column tests a missing field
        // and not an empty text.
        Json json{{"status", status.toStdString()}};
        if (!start.isEmpty())
            json["start_time"] = start.toStdString();
        if (!end.isEmpty())
            json["end_time"] = end.toStdString();
        const Campaign c = campaignOf(json);
        QCOMPARE(campaignStatusText(c.status), text);
        // The current time is passed in, which keeps the result independent of the day the test
        // runs.
        QCOMPARE(isCampaignRunning(c, local(2024, 6, 15, 12)), running);
    }

    // The conditions line joins shops, customers, usage limit, cards and stacking in that order,
    // and leaves out the last two when they do not apply. Listed shop ids make it 指定门店 even when
    // scope_mode says all, as the row with local dates shows.
    void listTexts_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("conditions");
        QTest::newRow("defaults") << "{}" << "未设时间窗" << "全部门店 · 所有客户 · 不限次数";
        // One bound is not enough for a window text: without an end it reads as no window.
        QTest::newRow("only a start") << R"({"start_time":"2024-06-01T00:00:00Z"})" << "未设时间窗" << "全部门店 · 所有客户 · 不限次数";
        // 16:00 UTC is the next local day in UTC+8.
        QTest::newRow("local dates")
            << R"({"start_time":"2024-08-31T16:00:00Z","end_time":"2024-09-30T15:59:59Z","scope_mode":"all","shop_ids":["s1"],"customer_scope":"new_client","usage_limit":"once_per_client","card_types":["储值卡","次卡"],"allow_stack_with_card_discount":true})"
            << "2024-09-01 ~ 2024-09-30" << "指定门店 · 新客户 · 每位客户限一次 · 储值卡/次卡 · 可与卡折扣叠加";
        QTest::newRow("classes, all") << R"({"shop_classes":["直营","加盟"],"usage_limit":"once_per_day"})" << "未设时间窗"
                                      << "全部门店（仅直营/加盟） · 所有客户 · 每位客户每天一次";
        // With a blacklist the shop classes are the ones left out of the exclusion, so the wording
        // turns from 仅 (only) to 除外 (except).
        QTest::newRow("classes, blacklist") << R"({"scope_mode":"blacklist","shop_classes":["加盟"],"customer_scope":"existing_client"})"
                                            << "未设时间窗" << "排除门店（加盟除外） · 老客户 · 不限次数";
        QTest::newRow("classes, specified") << R"({"scope_mode":"specified","shop_classes":["直营"]})" << "未设时间窗"
                                            << "指定门店（仅直营） · 所有客户 · 不限次数";
        // Values without a known text go into the line unchanged.
        QTest::newRow("unknown values") << R"({"scope_mode":"region","customer_scope":"vip","usage_limit":"twice"})" << "未设时间窗"
                                        << "region · vip · twice";
    }
    void listTexts()
    {
        QFETCH(QString, json);
        QFETCH(QString, window);
        QFETCH(QString, conditions);
        const Campaign c = campaignOf(Json::parse(json.toStdString()));
        QCOMPARE(campaignTimeWindowText(c), window);
        QCOMPARE(campaignConditionsText(c), conditions);
    }

    void ownershipAndNotes()
    {
        const Campaign own = campaignOf(Json{{"owner_shop_id", "s1"}, {"has_usage", false}});
        QVERIFY(isOwnCampaign(own, QStringLiteral("s1")));
        QVERIFY(canDeleteCampaign(own, QStringLiteral("s1")));
        // Another shop's campaign is not offered as this shop's own, though its owner is set.
        QVERIFY(!isOwnCampaign(own, QStringLiteral("s2")));
        QVERIFY(!canDeleteCampaign(own, QStringLiteral("s2")));
        // Two empty ids are equal but own nothing. Otherwise a session without a shop would count
        // as owner of every campaign that has none.
        QVERIFY(!isOwnCampaign(campaignOf(Json{{"owner_shop_id", ""}}), QString()));
        // Once a campaign has been used, even its owner cannot delete it.
        QVERIFY(!canDeleteCampaign(campaignOf(Json{{"owner_shop_id", "s1"}, {"has_usage", true}}), QStringLiteral("s1")));

        QCOMPARE(campaignShopOverrideNote(campaignOf(Json{{"shop_default_enabled", true}, {"shop_enabled", false}})),
                 QStringLiteral("默认参与活动（开），本门店已单独关闭"));
        QCOMPARE(campaignShopOverrideNote(campaignOf(Json{{"shop_default_enabled", false}, {"shop_enabled", true}})),
                 QStringLiteral("默认参与活动（关），本门店已单独开启"));
        // The note appears only when the shop's own setting differs from the default.
        QCOMPARE(campaignShopOverrideNote(campaignOf(Json{{"shop_default_enabled", true}, {"shop_enabled", true}})), QString());

        const Campaign named = campaignOf(Json{{"name", "Summer 满减"}});
        // The keyword is trimmed first, and an empty one matches everything.
        QVERIFY(campaignMatchesKeyword(named, QStringLiteral("  ")));
        // Matching ignores case: "summer" finds "Summer".
        QVERIFY(campaignMatchesKeyword(named, QStringLiteral(" summer ")));
        QVERIFY(!campaignMatchesKeyword(named, QStringLiteral("冬季")));
    }

    // The index counts from 0, while the messages and the sort field count from 1: index 2 gives
    // sort 3. The result column holds either the expected JSON or the expected message.
    void ruleChecks_data()
    {
        QTest::addColumn<CampaignRuleForm>("rule");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("result"); // the JSON, or the message
        QTest::newRow("reduction ok") << form("threshold_reduction", "100", "99.99") << 0
                                      << R"({"rule_type":"threshold_reduction","threshold":100.0,"reduction":99.99,"sort":1})";
        // The reduction has to stay below the threshold. 99.99 of 100 passes above, 100 of 100
        // does not.
        QTest::newRow("reduction equal") << form("threshold_reduction", "100", "100") << 0 << "第 1 条规则：减免金额不能大于等于门槛";
        // Text that is no number is answered like a zero.
        QTest::newRow("reduction zero") << form("threshold_reduction", "100", "abc") << 1 << "第 2 条规则：满减的门槛与减免都必须大于 0";
        // The discount is typed on a scale of ten, where 10 would mean the full price, so it is
        // already out of range.
        QTest::newRow("discount 10") << form("threshold_discount", "100", "", "10") << 0 << "第 1 条规则：折扣需在 0 与 10 之间（如 9 = 九折）";
        QTest::newRow("discount no threshold") << form("threshold_discount", "0", "", "9") << 0 << "第 1 条规则：满折的门槛必须大于 0";
        // The typed value is divided by ten for the server: 9.99 becomes 0.999.
        QTest::newRow("discount 9.99") << form("threshold_discount", "100", "", "9.99") << 0
                                       << R"({"rule_type":"threshold_discount","threshold":100.0,"discount_rate":0.999,"sort":1})";
        // 9.12345 / 10 is 0.912345, rounded to four decimals as 0.9123. The blanks around the
        // threshold are ignored.
        QTest::newRow("discount 9.12345") << form("threshold_discount", " 50 ", "", "9.12345") << 2
                                          << R"({"rule_type":"threshold_discount","threshold":50.0,"discount_rate":0.9123,"sort":3})";
        QTest::newRow("fixed price") << form("fixed_price", "", "", "", "20") << 0
                                     << R"({"rule_type":"fixed_price","unit_price":20.0,"sort":1})";
        QTest::newRow("fixed price zero") << form("fixed_price") << 0 << "第 1 条规则：一口价必须大于 0";
        // The number of pieces is written as a whole number, 3, while the price keeps its decimal
        // point, 50.0.
        QTest::newRow("bundle") << form("bundle_price", "", "", "", "50", "3") << 0
                                << R"({"rule_type":"bundle_price","bundle_count":3,"unit_price":50.0,"sort":1})";
        QTest::newRow("bundle no count") << form("bundle_price", "", "", "", "50", "") << 0 << "第 1 条规则：套餐价的件数与总价都必须大于 0";
        QTest::newRow("no kind") << form("") << 0 << "第 1 条规则：请选择优惠方式";
        // The categories field is written only when the rule has its own. The rows above have
        // none, and their JSON has no such key.
        CampaignRuleForm withCategories = form("fixed_price", "", "", "", "20");
        withCategories.categories = {QStringLiteral("衬衫"), QStringLiteral("上衣")};
        QTest::newRow("own categories") << withCategories << 0
                                        << R"({"rule_type":"fixed_price","unit_price":20.0,"sort":1,"categories":["衬衫","上衣"]})";
    }
    void ruleChecks()
    {
        QFETCH(CampaignRuleForm, rule);
        QFETCH(int, index);
        QFETCH(QString, result);
        const CampaignRuleResult built = buildCampaignRule(rule, index);
        // The built value is either the rule or a message, and the branch follows what was built.
        // A wrong kind then fails with both texts shown. Comparing the dumped text also fixes the
        // key order and the number format.
        if (const Json *json = std::get_if<Json>(&built))
            QCOMPARE(QString::fromStdString(json->dump()), result);
        else
            QCOMPARE(std::get<QString>(built), result);
    }

    void creationBody()
    {
        CampaignDraft d = validDraft();
        // A remark of blanks counts as empty, so the expected body has no remark. Empty categories
        // and product ids are left out in the same way.
        d.remark = QStringLiteral("   ");
        const auto built = buildCampaignBody(d);
        // Checked first, because std::get throws when the draft was refused and a message is held
        // instead.
        QVERIFY(std::holds_alternative<Json>(built));
        // Picked as 1 September in UTC+8: the previous day 16:00 UTC.
        QCOMPARE(QString::fromStdString(std::get<Json>(built).dump()),
                 QStringLiteral(R"({"name":"中秋满100减20","status":"active","start_time":"2024-08-31T16:00:00.000Z",)"
                                R"("end_time":"2024-09-30T15:59:59.000Z","customer_scope":"any","usage_limit":"unlimited",)"
                                R"("allow_stack_with_card_discount":false,"rules":[{"rule_type":"threshold_reduction",)"
                                R"("threshold":100.0,"reduction":20.0,"sort":1}]})"));
        d.categories = {QStringLiteral("上衣")};
        d.productIds = {QStringLiteral("P1")};
        d.remark = QStringLiteral(" 说明 ");
        const Json full = std::get<Json>(buildCampaignBody(d));
        QCOMPARE(full["categories"], Json::array({"上衣"}));
        QCOMPARE(full["product_ids"], Json::array({"P1"}));
        QCOMPARE(full["remark"], Json("说明"));
    }

    void creationChecksInOrder()
    {
        // Gives the message of a refused draft, or an empty text for an accepted one, which
        // matches none of the messages expected below.
        auto message = [](const CampaignDraft &d) {
            const auto built = buildCampaignBody(d);
            return std::holds_alternative<QString>(built) ? std::get<QString>(built) : QString();
        };
        CampaignDraft d = validDraft();
        d.name = QStringLiteral("  ");
        // Name and start are both missing now. The name is reported first, and the dates come up
        // once it is filled in.
        d.start.reset();
        QCOMPARE(message(d), QStringLiteral("请填写活动名称"));
        d.name = QStringLiteral("x");
        QCOMPARE(message(d), QStringLiteral("请选择活动有效期"));
        // Equal times are refused: the end has to be later than the start.
        d.start = d.end;
        QCOMPARE(message(d), QStringLiteral("结束日期必须晚于开始日期"));
        d = validDraft();
        // The first rule is valid, so the message names rule 2, the position in the draft.
        d.rules.push_back(form("fixed_price"));
        QCOMPARE(message(d), QStringLiteral("第 2 条规则：一口价必须大于 0"));
    }

    void validityDates()
    {
        CampaignDraft d;
        const QDate tomorrow(2024, 6, 16);
        // The draft has no end yet, so it gets the last second of the day passed as tomorrow. The
        // start is midnight of the chosen day.
        chooseCampaignStart(d, QDate(2024, 6, 10), tomorrow);
        QCOMPARE(*d.start, local(2024, 6, 10));
        QCOMPARE(*d.end, local(2024, 6, 16, 23, 59, 59));
        // A start after the end pulls the end to that day's end.
        chooseCampaignStart(d, QDate(2024, 7, 1), tomorrow);
        QCOMPARE(*d.end, local(2024, 7, 1, 23, 59, 59));
        // The chosen end day counts in full, up to 23:59:59. That is what makes a campaign of one
        // day pass the check that the end is later than the start.
        chooseCampaignEnd(d, QDate(2024, 7, 1));
        QCOMPARE(*d.end, local(2024, 7, 1, 23, 59, 59));
        // One day is a valid campaign.
        d.name = QStringLiteral("一日");
        d.rules = {form("fixed_price", "", "", "", "20")};
        QVERIFY(std::holds_alternative<Json>(buildCampaignBody(d)));
        // With no end, a start beyond tomorrow fails the order of the dates.
        CampaignDraft late;
        late.name = QStringLiteral("x");
        // An end that is still unset is filled from tomorrow, here 16 June, and is not pulled
        // along to 1 July. The draft is left for the check to refuse.
        chooseCampaignStart(late, QDate(2024, 7, 1), tomorrow);
        QCOMPARE(std::get<QString>(buildCampaignBody(late)), QStringLiteral("结束日期必须晚于开始日期"));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sanitized");
        // Outer blanks are cut off, not replaced. Each separator inside becomes one underscore.
        QTest::newRow("separators") << " 中秋/国庆:满减 " << "中秋_国庆_满减";
        QTest::newRow("reserved") << "a\\b*c?d\"e<f>g|h" << "a_b_c_d_e_f_g_h";
        // Line breaks, tabs and other control characters are replaced too, also at the end of the
        // name.
        QTest::newRow("control characters") << "a\nb\tc\x01" << "a_b_c_";
        // The two leading dots go and the slash becomes an underscore. The later dots stay, since
        // they no longer lead the name.
        QTest::newRow("leading dots") << "../..秘密" << "_..秘密";
        // The blank has to go before the dots, otherwise the dots would not be at the start.
        QTest::newRow("only dots") << " ..hidden" << "hidden";
        // The limit is 80 characters, counted in QChars and not in bytes, though each of these
        // takes three bytes in UTF-8.
        QTest::newRow("long") << QString(100, QChar(0x6D3B)) << QString(80, QChar(0x6D3B));
    }
    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, sanitized);
        QCOMPARE(sanitizeFileName(name), sanitized);
    }

    void usageFileName()
    {
        // The cleaned name ends in an underscore made from the colon, and the fixed part begins
        // with another, hence the two in a row. Month and day are padded to two digits.
        QCOMPARE(campaignUsageFileName(QStringLiteral(" 满100/减20: "), QDate(2024, 6, 5)),
                 QStringLiteral("满100_减20__活动报表_20240605.csv"));
    }

    void productFilter_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("stuff");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("onlySelected");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("passes");
        QTest::newRow("label") << "真丝衬衫" << "上衣" << "" << QStringList{} << false << "衬" << true;
        QTest::newRow("category") << "干洗" << "衬衣类" << "" << QStringList{} << false << "衬" << true;
        QTest::newRow("stuff") << "干洗" << "上装" << "衬里" << QStringList{} << false << "衬" << true;
        QTest::newRow("no match") << "西裤" << "裤装" << "西裤" << QStringList{} << false << "衬" << false;
        // Unlike the keyword search over campaigns, this one tells capitals from small letters.
        QTest::newRow("case-sensitive") << "T恤" << "" << "" << QStringList{} << false << "t" << false;
        // The category 外套 is not selected but the stuff 上衣 is, and one of the two is enough. The
        // empty search lets everything through.
        QTest::newRow("stuff is a selected category") << "马甲" << "外套" << "上衣" << QStringList{"上衣"} << true << "" << true;
        QTest::newRow("outside the selection") << "西裤" << "裤装" << "西裤" << QStringList{"上衣"} << true << "" << false;
        // While onlySelected is off, the selection is not looked at.
        QTest::newRow("filter off") << "西裤" << "裤装" << "西裤" << QStringList{"上衣"} << false << "" << true;
        // The search runs over category and stuff joined by a slash, so a search text may span
        // both.
        QTest::newRow("across the brackets") << "大衣" << "外套" << "羊绒" << QStringList{} << false << "外套/羊" << true;
        // Without a category the stuff is not searched either, even when it equals the search
        // text.
        QTest::newRow("no category: label only") << "大衣" << "" << "羊绒" << QStringList{} << false << "羊绒" << false;
    }
    void productFilter()
    {
        QFETCH(QString, label);
        QFETCH(QString, category);
        QFETCH(QString, stuff);
        QFETCH(QStringList, selected);
        QFETCH(bool, onlySelected);
        QFETCH(QString, search);
        QFETCH(bool, passes);
        // Filled by position: value, label, category, stuff.
        const CampaignProductOption p{QStringLiteral("P"), label, category, stuff};
        QCOMPARE(campaignProductMatches(p, selected, onlySelected, search), passes);
    }

    void optionErrorTexts()
    {
        // An error reported by the server is shown in the server's own words.
        QCOMPARE(campaignOptionsErrorText(std::make_exception_ptr(ApiError(QStringLiteral("E"), QStringLiteral("没有权限")))),
                 QStringLiteral("没有权限"));
        // Another kind of exception is shown as a network problem. Its technical text does not
        // reach the user.
        QCOMPARE(campaignOptionsErrorText(std::make_exception_ptr(std::runtime_error("Connection refused"))),
                 QStringLiteral("网络不通，检查网络后重试"));
        // An unreadable answer gets its own text, so the user is not sent to check the network.
        QCOMPARE(campaignOptionsErrorText(std::make_exception_ptr(FormatError("not a list"))),
                 QStringLiteral("服务器返回异常，稍后重试"));
    }
};


// These tests need no window system. The moc file is included below because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCampaignRecords)
#include "test_campaign_records.moc"
