/*
 * Reads a member card's transaction pages from the server into one list state per card and undoes
 * single flows. The provider hands out one notifier per card id; its load publishes a loading
 * state, awaits the service, turns each JSON row into a record and publishes success or error. The
 * load tag taken before the wait decides whether an answer may still touch the state, since a
 * refresh or a reset can overtake it. An undo that succeeds goes through the same load, starting
 * again at page 1. The free functions derive what may be undone or reprinted from the flow's type
 * text and amounts.
 */
#include "members/card_flows.h"

#include "core/lenient_json.h"
#include "core/strict_json.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Has to match the page size that listCardFlows requests, because a page with exactly this many
// rows is taken as a sign that more follow.
constexpr int kPageSize = 20;

std::optional<QString> optionalText(const Json &json, const char *key)
{
    return json_field::text(json, key, [key](const Json &) { throw JsonReadError(key, "text"); });
}

QString text(const Json &json, const char *key, const QString &fallback)
{
    return optionalText(json, key).value_or(fallback);
}

double number(const Json &json, const char *key)
{
    return json_field::number(json, key, [key](const Json &) { throw JsonReadError(key, "number"); }).value_or(0.0);
}

// "total" counts when the text of its value spells a decimal integer.
int totalOf(const Json &data)
{
    const Json *value = json_field::find(data, "total");
    if (!value)
        return 0;
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    const QString spelt = jsonTextForm(*value).trimmed();
    // A number too large for int also ends as 0, because toInt returns 0 on overflow: "45" gives
    // 45, "12.5" and "3000000000" give 0.
    return whole.match(spelt).hasMatch() ? spelt.toInt() : 0;
}

} // namespace

CardFlow CardFlow::fromJson(const Json &json)
{
    if (!json.is_object())
        throw JsonReadError("flow", "object");
    CardFlow flow;
    flow.id = text(json, "id", {});
    flow.operatorName = text(json, "operator", QStringLiteral("系统"));
    flow.clientName = optionalText(json, "client_name");
    flow.clientPhone = optionalText(json, "client_phone");
    flow.type = text(json, "type", QStringLiteral("充值"));
    flow.paymentType = optionalText(json, "payment_type");
    flow.funds = number(json, "funds");
    flow.fundsBalance = number(json, "funds_balance");
    flow.bonusFunds = number(json, "bonus_funds");
    flow.bonusFundsBalance = number(json, "bonus_funds_balance");
    flow.remark = optionalText(json, "remark");
    flow.orderNumber = optionalText(json, "order_number");
    flow.content = text(json, "content", {});
    flow.createdAt = text(json, "created_at", {});
    // Read and not kept; a value of another kind still fails the flow.
    for (const char *key : {"operator_id", "shop_id", "shop_name", "ip", "card_id", "client_id", "order_id", "updated_at"})
        optionalText(json, key);
    for (const char *key : {"points", "points_balance", "cash"})
        number(json, key);
    return flow;
}

bool canUndoFlow(const CardFlow &flow)
{
    // Compares whole texts, so the default type "充值" is a recharge for isRechargeFlow but cannot
    // be undone.
    return flow.type == QStringLiteral("会员卡充值") || flow.type == QStringLiteral("创建会员卡");
}

bool isOpeningFlow(const QString &type)
{
    return type.contains(QStringLiteral("开卡")) || type == QStringLiteral("创建会员卡") || type == QStringLiteral("会员卡导入");
}

bool isRechargeFlow(const QString &type) { return type.contains(QStringLiteral("充值")); }

bool canReprintFlow(const CardFlow &flow)
{
    // Either amount is enough: funds 0 with a bonus of 50 qualifies, while two zeros or negative
    // amounts do not.
    return (isRechargeFlow(flow.type) || isOpeningFlow(flow.type)) && (flow.funds > 0 || flow.bonusFunds > 0);
}

QString formatFlowTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return text;
    // A text with an offset is shifted: "2024-05-01T02:00:00Z" reads "2024-05-01 10:00:00" at
    // UTC+8. One without an offset is taken as local time already and keeps its hour.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

