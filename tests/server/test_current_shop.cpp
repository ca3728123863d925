// The current shop and the notifiers that start over with every change of it.

#include "server/current_shop_provider.h"

#include <QSignalSpy>
#include <QTest>

namespace {

struct ListState {
    QStringList rows;
    bool loading = false;
};

// A shop-scoped list that loads by itself after each change and drops late answers.
class ShopList : public ShopScopedNotifier<ListState> {
public:
    using ShopScopedNotifier::ShopScopedNotifier;

    QStringList log;
    int pendingGeneration = -1;

    // A server answer arriving for the load started at `generation`.
    void answer(int generation, QStringList rows)
    {
        if (generation != pendingGeneration)
            return;
        pendingGeneration = -1;
        setState({std::move(rows), false});
    }

protected:
    void dropPendingWork() override
    {
        log << QStringLiteral("drop");
        pendingGeneration = -1;
    }
    void startWork() override
    {
        log << QStringLiteral("start");
        scheduleAfterBuild([this] {
            log << QStringLiteral("load ") + currentShop()->shopId();
            pendingGeneration = generation();
            ListState s = state();
            s.loading = true;
            setState(s);
        });
    }
    ListState initialState() override
    {
        log << QStringLiteral("initial");
        return {};
    }
};

Shop shop(const char *id)
{
    Shop s;
    s.id = QString::fromLatin1(id);
    return s;
}

} // namespace

class CurrentShopTest : public QObject {
    Q_OBJECT

private slots:
    void providerNotifiesEveryChange()
    {
        CurrentShopProvider provider;
        QSignalSpy spy(&provider, &CurrentShopProvider::changed);
        QVERIFY(!provider.value());
        QCOMPARE(provider.shopId(), QString());
        provider.set(shop("s1"));
        provider.set(shop("s1"));
        provider.set(std::nullopt);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(provider.shopId(), QString());
    }

    void notifierStartsOverAfterEachChange()
    {
        CurrentShopProvider provider;
        provider.set(shop("s1"));
        ShopList list(&provider);
        QVERIFY(list.log.isEmpty()); // nothing runs before first use

        QCOMPARE(list.state().rows, QStringList());
        QCOMPARE(list.log, (QStringList{"drop", "start", "initial"})); // the load is not inside the build
        QTRY_COMPARE(list.log.size(), 4);
        QCOMPARE(list.log.last(), QStringLiteral("load s1"));
        const int firstLoad = list.pendingGeneration;
        QVERIFY(list.state().loading);

        // A change of shop while s1's answer is under way: the late answer is dropped and the
        // notifier shows its initial state until s2's own load answers.
        provider.set(shop("s2"));
        QVERIFY(!list.state().loading);
        list.answer(firstLoad, {QStringLiteral("s1 row")});
        QCOMPARE(list.state().rows, QStringList());
        QTRY_COMPARE(list.log.last(), QStringLiteral("load s2"));
        list.answer(list.pendingGeneration, {QStringLiteral("s2 row")});
        QCOMPARE(list.state().rows, QStringList{QStringLiteral("s2 row")});

        // Two changes in a row schedule one load only, for the last shop.
        list.log.clear();
        provider.set(shop("s3"));
        provider.set(std::nullopt);
        // The first change's load was queued first: were it not dropped, it would be the 7th line.
        QTRY_COMPARE(list.log.size(), 7);
        QCOMPARE(list.log, (QStringList{"drop", "start", "initial", "drop", "start", "initial", "load "}));
    }
};

QTEST_GUILESS_MAIN(CurrentShopTest)
#include "test_current_shop.moc"
