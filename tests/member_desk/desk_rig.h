/*
 * Runs the real member lookup page against a fake server and records what it does to its
 * surroundings. A search typed by DeskRig goes through the page, the notifier and the client to
 * the server, and the answer comes back as card tiles that the helpers read. The page's calls
 * outwards end in plain fields: toasts, tabs, the pole counter and the list of opened dialogs. The
 * rig sets the shop, builds the page and serves a client with three cards, so a test can search at
 * once.
 */
#pragma once
// The member desk over the fake server: a shop, a real client, a window with the overlay, the
// pending intake card, and card dialogs that record how they were opened and answer what the
// test says.

#include "member_fixture.h"

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "member_desk/card_dialogs.h"
#include "member_desk/member_lookup_page.h"
#include "members/card_flows.h"
#include "member_desk/member_lookup.h"
#include "members/pending_intake_card.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <memory>

// Each call adds one line with a prefix and an id, then returns without showing a window. Those
// with a bool result return answer, which a test sets beforehand to play a confirmed or a
// cancelled dialog.
class RecordingDialogs : public MemberCardDialogs {
public:
    QStringList opened; // "recharge:<card id>:<client phone>", ...
    bool answer = true;
    QTimer *rechargeOpenUntil = nullptr; // set and running: the recharge dialog answers at its timeout

    QCoro::Task<bool> recharge(QWidget *, Client client, MemberCard card) override
    {
        opened << QStringLiteral("recharge:") + card.id + QLatin1Char(':') + client.phone;
        // The entry is already in opened while this waits, so a test can look at the desk with the
        // dialog still open. The answer is read after the wait and can be changed until then.
        if (rechargeOpenUntil)
            co_await *rechargeOpenUntil;
        co_return answer;
    }
    QCoro::Task<bool> refundCountCard(QWidget *, Client, MemberCard card) override
    {
        opened << QStringLiteral("refund:") + card.id;
        co_return answer;
    }
    QCoro::Task<bool> withdraw(QWidget *, Client, MemberCard card) override
    {
        opened << QStringLiteral("withdraw:") + card.id;
        co_return answer;
    }
    QCoro::Task<> resetPassword(QWidget *, Client, MemberCard card) override
    {
        opened << QStringLiteral("password:") + card.id;
        co_return;
    }
    QCoro::Task<bool> transfer(QWidget *, MemberCard card) override
    {
        opened << QStringLiteral("transfer:") + card.id;
        co_return answer;
    }
    QCoro::Task<bool> issueCoupon(QWidget *, Client client, std::optional<MemberCard> card) override
    {
        // The card's id when the coupon is issued from a card, otherwise the client's.
        opened << QStringLiteral("coupon:") + (card ? card->id : client.id);
        co_return answer;
    }
    QCoro::Task<bool> issueCard(QWidget *, std::optional<Client> client, std::optional<QString> phone) override
    {
        // The client's id wins over the phone. With no client and the phone 138 the entry is
        // "issue:138", and with neither it is "issue:".
        opened << QStringLiteral("issue:") + (client ? client->id : phone.value_or(QString()));
        co_return answer;
    }
    QCoro::Task<> undoFlow(QWidget *, CardFlowsNotifier *, CardFlow flow) override
    {
        opened << QStringLiteral("undo:") + flow.id;
        co_return;
    }
    QCoro::Task<> reprintVoucher(QWidget *, MemberCard, CardFlow flow) override
    {
        opened << QStringLiteral("reprint:") + flow.id;
        co_return;
    }
};

// Three cards of 王女士: two of this shop (one of them a count card), one of another shop.
inline Json threeCardClient()
{
    // k1 keeps the fixture's defaults for type, funds, discount and shop. The creation dates fall
    // from 3 to 1 May, so the array runs from the newest card to the oldest.
    Json cards = Json::array({cardJson(CardFields().withId("k1").withNumber("8001").created("2024-05-03")),
                              cardJson(CardFields().withId("k2").withNumber("8002").withType("计次卡").withFunds(0, 0).withDiscount(1)
                                           .created("2024-05-02")),
                              cardJson(CardFields().withId("k3").withNumber("9001").withShop("s2", "城西店").withFunds(0, 0)
                                           .withDiscount(1).created("2024-05-01"))});
    cards[0]["remark"] = "  常客  ";
    return clientJson(cards);
}

