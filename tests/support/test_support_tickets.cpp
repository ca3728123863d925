// The ticket service over the fake server, and the lenient reading of its answers.
#include "../core/run_task.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "testkit/fake_server.h"
#include "support/support_models.h"
#include "support/support_ticket_service.h"

#include <QTemporaryDir>
#include <QTest>

// Exercises the ticket service end to end: each test tells the fake server what to answer, runs
// one service call to completion with runTask, then checks either the parsed result or the request
// the server recorded. The answers are often deliberately malformed, because the service has to
// read them leniently.
class TestSupportTickets : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeServer> server;
    // The service reaches the client through a raw pointer, so the client is declared before it
    // and is destroyed after it.
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SupportTicketService> service;

private slots:
    // Qt Test calls this before every test function and every data row, so canned answers and
    // recorded requests never leak from one case to the next. If listen() fails, the test itself
    // is not run.
    void init()
    {
        server = std::make_unique<FakeServer>();
        QVERIFY(server->listen());
        client = std::make_unique<ApiClient>(server->apiBase(), nullptr, [] { return QString(); });
        ApiClient *api = client.get();
        service = std::make_unique<SupportTicketService>([api] { return api; });
    }

    // The limit and flag columns hold JSON source text, so "\"3\"" is a string and "3.0" a real;
    // an empty column leaves the field out. A missing or unreadable limit gives 2 and a missing
    // flag gives false. Rows whose limit is already 2 therefore only tell something about the
    // flag.
    void counters_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("expectedLimit");
        QTest::addColumn<bool>("expectedFlag");
        QTest::newRow("missing") << QString() << QString() << 2 << false;
        QTest::newRow("text 3, true") << "\"3\"" << "true" << 3 << true;
        // Text flags are trimmed and compared without regard to case, so " TRUE " counts as true.
        QTest::newRow("real 3.0, text TRUE") << "3.0" << "\" TRUE \"" << 3 << true;
        QTest::newRow("text abc, text 1") << "\"abc\"" << "\"1\"" << 2 << true;
        QTest::newRow("number 1") << "4" << "1" << 4 << true;
        QTest::newRow("false") << "2" << "false" << 2 << false;
        QTest::newRow("text false") << "2" << "\"false\"" << 2 << false;
        QTest::newRow("text 0") << "2" << "\"0\"" << 2 << false;
        QTest::newRow("text yes") << "2" << "\"yes\"" << 2 << false;
        // Of the numbers only 1 is shown to mean true; 2 is not taken as true merely for being
        // non-zero.
        QTest::newRow("number 2") << "2" << "2" << 2 << false;
    }
    void counters()
    {
        QFETCH(QString, limit);
        QFETCH(QString, flag);
        QFETCH(int, expectedLimit);
        QFETCH(bool, expectedFlag);
        Json data{{"data", Json::array()}};
        if (!limit.isEmpty())
            data["open_ticket_limit"] = Json::parse(limit.toStdString());
        if (!flag.isEmpty())
            data["can_create_ticket"] = Json::parse(flag.toStdString());
        server->on("GET", QStringLiteral("/user/tickets"), FakeResponse::data(data));
        // Both endpoints carry the same two counters, so one row checks both readers. With "data"
        // erased the categories answer holds no list at all, which must give an empty list and not
        // an error.
        Json categories = data;
        categories.erase("data");
        server->on("GET", QStringLiteral("/user/tickets/categories"), FakeResponse::data(categories));
        const TicketListResult list = runTask(service->listTickets());
        QCOMPARE(list.openTicketLimit, expectedLimit);
        QCOMPARE(list.canCreateTicket, expectedFlag);
        const TicketCategoriesResult cats = runTask(service->listCategories());
        QCOMPARE(cats.openTicketLimit, expectedLimit);
        QCOMPARE(cats.canCreateTicket, expectedFlag);
        QVERIFY(cats.categories.isEmpty());
    }

    void ticketsAndTheirFields()
    {
        server->on("GET", QStringLiteral("/user/tickets"),
                   FakeResponse::data(Json{{"data", Json::array({Json{{"id", 42}, {"ticket_no", " GD-1 "}, {"title", "屏幕"},
                                                                     {"status", "处理中"}, {"created_at", "2024-05-01 08:30:00"},
                                                                     {"updated_at", nullptr}},
                                                                7, nullptr})},
                                           {"open_ticket_limit", 2}, {"can_create_ticket", true}}));
        const TicketListResult list = runTask(service->listTickets());
        // Entries that are not objects are kept as blank tickets, so the 7 and the null still
        // count towards the three.
        QCOMPARE(list.tickets.size(), 3);
        // The server sent the number 42; ids are held as text whatever their JSON type.
        QCOMPARE(list.tickets[0].id, QStringLiteral("42"));
        QCOMPARE(list.tickets[0].ticketNo, QStringLiteral("GD-1"));
        QCOMPARE(formatTicketTime(list.tickets[0].createdAt), QStringLiteral("2024-05-01 08:30"));
        // A null time becomes an empty optional, which formatTicketTime shows as "-".
        QVERIFY(!list.tickets[0].updatedAt);
        QVERIFY(list.tickets[1].id.isEmpty()); // a number where an object belongs
        QCOMPARE(formatTicketTime(list.tickets[2].createdAt), QStringLiteral("-"));

        // A bare list is no answer of this call.
        server->on("GET", QStringLiteral("/user/tickets"), FakeResponse::data(Json::array()));
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(service->listTickets()));
    }

    void idsGoAsOneEncodedSegment()
    {
        server->on("GET", QStringLiteral("/user/tickets/42/messages"),
                   FakeResponse::data(Json{{"ticket", Json{{"ticket_no", "GD-42"}, {"title", "t"}, {"status", "已关闭"}}},
                                           {"data", Json::array({Json{{"content", "a"}, {"sender_type", "user"}},
                                                                 Json{{"content", "b"}, {"images", nullptr}},
                                                                 Json{{"content", "c"}, {"images", Json::array({1, Json{{"url", "/p.png"}}})}}})}}));
        // Dumping the JSON number 42 gives the text "42", the same form a numeric id takes after
        // parsing.
        const TicketThread thread = runTask(service->getThread(QString::fromStdString(Json(42).dump())));
        QCOMPARE(thread.ticketNo, QStringLiteral("GD-42"));
        QVERIFY(isTicketFinished(thread.status));
        QCOMPARE(thread.messages.size(), 3);
        // The first message has no "images" key and the second has null there; both must read as
        // no images.
        QVERIFY(thread.messages[0].images.isEmpty());
        QVERIFY(thread.messages[1].images.isEmpty());
        // The stray 1 in the list is kept as an image with an empty url, so the count stays 2 and
        // the real picture keeps its position.
        QCOMPARE(thread.messages[2].images.size(), 2);
        QVERIFY(thread.messages[2].images[0].url.isEmpty());
        QCOMPARE(thread.messages[0].senderLabel(), QStringLiteral("我"));
        // This message has no sender_type; anything not marked as the user's own falls to the
        // support label here.
        QCOMPARE(thread.messages[1].senderLabel(), QStringLiteral("客服"));

        // An id that would steer the path stays one segment; an empty id sends nothing.
        server->onPrefix("POST", QStringLiteral("/user/tickets/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        runTask(service->addMessage(QStringLiteral("../admin?x=1"), QStringLiteral("hi")));
        // The slash, question mark and equals sign become %2F, %3F and %3D, while the dots stay as
        // they are. The check uses path, which still shows the encoding and the API prefix,
        // because a decoded form could not tell one segment from two.
        QCOMPARE(server->requests().last().path, QStringLiteral("/api/v1/user/tickets/..%2Fadmin%3Fx%3D1/messages"));
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(server->requests().last().json(), (Json{{"content", "hi"}}));
        // Counted before the blank ids are tried: the equal count afterwards proves that
        // TicketIdError is thrown before anything reaches the network. An id of spaces is refused
        // just like an empty one.
        const int before = server->requests().size();
        QVERIFY_THROWS_EXCEPTION(TicketIdError, runTask(service->close(QStringLiteral("  "))));
        QVERIFY_THROWS_EXCEPTION(TicketIdError, runTask(service->getThread(QString())));
        QCOMPARE(server->requests().size(), before);

        // Answered by the POST prefix handler registered above, so no route of its own is needed.
        runTask(service->close(QStringLiteral("42")));
        QCOMPARE(server->requests().last().route, QStringLiteral("/user/tickets/42/close"));
        QVERIFY(server->requests().last().body.isEmpty());
    }

    void newTicketBodies()
    {
        server->on("GET", QStringLiteral("/user/tickets/categories"),
                   FakeResponse::data(Json{{"categories", Json::array({Json{{"id", 7}, {"path_label", "设备"}}})}}));
        server->on("GET", QStringLiteral("/user/tickets/qnas"), FakeResponse::data(Json{{"data", Json::array({Json{{"id", "q1"}}})}}));
        server->on("POST", QStringLiteral("/user/tickets"), FakeResponse::data(Json::object()));
        const auto categories = runTask(service->listCategories()).categories;
        QCOMPARE(categories[0].id, QStringLiteral("7"));
        QCOMPARE(runTask(service->listQnas(categories[0].id)).size(), 1);
        // value(0) yields a default request when none was recorded, so a missing call fails the
        // comparison and does not index past the end.
        QCOMPARE(server->requestsTo(QStringLiteral("/user/tickets/qnas")).value(0).queryValue(QStringLiteral("category_id")),
                 QStringLiteral("7"));
        // A blank question id must leave qna_id out of the body altogether, while " q1 " in the
        // next call is trimmed and sent as "q1".
        runTask(service->createTicket(categories[0].id, QStringLiteral("标题"), QStringLiteral("说明"), QStringLiteral("  ")));
        runTask(service->createTicket(categories[0].id, QStringLiteral("标题"), QStringLiteral("说明"), QStringLiteral(" q1 ")));
        // Only the exact route is matched; otherwise the earlier categories and qnas requests
        // would come before the two posts indexed below.
        const auto posts = server->requestsTo(QStringLiteral("/user/tickets"));
        // The category id arrived as the number 7 but goes back as the text "7", the form in which
        // it is kept.
        QCOMPARE(posts[0].json(), (Json{{"category_id", "7"}, {"title", "标题"}, {"description", "说明"}}));
        QCOMPARE(posts[1].json(), (Json{{"category_id", "7"}, {"title", "标题"}, {"description", "说明"}, {"qna_id", "q1"}}));
    }

    void imageUpload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte 0x89 is not valid UTF-8 on its own, so the body comparison below would fail if
        // the upload passed through a text conversion.
        file.write("\x89PNG-bytes");
        // Closing flushes the buffered bytes, so the service finds the whole file when it opens
        // the path.
        file.close();
        server->on("POST", QStringLiteral("/user/tickets/9/images"), FakeResponse::data(Json::object()));
        runTask(service->addImage(QStringLiteral("9"), QStringLiteral("shot.png"), path));
        const auto parts = server->requestsTo(QStringLiteral("/user/tickets/9/images")).value(0).formParts();
        QCOMPARE(parts.size(), size_t(1));
        QCOMPARE(parts[0].name, QStringLiteral("file"));
        QCOMPARE(parts[0].fileName, std::optional<QString>(QStringLiteral("shot.png")));
        QCOMPARE(parts[0].body, QByteArray("\x89PNG-bytes"));
        // A file that cannot be read fails with its own text.
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(service->addImage(QStringLiteral("9"), QStringLiteral("x"), dir.filePath("none"))));
    }

    void timesAndStatuses()
    {
        // A time without a zone is shown as written, with only the seconds dropped.
        QCOMPARE(formatTicketTime(parseTicketTime(Json("2024-05-01 08:30:00"))), QStringLiteral("2024-05-01 08:30"));
        const auto utc = parseTicketTime(Json("2024-05-01T08:30:00Z"));
        QVERIFY(utc);
        // A trailing Z means UTC and is shown in local time; the expected text is computed the
        // same way, so the test holds in any time zone.
        QCOMPARE(formatTicketTime(utc), QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm"));
        QCOMPARE(formatTicketTime(parseTicketTime(Json(""))), QStringLiteral("-"));
        QCOMPARE(formatTicketTime(parseTicketTime(Json())), QStringLiteral("-"));
        QCOMPARE(formatTicketTime(parseTicketTime(Json("soon"))), QStringLiteral("-"));
        QVERIFY(isTicketFinished(QStringLiteral(" 已关闭 ")));
        QVERIFY(isTicketFinished(QStringLiteral("已拒绝")));
        // This text contains a finished status inside a longer one, so the match must be on the
        // whole trimmed string and not on a part of it.
        QVERIFY(!isTicketFinished(QStringLiteral("未已解决的")));
        QVERIFY(!isTicketFinished(QStringLiteral("处理中")));
    }
};

QTEST_GUILESS_MAIN(TestSupportTickets)
#include "test_support_tickets.moc"
