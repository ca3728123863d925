/*
 * Holds what the card-change page shows and sends: the order, the cards to choose from, the
 * server's preview and the cashier's decisions. Each mutator ends its changes with changed(), from
 * which a view can redraw. A load runs from beginTransferCardsLoad to either its apply or its fail
 * call; a preview does the same, but carries a LoadTag so that a late answer is dropped. The free
 * functions at the end turn lenient JSON values into the texts shown for amounts, discounts and
 * cards.
 */
#include "payment/change_card_payment_state.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/money.h"

#include <cmath>

namespace {

QString twoDecimalsText(double value)
{
    return QString::number(roundHalfAwayFromZero(value, 2), 'f', 2);
}

} // namespace

void ChangeCardPaymentDialogState::beginTransferCardsLoad()
{
    loadingCards = true;
    loadError.reset();
    emit changed();
}

// An order that isn't an object leaves orderInfo empty, and cards that aren't an array leave no
// candidates; neither counts as a load error. The order is stored first because its card number
// decides which cards are filtered out.
void ChangeCardPaymentDialogState::applyTransferCards(const Json &order, const Json &cards)
{
    orderInfo = order.is_object() ? std::optional<Json>(order) : std::nullopt;
    const std::optional<QString> current = orderInfo ? optionalTextAt(*orderInfo, "card_number") : std::nullopt;
    candidateCards.clear();
    if (cards.is_array()) {
        for (const Json &card : cards)
            if (card.is_object() && isOtherCard(card, current))
                candidateCards.push_back(card);
    }
    loadingCards = false;
    emit changed();
}

void ChangeCardPaymentDialogState::failTransferCardsLoad(const QString &errorText)
{
    loadingCards = false;
    loadError = QStringLiteral("加载失败：") + errorText;
    emit changed();
}

void ChangeCardPaymentDialogState::chooseNewCard(const QString &cardId)
{
    newCardId = cardId;
    preview.reset();
    m_previews.supersedeAll(); // an answer still on its way belongs to the card chosen before
    // Must be cleared here: the superseded request returns early from applyPreview or failPreview
    // and would leave the busy state on.
    previewing = false;
    emit changed();
}

// The previous preview stays until an answer arrives. The returned tag has to be handed back to
// applyPreview or failPreview.
LoadTag ChangeCardPaymentDialogState::beginPreview()
{
    previewing = true;
    emit changed();
    return m_previews.begin();
}

// Returns false for an outdated tag, with nothing changed and no signal, so the caller can tell
// that its answer was dropped.
bool ChangeCardPaymentDialogState::applyPreview(const LoadTag &tag, const Json &answer)
{
    if (!tag.live())
        return false;
    preview = answer;
    previewing = false;
    emit changed();
    return true;
}

bool ChangeCardPaymentDialogState::failPreview(const LoadTag &tag)
{
    if (!tag.live())
        return false;
    // Drops the earlier figures too, so that a failed refresh doesn't leave them standing as
    // current.
    preview.reset();
    previewing = false;
    emit changed();
    return true;
}

void ChangeCardPaymentDialogState::setKeepOriginal(bool keep)
{
    keepOriginal = keep;
    emit changed();
}

void ChangeCardPaymentDialogState::setRefundMethod(const QString &method)
{
    refundMethod = method;
    emit changed();
}

void ChangeCardPaymentDialogState::setShelfMode(const QString &mode)
{
    shelfMode = mode;
    emit changed();
}

void ChangeCardPaymentDialogState::setSubmitting(bool on)
{
    submitting = on;
    emit changed();
}

std::optional<QString> ChangeCardPaymentDialogState::orderShopId() const
{
    return orderInfo ? optionalTextAt(*orderInfo, "shop_id") : std::nullopt;
}

// Puts cards of the order's shop first and keeps the loaded order within both groups: shops B, A,
// none, A for an order of shop A give A, A, B, none. Without an order shop the list keeps its
// order.
std::vector<Json> ChangeCardPaymentDialogState::offeredCards() const
{
    const std::optional<QString> shop = orderShopId();
    std::vector<Json> own;
    std::vector<Json> others;
    for (const Json &card : candidateCards) {
        const QString cardShop = textAt(card, "shop_id");
        if (shop && !cardShop.isEmpty() && cardShop == *shop)
            own.push_back(card);
        else
            others.push_back(card);
    }
    own.insert(own.end(), others.begin(), others.end());
    return own;
}

