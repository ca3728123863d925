// The photo storage page over the fake server.
#include "admin_fixture.h"

#include "admin/photo_storage_page.h"

#include <QLabel>

#include <algorithm>

using fake::FakeResponse;

// Takes the photo page through listing, paging, two deletes, a capacity recount and a refused
// query, then opens it without a shop. The list handler reads a local total that the test changes
// midway, and an injected clock fixes the dates the page sends. The steps share one page and its
// chosen range, so their order matters, and some wait for loading to end before they go on.
class TestPhotoStoragePage : public QObject {
    Q_OBJECT
private slots:
    void photoStorageCapacityPagingAndDeletes()
    {
        AdminFixture f;
        // Captured by reference below, so a later assignment changes what the following list
        // requests are told.
        int total = 45;
        f.server.on("GET", QStringLiteral("/admin/images"), [&](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            Json list = Json::array();
            // With 45 photos, page 1 gets min(30, 45) = 30 rows and page 2 gets 15. Past the end n
            // is negative, the loop does not run and the list stays empty.
            const int n = std::min(30, total - (page - 1) * 30);
            for (int i = 0; i < n; ++i)
                list.push_back({{"id", i}, {"url", i % 2 ? "" : "/img/none.jpg"}, {"order_number", "A" + std::to_string(i)},
                                {"order_status", "已完成"}, {"created_at", "2024-05-01T08:00:00"}, {"file_size", "2048"}});
            // The total goes out as text, so the page has to read a number from a string to show
            // 45 in its pager.
            return FakeResponse::data(Json{{"list", list}, {"total", std::to_string(total)}, {"page", page},
                                           {"limit_bytes", 1048576}, {"used_bytes", 1572864}});
        });
        f.server.on("POST", QStringLiteral("/admin/images/delete"), FakeResponse::data(Json{{"success", true}, {"deleted_count", 3},
                                                                                             {"freed_bytes", 1536}}));
        f.server.on("POST", QStringLiteral("/admin/images/delete-old"), FakeResponse::data(Json{{"success", "true"}, {"reason", "稍后再试"}}));
        f.server.on("POST", QStringLiteral("/admin/images/recalc-capacity"), FakeResponse::data(Json{{"success", true}, {"used_bytes", 2048}}));
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 30));
        auto *page = f.show(new PhotoStoragePage(f.env, [now] { return now; }));
        QTRY_COMPARE(int(page->images().size()), 30);
        // The default range starts on the injected day, and the unset filter is left out of the
        // query rather than sent as false.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/images")).first().queryValue("stime"), QStringLiteral("2024-05-10"));
        QVERIFY(!f.server.requestsTo(QStringLiteral("/admin/images")).first().query.hasQueryItem("only_closed"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("photoUsage"))->text(), QStringLiteral("已用 1.50MB / 上限 1.00MB"));
        // 1572864 used bytes are 1.5 times the limit of 1048576. The free space stops at zero
        // instead of going negative.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("photoFree"))->text(), QStringLiteral("可用空间 0 B"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("photoPager"))->text(), QStringLiteral("共 45 张 · 第 1/2 页"));
        f.screenshot(f.window.get(), QStringLiteral("admin_photo_storage"));
        AdminFixture::click(page, "photoNext");
        QTRY_COMPARE(page->page(), 2);
        QTRY_COMPARE(int(page->images().size()), 15);
        QVERIFY(!AdminFixture::button(page, "photoNext")->isEnabled());

        // The range delete confirms the count of the chosen range, asked for again.
        page->rangeStart = QDateTime(QDate(2024, 4, 1), QTime(0, 0));
        // The list on screen was loaded with 45, so a confirmation that says 7 must come from a
        // new request.
        total = 7;
        // The number of requests so far is also the index of the next one, which picks out the
        // count request made by the click.
        const int listsBefore = f.server.count(QStringLiteral("/admin/images"));
        AdminFixture::click(page, "photoDeleteRange");
        QTRY_VERIFY(f.confirmText().contains(QStringLiteral("（共 7 张）")));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/images"))[listsBefore].queryValue("stime"), QStringLiteral("2024-04-01"));
        QVERIFY(f.confirmText().startsWith(QStringLiteral("将删除 2024-04-01 ~ 2024-05-10 时间段内该门店上传的全部图片")));
        f.confirm();
        // The toast reports the server's figures, 3 deleted and 1536 / 1024 = 1.5 KB, not the 7
        // that were confirmed.
        QTRY_COMPARE(f.toast(), QStringLiteral("已删除 3 张图片，释放 1.5KB"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/images/delete")).last().json(), (Json{{"stime", "2024-04-01"}, {"etime", "2024-05-10"}}));

        // A reply whose success is the text "true" is a refusal.
        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "photoDeleteOld");
        f.confirm();
        QTRY_COMPARE(f.toast(), QStringLiteral("稍后再试"));
        AdminFixture::click(page, "photoRecalc");
        QTRY_COMPARE(f.toast(), QStringLiteral("容量已重新计算：2048 bytes"));
        // The recount's reply replaces the 1572864 bytes that the list had reported.
        QCOMPARE(page->usedBytes(), 2048);

        // An over-long range sends nothing.
        QTRY_VERIFY(!page->loading());
        // From 2023-01-01 to 2024-05-10 is 495 days, well over the limit of 180.
        page->rangeStart = QDateTime(QDate(2023, 1, 1), QTime(0, 0));
        const int before = f.server.count(QStringLiteral("/admin/images"));
        AdminFixture::click(page, "photoQuery");
        QCOMPARE(f.toast(), QStringLiteral("查询范围不能超过180天"));
        QCOMPARE(f.server.count(QStringLiteral("/admin/images")), before);
    }

    void photosWithoutAShop()
    {
        AdminFixture f;
        f.clearShop();
        auto *photos = f.show(new PhotoStoragePage(f.env));
        QVERIFY(photos->findChild<QLabel *>(QStringLiteral("photoNoShop")));
        // The total equals the catalogue requests alone, so the page has sent nothing of its own.
        QCOMPARE(f.server.requests().size(), qsizetype(f.server.count(QStringLiteral("/catalog"))));
    }
};

QTEST_MAIN(TestPhotoStoragePage)
#include "test_photo_storage_page.moc"
