// Member cards and card types read strictly and written back with every key.

#include "core/lenient_json.h"
#include "members/discount_format.h"
#include "members/member_card.h"
#include "ui/money_format.h"
#include "testkit/json_keys.h"

#include <QFloat16>
#include <QTest>

// Lets Json be the type of a test data column, as `addColumn<Json>` and `QFETCH(Json, ...)` need.
// It has to stand at global scope and before those uses.
Q_DECLARE_METATYPE(Json)

namespace {

// Some numbers are whole on purpose, such as discount 1, to show that a real field is written back
// as a real. The keys left out, such as "remark" and "valid_from", must still appear in the
// output.
Json cardTypeFixture()
{
    return Json::parse(R"({
        "id": "t1", "name": "洗衣十次卡", "type": "计次卡", "discount": 1, "minimum_funds": 200,
        "maximum_bonus_funds": 0, "bonus_points": 0, "is_limited": false, "limited": 0,
        "free_times": 10, "allowed_styles": ["衬衫", "大衣::羊绒"], "status": "正常",
        "created_at": "2024-01-01 00:00:00"
    })");
}

// Covers three ways a key can differ from the output: "name" is present but null, "remark" and
// "updated_at" among others are absent, and "unknown_key" is one the card does not know. Each call
// returns a new value, so a test may change its copy freely.
Json cardFixture()
{
    Json card = Json::parse(R"({
        "id": "k1", "number": "8001", "type": "计次卡", "name": null, "funds": 100,
        "status": "正常", "client_id": "c1", "created_at": "2024-05-01 10:00:00",
        "valid_days": 365, "bonus_funds": 10.5, "discount": 0.85, "points": 3, "shop_id": "s1",
        "total_consume": 0, "total_points": 0, "total_recharge": 100,
        "total_bonus_recharge": 10.5, "client_name": "李", "shop_limited": false,
        "free_times": 8, "cost_per_free_time": 20, "unknown_key": [1]
    })");
    card["sys_card"] = cardTypeFixture();
    return card;
}

} // namespace

// Most tests take a fixture, change one thing and read it. Either the typed fields and the written
// JSON are compared, or a JsonReadError must name the expected key.
class TestMemberCard : public QObject {
    Q_OBJECT

private slots:
    void readsAndWritesEveryKey()
    {
        const MemberCard card = MemberCard::fromJson(cardFixture());
        // The fixture has the integer 100; a real field accepts a whole number. The opposite, a
        // real for an integer field, is refused in `refusesWrongKinds`.
        QCOMPARE(card.funds, 100.0);
        QCOMPARE(card.points, 3);
        QVERIFY(!card.name.has_value());
        QVERIFY(card.isCountCard());
        QVERIFY(!card.isDisabled());
        // The double colon inside a style is part of its text: the entry must stay one string and
        // not be split.
        QCOMPARE(card.sysCard->allowedStyles,
                 std::optional<QStringList>(QStringList{"衬衫", "大衣::羊绒"}));

        const Json out = card.toJson();
        // The vectors are compared in order, so the sequence of the keys is part of the check.
        // Keys the input lacked are written too, and "unknown_key" is gone.
        QCOMPARE(jsonKeys(out),
                 (std::vector<std::string>{
                     "id", "number", "type", "funds", "status", "client_id", "created_at",
                     "updated_at", "active_at", "expired_at", "valid_days", "bonus_funds",
                     "minimum_recharge", "discount", "points", "shop_id", "total_consume",
                     "total_points", "total_recharge", "total_bonus_recharge", "client_name",
                     "shop_limited", "shop_name", "client_phone", "name", "remark", "free_times",
                     "cost_per_free_time", "sys_card"}));
        // 100 and 0 came in as integers and must go out as reals, while "points" stays an integer.
        // The type of a written number follows the field, not the input.
        QVERIFY(out["funds"].is_number_float());
        QVERIFY(out["total_consume"].is_number_float());
        QVERIFY(out["points"].is_number_integer());
        QVERIFY(out["name"].is_null());
        QVERIFY(out["remark"].is_null());
        QCOMPARE(jsonKeys(out["sys_card"]),
                 (std::vector<std::string>{
                     "id", "name", "type", "discount", "minimum_funds", "minimum_recharge",
                     "maximum_bonus_funds", "bonus_points", "valid_from", "valid_to",
                     "is_limited", "limited", "free_times", "allowed_styles", "remark",
                     "description", "status", "created_at", "updated_at"}));
        QCOMPARE(out["sys_card"]["allowed_styles"], cardTypeFixture()["allowed_styles"]);
        QVERIFY(out["sys_card"]["discount"].is_number_float());

        // The output is compared with a second round, not with the fixture, because the first
        // round adds missing keys and drops the unknown one. From then on nothing may change.
        QCOMPARE(MemberCard::fromJson(out).toJson(), out);
    }

