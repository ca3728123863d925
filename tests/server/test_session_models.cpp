// Strict reading of the session records and the round trip of a stored shop.

#include "server/format_error.h"
#include "server/session_models.h"
#include "testkit/json_keys.h"

#include <QTest>

// Pins down which odd values the record readers refuse with FormatError, which ones they replace
// by a default, and what a Shop looks like after being written and read back.
class SessionModelsTest : public QObject {
    Q_OBJECT

private slots:
    // The two tokens alone make a readable login. A fractional version is cut toward zero, so 3.9
    // becomes 3 and -2.7 becomes -2, where rounding down would give -3.
    void loginResultDefaultsAndTruncation()
    {
        const LoginResult plain = LoginResult::fromJson(Json::parse(R"({"access_token": "a", "refresh_token": "r"})"));
        QCOMPARE(plain.accessToken, QStringLiteral("a"));
        QCOMPARE(plain.tokenVersion, 0);
        QVERIFY(plain.shops.isEmpty());
        QVERIFY(!plain.currentShop);

        // A null user reads as a default User, and a shop may lack a name.
        const LoginResult full = LoginResult::fromJson(Json::parse(R"({
            "access_token": "a", "refresh_token": "r", "token_version": 3.9, "user": null,
            "shops": [{"id": "s1", "name": "一号店"}, {"id": "s2"}], "current_shop": {"id": "ignored"}})"));
        QCOMPARE(full.tokenVersion, 3);
        QCOMPARE(full.user, User{});
        QCOMPARE(full.shops.size(), 2);
        QCOMPARE(full.shops[0].name, QStringLiteral("一号店"));
        QVERIFY(!full.currentShop); // never read from the answer
        QCOMPARE(LoginResult::fromJson(Json::parse(R"({"access_token": "a", "refresh_token": "r", "token_version": -2.7})")).tokenVersion, -2);

        // withCurrentShop returns a new result that carries the tokens over; it is the way a
        // current shop gets set, since the reader ignores that key.
        const LoginResult entered = full.withCurrentShop(full.shops[1]);
        QCOMPARE(entered.currentShop->id, QStringLiteral("s2"));
        QCOMPARE(entered.accessToken, full.accessToken);
    }

