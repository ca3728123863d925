/*
 * Drives the promo code, coupon and campaign work of the payment page by editing the page's shared
 * state and announcing the changes. The constructor plants hooks in the page: the start hook
 * begins watching a campaign list, the detail hook spawns the coupon selection, and the reserve
 * hook serves the submission. A code must pass checkPromoCode() before reservePromoCode() asks the
 * server for it, and a successful reservation starts the countdown. The page can close or vanish
 * while a request is pending, so coroutines look at it again through a weak pointer after an await
 * before they touch the state.
 */
#include "payment/payment_promotions.h"

#include "campaigns/campaign_eligibility_provider.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "payment/order_payment_page.h"
#include "payment/payment_api.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

// Counted in one-second ticks: 119 of them bring 120 down to 1, and the 120th releases the code.
constexpr int kReserveSeconds = 120;

std::string utf8(const QString &text) { return text.toStdString(); }

// Strict on purpose of safety in doubt: a missing "valid", the text "true" or the number 1 all
// count as a refusal.
bool validAnswer(const Json &answer)
{
    if (!answer.is_object())
        return false;
    const auto it = answer.find("valid");
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

PaymentApi apiOf(OrderPaymentDialog *page)
{
    // A vanished page yields an API object without a client instead of a null dereference here.
    return PaymentApi(page ? page->env().api : nullptr);
}

// "order_id", "card_id" and "client_id" of the order, texts, empty when not known.
void putOrderKeys(Json &body, const OrderPaymentDialogState &s)
{
    body["order_id"] = utf8(s.inputs().orderId);
    body["card_id"] = utf8(s.inputs().cardId.value_or(QString()));
    body["client_id"] = utf8(s.clientId.value_or(QString()));
}

} // namespace

PaymentPromotions::PaymentPromotions(OrderPaymentDialog *page) : QObject(page), m_page(page)
{
    // The hooks are stored in the page, so they hold this object weakly and do nothing once it is
    // gone.
    QPointer<PaymentPromotions> self(this);
    page->reservePromoCode = [self](bool silent) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        // The lambda's captures live in the stored hook, not in the coroutine frame, so self is
        // used before the await and not after it.
        auto reserving = self->reservePromoCode(silent);
        co_return co_await reserving;
    };
    page->startPromotions = [self] {
        if (self)
            self->onPageStarted();
    };
    page->afterDetailLoaded = [self] {
        if (self)
            self->onDetailLoaded();
    };
}

// Precondition: the page still exists, because m_page is dereferenced unchecked. Code resuming
// from an await tests pageShown() before calling this.
OrderPaymentDialogState &PaymentPromotions::state() const
{
    return m_page->state();
}

// False both for a destroyed page and for one that is closed but not yet deleted.
bool PaymentPromotions::pageShown() const
{
    return m_page && !m_page->isClosed();
}

void PaymentPromotions::onPageStarted()
{
    // The key follows promoValid: the check's result decides which list the page watches.
    connect(&state(), &OrderPaymentDialogState::changed, this, [this] {
        // watchCampaigns() stores the new key before it stores the list, so a change announced by
        // that store finds equal keys here and does not start the switch again.
        if (m_campaignKey != state().paymentCampaignKey())
            watchCampaigns();
    });
    watchCampaigns();
}

void PaymentPromotions::onDetailLoaded()
{
    // Runs on its own; the stale check below does not wait for the coupons.
    spawnGuarded(autoSelectCoupon());
    refreshCampaignsIfStale();
}

void PaymentPromotions::watchCampaigns()
{
    CampaignEligibilityProvider *provider = m_page->env().campaigns;
    if (!provider || !pageShown())
        return;
    m_campaignKey = state().paymentCampaignKey();
    // Without this the entry of the previous key would stay connected, and its changes would still
    // trigger onCampaignsChanged().
    disconnect(m_campaignListener);
    m_campaigns = provider->entry(m_campaignKey);
    if (m_campaigns)
        m_campaignListener = connect(m_campaigns, &CampaignEligibilityEntry::stateChanged, this,
                                     &PaymentPromotions::onCampaignsChanged);
    // The new key's list as it stands; the listener takes over from its next change.
    state().storeCampaignOptions(m_campaigns ? m_campaigns->list() : std::vector<CampaignEligibility>{});
}