    // A null "sys_card" and an erased "allowed_styles" both read as absent, and both are written
    // as null with the key kept.
    void optionalPartsAbsent()
    {
        Json j = cardFixture();
        j["sys_card"] = nullptr;
        const MemberCard card = MemberCard::fromJson(j);
        QVERIFY(!card.sysCard.has_value());
        QVERIFY(card.toJson()["sys_card"].is_null());

        Json t = cardTypeFixture();
        t.erase("allowed_styles");
        const CardType type = CardType::fromJson(t);
        QVERIFY(!type.allowedStyles.has_value());
        QVERIFY(type.toJson()["allowed_styles"].is_null());
    }

    void refusesWrongKinds_data()
    {
        QTest::addColumn<Json>("card");
        QTest::addColumn<QString>("key");
        // Puts one value into a fresh fixture by JSON pointer, which also reaches nested places:
        // "/sys_card/allowed_styles/1" is the second style. It replaces values but can't remove a
        // key, so the row without a status erases it by hand.
        auto with = [](const char *path, Json value) {
            Json j = cardFixture();
            j[Json::json_pointer(path)] = std::move(value);
            return j;
        };
        QTest::newRow("funds as text") << with("/funds", "100") << "funds";
        // 3.0 is a whole number but has the JSON type of a real, and an integer field looks at the
        // type.
        QTest::newRow("points as real") << with("/points", 3.0) << "points";
        QTest::newRow("shop_limited as 1") << with("/shop_limited", 1) << "shop_limited";
        // The key is there with null as its value: for a required field that counts the same as no
        // key.
        QTest::newRow("id missing") << with("/id", nullptr) << "id";
        QTest::newRow("valid_days real") << with("/valid_days", 2.5) << "valid_days";
        // The name may be null, as in the fixture, but a value that is present must be text.
        QTest::newRow("name number") << with("/name", 5) << "name";
        Json noStatus = cardFixture();
        noStatus["sys_card"].erase("status");
        QTest::newRow("card type without status") << noStatus << "status";
        // The error names the list, not the position of the bad entry in it.
        QTest::newRow("style not a text") << with("/sys_card/allowed_styles/1", 3) << "allowed_styles";
        // Here the error carries "card type", the name of what was being read, and not the key
        // "sys_card".
        QTest::newRow("sys_card not an object") << with("/sys_card", "t1") << "card type";
    }
    void refusesWrongKinds()
    {
        QFETCH(Json, card);
        QFETCH(QString, key);
        try {
            MemberCard::fromJson(card);
            QFAIL("the card was read");
        } catch (const JsonReadError &e) {
            // Comparing the key makes sure that the card was refused for the changed value and not
            // for something else in the fixture.
            QCOMPARE(QString::fromStdString(e.key()), key);
        }
    }

