#pragma once
// The state of the pickup page of one order: the garments ticked now, the paid-in-full
// settlement of a credit order, the collection or refund, and the conveyor. Every value the
// page shows is computed from the order and this state; every change emits changed().

#include "pickup/pickup_notifier.h"

#include "core/json.h"
#include "payment/collect_refund_state.h"
#include "shelving/conveyor_settings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// What the settlement dialog answers.
struct PickupSettlement {
    QString paymentType;
    double onceDiscountAmount = 0;
    QString onceDiscountRemark;
    bool operator==(const PickupSettlement &) const = default;
};

// +amount for a collection, -amount for a refund, 0 without one.
double signedAdjustment(const std::optional<OrderAdjustment> &adjustment);
// The order's "credit_amount" plus the signed adjustment, not below 0.
double pickupPayable(const Json &order, const std::optional<OrderAdjustment> &adjustment);

class PickupOrderDialogState : public QObject {
    Q_OBJECT
public:
    explicit PickupOrderDialogState(Json order, QObject *parent = nullptr);

    const Json &order() const { return m_order; }

    QStringList tickedLineIds;
    bool paidInFullConfirmed = false;
    std::optional<QString> settlementPaymentType;
    double onceDiscountAmount = 0;
    QString onceDiscountRemark;
    std::optional<OrderAdjustment> adjustment;
    std::optional<ConveyorSettings> conveyorSettings;
    bool conveyorStopRequested = false;

    // Computed afresh from the order and the ticks.
    QStringList pickable() const;
    QStringList ticked() const; // ticked ids that are pickable, in ticking order
    long long pieces() const;   // their pieces
    bool credit() const;

    // A line's tick on or off (appended at the end when it goes on).
    void toggleLine(const QString &id);
    // "全选" adds every pickable id not ticked yet; "取消全选" (all ticked) takes them all off.
    void toggleAll();
    void setAdjustment(std::optional<OrderAdjustment> value);
    void applySettlement(const PickupSettlement &settlement);
    void clearSettlement();
    // After a booked pickup: no adjustment and no one-off discount.
    void clearAfterConfirmation();
    void setConveyorSettings(std::optional<ConveyorSettings> settings);
    // The run's flag; not a visible change.
    void setConveyorStopRequested(bool requested) { conveyorStopRequested = requested; }

    // What a confirmation sends now: the ids ticked and pickable, the settlement of a credit
    // order, and a one-off discount only while it stays below the payable of this moment.
    PickupConfirmation confirmation(bool unshelved) const;

signals:
    void changed();

private:
    Json m_order;
};