void PaymentPromotions::onCampaignsChanged()
{
    if (!m_campaigns || !pageShown())
        return;
    state().storeCampaignOptions(m_campaigns->list());
    if (m_campaigns->hasList()) {
        QPointer<PaymentPromotions> self(this);
        // Postponed to the event loop, so clearing the field does not happen inside the entry's
        // own signal. The page may close in between, which preferCampaignOverPromo() tests for
        // itself.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->preferCampaignOverPromo();
        });
    }
}

bool PaymentPromotions::campaignsLoading() const
{
    return m_campaigns && m_campaigns->isLoading();
}

void PaymentPromotions::refreshCampaignsIfStale()
{
    CampaignEligibilityProvider *provider = m_page->env().campaigns;
    if (!provider || state().inputs().orderId.isEmpty())
        return;
    provider->refreshIfStale(state().paymentCampaignKey());
}

void PaymentPromotions::preferCampaignOverPromo()
{
    if (!pageShown())
        return;
    OrderPaymentDialogState &s = state();
    const auto campaign = s.selectedCampaign();
    if (campaign && !s.currentPromoCode().isEmpty()) {
        s.promoCodeField()->clear(); // its listener drops the check and any reservation
        Overlay::toast(m_page, QStringLiteral("活动与优惠码同单二选一：已优先使用活动「") + campaign->name + QStringLiteral("」"));
    }
    // Done even when no code was removed, since a new list alone can change the selected campaign.
    // The notification comes last so that listeners see the method and supplement already
    // adjusted.
    s.normalizePaymentMethod();
    s.resetSupplementAmount();
    s.notifyChanged();
}

void PaymentPromotions::onCampaignChosen(const QString &value)
{
    OrderPaymentDialogState &s = state();
    const bool none = value == QLatin1String(kNoChoice);
    // Set for "none" as well: together with an empty chosenCampaignId it tells a deliberate
    // refusal from no choice made yet.
    s.campaignChosenByHand = true;
    s.chosenCampaignId = none ? std::nullopt : std::optional<QString>(value);
    if (!none && !s.currentPromoCode().isEmpty())
        s.promoCodeField()->clear();
    s.normalizePaymentMethod();
    s.resetSupplementAmount();
    s.notifyChanged();
}

QCoro::Task<> PaymentPromotions::checkPromoCode()
{
    QPointer<PaymentPromotions> self(this);
    // Kept for the whole request; the answer is later compared with what the field holds by then.
    const QString code = state().currentPromoCode();
    if (code.isEmpty()) {
        Overlay::toast(m_page, QStringLiteral("请输入优惠码"));
        co_return;
    }
    // The whole code must match: "SAVE10" passes, while "save10" or "SAVE-10" is refused without a
    // request.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]+$"));
    if (!pattern.match(code).hasMatch()) {
        Overlay::toast(m_page, QStringLiteral("优惠码仅支持大写字母和数字"));
        co_return;
    }
    // Starting a check retires the tag of the previous one, so a slow older answer cannot
    // overwrite a newer result.
    const LoadTag check = m_checks.begin();
    ++m_checksRunning;
    state().markCheckingOn();
    // Only the newest check of the code still in the field describes that field.
    const auto answersTheField = [&] {
        return self && self->pageShown() && check.live() && self->state().currentPromoCode() == code;
    };
    try {
        Json body = Json::object();
        body["code"] = utf8(code);
        body["scene"] = "order";
        putOrderKeys(body, state());
        auto sent = apiOf(m_page).checkCoupon(std::move(body));
        const Json answer = co_await sent;
        if (answersTheField()) {
            OrderPaymentDialogState &s = self->state();
            // The result is applied before the payment method is normalized, because the method is
            // adjusted to the state that the answer leaves behind.
            s.applyPromoCheckAnswer(code, answer);
            s.normalizePaymentMethod();
            s.notifyChanged();
            Overlay::toast(self->m_page,
                           s.promoValid ? QStringLiteral("优惠码可用，请确认后使用") : s.promoMessage.value_or(QString()));
        }
    } catch (...) {
        // Built even for an outdated failure, but shown and stored only if the check still
        // describes the field.
        const QString text = errorText(std::current_exception(), QStringLiteral("优惠码校验失败"), ErrorTextFrom::serverOnly);
        if (answersTheField()) {
            self->state().applyPromoCheckFailure(text);
            Overlay::toast(self->m_page, text);
        }
    }
    // Counted down for outdated checks too. With two checks running, the first to finish leaves 1
    // and the checking mark stays on; the second reaches 0 and clears it. The decrement stands
    // before the page test so that a closed page does not skip it.
    if (self && --self->m_checksRunning == 0 && self->pageShown())
        self->state().markCheckingOff();
}

