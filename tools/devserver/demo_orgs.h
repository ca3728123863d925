#pragma once
// The demo shop's organisations (group clients): the organisation maps, each organisation's
// group cards, card types, fixed-price garments and account, kept in memory per shop. Both
// route files of the organisations (org_routes.cpp, org_card_routes.cpp) work on this one store,
// so that a card opened on one route shows up in the list of the other. Deterministic, so that
// tests and screenshots see what `scripts/run --demo` shows.

#include "core/json.h"

#include <QString>

#include <map>

class DemoOrgShop {
public:
    DemoOrgShop(); // seeded with three organisations

    Json orgs = Json::array();        // organisation maps in list order
    std::map<QString, Json> cards;     // organisation id -> its group card maps
    std::map<QString, Json> cardTypes; // organisation id -> its card type maps ("sys_cards")
    std::map<QString, Json> garments;  // organisation id -> its fixed-price garment maps
    std::map<QString, Json> accounts;  // organisation id -> {"funds", "debt"}

    // The organisation map with this id; null when there is none.
    Json *org(const QString &id);
    // The lists of one organisation (created empty on first use).
    Json &cardsOf(const QString &orgId);
    Json &cardTypesOf(const QString &orgId);
    Json &garmentsOf(const QString &orgId);
    Json &accountOf(const QString &orgId);
    // The group card with this id in any organisation of the shop; null when there is none.
    Json *findCard(const QString &cardId, QString *orgId = nullptr);

    // A fresh id (text) for a new record.
    QString newId();
    // Adds an organisation from a create body; the server's part (id, prefix, counts) is filled in.
    Json &addOrg(const Json &body);
    // Opens one group card: number = the organisation's prefix + the next four-digit sequence.
    Json &openCard(const QString &orgId, const Json &cardType, const QString &name, const QString &phone);
    // Writes card_count, product_count and the account funds back into the organisation map.
    void refreshCounts(const QString &orgId);

private:
    qint64 m_nextId = 9000;
    std::map<QString, int> m_sequence; // organisation id -> last card sequence used
};

// The organisations of one demo shop (created and seeded on first use).
DemoOrgShop &demoOrgs(const QString &shopId);
// Forgets every shop's organisations (tests start from the seed again).
void resetDemoOrgs();

// The text form of an id value (number or text); "" for anything else.
QString demoIdText(const Json &value);
// The element of a list of maps whose "id" has this text; list.end() when there is none.
Json::iterator demoFindById(Json &list, const QString &id);