CardFlowsNotifier::CardFlowsNotifier(CardService service, QString cardId, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_cardId(std::move(cardId))
{
}

QCoro::Task<> CardFlowsNotifier::loadCardFlows(bool refresh)
{
    if (!refresh && (m_state.status == CardFlowStatus::loading || !m_state.hasMore))
        co_return;
    // Counts from the last page that succeeded: with two pages loaded and the third failed, the
    // next call asks for page 3 again.
    const int page = refresh ? 1 : m_pagesLoaded + 1;
    const LoadTag tag = refresh ? m_loads.begin() : m_loads.join();
    // Published before the wait, so a second scroll during the request meets the loading status
    // and returns. An append carries the rows along because the success branch adds to
    // m_state.flows.
    CardFlowsState loading;
    loading.status = CardFlowStatus::loading;
    loading.flows = refresh ? QList<CardFlow>() : m_state.flows;
    loading.page = refresh ? 1 : std::max(1, m_pagesLoaded);
    if (refresh)
        m_pagesLoaded = 0;
    set(std::move(loading));
    CardFlowsState next;
    try {
        auto sent = m_service.listCardFlows(m_cardId, page);
        const Json answer = co_await sent;
        // A superseded load leaves without publishing; otherwise its late rows would mix with the
        // newer list.
        if (!tag)
            co_return;
        const Json *data = answer.is_object() ? json_field::find(answer, "data") : nullptr;
        if (!data || !data->is_object()) {
            next.status = CardFlowStatus::error;
            next.error = QStringLiteral("加载流水失败");
        } else {
            QList<CardFlow> rows;
            // A missing "flows" key is a successful empty page, which also ends paging.
            if (const Json *flows = json_field::find(*data, "flows")) {
                if (!flows->is_array())
                    throw JsonReadError("flows", "list");
                for (const Json &flow : *flows)
                    rows << CardFlow::fromJson(flow);
            }
            next.status = CardFlowStatus::success;
            next.flows = refresh ? rows : m_state.flows + rows;
            next.page = page;
            // With 40 flows in all, page 2 is still full, so page 3 is requested, comes back empty
            // and sets this to false.
            next.hasMore = rows.size() == kPageSize;
            next.total = totalOf(*data);
            // Advanced only after every row has been read, so one bad row adds nothing from its
            // page and the page can be asked for again.
            m_pagesLoaded = page;
        }
    } catch (const std::exception &error) {
        if (!tag)
            co_return;
        next.status = CardFlowStatus::error;
        next.error = QStringLiteral("获取流水失败: ") + errorText(error);
    }
    // The rows come from the loading state, so a failed refresh shows an empty list and a failed
    // append the earlier rows. hasMore keeps its default of true, which lets a later scroll past
    // the guard.
    if (next.status == CardFlowStatus::error) {
        next.flows = m_state.flows;
        next.page = std::max(1, m_pagesLoaded);
    }
    set(std::move(next));
}

QCoro::Task<bool> CardFlowsNotifier::rollbackCardFlow(QString flowId)
{
    auto sent = m_service.rollbackCharge(m_cardId, flowId);
    const Json answer = co_await sent;
    if (answer.is_object() && answer.value("status", Json()) == Json("done")) {
        // Awaited so the list is reloaded before the caller hears of success. A failed reload
        // shows in the state, and the undo still returns true.
        auto reload = loadCardFlows(true);
        co_await reload;
        co_return true;
    }
    QString reason;
    if (answer.is_object()) {
        for (const char *key : {"error", "message"}) {
            const Json *value = json_field::find(answer, key);
            if (value && value->is_string()) {
                reason = QString::fromStdString(value->get<std::string>());
                break;
            }
        }
    }
    throw ApiError(QStringLiteral("INTERNAL"), reason.isEmpty() ? QStringLiteral("撤销失败") : reason);
}

void CardFlowsNotifier::reset()
{
    // Answers still on their way belong to the old shop, and their tags must lapse so they cannot
    // refill the cleared list.
    m_loads.supersedeAll();
    m_pagesLoaded = 0;
    set(CardFlowsState{});
}

void CardFlowsNotifier::set(CardFlowsState state)
{
    m_state = std::move(state);
    emit changed();
}

CardFlowsProvider::CardFlowsProvider(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent)
    : QObject(parent), m_client(std::move(client))
{
    if (shop)
        connect(shop, &CurrentShopProvider::changed, this, [this] {
            // The notifiers are emptied rather than replaced, so pointers handed out by flows()
            // stay usable.
            for (const QPointer<CardFlowsNotifier> &notifier : std::as_const(m_notifiers))
                if (notifier)
                    notifier->reset();
        });
}

CardFlowsNotifier *CardFlowsProvider::flows(const QString &cardId)
{
    // The lookup inserts a null pointer for a new id, and a QPointer turns null when its notifier
    // is deleted, so one test covers both cases. The provider is the parent and owns what it
    // creates.
    QPointer<CardFlowsNotifier> &notifier = m_notifiers[cardId];
    if (!notifier)
        notifier = new CardFlowsNotifier(CardService(m_client), cardId, this);
    return notifier;
}