    void clientListsItsCardsNewestFirst()
    {
        Json older = cardFixture();
        older["id"] = "k-old";
        older["created_at"] = "2024-04-30 09:00:00";
        Json newer = cardFixture();
        newer["id"] = "k-new";
        newer["created_at"] = "2024-05-01 10:00:00";
        Json undated = cardFixture();
        undated["id"] = "k-undated";
        undated.erase("created_at");
        Json client = Json::parse(R"({"id": "c1", "name": "李", "phone": "13800000000", "status": "正常",
                                      "created_at": "2024-01-01 00:00:00"})");
        // The newest card stands last in the list, so a read that kept the incoming order would
        // fail the checks below.
        client["cards"] = Json::array({older, undated, newer});
        // The undated card is sorted last, then refused for its missing key: one bad card fails all.
        try {
            Client::fromJson(client);
            QFAIL("a card without created_at was read");
        } catch (const JsonReadError &e) {
            QCOMPARE(QString::fromStdString(e.key()), QStringLiteral("created_at"));
        }
        // The sort works on raw JSON, before the strict read, so the place of a card without a
        // date can be tested although such a card can't be read.
        Json sorted = client["cards"];
        sortCardsNewestFirst(sorted);
        QCOMPARE(sorted[0]["id"], Json("k-new"));
        QCOMPARE(sorted[1]["id"], Json("k-old"));
        QCOMPARE(sorted[2]["id"], Json("k-undated"));

