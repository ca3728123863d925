#pragma once
// The member desk's lookup: its state, replaced whole on every change, and the app-wide notifier
// that searches the server for a client by phone, card number or name. The result stays while
// the cashier works on other tabs; only a search or a choice among matches changes it.

#include "core/load_tags.h"
#include "members/card_service.h"
#include "members/member_card.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class CurrentShopProvider;

enum class MemberLookupStatus { idle, loading, success, noCards, notFound, multiple, error };

struct MemberLookupState {
    MemberLookupStatus status = MemberLookupStatus::idle;
    std::optional<Client> client;        // success, noCards
    std::optional<QList<Client>> clients; // multiple
    std::optional<QString> message;       // error

    static MemberLookupState idle() { return {}; }
    static MemberLookupState loading() { return {MemberLookupStatus::loading, {}, {}, {}}; }
    static MemberLookupState success(Client client) { return {MemberLookupStatus::success, std::move(client), {}, {}}; }
    static MemberLookupState noCards(Client client) { return {MemberLookupStatus::noCards, std::move(client), {}, {}}; }
    static MemberLookupState notFound() { return {MemberLookupStatus::notFound, {}, {}, {}}; }
    static MemberLookupState multiple(QList<Client> clients) { return {MemberLookupStatus::multiple, {}, std::move(clients), {}}; }
    static MemberLookupState error(QString message) { return {MemberLookupStatus::error, {}, {}, std::move(message)}; }
};

// The state a search answer gives (no_cards, then clients, then client, then not found).
// Throws JsonReadError when a client in it cannot be read.
MemberLookupState lookupStateFromAnswer(const Json &answer);

class MemberLookupNotifier : public QObject {
    Q_OBJECT
public:
    MemberLookupNotifier(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent = nullptr);

    const MemberLookupState &state() const { return m_state; }
    // Trims the keyword, refuses an empty one or a missing shop, else searches. A later search
    // supersedes this one: its answer is dropped, so the desk never acts on an earlier client.
    QCoro::Task<> search(QString keyword);
    // A client chosen among the matches: success when he has cards, else noCards; no request.
    void choose(const Client &client);

    CurrentShopProvider *shop() const { return m_shop; }
    const CardService &service() const { return m_service; }

signals:
    void changed();

private:
    void set(MemberLookupState state);

    CardService m_service;
    CurrentShopProvider *m_shop;
    MemberLookupState m_state;
    LoadTags m_searches;
};
