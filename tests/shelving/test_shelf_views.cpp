// What the shelf screens show of occupied shelves: ranking and order for a typed text, the free
// number offered as a new shelf, garment counts and texts, time texts, and the occupied shelves'
// loads (a forced load supersedes one that is running). Runs with TZ=Asia/Shanghai.

#include "server/api_client.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_service.h"
#include "shelving/shelf_views.h"
#include "testkit/fake_server.h"
#include "../core/run_task.h"

#include <QTest>

#include <memory>

using fake::FakeResponse;
using fake::RecordedRequest;

// Needed by the shelfTime table, whose value column holds Json of several kinds.
Q_DECLARE_METATYPE(Json)

namespace {

// Makes a shelf as the server sends it. The position is Json so that a test can pass 12, "120" or
// 10.0, and without a product or client the matching key is absent, not null.
Json shelf(const char *name, Json position, const char *product = nullptr, const char *client = nullptr)
{
    Json map{{"id", std::string("s") + name}, {"name", name}, {"position", std::move(position)}, {"status", "已上架"}};
    if (product)
        map["shelf_items"] = Json::array({Json{{"order_lines", Json{{"id", "l1"}, {"product_name", product}}}}});
    if (client)
        map["order"] = Json{{"client_name", client}};
    return map;
}

QStringList names(const Json &list)
{
    QStringList out;
    for (const Json &entry : list)
        out << QString::fromStdString(entry.value("name", std::string()));
    // An entry without a name adds an empty text, so the list keeps one text for each shelf.
    return out;
}

} // namespace