        client["cards"] = Json::array({older, newer});
        // Reading the client sorts the cards by itself: the older one was given first and k-new
        // comes out first.
        const Client read = Client::fromJson(client);
        QCOMPARE(read.cards->size(), qsizetype(2));
        QCOMPARE(read.cards->at(0).id, QStringLiteral("k-new"));
        const Json out = read.toJson();
        QCOMPARE(jsonKeys(out), (std::vector<std::string>{"id", "name", "phone", "address", "status", "created_at",
                                                          "updated_at", "birthdate", "sex", "cards"}));
        QVERIFY(out["address"].is_null());
        // Writing keeps the sorted order, not the order in which the cards came in.
        QCOMPARE(out["cards"][1]["id"], Json("k-old"));
    }

    void clientCardsAbsentOrEmpty_data()
    {
        QTest::addColumn<Json>("cards");
        QTest::addColumn<bool>("present");
        // A default Json is null, so this row holds the same value as the next. The test tells
        // them apart by the row's name and leaves the key out.
        QTest::newRow("no key") << Json() << false;
        QTest::newRow("null") << Json(nullptr) << false;
        // An empty list is kept apart from an absent one: it has a value and is written back as a
        // list, not as null.
        QTest::newRow("empty list") << Json::array() << true;
    }
    void clientCardsAbsentOrEmpty()
    {
        QFETCH(Json, cards);
        QFETCH(bool, present);
        Json client = Json::parse(R"({"id": "c1", "name": "李", "phone": "13800000000", "status": "正常",
                                      "created_at": "2024-01-01 00:00:00"})");
        // Depends on the exact row name above; if that is changed, this row turns into a second
        // null case without failing.
        if (QByteArray(QTest::currentDataTag()) != "no key")
            client["cards"] = cards;
        const Client read = Client::fromJson(client);
        QCOMPARE(read.cards.has_value(), present);
        QCOMPARE(read.toJson()["cards"], present ? Json::array() : Json(nullptr));
    }

    void clientRefusesWrongKinds_data()
    {
        QTest::addColumn<Json>("client");
        QTest::addColumn<QString>("key");
        // Complete and readable as it stands, so each row fails only for the one change made to
        // its copy.
        const Json base = Json::parse(R"({"id": "c1", "name": "李", "phone": "13800000000", "status": "正常",
                                          "created_at": "2024-01-01 00:00:00"})");
        Json noPhone = base;
        noPhone.erase("phone");
        QTest::newRow("phone missing") << noPhone << "phone";
        // A list entry that is no object is reported under the key of the list.
        Json cardNotObject = base;
        cardNotObject["cards"] = Json::array({"k1"});
        QTest::newRow("card not an object") << cardNotObject << "cards";
        // The entry is an object here, so the error comes from inside the card and names "funds",
        // not "cards".
        Json badCard = base;
        Json card = cardFixture();
        card["funds"] = "100";
        badCard["cards"] = Json::array({card});
        QTest::newRow("a card with text funds") << badCard << "funds";
    }
    void clientRefusesWrongKinds()
    {
        QFETCH(Json, client);
        QFETCH(QString, key);
        try {
            Client::fromJson(client);
            QFAIL("the client was read");
        } catch (const JsonReadError &e) {
            QCOMPARE(QString::fromStdString(e.key()), key);
        }
    }

    // A card's password is replaced by a true or false flag, and a nested client loses the key
    // altogether. The function works on the whole reply, not on a single card.
    void passwordKeptOnlyAsAFlag()
    {
        const Json reply = Json::parse(R"({"success": true, "card": [{"id": "k1", "password": "4711",
                                           "client": {"name": "李", "password": "x"}}, {"id": "k2", "password": ""}]})");
        const Json safe = withPasswordAsFlag(reply);
        // Searches the text of the whole reply, so a copy of the password left under any key would
        // be found.
        QVERIFY(!QString::fromStdString(safe.dump()).contains(QStringLiteral("4711")));
        QCOMPARE(safe["card"][0]["has_password"], Json(true));
        // An empty password counts as none.
        QCOMPARE(safe["card"][1]["has_password"], Json(false));
        QVERIFY(!safe["card"][0]["client"].contains("password"));
        QVERIFY(cardHasPassword(safe["card"][0]));
        // The question can be put to both forms: the raw card with its password and the card that
        // has only the flag.
        QVERIFY(cardHasPassword(reply["card"][0]));
        QVERIFY(!cardHasPassword(safe["card"][1]));
        // Applying it twice changes nothing; in particular, a flag that is already there is not
        // lost.
        QCOMPARE(withPasswordAsFlag(safe), safe);
    }

    void moneyWithoutPrefix_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("trim");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped") << 1234.5 << false << true << false << QString() << QStringLiteral("1,234.50");
        // Trimming removes zeros only behind the decimal point: 1,234.50 becomes 1,234.5, and
        // further down 100.00 becomes 100, not 1.
        QTest::newRow("grouped trimmed") << 1234.5 << true << true << false << QString() << QStringLiteral("1,234.5");
        QTest::newRow("zero trimmed") << 0.0 << true << false << false << QString() << QStringLiteral("0");
        QTest::newRow("whole trimmed") << 100.0 << true << false << false << QString() << QStringLiteral("100");
        // -0.125 is exact in binary, so this is a true tie: rounding away from zero gives -0.13,
        // rounding to even would give -0.12.
        QTest::newRow("half away from zero") << -0.125 << false << false << false << QString() << QStringLiteral("-0.13");
        // The minus sign is not counted as a digit when the groups of three are formed.
        QTest::newRow("negative grouped") << -1234567.5 << false << true << false << QString() << QStringLiteral("-1,234,567.50");
        // The suffix appears only for a foreign shop and only if it has an acceptable form. "US1"
        // contains a digit and is dropped without a trailing blank, and "USD" is ignored at home.
        QTest::newRow("foreign suffix") << 1234.5 << false << true << true << QStringLiteral("USD") << QStringLiteral("1,234.50 USD");
        QTest::newRow("suffix with a digit") << 1234.5 << false << true << true << QStringLiteral("US1") << QStringLiteral("1,234.50");
        QTest::newRow("suffix only abroad") << 5.0 << false << false << false << QStringLiteral("USD") << QStringLiteral("5.00");
    }

    void moneyWithoutPrefix()
    {
        QFETCH(double, amount);
        QFETCH(bool, trim);
        QFETCH(bool, grouped);
        QFETCH(bool, foreign);
        QFETCH(QString, suffix);
        QFETCH(QString, text);
        // A reference to the settings shared by the whole process, so they have to be put back
        // after each row.
        MoneyDisplaySettings &settings = MoneyDisplaySettings::current();
        const MoneyDisplaySettings saved = settings;
        settings.thousandSeparatorEnabled = grouped;
        settings.isForeignShop = foreign;
        settings.currencySuffix = suffix;
        // A prefix is set in each row so that one slipping into the result would break the
        // comparison.
        settings.currencyPrefix = QStringLiteral("$");
        const QString shown = formatMoneyNoPrefix(amount, trim);
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and would hand the changed settings to the next row.
        settings = saved;
        QCOMPARE(shown, text);
    }
};

QTEST_GUILESS_MAIN(TestMemberCard)
#include "test_member_card.moc"
