#pragma once
// The row actions of a card's transactions: undoing a recharge or an opening booked in error,
// and printing the voucher of a recharge or an opening again, whatever the voucher settings say.

#include "card_ops/card_ops_env.h"
#include "members/card_flows.h"
#include "members/member_card.h"

#include <QCoro/QCoroTask>

class QWidget;

// The undo confirmation (300 wide, 420 in large print), then the undo through `flows` with its
// loading and toasts.
QCoro::Task<> askUndoCardFlow(QWidget *host, CardFlowsNotifier *flows, CardFlow flow, bool largePrint);
QCoro::Task<> reprintCardVoucher(QWidget *host, CardOpsEnv env, MemberCard card, CardFlow flow);