// Most tests call plain functions and need no server, so there is no init or cleanup; the load
// test at the end builds its own.
class TestShelfViews : public QObject {
    Q_OBJECT
private slots:
    void ranking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offerFree");
        QTest::addColumn<QStringList>("order");
        // An equal number comes first, then one that begins with the text, then one that contains
        // it: 120 goes before 112 although it is larger.
        QTest::newRow("equal, begins, contains") << QStringLiteral("12") << false << QStringList{"12", "120", "112"};
        // Within a group, texts are compared: "112" sorts before "12". The last shelf matches
        // through its garment "羊毛大衣1号", as its position 500 has no 1.
        QTest::newRow("positions compared as texts") << QStringLiteral("1") << false
                                                     << QStringList{"1", "10", "112", "12", "120", "21", "大衣架"};
        QTest::newRow("a free number first") << QStringLiteral("15") << true << QStringList{"15号"};
        // The last shelf is found here by its position 500. The number 0 is never offered, since
        // positions start at 1.
        QTest::newRow("no free number for 0") << QStringLiteral("0") << true << QStringList{"10", "120", "大衣架"};
        QTest::newRow("no free number with a letter") << QStringLiteral("1a") << true << QStringList{};
        // Matching is by text, so "007" finds no shelf, but as a number it is 7. It is therefore
        // offered as "7号" even though a shelf 7 is in the list.
        QTest::newRow("007 is not shelf 7") << QStringLiteral("007") << true << QStringList{"7号"};
        QTest::newRow("client name last") << QStringLiteral("王") << false << QStringList{"21"};
        // A blank text keeps the order of the input and offers no free number, even with offerFree
        // on.
        QTest::newRow("blank lists all in order") << QStringLiteral("  ") << true
                                                  << QStringList{"12", "112", "120", "1", "10", "21", "7", "大衣架"};
    }

    void ranking()
    {
        QFETCH(QString, text);
        QFETCH(bool, offerFree);
        QFETCH(QStringList, order);
        // 120 is a text and 10.0 a real; both must match and sort like whole numbers. The blank
        // row depends on the order of this list.
        const Json shelves = Json::array({shelf("12", 12), shelf("112", 112), shelf("120", "120"), shelf("1", 1),
                                          shelf("10", 10.0), shelf("21", 21, nullptr, "王女士"), shelf("7", 7),
                                          shelf("大衣架", 500, "羊毛大衣1号")});
        // A single expected name ending in "号" stands for a free number and is checked against the
        // first entry alone; other rows compare the whole list.
        QStringList shown = names(rankedShelves(shelves, text, offerFree));
        // The free number comes first among equals; compare what the table names.
        if (order.size() == 1 && order[0].endsWith(QStringLiteral("号")))
            QCOMPARE(shown.value(0), order[0]);
        else
            QCOMPARE(shown, order);
    }

    void virtualEntry()
    {
        // The free 15 equals the typed text while 150 only begins with it, so the made-up entry
        // comes first.
        const Json entries = rankedShelves(Json::array({shelf("150", 150)}), QStringLiteral("15"), true);
        QCOMPARE(entries[0], Json::parse(R"({"id": "virtual-15", "name": "15号", "position": 15, "status": "空闲", "_virtual": true})"));
        QCOMPARE(entries[1]["name"], Json("150"));
    }

    void garments()
    {
        // The own line's id "5" equals the item's 5, so it is not counted twice. The blank name
        // gives no text but still counts, and quantities are not summed: the count is 3, where a
        // sum would give 4.
        const Json both = Json::parse(R"({"shelf_items": [
            {"order_lines": {"id": 5, "product_name": "大衣", "color": "黑", "quantity": 2}},
            {"order_lines": {"id": "6", "product_name": "衬衫"}}, {"order_lines": {"id": "7", "product_name": ""}}, "x"],
            "order_line": {"id": "5", "product_name": "大衣"}})");
        QCOMPARE(shelfGarmentTexts(both), (QStringList{"大衣(黑) ×2", "衬衫 ×1"}));
        QCOMPARE(countShelfGarments(both), 3);
        // Without shelf_items the shelf's own line is used, even with no id, and its quantity
        // defaults to 1.
        const Json own = Json::parse(R"({"order_line": {"product_name": "西裤"}})");
        QCOMPARE(shelfGarmentTexts(own), QStringList{"西裤 ×1"});
        QCOMPARE(countShelfGarments(own), 1);
    }

    void shelfTime_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("as stored") << Json("2024-03-05T08:07:00") << QStringLiteral("03-05 08:07");
        QTest::newRow("blank between") << Json("2024-03-05 08:07:30") << QStringLiteral("03-05 08:07");
        // A time with a zone is moved to local time, UTC+8 in this run: 23:30 becomes 07:30 on the
        // next day. The rows above have no zone and keep their hours.
        QTest::newRow("UTC in local time") << Json("2024-03-05T23:30:00Z") << QStringLiteral("03-06 07:30");
        QTest::newRow("offset in local time") << Json("2024-03-05T08:07:00+00:00") << QStringLiteral("03-05 16:07");
        // A text that is no date is shown as it is, null becomes "-", and a number becomes its
        // digits.
        QTest::newRow("no date") << Json("n/a") << QStringLiteral("n/a");
        QTest::newRow("none") << Json(nullptr) << QStringLiteral("-");
        QTest::newRow("number") << Json(12) << QStringLiteral("12");
    }

    void shelfTime()
    {
        QFETCH(Json, value);
        QFETCH(QString, text);
        QCOMPARE(formatShelfTime(value), text);
    }

    void cardTime()
    {
        QCOMPARE(formatCardTime(QString()), QStringLiteral("--"));
        // Unlike formatShelfTime, the card's form does not repeat an unreadable text but shows
        // "--".
        QCOMPARE(formatCardTime(QStringLiteral("soon")), QStringLiteral("--"));
        QCOMPARE(formatCardTime(QStringLiteral("2024-03-05T00:10:00Z")), QStringLiteral("03-05 08:10"));
    }

    void statusColours()
    {
        QCOMPARE(shelfStatusColor(QStringLiteral("待上架"), false), QColor("#FF9800"));
        QCOMPARE(shelfStatusColor(QStringLiteral("待上架"), true), QColor("#E65100"));
        QCOMPARE(shelfStatusColor(QStringLiteral("需协商"), false), QColor("#F44336"));
        QCOMPARE(shelfStatusColor(QStringLiteral("空闲"), true), QColor("#595959"));
    }

    void forcedLoadSupersedes()
    {
        fake::FakeServer server;
        QVERIFY(server.listen());
        ApiClient client(server.apiBase(), nullptr, [] { return QStringLiteral("s1"); });
        ShelfService service([&client] { return &client; });
        OccupiedShelvesNotifier notifier(&service);
        int calls = 0;
        server.on("GET", QStringLiteral("/shelves/occupied"), [&calls](const RecordedRequest &) {
            // The first answer is the old contents and comes last.
            ++calls;
            // The first answer is held back so that the forced load's answer overtakes it.
            const bool first = calls == 1;
            FakeResponse answer = FakeResponse::data(Json{{"shelves", Json::array({shelf(first ? "old" : "new", 1)})}});
            return first ? answer.after(400) : answer;
        });
        auto running = notifier.loadOccupiedShelves();
        auto skipped = notifier.loadOccupiedShelves(); // not forced: nothing
        runTask(std::move(skipped));
        // Wait until the first request has reached the server; otherwise the forced load could be
        // call 1 and receive the delayed old contents. The count of 1 also shows that the skipped
        // load sent nothing.
        QTRY_COMPARE(server.count(QStringLiteral("/shelves/occupied")), 1);
        runTask(notifier.loadOccupiedShelves(true));
        QCOMPARE(notifier.state().shelves[0]["name"], Json("new"));
        // Lets the old answer arrive after the new one. It must be dropped, so the name stays
        // "new", and loading must not remain set.
        runTask(std::move(running));
        QCOMPARE(notifier.state().shelves[0]["name"], Json("new"));
        QVERIFY(!notifier.state().loading);
        // A failed load keeps the shelves.
        server.failNext(QStringLiteral("/shelves/occupied"), 500);
        runTask(notifier.loadOccupiedShelves(true));
        QCOMPARE(notifier.state().shelves.size(), size_t(1));
        QVERIFY(notifier.state().errorMessage.has_value());
    }
};

// Colours and times need no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestShelfViews)
#include "test_shelf_views.moc"
