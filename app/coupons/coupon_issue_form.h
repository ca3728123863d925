#pragma once
// What the coupon issue dialog sends: the form as typed, the checks that refuse it and the issue
// request's payload, kept apart from the widgets so that the rules read on their own.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The dialog's fields as typed (untrimmed), and its choices.
struct CouponIssueForm {
    std::optional<Json> plan;   // the selected plan record
    QString name;
    bool forClient = false;     // target "client"; else shop-wide ("none")
    std::optional<Json> client; // the selected client record
    bool serial = false;        // code mode "serial"; else "random"
    QString count;              // shared by both modes
    QString serialStart;
    QString serialEnd;
    QString discount;
    QString threshold;
    QString reduction;
    QString freeTimes;
    QString bonusFunds;
    std::optional<QString> paymentType;
};

// The ways money put on the card can be booked, in the order they are offered.
QStringList couponPaymentTypes();

// A record id as text ("" when absent): what selections compare and the payload carries.
QString couponIdText(const Json &value);
// The plan's "summary" trimmed, "-" when absent or empty.
QString couponPlanSummary(const Json &plan);
// A plan as the drop-down offers it: name ("-" when absent) + "（" + summary + "）".
QString couponPlanEntryText(const Json &plan);
// A client chip: name ("-" when absent) + " · " + phone.
QString couponClientChipText(const Json &client);
// The small line under an issued code: "#serial", name and summary, each when not empty, joined
// with " · "; "" when all are empty.
QString issuedCouponDetail(const Json &coupon);

// A trimmed text read as a finite real / a whole number; none when it is neither (empty included).
std::optional<double> parseCouponReal(const QString &text);
std::optional<qint64> parseCouponWhole(const QString &text);

// The funds that make a payment type necessary: the typed bonus funds when they read as a number
// (none unless above 0, the plan not consulted), else the plan's "bonus_funds" when it is a JSON
// number above 0.
std::optional<double> effectiveBonusFunds(const QString &bonusFundsField, const Json *plan);

// The payload of the issue request in its key order, or the message that refuses the form (the
// first failing check).
using CouponIssueRequest = std::variant<Json, QString>;
CouponIssueRequest couponIssuePayload(const CouponIssueForm &form);
