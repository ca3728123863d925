#pragma once
// The one bound on the pieces of an order that the till lays out piece by piece (shelf plans,
// label runs): each planned piece takes a shelf number of its own, and the numbers run 1..9999,
// so an order of more pieces has no plan and no labels. A quantity of the server's is otherwise
// unbounded.

#include <QtGlobal>

#include <stdexcept>

inline constexpr qint64 kMaxPlannedPieces = 9999;
inline constexpr const char *kOrderTooLargeText = "本单衣物超过 9999 件，无法分配格架，请拆分订单后再上架";

class OrderTooLargeError : public std::runtime_error {
public:
    OrderTooLargeError();
};

// Throws OrderTooLargeError when `pieces` is more than kMaxPlannedPieces.
void checkPlannablePieces(qint64 pieces);