bool ChangeCardPaymentDialogState::isCreditOrder() const
{
    if (!orderInfo)
        return false;
    return lenientBoolAt(*orderInfo, "is_credit") || lenientDoubleAt(*orderInfo, "credit_amount") > 0;
}

bool ChangeCardPaymentDialogState::isPaidWithAutoRecharge() const
{
    if (!orderInfo)
        return false;
    return stringAt(*orderInfo, "status") == QStringLiteral("已支付") && lenientBoolAt(*orderInfo, "has_auto_recharge");
}

// Empty text means there is no usable summary yet, while a null amount within a summary gives
// "0.00".
QString ChangeCardPaymentDialogState::cashRefundAmountText() const
{
    const Json *summary = preview ? fieldAt(*preview, "summary") : nullptr;
    if (!summary || !summary->is_object())
        return {};
    return amountText(valueAt(*summary, "old_total_amount_paid"));
}

// Doesn't check the choice: with no card chosen, new_card_id goes out as an empty string, so
// callers must make sure of a card first.
Json ChangeCardPaymentDialogState::transferBody(const QString &orderId) const
{
    Json body = Json::object();
    body["order_id"] = orderId.toStdString();
    body["new_card_id"] = newCardId.value_or(QString()).toStdString();
    body["keep_original"] = keepOriginal;
    body["refund_method"] = refundMethod.toStdString();
    body["shelf_mode"] = shelfMode.toStdString();
    return body;
}

// Null and unreadable text both become "0.00"; the text "12.5" becomes "12.50".
QString amountText(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("0.00");
    if (value.is_number())
        return twoDecimalsText(value.get<double>());
    const std::optional<double> parsed = parseDecimalText(jsonTextForm(value));
    return parsed ? twoDecimalsText(*parsed) : QStringLiteral("0.00");
}

QString cardDiscountLabel(const Json &value)
{
    double rate = 1;
    if (value.is_number())
        rate = value.get<double>();
    else if (!value.is_null())
        rate = parseDecimalText(jsonTextForm(value)).value_or(1);
    // The rate is a fraction of the full price, shown in tenths: 0.85 gives "8.5折卡". A null or
    // unreadable rate counts as 1, no discount.
    return withoutTrailingZeros(twoDecimalsText(rate * 10)) + QStringLiteral("折卡");
}

// True only when both shops are known and differ, so a card without a shop gets no shop note
// although offeredCards lists it behind the order's own.
bool isOtherShopCard(const Json &card, const std::optional<QString> &orderShopId)
{
    const QString cardShop = textAt(card, "shop_id");
    return !cardShop.isEmpty() && orderShopId && cardShop != *orderShopId;
}

QString cardOptionLabel(const Json &card, const std::optional<QString> &orderShopId)
{
    // The balance shown joins both funds: 100 and a bonus of 20.5 read "¥120.50".
    const double balance = lenientDoubleAt(card, "funds") + lenientDoubleAt(card, "bonus_funds");
    QString label = textAt(card, "number") + QStringLiteral("（") + cardDiscountLabel(valueAt(card, "discount"))
                    + QStringLiteral("，余额 ¥") + twoDecimalsText(balance) + QStringLiteral("）");
    if (isOtherShopCard(card, orderShopId)) {
        label += QStringLiteral("  发卡门店：") + textAt(card, "shop_name", QStringLiteral("-"));
    }
    return label;
}

bool isOtherCard(const Json &card, const std::optional<QString> &orderCardNumber)
{
    // Compares optionals: with no card number on the order, each numbered card passes and a card
    // without a number is left out.
    return optionalTextAt(card, "number") != orderCardNumber;
}

// A positive difference means the client pays less: 12.5 gives "差价 ¥12.50（少付）", and -3 gives "差价
// +¥3.00（多付）". The sign is written by hand, hence the absolute value.
QString transferDiffText(const Json &diff)
{
    const double value = parseLenientDouble(diff);
    return QStringLiteral("差价 ") + (value > 0 ? QString() : QStringLiteral("+")) + QStringLiteral("¥")
           + twoDecimalsText(std::fabs(value)) + QStringLiteral("（")
           + (value >= 0 ? QStringLiteral("少付") : QStringLiteral("多付")) + QStringLiteral("）");
}
