#pragma once
// The rules of the campaign editor without its window: one rule row as typed, its check and its
// JSON, the checks of a whole campaign in their fixed order, the body of the creation request,
// the validity dates that the two date buttons set, and the text of a failed option load.

#include "core/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <variant>
#include <vector>

// One rule row: every input is kept whatever the kind, so changing the kind keeps what was typed.
struct CampaignRuleForm {
    QString ruleType = QStringLiteral("threshold_reduction");
    QStringList categories; // empty: the campaign's categories apply
    QString threshold;
    QString reduction;
    QString discount;
    QString unitPrice;
    QString bundleCount;
};

struct CampaignRuleKind {
    QString value;
    QString shortLabel;
    QString description;
    QString label() const { return shortLabel + QStringLiteral("（") + description + QStringLiteral("）"); }
};
const std::vector<CampaignRuleKind> &campaignRuleKinds();

// The rule's JSON, or the message to show ("第 n 条规则：...").
using CampaignRuleResult = std::variant<Json, QString>;
CampaignRuleResult buildCampaignRule(const CampaignRuleForm &form, int index);

struct CampaignDraft {
    QString name;
    std::optional<QDateTime> start; // local
    std::optional<QDateTime> end;   // local
    QString status = QStringLiteral("active");
    QStringList categories;
    QStringList productIds;
    std::vector<CampaignRuleForm> rules{CampaignRuleForm{}};
    QString customerScope = QStringLiteral("any");
    QString usageLimit = QStringLiteral("unlimited");
    bool allowStack = false;
    QString remark;
};

// The creation body, or the first check's message in the editor's order.
std::variant<Json, QString> buildCampaignBody(const CampaignDraft &draft);
// A local time as UTC ISO 8601 with milliseconds and "Z".
QString campaignUtcText(const QDateTime &local);

// A start day chosen: 00:00:00 that day; the end moves to 23:59:59 of that day when it is not
// after the new start, and becomes 23:59:59 of `tomorrow` when none was set.
void chooseCampaignStart(CampaignDraft &draft, const QDate &day, const QDate &tomorrow);
// An end day chosen: 23:59:59 that day.
void chooseCampaignEnd(CampaignDraft &draft, const QDate &day);

// The user text of a failed option load.
QString campaignOptionsErrorText(std::exception_ptr error);