    // Each row holds a single fault. Login rows carry both tokens unless a token is the fault, so
    // the refusal cannot come from something else.
    void unreadableRecords_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        QTest::newRow("login without access token") << "login" << R"({"refresh_token": "r"})";
        // Null is no substitute for a required token, although it is accepted for user.
        QTest::newRow("login access token null") << "login" << R"({"access_token": null, "refresh_token": "r"})";
        QTest::newRow("login token a number") << "login" << R"({"access_token": 1, "refresh_token": "r"})";
        // Numbers written as text are not converted.
        QTest::newRow("login version a text") << "login" << R"({"access_token": "a", "refresh_token": "r", "token_version": "3"})";
        QTest::newRow("login user a text") << "login" << R"({"access_token": "a", "refresh_token": "r", "user": "x"})";
        QTest::newRow("login shops an object") << "login" << R"({"access_token": "a", "refresh_token": "r", "shops": {}})";
        QTest::newRow("login shop element a text") << "login" << R"({"access_token": "a", "refresh_token": "r", "shops": ["s1"]})";
        // A fault inside a nested shop must make the whole login unreadable, not just drop that
        // shop.
        QTest::newRow("login bad shop inside") << "login" << R"({"access_token": "a", "refresh_token": "r", "shops": [{"remoted": 1}]})";
        QTest::newRow("user id a number") << "user" << R"({"id": 7})";
        // Flags accept real JSON booleans; 1, "true" and "1" are all refused.
        QTest::newRow("shop remoted 1") << "shop" << R"({"remoted": 1})";
        QTest::newRow("shop flag text true") << "shop" << R"({"sms_verified": "true"})";
        QTest::newRow("shop flag text 1") << "shop" << R"({"is_foreign": "1"})";
        QTest::newRow("shop valid_to a number") << "shop" << R"({"valid_to": 20250101})";
        QTest::newRow("shop amount a text") << "shop" << R"({"custom_products_amount": "100"})";
        // Above the signed 64-bit range: refused rather than wrapped to a negative size.
        QTest::newRow("shop size beyond range") << "shop" << R"({"uploads_limit_bytes": 18446744073709551615})";
        QTest::newRow("shop address a number") << "shop" << R"({"address": 12})";
        QTest::newRow("shop not an object") << "shop" << R"([])";
    }

    // The text is parsed outside the throwing checks, so only the record reader itself can supply
    // the expected FormatError.
    void unreadableRecords()
    {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        const Json j = Json::parse(json.toStdString());
        if (kind == QLatin1String("login"))
            QVERIFY_THROWS_EXCEPTION(FormatError, LoginResult::fromJson(j));
        else if (kind == QLatin1String("user"))
            QVERIFY_THROWS_EXCEPTION(FormatError, User::fromJson(j));
        else
            QVERIFY_THROWS_EXCEPTION(FormatError, Shop::fromJson(j));
    }

    // Shows the forgiving side of the reader: missing keys, nulls and a few unusable values give
    // defaults or absent fields instead of an exception.
    void shopDefaultsAndLenientCorners()
    {
        const Shop empty = Shop::fromJson(Json::object());
        QCOMPARE(empty.id, QString());
        QCOMPARE(empty.name, QString());
        // These two flags default to true while remoted defaults to false, so a missing key must
        // not simply be read as false.
        QVERIFY(empty.smsVerified);
        QVERIFY(empty.printBrandInfo);
        QVERIFY(!empty.remoted);
        QCOMPARE(empty.customProductsAmount, 100);
        QCOMPARE(empty.uploadsLimitBytes, 0);
        QCOMPARE(empty.uploadsUsedBytes, 0);
        QVERIFY(!empty.address && !empty.validTo && !empty.shopSettings);

        // The wrong kind of shop_settings and an unparsable date text both become absent. The date
        // is forgiven only as text; a number in valid_to is refused in unreadableRecords.
        const Shop corners = Shop::fromJson(Json::parse(R"({"shop_settings": "x", "valid_to": "not a date",
            "sms_verified": null, "uploads_limit_bytes": 5368709120.7, "custom_products_amount": 12})"));
        QVERIFY(!corners.shopSettings);
        QVERIFY(!corners.validTo);
        QVERIFY(corners.smsVerified); // null takes the default
        // The fraction is dropped, and the value needs 64 bits: 5368709120 is 5 x 2^30, which
        // would wrap to 1073741824 in 32 bits.
        QCOMPARE(corners.uploadsLimitBytes, Q_INT64_C(5368709120));
        QCOMPARE(corners.customProductsAmount, 12);

        const Shop zoned = Shop::fromJson(Json::parse(R"({"valid_to": "2026-03-01T08:00:00+08:00"})"));
        // The offset is honoured: 08:00 at +08:00 is midnight UTC of the same day.
        QCOMPARE(zoned.validTo->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC));

        const User u = User::fromJson(Json::parse(R"({"id": "u1", "phone": "138", "name": "张三", "role": "admin", "brand_code": "B1"})"));
        QCOMPARE(u.role, QStringLiteral("admin"));
        QCOMPARE(u.brandCode, QStringLiteral("B1"));
    }

    // Reads a fully filled shop, writes it and reads it again, then does the same for a nearly
    // empty one. A new Shop field has to be added to the reader, the writer and the key list here
    // together.
    void shopRoundTrip()
    {
        // Several values differ from their defaults on purpose of the check, such as sms_verified
        // false, remoted true and an amount of 30, so a field lost on the way shows up as a
        // difference.
        const Json source = Json::parse(R"({
            "id": "s1", "name": "一号店", "code": "C1", "status": "active", "address": "中山路 1 号",
            "class": "A", "valid_to": "2026-12-31T23:59:59.5Z", "remoted": true, "allow_fixed_price": true,
            "forbid_below_guide": true, "self_mod_card": true, "sms_verified": false, "allow_mixed_credit": true,
            "allow_once_discount": true, "allow_transfer_below_min": true, "allow_bonus_only_charge": true,
            "print_brand_info": false, "is_foreign": true, "custom_products_amount": 30,
            "receipt_title": "小票", "brand_name": "品牌", "contact_phone": "400",
            "uploads_limit_bytes": 1000, "uploads_used_bytes": 10,
            "shop_settings": {"assistant": true, "ratio": 1.0, "n": 2}})");
        const Shop shop = Shop::fromJson(source);
        const Json written = shop.toJson();

        const std::vector<std::string> keys = jsonKeys(written);
        // The vectors are compared element by element, so the order in which toJson writes the
        // keys is fixed as well as their names.
        const std::vector<std::string> order = {"id", "name", "code", "status", "address", "class", "valid_to",
            "remoted", "allow_fixed_price", "forbid_below_guide", "self_mod_card", "sms_verified",
            "allow_mixed_credit", "allow_once_discount", "allow_transfer_below_min", "allow_bonus_only_charge",
            "print_brand_info", "is_foreign", "custom_products_amount", "receipt_title", "brand_name",
            "contact_phone", "uploads_limit_bytes", "uploads_used_bytes", "shop_settings"};
        QCOMPARE(keys, order);
        // Times are written with three decimals, so the half second ".5" comes out as ".500".
        QCOMPARE(written["valid_to"], Json("2026-12-31T23:59:59.500Z"));
        // Checks the number's type as well as its value, since an amount written as 30.0 would
        // compare equal to 30.
        QVERIFY(written["custom_products_amount"].is_number_integer());
        QVERIFY(written["shop_settings"]["ratio"].is_number_float()); // 1.0 stays a real
        // Going through dump() and parse() tests the stored text itself, not just the Json object
        // in memory.
        QCOMPARE(Shop::fromJson(Json::parse(written.dump())), shop);

        // Without settings and texts: no "shop_settings" key, absent texts as null.
        const Shop bare = Shop::fromJson(Json::parse(R"({"id": "s2", "valid_to": "2026-01-02T03:04:05"})"));
        const Json bareJson = bare.toJson();
        // The full record has 25 keys; only shop_settings is left out when absent, which leaves
        // 24.
        QCOMPARE(bareJson.size(), size_t(24));
        QVERIFY(!bareJson.contains("shop_settings"));
        QVERIFY(bareJson["address"].is_null() && bareJson["contact_phone"].is_null());
        const Shop back = Shop::fromJson(Json::parse(bareJson.dump()));
        QCOMPARE(back, bare);
        QVERIFY(!back.shopSettings);
        // Compares milliseconds since the epoch, so the check holds in whichever time zone the
        // test runs and however the time was written.
        QCOMPARE(back.validTo->toMSecsSinceEpoch(),
                 QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch()); // local time, same instant
    }
};

// The records need no widgets or display, so a core application is enough.
QTEST_GUILESS_MAIN(SessionModelsTest)
#include "test_session_models.moc"
