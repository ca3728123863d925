#pragma once
// The shop's campaigns as the server sends them, the option lists of the campaign editor and the
// rows of the campaign reports. Like the eligibility records they are read strictly by JSON type:
// a flag is true only for the JSON true, amounts and counts come only from JSON numbers, and a
// missing or mistyped field takes its default. Reading fails only where a list must hold objects.

#include "core/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace json_record {
struct Problem;
}

// The FormatError of a campaign record whose shape cannot be read.
[[noreturn]] void raiseCampaignFormatError(const json_record::Problem &problem);

// A JSON number cut toward zero; 0 for anything else (text, flags, null, missing).
int toIntOrZero(const Json &value);
// An ISO 8601 date-time ("T" or a blank between date and time); local without a zone, that
// instant with "Z" or an offset. None for absent, null, empty or unreadable values.
std::optional<QDateTime> parseDateOrNull(const Json &value);
// yyyy-MM-dd from the date's own fields.
QString formatYmd(const QDate &date);

struct CampaignRule {
    QString id;
    QString ruleType;
    QString label;
    QStringList categories;
    QStringList productIds;
    QString unit;
    int bundleCount = 0;
    double unitPrice = 0;
    double threshold = 0;
    double reduction = 0;
    double discountRate = 0;
    int sort = 0;

    static CampaignRule fromJson(const Json &json);
};

struct Campaign {
    QString id;
    QString name;
    QString status;
    QString brandCode;
    QStringList brandCodes;
    QString ownerShopId;
    std::optional<QDateTime> startTime;
    std::optional<QDateTime> endTime;
    QString customerScope = QStringLiteral("any");
    QStringList cardTypes;
    QString usageLimit = QStringLiteral("unlimited");
    bool allowStackWithCardDiscount = false;
    QString scopeMode = QStringLiteral("all");
    QStringList shopIds;
    QStringList shopClasses;
    bool shopDefaultEnabled = false;
    bool shopEnabled = false;
    bool hasUsage = false;
    QStringList categories;
    QStringList productIds;
    QString remark;
    QString createdByName;
    std::vector<CampaignRule> rules;

    // Throws FormatError when the value is not an object.
    static Campaign fromJson(const Json &json);
};

struct CampaignCategoryOption {
    QString value;
    std::vector<CampaignCategoryOption> children; // nodes without a value are dropped

    static CampaignCategoryOption fromJson(const Json &json);
};

struct CampaignProductOption {
    QString value; // product id
    QString label;
    QString category; // top category
    QString stuff;    // second-level category

    static CampaignProductOption fromJson(const Json &json);
};

struct CampaignStatsRow {
    QString campaignName;
    bool isNewClient = false;
    bool isSan = false; // a walk-in client
    int uses = 0;
    double discountTotal = 0;
};

// One page of a campaign report and the totals of its whole range.
template <class Row>
struct CampaignReportResult {
    std::vector<Row> rows;
    int total = 0; // rows in the whole range: groups of the stats, orders of the usage report
    int uses = 0;
    double discountTotal = 0;
    int page = 1;
    int pageSize = 20;
};

struct CampaignStatsResult : CampaignReportResult<CampaignStatsRow> {
    static CampaignStatsResult fromJson(const Json &json);
};

struct CampaignUsageRow {
    std::optional<QDateTime> usedAt;
    QString orderId;
    QString orderNumber;
    double orderTotal = 0;  // before the campaign
    double orderAmount = 0; // paid
    double discount = 0;
    QString hitLabel;
    QString clientName;
    QString clientPhone;
    bool isNewClient = false;
    bool isSan = false;
};

struct CampaignUsageResult : CampaignReportResult<CampaignUsageRow> {
    int exportLimit = 2000;

    static CampaignUsageResult fromJson(const Json &json);
};

// ceil(total / page size), 1 when the page size is 0 or less.
int reportPageCount(int total, int pageSize);

// --- what the campaign list shows of a campaign ------------------------------------------------

// The campaign was made by this shop: its owner is the current shop (a non-empty id).
bool isOwnCampaign(const Campaign &campaign, const QString &currentShopId);
bool canDeleteCampaign(const Campaign &campaign, const QString &currentShopId);
// "active" and `now` inside the window's set ends, comparing full timestamps.
bool isCampaignRunning(const Campaign &campaign, const QDateTime &now);
// "草稿", "进行中", "已暂停", "已结束", else the status itself.
QString campaignStatusText(const QString &status);
// Both ends as local yyyy-MM-dd joined by " ~ ", else "未设时间窗".
QString campaignTimeWindowText(const Campaign &campaign);
QString campaignShopScopeText(const Campaign &campaign);
// Shop scope, customers, usage limit, card types and stacking, joined by " · ".
QString campaignConditionsText(const Campaign &campaign);
// The note shown when the shop's own switch differs from the default; empty otherwise.
QString campaignShopOverrideNote(const Campaign &campaign);
// The name contains the trimmed keyword, ignoring case; an empty keyword matches all.
bool campaignMatchesKeyword(const Campaign &campaign, const QString &keyword);

// --- the editor's pickers ------------------------------------------------------------------------

// The product picker's filter: the selected categories (when `onlySelected` and some are given)
// must hold the product's category or stuff, and the search text must contain `search`.
bool campaignProductMatches(const CampaignProductOption &product, const QStringList &selectedCategories,
                            bool onlySelected, const QString &search);
// "label（category/stuff）", or the label alone without a category.
QString campaignProductSearchText(const CampaignProductOption &product);

// --- the usage export ------------------------------------------------------------------------------

// A file name part from outside text: path separators, reserved and control characters become
// "_", blanks at both ends and leading dots go, and at most 80 characters stay.
QString sanitizeFileName(const QString &name);
// sanitizeFileName(name) + "_活动报表_" + yyyyMMdd + ".csv".
QString campaignUsageFileName(const QString &campaignName, const QDate &today);
