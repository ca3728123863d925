/*
 * Runs the intake tab's operations on the selected card, its cart and the loaded group-card
 * context. An operation changes these members, emits changed() for the screen and usually sends
 * the new picture to the customer display. Steps that wait for the server or a dialog are
 * coroutines: they hold a guarded pointer to this object and test it together with alive() before
 * using members again. Results meant for one card are also compared with the card selected by
 * then. Dialogs can be replaced through functions in the environment; otherwise the real ones open
 * over the host widget.
 */
#include "intake_tab/intake_tab_state.h"

#include "add_garments/group_order_intake_page.h"
#include "backoffice/org_card_api.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "customer_display/display_messages.h"
#include "intake/card_discount_void.h"
#include "intake_tab/card_choice_dialog.h"
#include "intake_tab/customer_profile_dialog.h"
#include "intake_tab/intake_api.h"
#include "members/member_card.h"
#include "members/pending_intake_card.h"
#include "members/phone_rules.h"
#include "members/quick_card_dialog.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <algorithm>

IntakeTabState::IntakeTabState(IntakeTabEnv env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_api(std::make_unique<IntakeApi>(m_env.client)),
      m_search(new TextController(this))
{
    if (m_env.pendingCard)
        connect(m_env.pendingCard, &PendingIntakeCardProvider::changed, this, &IntakeTabState::takePendingCard);
}

// Defined in this file, where IntakeApi is a complete type, as the unique pointer needs when it
// deletes it.
IntakeTabState::~IntakeTabState() = default;

void IntakeTabState::setHost(QWidget *host)
{
    // Only the step from no host to a host counts as first. Replacing one living host by another
    // does not take a pending card again.
    const bool first = m_host.isNull() && host;
    m_host = host;
    // A card the member desk handed over before the tab was built is taken now.
    if (first && m_env.pendingCard && m_env.pendingCard->value())
        takePendingCard();
}

bool IntakeTabState::largePrint() const
{
    return m_env.elderMode && m_env.elderMode->value();
}

bool IntakeTabState::isOrganisationCard() const
{
    return hasCard() && !textAt(m_card, "organization_id").isEmpty();
}

// The leading :: is needed to reach the free function; the plain name would find this method
// itself. The shop pointer refers into the provider's value and is used for this call only.
CartLines IntakeTabState::linesForCard() const
{
    const Shop *shop = m_env.shop && m_env.shop->value() ? &*m_env.shop->value() : nullptr;
    return ::linesForCard(m_lines, m_card, shop);
}

void IntakeTabState::showToast(const QString &text) const
{
    if (m_host) // without its tab the state shows nothing, not a toast on some other window
        Overlay::toast(m_host, text);
}

// Emits only on a real change, so a repeated call does not rebuild the screen.
void IntakeTabState::setSubmitting(bool on)
{
    if (m_submitting == on)
        return;
    m_submitting = on;
    emit changed();
}

// Several hits open the picker, a single hit is selected directly, and no hit for a phone number
// offers a new card. Otherwise the cashier is told that nothing was found. Wherever no new card
// results, the previous one is put back.
QCoro::Task<> IntakeTabState::searchCard()
{
    QPointer<IntakeTabState> self(this);
    const QString keyword = m_search->text().trimmed();
    if (keyword.isEmpty()) {
        showToast(QStringLiteral("请输入手机号、卡号或客户姓名"));
        co_return;
    }
    const std::optional<Shop> shop = m_env.shop ? m_env.shop->value() : std::nullopt;
    if (!shop) {
        showToast(QStringLiteral("未获取到门店信息，请重新登录"));
        co_return;
    }
    // The card is removed for the time of the search while the cart lines stay, so cancelling can
    // restore both as they were. In between the cart has no matching card, which is why
    // submitOrder refuses to run while m_searching is set.
    const Json previous = m_card;
    m_searching = true;
    m_card = nullptr;
    emit changed();

    // What the failure handler shows; empty when the search ended by itself.
    QString failure;
    try {
        auto searched = m_api->searchCards(keyword);
        Json cards = co_await searched;
        if (!self || !alive())
            co_return;
        // Newest first. The values are compared as text, which matches the order in time only
        // while they share one fixed-width format; as text, "9" ranks above "10". Cards with equal
        // values keep the server's order.
        std::stable_sort(cards.begin(), cards.end(), [](const Json &a, const Json &b) {
            return textAt(a, "created_at") > textAt(b, "created_at");
        });
        if (cards.size() > 1) {
            auto picking = showCardPicker(cards);
            // showCardPicker() has already selected the card when it returns one, so only a
            // cancelled choice needs handling here.
            const std::optional<Json> chosen = co_await picking;
            if (!self || !alive())
                co_return;
            if (!chosen)
                restorePreviousCard(previous);
        } else if (cards.size() == 1) {
            selectCard(cards.front());
            showToast(QStringLiteral("已匹配到卡片"));
        } else if (isPhoneNumber(keyword, shop->isForeign)) {
            // The answer is handed to the dialog, so it knows whether this phone number already
            // belongs to a client.
            auto asking = m_api->intakeSearch(keyword);
            const bool phoneHasClient = co_await asking;
            if (!self || !alive())
                co_return;
            std::optional<Json> created;
            if (m_env.quickCard) {
                auto opened = m_env.quickCard(m_host, keyword, phoneHasClient, largePrint());
                created = co_await opened;
            } else {
                QuickCardServices services;
                // The callbacks hold a bare pointer to the API object, which this state owns, so
                // they must not be called after the state is gone.
                services.createCardFast = [api = m_api.get()](QString name, QString phone, QString code) {
                    return api->createCardFast(std::move(name), std::move(phone), std::move(code));
                };
                services.sendCode = [api = m_api.get()](QString phone) { return api->sendCodeToPhone(std::move(phone)); };
                services.shop = m_env.shop;
                auto opened = QuickCardDialog::open(m_host, services, keyword, phoneHasClient, largePrint());
                created = co_await opened;
            }
            if (!self || !alive())
                co_return;
            if (created && created->is_object())
                selectCard(*created);
            else
                restorePreviousCard(previous);
        } else {
            showToast(QStringLiteral("未找到匹配的卡片"));
            restorePreviousCard(previous);
        }
    } catch (const ApiError &error) {
        failure = error.statusCode == 404 ? QStringLiteral("未找到该用户的有效卡号") : QStringLiteral("搜索失败，请重试");
    } catch (...) {
        failure = QStringLiteral("搜索失败，请重试");
    }
    if (!self || !alive())
        co_return;
    // With no card selected before the search, previous is null and the restore does nothing: the
    // tab stays without a card.
    if (!failure.isEmpty()) {
        showToast(failure);
        restorePreviousCard(previous);
    }
    // Cleared only after a card has been chosen or restored, so submission stays blocked until
    // card and cart belong together again.
    m_searching = false;
    emit changed();
}

// Choosing a card always empties the cart, even if the same card is chosen again. The count is
// read before the clear because the toast needs it, and the old group context is dropped so that
// it cannot be shown with the new card.
void IntakeTabState::selectCard(Json card)
{
    const size_t count = m_lines.size();
    m_card = withPasswordAsFlag(card);
    m_lines.clear();
    m_context.reset();
    emit changed();
    sendDisplay();
    if (count >= 1)
        showToast(QStringLiteral("已切换会员卡，清空 %1 件衣物").arg(count));
    // Loaded in the background. The id is passed along so that the loader can tell whether this
    // card is still selected when the reply arrives.
    if (isOrganisationCard())
        spawnGuarded(loadGroupCardContext(textAt(m_card, "id")));
}

void IntakeTabState::deselectCard()
{
    m_card = nullptr;
    m_lines.clear();
    m_context.reset();
    m_search->clear();
    emit changed();
    sendDisplay();
}

void IntakeTabState::reset()
{
    deselectCard();
}

// Does not go through selectCard(), which would empty the cart and drop the context that belong to
// this card.
void IntakeTabState::restorePreviousCard(Json previous)
{
    if (!alive() || !previous.is_object())
        return;
    m_card = withPasswordAsFlag(previous);
    emit changed();
    sendDisplay();
}

// With three lines only indexes 0 to 2 are accepted; anything else is ignored, so a click from an
// outdated list does no harm. The size is cast to int to avoid comparing signed with unsigned.
void IntakeTabState::removeLine(int index)
{
    if (index < 0 || index >= static_cast<int>(m_lines.size()))
        return;
    m_lines.erase(m_lines.begin() + index);
    emit changed();
    sendDisplay();
}

void IntakeTabState::sendDisplay()
{
    if (!m_env.display)
        return;
    Json message;
    if (!hasCard()) {
        message = Json{{"type", "welcome"}};
    } else {
        Json items = Json::array();
        // linesForCard() returns a fresh copy, so its entries can be moved into the message
        // without touching the cart.
        for (Json &line : linesForCard())
            items.push_back(std::move(line));
        message = Json{{"type", "collect"}, {"selectedCard", withPasswordAsFlag(m_card)}, {"items", std::move(items)}};
    }
    sendDisplayMessage(*m_env.display, std::move(message));
}

QCoro::Task<> IntakeTabState::loadGroupCardContext(QString cardId)
{
    if (cardId.isEmpty())
        co_return;
    QPointer<IntakeTabState> self(this);
    bool failed = false;
    try {
        auto fetched = m_api->fetchOrgCardContext(cardId);
        GroupCardContext context = co_await fetched;
        // A slow reply must not land on another card: if card A's context arrives after the
        // cashier has switched to card B, it is dropped.
        if (!self || !alive() || !hasCard() || textAt(m_card, "id") != cardId)
            co_return;
        m_context = std::move(context);
        emit changed();
    } catch (...) {
        failed = true;
    }
    // The same test applies to failures, so an error for a card that is no longer selected stays
    // silent.
    if (!failed || !self || !alive() || !hasCard() || textAt(m_card, "id") != cardId)
        co_return;
    m_context.reset();
    emit changed();
    showToast(QStringLiteral("团单信息加载失败，请重试"));
}

// Uses the context loaded on selection or loads it now if it is absent. The lines returned are
// appended to the cart, unlike in editLines(), which replaces it.
QCoro::Task<> IntakeTabState::openGroupIntake()
{
    if (!hasCard())
        co_return;
    QPointer<IntakeTabState> self(this);
    if (!m_context) {
        auto loading = loadGroupCardContext(textAt(m_card, "id"));
        co_await loading;
        if (!self || !alive())
            co_return;
        // A failed load has said so itself.
        if (!m_context)
            co_return;
    }
    // A load can succeed and still bring an empty context; that case has shown no toast yet, so it
    // is reported here.
    if (!m_context || m_context->context.empty()) {
        showToast(QStringLiteral("团单信息加载失败，请重试"));
        co_return;
    }
    // Copied because m_context may be reset or replaced while the page is open.
    const Json context = m_context->context;
    const Json products = m_context->products;
    // Tells the page which garments are already in the cart. Lines without an id cannot be matched
    // and are left out.
    QSet<QString> ids;
    for (const Json &line : m_lines) {
        const QString id = textAt(line, "id");
        if (!id.isEmpty())
            ids.insert(id);
    }
    std::optional<CartLines> added;
    if (m_env.groupIntake) {
        auto opened = m_env.groupIntake(m_host, context, products, ids, largePrint());
        added = co_await opened;
    } else {
        auto opened = GroupOrderIntakePage::open(m_host, context, products, ids, largePrint());
        added = co_await opened;
    }
    if (!self || !alive() || !added || added->empty())
        co_return;
    const size_t count = added->size();
    for (Json &line : *added)
        m_lines.push_back(std::move(line));
    emit changed();
    sendDisplay();
    showToast(QStringLiteral("已加入 %1 项团单衣物").arg(count));
}

// Needs a selected card and its loaded context, from which the organisation id comes. The server
// is updated first, and the local card follows only if that succeeded.
QCoro::Task<> IntakeTabState::bindGroupCardCustomer()
{
    if (!hasCard() || !m_context || !m_context->context.is_object())
        co_return;
    const QString orgId = m_context->organisationId();
    const QString cardId = textAt(m_card, "id");
    if (orgId.isEmpty() || cardId.isEmpty())
        co_return;
    QPointer<IntakeTabState> self(this);
    const Json card = m_card;
    const Json holder = objectAt(card, "client");
    auto asking = showCustomerProfileDialog(textAt(holder, "name"), textAt(holder, "phone"));
    const std::optional<Json> profile = co_await asking;
    if (!self || !alive() || !profile)
        co_return;
    const Json body{{"name", profile->value("name", "")}, {"phone", profile->value("phone", "")}};
    QString failure;
    try {
        OrgCardApi admin(m_env.client);
        auto setting = admin.setOrgCardPhone(orgId, cardId, body);
        co_await setting;
    } catch (const ApiError &error) {
        // The server's own message is preferred; the general text stands in when it is empty.
        failure = error.message.isEmpty() ? QStringLiteral("设置失败，请重试") : error.message;
    } catch (...) {
        failure = QStringLiteral("设置失败，请重试");
    }
    if (!self || !alive())
        co_return;
    if (!failure.isEmpty()) {
        showToast(failure);
        co_return;
    }
    // The cashier may have chosen another card meanwhile: the new holder belongs to this one only.
    if (!hasCard() || textAt(m_card, "id") != cardId)
        co_return;
    // The card is patched locally instead of being searched again. The phone is stored in two
    // places, inside client and as client_phone, and both must agree. Starting from the old holder
    // keeps its other fields.
    Json updated = m_card;
    Json client = holder;
    client["name"] = body["name"];
    client["phone"] = body["phone"];
    updated["client"] = std::move(client);
    updated["client_phone"] = body["phone"];
    m_card = std::move(updated);
    emit changed();
    // Refreshes the context so that it matches the new holder. If this load fails, it shows its
    // own toast, and the success message for the holder still follows.
    auto reloading = loadGroupCardContext(cardId);
    co_await reloading;
    if (!self || !alive())
        co_return;
    sendDisplay();
    showToast(QStringLiteral("客户资料已设置"));
}

// The page gets the current lines and returns the complete new list. No value means the cashier
// left without confirming and the cart stays; an empty list is a valid answer and empties it.
QCoro::Task<> IntakeTabState::editLines()
{
    if (!hasCard()) {
        showToast(QStringLiteral("请先选择会员卡"));
        co_return;
    }
    QPointer<IntakeTabState> self(this);
    std::optional<CartLines> lines;
    if (m_env.addGarments) {
        auto opened = m_env.addGarments(m_host, m_card, m_lines, largePrint());
        lines = co_await opened;
    } else {
        auto opened = openAddGarmentsPage(m_host, m_env.garments, m_card, m_lines, largePrint());
        lines = co_await opened;
    }
    if (!self || !alive() || !lines)
        co_return;
    m_lines = std::move(*lines);
    emit changed();
    sendDisplay();
    showToast(QStringLiteral("清单已更新"));
}

void IntakeTabState::takePendingCard()
{
    if (!m_env.pendingCard || !m_env.pendingCard->value())
        return;
    handlePendingCard(m_env.pendingCard->value()->cardNumber);
}

// The number is taken by value because clearing the provider destroys the value it came from.
// Clearing comes before the search, so the same card is not taken twice; the change signal this
// may raise ends in takePendingCard(), which finds nothing and returns.
void IntakeTabState::handlePendingCard(QString cardNumber)
{
    const QString number = cardNumber.trimmed();
    if (m_env.pendingCard)
        m_env.pendingCard->set(std::nullopt);
    if (number.isEmpty())
        return;
    m_search->setText(number);
    spawnGuarded(searchCard());
}

// Selects the card itself and returns it only as a sign that a choice was made. No value covers a
// cancelled dialog, an answer that is not an object, and a tab that closed meanwhile.
QCoro::Task<std::optional<Json>> IntakeTabState::showCardPicker(Json cards)
{
    QPointer<IntakeTabState> self(this);
    std::optional<Json> chosen;
    if (m_env.pickCard) {
        auto picking = m_env.pickCard(m_host, cards, largePrint());
        chosen = co_await picking;
    } else {
        auto picking = CardChoiceDialog::open(m_host, cards, largePrint());
        chosen = co_await picking;
    }
    if (!self || !alive() || !chosen || !chosen->is_object())
        co_return std::nullopt;
    selectCard(*chosen);
    co_return chosen;
}

// Uses no member after its wait, so it makes no check of its own; the caller has to test whether
// the tab still exists.
QCoro::Task<std::optional<Json>> IntakeTabState::showCustomerProfileDialog(QString name, QString phone)
{
    if (m_env.customerProfile) {
        auto asking = m_env.customerProfile(m_host, std::move(name), std::move(phone), largePrint());
        std::optional<Json> result = co_await asking;
        co_return result;
    }
    auto asking = CustomerProfileDialog::open(m_host, std::move(name), std::move(phone), largePrint());
    std::optional<Json> result = co_await asking;
    co_return result;
}
