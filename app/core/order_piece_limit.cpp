/*
 * Turns a piece count above the limit into an exception: 9999 passes, 10000 throws.
 */
#include "core/order_piece_limit.h"

OrderTooLargeError::OrderTooLargeError() : std::runtime_error(kOrderTooLargeText) {}

void checkPlannablePieces(qint64 pieces)
{
    if (pieces > kMaxPlannedPieces)
        throw OrderTooLargeError();
}
