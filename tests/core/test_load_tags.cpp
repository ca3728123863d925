// The load tags of a page: a later load of a channel supersedes the earlier ones, a further page
// joins the current load, and closing the page makes every tag stale.
#include "core/load_tags.h"

#include <QTest>

#include <memory>

class TestLoadTags : public QObject {
    Q_OBJECT
private slots:
    void loadTagsDropSupersededAndClosedLoads()
    {
        auto tags = std::make_unique<LoadTags>();
        const LoadTag first = tags->begin();
        QVERIFY(first.live());
        const LoadTag second = tags->begin();
        QVERIFY(!first.live());
        QVERIFY(second.live());

        // A further page joins the current load: another join keeps it, a reload does not.
        const LoadTag more = tags->join();
        QVERIFY(more.live());
        QVERIFY(tags->join().live());
        const LoadTag other = tags->begin(QStringLiteral("print"));
        QVERIFY(more.live() && other.live()); // channels are apart
        tags->begin();
        QVERIFY(!more.live());
        QVERIFY(!LoadTags().join().live()); // nothing to join

        tags->supersedeAll();
        QVERIFY(!other.live());
        const LoadTag survivor = tags->begin();
        tags.reset(); // the page is gone
        QVERIFY(!survivor.live());
        QVERIFY(!LoadTag().live());
    }
};

QTEST_GUILESS_MAIN(TestLoadTags)
#include "test_load_tags.moc"
