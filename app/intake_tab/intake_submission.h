#pragma once
// The steps after an order exists: the shelf step (load the shop's shelf rules and occupied
// positions, plan, let the cashier confirm in the shelf assignment dialog) and the seams through
// which tests watch the submission's neighbours. IntakeTabState::submitOrder runs them.

#include "core/json.h"
#include "shelving/shelf_assign_state.h"
#include "shelving/shelf_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class IntakeTabState;
class QWidget;

// Seams of the submission; each unset one is the real neighbour.
struct IntakeSubmissionHooks {
    // The shelf assignment dialog; unset: the real page over the tab's window.
    std::function<QCoro::Task<std::optional<ShelfAssignResult>>(QWidget *host, ShelfAssignInputs inputs)> assignShelves;
    // The photos of the new order lines by line id, and the order id; unset: the camera's upload
    // queue (nothing without a camera).
    std::function<void(std::vector<std::pair<QString, QString>> photos, QString orderId)> queuePhotos;
    // The pole display; unset: the app-wide one.
    std::function<void(double amount, QString lamp)> showPoleAmount;
    std::function<void()> clearPoleDisplay;
};

struct ShelfStepResult {
    std::optional<ShelfAssignResult> result; // none: not confirmed, or not opened
    bool planChanged = false;
};

// The dialog's inputs for the order lines of a created order, before the cashier edits them.
struct ShelfStepPlan {
    ShelfAssignInputs inputs;
    QList<ShelfAllocationEntry> initialPlan;
};

// The plan of an order from its loaded rules and occupied list (failures already turned into
// empty lists): the rule plan when any line finds a rule, else the lowest free positions. Occupied
// entries without a numeric position are skipped.
ShelfStepPlan planOrderShelves(const Json &orderLines, const Json &rules, const Json &occupiedShelves);

// Whether the confirmed slots differ from the plan the dialog was opened with.
bool shelfPlanChanged(const QList<ShelfAllocationEntry> &initialPlan, const std::optional<ShelfAssignResult> &result);

// The shelf step of a created order (non-empty order lines of the reply). Loading failures are
// silent; after the loads, a tab that is gone gets no dialog.
QCoro::Task<ShelfStepResult> arrangeOrderShelves(QPointer<IntakeTabState> state, Json orderLines);

// The toast once the order exists but a later step failed: it names the order so that nobody
// submits the cart again.
QString createdOrderFailureText(const QString &orderNumber, const QString &detail);
