#pragma once
// The request bodies the organisation screens send, each written from its field table.

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

// POST /orgs and PUT /orgs/{id}: the modes only when creating.
struct OrgBody {
    QString name, contact, phone, remark;
    std::optional<QString> billingMode, paymentMode;
    Json toJson() const;
};

// POST and PUT of a fixed-price garment.
struct OrgGarmentBody {
    QString name, style, stuff, unit;
    double price = 0;
    double advPrice = 0;
    Json toJson() const;
};

struct GroupMember {
    QString name, phone;
    Json toJson() const;
    static GroupMember fromJson(const Json &json);
};

// POST /orgs/{id}/cards/batch-open. In organisation-account mode "amount" is the integer 0 and the
// payment is cash; otherwise "quota_amount" is the integer 0.
struct GroupCardOpenBody {
    QString sysCardId;
    std::vector<GroupMember> members;
    bool orgAccount = false;
    double amount = 0;
    double quotaAmount = 0;
    QString paymentType = QStringLiteral("现金");
    QString remark = QStringLiteral("团单开卡");
    Json toJson() const;
};

// POST /orgs/{id}/account/recharge.
struct OrgAccountRechargeBody {
    double amount = 0;
    QString paymentType;
    QString remark = QStringLiteral("团单组织账户充值");
    Json toJson() const;
};
