/*
 * Holds the payment page's state for one order and works out what is due from it. The derived
 * amounts are recomputed on every call: payableAmount() combines the order total, promo answer,
 * one-off discount, campaign and metered deduction, and the balance check, payment method and
 * supplement build on its result. initPaymentDialog() starts from the opener's inputs, then
 * applyOrderDetail() and storePayPreview() lay the server's answers over them. An operation that
 * moves an amount stores the new value first and derives the method or supplement from it
 * afterwards. Listeners hear of changes through changed(), which writes to the supplement field
 * also trigger.
 */
#include "payment/order_payment_state.h"

#include "core/debug_console.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/money.h"
#include "core/strict_json.h"
#include "payment/payment_shelf_plan.h"
#include "server/login_diagnostics.h"
#include "ui/pos_text_field.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// A number of the detail that is sent as anything else fails the detail.
json_field::Failure notANumber(const char *key)
{
    // The handler keeps only the pointer, so key must outlive it; the callers here pass string
    // literals.
    return [key](const Json &) { throw JsonReadError(key, "a number"); };
}

} // namespace

const std::vector<PaymentMethodInfo> &builtInPaymentMethodList()
{
    // Built once and kept until the program ends, so the returned reference stays valid.
    static const std::vector<PaymentMethodInfo> methods{
        {QStringLiteral("余额支付"), QStringLiteral("余"), 0xFFFF9800},
        {QStringLiteral("支付宝"), QStringLiteral("支"), 0xFF2196F3},
        {QStringLiteral("微信"), QStringLiteral("微"), 0xFF4CAF50},
        {QStringLiteral("现金"), QStringLiteral("¥"), 0xFF009688},
        {QStringLiteral("银联"), QStringLiteral("银"), 0xFFF44336},
        {QStringLiteral("线上"), QStringLiteral("网"), 0xFF9C27B0},
        {QStringLiteral("其他"), QStringLiteral("…"), 0xFF9E9E9E},
    };
    return methods;
}

bool isBuiltInPaymentMethod(const QString &name)
{
    const auto &methods = builtInPaymentMethodList();
    return std::any_of(methods.begin(), methods.end(), [&](const PaymentMethodInfo &m) { return m.name == name; });
}

QString moneyTextFixed2(double amount)
{
    return QString::number(roundHalfAwayFromZero(amount, 2), 'f', 2);
}