class DeskRig {
public:
    // Without dialogs the page gets a null pointer in their place, and the rest of the rig stays
    // the same.
    explicit DeskRig(bool withDialogs = true)
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        server.listen();
        setShop(false);
        // The shop id is read through the callback, so the client follows a later setShop()
        // without being rebuilt.
        client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
        const ApiClientAccess access = [this] { return client.get(); };
        lookup = std::make_unique<MemberLookupNotifier>(access, &shop);
        flows = std::make_unique<CardFlowsProvider>(access, &shop);
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        overlay = Overlay::install(window.get());
        QObject::connect(overlay, &Overlay::toastShown, window.get(), [this](const QString &text) { toasts << text; });
        // The page gets plain pointers and callbacks into the rig's own fields, so the rig must
        // outlive it.
        MemberDeskEnv env;
        env.lookup = lookup.get();
        env.flows = flows.get();
        env.shop = &shop;
        env.elderMode = &elder;
        env.pendingCard = &pending;
        env.showHomeTab = [this](int index) { tabs << index; };
        env.dialogs = withDialogs ? &dialogs : nullptr;
        env.clearPole = [this] { ++poleCleared; };
        // A fixed year keeps what the page shows independent of the day the tests run.
        env.currentYear = [] { return 2026; };
        page = new MemberLookupPage(env, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window->show();
        serveClient(threeCardClient());
    }

    void setShop(bool foreign)
    {
        // Id and name are the same in both cases, so a test that switches shops changes the
        // foreign flag alone.
        Shop s;
        s.id = QStringLiteral("s1");
        s.name = QStringLiteral("旗舰店");
        s.isForeign = foreign;
        shop.set(s);
    }
    // Every search finds this client.
    void serveClient(const Json &client)
    {
        server.on("POST", QStringLiteral("/cards/search-client"), FakeResponse::data({{"client", client}}));
    }
    // Types the keyword and presses Enter, then waits until the search has ended.
    void search(const QString &keyword)
    {
        // Replaces the earlier keyword, so repeated searches do not run together.
        page->searchText()->setText(keyword);
        QTest::keyClick(page->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_VERIFY(lookup->state().status != MemberLookupStatus::loading);
        flushWidgetEvents();
    }
    int searches() const { return server.count(QStringLiteral("/cards/search-client")); }
    // Needs at least one search before it, since it reads the last recorded request.
    QString lastKeyword() const
    {
        return QString::fromStdString(server.requestsTo(QStringLiteral("/cards/search-client")).last().json()["keyword"].get<std::string>());
    }
    // Hidden tiles are passed over, and null means that no tile of this card is on show.
    QWidget *tile(const QString &cardId) const
    {
        for (QWidget *w : page->findChildren<QWidget *>(QStringLiteral("cardTile")))
            if (w->property("cardId").toString() == cardId && !w->isHidden())
                return w;
        return nullptr;
    }
    // Unlike tile(), this looks in the panel alone and counts hidden tiles too.
    QStringList tileIds() const
    {
        QStringList ids;
        for (QWidget *w : page->panel()->findChildren<QWidget *>(QStringLiteral("cardTile")))
            ids << w->property("cardId").toString();
        return ids;
    }
    static QStringList actionTexts(QWidget *tile)
    {
        QStringList texts;
        for (QPushButton *b : tile->findChildren<QPushButton *>(QStringLiteral("cardAction")))
            if (!b->isHidden())
                texts << b->text();
        return texts;
    }
    // Finds hidden buttons as well, so a result does not prove that the action is on offer;
    // actionTexts() lists only those not hidden.
    static QPushButton *action(QWidget *tile, const QString &text)
    {
        for (QPushButton *b : tile->findChildren<QPushButton *>(QStringLiteral("cardAction")))
            if (b->text() == text)
                return b;
        return nullptr;
    }
    template <class T> T *find(const QString &name) const { return page->findChild<T *>(name); }
    QWidget *topDialog() const { return overlay->topDialog(); }
    template <class T> T *inDialog(const QString &name) const
    {
        return topDialog() ? topDialog()->findChild<T *>(name) : nullptr;
    }

    FakeServer server;
    CurrentShopProvider shop;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<MemberLookupNotifier> lookup;
    std::unique_ptr<CardFlowsProvider> flows;
    ElderModeNotifier elder;
    PendingIntakeCardProvider pending;
    RecordingDialogs dialogs;
    // Declared after the objects the page points to, so the window, and the page within it, is
    // destroyed before them.
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;
    MemberLookupPage *page = nullptr;
    QStringList toasts;
    QList<int> tabs;
    int poleCleared = 0;
};
