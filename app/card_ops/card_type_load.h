#pragma once
// The card types a card dialog offers, as the server lists them: loading, failed with the
// cashier's text of the failure, or loaded (none without a shop). A new load drops the answer of
// the one before it, and an answer that comes after the dialog has gone touches nothing.

#include "card_ops/card_ops_env.h"
#include "core/load_tags.h"
#include "members/member_card.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

class CardService;

class CardTypeLoad {
public:
    enum class State { Loading, Failed, Loaded };
    using Listing = std::function<QCoro::Task<QList<CardType>>(const CardService &)>;

    // `logTag`: the tag of the debug lines of each answer (none: no lines).
    explicit CardTypeLoad(QString logTag = {}) : m_logTag(std::move(logTag)) {}

    // Loads through `listing` when the env has a shop; true when this answer was kept (no later
    // load began and the owner is still there).
    QCoro::Task<bool> run(CardOpsEnv env, Listing listing);

    State state() const { return m_state; }
    const QList<CardType> &types() const { return m_types; }
    const QString &error() const { return m_error; }
    // The loaded type with this id; null while loading, after a failure or when it is not listed.
    const CardType *find(const QString &id) const;

private:
    QString m_logTag;
    LoadTags m_tags;
    State m_state = State::Loading;
    QList<CardType> m_types;
    QString m_error;
};
