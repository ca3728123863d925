// The member desk's lookup without a window: the search answer's reading, the card status switch
// (its refusals, and over the fake server the status it ends with), and what the desk searches for
// after a client's data was saved.

#include "member_fixture.h"

#include "tests/core/run_task.h"

#include "member_desk/member_lookup.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"

#include <QFloat16>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Makes Json known to Qt's type system, as the test tables carry it as a column through addColumn
// and QFETCH.
Q_DECLARE_METATYPE(Json)

namespace {

// Goes through the JSON reading instead of filling a MemberCard by hand, so the tests work on a
// card as it is read from an answer.
MemberCard card(const CardFields &fields) { return MemberCard::fromJson(cardJson(fields)); }

// The lookup over the fake server, in a shop.
struct LookupRig {
    // The order matters: the server listens before its address is read for the client, and the
    // shop is set before anything can ask for its id.
    LookupRig()
    {
        server.listen();
        Shop s;
        s.id = QStringLiteral("s1");
        s.name = QStringLiteral("旗舰店");
        shop.set(s);
        // The shop id is asked for through the lambda rather than copied. Both lambdas capture
        // this, so a rig has to stay where it was built.
        client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
        lookup = std::make_unique<MemberLookupNotifier>([this] { return client.get(); }, &shop);
    }
    // The keywords of the searches so far, in the order recorded; a request without a text keyword
    // would throw here.
    QStringList keywords() const
    {
        QStringList out;
        for (const RecordedRequest &request : server.requestsTo(QStringLiteral("/cards/search-client")))
            out << QString::fromStdString(request.json()["keyword"].get<std::string>());
        return out;
    }

    // Members are destroyed in reverse order, so the lookup goes before the client and shop it
    // uses, and the server goes last.
    FakeServer server;
    CurrentShopProvider shop;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<MemberLookupNotifier> lookup;
};

// 王女士 (13800000001) with her count card k2 of this shop: 正常, no balance.
const CardFields countCard = CardFields().withId("k2").withNumber("8002").withType("计次卡").withFunds(0, 0);

} // namespace

