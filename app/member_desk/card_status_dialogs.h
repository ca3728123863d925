#pragma once
// The two dialogs of a card tile: the confirmation before a card is disabled or enabled, and the
// remark editor over a text controller that the caller owns.

#include "members/member_card.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class Overlay;
class TextController;

// "禁用卡片确认" / "启用卡片确认": true only when the cashier confirmed.
QCoro::Task<bool> showCardStatusConfirmDialog(Overlay *overlay, MemberCard card, bool disabling, bool largePrint);
// "修改卡备注": the field's text trimmed after "保存备注"; none after 取消, the close button or a
// tap outside.
QCoro::Task<std::optional<QString>> showCardRemarkDialog(Overlay *overlay, MemberCard card, TextController *text,
                                                         bool largePrint);