QCoro::Task<bool> PaymentPromotions::reservePromoCode(bool silent)
{
    QPointer<PaymentPromotions> self(this);
    // This reference serves the part before the request; after the await the state is fetched
    // again through self.
    OrderPaymentDialogState &s = state();
    const QString code = s.currentPromoCode();
    if (code.isEmpty())
        co_return true;
    // A reservation of the same code with at least one second left is reused, so confirming and
    // then paying does not reserve twice.
    if (s.reservedPromo && *s.reservedPromo == code && s.reserveSecondsLeft >= 1)
        co_return true;
    // Being valid is not enough: the check must have been for this very code, or an edited field
    // would ride on the earlier result.
    if (!s.promoValid || s.checkedPromo.value_or(QString()) != code) {
        if (!silent)
            Overlay::toast(m_page, QStringLiteral("请先校验优惠码并确认无误"));
        co_return false;
    }
    s.reservingPromo = true;
    s.notifyChanged();
    bool reserved = false;
    std::optional<QString> problem;
    try {
        Json body = Json::object();
        body["scene"] = "order";
        putOrderKeys(body, s);
        // Decided by comparing codes, so the best coupon typed by hand is also sent as "auto".
        body["source"] = (s.bestCouponCode && *s.bestCouponCode == code) ? "auto" : "manual";
        auto sent = apiOf(m_page).reserveCoupon(code, std::move(body));
        const Json answer = co_await sent;
        // A reply that arrives normally can still be a refusal; its reason is kept and reserved
        // stays false.
        if (!validAnswer(answer)) {
            problem = couponFailureReason(answer);
        } else if (self && self->pageShown() && self->state().currentPromoCode() != code) {
            // The field changed meanwhile: this reservation is not the one the field needs, and
            // the submission must not pay with the new code on its strength.
            reserved = false;
        } else {
            reserved = true;
            // With the page closed or gone the result is still true, but no state is written and
            // no countdown starts.
            if (self && self->pageShown()) {
                self->state().reservedPromo = code;
                self->startReserveCountdown();
            }
            if (!silent && self)
                Overlay::toast(self->m_page, QStringLiteral("优惠码已预占用"));
        }
    } catch (...) {
        problem = errorText(std::current_exception(), QStringLiteral("优惠码预占失败"), ErrorTextFrom::serverOnly);
    }
    // A silent caller gets just the false result; the submission shows its own message for it.
    if (problem && !silent && self)
        Overlay::toast(self->m_page, *problem);
    if (self && self->pageShown()) {
        self->state().reservingPromo = false;
        self->state().notifyChanged();
    }
    co_return reserved;
}

