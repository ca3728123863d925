/*
 * Holds what the clerk has chosen for one order at pickup (ticked lines, a collect or refund
 * adjustment, the settlement of a credit order) and turns it into the confirmation. The mutating
 * methods here update their fields first and emit changed last, so listeners see a complete state.
 * Amounts and ticks are checked against the order when they are read, not when they are stored.
 */
#include "pickup/pickup_dialog_state.h"

#include "core/json_fields.h"
#include "pickup/pickup_rules.h"

#include <algorithm>

// Collecting counts as plus, refunding as minus; no adjustment or an unknown type counts as 0.
double signedAdjustment(const std::optional<OrderAdjustment> &adjustment)
{
    if (!adjustment)
        return 0;
    if (adjustment->type == QLatin1String(kAdjustmentCollect))
        return adjustment->amount;
    if (adjustment->type == QLatin1String(kAdjustmentRefund))
        return -adjustment->amount;
    return 0;
}

// Never below zero: a credit of 30 with a refund of 50 gives 0, not -20.
double pickupPayable(const Json &order, const std::optional<OrderAdjustment> &adjustment)
{
    return std::max(0.0, parseAmount(valueAt(order, "credit_amount")) + signedAdjustment(adjustment));
}

PickupOrderDialogState::PickupOrderDialogState(Json order, QObject *parent) : QObject(parent), m_order(std::move(order)) {}

QStringList PickupOrderDialogState::pickable() const { return pickableLineIds(m_order); }

// Keeps the order of ticking and drops ids that are not pickable, so callers need not filter
// again.
QStringList PickupOrderDialogState::ticked() const
{
    const QStringList ids = pickable();
    QStringList out;
    for (const QString &id : tickedLineIds)
        if (ids.contains(id))
            out << id;
    return out;
}

long long PickupOrderDialogState::pieces() const
{
    long long total = 0;
    for (const QString &id : ticked())
        total += lineQuantity(m_order, id);
    return total;
}

bool PickupOrderDialogState::credit() const { return isCreditOrder(m_order); }

void PickupOrderDialogState::toggleLine(const QString &id)
{
    // removeOne reports whether the id was there; only an id that was not ticked is added.
    if (!tickedLineIds.removeOne(id))
        tickedLineIds << id;
    emit changed();
}

void PickupOrderDialogState::toggleAll()
{
    const QStringList ids = pickable();
    // Clears only when every pickable line is ticked; a partial selection is completed instead,
    // keeping the existing ticks and adding no duplicates.
    if (ticked().size() == ids.size()) {
        for (const QString &id : ids)
            tickedLineIds.removeAll(id);
    } else {
        for (const QString &id : ids)
            if (!tickedLineIds.contains(id))
                tickedLineIds << id;
    }
    emit changed();
}

void PickupOrderDialogState::setAdjustment(std::optional<OrderAdjustment> value)
{
    adjustment = std::move(value);
    emit changed();
}

void PickupOrderDialogState::applySettlement(const PickupSettlement &settlement)
{
    paidInFullConfirmed = true;
    settlementPaymentType = settlement.paymentType;
    onceDiscountAmount = settlement.onceDiscountAmount;
    onceDiscountRemark = settlement.onceDiscountRemark;
    emit changed();
}

void PickupOrderDialogState::clearSettlement()
{
    paidInFullConfirmed = false;
    settlementPaymentType.reset();
    onceDiscountAmount = 0;
    onceDiscountRemark.clear();
    emit changed();
}

// Leaves the paid flag and the settlement's payment type in place, unlike clearSettlement.
void PickupOrderDialogState::clearAfterConfirmation()
{
    adjustment.reset();
    onceDiscountAmount = 0;
    onceDiscountRemark.clear();
    emit changed();
}

void PickupOrderDialogState::setConveyorSettings(std::optional<ConveyorSettings> settings)
{
    conveyorSettings = std::move(settings);
    emit changed();
}

PickupConfirmation PickupOrderDialogState::confirmation(bool unshelved) const
{
    const bool isCredit = credit();
    // A one-time discount counts for credit orders only.
    double discount = isCredit ? onceDiscountAmount : 0;
    if (discount > 0) {
        const double payable = pickupPayable(m_order, adjustment);
        // The discount must stay below the payable amount, or it is dropped whole rather than
        // reduced. With a credit of 80 and a refund of 30, 50 is payable: a discount of 20 is
        // kept, one of 50 becomes 0.
        if (payable <= 0 || discount >= payable)
            discount = 0;
    }
    PickupConfirmation c;
    c.orderId = pickupValueText(valueAt(m_order, "id"));
    // An order not on credit counts as paid; a credit order does so only after a settlement was
    // applied.
    c.isPaid = isCredit ? paidInFullConfirmed : true;
    c.lineIds = ticked();
    c.confirmUnwashedPickup = unshelved;
    if (isCredit)
        c.creditPaymentType = settlementPaymentType;
    if (discount > 0) {
        c.onceDiscountAmount = discount;
        c.onceDiscountRemark = onceDiscountRemark;
    }
    // The amount goes out without a sign; the type tells collect from refund.
    if (adjustment) {
        c.adjustmentType = adjustment->type;
        c.adjustmentAmount = adjustment->amount;
        c.adjustmentPaymentType = adjustment->paymentType;
        c.adjustmentRemark = adjustment->remark;
    }
    return c;
}
