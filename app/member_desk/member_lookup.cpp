/*
 * Searches the server for clients and turns the answer into one lookup state, which the notifier
 * stores and announces with changed(). Searches, refusals and choices all begin a new tag in
 * m_searches, and a finished search sets its result only while its own tag still holds. The free
 * functions carry the rules for switching a card's status and for picking the next search key.
 * toggleCardStatus() reuses the same search and parsing to read a card back, but leaves the stored
 * state alone.
 */
#include "member_desk/member_lookup.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "members/member_desk_rules.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"

bool isSwitchableCardStatus(const QString &status) { return status == kCardNormal || status == kCardDisabled; }

MemberLookupState lookupStateFromAnswer(const Json &answer)
{
    const Json *client = fieldAt(answer, "client");
    const bool clientMap = client && client->is_object();
    // The flag alone does not decide: without a client object the answer goes on to the list and
    // may end as not found.
    if (flagAt(answer, "no_cards") && clientMap)
        return MemberLookupState::noCards(Client::fromJson(*client));
    if (const Json &clients = listAt(answer, "clients"); !clients.empty()) {
        QList<Client> found;
        for (const Json &entry : clients) {
            // One entry that is not an object fails the whole list, so a shortened list is never
            // shown as if it were complete.
            if (!entry.is_object())
                throw JsonReadError("clients", "object");
            found << Client::fromJson(entry);
        }
        return MemberLookupState::multiple(std::move(found));
    }
    if (clientMap)
        return MemberLookupState::success(Client::fromJson(*client));
    return MemberLookupState::notFound();
}

std::variant<CardStatusSwitch, QString> cardStatusSwitch(const MemberCard &card, bool shopChosen)
{
    if (!shopChosen)
        return QStringLiteral("未选择门店");
    if (!isSwitchableCardStatus(card.status))
        return QStringLiteral("当前卡状态不可切换");
    const bool disabling = card.status == kCardNormal;
    // The balance matters only on the way to 禁用; a disabled card that still holds money can be
    // enabled.
    if (disabling && !isZeroBalanceCard(card))
        return QStringLiteral("只有余额为0的卡才可以禁用");
    return CardStatusSwitch{disabling, disabling ? QStringLiteral("禁用") : QStringLiteral("启用")};
}

std::optional<QString> answeredCardStatus(const Json &answer)
{
    // The server flips whatever state it holds, so the answer, not the tap, says what the card is.
    const Json *direct = fieldAt(answer, "status");
    // A "status" that is not a string counts as absent: {"status":1,"card":{"status":"正常"}} gives
    // 正常.
    const QString status = direct && direct->is_string() ? stringAt(answer, "status") : stringAt(objectAt(answer, "card"), "status");
    return isSwitchableCardStatus(status) ? std::optional<QString>(status) : std::nullopt;
}

QString searchKeyAfterEdit(const Client &client, const QString &savedPhone)
{
    for (const QString &key : {savedPhone.trimmed(), client.phone.trimmed()})
        if (!key.isEmpty())
            return key;
    if (client.cards)
        for (const MemberCard &card : *client.cards)
            if (!card.number.trimmed().isEmpty())
                return card.number.trimmed();
    return {};
}

MemberLookupNotifier::MemberLookupNotifier(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent)
    : QObject(parent), m_service(std::move(client)), m_shop(shop)
{
}

QCoro::Task<> MemberLookupNotifier::search(QString keyword)
{
    const QString trimmed = keyword.trimmed();
    if (trimmed.isEmpty()) {
        // Beginning a tag without a request makes a search still under way stale, so its answer
        // cannot replace this message.
        m_searches.begin();
        set(MemberLookupState::error(QStringLiteral("请输入手机号或卡号")));
        co_return;
    }
    if (!m_shop || !m_shop->value()) {
        m_searches.begin();
        set(MemberLookupState::error(QStringLiteral("请先选择门店")));
        co_return;
    }
    const LoadTag tag = m_searches.begin();
    set(MemberLookupState::loading());
    MemberLookupState next;
    try {
        auto sent = m_service.searchClient(trimmed);
        const Json answer = co_await sent;
        next = lookupStateFromAnswer(answer);
    } catch (const ApiError &error) {
        // The server reports an unknown client as a parameter error, so only this code together
        // with this text means not found; other failures stay errors.
        next = error.code == QLatin1String("INVALID_PARAMS") && error.message.contains(QStringLiteral("客户不存在"))
                   ? MemberLookupState::notFound()
                   : MemberLookupState::error(QStringLiteral("查询失败: ") + errorText(error));
    } catch (const std::exception &error) {
        next = MemberLookupState::error(QStringLiteral("查询失败: ") + errorText(error));
    }
    // A later search, refusal or choice may have come during the wait; then this result is
    // dropped.
    if (tag)
        set(std::move(next));
}

void MemberLookupNotifier::choose(const Client &client)
{
    m_searches.begin();
    if (client.cards && !client.cards->isEmpty())
        set(MemberLookupState::success(client));
    else
        set(MemberLookupState::noCards(client));
}

QCoro::Task<QString> MemberLookupNotifier::toggleCardStatus(MemberCard card)
{
    const bool disabling = card.status == kCardNormal;
    auto sent = m_service.toggleCardStatus(card.id);
    const Json answer = co_await sent;
    if (const std::optional<QString> answered = answeredCardStatus(answer))
        co_return *answered;
    // No status in the answer: read the card again.
    QString status;
    // Only the reading back is guarded. A failed switch throws before this point and reaches the
    // caller, while a failure here is logged and the fallback below is used.
    try {
        const QString phone = m_state.client ? m_state.client->phone.trimmed() : QString();
        // A phone that matches several clients gives a state without a client, so status stays
        // empty.
        auto reread = m_service.searchClient(phone.isEmpty() ? card.number : phone);
        const MemberLookupState fresh = lookupStateFromAnswer(co_await reread);
        if (fresh.client && fresh.client->cards)
            for (const MemberCard &c : *fresh.client->cards)
                if (c.id == card.id)
                    status = c.status;
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[MemberDesk] card status not read back: ") + exceptionText(error));
    }
    if (isSwitchableCardStatus(status))
        co_return status;
    // Last resort, worked out from the status before the switch: a card that was 正常 is reported as
    // 禁用.
    co_return disabling ? kCardDisabled : kCardNormal;
}

void MemberLookupNotifier::set(MemberLookupState state)
{
    // Stored before the signal, because listeners read state() when they are told.
    m_state = std::move(state);
    emit changed();
}
