/*
 * Tests how amounts become text, how thousands are grouped and how the display settings are read
 * from and written to the key-value store. The formatter reads one process-wide settings object,
 * which is put back to its defaults before each test. Table rows cover rounding, trimming and
 * currency signs, while later tests go through the settings, the cache load and the notifiers.
 * Tests that need a store install one in a temporary folder and reset it before that folder goes
 * away.
 */
#include "ui/money_format.h"

#include "core/kv_store.h"

#include <QTemporaryDir>
#include <QTest>

class TestMoneyFormat : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this before each data row too, so a shop kind set by one row cannot reach the
    // next.
    void init() { MoneyDisplaySettings::current() = MoneyDisplaySettings{}; }

    void formatsByTable_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("grouping");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("trimZeros");
        QTest::addColumn<QString>("expected");

        const QString yen = QStringLiteral("¥");
        QTest::newRow("plain") << 1234.5 << false << false << yen << QString() << 2 << false << "1234.50";
        QTest::newRow("grouped") << 1234.5 << false << true << yen << QString() << 2 << false << "1,234.50";
        QTest::newRow("negative grouped") << -1234567.891 << false << true << yen << QString() << 2 << false
                                          << "-1,234,567.89";
        // 0.125 is exact in binary, so at two decimals it is a real tie, and ties go away from
        // zero: 0.13 here and -0.13 for the negative. Rounding half to even would give 0.12.
        QTest::newRow("tie exact 0.125") << 0.125 << false << false << yen << QString() << 2 << false << "0.13";
        QTest::newRow("tie negative -0.125") << -0.125 << false << false << yen << QString() << 2 << false << "-0.13";
        QTest::newRow("1.005 is below the tie") << 1.005 << false << false << yen << QString() << 2 << false << "1.00";
        // 2.675 is stored as about 2.67499999999999982, yet in doubles 2.675 * 100 comes out as
        // exactly 267.5. Scaling before rounding would therefore give 2.68, so the stored value
        // itself has to decide.
        QTest::newRow("2.675 is below the tie") << 2.675 << false << false << yen << QString() << 2 << false << "2.67";
        QTest::newRow("one decimal tie 2.25") << 2.25 << false << false << yen << QString() << 1 << false << "2.3";
        QTest::newRow("one decimal negative tie") << -2.25 << false << false << yen << QString() << 1 << false << "-2.3";
        QTest::newRow("zero decimals tie") << 2.5 << false << false << yen << QString() << 0 << false << "3";
        // -0.001 rounds to zero, and the minus sign has to go with it, or the text would read
        // "-0.00".
        QTest::newRow("tiny negative is zero") << -0.001 << false << false << yen << QString() << 2 << false << "0.00";
        QTest::newRow("trim 3.10") << 3.10 << false << false << yen << QString() << 2 << true << "3.1";
        QTest::newRow("trim 3.00") << 3.0 << false << false << yen << QString() << 2 << true << "3";
        QTest::newRow("trim grouped") << 12000.0 << false << true << yen << QString() << 2 << true << "12,000";
        QTest::newRow("999 not grouped") << 999.0 << false << true << yen << QString() << 0 << false << "999";
        QTest::newRow("foreign default prefix") << 8.0 << true << false << yen << QString() << 2 << false << "¥8.00";
        // A prefix touches the number, while a suffix follows after a space.
        QTest::newRow("foreign suffix only") << 8.0 << true << false << QString() << QStringLiteral("美元") << 2
                                             << false << "8.00 美元";
        // The sign stays with the number, behind the prefix: US$-1,234.50, not -US$1,234.50.
        QTest::newRow("foreign both grouped") << -1234.5 << true << true << QStringLiteral("US$")
                                              << QStringLiteral("USD") << 2 << false << "US$-1,234.50 USD";
        // A prefix that holds a digit is left out whole; it is not cut down to "A".
        QTest::newRow("foreign digit prefix hidden") << 8.0 << true << false << QStringLiteral("A1") << QString()
                                                     << 2 << false << "8.00";
        QTest::newRow("home shop shows no sign") << 8.0 << false << false << QStringLiteral("$")
                                                 << QStringLiteral("元") << 2 << false << "8.00";
    }

    void formatsByTable()
    {
        QFETCH(double, amount);
        QFETCH(bool, foreign);
        QFETCH(bool, grouping);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(int, decimals);
        QFETCH(bool, trimZeros);
        QFETCH(QString, expected);
        // The shop kind is not among the options passed to formatMoney(), so it has to be set in
        // the shared settings before the call.
        MoneyDisplaySettings::current().isForeignShop = foreign;
        QCOMPARE(formatMoney(amount, {.thousands = grouping, .prefix = prefix, .suffix = suffix,
                                      .trimZeros = trimZeros, .decimals = decimals}),
                 expected);
    }

    void defaultsComeFromTheTillSettings()
    {
        auto &settings = MoneyDisplaySettings::current();
        settings.isForeignShop = true;
        settings.thousandSeparatorEnabled = true;
        settings.currencyPrefix = QString();
        settings.currencySuffix = QStringLiteral("美元");
        // Called without options, so grouping and signs come from the settings, with two decimals
        // and no trimming. Switching the shop kind alone then removes the suffix, with no reload
        // between.
        QCOMPARE(formatMoney(1234.5), QStringLiteral("1,234.50 美元"));
        settings.isForeignShop = false;
        QCOMPARE(formatMoney(1234.5), QStringLiteral("1,234.50"));
    }

    void cacheLoadsFromTheSettingsStore()
    {
        KVStore::resetForTesting();
        QVERIFY_THROWS_EXCEPTION(KVStoreStateError, initMoneyFormatCache());
        QCOMPARE(MoneyDisplaySettings::current().currencyPrefix, QStringLiteral("¥")); // defaults stay

        QTemporaryDir dir;
        KVStore::installForTesting(BoxKVStore::open(dir.path()));
        KVStore &store = KVStore::instance();
        store.setBool(QStringLiteral("money_thousand_separator_enabled"), true);
        store.setString(QStringLiteral("money_currency_prefix"), QStringLiteral("A1")); // from an older version
        store.setString(QStringLiteral("money_currency_suffix"), QStringLiteral("美元"));
        initMoneyFormatCache();
        auto &settings = MoneyDisplaySettings::current();
        QVERIFY(settings.thousandSeparatorEnabled);
        // "A1" holds a digit, so the load gives an empty prefix, not the yen default, and deletes
        // the stored key as well.
        QCOMPARE(settings.currencyPrefix, QString());
        QVERIFY(!store.containsKey(QStringLiteral("money_currency_prefix")));
        QCOMPARE(settings.currencySuffix, QStringLiteral("美元"));

        // An empty stored prefix stays empty rather than falling back to the yen sign.
        store.setString(QStringLiteral("money_currency_prefix"), QString());
        store.setString(QStringLiteral("money_currency_suffix"), QStringLiteral("U2"));
        initMoneyFormatCache();
        QCOMPARE(settings.currencyPrefix, QString());
        QCOMPARE(settings.currencySuffix, QString());
        QVERIFY(!store.containsKey(QStringLiteral("money_currency_suffix")));
        KVStore::resetForTesting();
    }

    void notifiersLoadOnceAndStoreWithoutDigits()
    {
        QTemporaryDir dir;
        KVStore::installForTesting(BoxKVStore::open(dir.path()));
        KVStore &store = KVStore::instance();
        store.setString(QStringLiteral("money_currency_prefix"), QString());
        MoneyCurrencyPrefixNotifier prefix;
        QCOMPARE(prefix.state(), QString()); // a stored empty prefix is kept empty
        // The setter strips digits and keeps the rest, so "US$1" becomes "US$" in memory and in
        // the store. Loading is stricter: the stored suffix "9元" further down is dropped whole.
        prefix.setMoneyCurrencyPrefix(QStringLiteral("US$1"));
        QCOMPARE(prefix.state(), QStringLiteral("US$"));
        QCOMPARE(store.getString(QStringLiteral("money_currency_prefix")), std::optional<QString>(QStringLiteral("US$")));

        MoneyCurrencyPrefixNotifier fresh;
        // The key still held "US$" when fresh was constructed. Getting the yen sign shows that the
        // value is read on the first state() call, not in the constructor, and that a missing key
        // means the default.
        store.remove(QStringLiteral("money_currency_prefix"));
        QCOMPARE(fresh.state(), QStringLiteral("¥"));

        MoneyThousandSeparatorNotifier thousands;
        QCOMPARE(thousands.state(), false);
        thousands.setMoneyThousandSeparator(true);
        QCOMPARE(store.getBool(QStringLiteral("money_thousand_separator_enabled")), std::optional<bool>(true));

        store.setString(QStringLiteral("money_currency_suffix"), QStringLiteral("9元"));
        MoneyCurrencySuffixNotifier suffix;
        QCOMPARE(suffix.state(), QString());
        QVERIFY(!store.containsKey(QStringLiteral("money_currency_suffix")));
        // The offline notifier below depends on this reset, which leaves it no store to write to.
        KVStore::resetForTesting();

        // Without a store the setters still change the state for this run.
        MoneyCurrencySuffixNotifier offline;
        offline.setMoneyCurrencySuffix(QStringLiteral("元"));
        QCOMPARE(offline.state(), QStringLiteral("元"));
    }

    void groupsThousands_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("three") << "999" << "999";
        QTest::newRow("four") << "1234" << "1,234";
        QTest::newRow("six") << "123456" << "123,456";
        // Groups are counted leftwards from the decimal point, so neither the minus sign nor the
        // digits of .891 take part.
        QTest::newRow("fraction untouched") << "-1234567.891" << "-1,234,567.891";
    }
    void groupsThousands()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(groupThousands(in), out);
    }
};

// Formatting needs no widgets, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestMoneyFormat)
#include "test_money_format.moc"
