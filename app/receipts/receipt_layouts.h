#pragma once
// The page bodies of the order receipt, the pickup confirmation and the refund confirmation:
// two templates in each of two engines. The legacy engine prints fixed sizes times the font
// scale on the legacy page format; the adaptive engine takes every size from ReceiptMetrics.

#include "receipts/receipt_context.h"
#include "receipts/receipt_document.h"

ReceiptBlocks legacyReceiptBodyV1(const LegacyReceiptContext &c);
ReceiptBlocks legacyReceiptBodyV2(const LegacyReceiptContext &c);
ReceiptBlocks adaptiveReceiptBodyV1(const AdaptiveReceiptContext &c);
ReceiptBlocks adaptiveReceiptBodyV2(const AdaptiveReceiptContext &c);

// Pieces the bodies are made of, reachable for tests.
QString receiptLineTagsText(const ReceiptLine &line);
QString lineNameWithColour(const ReceiptLine &line);
// The line tag text of the legacy engine, read from the line map.
QString legacyLineTagText(const Json &line);
// The "支付前余额" of template v2: the balance info's "before", else "after" plus the amount
// taken from the card ("use_funds"); none when the info says neither.
std::optional<double> balanceBeforePayment(const Json &cardBalanceInfo);
