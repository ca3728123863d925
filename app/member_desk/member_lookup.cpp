#include "member_desk/member_lookup.h"

#include "server/api_error.h"
#include "server/current_shop_provider.h"

MemberLookupState lookupStateFromAnswer(const Json &answer)
{
    const auto at = [&](const char *key) -> const Json * {
        if (!answer.is_object())
            return nullptr;
        const auto it = answer.find(key);
        return it == answer.end() ? nullptr : &*it;
    };
    const Json *client = at("client");
    const bool clientMap = client && client->is_object();
    const Json *noCards = at("no_cards");
    if (noCards && noCards->is_boolean() && noCards->get<bool>() && clientMap)
        return MemberLookupState::noCards(Client::fromJson(*client));
    const Json *clients = at("clients");
    if (clients && clients->is_array() && !clients->empty()) {
        QList<Client> found;
        for (const Json &entry : *clients) {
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

MemberLookupNotifier::MemberLookupNotifier(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent)
    : QObject(parent), m_service(std::move(client)), m_shop(shop)
{
}

QCoro::Task<> MemberLookupNotifier::search(QString keyword)
{
    const QString trimmed = keyword.trimmed();
    if (trimmed.isEmpty()) {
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
        next = error.code == QLatin1String("INVALID_PARAMS") && error.message.contains(QStringLiteral("客户不存在"))
                   ? MemberLookupState::notFound()
                   : MemberLookupState::error(QStringLiteral("查询失败: ") + errorText(error));
    } catch (const std::exception &error) {
        next = MemberLookupState::error(QStringLiteral("查询失败: ") + errorText(error));
    }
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

void MemberLookupNotifier::set(MemberLookupState state)
{
    m_state = std::move(state);
    emit changed();
}
