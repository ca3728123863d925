// The rules behind the organisation card screens, without a window: the page's load step and
// captions, the card type form, the holder phone, the numbers and rows of a binding, the
// renewal days and the cap, and the figures of the reconciliation summary.
#include "orgs/org_card_rules.h"
#include "orgs/org_cards_state.h"

#include <QTest>

#include <stdexcept>

namespace {

// Builds one card object for the tests below. A null status leaves the key out, which is how card
// 3 comes to have none, and extra is copied last, so a key in it overwrites id, number or status.
Json card(const char *id, Json status, Json extra = Json::object())
{
    Json c = {{"id", id}, {"number", std::string("ORG") + id}};
    if (!status.is_null())
        c["status"] = status;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        c[it.key()] = it.value();
    return c;
}

// Gathers the replies that a page load brings into one value, so that apply() can be run without a
// request. Card types and account are fixed, since the load test varies just the cards, the total
// and the keyword.
OrgCardsLoad loadOf(Json cards, Json total, QString keyword = {})
{
    OrgCardsLoad load;
    load.keyword = keyword;
    load.cardsReply = {{"cards", cards}};
    // Leaving the key out, rather than sending null in it, is what drives the fallback to the
    // number of listed cards.
    if (!total.is_null())
        load.cardsReply["total"] = total;
    load.cardTypes = Json::array({{{"id", 1}, {"name", "标准"}, {"status", "正常"}}});
    load.account = {{"funds", 12.5}};
    return load;
}

} // namespace

