/*
 * Runs one server listing at a time into a small state machine that a dialog reads back. The
 * answer is gathered in locals while the coroutine is suspended and reaches the members only if
 * its tag still holds, so state, types and error change together.
 */
#include "card_ops/card_type_load.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "members/card_service.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"

QCoro::Task<bool> CardTypeLoad::run(CardOpsEnv env, Listing listing)
{
    const LoadTag tag = m_tags.begin();
    // Copied because the debug lines run after the await, when this object may already be
    // destroyed.
    const QString logTag = m_logTag;
    m_state = State::Loading;
    QList<CardType> types;
    std::optional<QString> failure;
    // Without a shop no request is made and no failure is set, so the load ends as Loaded with an
    // empty list.
    if (env.shop && env.shop->value()) {
        try {
            const CardService service(env.client);
            auto listed = listing(service);
            types = co_await listed;
            if (!logTag.isEmpty())
                debugConsole(logTag + QStringLiteral(" API returned ") + QString::number(types.size())
                             + QStringLiteral(" cards"));
        } catch (...) {
            failure = errorText(std::current_exception());
            if (!logTag.isEmpty())
                debugConsole(logTag + QStringLiteral(" loading error: ") + exceptionText(std::current_exception()));
        }
    }
    // The owner may be gone: only the tag is read before that is known.
    if (!tag)
        co_return false;
    m_state = failure ? State::Failed : State::Loaded;
    m_error = failure.value_or(QString());
    m_types = failure ? QList<CardType>() : types;
    co_return true;
}

// The pointer leads into m_types, so it must not be kept across another run().
const CardType *CardTypeLoad::find(const QString &id) const
{
    if (m_state != State::Loaded)
        return nullptr;
    for (const CardType &type : m_types)
        if (type.id == id)
            return &type;
    return nullptr;
}
