// The redemption records dialog over the fake server: what its requests carry (the given
// coupon, the chip, clearing), the cells of the records, paging over 41 records, the failure
// and shape errors with their retry, and a close while a load is on its way.
#include "tests/admin/admin_fixture.h"

#include "coupons/coupon_uses_view.h"

#include "coupons/coupon_table.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/loose_values.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "tests/core/run_task.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

// 41 records, served a page of 20 at a time as the query asks.
Json recordNumber(int i)
{
    // The loop in pageOf41() passes i + 1, so the served list runs from C1 with order O1 to C41
    // with order O41. Only these two fields differ between records.
    return Json{{"coupon_code", "C" + std::to_string(i)}, {"coupon_name", "券"}, {"scene", "order"},
                {"status", "redeemed"}, {"amount", 5}, {"order_id", "O" + std::to_string(i)},
                {"operator_name", "店长"}, {"finished_at", "2024-03-05 09:07:00"}};
}

// Answers from the page number alone: page 1 covers indexes 0 to 19, page 2 covers 20 to 39, and
// page 3 starts at 40 and stops at the 41 limit with a single record. A page past the end gives an
// empty list. The page size of 20 is fixed here and not read from the query.
fake::FakeResponse pageOf41(const fake::RecordedRequest &request)
{
    // toInt() gives 0 for a missing or unreadable page, and the max() turns that into page 1.
    const int page = std::max(1, request.queryValue(QStringLiteral("page")).toInt());
    Json items = Json::array();
    for (int i = (page - 1) * 20; i < std::min(41, page * 20); ++i)
        items.push_back(recordNumber(i + 1));
    // The total stays 41 on each page, since the dialog's page count has to come from it and not
    // from the records received.
    return fake::FakeResponse::data(Json{{"items", items}, {"total", 41}, {"page", page}});
}

// Flattens a row to its texts so a whole row compares at once. std::get throws if a cell holds
// another alternative, so this also requires that the row is made of text cells.
QStringList cellTexts(const CouponTableRow &row)
{
    QStringList out;
    for (const auto &c : row.cells)
        out << std::get<CouponTableCell>(c).text;
    return out;
}

} // namespace

// Needed before std::optional<QString> can be a data column for addColumn() and QFETCH. It has to
// stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class CouponUsesViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AdminFixture> f;

    CouponDialogEnv env() { return CouponDialogEnv{f->env.client, {}}; }

    // Opens the dialog and waits for its first load.
    CouponUsesView *open(std::optional<QString> id = std::nullopt, std::optional<QString> code = std::nullopt,
                         const ElderModeNotifier *elder = nullptr)
    {
        // The notifier is set on a copy, and tests that pass none leave a null pointer there.
        CouponDialogEnv given = env();
        given.elder = elder;
        spawnGuarded(openCouponUsesView(f->window.get(), given, std::move(id), std::move(code)));
        // The dialog is looked up as soon as spawnGuarded() returns, so it has to be on top by
        // then. The result is null both when no such dialog is there and when its first load does
        // not finish in time.
        auto *view = qobject_cast<CouponUsesView *>(f->topDialog());
        if (view) {
            // The spy is attached after the dialog opened, so this relies on the load finishing
            // later, from the event loop. A signal emitted during opening would be missed and the
            // wait would time out.
            QSignalSpy loaded(view, &CouponUsesView::loadFinished);
            if (!loaded.wait())
                return nullptr;
        }
        return view;
    }
    // Clicks a button of the dialog and waits for the load it starts.
    static bool clickAndLoad(CouponUsesView *view, const char *button)
    {
        // A new spy for each click keeps earlier loads from counting. wait() looks only for
        // signals arriving after it starts, so a click that starts no load returns false after the
        // timeout.
        QSignalSpy loaded(view, &CouponUsesView::loadFinished);
        AdminFixture::click(view, QString::fromLatin1(button));
        return loaded.wait();
    }
    // Decodes fully, so 张三 compares as plain text. An absent key and an empty value both give an
    // empty string; tests that care about the difference ask hasQueryItem() as well.
    static QString sent(const fake::RecordedRequest &request, const char *key)
    {
        return request.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }
    // Needs at least one recorded request, which open() provides by waiting for the first load.
    fake::RecordedRequest last() const { return f->server.requestsTo(QStringLiteral("/coupons/uses")).last(); }
    // Finds the field by object name at each call, so it keeps working after the dialog has
    // rebuilt its controls. The name must exist, as the result is used unchecked.
    QString field(CouponUsesView *view, const char *name) const
    {
        return view->findChild<PosTextField *>(QString::fromLatin1(name))->text();
    }

