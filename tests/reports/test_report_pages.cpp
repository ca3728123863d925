// The store report and the report detail page over the fake server: loads, the range choice, the
// return to the management tab, failures, superseded and late answers, paging, the failed first
// page with its retry, the remembered text size, and screenshots.
#include "reports/report_api.h"
#include "reports/report_detail_page.h"
#include "reports/report_detail_settings.h"
#include "reports/report_detail_tables.h"
#include "reports/store_report_page.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/overlay.h"

#include "tests/admin/admin_fixture.h"
#include "tests/core/run_task.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

using fake::FakeResponse;

namespace {

// A fixed day stands in for the clock: storePage hands it to the report page and detailPage builds
// its range from it, so the tests can compare request times and header text with literal dates.
const QDate today(2024, 5, 2);

// Only the charge varies, which lets a test tell by the first tile which answer is on screen. The
// other values are fixed, and there is no pending figure, so the 待清洗数量 tile is expected to show 0.
Json summaryWith(double charge)
{
    return Json{{"charge_total", charge}, {"sales_total", 88}, {"credit_sales", 9}, {"collect_total", 12},
                {"pickup_total", 3},      {"waiting_total", 4}};
}

// Gives one "label=value" string per tile in the order findChildren finds them. The tests rely on
// that order: the full list is compared as a whole, and first() is taken to be the 收款 tile.
QStringList tileValues(QWidget *page)
{
    QStringList out;
    for (auto *tile : page->findChildren<StoreReportTile *>())
        out << tile->label() + QLatin1Char('=') + tile->value();
    return out;
}

// Order numbers run from offset, so pages built with different offsets hold distinct records. Each
// row whose index divides by three is paid 70.4 and the rest 88: count 3 with offset 0 gives NO0
// at 70.4, then NO1 and NO2 at 88.
Json collectRecords(int count, int offset)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(Json{{"order_number", "NO" + std::to_string(offset + i)}, {"client_name", "王女士"}, {"client_phone", "13800001234"},
                            {"product_name", "羊绒大衣"}, {"color", "驼色"}, {"quantity", 1}, {"price", 88},
                            {"amount_paid", i % 3 ? 88.0 : 70.4}, {"created_at", "2024-05-02T01:30:00Z"}});
    return rows;
}

} // namespace

// Each test gets its own fixture with a fake server, shows a page and lets it load by itself, then
// waits with the QTRY macros, because answers arrive through the event loop. The checks look both
// at the page's state and at the requests the server recorded. A test that needs other answers
// registers them before the request they are meant for.
class TestReportPages : public QObject {
    Q_OBJECT
    std::unique_ptr<AdminFixture> fx;
    // Filled by the capture's callback, which holds this object. It is declared before capture, so
    // it is destroyed after it.
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> capture;

