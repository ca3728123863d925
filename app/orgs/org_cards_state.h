#pragma once
// The state of an organisation's cards page and the readers of the three records it shows: the
// group card, the organisation card type and the organisation account. They stay plain JSON maps
// read leniently (orgs/org_readers.h): the text of a key, its number, ids compared as texts.

#include "core/json.h"
#include "orgs/org_readers.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

// True only when "status" reads exactly "正常" (a row without a status is not active).
bool isActiveRow(const Json &row);

// What the cards page takes from the organisation map.
struct OrgCardsOrg {
    QString id;
    QString name;
    QString numberPrefix;
    QString billingMode; // "per_card" when absent
    QString paymentMode;
    QString phone; // trimmed
    bool orgAccountMode() const { return billingMode == QStringLiteral("org_account"); }
    bool postpaid() const { return paymentMode == QStringLiteral("postpaid"); }
};
OrgCardsOrg readOrgCardsOrg(const Json &org);

// One fetched load of the page: the three replies in the order they were asked for.
struct OrgCardsLoad {
    QString keyword;  // trimmed; empty for none
    Json cardsReply;  // the reply object of the cards request
    Json cardTypes;   // the card type maps
    Json account;     // the account map
};

// The maps of a cards reply's "cards" (other entries skipped; absent or null is empty);
// FormatError for a "cards" that is not a list.
Json orgCardsOfReply(const Json &reply);
// "total" when it is a whole number (as a number or its text), else `fallback`.
int orgCardsTotal(const Json &reply, int fallback);
// The ids of the cards whose status is exactly "正常", in list order.
QStringList activeOrgCardIds(const Json &cards);

struct OrgCardsPageState {
    Json cards = Json::array();
    Json cardTypes = Json::array();
    std::optional<Json> account;
    QStringList selected; // card ids in the order they were ticked
    bool loading = false;
    int totalCount = 0;
    int activeCount = 0; // as the last load without a keyword found it

    // Applies a successful load in one step; the selection keeps only ids of loaded cards.
    void apply(const OrgCardsLoad &load);
    bool isSelected(const QString &id) const { return selected.contains(id); }
    void setSelected(const QString &id, bool on);
    void clearSelection() { selected.clear(); }
};

struct OrgTagText {
    QString text;
    QColor color;
};
// The chips of the account summary, in order.
QList<OrgTagText> orgAccountChips(const OrgCardsOrg &org, const std::optional<Json> &account, int activeCount);
// The captions of a card row and of a card type row, in order.
QStringList orgCardCaptions(const Json &card, bool orgAccountMode);
QStringList orgCardTypeCaptions(const Json &cardType);
// "折扣 8.5折"-style text of a discount factor.
QString orgDiscountText(double discount);
// The one-time holder setting is offered while the card still carries the organisation's phone.
bool canSetCardHolderOnce(const Json &card, const QString &orgPhone);