// The plain functions (reading an answer, deciding on a switch, choosing a search key) are tested
// from tables without a server. The switch itself runs on a LookupRig, where the recorded requests
// show whether and by what the card was read again.
class TestMemberLookup : public QObject {
    Q_OBJECT

private slots:
    void searchAnswer_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<int>("status");
        const Json client = clientJson(Json::array({cardJson(CardFields())}));
        // Passing null leaves the "cards" key out, so these are two bare matches.
        const Json two = Json::array({clientJson(nullptr), clientJson(nullptr, "13900000000", "王五")});
        // The flag wins over the client: without it the same client would be a success.
        QTest::newRow("no cards with a client") << Json{{"no_cards", true}, {"client", client}} << int(MemberLookupStatus::noCards);
        // The flag alone decides nothing when no client comes with it; the two matches do.
        QTest::newRow("no cards without a client, matches") << Json{{"no_cards", true}, {"clients", two}} << int(MemberLookupStatus::multiple);
        QTest::newRow("no_cards as text counts not") << Json{{"no_cards", "true"}, {"client", client}} << int(MemberLookupStatus::success);
        // An empty match list does not hide the client next to it, while in the next row, with no
        // client, it means not found.
        QTest::newRow("empty matches, a client") << Json{{"clients", Json::array()}, {"client", client}} << int(MemberLookupStatus::success);
        QTest::newRow("nothing") << Json{{"clients", Json::array()}} << int(MemberLookupStatus::notFound);
        // An answer of the wrong shape reads as not found and does not throw, unlike an unreadable
        // client inside a proper answer.
        QTest::newRow("not an object") << Json("x") << int(MemberLookupStatus::notFound);
    }
    void searchAnswer()
    {
        QFETCH(Json, answer);
        QFETCH(int, status);
        QCOMPARE(int(lookupStateFromAnswer(answer).status), status);
    }

    void unreadableClientFailsTheSearch()
    {
        Json broken = clientJson(Json::array({cardJson(CardFields())}));
        // One amount sent as text makes the whole search throw, so a card is not shown with a
        // made-up balance.
        broken["cards"][0]["funds"] = "100";
        QVERIFY_THROWS_EXCEPTION(JsonReadError, lookupStateFromAnswer(Json{{"client", broken}}));
        // The first match is readable, yet the second, a bare text, fails the whole list rather
        // than being dropped.
        Json listed = Json{{"clients", Json::array({clientJson(nullptr), "王五"})}};
        QVERIFY_THROWS_EXCEPTION(JsonReadError, lookupStateFromAnswer(listed));
    }

    void statusSwitch_data()
    {
        QTest::addColumn<bool>("shop");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("funds");
        QTest::addColumn<double>("bonus");
        QTest::addColumn<QString>("outcome"); // the verb, or the refusal
        // Status and balance would allow the switch here, so the refusal can come only from the
        // missing shop.
        QTest::newRow("no shop") << false << "正常" << 0.0 << 0.0 << "未选择门店";
        QTest::newRow("another status") << true << "挂失" << 0.0 << 0.0 << "当前卡状态不可切换";
        QTest::newRow("disabling with funds") << true << "正常" << 0.5 << 0.0 << "只有余额为0的卡才可以禁用";
        // The bonus counts as balance too: 0 of funds and 0.01 of bonus is still refused.
        QTest::newRow("disabling with a bonus only") << true << "正常" << 0.0 << 0.01 << "只有余额为0的卡才可以禁用";
        QTest::newRow("disabling at zero") << true << "正常" << 0.0 << 0.0 << "禁用";
        // The zero balance is a condition for disabling alone; with 80 and 5 on the card, enabling
        // goes through.
        QTest::newRow("enabling keeps the balance") << true << "禁用" << 80.0 << 5.0 << "启用";
    }
    void statusSwitch()
    {
        QFETCH(bool, shop);
        QFETCH(QString, status);
        QFETCH(double, funds);
        QFETCH(double, bonus);
        QFETCH(QString, outcome);
        const auto asked = cardStatusSwitch(card(CardFields().withStatus(status.toStdString()).withFunds(funds, bonus)), shop);
        // The result holds either the switch to make or the text of the refusal. The column fits
        // both, and as no refusal text equals a verb, the wrong alternative fails the comparison.
        if (const auto *change = std::get_if<CardStatusSwitch>(&asked)) {
            QCOMPARE(change->verb, outcome);
            QCOMPARE(change->disabling, outcome == QStringLiteral("禁用"));
        } else {
            QCOMPARE(std::get<QString>(asked), outcome);
        }
    }

    // The server flips whatever it holds: the status comes from its answer, else from the card
    // read again (by the client's phone, else the card number), else it is the one asked for.
    void statusAfterTheSwitch_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<bool>("reread");       // false: the search for the re-read fails
        QTest::addColumn<bool>("clientShown"); // the lookup shows 王女士 before the switch
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("rereadBy"); // empty: no re-read
        // A successful answer that says nothing about the card, which forces the re-read.
        const Json nothing = Json{{"data", nullptr}};
        QTest::newRow("answered status") << Json{{"data", {{"status", "正常"}}}} << true << true << "正常" << "";
        QTest::newRow("answered card") << Json{{"data", {{"card", {{"status", "禁用"}}}}}} << true << true << "禁用" << "";
        QTest::newRow("status before the card") << Json{{"data", {{"status", "正常"}, {"card", {{"status", "禁用"}}}}}} << true << true
                                                << "正常" << "";
        QTest::newRow("status not a text: the card's") << Json{{"data", {{"status", 1}, {"card", {{"status", "禁用"}}}}}} << true
                                                      << true << "禁用" << "";
        // 挂失 is neither of the two states a switch can end in, so it is not taken. The card's 禁用
        // beside it is not used either; the re-read decides and finds 正常.
        QTest::newRow("another status: read again") << Json{{"data", {{"status", "挂失"}, {"card", {{"status", "禁用"}}}}}} << true
                                                   << true << "正常" << "13800000001";
        QTest::newRow("nothing: read again by the phone") << nothing << true << true << "正常" << "13800000001";
        // With no client shown there is no phone to search by, so the card's own number 8002 is
        // used.
        QTest::newRow("nothing: read again by the number") << nothing << true << false << "正常" << "8002";
        // The card handed in is 正常, so the switch asked for 禁用, and that is what remains when the
        // read fails.
        QTest::newRow("re-read fails: the one asked for") << nothing << false << true << "禁用" << "13800000001";
    }
    void statusAfterTheSwitch()
    {
        QFETCH(Json, answer);
        QFETCH(bool, reread);
        QFETCH(bool, clientShown);
        QFETCH(QString, status);
        QFETCH(QString, rereadBy);
        LookupRig rig;
        Json holder = clientJson(Json::array({cardJson(countCard)}));
        rig.server.on("POST", QStringLiteral("/cards/search-client"), FakeResponse::data({{"client", holder}}));
        // This first search gives the lookup its client and with it the phone for the re-read;
        // without it the lookup stays empty.
        if (clientShown) {
            runTask(rig.lookup->search(QStringLiteral("13800000001")));
            QCOMPARE(rig.lookup->state().status, MemberLookupStatus::success);
        }
        // Meanwhile another till enabled it again: a re-read finds it 正常.
        holder["cards"][0]["status"] = "禁用";
        Json enabled = holder;
        enabled["cards"][0]["status"] = "正常";
        rig.server.on("POST", QStringLiteral("/cards/search-client"), FakeResponse::data({{"client", enabled}}));
        // Set after the first search, so that the failure hits the re-read and not the
        // preparation.
        if (!reread)
            rig.server.failNext(QStringLiteral("/cards/search-client"), 500);
        rig.server.on("POST", QStringLiteral("/cards/status"), FakeResponse::json(answer));
        // Counted before the switch, so that mid() below leaves only the searches the switch
        // itself caused.
        const int searchesBefore = rig.keywords().size();
        // Attached after the first search, whose own change must not be counted.
        QSignalSpy changes(rig.lookup.get(), &MemberLookupNotifier::changed);

        QCOMPARE(runTask(rig.lookup->toggleCardStatus(card(countCard))), status);
        // Only the card id is sent, with no wanted status, which is why the outcome has to be
        // found out afterwards.
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/cards/status")).first().json(), Json({{"card_id", "k2"}}));
        QCOMPARE(rig.keywords().mid(searchesBefore), rereadBy.isEmpty() ? QStringList() : QStringList{rereadBy});
        QCOMPARE(changes.size(), 0); // the desk refreshes the lookup itself
    }

    void failedSwitchThrowsWithoutARead()
    {
        LookupRig rig;
        // The failure comes as an error object in the body, and its message has to reach the
        // user's text unchanged.
        rig.server.on("POST", QStringLiteral("/cards/status"),
                      FakeResponse::json(Json{{"error", {{"code", "CONFLICT"}, {"message", "卡片有未完成订单"}}}}));
        try {
            runTask(rig.lookup->toggleCardStatus(card(countCard)));
            QFAIL("the switch did not fail");
        } catch (const ApiError &error) {
            QCOMPARE(errorText(error), QStringLiteral("卡片有未完成订单"));
        }
        QVERIFY(rig.server.sentinel());
        // A refused switch changed nothing, so there is no status to look up and no search may
        // follow.
        QCOMPARE(rig.server.count(QStringLiteral("/cards/search-client")), 0);
    }

    void searchKeyAfterEdit_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("numbers"); // the client's card numbers, comma-separated
        QTest::addColumn<QString>("key");
        // The phone just saved goes before the client's old one, and the spaces around it are cut
        // off.
        QTest::newRow("the saved phone") << " 13900000000 " << "13800000001" << "8001" << "13900000000";
        QTest::newRow("none saved: his phone") << "  " << " 13800000001 " << "8001" << "13800000001";
        // Splits into " ", "  8002 " and "8003": the blank number is passed over and the next one
        // trimmed, giving 8002.
        QTest::newRow("no phone: the first card number") << "" << "" << " ,  8002 ,8003" << "8002";
        QTest::newRow("nothing to search by") << "" << "" << " " << "";
    }
    void searchKeyAfterEdit()
    {
        QFETCH(QString, saved);
        QFETCH(QString, phone);
        QFETCH(QString, numbers);
        QFETCH(QString, key);
        Json cards = Json::array();
        int n = 0;
        // Blank parts are kept on purpose, so a card with a blank number is really among the
        // client's cards.
        for (const QString &number : numbers.split(','))
            cards.push_back(cardJson(CardFields().withId("k" + std::to_string(++n)).withNumber(number.toStdString())));
        const Client client = Client::fromJson(clientJson(cards, phone.toStdString()));
        // The leading :: is needed because this test has the same name as the function and hides
        // it inside the class.
        QCOMPARE(::searchKeyAfterEdit(client, saved), key);
    }
};

QTEST_MAIN(TestMemberLookup)
#include "test_member_lookup.moc"
