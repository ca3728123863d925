// The member desk's rules without a window: card summaries, sections and order, the card rules,
// dates and birthdays, the client phone check, the opening values of the card dialogs, and the
// card flow record.

#include "member_fixture.h"

#include "members/card_flows.h"
#include "members/member_desk_rules.h"
#include "server/session_models.h"
#include "ui/money_format.h"

#include <QFloat16>
#include <QTest>

Q_DECLARE_METATYPE(Json)

namespace {

// Built through the same strict read as a card from the server, so the rules are tested on values
// that can really occur.
MemberCard card(const CardFields &fields) { return MemberCard::fromJson(cardJson(fields)); }

// Reading the client sorts its cards newest first, so the `created` dates decide the order the
// rules receive, not the order of the arguments.
Client clientOf(std::initializer_list<CardFields> fieldsList)
{
    Json cards = Json::array();
    for (const CardFields &fields : fieldsList)
        cards.push_back(cardJson(fields));
    return Client::fromJson(clientJson(cards));
}

} // namespace

// The rules are plain functions of their arguments. The current shop, the typed number and the
// current year are passed in, so the tests need no server and, for the years, no clock.
class TestMemberDeskRules : public QObject {
    Q_OBJECT

private slots:
    void cardSummary()
    {
        // A client whose cards were not sent (null) and one with an empty list get the same text.
        QCOMPARE(cardSummaryText(Client::fromJson(clientJson(nullptr))), QStringLiteral("该档案下暂无会员卡"));
        QCOMPARE(cardSummaryText(Client::fromJson(clientJson(Json::array()))), QStringLiteral("该档案下暂无会员卡"));
        // Card b has the shop id s1 like the others but a blank shop name, and is therefore
        // counted as unmarked: 2 + 1 = 3 cards. The disabled count is a separate tally; b is also
        // part of the 3.
        const Client client = clientOf({CardFields().withId("a").created("2024-05-03"),
                                        CardFields().withId("b").withShop("s1", " ").withStatus("禁用").created("2024-05-02"),
                                        CardFields().withId("c").created("2024-05-01")});
        QCOMPARE(cardSummaryText(client), QStringLiteral("共 3 张卡：旗舰店 2 张、门店未标注 1 张，其中 1 张已禁用"));
    }

    void sectionsAndOrder()
    {
        // Own: the usable one first, the disabled one after; the typed number brings its card first.
        const Client client = clientOf({CardFields().withId("own-off").withNumber("A1").withStatus("禁用").created("2024-05-09"),
                                        CardFields().withId("own-on").withNumber("A2").created("2024-05-08"),
                                        CardFields().withId("o1").withNumber("B1").withShop("s2").created("2024-05-07"),
                                        CardFields().withId("o2").withNumber("ab123").withShop("s2").created("2024-05-06"),
                                        CardFields().withId("o3").withNumber("AB123").withShop("s2").withStatus("禁用").created("2024-05-05")});
        auto ids = [](const QList<MemberCard> &cards) {
            QStringList out;
            for (const MemberCard &c : cards)
                out << c.id;
            return out.join(',');
        };
        // own-off is the newer card, yet it comes second: being usable outranks the date.
        QCOMPARE(ids(orderCardsForDisplay(ownShopCards(client, "s1"), {})), QStringLiteral("own-on,own-off"));
        // The typed number is trimmed and compared without regard to case, so "ab123" moves ahead
        // of the newer o1. o3 matches as well but is disabled and stays last, so being usable also
        // outranks the match.
        QCOMPARE(ids(orderCardsForDisplay(otherShopCards(client, "s1"), QStringLiteral(" AB123 "))), QStringLiteral("o2,o1,o3"));
        // Four commas in the joined text stand for five ids.
        QCOMPARE(ids(otherShopCards(client, QString())).count(','), 4); // no shop: every card is another shop's
    }