void PaymentPromotions::startReserveCountdown()
{
    OrderPaymentDialogState &s = state();
    // At most one ticker may run: a second one would take two seconds off per second and release
    // the code early.
    s.cancelReserveTimer();
    s.reserveSecondsLeft = kReserveSeconds;
    QPointer<PaymentPromotions> self(this);
    auto tick = [self] {
        if (self)
            self->onReserveTick();
    };
    // The environment may supply its own ticker; the Qt one is the fallback.
    const PaymentTickerFactory &factory = m_page->env().reserveTicker;
    s.reserveTimer = factory ? factory(std::chrono::seconds(1), tick) : startQtTicker(std::chrono::seconds(1), tick);
    s.notifyChanged();
}

void PaymentPromotions::onReserveTick()
{
    OrderPaymentDialogState &s = state();
    // A closed page stops its own ticker here at the next tick, without a toast.
    if (!pageShown()) {
        s.cancelReserveTimer();
        return;
    }
    if (s.reserveSecondsLeft > 1) {
        --s.reserveSecondsLeft;
        s.notifyChanged();
        return;
    }
    // Released here only: the server is not told.
    s.cancelReserveTimer();
    // The check result is left alone, so the same code can be reserved again without another
    // check.
    s.reserveSecondsLeft = 0;
    s.reservedPromo.reset();
    s.notifyChanged();
    Overlay::toast(m_page, QStringLiteral("优惠码预约已超时释放"));
}

QCoro::Task<> PaymentPromotions::autoSelectCoupon()
{
    QPointer<PaymentPromotions> self(this);
    OrderPaymentDialogState &s = state();
    const QString orderId = s.inputs().orderId;
    const QString card = s.inputs().cardId.value_or(QString());
    const QString client = s.clientId.value_or(QString());
    // Needs the order plus a card or a client; with neither of the two there is nobody to find
    // coupons for.
    if (orderId.isEmpty() || (card.isEmpty() && client.isEmpty()))
        co_return;
    s.markCouponsLoadingOn();
    try {
        Json body = Json::object();
        putOrderKeys(body, s);
        auto sent = apiOf(m_page).autoSelectCoupons(std::move(body));
        const Json answer = co_await sent;
        std::vector<Json> options;
        QString best;
        if (answer.is_object()) {
            const auto list = answer.find("options");
            if (list != answer.end() && list->is_array())
                for (const Json &entry : *list)
                    options.push_back(entry.is_object() ? entry : Json::object());
            const auto bestEntry = answer.find("best");
            if (bestEntry != answer.end() && bestEntry->is_object()) {
                const auto bestCode = bestEntry->find("code");
                // A code sent as a number is accepted in its text form; null leaves best empty and
                // nothing is filled in.
                if (bestCode != bestEntry->end() && !bestCode->is_null())
                    best = jsonTextForm(*bestCode);
            }
        }
        if (!self || !self->pageShown())
            co_return;
        OrderPaymentDialogState &st = self->state();
        st.applyCouponOptions(std::move(options), best);
        // Tested after the answer, not before the request: a code typed or a campaign selected
        // meanwhile wins over the automatic one.
        if (!best.isEmpty() && st.promoCodeField()->text().trimmed().isEmpty() && !st.selectedCampaign()) {
            st.promoCodeField()->setText(best);
            auto checking = self->checkPromoCode();
            co_await checking;
        }
    } catch (...) {
        // Logged without a toast, since nobody asked for this selection; the loading mark still
        // has to go off.
        debugConsole(QStringLiteral("0xCD1: auto-select error: ") + exceptionText(std::current_exception()));
        if (self && self->pageShown())
            self->state().markCouponsLoadingOff();
    }
}

void PaymentPromotions::onCouponChosen(const QString &value)
{
    OrderPaymentDialogState &s = state();
    if (value == QLatin1String(kNoChoice)) {
        s.promoCodeField()->clear();
        return;
    }
    // The field is filled first because checkPromoCode() reads the code from there.
    s.promoCodeField()->setText(value);
    spawnGuarded(checkPromoCode());
}