private slots:
    // Qt Test runs this before each test function and each data row, so request counts start from
    // zero and no queued answer carries over.
    void init()
    {
        f = std::make_unique<AdminFixture>();
        f->server.on("GET", QStringLiteral("/coupons/uses"), &pageOf41);
    }
    // Runs after a failed check too, so the window and server go away even when a test returned
    // early.
    void cleanup() { f.reset(); }

    void firstRequest_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("sentId");
        QTest::addColumn<QString>("sentCode");
        QTest::newRow("from a coupon row") << std::optional<QString>("42") << std::optional<QString>("A8K2") << "42" << "A8K2";
        QTest::newRow("from the list") << std::optional<QString>() << std::optional<QString>() << "" << "";
        // A dash is what the table shows for a missing value, so one handed over as a filter has
        // to count as no filter.
        QTest::newRow("dashes") << std::optional<QString>("-") << std::optional<QString>("-") << "" << "";
    }
    void firstRequest()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, sentId);
        QFETCH(QString, sentCode);
        CouponUsesView *view = open(id, code);
        QVERIFY(view);
        QCOMPARE(f->server.count(QStringLiteral("/coupons/uses")), 1);
        const fake::RecordedRequest req = last();
        const QUrlQuery &q = req.query;
        // An empty filter must be left out of the query altogether, not sent as a key with no
        // value.
        QCOMPARE(q.hasQueryItem("coupon_id"), !sentId.isEmpty());
        QCOMPARE(q.hasQueryItem("code"), !sentCode.isEmpty());
        QCOMPARE(sent(req, "coupon_id"), sentId);
        QCOMPARE(sent(req, "code"), sentCode);
        QCOMPARE(sent(req, "page"), QStringLiteral("1"));
        QCOMPARE(sent(req, "page_size"), QStringLiteral("20"));
        QVERIFY(!q.hasQueryItem("include_legacy"));
        QCOMPARE(field(view, "couponUsesCouponId"), sentId);
        QCOMPARE(field(view, "couponUsesCode"), sentCode);
    }

    void filtersChipAndClearing()
    {
        CouponUsesView *view = open(QStringLiteral("42"), QStringLiteral("A8K2"));
        AdminFixture::type(view, "couponUsesKeyword", " 张三 ");
        AdminFixture::type(view, "couponUsesStart", "2024-03-01 00:00:00");
        // Moving to page 2 first gives the page check after the chip its meaning: a reload that
        // kept the page would send 2.
        QVERIFY(clickAndLoad(view, "couponUsesNext"));
        QCOMPARE(view->page(), 2);
        // The chip reloads at once, from page 1, with the typed filters trimmed.
        QVERIFY(clickAndLoad(view, "couponUsesLegacy"));
        fake::RecordedRequest req = last();
        QCOMPARE(sent(req, "include_legacy"), QStringLiteral("true"));
        QCOMPARE(sent(req, "page"), QStringLiteral("1"));
        QCOMPARE(sent(req, "keyword"), QStringLiteral("张三"));
        QCOMPARE(sent(req, "stime"), QStringLiteral("2024-03-01 00:00:00"));
        QCOMPARE(sent(req, "coupon_id"), QStringLiteral("42"));
        QVERIFY(clickAndLoad(view, "couponUsesLegacy"));
        // Switched off, the chip drops the parameter instead of sending "false".
        QVERIFY(!last().query.hasQueryItem("include_legacy"));

        // The chip goes on again so that clearing has it to reset along with the text fields.
        QVERIFY(clickAndLoad(view, "couponUsesLegacy"));
        const int before = f->server.count(QStringLiteral("/coupons/uses"));
        QVERIFY(clickAndLoad(view, "couponUsesClear"));
        // Clearing resets several fields and the chip, yet by the end of the load it has sent one
        // request, not one for each reset.
        QCOMPARE(f->server.count(QStringLiteral("/coupons/uses")), before + 1);
        req = last();
        // The key is the failure message, so a failing run names the filter that was still sent.
        for (const char *key : {"coupon_id", "code", "keyword", "stime", "etime", "include_legacy"})
            QVERIFY2(!req.query.hasQueryItem(QString::fromLatin1(key)), key);
        QCOMPARE(field(view, "couponUsesCouponId"), QString());
        QCOMPARE(field(view, "couponUsesKeyword"), QString());
        QVERIFY(!view->includeLegacy());

        // "查询" takes what is typed now, from page 1.
        AdminFixture::type(view, "couponUsesEnd", "2024-04-01");
        QVERIFY(clickAndLoad(view, "couponUsesQuery"));
        // The date goes out as typed, with no time of day added.
        QCOMPARE(sent(last(), "etime"), QStringLiteral("2024-04-01"));
    }

    void cells_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("green");
        // The expected times come from the shared formatter, so the rows test which of the two
        // times is picked and not how it is written.
        const QString finishTime = formatCouponTime(Json("2024-03-05T09:07:00"));
        const QString reserveTime = formatCouponTime(Json("2024-03-04T18:30:00"));
        // Besides the time, this row covers the trimmed name, a numeric order id turned into text
        // and the one status that gets a colour.
        QTest::newRow("finished wins")
            << R"({"coupon_code":"A8K2","coupon_name":" 春季券 ","scene":"card","status":"redeemed","amount":12.5,
                   "order_id":9001,"operator_name":"王店长","finished_at":"2024-03-05T09:07:00","reserved_at":"2024-03-04T18:30:00"})"
            << QStringList{finishTime, "A8K2", "春季券", "开卡", "已核销", "¥12.5", "9001", "王店长"} << true;
        // A null finish time falls back to the reserve time, and a missing amount keeps the
        // currency sign before the dash.
        QTest::newRow("reserved only")
            << R"({"status":"reserved","finished_at":null,"reserved_at":"2024-03-04T18:30:00","scene":"order"})"
            << QStringList{reserveTime, "-", "-", "订单", "预占中", "¥-", "-", "-"} << false;
        // An amount sent as the string "3" reads like a number, and a missing scene shows as an
        // order.
        QTest::newRow("no times, no scene") << R"({"status":"released","amount":"3"})"
                                            << QStringList{"-", "-", "-", "订单", "已释放", "¥3", "-", "-"} << false;
        // Zero is a real amount: it shows as ¥0, not as the dash of a missing one.
        QTest::newRow("expired") << R"({"status":"expired","amount":0})"
                                 << QStringList{"-", "-", "-", "订单", "已过期", "¥0", "-", "-"} << false;
        // A status without a label is shown as received, while an unlisted scene falls back to the
        // order label.
        QTest::newRow("unknown status") << R"({"status":"冻结中","scene":"gift"})"
                                        << QStringList{"-", "-", "-", "订单", "冻结中", "¥-", "-", "-"} << false;
        QTest::newRow("no status") << "{}" << QStringList{"-", "-", "-", "订单", "-", "¥-", "-", "-"} << false;
    }
    void cells()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, texts);
        QFETCH(bool, green);
        const CouponTableRow row = couponUseRow(Json::parse(record.toStdString()));
        QCOMPARE(cellTexts(row), texts);
        const auto &status = std::get<CouponTableCell>(row.cells[4]);
        // Cell 4 is the status column. This checks that a colour is set only for redeemed records,
        // not which colour it is.
        QCOMPARE(status.colour.has_value(), green);
        QCOMPARE(cellTexts(couponUseHeaderRow()),
                 (QStringList{"时间", "优惠码", "名称", "场景", "状态", "金额", "订单", "操作员"}));
    }

    void paging()
    {
        CouponUsesView *view = open();
        auto pagingText = [view] { return view->findChild<QLabel *>(QStringLiteral("couponUsesPaging"))->text(); };
        QCOMPARE(view->findChild<CouponTable *>()->rowCount(), 20);
        // 41 records at 20 a page make two full pages and a third with one record, hence 1/3.
        QCOMPARE(pagingText(), QStringLiteral("共 41 条，第 1/3 页"));
        QVERIFY(!AdminFixture::button(view, "couponUsesPrev")->isEnabled());
        QVERIFY(AdminFixture::button(view, "couponUsesNext")->isEnabled());
        f->screenshot(f->window.get(), QStringLiteral("coupon_uses_view"));
        QVERIFY(clickAndLoad(view, "couponUsesNext"));
        QCOMPARE(sent(last(), "page"), QStringLiteral("2"));
        QVERIFY(clickAndLoad(view, "couponUsesNext"));
        QCOMPARE(pagingText(), QStringLiteral("共 41 条，第 3/3 页"));
        QCOMPARE(view->findChild<CouponTable *>()->rowCount(), 1);
        QVERIFY(!AdminFixture::button(view, "couponUsesNext")->isEnabled());
        QVERIFY(clickAndLoad(view, "couponUsesPrev"));
        QCOMPARE(pagingText(), QStringLiteral("共 41 条，第 2/3 页"));

        // Without "total" the records received are the total: one page only.
        Json twenty = Json::array();
        for (int i = 0; i < 20; ++i)
            twenty.push_back(recordNumber(i));
        // The queued answer serves one request only; later ones go back to pageOf41().
        f->server.answerNext(QStringLiteral("/coupons/uses"), fake::FakeResponse::data(Json{{"items", twenty}}));
        QVERIFY(clickAndLoad(view, "couponUsesQuery"));
        QCOMPARE(pagingText(), QStringLiteral("共 20 条，第 1/1 页"));
        // A full page of 20 does not by itself hint at more records, so the next button stays off.
        QVERIFY(!AdminFixture::button(view, "couponUsesNext")->isEnabled());
    }

    void failures()
    {
        // Queued before the dialog opens, so its very first load is the one that fails. open()
        // still returns the view because loadFinished is emitted for failed loads too.
        f->server.answerNext(QStringLiteral("/coupons/uses"), fake::FakeResponse::error(500, "INTERNAL", "db down"));
        CouponUsesView *view = open();
        QCOMPARE(view->error().value_or(QString()),
                 QStringLiteral("加载使用记录失败: ") + errorText(ApiError(QStringLiteral("INTERNAL"), QStringLiteral("db down"), 500)));
        // Polled, since the label may be drawn after the load has reported its end.
        QTRY_VERIFY(AdminFixture::labels(view).contains(*view->error()));
        QVERIFY(!view->findChild<CouponTable *>());
        // The failure was used up by the first load, so the retry gets the normal first page.
        QVERIFY(clickAndLoad(view, "couponUsesRetry"));
        QVERIFY(!view->error());
        QCOMPARE(view->total(), 41);

        // An "items" that is no list is a failed load that empties the table.
        f->server.answerNext(QStringLiteral("/coupons/uses"), fake::FakeResponse::data(Json{{"items", "x"}, {"total", 5}}));
        QVERIFY(clickAndLoad(view, "couponUsesQuery"));
        QCOMPARE(view->error().value_or(QString()), QStringLiteral("加载使用记录失败"));
        // The total of 5 in the malformed answer is dropped together with its records.
        QCOMPARE(view->total(), 0);
        QVERIFY(view->items().empty());

        // An empty list is a valid answer: the retry succeeds and shows the empty notice instead
        // of an error.
        f->server.answerNext(QStringLiteral("/coupons/uses"), fake::FakeResponse::data(Json{{"items", Json::array()}}));
        QVERIFY(clickAndLoad(view, "couponUsesRetry"));
        QTRY_VERIFY(AdminFixture::labels(view).contains(QStringLiteral("暂无核销记录")));
    }

    // A switch of the large-print mode redraws the open dialog over the same filters, page and
    // records without asking again; the wrapped filter bar keeps clear of the table below it.
    void largePrintSwitchRedrawsInPlace()
    {
        ElderModeNotifier elder;
        CouponUsesView *view = open(QStringLiteral("42"), std::nullopt, &elder);
        QVERIFY(view);
        AdminFixture::type(view, "couponUsesKeyword", "张三");
        QVERIFY(clickAndLoad(view, "couponUsesLegacy"));
        // Has to follow the chip, whose reload goes back to page 1.
        QVERIFY(clickAndLoad(view, "couponUsesNext"));
        // Gives the height and font size of the second row widget, or a pair of zeros while fewer
        // than two rows exist, so it can be polled during a rebuild.
        auto rowLook = [view] {
            auto *table = view->findChild<CouponTable *>();
            const auto rows = table ? table->widget()->findChildren<CouponTableRowWidget *>() : QList<CouponTableRowWidget *>();
            return rows.size() < 2 ? std::pair(0, 0) : std::pair(rows.at(1)->height(), rows.at(1)->cell(0)->font().pixelSize());
        };
        const auto normal = rowLook();
        const int requests = f->server.count(QStringLiteral("/coupons/uses"));

        elder.setValue(true);
        // The taller row is the sign that the redraw has happened. The unpolled checks below
        // depend on this wait.
        QTRY_VERIFY(rowLook().first > normal.first);
        QVERIFY(rowLook().second >= 18);
        QCOMPARE(f->server.count(QStringLiteral("/coupons/uses")), requests);
        QCOMPARE(view->page(), 2);
        QCOMPARE(view->findChild<CouponTable *>()->rowCount(), 20);
        QCOMPARE(field(view, "couponUsesKeyword"), QStringLiteral("张三"));
        QCOMPARE(field(view, "couponUsesCouponId"), QStringLiteral("42"));
        QCOMPARE(AdminFixture::button(view, "couponUsesLegacy")->text(), QStringLiteral("✓ 含老券"));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("couponUsesPaging"))->text(), QStringLiteral("共 41 条，第 2/3 页"));

        // Looked up after the switch, because the redraw builds new controls and earlier pointers
        // may be stale.
        auto *bar = view->findChild<QWidget *>(QStringLiteral("couponUsesFilters"));
        auto *table = view->findChild<CouponTable *>();
        // Geometry means nothing until the layout has run, so wait for a real height first.
        QTRY_VERIFY(bar->height() > 0 && table->isVisible());
        // Collects the distinct top edges of the bar's direct children; more than one means that
        // the bar has wrapped.
        QSet<int> lines;
        for (QWidget *item : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            QVERIFY(bar->rect().contains(item->geometry()));
            lines.insert(item->y());
        }
        QVERIFY(lines.size() > 1);
        // Both edges are mapped into the dialog's coordinates before comparing. The bar's height
        // is the first y below it, so a table that just touches the bar passes.
        QVERIFY(table->mapTo(view, QPoint(0, 0)).y() >= bar->mapTo(view, QPoint(0, bar->height())).y());
        f->screenshot(f->window.get(), QStringLiteral("coupon_uses_view_large"));

        // The rebuilt controls act: "查询" sends the kept filters.
        QVERIFY(clickAndLoad(view, "couponUsesQuery"));
        QCOMPARE(sent(last(), "keyword"), QStringLiteral("张三"));
        QCOMPARE(sent(last(), "include_legacy"), QStringLiteral("true"));
        elder.setValue(false);
        QTRY_COMPARE(rowLook(), normal);
    }

    void closedBeforeTheAnswer()
    {
        // Delays each answer, the first load's included, so that a later request is still open
        // when the dialog closes.
        f->server.on("GET", QStringLiteral("/coupons/uses"),
                     [](const fake::RecordedRequest &r) { return pageOf41(r).after(300); });
        // A QPointer turns null when the dialog is deleted, which is what the wait below watches
        // for; a plain pointer would dangle.
        QPointer<CouponUsesView> view = open();
        QVERIFY(view);
        // A QCoro task starts running when called, so this second load is under way before the
        // close. The task is kept so that it can be run to its end after the view is gone.
        QCoro::Task<> pending = view->loadCouponUses(false);
        AdminFixture::click(view, "couponUsesClose");
        QTRY_VERIFY(!view);
        QCOMPARE(f->overlay->dialogCount(), 0);
        runTask(std::move(pending)); // ends once its answer arrived, touching nothing
        // The late answer must not be reported to a user who has already left the dialog.
        QVERIFY(f->toast().isEmpty());
    }
};

QTEST_MAIN(CouponUsesViewTest)
#include "test_coupon_uses_view.moc"