    // Each entry is "shop:status", seen from shop s1. Section 0 is the own shop and 1 the others;
    // 1 is chosen only if no own card is usable and another shop has one that is. With nothing
    // usable anywhere it stays 0.
    void initialSection_data()
    {
        QTest::addColumn<QString>("cards");
        QTest::addColumn<int>("section");
        QTest::newRow("no cards") << "" << 0;
        QTest::newRow("usable own") << "s1:正常,s2:正常" << 0;
        QTest::newRow("only other shops") << "s2:正常" << 1;
        QTest::newRow("own disabled, other usable") << "s1:禁用,s2:正常" << 1;
        QTest::newRow("all disabled") << "s1:禁用,s2:禁用" << 0;
    }
    void initialSection()
    {
        QFETCH(QString, cards);
        QFETCH(int, section);
        Json list = Json::array();
        int n = 0;
        // Skipping empty parts makes the empty row a client without cards; otherwise it would get
        // one card with a blank shop and status.
        for (const QString &entry : cards.split(',', Qt::SkipEmptyParts)) {
            CardFields fields;
            // Counts up so that each card has an id of its own: k1, k2.
            fields.id = "k" + std::to_string(++n);
            fields.shopId = entry.section(':', 0, 0).toStdString();
            fields.status = entry.section(':', 1, 1).toStdString();
            list.push_back(cardJson(fields));
        }
        QCOMPARE(initialCardSection(Client::fromJson(clientJson(list)), QStringLiteral("s1")), section);
    }

