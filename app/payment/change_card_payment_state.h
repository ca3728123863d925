#pragma once
// The state of the page "换卡支付", which pays an existing order again with another card of the
// same client: the order and the candidate cards as the server describes them, the chosen card
// and the server's preview for it, and the cashier's three decisions. No widget code; every
// operation that changes it emits changed() once. All amounts are the server's: the page
// computes none.

#include "core/json.h"
#include "core/load_tags.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

inline constexpr const char *kRefundToCard = "card";
inline constexpr const char *kRefundInCash = "cash";

class ChangeCardPaymentDialogState : public QObject {
    Q_OBJECT
public:
    explicit ChangeCardPaymentDialogState(QObject *parent = nullptr) : QObject(parent) {}

    bool loadingCards = true;
    std::optional<QString> loadError;
    std::optional<Json> orderInfo;      // the answer's "order" object
    std::vector<Json> candidateCards;   // in the answer's order, the order's own card left out
    std::optional<QString> newCardId;
    std::optional<Json> preview;        // always the preview of newCardId
    bool previewing = false;
    bool keepOriginal = false;
    QString refundMethod = QString::fromLatin1(kRefundToCard); // "card" or "cash"
    QString shelfMode = QStringLiteral("keep");                // "keep", "release" or "auto"
    bool submitting = false;

    // --- the candidate load ------------------------------------------------------------------
    void beginTransferCardsLoad();
    // The answer's "order" and "cards" entries: the order when it is an object; the objects of
    // the card list except those whose "number" is the order's "card_number".
    void applyTransferCards(const Json &order, const Json &cards);
    // `errorText` is the failure's own text form; the message reads "加载失败：" before it.
    void failTransferCardsLoad(const QString &errorText);

    // --- the new card and its preview --------------------------------------------------------
    // The cashier chose a card: the preview of the card chosen before is dropped at once, so
    // that nothing of it can be confirmed for this one.
    void chooseNewCard(const QString &cardId);
    // Marks a preview request as running and gives its tag; only the answer of the latest tag
    // is kept.
    LoadTag beginPreview();
    // False (and nothing changes) when a later choice or request has made the tag stale.
    bool applyPreview(const LoadTag &tag, const Json &answer);
    bool failPreview(const LoadTag &tag);

    // --- the decisions -----------------------------------------------------------------------
    void setKeepOriginal(bool keep);
    void setRefundMethod(const QString &method);
    void setShelfMode(const QString &mode);
    void setSubmitting(bool on);

    // --- derived ----------------------------------------------------------------------------
    // The order's "shop_id" as text; none without an order or that key.
    std::optional<QString> orderShopId() const;
    // The candidates as offered: the cards of the order's shop first, then all others, each
    // group in the answer's order.
    std::vector<Json> offeredCards() const;
    // "is_credit" true, or a "credit_amount" above 0.
    bool isCreditOrder() const;
    // "status" exactly "已支付" with "has_auto_recharge" true.
    bool isPaidWithAutoRecharge() const;
    // What shows below "原订单处理" while the original order is cancelled.
    bool showsCreditNotice() const { return !keepOriginal && orderInfo && isCreditOrder(); }
    bool showsRefundChoice() const
    {
        return !keepOriginal && orderInfo && !isCreditOrder() && isPaidWithAutoRecharge();
    }
    // The cash confirmation is asked before the transfer.
    bool needsCashConfirmation() const { return !keepOriginal && refundMethod == QLatin1String(kRefundInCash); }
    bool canConfirm() const { return newCardId && preview && !submitting; }
    // amountText of the preview's "old_total_amount_paid"; empty without a "summary" object.
    QString cashRefundAmountText() const;
    // The body of POST "/orders/transfer": five keys, always all present.
    Json transferBody(const QString &orderId) const;

signals:
    void changed();

private:
    LoadTags m_previews;
};

// --- text helpers of the page -----------------------------------------------------------------

// "0.00" for no value; a number, or a text that reads as one, with two decimals.
QString amountText(const Json &value);
// The rate (a number, a decimal text, else 1) times ten, trailing zeros dropped, then "折卡":
// 0.85 gives "8.5折卡", 1 gives "10折卡".
QString cardDiscountLabel(const Json &value);
// A card of another shop than the order's: its own non-empty "shop_id" differs from the order's.
bool isOtherShopCard(const Json &card, const std::optional<QString> &orderShopId);
// number（8.5折卡，余额 ¥120.00）, followed for a card of another shop by "  发卡门店：" and its
// shop's name.
QString cardOptionLabel(const Json &card, const std::optional<QString> &orderShopId);
// The card's "number" as text differs from the order's card number (two absent values are equal).
bool isOtherCard(const Json &card, const std::optional<QString> &orderCardNumber);
// "差价 ¥12.50（少付）" for 12.5, "差价 +¥3.00（多付）" for -3, "差价 +¥0.00（少付）" for 0.
QString transferDiffText(const Json &diff);
