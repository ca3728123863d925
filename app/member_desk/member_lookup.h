#pragma once
// The member desk's lookup: its state, replaced whole on every change, and the app-wide notifier
// that searches the server for a client by phone, card number or name. The result stays while
// the cashier works on other tabs; only a search or a choice among matches changes it. Beside it
// the desk's card status switch, which the notifier sends.

#include "core/load_tags.h"
#include "members/card_service.h"
#include "members/member_card.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <variant>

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

// The two statuses the desk switches a card between; a card of any other status keeps it.
inline const QString kCardNormal = QStringLiteral("正常");
inline const QString kCardDisabled = QStringLiteral("禁用");
bool isSwitchableCardStatus(const QString &status);

// A card's status switch: the two swap, and a card is disabled only at a zero balance.
struct CardStatusSwitch {
    bool disabling = false;
    QString verb; // "禁用" or "启用"
};
// The switch a tap on the card's status asks for, or the refusal to show.
std::variant<CardStatusSwitch, QString> cardStatusSwitch(const MemberCard &card, bool shopChosen);
// The status a switch answer names ("status", else the card's), when it is one of the two.
std::optional<QString> answeredCardStatus(const Json &answer);
// What the desk searches for after the client's data was saved: the saved phone, else the
// client's, else his first card number; empty when he has none of them.
QString searchKeyAfterEdit(const Client &client, const QString &savedPhone);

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
    // Switches the card's status on the server and gives the status it has now: the answered one,
    // else the one a fresh search reads for the card, else the one asked for. Throws when the
    // switch fails. The state is left as it is.
    QCoro::Task<QString> toggleCardStatus(MemberCard card);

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