    // Replaces whatever clock the caller put in the options with the fixed day; other options,
    // such as openDetail, pass through unchanged.
    StoreReportPage *storePage(StoreReportPage::Options options = {})
    {
        options.today = [] { return today; };
        return fx->show(new StoreReportPage(fx->env, options));
    }
    // The range covers the whole fixed day, 00:00:00 to 23:59:59. The label only feeds what the
    // page displays, so tests that don't check the title keep the default even with another type.
    ReportDetailPage *detailPage(const QString &type, const QString &label = QStringLiteral("收衣数"))
    {
        return fx->show(new ReportDetailPage(fx->env, type, label, QDateTime(today, QTime(0, 0)),
                                             QDateTime(today, QTime(23, 59, 59))));
    }
    // Null when no dialog is on top or when the top one is of another kind, so callers wait for it
    // to be non-null before using it and wait for null to see that it closed.
    CalendarPickerDialog *picker()
    {
        return qobject_cast<CalendarPickerDialog *>(fx->overlay->topDialog());
    }
    // Waits until an answer delayed by at most `ms` has certainly reached the client: a later
    // request answered after a longer delay comes back only after it.
    void drainAnswers(int ms)
    {
        // The 100 ms margin puts this answer behind the awaited one: for a 400 ms delay the drain
        // answer takes 500 ms, counted from a request that is sent later.
        fx->server.on("GET", QStringLiteral("/drain"), FakeResponse::data(Json::object()).after(ms + 100));
        // Only the moment of arrival matters here, so a failure of the drain request is swallowed
        // and doesn't fail the test.
        try {
            ApiRequest request;
            request.path = QStringLiteral("/drain");
            runTask(fx->client->request(request));
        } catch (...) {
        }
    }

private slots:
    // Qt Test runs this before each test function. The summary answer set here is the default; a
    // test overrides it by registering the same path again, or for a single request with
    // answerNext.
    void init()
    {
        fx = std::make_unique<AdminFixture>();
        console.clear();
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { console << line; });
        fx->server.on("GET", QStringLiteral("/admin/reports/summary"), FakeResponse::data(summaryWith(1234.5)));
    }
    void cleanup()
    {
        // Torn down in the reverse order of init, so the capture is gone before the fixture and
        // its pages are.
        capture.reset();
        fx.reset();
    }

    void withoutShopShowsTheReasonAndRetries()
    {
        // The shop has to be cleared before the page is created, because the page starts loading
        // without being asked.
        fx->clearShop();
        StoreReportPage *page = storePage();
        // The reason is shown in the page itself, so no toast is expected, and the count below
        // proves that the summary request was not sent.
        QTRY_COMPARE(page->summaryFailure(), std::optional<QString>(QStringLiteral("未选中门店")));
        QVERIFY(fx->toast().isEmpty());
        QVERIFY(fx->server.sentinel());
        QCOMPARE(fx->server.count(QStringLiteral("/admin/reports/summary")), 0);
        Shop shop;
        shop.id = QStringLiteral("s1");
        // Once a shop is set, the retry button runs the same load again, and this time it reaches
        // the default answer from init.
        fx->shop.set(shop);
        AdminFixture::click(page, QStringLiteral("storeReportRetry"));
        QTRY_VERIFY(page->reportSummary().has_value());
        QVERIFY(!page->summaryFailure());
    }

    void loadsTodayIntoTheTiles()
    {
        StoreReportPage *page = storePage();
        QTRY_VERIFY(page->reportSummary().has_value());
        // The one-day range must go out as the first and last second of that day, in local text
        // form without a time zone.
        const RecordedRequest request = fx->server.requestsTo(QStringLiteral("/admin/reports/summary")).first();
        QCOMPARE(request.queryValue(QStringLiteral("stime")), QStringLiteral("2024-05-02 00:00:00"));
        QCOMPARE(request.queryValue(QStringLiteral("etime")), QStringLiteral("2024-05-02 23:59:59"));
        // Money tiles show two decimals, so 1234.5 becomes 1234.50, while piece counts stay whole.
        // The 赊账洗衣 tile is expected at 0.00 although the answer carries credit_sales 9, so that
        // key doesn't feed the tile.
        QCOMPARE(tileValues(page), (QStringList{"收款=1234.50", "洗衣核销=88.00", "赊账洗衣=0.00", "收衣数=12", "取衣数=3",
                                               "待取衣数=4", "待清洗数量=0"}));
        // The charge tile is the selected one before anything is clicked.
        QVERIFY(page->findChild<StoreReportTile *>(QStringLiteral("reportTile_charge_total"))->highlighted());
        QCOMPARE(AdminFixture::button(page, QStringLiteral("storeReportRange"))->text(),
                 QStringLiteral("▦ 2024-05-02 至 2024-05-02 ▾"));
        fx->screenshot(page, QStringLiteral("store_report"));
    }

    void rangeChoice()
    {
        StoreReportPage *page = storePage();
        QTRY_VERIFY(page->reportSummary().has_value());
        // Forgets the initial load, so the counts below cover only what the range choice causes.
        fx->server.clearRequests();

        // A start after the current end: the end dialog starts at the start and allows nothing earlier.
        spawnGuarded(page->pickStoreReportRange());
        // The choice runs as a task that waits on two dialogs in turn, first the start and then
        // the end, while the test plays the user by emitting their signals.
        QTRY_VERIFY(picker());
        emit picker()->confirmed(QDate(2024, 5, 3));
        // Both dialogs are of the same type, so the minimum date tells the end dialog from the
        // start dialog that has just been confirmed.
        QTRY_VERIFY(picker() && picker()->state().minDate() == QDate(2024, 5, 3));
        QCOMPARE(picker()->state().selectedDate(), QDate(2024, 5, 3));
        QVERIFY(!picker()->state().isSelectable(QDate(2024, 5, 1)));
        // Cancelling the second dialog must also discard the start confirmed in the first: the
        // range keeps its old start and no request goes out.
        emit picker()->cancelled();
        QTRY_VERIFY(!picker());
        QCOMPARE(page->rangeStart(), QDateTime(today, QTime(0, 0)));
        QCOMPARE(fx->server.requests().size(), 0);

        spawnGuarded(page->pickStoreReportRange());
        QTRY_VERIFY(picker());
        emit picker()->confirmed(QDate(2024, 5, 1));
        QTRY_VERIFY(picker() && picker()->state().minDate() == QDate(2024, 5, 1));
        // The chosen start, May 1, lies before the current end, May 2, so the end dialog keeps the
        // current end selected instead of jumping to the start.
        QCOMPARE(picker()->state().selectedDate(), today);
        emit picker()->confirmed(QDate(2024, 5, 3));
        // One reload follows the second confirmation. The start date is sent from its midnight and
        // the end date up to 23:59:59, so both chosen days are included.
        QTRY_COMPARE(fx->server.count(QStringLiteral("/admin/reports/summary")), 1);
        const RecordedRequest request = fx->server.requests().first();
        QCOMPARE(request.queryValue(QStringLiteral("stime")), QStringLiteral("2024-05-01 00:00:00"));
        QCOMPARE(request.queryValue(QStringLiteral("etime")), QStringLiteral("2024-05-03 23:59:59"));
    }

    void returnToTheManagementTabReloadsOnce()
    {
        StoreReportPage *page = storePage();
        QTRY_COMPARE(fx->server.count(QStringLiteral("/admin/reports/summary")), 1);
        // The first load must be over before the tab changes, so that the later counts don't
        // depend on its timing.
        QTRY_VERIFY(!page->summaryLoading());
        // Of these four calls, two arrive at manage from a different value, one of them an empty
        // one. Leaving manage and staying on it cause nothing. With the initial load that makes 1
        // + 2 = 3 requests, and one console line for each reload.
        page->onStoreReportPageShown(QStringLiteral("manage"), QStringLiteral("intake"));
        page->onStoreReportPageShown(QStringLiteral("intake"), QStringLiteral("manage"));
        page->onStoreReportPageShown(QStringLiteral("manage"), QStringLiteral("manage"));
        page->onStoreReportPageShown(QString(), QStringLiteral("manage"));
        QTRY_COMPARE(fx->server.count(QStringLiteral("/admin/reports/summary")), 3);
        QCOMPARE(console.count(QStringLiteral("0xREPORT_REFRESH: 检测到切换至管理页面，自动刷新报表")), 2);
    }

    void failureReplacesTilesUntilTheNextSuccess()
    {
        StoreReportPage *page = storePage();
        QTRY_VERIFY(page->reportSummary().has_value());
        // Applies to the next summary request only, so the retry further down gets the default
        // answer again.
        fx->server.answerNext(QStringLiteral("/admin/reports/summary"), FakeResponse::error(403, "FORBIDDEN", "无权查看报表"));
        AdminFixture::click(page, QStringLiteral("storeReportRefresh"));
        QTRY_COMPARE(page->summaryFailure(), std::optional<QString>(QStringLiteral("请求失败: 无权查看报表")));
        QCOMPARE(fx->toast(), QStringLiteral("报表获取失败"));
        // The failure takes the place of the tiles: the error label is visible and the figures
        // loaded earlier are hidden, not left standing as if they were current.
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("storeReportError"))->isVisible());
        QVERIFY(!page->findChild<StoreReportTile *>(QStringLiteral("reportTile_charge_total"))->isVisible());
        AdminFixture::click(page, QStringLiteral("storeReportRetry"));
        // Waits for the load to end as well as for the failure to go, since the tiles are checked
        // straight afterwards.
        QTRY_VERIFY(!page->summaryFailure() && !page->summaryLoading());
        QVERIFY(page->findChild<StoreReportTile *>(QStringLiteral("reportTile_charge_total"))->isVisible());
    }

    // An older range's answer that comes late must not sit under the newer range's header.
    void supersededAnswersAreDropped()
    {
        StoreReportPage *page = storePage();
        QTRY_VERIFY(page->reportSummary().has_value());
        // The answer depends on the requested start: the old range gets 111 after 400 ms, any
        // other range gets 222 without delay, so the answers come back in the reverse order of the
        // requests.
        fx->server.on("GET", QStringLiteral("/admin/reports/summary"), [](const RecordedRequest &request) {
            const bool older = request.queryValue(QStringLiteral("stime")).startsWith(QLatin1String("2024-05-02"));
            return older ? FakeResponse::data(summaryWith(111)).after(400) : FakeResponse::data(summaryWith(222));
        });
        spawnGuarded(page->loadStoreReport());
        // The old request must have reached the server before the range changes; otherwise there
        // would be no late answer to drop. The count is the initial load plus this one.
        QTRY_COMPARE(fx->server.count(QStringLiteral("/admin/reports/summary")), 2);
        page->setStoreReportRange(QDate(2024, 4, 1), QDate(2024, 4, 30));
        spawnGuarded(page->loadStoreReport());
        QTRY_COMPARE(tileValues(page).first(), QStringLiteral("收款=222.00"));
        // The tile already shows 222 here, which alone proves nothing about the older answer. Only
        // after the drain has the 111 had its chance to overwrite it.
        drainAnswers(400);
        QCOMPARE(tileValues(page).first(), QStringLiteral("收款=222.00"));
        QVERIFY(!page->summaryLoading());
        QCOMPARE(AdminFixture::button(page, QStringLiteral("storeReportRange"))->text(), QStringLiteral("▦ 2024-04-01 至 2024-04-30 ▾"));
    }

    void aTileOpensItsDetail()
    {
        QStringList opened;
        StoreReportPage::Options options;
        // A given openDetail receives the click's data in place of the page opening the detail
        // itself, as theDetailOpensOverTheReportAndClosesWithBack shows without it. The dates are
        // recorded as ISO text to compare them in one list.
        options.openDetail = [&](QString type, QString label, QDateTime start, QDateTime end) {
            opened << type << label << start.toString(Qt::ISODate) << end.toString(Qt::ISODate);
        };
        StoreReportPage *page = storePage(options);
        QTRY_VERIFY(page->reportSummary().has_value());
        auto *tile = page->findChild<StoreReportTile *>(QStringLiteral("reportTile_credit_sales"));
        QTest::mouseClick(tile, Qt::LeftButton);
        QCOMPARE(opened, (QStringList{"credit_sales", "赊账洗衣", "2024-05-02T00:00:00", "2024-05-02T23:59:59"}));
        // Selection is exclusive: the clicked tile takes the highlight from the charge tile.
        QVERIFY(tile->highlighted());
        QVERIFY(!page->findChild<StoreReportTile *>(QStringLiteral("reportTile_charge_total"))->highlighted());
        QCOMPARE(page->selectedMetric(), QStringLiteral("credit_sales"));
    }

    void theDetailOpensOverTheReportAndClosesWithBack()
    {
        fx->server.on("GET", QStringLiteral("/admin/reports/pending"), FakeResponse::data(Json{{"lines", Json::array({{{"order_number", "P9"}}})}}));
        StoreReportPage *page = storePage();
        QTRY_VERIFY(page->reportSummary().has_value());
        Overlay *pages = Overlay::of(page);
        QTest::mouseClick(page->findChild<StoreReportTile *>(QStringLiteral("reportTile_pending_total")), Qt::LeftButton);
        // The detail page is put on the overlay that belongs to the report, so the test looks for
        // it there and not through the fixture.
        QTRY_VERIFY(qobject_cast<ReportDetailPage *>(pages->topPage()));
        auto *detail = qobject_cast<ReportDetailPage *>(pages->topPage());
        QCOMPARE(detail->reportType(), QStringLiteral("pending_total"));
        QCOMPARE(detail->findChild<QLabel *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("待清洗数量明细"));
        QTRY_COMPARE(detail->records().size(), size_t(1));
        // The report's range travels with the click and reaches the detail request unchanged.
        QCOMPARE(fx->server.requestsTo(QStringLiteral("/admin/reports/pending")).first().queryValue(QStringLiteral("stime")),
                 QStringLiteral("2024-05-02 00:00:00"));
        AdminFixture::click(detail, QStringLiteral("detailBack"));
        // Zero pages means that the report itself isn't counted among the overlay's pages; it lies
        // beneath them.
        QTRY_COMPARE(pages->pageCount(), 0);
        QCOMPARE(fx->server.count(QStringLiteral("/admin/reports/summary")), 1); // not reloaded on return
    }

    void closedPagesTakeNoAnswer()
    {
        // The 200 ms delay leaves time to delete each page while its request is still unanswered.
        fx->server.on("GET", QStringLiteral("/admin/reports/summary"), FakeResponse::data(summaryWith(1)).after(200));
        fx->server.on("GET", QStringLiteral("/admin/reports/collect"), FakeResponse::data(Json{{"lines", collectRecords(3, 0)}}).after(200));
        StoreReportPage *page = storePage();
        // Deleting earlier could remove the page before it had sent anything, and then no answer
        // would be outstanding.
        QTRY_COMPARE(fx->server.count(QStringLiteral("/admin/reports/summary")), 1);
        delete page;
        ReportDetailPage *detail = detailPage(QStringLiteral("collect_total"));
        QTRY_COMPARE(fx->server.count(QStringLiteral("/admin/reports/collect")), 1);
        delete detail;
        // Lets both delayed answers arrive after their pages are gone. They must not reach the
        // deleted objects or raise a toast.
        drainAnswers(200);
        QVERIFY(fx->toast().isEmpty());
    }

    void detailPagesByTwenty()
    {
        fx->server.on("GET", QStringLiteral("/admin/reports/collect"), [](const RecordedRequest &request) {
            const int page = request.queryValue(QStringLiteral("page")).toInt();
            // Page 1 holds NO0 to NO19 and page 2, from offset 20, holds NO20 to NO38, which makes
            // the announced total of 39.
            return FakeResponse::data(Json{{"lines", collectRecords(page == 1 ? 20 : 19, (page - 1) * 20)}, {"total", 39}});
        });
        ReportDetailPage *page = detailPage(QStringLiteral("collect_total"));
        QTRY_COMPARE(page->records().size(), size_t(20));
        QCOMPARE(page->nextPage(), 2);
        QVERIFY(page->hasMore());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("detailCount"))->text(), QStringLiteral("共 39 条记录"));
        QCOMPARE(page->table()->model()->rowCount(), 21); // the last is the progress row
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("收衣数明细"));
        fx->screenshot(page, QStringLiteral("report_detail_collect"));

        QScrollBar *bar = page->table()->list()->verticalScrollBar();
        // The scroll range is zero until the list has been laid out, and setting the bar to a
        // maximum of zero would change nothing. The second condition ends the wait if the
        // remaining rows have already been loaded.
        QTRY_VERIFY(bar->maximum() > 0 || page->records().size() == 39);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(page->records().size(), size_t(39));
        QVERIFY(!page->hasMore());
        // With nothing more to load the progress row disappears, so the row count equals the
        // record count.
        QCOMPARE(page->table()->model()->rowCount(), 39);
        const auto requests = fx->server.requestsTo(QStringLiteral("/admin/reports/collect"));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].queryValue(QStringLiteral("page")), QStringLiteral("2"));
        QCOMPARE(requests[1].queryValue(QStringLiteral("page_size")), QStringLiteral("20"));
        // Paging has ended for good.
        page->onTableScrolled(bar->maximum(), bar->maximum());
        QCOMPARE(fx->server.count(QStringLiteral("/admin/reports/collect")), 2);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("detailCount"))->text(), QStringLiteral("共 39 条记录"));
    }

    void aFailedFirstPageOffersARetry()
    {
        fx->server.on("GET", QStringLiteral("/admin/reports/charge"),
                      FakeResponse::data(Json{{"lines", Json::array({{{"funds", 10}}})}, {"walkin_total", 5}}));
        // Fails one request only; the retry then falls through to the answer registered above.
        fx->server.failNext(QStringLiteral("/admin/reports/charge"), 500);
        ReportDetailPage *page = detailPage(QStringLiteral("charge_total"));
        QTRY_VERIFY(page->firstPageFailure().has_value());
        QVERIFY(page->firstPageFailure()->startsWith(QStringLiteral("明细加载失败: ")));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("detailFailure"))->isVisible());
        // A failed load must not look like a report without records, so the empty text stays
        // hidden.
        QVERIFY(!page->findChild<QLabel *>(QStringLiteral("detailEmpty"))->isVisible());
        // Only the prefix is compared, because the error's own text follows it.
        QVERIFY(std::any_of(console.begin(), console.end(), [](const QString &l) { return l.startsWith(QLatin1String("0xREPORT_DETAILS_ERROR: ")); }));
        AdminFixture::click(page, QStringLiteral("detailRetry"));
        QTRY_COMPARE(page->records().size(), size_t(1));
        QVERIFY(!page->firstPageFailure());
        QCOMPARE(page->totals().walkinTotal, std::optional<double>(5));
        // The answer carries no total, so the single record is what ends paging here.
        QVERIFY(!page->hasMore());
    }

    void anEmptyAnswerShowsTheEmptyText()
    {
        fx->server.on("GET", QStringLiteral("/admin/reports/pickup"), FakeResponse::data(Json{{"list", Json::array()}}));
        ReportDetailPage *page = detailPage(QStringLiteral("pickup_total"));
        // An empty first page ends both the load and the paging, and the empty text may appear
        // only after that.
        QTRY_VERIFY(!page->loadingFirstPage() && !page->hasMore());
        QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("detailEmpty"))->isVisible());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("detailCount"))->text(), QStringLiteral("共 0 条记录"));
    }

    void aFailedFurtherPageAsksForTheSamePageAgain()
    {
        fx->server.on("GET", QStringLiteral("/admin/reports/collect"), [](const RecordedRequest &request) {
            const int page = request.queryValue(QStringLiteral("page")).toInt();
            // Without a total the page has to judge by the rows it gets: a full 20 leaves more to
            // load. Page 1 starts at NO100 and page 2 adds NO200 and NO201, giving 22 records.
            return FakeResponse::data(Json{{"lines", collectRecords(page == 1 ? 20 : 2, page * 100)}});
        });
        ReportDetailPage *page = detailPage(QStringLiteral("collect_total"));
        QTRY_COMPARE(page->records().size(), size_t(20));
        QTRY_VERIFY(!page->loadingMore());
        fx->server.failNext(QStringLiteral("/admin/reports/collect"), 500);
        const int before = fx->server.count(QStringLiteral("/admin/reports/collect"));
        // Calls the scroll handler directly with the position equal to the maximum, meaning the
        // bottom, so the test doesn't depend on the real height of the list.
        page->onTableScrolled(1000, 1000);
        QTRY_COMPARE(fx->server.count(QStringLiteral("/admin/reports/collect")), before + 1);
        QTRY_VERIFY(!page->loadingMore());
        // The page number moves on only after a success. If the failure advanced it, the next
        // scroll would skip the records of page 2.
        QCOMPARE(page->nextPage(), 2);
        page->onTableScrolled(1000, 1000);
        QTRY_COMPARE(page->records().size(), size_t(22));
        const auto requests = fx->server.requestsTo(QStringLiteral("/admin/reports/collect"));
        QCOMPARE(requests.last().queryValue(QStringLiteral("page")), QStringLiteral("2"));
        // The last two requests both ask for page 2: the failed one and its repetition.
        QCOMPARE(requests[requests.size() - 2].queryValue(QStringLiteral("page")), QStringLiteral("2"));
    }

    void unknownTypeFailsWithoutARequest()
    {
        ReportDetailPage *page = detailPage(QStringLiteral("credit_sales_total"));
        QTRY_VERIFY(page->firstPageFailure().has_value());
        // The type is rejected before anything is sent, and the message goes through the same
        // failure text as a server error, with the same prefix.
        QCOMPARE(*page->firstPageFailure(), QStringLiteral("明细加载失败: 未知报表类型: credit_sales_total"));
        QCOMPARE(fx->server.requests().size(), 0);
    }

    void textSizeIsRemembered()
    {
        fx->server.on("GET", QStringLiteral("/admin/reports/sales"), FakeResponse::data(Json{{"lines", Json::array()}}));
        // 1.15 is close to 15/13, about 1.1538, but is not one of the offered sizes. It is not
        // rounded to the nearest one; the page falls back to 1.0 and marks 小.
        KVStore::instance().setDouble(QString::fromLatin1(kReportDetailFontScaleKey), 1.15);
        ReportDetailPage *page = detailPage(QStringLiteral("sales_total"));
        QCOMPARE(page->fontScale(), 1.0);
        QVERIFY(AdminFixture::button(page, QStringLiteral("detailScale_小"))->property("selected").toBool());
        delete page;

        // This is 15/13 written out as a stored decimal, and it is recognised as the 中 size. The
        // page reads the store when it is created, so a new page is needed to see the value.
        KVStore::instance().setDouble(QString::fromLatin1(kReportDetailFontScaleKey), 1.1538461538461537);
        page = detailPage(QStringLiteral("sales_total"));
        QCOMPARE(page->fontScale(), 15.0 / 13.0);
        QVERIFY(AdminFixture::button(page, QStringLiteral("detailScale_中"))->property("selected").toBool());
        AdminFixture::click(page, QStringLiteral("detailScale_大"));
        QCOMPARE(page->fontScale(), 19.0 / 13.0);
        // The click saves the size at once, so the next detail page would start with it.
        QCOMPARE(KVStore::instance().getDouble(QString::fromLatin1(kReportDetailFontScaleKey)), std::optional<double>(19.0 / 13.0));
        QVERIFY(!AdminFixture::button(page, QStringLiteral("detailScale_中"))->property("selected").toBool());
    }

    void crossMonthChipOpensItsList()
    {
        // The figures fit together: 1280 received less the 51.2 refunded across months gives
        // 1228.8 written off. The adjustment's amount is sent as text, and the page must still
        // show it as -51.20.
        const Json answer{{"lines", collectRecords(1, 0)},
                          {"payment_totals", Json::array({{{"payment_type", "余额"}, {"total", 860}}, {{"payment_type", "退款"}, {"total", -20}}})},
                          {"writeoff_total", 1228.8}, {"sales_total", 1280},
                          {"writeoff_adjustments", Json::array({{{"order_number", "NO9"}, {"order_created_at", "2024-04-28"},
                                                                 {"refund_at", "2024-05-02"}, {"amount", "-51.2"}}})}};
        fx->server.on("GET", QStringLiteral("/admin/reports/sales"), FakeResponse::data(answer));
        ReportDetailPage *page = detailPage(QStringLiteral("sales_total"), QStringLiteral("洗衣核销"));
        QTRY_COMPARE(page->records().size(), size_t(1));
        QStringList chips;
        QLabel *crossMonth = nullptr;
        // The chips share one object name, so they are told apart by their plainText property, and
        // the cross-month chip by the start of that text.
        for (QLabel *chip : page->findChildren<QLabel *>(QStringLiteral("detailChip"))) {
            chips << chip->property("plainText").toString();
            if (chips.last().startsWith(QStringLiteral("跨月")))
                crossMonth = chip;
        }
        // If the cross-month chip were missing, this comparison would fail and leave the test
        // before the null pointer is clicked.
        QCOMPARE(chips, (QStringList{"余额: 860.00", "退款: -20.00", "核销合计: 1228.80", "订单实收: 1280.00", "跨月退款冲减: -51.20 详情"}));
        fx->screenshot(page, QStringLiteral("report_detail_sales"));
        QTest::mouseClick(crossMonth, Qt::LeftButton);
        // Checks the dialog's name as well, so that another dialog on top can't pass for the list.
        QTRY_VERIFY(fx->topDialog() && fx->topDialog()->objectName() == QLatin1String("crossMonthDialog"));
        QCOMPARE(fx->topDialog()->findChild<QLabel *>(QStringLiteral("crossMonthLine"))->text(),
                 QStringLiteral("NO9  下单 2024-04-28  退款 2024-05-02  -51.20"));
        AdminFixture::click(fx->topDialog(), QStringLiteral("crossMonthClose"));
        QTRY_VERIFY(!fx->topDialog());
    }
};

// Provides main with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestReportPages)
#include "test_report_pages.moc"