    // A standard card can be transferred while it is not disabled. A count card can be only when
    // no uses are left, whether 0 or absent, and the other type can't be at all. The zero balance
    // looks at money alone, so a count card with 3 uses still has one.
    void cardRules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("funds");
        QTest::addColumn<double>("bonus");
        QTest::addColumn<int>("freeTimes"); // -1: absent
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<bool>("zero");
        // Amounts this close to zero count as zero on either side, since sums of reals may leave
        // such a remainder. One cent, in the next row, is already a balance.
        QTest::newRow("standard") << "标准卡" << "正常" << 0.0 << 0.0000005 << -1 << true << true;
        QTest::newRow("bonus of a cent") << "标准卡" << "正常" << 0.0 << 0.01 << -1 << true << false;
        QTest::newRow("tiny negative funds") << "标准卡" << "正常" << -0.0000005 << 0.0 << -1 << true << true;
        QTest::newRow("disabled standard") << "标准卡" << "禁用" << 5.0 << 0.0 << -1 << false << false;
        QTest::newRow("count card with uses") << "计次卡" << "正常" << 0.0 << 0.0 << 3 << false << true;
        QTest::newRow("count card used up") << "计次卡" << "正常" << 0.0 << 0.0 << 0 << true << true;
        QTest::newRow("count card without uses") << "计次卡" << "正常" << 0.0 << 0.0 << -1 << true << true;
        QTest::newRow("other type") << "永久卡" << "正常" << 1.0 << 0.0 << -1 << false << false;
    }
    void cardRules()
    {
        QFETCH(QString, type);
        QFETCH(QString, status);
        QFETCH(double, funds);
        QFETCH(double, bonus);
        QFETCH(int, freeTimes);
        QFETCH(bool, transfer);
        QFETCH(bool, zero);
        Json json = cardJson(CardFields().withStatus(status.toStdString()).withType(type.toStdString()).withFunds(funds, bonus));
        // The fixture may bring its own value, so the key is removed first and set again only for
        // 0 or more. That is how -1 becomes an absent key.
        json.erase("free_times");
        if (freeTimes >= 0)
            json["free_times"] = freeTimes;
        const MemberCard c = MemberCard::fromJson(json);
        QCOMPARE(canTransferCard(c), transfer);
        QCOMPARE(isZeroBalanceCard(c), zero);
    }

    // The same text goes through both functions to show where they differ: a card date has a
    // placeholder for blank input, a birthday stays empty.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cardDate");
        QTest::addColumn<QString>("birthday");
        QTest::newRow("iso time") << "2024-05-01T10:00:00Z" << "2024-05-01" << "2024-05-01";
        QTest::newRow("blank time") << "2024-05-01 10:00:00" << "2024-05-01" << "2024-05-01";
        QTest::newRow("eight digits") << "20240501" << "20240501" << "20240501";
        // The card date is cut at the day even with slashes, while the birthday is cut only when
        // it begins with a date written with hyphens and is otherwise left whole.
        QTest::newRow("slashes") << "2024/05/01/10h" << "2024/05/01" << "2024/05/01/10h";
        QTest::newRow("date and more") << "1990-05-06+08" << "1990-05-06" << "1990-05-06";
        // The year 1926 is shown like any other here. Only `birthdayFields`, which fills the edit
        // fields, treats it as "no year".
        QTest::newRow("placeholder year") << "1926-02-03" << "1926-02-03" << "1926-02-03";
        QTest::newRow("empty") << "  " << "--" << "";
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, cardDate);
        QFETCH(QString, birthday);
        QCOMPARE(formatCardDate(text), cardDate);
        QCOMPARE(birthDateText(text), birthday);
        // An absent value must read like a blank one. These two checks don't depend on the row and
        // simply run with each.
        QCOMPARE(formatCardDate(std::nullopt), QStringLiteral("--"));
        QCOMPARE(birthDateText(std::nullopt), QString());
    }

    // Consumption and points add up over both cards, although b belongs to another shop and is
    // disabled.
    void clientTotalsOverEveryCard()
    {
        Client client = clientOf({CardFields().withId("a"), CardFields().withId("b").withShop("s2").withStatus("禁用").withType("计次卡")});
        ClientTotals totals = clientTotals(client);
        QCOMPARE(totals.consume, 101.0);
        QCOMPARE(totals.points, 14);
        // The 3 uses come from the count card b alone. A client with only the standard card has no
        // value at all, as the next line checks, rather than 0.
        QCOMPARE(totals.freeTimes, std::optional<long long>(3));
        QVERIFY(!clientTotals(clientOf({CardFields().withId("a")})).freeTimes);
    }

    void clientPhone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("empty") << "  " << "13800000001" << "手机号不能为空";
        // An unchanged number is accepted even if it is malformed, so an old record can still be
        // saved. Both sides are trimmed before they are compared.
        QTest::newRow("unchanged ten digits") << "1380000000" << " 1380000000 " << "";
        // Once the number differs from the stored one it must have 11 digits and begin with 1; ten
        // digits or a leading 2 are refused with the same text.
        QTest::newRow("changed to ten digits") << "1390000000" << "1380000000" << "手机号格式不正确，需为1开头的11位数字";
        QTest::newRow("changed to a mobile") << "13900000000" << "1380000000" << "";
        QTest::newRow("changed to 2 first") << "23900000000" << "1380000000" << "手机号格式不正确，需为1开头的11位数字";
    }
    void clientPhone()
    {
        QFETCH(QString, phone);
        QFETCH(QString, stored);
        QFETCH(QString, refusal);
        // No value means accepted, which the table writes as an empty refusal.
        QCOMPARE(validateClientPhone(phone, stored).value_or(QString()), refusal);
    }

    // A stored birthday is split into a year and a month-day for editing. Text that is no date
    // leaves the year empty and shows the prompt to choose a month and day.
    void birthday_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("monthDay");
        QTest::newRow("full date") << "1990-05-06" << "1990" << "05-06";
        QTest::newRow("date-time") << "1990-05-06T08:00:00Z" << "1990" << "05-06";
        // 1926 stands for "year not given", so the year field stays empty while the month-day is
        // kept. `birthdateToSend` puts the same year back in when none is typed.
        QTest::newRow("placeholder year") << "1926-02-03" << "" << "02-03";
        QTest::newRow("leap day") << "2000-02-29" << "2000" << "02-29";
        QTest::newRow("not a date") << "五月" << "" << "请选择月-日";
        QTest::newRow("none") << "" << "" << "请选择月-日";
    }
    void birthday()
    {
        QFETCH(QString, stored);
        QFETCH(QString, year);
        QFETCH(QString, monthDay);
        const BirthdayFields fields = birthdayFields(stored);
        QCOMPARE(fields.year, year);
        QCOMPARE(monthDayText(fields.monthDay), monthDay);
    }

    // A sent text and a refusal exclude each other. Both are empty when no month-day is chosen,
    // and then even a filled-in year is ignored.
    void birthdateToSend_data()
    {
        QTest::addColumn<int>("month"); // 0: none
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        // The upper bound in this text is the current year, which the test passes as 2026, so the
        // rows don't depend on the clock.
        const QString yearRefusal = QStringLiteral("年份请输入 1900-2026 之间的数字");
        QTest::newRow("no month-day ignores the year") << 0 << 0 << "1990" << "" << "";
        QTest::newRow("no year sends 1926") << 5 << 6 << " " << "1926-05-06" << "";
        // Without a year the date would be 1926-02-29, which does not exist because 1926 is no
        // leap year. In 2000, the next row, the day exists.
        QTest::newRow("29 February without a year") << 2 << 29 << "" << "" << "该年份下月日无效，请重新选择";
        QTest::newRow("29 February in 2000") << 2 << 29 << "2000" << "2000-02-29" << "";
        QTest::newRow("1899") << 5 << 6 << "1899" << "" << yearRefusal;
        // The range includes both ends, so 2027 is the first year too many and 1899 the last one
        // too few.
        QTest::newRow("next year") << 5 << 6 << "2027" << "" << yearRefusal;
        QTest::newRow("letters") << 5 << 6 << "19a0" << "" << yearRefusal;
    }
    void birthdateToSend()
    {
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(QString, year);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        // 2000 is a leap year, so 29 February is a valid QDate here and gets as far as the rule
        // under test.
        const std::optional<QDate> monthDay = month ? std::optional<QDate>(QDate(2000, month, day)) : std::nullopt;
        // The leading `::` is needed because this test method has the same name as the function
        // and would hide it.
        const BirthdateToSend sent = ::birthdateToSend(monthDay, year, 2026);
        QCOMPARE(sent.text, text);
        QCOMPARE(sent.refusal, refusal);
    }

    void calendarHelpers()
    {
        // The years run downwards, from the given one to 1900, the lower bound that
        // `birthdateToSend` accepts.
        const QList<int> years = birthYearChoices(2026);
        QCOMPARE(years.first(), 2026);
        QCOMPARE(years.last(), 1900);
        // The day is chosen without regard to the year, so February has to offer 29; whether the
        // year has that day is settled when the date is sent.
        QCOMPARE(daysInMonth(2), 29);
        QCOMPARE(daysInMonth(4), 30);
    }

    void openingValues()
    {
        QCOMPARE(moneyText2(12), QStringLiteral("12"));
        QCOMPARE(moneyText2(12.5), QStringLiteral("12.50"));
        // Whether an amount is whole is decided after rounding to two places: 0.004 becomes 0.00
        // and is shown as "0", not "0.00".
        QCOMPARE(moneyText2(0.004), QStringLiteral("0"));
        QCOMPARE(moneyText2(-3), QStringLiteral("-3"));
        Json json = cardJson(CardFields().withFunds(100, 12.5));
        json["minimum_recharge"] = 200;
        const MemberCard c = MemberCard::fromJson(json);
        // The recharge amount keeps one decimal for a whole number, unlike `moneyText2`, which
        // would give "200".
        QCOMPARE(rechargeOpeningAmount(c, false), QStringLiteral("200.0"));
        // With true as the second argument the field opens empty, although the card has a minimum.
        QCOMPARE(rechargeOpeningAmount(c, true), QString());
        json["minimum_recharge"] = 99.5;
        QCOMPARE(rechargeOpeningAmount(MemberCard::fromJson(json), false), QStringLiteral("99.5"));
        QCOMPARE(rechargeOpeningAmount(card(CardFields()), false), QString()); // no minimum
        // Both transfer amounts have the form of `moneyText2`: whole ones without decimals, others
        // with two.
        QCOMPARE(transferOpening(c).principal, QStringLiteral("100"));
        QCOMPARE(transferOpening(c).bonus, QStringLiteral("12.50"));
        // The bonus to keep is written with two decimals even when whole, and a bonus of 0 leaves
        // the field empty.
        QCOMPARE(withdrawOpeningKeepBonus(card(CardFields().withFunds(100, 8))), QStringLiteral("8.00"));
        QCOMPARE(withdrawOpeningKeepBonus(card(CardFields().withFunds(100, 0))), QString());
    }

    // Without a shop staff may type (card issue and recharge alike); a shop decides by its flag,
    // a missing one reading as no.
    void selfModCardFollowsTheShop()
    {
        QVERIFY(selfModCard(std::nullopt));
        Shop shop;
        // A new Shop has no flag set, which makes it the case of the missing flag.
        QVERIFY(!selfModCard(shop));
        shop.selfModCard = true;
        QVERIFY(selfModCard(shop));
    }

    void cardFlowReading()
    {
        // No key of a flow is required. An empty object gives a readable record in which type and
        // operator get their default texts.
        const CardFlow bare = CardFlow::fromJson(Json::object());
        QCOMPARE(bare.type, QStringLiteral("充值"));
        QCOMPARE(bare.operatorName, QStringLiteral("系统"));
        QVERIFY(bare.content.isEmpty() && bare.createdAt.isEmpty() && !bare.paymentType);
        QCOMPARE(CardFlow::fromJson(Json{{"funds", 30}}).funds, 30.0);
        // An absent key is fine, but one that is present must have the right kind: numbers as text
        // and text fields holding numbers are refused, not converted.
        for (const Json &wrong : {Json{{"funds", "30"}}, Json{{"remark", 5}}, Json{{"shop_id", 7}}, Json{{"cash", "1"}}})
            QVERIFY_THROWS_EXCEPTION(JsonReadError, CardFlow::fromJson(wrong));
        // Null counts as absent and does not fall under the wrong kinds above.
        QVERIFY(CardFlow::fromJson(Json{{"remark", nullptr}}).remark == std::nullopt);
    }

    // Undo depends on the type: a recharge of 0 can still be undone. Reprinting also needs money
    // to have moved, so that same flow can't be reprinted. Imports and opening gifts can be
    // reprinted but not undone.
    void flowActions_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("funds");
        QTest::addColumn<bool>("undo");
        QTest::addColumn<bool>("reprint");
        QTest::newRow("recharge with money") << "会员卡充值" << 50.0 << true << true;
        QTest::newRow("recharge of nothing") << "会员卡充值" << 0.0 << true << false;
        QTest::newRow("creation") << "创建会员卡" << 100.0 << true << true;
        QTest::newRow("import") << "会员卡导入" << 100.0 << false << true;
        QTest::newRow("opening") << "开卡赠送" << 10.0 << false << true;
        QTest::newRow("consumption") << "消费" << -30.0 << false << false;
    }
    void flowActions()
    {
        QFETCH(QString, type);
        QFETCH(double, funds);
        QFETCH(bool, undo);
        QFETCH(bool, reprint);
        const CardFlow flow = CardFlow::fromJson(Json{{"type", type.toStdString()}, {"funds", funds}});
        QCOMPARE(canUndoFlow(flow), undo);
        QCOMPARE(canReprintFlow(flow), reprint);
    }

    void flowTime()
    {
        // Text that can't be read as a time is shown unchanged, so nothing the server sent
        // disappears from the list.
        QCOMPARE(formatFlowTime(QStringLiteral("不是时间")), QStringLiteral("不是时间"));
        QCOMPARE(formatFlowTime(QString()), QString());
        const QDateTime utc(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        // The expected text is worked out through local time rather than written down, so the test
        // passes in any time zone.
        QCOMPARE(formatFlowTime(QStringLiteral("2024-05-01T10:00:00Z")), utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
};

QTEST_GUILESS_MAIN(TestMemberDeskRules)
#include "test_member_desk_rules.moc"
