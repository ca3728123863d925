#pragma once
// One organisation on the fake server, as the cards page and its dialogs see it: its cards, card
// types and account in memory behind the routes of "/orgs/<id>/...". The id holds a "/" so that
// every path shows it percent-encoded.

#include "admin_fixture.h"

#include "core/json.h"

#include <QStringList>

class OrgCardsPage;

struct OrgCardsWorld {
    OrgCardsWorld();

    // Opens the cards page in the window and waits for its first load.
    OrgCardsPage *open(std::function<void()> onChanged = {});
    // The path of the organisation's routes: "/orgs/o%2F1" + tail.
    static QString route(const QString &tail);
    // The routes of the GET requests so far, in order, without the organisation prefix.
    QStringList gets() const;
    Json lastBody(const QByteArray &method, const QString &route) const;
    // Answers the confirmation on top: ok or cancel.
    void answerConfirm(bool ok);
    QString confirmText() const;
    // Sends one more request through the page's client and waits for its answer: whatever the
    // page sent or received before has been handled by then.
    void settle();

    AdminFixture f;
    Json org;
    Json cards;
    Json types;
    Json account;
    Json total; // null: no "total" in the reply
};
