// The lenient readers of the organisation records and the demo store the development server
// serves them from.
#include "orgs/org_readers.h"

#include "../../tools/devserver/demo_orgs.h"

#include <QTest>

// Each test is independent: the two data-driven ones feed rows of JSON or typed text to the
// readers, while the demo store test works on state shared by the process and so resets it at both
// ends.
class OrgRulesTest : public QObject {
    Q_OBJECT
private slots:
    void readsOrganisationMapsLeniently_data();
    void readsOrganisationMapsLeniently();
    void typedAmountsRefuseSlips_data();
    void typedAmountsRefuseSlips();
    void discountTenths();
    void demoStoreNumbersCardsAndKeepsCounts();
};

void OrgRulesTest::readsOrganisationMapsLeniently_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<double>("funds");
    QTest::addColumn<qint64>("cards");
    QTest::addColumn<QString>("billing");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("id");
    // An empty object gives usable defaults: no funds, no cards, billing per card, prepaid, and an
    // empty id.
    QTest::newRow("absent keys") << R"({})" << 0.0 << qint64(0) << "per_card" << "prepaid" << "";
    QTest::newRow("numbers") << R"({"id":7,"funds":12.5,"card_count":3,"billing_mode":"org_account","payment_mode":"postpaid"})"
                             << 12.5 << qint64(3) << "org_account" << "postpaid" << "7";
    // Amounts and counts sent as text are read too, blanks around the amount included; an id with
    // a slash comes back unchanged.
    QTest::newRow("texts") << R"({"id":"a/b","funds":" 8.25 ","card_count":"4"})" << 8.25 << qint64(4) << "per_card" << "prepaid" << "a/b";
    QTest::newRow("decimal count text is no count") << R"({"card_count":"3.0","funds":"12,5x"})" << 0.0 << qint64(0) << "per_card"
                                                     << "prepaid" << "";
    // 3.0 is a floating-point value in JSON terms, so the count falls back to 0, where the integer
    // 3 of the "numbers" row gives 3.
    QTest::newRow("real count is no count") << R"({"card_count":3.0,"funds":null})" << 0.0 << qint64(0) << "per_card" << "prepaid" << "";
}

void OrgRulesTest::readsOrganisationMapsLeniently()
{
    QFETCH(QString, json);
    const Json org = Json::parse(json.toStdString());
    QFETCH(double, funds);
    QFETCH(qint64, cards);
    QFETCH(QString, billing);
    QFETCH(QString, payment);
    QFETCH(QString, id);
    QCOMPARE(numberAt(org, "funds"), funds);
    QCOMPARE(orgCount(org, "card_count"), cards);
    QCOMPARE(orgBillingMode(org), billing);
    QCOMPARE(orgPaymentMode(org), payment);
    QCOMPARE(textAt(org, "id"), id);
}

void OrgRulesTest::typedAmountsRefuseSlips_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");
    QTest::newRow("empty is zero") << "  " << true << 0.0;
    QTest::newRow("decimal") << " 12.50 " << true << 12.5;
    QTest::newRow("negative") << "-1" << true << -1.0;
    // The whole text must be a number: reading up to the first bad character would turn this slip
    // into 1.
    QTest::newRow("letter O for zero") << "1O0" << false << 0.0;
    QTest::newRow("full-width digits") << "１００" << false << 0.0;
    // Qt's own text-to-double conversion takes "inf", so the reader has to refuse values that are
    // not finite.
    QTest::newRow("infinity") << "inf" << false << 0.0;
}

void OrgRulesTest::typedAmountsRefuseSlips()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    const std::optional<double> read = readAmountText(text);
    QCOMPARE(read.has_value(), accepted);
    // A refused text leaves the optional empty, and dereferencing that would be undefined
    // behaviour.
    if (accepted)
        QCOMPARE(*read, value);
}

void OrgRulesTest::discountTenths()
{
    // The factor is shown times ten with at least one decimal: 0.9 gives 9.0, and 0.875 keeps its
    // second decimal as 8.75.
    QCOMPARE(discountTenthsText(0.9), QStringLiteral("9.0"));
    QCOMPARE(discountTenthsText(0.85), QStringLiteral("8.5"));
    QCOMPARE(discountTenthsText(1), QStringLiteral("10.0"));
    QCOMPARE(discountTenthsText(0.875), QStringLiteral("8.75"));
}

void OrgRulesTest::demoStoreNumbersCardsAndKeepsCounts()
{
    resetDemoOrgs();
    DemoOrgShop &shop = demoOrgs(QStringLiteral("s1"));
    QVERIFY(shop.org(QStringLiteral("101")));
    // Taken before the card is opened, since the number and the count below are both derived from
    // it: with 4 cards before, the new one is XC0005.
    const qint64 before = shop.cardsOf(QStringLiteral("101")).size();
    Json &card = shop.openCard(QStringLiteral("101"), shop.cardTypesOf(QStringLiteral("101"))[0], QStringLiteral("新人"),
                               QStringLiteral("13900000000"));
    QCOMPARE(QString::fromStdString(card["number"].get<std::string>()), QStringLiteral("XC%1").arg(before + 1, 4, 10, QLatin1Char('0')));
    // The organisation's stored card_count is compared after this call, which brings it in line
    // with the cards held.
    shop.refreshCounts(QStringLiteral("101"));
    QCOMPARE(orgCount(*shop.org(QStringLiteral("101")), "card_count"), before + 1);
    QString owner;
    // The search is by card id alone and reports the owning organisation through the second
    // argument.
    QVERIFY(shop.findCard(demoIdText(card["id"]), &owner));
    QCOMPARE(owner, QStringLiteral("101"));
    // Another shop starts from its own seed, and the first shop's reference stays good.
    demoOrgs(QStringLiteral("s2"));
    QCOMPARE(orgCount(*shop.org(QStringLiteral("101")), "card_count"), before + 1);
    resetDemoOrgs();
}

QTEST_GUILESS_MAIN(OrgRulesTest)
#include "test_org_rules.moc"
