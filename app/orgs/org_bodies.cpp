/*
 * Turns the organisation requests' structs into JSON by way of static field tables, each pairing a
 * key with a struct member. A toJson call hands its table and the object to write(), which walks
 * the entries; the group card body also uses hooks, because some of its values depend on the
 * payment mode. GroupMember can be read back through the same table that writes it. The tables
 * share one error function, which turns a reported problem into a FormatError.
 */
#include "orgs/org_bodies.h"

#include "core/json_record.h"
#include "server/format_error.h"

namespace {

using namespace json_record;

[[noreturn]] void raiseOrgBodyError(const Problem &problem)
{
    // The key is the more precise name, so it is preferred; a problem without one is reported
    // under the record's name, such as "OrgBody".
    throw FormatError(problem.key ? problem.key : problem.record);
}

// The modes are optionals: while unset, omitWhenEmpty keeps their keys out of the body, so an
// update doesn't mention them at all. The other texts have no such option.
const Table<OrgBody> orgBodyTable{"OrgBody", raiseOrgBodyError, {
    text("name", &OrgBody::name),
    text("contact", &OrgBody::contact),
    text("phone", &OrgBody::phone),
    text("remark", &OrgBody::remark),
    text("billing_mode", &OrgBody::billingMode, omitWhenEmpty),
    text("payment_mode", &OrgBody::paymentMode, omitWhenEmpty),
}};

const Table<OrgGarmentBody> garmentBodyTable{"OrgGarmentBody", raiseOrgBodyError, {
    text("name", &OrgGarmentBody::name),
    text("style", &OrgGarmentBody::style),
    text("stuff", &OrgGarmentBody::stuff),
    text("unit", &OrgGarmentBody::unit),
    real("price", &OrgGarmentBody::price),
    real("adv_price", &OrgGarmentBody::advPrice),
}};

const Table<GroupMember> memberTable{"GroupMember", raiseOrgBodyError, {
    text("name", &GroupMember::name),
    text("phone", &GroupMember::phone),
}};

// A hook needs a reading half as well as a writing half. This body is only ever written here, so
// the reading half does nothing.
void ignoreValue(const Value &, GroupCardOpenBody &) {}
// With amount 500 and quotaAmount 300, organisation-account mode sends 0 and 300, the other mode
// 500 and 0. The figure that doesn't apply is suppressed here, so callers may leave it filled in.
Json writeAmount(const GroupCardOpenBody &b) { return b.orgAccount ? Json(0) : Json(b.amount); }
Json writeQuota(const GroupCardOpenBody &b) { return b.orgAccount ? Json(b.quotaAmount) : Json(0); }
Json writePayment(const GroupCardOpenBody &b)
{
    // In organisation-account mode a paymentType set by the caller is ignored, not rejected.
    return (b.orgAccount ? QStringLiteral("现金") : b.paymentType).toStdString();
}

// orgAccount has no entry of its own: it reaches the server only through what the three hooks
// write.
const Table<GroupCardOpenBody> openBodyTable{"GroupCardOpenBody", raiseOrgBodyError, {
    text("sys_card_id", &GroupCardOpenBody::sysCardId),
    records("members", &GroupCardOpenBody::members),
    hook<GroupCardOpenBody>("amount", ignoreValue, writeAmount),
    hook<GroupCardOpenBody>("quota_amount", ignoreValue, writeQuota),
    hook<GroupCardOpenBody>("payment_type", ignoreValue, writePayment),
    text("remark", &GroupCardOpenBody::remark),
}};

const Table<OrgAccountRechargeBody> rechargeBodyTable{"OrgAccountRechargeBody", raiseOrgBodyError, {
    real("amount", &OrgAccountRechargeBody::amount),
    text("payment_type", &OrgAccountRechargeBody::paymentType),
    text("remark", &OrgAccountRechargeBody::remark),
}};

} // namespace

Json OrgBody::toJson() const { return write(orgBodyTable, *this); }
Json OrgGarmentBody::toJson() const { return write(garmentBodyTable, *this); }
Json GroupMember::toJson() const { return write(memberTable, *this); }
GroupMember GroupMember::fromJson(const Json &json) { return read(memberTable, json); }
Json GroupCardOpenBody::toJson() const { return write(openBodyTable, *this); }
Json OrgAccountRechargeBody::toJson() const { return write(rechargeBodyTable, *this); }