QString couponFailureReason(const Json &answer)
{
    // The keys are tried in this order, and an answer that is not an object goes straight to the
    // general text. For example, a "reason" of two spaces with "error" set to "expired" gives
    // "expired".
    if (answer.is_object()) {
        // A key that is null or blank says nothing: the next one may.
        for (const char *key : {"reason", "reson", "error", "message"}) {
            const auto it = answer.find(key);
            if (it == answer.end() || it->is_null())
                continue;
            const QString text = jsonTextForm(*it);
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return QStringLiteral("优惠码校验失败");
}

OrderPaymentDialogState::OrderPaymentDialogState(OrderPaymentInputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_supplement(std::make_unique<TextController>()),
      m_password(std::make_unique<TextController>()), m_promoCode(std::make_unique<TextController>()),
      m_remark(std::make_unique<TextController>())
{
    // m_writingSupplement is true only while writeSupplement() runs setText(), which tells the
    // page's own writes from the cashier's typing. The promo code field gets its listener later,
    // in initPaymentDialog().
    connect(m_supplement.get(), &TextController::textChanged, this, [this] {
        if (!m_writingSupplement)
            supplementEdited = true;
        emit changed();
    });
    connect(m_password.get(), &TextController::textChanged, this, [this] { emit changed(); });
}

OrderPaymentDialogState::~OrderPaymentDialogState()
{
    // Ends the countdown while the text fields still exist; they are declared after reserveTimer
    // and so would be destroyed before it.
    cancelReserveTimer();
}

QStringList &OrderPaymentDialogState::tickedTags()
{
    // The inputs are copied once, without repeats: A, B, A becomes A, B. The returned reference is
    // the stored list itself, so a caller's ticks and unticks persist and later calls do not bring
    // the input's tags back.
    if (!m_tickedTags) {
        QStringList tags;
        for (const QString &t : m_inputs.orderTags)
            if (!tags.contains(t))
                tags << t;
        m_tickedTags = tags;
    }
    return *m_tickedTags;
}

double OrderPaymentDialogState::cardBalance() const
{
    // Tests whether the detail sent a balance, not its value: a balance of 0 from the detail still
    // overrides knownBalance.
    if (detailBalance)
        return *detailBalance;
    return m_inputs.knownBalance.value_or(0.0);
}

double OrderPaymentDialogState::orderTotal() const
{
    return detailTotal ? *detailTotal : m_inputs.amountDue;
}

double OrderPaymentDialogState::payableAmount() const
{
    // A promo answer's "payable_amount" replaces the order total; the one-off discount and
    // campaign delta then apply on top, and the result never drops below 0. With a total of 100, a
    // promo payable of 80 and a one-off discount of 5, the result is 75. Without a code, a
    // campaign delta of -10 gives 100 - 5 - 10 = 85.
    double base = orderTotal();
    if (promoResult && promoResult->is_object()) {
        const auto it = promoResult->find("payable_amount");
        if (it != promoResult->end() && it->is_number())
            base = it->get<double>();
    }
    const double x = std::max(0.0, base - onceDiscountAmount + campaignPayableDelta());
    if (!isMeteredPayment())
        return x;
    // On a final metered consume the server's deduction replaces the whole sum above, discounts
    // included.
    if (const auto deduction = meteredDeduction())
        return *deduction;
    return roundHalfAwayFromZero(x, 2);
}

bool OrderPaymentDialogState::isBalanceSufficient() const
{
    const double payable = payableAmount();
    // A payable of 0 does not count as sufficient, so normalizePaymentMethod() neither forces the
    // balance method nor switches credit off for it.
    return cardBalance() >= payable && payable > 0;
}

bool OrderPaymentDialogState::isCountCardPayment() const
{
    return m_inputs.cardType && *m_inputs.cardType == QString::fromUtf8(kCountCardType);
}

bool OrderPaymentDialogState::isMeteredPayment() const
{
    // Either source is enough: a preview of another kind does not rule out metering when the card
    // type says count card.
    if (payPreview) {
        const auto it = payPreview->find("payment_kind");
        if (it != payPreview->end() && it->is_string() && it->get<std::string>() == "metered")
            return true;
    }
    return isCountCardPayment();
}

bool OrderPaymentDialogState::isFinalMeteredConsume() const
{
    return payPreview && flagAt(*payPreview, "is_final_metered_consume");
}

std::optional<double> OrderPaymentDialogState::meteredDeduction() const
{
    // An empty result makes payableAmount() fall back to its own rounded sum. That happens when
    // the preview is absent or not final, or when "total_deduction" is not a number.
    if (!isFinalMeteredConsume())
        return std::nullopt;
    const auto it = payPreview->find("total_deduction");
    if (it == payPreview->end() || !it->is_number())
        return std::nullopt;
    return roundHalfAwayFromZero(it->get<double>(), 2);
}

std::optional<CampaignEligibility> OrderPaymentDialogState::selectedCampaign() const
{
    // The first match wins, and a campaign that is not eligible is passed over even when the
    // cashier picked it. Once campaignChosenByHand is set the options' own selected flags are
    // ignored, so a hand choice without an id means no campaign.
    for (const CampaignEligibility &c : campaignOptions) {
        if (!c.eligible)
            continue;
        if (campaignChosenByHand) {
            if (chosenCampaignId && c.campaignId == *chosenCampaignId)
                return c;
        } else if (c.selected) {
            return c;
        }
    }
    return std::nullopt;
}

std::optional<CampaignEligibility> OrderPaymentDialogState::effectiveCampaign() const
{
    // Any text in the code field suspends the campaign, even before the code is checked, so a code
    // and a campaign never both lower the payable amount.
    if (!promoCodeText().isEmpty())
        return std::nullopt;
    return selectedCampaign();
}

double OrderPaymentDialogState::campaignPayableDelta() const
{
    const auto campaign = effectiveCampaign();
    return campaign ? campaign->payableDelta : 0.0;
}

double OrderPaymentDialogState::promoDiscountAmount() const
{
    if (!promoResult || !promoResult->is_object())
        return 0;
    return lenientDoubleAt(*promoResult, "discount_amount");
}

double OrderPaymentDialogState::supplementAmount() const
{
    return parseDecimalText(m_supplement->text()).value_or(0.0);
}

double OrderPaymentDialogState::splitTotal() const
{
    double sum = 0;
    for (const SplitPaymentEntry &entry : splitEntries)
        if (entry.amountField)
            sum += parseDecimalText(entry.amountField->text().trimmed()).value_or(0.0);
    return sum;
}

QStringList OrderPaymentDialogState::selectedPaymentTags()
{
    // Tags the section does not offer cannot be unticked there, so they are carried over from the
    // order. Order tags A, B with only B offered, and B, C ticked, give A, B, C.
    QStringList result;
    for (const QString &tag : m_inputs.orderTags)
        if (!offeredTagValues.contains(tag) && !result.contains(tag))
            result << tag;
    for (const QString &tag : tickedTags())
        if (!result.contains(tag))
            result << tag;
    return result;
}

QString OrderPaymentDialogState::promoCodeText() const
{
    return m_promoCode->text().trimmed().toUpper();
}

bool OrderPaymentDialogState::hasPromoReservation() const
{
    // The comparison is against the trimmed, upper-case field text, so reservedPromo has to be
    // stored in that form to match.
    return reservedPromo && *reservedPromo == currentPromoCode() && reserveSecondsLeft > 0;
}

QString OrderPaymentDialogState::shownOrderNumber() const
{
    // An empty number from the detail counts as missing, as it does for the card number and phone
    // below.
    if (detailOrderNumber && !detailOrderNumber->isEmpty())
        return *detailOrderNumber;
    return m_inputs.orderNumber;
}

QString OrderPaymentDialogState::shownCardNumber() const
{
    if (detailCardNumber && !detailCardNumber->isEmpty())
        return *detailCardNumber;
    return m_inputs.cardNumber.value_or(QString());
}

QString OrderPaymentDialogState::shownClientPhone() const
{
    if (detailClientPhone && !detailClientPhone->isEmpty())
        return *detailClientPhone;
    return m_inputs.clientPhone.value_or(QString());
}

void OrderPaymentDialogState::initPaymentDialog(const std::optional<Json> &shopSettings)
{
    loadCustomPaymentTypes(shopSettings);
    showPasswordField = m_inputs.hasPassword.value_or(false);
    // Details of an earlier run are dropped before normalizePaymentMethod() below, which would
    // otherwise judge by the old balance and total.
    detailBalance.reset();
    detailCardNumber.reset();
    detailOrderNumber.reset();
    detailTotal.reset();
    clientName.reset();
    detailClientPhone.reset();
    orderLines.reset();
    shelfPlan = m_inputs.presetShelfAllocation;
    if (shelfPlan)
        shelfPlan = withoutUnnamedPieces(std::move(*shelfPlan));
    consecutiveShelving = !m_inputs.shelfPlanEdited;
    // Uses the inputs alone, since no detail has arrived: 50 due with a known balance of 20 writes
    // "30.00".
    writeSupplement(std::max(0.0, m_inputs.amountDue - m_inputs.knownBalance.value_or(0.0)));
    normalizePaymentMethod();
    // The unique connection keeps a second call from attaching the listener twice.
    connect(m_promoCode.get(), &TextController::textChanged, this, &OrderPaymentDialogState::onPromoCodeChanged,
            Qt::UniqueConnection);
    emit changed();
}

void OrderPaymentDialogState::loadCustomPaymentTypes(const std::optional<Json> &shopSettings)
{
    if (!shopSettings || !shopSettings->is_object())
        return;
    const auto it = shopSettings->find("payment_types");
    if (it == shopSettings->end() || !it->is_array())
        return;
    // Blank names and names of built-in methods are left out, so a built-in method is not listed
    // again as a custom one. If no name remains, the current custom types stay as they are.
    QStringList names;
    for (const Json &element : *it) {
        const QString name = jsonTextForm(element).trimmed();
        if (name.isEmpty() || isBuiltInPaymentMethod(name))
            continue;
        names << name;
    }
    if (names.isEmpty())
        return;
    customPaymentTypes = names;
    hasCustomPaymentTypes = true;
}

void OrderPaymentDialogState::applyOrderDetail(const Json &detail)
{
    // Whatever was read before a bad value stays; the page still shows it.
    struct Emit {
        // The destructor runs on a normal return and while a JsonReadError unwinds, so listeners
        // refresh in both cases. A slot of changed() must not throw here, because an exception
        // leaving a destructor ends the program.
        OrderPaymentDialogState *s;
        ~Emit() { emit s->changed(); }
    } emitAtEnd{this};
    if (!detail.is_object())
        throw JsonReadError("detail", "an object");
    detailOrderNumber = optionalTextAt(detail, "order_number");
    detailCardNumber = optionalTextAt(detail, "card_number");
    clientName = optionalTextAt(detail, "client_name");
    detailClientPhone = optionalTextAt(detail, "client_phone");
    clientId = optionalTextAt(detail, "client_id");
    // An empty remark leaves the field's text alone; a non-empty one replaces it.
    const QString remark = textAt(detail, "remark").trimmed();
    if (!remark.isEmpty())
        m_remark->setText(remark);
    const auto lines = detail.find("order_lines");
    orderLines = (lines != detail.end() && lines->is_array()) ? std::optional<Json>(*lines) : std::nullopt;
    // Unlike the texts above, which each detail overwrites, the total, discount and balance change
    // only when a number was read, so a detail without them keeps the earlier values.
    if (auto total = json_field::number(detail, "total_amount_paid", notANumber("total_amount_paid")))
        detailTotal = total;
    if (auto discount = json_field::number(detail, "card_discount", notANumber("card_discount")))
        cardDiscount = discount;
    cardDiscountInvalid = flagAt(detail, "card_discount_invalid");
    if (detail.contains("allow_mixed_credit"))
        allowMixedCredit = flagAt(detail, "allow_mixed_credit");
    if (auto balance = json_field::number(detail, "balance", notANumber("balance")))
        detailBalance = balance;
    // The client's name stays out of the log and the phone goes in masked.
    debugConsole(QStringLiteral("0xBD0: order_id=%1 total=%2 balance=%3 client_phone=%4")
                     .arg(m_inputs.orderId, moneyTextFixed2(orderTotal()), moneyTextFixed2(cardBalance()),
                          maskPhone(detailClientPhone.value_or(QString()))));
    const auto shelves = detail.find("occupied_shelves");
    if (shelves != detail.end() && shelves->is_array()) {
        // Collected aside first, so a bad element throws before the stored shelves are touched.
        Json kept = Json::array();
        for (const Json &element : *shelves) {
            if (!element.is_object())
                throw JsonReadError("occupied_shelves", "a list of objects");
            kept.push_back(element);
        }
        occupiedShelves = std::move(kept);
    }
    // Needs the new total and balance, so it comes after both are read. The supplement follows,
    // but an amount the cashier typed is kept.
    normalizePaymentMethod();
    refreshSupplementUnlessEdited();
}

void OrderPaymentDialogState::storePayPreview(const Json &preview)
{
    // Stored before normalising, because whether the payment is metered is read from the preview.
    payPreview = preview;
    normalizePaymentMethod();
    emit changed();
}

void OrderPaymentDialogState::normalizePaymentMethod()
{
    // Emits nothing itself; the callers do. The steps run in order: a balance under one cent
    // clears the balance method and stops, an empty method becomes balance when there is one, and
    // a sufficient balance switches credit off. Lastly a sufficient balance on an unmetered
    // payment overrides even a method chosen by hand. With 80 on the card and 50 payable, 微信
    // becomes 余额支付; with 30 on the card it stays 微信.
    const QString balance = QString::fromUtf8(kBalancePayment);
    if (cardBalance() < 0.01 && paymentMethod == balance) {
        paymentMethod.clear();
        return;
    }
    if (hasCardBalance() && paymentMethod.isEmpty())
        paymentMethod = balance;
    if (isBalanceSufficient() && onCredit)
        onCredit = false;
    if (isBalanceSufficient() && !isMeteredPayment())
        paymentMethod = balance;
}

void OrderPaymentDialogState::resetSupplementAmount()
{
    writeSupplement(std::max(0.0, payableAmount() - cardBalance()));
}

void OrderPaymentDialogState::refreshSupplementUnlessEdited()
{
    if (!supplementEdited)
        resetSupplementAmount();
}

void OrderPaymentDialogState::writeSupplement(double amount)
{
    // The flag must enclose setText(), or the constructor's listener would take this write for
    // typing and later answers would stop updating the field. Clearing supplementEdited then marks
    // the amount as the page's own again.
    m_writingSupplement = true;
    m_supplement->setText(moneyTextFixed2(amount));
    m_writingSupplement = false;
    supplementEdited = false;
}

void OrderPaymentDialogState::setPaymentMethod(const QString &name)
{
    if (paymentMethod == name)
        return;
    paymentMethod = name;
    emit changed();
}

void OrderPaymentDialogState::setFlag(bool &flag, bool on)
{
    // Setting the same value again is silent, so a slot of changed() that writes the current value
    // back does not start a loop.
    if (flag == on)
        return;
    flag = on;
    emit changed();
}

void OrderPaymentDialogState::setOnCredit(bool on) { setFlag(onCredit, on); }
void OrderPaymentDialogState::setBusy(bool on) { setFlag(busy, on); }
void OrderPaymentDialogState::setSyncing(bool on) { setFlag(syncing, on); }
void OrderPaymentDialogState::setReceiptChecked(bool on) { setFlag(receiptChecked, on); }
void OrderPaymentDialogState::setWashTagsChecked(bool on) { setFlag(washTagsChecked, on); }
void OrderPaymentDialogState::setShowPasswordField(bool on) { setFlag(showPasswordField, on); }

void OrderPaymentDialogState::onConsecutiveShelvingChanged(bool on)
{
    // An order that cannot be numbered again (OrderTooLargeError) changes nothing.
    std::optional<QList<ShelfAllocationEntry>> replanned;
    // Without order lines or a plan there is nothing to number again and only the flag changes.
    if (orderLines && !orderLines->empty() && shelfPlan && !shelfPlan->isEmpty())
        replanned = replanShelfNumbers(*orderLines, occupiedShelves, *shelfPlan, on);
    consecutiveShelving = on;
    if (replanned)
        shelfPlan = std::move(*replanned);
    emit changed();
}

void OrderPaymentDialogState::applyCustomShelfPlan(QList<ShelfAllocationEntry> entries)
{
    shelfPlan = std::move(entries);
    consecutiveShelving = false;
    emit changed();
}

void OrderPaymentDialogState::setShelfPlan(std::optional<QList<ShelfAllocationEntry>> plan)
{
    shelfPlan = std::move(plan);
    emit changed();
}

void OrderPaymentDialogState::setOnceDiscount(double amount, QString remark)
{
    // Kept in whole cents: a percentage off leaves float noise (9.999999999999998).
    amount = roundHalfAwayFromZero(amount, 2);
    // Tested after rounding, so 0.004 becomes 0 and clears the discount. A negative amount clears
    // it too, and the remark goes with it.
    if (amount > 0) {
        onceDiscountAmount = amount;
        onceDiscountRemark = std::move(remark);
    } else {
        onceDiscountAmount = 0;
        onceDiscountRemark.clear();
    }
    normalizePaymentMethod();
    // Overwrites even a typed supplement, since that amount was meant for the old payable.
    resetSupplementAmount();
    emit changed();
}

void OrderPaymentDialogState::setCampaignOptions(std::vector<CampaignEligibility> options)
{
    campaignOptions = std::move(options);
    normalizePaymentMethod();
    resetSupplementAmount();
    emit changed();
}

void OrderPaymentDialogState::storeCampaignOptions(std::vector<CampaignEligibility> options)
{
    campaignOptions = std::move(options);
    emit changed();
}

void OrderPaymentDialogState::onPromoCodeChanged()
{
    // Cleans the text to A-Z and 0-9 by writing it back: "ab-12" becomes "AB12". The nested call
    // finds nothing left to clean, which ends the recursion, and the outer call returns so that
    // the rest runs once.
    const QString text = m_promoCode->text();
    QString cleaned = text.toUpper();
    static const QRegularExpression notCode(QStringLiteral("[^A-Z0-9]"));
    cleaned.remove(notCode);
    if (cleaned != text) {
        m_promoCode->setText(cleaned); // runs this listener again with the clean text
        return;
    }
    // Text that still equals the checked code keeps its result and reservation. Any other text
    // drops them, except an empty field with nothing checked, which has no result to drop.
    if (cleaned != checkedPromo.value_or(QString()) && (checkedPromo || !cleaned.isEmpty())) {
        cancelReserveTimer();
        clearPromoState();
    } else {
        emit changed();
    }
}

void OrderPaymentDialogState::clearPromoState()
{
    // Leaves the countdown object alone, so onPromoCodeChanged() cancels it first.
    promoValid = false;
    promoMessage.reset();
    checkedPromo.reset();
    reservedPromo.reset();
    promoResult.reset();
    reserveSecondsLeft = 0;
    emit changed();
}

void OrderPaymentDialogState::applyPromoCheckAnswer(const QString &code, const Json &answer)
{
    // A new check ends any earlier reservation, even one for the same code.
    cancelReserveTimer();
    reserveSecondsLeft = 0;
    checkedPromo = code;
    reservedPromo.reset();
    promoValid = flagAt(answer, "valid");
    // Only a valid answer is kept, so payableAmount() never takes its base from a refused one.
    // checkedPromo is set in both cases, which lets the refusal message stay while the code is
    // unchanged.
    promoResult = promoValid ? std::optional<Json>(answer) : std::nullopt;
    promoMessage = promoValid ? std::nullopt : std::optional<QString>(couponFailureReason(answer));
    if (promoValid)
        resetSupplementAmount();
    emit changed();
}

void OrderPaymentDialogState::applyPromoCheckFailure(const QString &message)
{
    promoValid = false;
    // Without a result the payable amount is based on the order total again.
    promoResult.reset();
    promoMessage = message;
    emit changed();
}

void OrderPaymentDialogState::applyCouponOptions(std::vector<Json> options, const QString &bestCode)
{
    couponOptions = std::move(options);
    // An empty best code is stored as none, so readers can test the optional alone. The loading
    // flag is cleared directly so that list and flag reach listeners in one signal.
    bestCouponCode = bestCode.isEmpty() ? std::nullopt : std::optional<QString>(bestCode);
    loadingCoupons = false;
    emit changed();
}

void OrderPaymentDialogState::cancelReserveTimer()
{
    // Harmless when no countdown exists. reserveSecondsLeft stays as it was, so a caller ending
    // the reservation must zero it or hasPromoReservation() can remain true.
    reserveTimer.reset();
}

void OrderPaymentDialogState::dispose()
{
    cancelReserveTimer();
    // Detached before the fields are emptied, or clearing the code would run onPromoCodeChanged()
    // and reset the promo state. The supplement and password fields keep their listeners.
    disconnect(m_promoCode.get(), nullptr, this, nullptr);
    m_password->clear();
    m_supplement->clear();
    m_promoCode->clear();
    m_remark->clear();
    // The amount fields are shared pointers, so the text is emptied explicitly in case another
    // holder keeps one alive.
    for (SplitPaymentEntry &entry : splitEntries)
        if (entry.amountField)
            entry.amountField->clear();
}