// Qt Test calls the private slots one by one. A slot with a twin ending in _data runs once per row
// of that twin, and QFETCH finds the columns by the names given to addColumn, so both sides have
// to change together.
class TestOrgCardRules : public QObject {
    Q_OBJECT
private slots:
    // One state goes through four loads in a row, and each starts from the selection and active
    // count the one before left behind. Moving a block changes the expected values of the blocks
    // after it.
    void loadAppliesCountsAndNarrowsTheSelection()
    {
        OrgCardsPageState state;
        // Ticked in the order 2, 9, 1: the load lists no card 9, so it drops out, and the
        // remaining 2, 1 shows that the order of ticking is kept and not the order of the list.
        state.setSelected(QStringLiteral("2"), true);
        state.setSelected(QStringLiteral("9"), true);
        state.setSelected(QStringLiteral("1"), true);
        // Card 3 has no status: shown as active but not counted as one.
        state.apply(loadOf(Json::array({card("1", "正常"), card("2", "禁用"), card("3", nullptr), card("4", "正常")}), 250));
        // The total comes from the reply and may exceed the cards at hand, here 250 against four
        // listed.
        QCOMPARE(state.totalCount, 250);
        QCOMPARE(state.activeCount, 2);
        QCOMPARE(state.selected, (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
        QCOMPARE(activeOrgCardIds(state.cards), (QStringList{QStringLiteral("1"), QStringLiteral("4")}));

        // A search keeps the active count of the last load without a keyword and narrows the selection.
        state.apply(loadOf(Json::array({card("1", "正常")}), nullptr, QStringLiteral("0001")));
        // The search lists a single active card, so a recount would give 1. The 2 comes from the
        // first load.
        QCOMPARE(state.activeCount, 2);
        QCOMPARE(state.totalCount, 1); // no "total": the number of cards listed
        QCOMPARE(state.selected, QStringList{QStringLiteral("1")});

        // A total that is not a whole number falls back to the count; ids compare as texts.
        state.apply(loadOf(Json::array({{{"id", 1}, {"status", "正常"}}, "junk"}), "12.5"));
        // The text "12.5" is no whole number, and the entry "junk" is dropped before counting, so
        // the fallback gives 1 and not 2.
        QCOMPARE(state.totalCount, 1);
        QCOMPARE(state.cards.size(), size_t(1));
        // The card now has the number 1 as its id, yet it still matches the selected text "1".
        QCOMPARE(state.selected, QStringList{QStringLiteral("1")});
        // A whole number sent as text is accepted, and it wins over the count even when the list
        // is empty.
        state.apply(loadOf(Json::array(), "7"));
        QCOMPARE(state.totalCount, 7);

        // An object in place of the list throws, which lets the caller treat the load as failed. A
        // null list is read as no cards.
        Json bad = {{"cards", {{"id", 1}}}};
        QVERIFY_THROWS_EXCEPTION(std::exception, orgCardsOfReply(bad));
        QCOMPARE(orgCardsOfReply(Json{{"cards", nullptr}}).size(), size_t(0));
    }

    // Captions without a value are left out, and the second argument decides whether the fourth
    // one shows the balance or the use of the yearly quota.
    void captionsFollowTheBillingMode()
    {
        // Numbers and numeric texts are mixed because both must be read alike. The discount is a
        // factor, shown times ten: "0.85" becomes 8.5折. The empty phone yields no caption, and the
        // time is cut off the expiry.
        const Json c = {{"client_name", "张三"}, {"client_phone", ""}, {"name", "团单标准卡"}, {"discount", "0.85"}, {"funds", 30},
                        {"quota_amount", "500"}, {"quota_used", 120.5}, {"expired_at", "2026-01-31T00:00:00Z"}};
        QCOMPARE(orgCardCaptions(c, false), (QStringList{QStringLiteral("持卡人: 张三"), QStringLiteral("卡种: 团单标准卡"),
                                                         QStringLiteral("折扣 8.5折"), QStringLiteral("余额 ¥30.00"),
                                                         QStringLiteral("有效期至 2026-01-31")}));
        QCOMPARE(orgCardCaptions(c, true).at(3), QStringLiteral("本年已用 ¥120.50 / 上限 ¥500.00"));
        // A missing discount reads as 0 and is still shown, while "2026-01" is too short for a
        // date and its caption disappears. Without a quota amount the text says that there is no
        // yearly cap.
        Json uncapped = {{"quota_used", 3}, {"expired_at", "2026-01"}};
        const QStringList plain = orgCardCaptions(uncapped, true);
        QCOMPARE(plain, (QStringList{QStringLiteral("折扣 0.0折"), QStringLiteral("本年已用 ¥3.00未设年上限")}));

        // A minimum of 0 drops the 起充 caption, whereas a missing card count is shown as 0. The
        // next case is the reverse: a minimum given as text is shown, and the missing days read 0.
        QCOMPARE(orgCardTypeCaptions(Json{{"discount", 0.9}, {"minimum_funds", 0}, {"valid_days", 365}}),
                 (QStringList{QStringLiteral("折扣 9.0折"), QStringLiteral("有效期 365 天"), QStringLiteral("已发卡 0 张")}));
        QCOMPARE(orgCardTypeCaptions(Json{{"discount", 1}, {"minimum_funds", "200"}, {"card_count", 4}}),
                 (QStringList{QStringLiteral("折扣 10.0折"), QStringLiteral("起充 ¥200.00"), QStringLiteral("有效期 0 天"),
                              QStringLiteral("已发卡 4 张")}));
    }

    // The chips have fixed places: billing mode, payment mode, money, active cards. The third one
    // shows the debt of a postpaid organisation and the balance of a prepaid one.
    void accountChipsAndTheHolderRule()
    {
        OrgCardsOrg postpaid = readOrgCardsOrg(Json{{"id", 5}, {"payment_mode", "postpaid"}, {"billing_mode", "org_account"}});
        QCOMPARE(postpaid.id, QStringLiteral("5"));
        auto chips = orgAccountChips(postpaid, Json{{"debt", 0}}, 3);
        QCOMPARE(chips.at(0).text, QStringLiteral("组织账户"));
        QCOMPARE(chips.at(1).text, QStringLiteral("后付款（月结）"));
        QCOMPARE(chips.at(2).text, QStringLiteral("未结欠款 ¥0.00"));
        // The colour without debt is kept for comparison, so the test asks for a different colour
        // once 88.80 is owed without tying itself to a particular one.
        const QColor grey = chips.at(2).color;
        chips = orgAccountChips(postpaid, Json{{"debt", "88.8"}}, 3);
        QCOMPARE(chips.at(2).text, QStringLiteral("未结欠款 ¥88.80"));
        QVERIFY(chips.at(2).color != grey);
        QCOMPARE(chips.at(3).text, QStringLiteral("有效卡 3 张（容量 9999）"));

        OrgCardsOrg prepaid = readOrgCardsOrg(Json{{"phone", " 4008001000 "}});
        QCOMPARE(prepaid.billingMode, QStringLiteral("per_card"));
        // With no account at hand the balance chip still appears, reading 0.00.
        chips = orgAccountChips(prepaid, std::nullopt, 0);
        QCOMPARE(chips.at(0).text, QStringLiteral("按卡扣费"));
        QCOMPARE(chips.at(2).text, QStringLiteral("账户余额 ¥0.00"));

        // The holder may be set while the card's phone equals the organisation's; blanks at the
        // ends do not count. A personal number ends that, and two empty phones are not a match, or
        // cards of an organisation without a phone would all qualify.
        QVERIFY(canSetCardHolderOnce(Json{{"client_phone", "4008001000 "}}, prepaid.phone));
        QVERIFY(!canSetCardHolderOnce(Json{{"client_phone", "13800000000"}}, prepaid.phone));
        QVERIFY(!canSetCardHolderOnce(Json{{"client_phone", ""}}, QString()));
        // 团单成员 is treated as a placeholder, so the name field starts empty instead of offering it
        // as a real name.
        QCOMPARE(initialHolderName(Json{{"client_name", "团单成员"}}), QString());
        QCOMPARE(initialHolderName(Json{{"client_name", "李四"}}), QStringLiteral("李四"));
    }

    void cardTypeForm_data()
    {
        QTest::addColumn<QStringList>("fields"); // name, discount, minimum funds, minimum recharge, days, remark
        // An empty refusal means that the form is accepted.
        QTest::addColumn<QString>("refusal");
        const QString nameRule = QStringLiteral("卡种名称不能为空且不超过30个字");
        const QString discountRule = QStringLiteral("折扣必须大于0且不超过1（如 0.9 表示九折）");
        // The defaults are valid values, so a row spells out just the fields up to the one it
        // tests and a refusal can be traced to that field.
        auto row = [](QString name, QString discount, QString funds = QStringLiteral("0"), QString recharge = QStringLiteral("0"),
                      QString days = QStringLiteral("0")) {
            return QStringList{name, discount, funds, recharge, days, QString()};
        };
        // The limit counts characters and not bytes: 30 of these take 90 bytes in UTF-8 and still
        // pass, and one more is refused.
        QTest::newRow("30 characters") << row(QString(30, QChar(0x5361)), QStringLiteral("1")) << QString();
        QTest::newRow("31 characters") << row(QString(31, QChar(0x5361)), QStringLiteral("1")) << nameRule;
        // Three blanks would pass a plain length check; they are refused because the name is
        // trimmed first.
        QTest::newRow("blank name") << row(QStringLiteral("   "), QStringLiteral("1")) << nameRule;
        QTest::newRow("discount with blanks") << row(QStringLiteral("卡"), QStringLiteral(" 0.85 ")) << QString();
        // The range excludes 0 and includes 1. An empty discount is refused too, unlike the empty
        // amounts and days in the row after this loop.
        for (const char *bad : {"0", "1.01", "-0.5", "abc", ""})
            QTest::newRow(qPrintable(QStringLiteral("discount ") + QString::fromLatin1(bad)))
                << row(QStringLiteral("卡"), QString::fromLatin1(bad)) << discountRule;
        QTest::newRow("empty amounts and days read 0")
            << row(QStringLiteral("卡"), QStringLiteral("1"), QString(), QString(), QString()) << QString();
        // Slips of the keyboard are refused instead of turning into 0 ("no minimum", "long-term").
        QTest::newRow("days 30.5") << row(QStringLiteral("卡"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                          QStringLiteral("30.5"))
                                   << QStringLiteral("有效期必须是整数天数");
        // The second character is the letter O. Reading just the leading 3 would silently give a
        // validity of three days.
        QTest::newRow("days letters") << row(QStringLiteral("卡"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                             QStringLiteral("3O"))
                                      << QStringLiteral("有效期必须是整数天数");
        QTest::newRow("funds letters") << row(QStringLiteral("卡"), QStringLiteral("1"), QStringLiteral("1OO"))
                                       << QStringLiteral("起充金额必须是数字");
        QTest::newRow("recharge letters") << row(QStringLiteral("卡"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("x"))
                                          << QStringLiteral("最低续费必须是数字");
    }

    void cardTypeForm()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, refusal);
        const OrgCardTypeFields f{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
        // A missing refusal becomes the empty text, so accepted and refused rows share one
        // comparison.
        QCOMPARE(validateOrgCardType(f).value_or(QString()), refusal);
    }

    void cardTypeBodyAndFirstTexts()
    {
        const OrgCardTypeFields f{QStringLiteral("  团单卡 "), QStringLiteral(" 0.85 "), QString(), QStringLiteral("50.5"),
                                  QStringLiteral(" 90 "), QString()};
        const Json body = orgCardTypeBody(f);
        // Comparing the whole text also fixes the key order and the number types: the empty
        // minimum becomes 0.0, while the days stay a whole 90. Blanks around name, discount and
        // days are gone.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"name":"团单卡","discount":0.85,"minimum_funds":0.0,"minimum_recharge":50.5,"valid_days":90,"remark":""})"));
        QVERIFY(body["valid_days"].is_number_integer());

        // A null pointer stands for a new card type. Its form starts with discount 1, meaning full
        // price, and zeros, which the validation accepts once a name is typed.
        const OrgCardTypeFields fresh = orgCardTypeFieldsOf(nullptr);
        QCOMPARE((QStringList{fresh.name, fresh.discount, fresh.minimumFunds, fresh.minimumRecharge, fresh.validDays, fresh.remark}),
                 (QStringList{QString(), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QString()}));
        const Json edited = {{"name", "金"}, {"discount", 0.8}, {"minimum_funds", 100}, {"minimum_recharge", nullptr}, {"valid_days", 365}};
        // Numbers come back in their short form, 100 and not 100.00, and a null minimum is shown
        // as 0.
        const OrgCardTypeFields filled = orgCardTypeFieldsOf(&edited);
        QCOMPARE((QStringList{filled.name, filled.discount, filled.minimumFunds, filled.minimumRecharge, filled.validDays}),
                 (QStringList{QStringLiteral("金"), QStringLiteral("0.8"), QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("365")}));
    }

    // Accepted are 6 to 20 plain digits, with blanks at the ends ignored. The rows sit on both
    // sides of each limit.
    void holderPhoneAndName_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("5 digits") << QStringLiteral("12345") << false;
        QTest::newRow("6 digits") << QStringLiteral("123456") << true;
        QTest::newRow("20 digits") << QString(20, QLatin1Char('9')) << true;
        QTest::newRow("21 digits") << QString(21, QLatin1Char('9')) << false;
        QTest::newRow("blanks around") << QStringLiteral("  13800138000 ") << true;
        QTest::newRow("blank inside") << QStringLiteral("138 00138000") << false;
        QTest::newRow("hyphen") << QStringLiteral("138-00138000") << false;
        // Unicode classes these characters as digits as well, so a check by character class would
        // let them through; the rule wants 0 to 9.
        QTest::newRow("full-width digits") << QStringLiteral("１３８００１３８０００") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void holderPhoneAndName()
    {
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        QCOMPARE(isValidHolderPhone(phone), valid);
    }

    void cardNumbersSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        // The line break after the last cell must not add an empty number.
        QTest::newRow("spreadsheet column") << QStringLiteral("A001\r\nA002\r\nA003\r\n") << QStringList{"A001", "A002", "A003"};
        QTest::newRow("cells with tabs") << QStringLiteral("A001\tA002") << QStringList{"A001", "A002"};
        // A repeated number keeps its first place, so A001 at the end adds nothing. The next row
        // shows that case counts: A001 and a001 are two numbers.
        QTest::newRow("mixed separators and a repeat")
            << QStringLiteral("A001，A002；A003 A004,A001") << QStringList{"A001", "A002", "A003", "A004"};
        QTest::newRow("full-width space") << QStringLiteral("A001\u3000a001") << QStringList{"A001", "a001"};
        QTest::newRow("separators only") << QStringLiteral(" ,，;；\n") << QStringList{};
    }

    void cardNumbersSplit()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        QCOMPARE(parseCardNumbers(text), numbers);
    }

    void previewRowsReadLeniently()
    {
        QCOMPARE(shortDecimalText(85), QStringLiteral("85"));
        QCOMPARE(shortDecimalText(8.5), QStringLiteral("8.5"));
        QCOMPARE(shortDecimalText(8.55), QStringLiteral("8.55"));
        // Trailing zeros are cut after a decimal point only; cutting them from the whole text
        // would turn 10 into 1.
        QCOMPARE(shortDecimalText(10), QStringLiteral("10"));

        const QDateTime local(QDate(2025, 3, 7), QTime(9, 30));
        QCOMPARE(bindDateText(Json(local.toString(Qt::ISODate).toStdString())), QStringLiteral("2025-03-07"));
        QCOMPARE(bindDateText(Json("2025-03-07")), QStringLiteral("2025-03-07"));
        // The UTC form has to be turned back into local time before the date is taken. In a zone
        // ten hours ahead, 09:30 on the 7th is 23:30 on the 6th in UTC, and cutting the text would
        // show the wrong day.
        QCOMPARE(bindDateText(Json(local.toUTC().toString(Qt::ISODate).toStdString())), QStringLiteral("2025-03-07"));
        QCOMPARE(bindDateText(Json("2025-03-07 09:30:00")), QStringLiteral("2025-03-07"));
        QCOMPARE(bindDateText(nullptr), QStringLiteral("无"));
        QCOMPARE(bindDateText(Json("soon")), QStringLiteral("无"));

        // Just a real boolean true makes a card bindable. The text "true" and the number 1 are
        // refused, although amounts are read leniently.
        for (Json flag : {Json("true"), Json(1), Json(nullptr)})
            QVERIFY(!isBindableItem(Json{{"bindable", flag}}));
        QVERIFY(isBindableItem(Json{{"bindable", true}}));

        // Without new values the line repeats the present discount on both sides of the arrow. A
        // bonus of 0 drops the bracket, and a holder without a name is shown by phone alone.
        const BindPreviewLines plain = bindPreviewLines(Json{{"number", "V001"}, {"bindable", true}, {"funds", "20"}, {"bonus_funds", 0},
                                                             {"discount", 1}, {"client_phone", "138"}});
        QCOMPARE(plain.holder, QStringLiteral("138"));
        QCOMPARE(plain.tag, QStringLiteral("可绑入"));
        QCOMPARE(plain.money, QStringLiteral("余额 ¥20.00 · 折扣 10折 → 10折"));
        QCOMPARE(plain.renewal, QStringLiteral("最低续费 ¥0.00 → ¥0.00 · 有效期 无 → 无"));
        // For a card that cannot be bound, the server's reason takes the place of the tag.
        const BindPreviewLines full = bindPreviewLines(Json{{"number", "V002"}, {"bindable", false}, {"reason", "已属其他组织"},
                                                            {"client_name", "王五"}, {"client_phone", "139"}, {"funds", 5},
                                                            {"bonus_funds", "2.5"}, {"discount", "0.9"}, {"new_discount", 0.85},
                                                            {"minimum_recharge", 100}, {"new_minimum_recharge", "50"},
                                                            {"new_expired_at", "2026-12-31"}});
        QCOMPARE(full.holder, QStringLiteral("王五 · 139"));
        QCOMPARE(full.tag, QStringLiteral("已属其他组织"));
        QCOMPARE(full.money, QStringLiteral("余额 ¥5.00（赠送 ¥2.50） · 折扣 9折 → 8.5折"));
        QCOMPARE(full.renewal, QStringLiteral("最低续费 ¥100.00 → ¥50.00 · 有效期 无 → 2026-12-31"));

        const Json reply = {{"items", {{{"number", "A"}}, "junk", 3}}, {"numbers", {"A", 1002}}};
        // Entries that are not objects are skipped, while the number 1002 in the list of numbers
        // is kept as text.
        QCOMPARE(bindPreviewItems(reply).size(), size_t(1));
        QCOMPARE(bindPreviewNumbers(reply), (QStringList{QStringLiteral("A"), QStringLiteral("1002")}));
        QCOMPARE(bindPreviewNumbers(Json::object()), QStringList());
        QCOMPARE(boundCount(Json{{"updated", "3"}}), 3);
        QCOMPARE(boundCount(Json::object()), 0);
        QCOMPARE(bindCardTypeLabel(Json{{"name", "团卡"}, {"discount", 0.85}, {"minimum_recharge", 100}}),
                 QStringLiteral("团卡（8.5折 · 最低续费 ¥100）"));
        // A missing discount reads as 1 here, giving 10折, unlike the card captions above, where it
        // reads as 0.
        QCOMPARE(bindCardTypeLabel(Json{{"name", "团卡"}}), QStringLiteral("团卡（10折 · 最低续费 ¥0）"));
    }

    // The same text is read in two ways: unreadable days give 0, an unreadable cap gives -1,
    // because 0 is itself a readable cap. So 30.5 fails as days but stands as an amount.
    void renewalDaysAndCap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<double>("cap");
        QTest::newRow("90 with blanks") << QStringLiteral(" 90 ") << qint64(90) << 90.0;
        QTest::newRow("zero") << QStringLiteral("0") << qint64(0) << 0.0;
        QTest::newRow("negative") << QStringLiteral("-5") << qint64(-5) << -5.0;
        QTest::newRow("fraction") << QStringLiteral("30.5") << qint64(0) << 30.5;
        QTest::newRow("letters") << QStringLiteral("abc") << qint64(0) << -1.0;
        QTest::newRow("empty") << QString() << qint64(0) << -1.0;
        QTest::newRow("1000.5") << QStringLiteral("1000.5") << qint64(0) << 1000.5;
    }

    void renewalDaysAndCap()
    {
        QFETCH(QString, text);
        QFETCH(qint64, days);
        QFETCH(double, cap);
        QCOMPARE(renewalDays(text), days);
        QCOMPARE(annualCapAmount(text), cap);
    }

    void reportFigures()
    {
        // Used quota adds up to 100 + 20.5 = 120.50, and the card without an amount adds nothing
        // to the 500. The entry "junk" brings no money but still counts among the three cards.
        const Json report = {{"account", {{"funds", "1200"}, {"debt", 35.5}}}, {"flow_in", 5000}, {"flow_out", "3800.25"},
                             {"consume_amount", 2100}, {"consume_orders", "42"}, {"shops", {1, 2}},
                             {"quota_cards", {{{"quota_used", 100}, {"quota_amount", "500"}}, "junk", {{"quota_used", "20.5"}}}},
                             {"flows", {1, 2, 3}}};
        QStringList shown;
        // Label and value are joined so that one comparison covers wording, order and figures.
        for (const OrgReportRow &row : orgReportRows(report))
            shown << row.label + QLatin1Char('=') + row.value;
        QCOMPARE(shown, (QStringList{"账户余额=¥1200.00", "未结欠款=¥35.50", "入账合计=¥5000.00", "出账合计=¥3800.25",
                                     "消费合计=¥2100.00", "消费单数=42 单", "消费门店数=2 家", "限额子卡=3 张",
                                     "本期已用/上限=¥120.50 / ¥500.00"}));
        QCOMPARE(orgReportNote(report), QStringLiteral("资金流水 3 类 · 明细与导出请在 velmora「对账单」查看"));

        QStringList empty;
        // An empty report still yields the full set of nine rows, filled with zeros.
        for (const OrgReportRow &row : orgReportRows(Json::object()))
            empty << row.value;
        QCOMPARE(empty, (QStringList{"¥0.00", "¥0.00", "¥0.00", "¥0.00", "¥0.00", "0 单", "0 家", "0 张", "¥0.00 / ¥0.00"}));
    }
};

// No widget is created here, so the variant without a GUI application is enough. The moc file is
// included below because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestOrgCardRules)
#include "test_org_card_rules.moc"
