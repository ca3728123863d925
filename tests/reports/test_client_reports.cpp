// The card balance list, the client ranking, a client's flow log and the top customers: their
// reading rules by table, and the pages over the fake server (loads, paging, filters, sorting).
#include "../admin/admin_fixture.h"

#include "core/clock.h"
#include "core/error_handlers.h"
#include "reports/client_report_rules.h"
#include "reports/customer_flow_log_page.h"
#include "reports/member_card_list_page.h"
#include "reports/shop_client_list_page.h"
#include "reports/top_customers_dialog.h"
#include "server/api_error.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/elided_label.h"
#include "ui/lazy_row_list.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>

using fake::FakeResponse;

namespace {

Json parsed(const char *json) { return Json::parse(json); }

// Rows i..i+n of a list, as the server pages them.
Json cardRows(int from, int count)
{
    // Ids and numbers follow the position in the whole list, so the rows of page 2 start at C20.
    // The funds come as text with a thousands comma and the bonus as a plain number, so both forms
    // of an amount pass through the page.
    Json rows = Json::array();
    for (int i = from; i < from + count; ++i)
        rows.push_back({{"id", i}, {"number", "C" + std::to_string(i)}, {"card_name", "金卡"}, {"username", "客户" + std::to_string(i)},
                        {"phone", "1380000" + std::to_string(1000 + i)}, {"discount", 0.85}, {"funds", "1,000.5"}, {"bonus_funds", 20}});
    return rows;
}

// A paged list route: `total` rows of `pageSize`, built by `rows(from, count)`; `withTotal` off
// leaves "total" out.
template <class Rows>
fake::Handler pagedList(const char *key, int total, int pageSize, Rows rows, Json extra = Json::object(), bool withTotal = true)
{
    // Everything is captured by value because the handler runs long after this call has returned.
    // `key` is copied as a pointer only, so callers have to pass a string that outlives the
    // server, such as a literal.
    return [=](const RecordedRequest &request) {
        const int page = request.queryValue(QStringLiteral("page")).toInt();
        // Pages count from 1. With 45 rows of 20, page 3 starts at 40 and gets min(20, 5) = 5
        // rows; page 4 would start at 60, where 45 - 60 is negative and is raised to 0, which
        // gives an empty list rather than a negative count.
        const int from = (page - 1) * pageSize;
        // Each answer starts from a fresh copy of `extra`, so the totals in it are repeated on
        // every page and nothing written for one request shows up in the next.
        Json body = extra;
        body[key] = rows(from, std::max(0, std::min(pageSize, total - from)));
        if (withTotal)
            body["total"] = total;
        return FakeResponse::data(body);
    };
}

// A label that does not exist reads as an empty text instead of a crash. That lets the QTRY macros
// poll for labels the page has yet to build; a wrong name then fails as a mismatch against an
// empty text.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Scrolls to the end until exactly `rows` rows are held. A failure returns from this helper alone,
// so the caller's next lines still run and should check something of their own.
void scrollToEndUntil(PagedListPage *page, int rows)
{
    QScrollBar *bar = page->scrollArea()->verticalScrollBar();
    // The comma expression scrolls again on each poll. The maximum grows as pages land, so a
    // single jump to the end would reach the end of the first page and load at most one more.
    QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), int(page->state().rows.size()) == rows), 15000);
}

} // namespace

// Slots that need a page build their own AdminFixture, so routes, request counts and toasts do not
// carry over from one test to the next. The slots ending in _data feed the rows of the slot with
// the same name; the rule tests near the top call plain functions and need no server.
class TestClientReports : public QObject {
    Q_OBJECT
private slots:
    // Runs before the other slots, and a failure here keeps them from running. The expected times
    // below are written for an offset of 28800 seconds: 08:09:10Z has to read 16:09:10.
    void initTestCase() { QVERIFY2(QDateTime(QDate(2024, 3, 5), QTime(12, 0)).offsetFromUtc() == 8 * 3600, "tests run at UTC+8"); }

    // --- rules -------------------------------------------------------------------------------

    void discountRates_data()
    {
        // The value is JSON source rather than a number, so that one column can also hold a quoted
        // text and null.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        // The same discount arrives in three scales: 85 as a percentage, 8.5 as tenths and 0.85 as
        // a rate. The size of the number decides which is meant, and the three have to give the
        // same text.
        QTest::newRow("percent") << "85" << "8.5折";
        QTest::newRow("tenths") << "8.5" << "8.5折";
        QTest::newRow("rate") << "0.85" << "8.5折";
        QTest::newRow("nine") << "9" << "9折";
        // The edge between two scales: 1 is read as the rate 1.0, the full price, and not as one
        // tenth of it. 10 and 100 mean the same in their own scales, and 250 is held at that upper
        // limit.
        QTest::newRow("one") << "1" << "10折";
        QTest::newRow("ten") << "10" << "10折";
        QTest::newRow("hundred") << "100" << "10折";
        QTest::newRow("beyond") << "250" << "10折";
        QTest::newRow("three decimals") << "0.888" << "8.88折";
        QTest::newRow("text") << "\"8.5\"" << "8.5折";
        // Zero and below are no discount at all and show a dash, as do null and text that holds no
        // number.
        QTest::newRow("zero") << "0" << "-";
        QTest::newRow("negative") << "-3" << "-";
        QTest::newRow("null") << "null" << "-";
        QTest::newRow("no number") << "\"abc\"" << "-";
    }
    void discountRates()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(discountRateText(Json::parse(value.toStdString())), text);
    }

    void discountTotalsGiveChoicesAndSummary()
    {
        // The six entries cover the ways in: a plain rate with a count, a rate in tenths and a
        // count given as text under other keys, a count of zero, a count without a rate, a
        // negative count, and a count that is no number.
        const Json totals = parsed(R"([{"discount": 0.85, "total": 12}, {"discount_rate": "9", "count": "18"},
            {"discount": 0.7, "total": 0}, {"total": 5}, {"discount": 0.6, "qty": -1}, {"discount": 0.5, "num": "x"}])");
        const auto choices = discountChoices(totals);
        // A choice needs both a rate and a count above zero, which leaves the first two entries.
        // The 5 cards without a rate cannot be filtered by and so are not offered.
        QCOMPARE(choices.size(), size_t(2));
        QCOMPARE(choices[0].label, QStringLiteral("8.5折（12张）"));
        QCOMPARE(choices[1].label, QStringLiteral("9折（18张）"));
        // The rate of a choice is normalised: the "9" of the answer becomes 0.9, the form that the
        // card list later sends as its filter.
        QCOMPARE(choices[1].rate, 0.9);
        // The sum is 12 + 18 + 5 = 35. Unlike the choices, the summary does count the cards whose
        // rate is missing, under a name of their own; entries with zero, negative or unreadable
        // counts add nothing.
        QCOMPARE(discountSummaryLine(totals), QStringLiteral("折扣卡：35张（8.5折:12张，9折:18张，未知折扣:5张）"));
        QCOMPARE(discountSummaryLine(Json::array()), QStringLiteral("折扣卡：0张"));
        QCOMPARE(discountSummaryLine(parsed(R"([{"discount": 0.9, "total": 0}])")), QStringLiteral("折扣卡：0张"));
    }

    void cardCellsTakeTheFirstFilledKey()
    {
        // A number made of blanks counts as unfilled and gives way to card_number. A discount of 0
        // does count as filled: it is not replaced by the 0.85 of discount_rate, and its cell
        // shows a dash.
        const Json card = parsed(R"({"number": "  ", "card_number": "C9", "name": "银卡", "client_name": "张三", "mobile": "139",
            "created_at": "2024-03-05T08:09:10Z", "discount": 0, "discount_rate": 0.85, "remain_funds": "1,200.5"})");
        // The time moves from 08:09:10Z to 16:09:10 local, the comma in "1,200.5" is dropped and
        // two decimals are set, and the missing bonus becomes 0.00 instead of a dash.
        QCOMPARE(memberCardCells(card), (QStringList{"C9", "银卡", "张三", "139", "2024-03-05 16:09:10", "-", "1200.50", "0.00"}));
        QCOMPARE(memberCardCells(Json::object()).mid(0, 5), (QStringList{"-", "-", "-", "-", "-"}));
    }

    // Times with a zone are shown in the till's local time (UTC+8 here), those without as written.
    void answerTimesAreLocal_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("flow");
        // Three columns because three formatters read the same value: the client list stops at the
        // minute, while the card and flow lists keep the seconds.
        QTest::newRow("no zone") << "\"2024-03-05 08:09:10\"" << "2024-03-05 08:09:10" << "2024-03-05 08:09" << "2024-03-05 08:09:10";
        QTest::newRow("T, no zone") << "\"2024-03-05T09:07:33\"" << "2024-03-05 09:07:33" << "2024-03-05 09:07" << "2024-03-05 09:07:33";
        QTest::newRow("utc") << "\"2024-03-05T08:09:10Z\"" << "2024-03-05 16:09:10" << "2024-03-05 16:09" << "2024-03-05 16:09:10";
        QTest::newRow("offset") << "\"2024-03-05T08:09:10+08:00\"" << "2024-03-05 08:09:10" << "2024-03-05 08:09" << "2024-03-05 08:09:10";
        // 20:00 UTC plus 8 hours is 04:00 on the following day, so the date has to be taken after
        // the shift and not cut from the text.
        QTest::newRow("late utc is next day") << "\"2024-03-05T20:00:00Z\"" << "2024-03-06 04:00:00" << "2024-03-06 04:00" << "2024-03-06 04:00:00";
        QTest::newRow("date only") << "\"2024-03-05\"" << "2024-03-05 00:00:00" << "2024-03-05 00:00" << "2024-03-05 00:00:00";
        // The formatters differ on text that is no time: the card list shows it as it came, the
        // other two show a dash.
        QTest::newRow("unreadable") << "\"soon\"" << "soon" << "-" << "-";
        QTest::newRow("none") << "null" << "-" << "-" << "-";
    }
    void answerTimesAreLocal()
    {
        QFETCH(QString, value);
        QFETCH(QString, opening);
        QFETCH(QString, client);
        QFETCH(QString, flow);
        const Json v = Json::parse(value.toStdString());
        // This formatter takes an optional, so a JSON null is turned into an empty one first; the
        // other two are given the null itself.
        QCOMPARE(cardOpeningTimeText(v.is_null() ? std::nullopt : std::optional<Json>(v)), opening);
        QCOMPARE(formatClientTime(v), client);
        QCOMPARE(formatCustomerFlowTime(v), flow);
    }

    void sortCyclesDescendingAscendingNone()
    {
        // The cycle for one key is descending, ascending, none. It starts from a default
        // ClientSort, which has no key.
        ClientSort sort;
        sort = toggleClientSort(sort, "consume");
        QVERIFY(sort.key == QStringLiteral("consume") && sort.descending);
        sort = toggleClientSort(sort, "consume");
        QVERIFY(sort.key == QStringLiteral("consume") && !sort.descending);
        // Another key begins at descending again, even though the key before it was left at
        // ascending; the direction is not carried over.
        sort = toggleClientSort(sort, "recharge");
        QVERIFY(sort.key == QStringLiteral("recharge") && sort.descending);
        // Recharge is descending at this point, so the inner toggle makes it ascending and the
        // outer one clears the key.
        sort = toggleClientSort(toggleClientSort(sort, "recharge"), "recharge");
        QVERIFY(!sort.key);
    }

    void flowBehaviourColours_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("recharge") << "会员卡充值" << QColor(0x38, 0x8E, 0x3C);
        QTest::newRow("deduction") << "消费扣款" << QColor(0xE6, 0x4A, 0x19);
        // This text holds a word of the red group and one of the green group. The green group has
        // to be tested first, or a refund would be coloured like a deduction.
        QTest::newRow("both groups: green") << "消费退款" << QColor(0x38, 0x8E, 0x3C);
        QTest::newRow("payment") << "支付" << QColor(0xE6, 0x4A, 0x19);
        QTest::newRow("other") << "换卡" << QColor(0x45, 0x5A, 0x64);
        QTest::newRow("dash") << "-" << QColor(0x45, 0x5A, 0x64);
    }
    void flowBehaviourColours()
    {
        QFETCH(QString, type);
        QFETCH(QColor, colour);
        QCOMPARE(flowBehaviourLabel(type).color, colour);
        QCOMPARE(flowBehaviourLabel(type).text, type);
    }

    void topCustomerRulesAndAmounts()
    {
        // The end carries a time of day on purpose, since the length of a range is measured in
        // whole days and the hours must not push it over the limit.
        const QDateTime end(QDate(2024, 3, 7), QTime(15, 30));
        QVERIFY(!topCustomersRangeError(end.addDays(-60), end));
        // From midnight on 7 January to 7 March 2024 is 24 + 29 + 7 = 60 days, and the end adds 15
        // and a half hours. The part of a day is not counted, so the range is still accepted.
        QVERIFY(!topCustomersRangeError(QDate(2024, 1, 7).startOfDay(), end)); // 60 days and some hours
        QCOMPARE(topCustomersRangeError(end.addDays(-61), end).value_or(QString()), QStringLiteral("查询区间最长 60 天"));
        QCOMPARE(topCustomersRangeError(end, end.addSecs(-1)).value_or(QString()), QStringLiteral("结束日期不能早于开始日期"));
        // Text with a thousands comma does not count as a number here and falls back to 0.00,
        // unlike the funds of the card list, where the comma is dropped. Plain text such as "88.8"
        // is read.
        QCOMPARE(formatTopTotal(Json("1,234.50")), QStringLiteral("0.00"));
        QCOMPARE(formatTopTotal(Json(1234.5)), QStringLiteral("1234.50"));
        QCOMPARE(formatTopTotal(Json("88.8")), QStringLiteral("88.80"));
        QCOMPARE(formatTopTotal(Json()), QStringLiteral("0.00"));
    }

    // --- member card balance list --------------------------------------------------------------

    void memberCardsPageThroughTheServerTotals()
    {
        AdminFixture f;
        // The sums come in mixed forms, as text with a comma, as plain text and as numbers, and
        // the discounts in two scales, so the lines checked below also prove the reading of each.
        const Json extra = {{"funds_total", "12,345.5"}, {"bonus_funds_total", 88}, {"hyk_total", 40}, {"disabled_total", "3"},
                            {"discount_totals", parsed(R"([{"discount": 0.85, "total": 12}, {"discount": 9, "total": 18}])")}};
        f.server.on("GET", QStringLiteral("/admin/cards"), pagedList("items", 45, 20, cardRows, extra));
        auto *page = f.show(new MemberCardListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 20);
        const RecordedRequest first = f.server.requestsTo(QStringLiteral("/admin/cards")).first();
        // The whole query is compared, order included. The member card filter is on from the
        // start, and an empty search is left out altogether.
        QCOMPARE(first.query.toString(QUrl::FullyDecoded), QStringLiteral("hyk=true&page=1&page_size=20"));
        QTRY_COMPARE(labelText(page, "cardsFooter"), QStringLiteral("下拉加载更多"));
        scrollToEndUntil(page, 45);
        // 45 rows in pages of 20 take three requests, for 20, 20 and 5 rows. A fourth would mean
        // that the page went on asking after the total was reached.
        QCOMPARE(f.server.count(QStringLiteral("/admin/cards")), 3);
        QTRY_COMPARE(labelText(page, "cardsFooter"), QStringLiteral("已加载全部"));
        // The sums are those of the server and not of the rows loaded: 45 rows of 1,000.5 each
        // would add up to 45022.50, not 12345.50.
        QCOMPARE(labelText(page, "cardsTotals"),
                 QStringLiteral("已加载 45/45    余额总和 12345.50    赠送总和 88.00    会员卡：40张    禁用卡：3张"));
        QCOMPARE(labelText(page, "cardsDiscountSummary"), QStringLiteral("折扣卡：30张（8.5折:12张，9折:18张）"));
        f.screenshot(page, QStringLiteral("member_card_list"));

        // Filters: a trimmed search, a discount choice, member cards off, a range of one day.
        f.server.clearRequests();
        // The counts from here on start at zero, because the request log was just cleared. The
        // blanks around the search text must not reach the server.
        AdminFixture::type(page, "cardsSearch", "  1234 ");
        QTest::keyClick(page->findChild<PosTextField *>("cardsSearch")->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/cards")), 1);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/cards")).last().queryValue("skey"), QStringLiteral("1234"));
        // Each filter waits for the load before it to end, so that one step stands for one request
        // and the expected count rises by one each time.
        QTRY_VERIFY(!page->state().loading);
        auto *discount = page->findChild<QComboBox *>("cardsDiscount");
        // Two discounts from the totals plus one entry ahead of them make 3, so index 1 is the
        // first discount and index 2 is the 9折 that is sent as 0.9.
        QCOMPARE(discount->count(), 3);
        QCOMPARE(discount->itemText(1), QStringLiteral("8.5折（12张）"));
        discount->setCurrentIndex(2);
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/cards")), 2);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/cards")).last().queryValue("discount"), QStringLiteral("0.9"));
        QTRY_VERIFY(!page->state().loading);
        AdminFixture::click(page, "cardsMemberOnly");
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/cards")), 3);
        // With the filter off the parameter is absent; it is not sent as false.
        QVERIFY(!f.server.requestsTo(QStringLiteral("/admin/cards")).last().query.hasQueryItem("hyk"));
        QTRY_VERIFY(!page->state().loading);
        // The two answers are used up in order, the first by the start picker and the second by
        // the end picker. They have to be queued before the click that opens the pickers.
        f.overlay->presetAnswerValue(QDate(2024, 3, 5));
        f.overlay->presetAnswerValue(QDate(2024, 3, 5));
        AdminFixture::click(page, "cardsRange");
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/cards")), 4);
        const RecordedRequest ranged = f.server.requestsTo(QStringLiteral("/admin/cards")).last();
        QCOMPARE(ranged.queryValue("stime"), QStringLiteral("2024-03-05 00:00:00"));
        // The end of a range is the last second of its day. With a bare date or midnight, a range
        // of one day would cover nothing after 00:00:00.
        QCOMPARE(ranged.queryValue("etime"), QStringLiteral("2024-03-05 23:59:59"));
        // Choosing a range keeps the filters set before it: the search is still the first pair of
        // the query.
        QCOMPARE(ranged.query.toString(QUrl::FullyDecoded).section('&', 0, 0), QStringLiteral("skey=1234"));
        QTRY_VERIFY(AdminFixture::button(page, "cardsClearRange")->isVisible());
        QCOMPARE(AdminFixture::button(page, "cardsRange")->text(), QStringLiteral("2024-03-05 ~ 2024-03-05"));
        // Cancelling the end picker keeps the range and loads nothing.
        QTRY_VERIFY(!page->state().loading);
        // A new start followed by an empty answer, which stands for a cancelled end picker. The
        // start already chosen must be thrown away as well.
        f.overlay->presetAnswerValue(QDate(2024, 3, 1));
        f.overlay->presetAnswerValue(std::any{});
        AdminFixture::click(page, "cardsRange");
        // Two pickers for the first range and two for this one make 4. Waiting for the count
        // ensures that the cancelled round is over before the next lines check that nothing
        // changed.
        QTRY_COMPARE(f.overlay->answeredTags().size(), size_t(4));
        QCOMPARE(page->rangeStart(), std::optional<QDate>(QDate(2024, 3, 5)));
        QCOMPARE(f.server.count(QStringLiteral("/admin/cards")), 4);
    }

    void memberCardsEmptyNoTotalAndNoShop()
    {
        AdminFixture f;
        // The answer has 7 rows of a possible 20 and no total. The page then has to take the
        // number loaded as the total, which gives 7/7 and no further page.
        f.server.on("GET", QStringLiteral("/admin/cards"), pagedList("items", 7, 20, cardRows, Json::object(), false));
        auto *page = f.show(new MemberCardListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 7);
        QVERIFY(labelText(page, "cardsTotals").startsWith(QStringLiteral("已加载 7/7    ")));
        QTRY_COMPARE(labelText(page, "cardsFooter"), QStringLiteral("已加载全部"));
        QVERIFY(!page->state().hasMore);
        delete page;

        f.server.on("GET", QStringLiteral("/admin/cards"), FakeResponse::data(Json{{"items", Json::array()}, {"total", 0}}));
        page = f.show(new MemberCardListPage(f.env));
        QTRY_COMPARE(labelText(page, "cardsEmpty"), QStringLiteral("暂无门店卡数据"));
        // With no rows the line shows a bare 0 and not "0/0".
        QVERIFY(labelText(page, "cardsTotals").startsWith(QStringLiteral("已加载 0    ")));
        delete page;

        f.server.clearRequests();
        f.clearShop();
        page = f.show(new MemberCardListPage(f.env));
        QTRY_COMPARE(labelText(page, "cardsError"), QStringLiteral("加载失败: 未选择门店"));
        QVERIFY(AdminFixture::button(page, "cardsRetry"));
        QVERIFY(f.server.sentinel());
        QCOMPARE(f.server.count(QStringLiteral("/admin/cards")), 0);
        // The missing shop is told within the page, with a retry button, and not a second time as
        // a toast.
        QVERIFY(f.toast().isEmpty());
    }

    // A reload while a further page is out: the late page must not land on the fresh rows.
    void reloadDropsAFurtherPageStillOut()
    {
        AdminFixture f;
        const auto rows = pagedList("items", 45, 20, cardRows);
        f.server.on("GET", QStringLiteral("/admin/cards"), [&](const RecordedRequest &request) {
            FakeResponse response = rows(request);
            // Page 2 is held back for 600 ms, long enough for the reload to be clicked and sent
            // while that answer is still on its way.
            if (request.queryValue("page") == QStringLiteral("2"))
                response.after(600);
            return response;
        });
        auto *page = f.show(new MemberCardListPage(f.env));
        // The spy has to be connected before the first load ends, since that load is one of the
        // three counted below.
        QSignalSpy finished(page, &PagedListPage::loadFinished);
        QTRY_COMPARE(int(page->state().rows.size()), 20);
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        QTRY_VERIFY((bar->setValue(bar->maximum()), page->state().loadingMore));
        AdminFixture::click(page, "cardsQuery");
        // The three requests are page 1, page 2 still waiting for its answer, and page 1 again for
        // the reload.
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/cards")), 3);
        // The first page, the reload, and the late page 2, which must change nothing.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        // Had the late page been appended, there would be 40 rows and the next page would be 3.
        // The reload's own state, 20 rows with page 2 to follow, must stand.
        QCOMPARE(int(page->state().rows.size()), 20);
        QCOMPARE(page->state().nextPage, 2);
    }

    void furtherPageFailureKeepsRowsAndRetriesThatPage()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/admin/cards"), pagedList("items", 45, 20, cardRows));
        auto *page = f.show(new MemberCardListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 20);
        // Set only after the first page is in, so that the failure hits the request for page 2.
        f.server.failNext(QStringLiteral("/admin/cards"), 500);
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        QTRY_VERIFY((bar->setValue(bar->maximum()), page->state().error.has_value()));
        QCOMPARE(int(page->state().rows.size()), 20);
        QCOMPARE(f.toast(), QStringLiteral("加载门店卡失败"));
        QTRY_VERIFY(labelText(page, "cardsBanner").startsWith(QStringLiteral("⚠ 加载异常：")));
        // 40 rows are the first page and the repeated page 2. Scrolling to the end again is enough
        // to retry; no button is needed.
        scrollToEndUntil(page, 40);
        const auto requests = f.server.requestsTo(QStringLiteral("/admin/cards"));
        // Index 1 is the request that failed and index 2 its repeat. Both name page 2, so a
        // failure does not move the page number on; if it did, rows 20 to 39 would be skipped
        // without notice.
        QCOMPARE(requests[1].queryValue("page"), QStringLiteral("2"));
        QCOMPARE(requests[2].queryValue("page"), QStringLiteral("2"));
        // The error stays until the next reload.
        QVERIFY(page->state().error.has_value());
    }

    // --- client ranking ------------------------------------------------------------------------

    void clientListPagesSortsAndOpensFlows()
    {
        AdminFixture f;
        // Row 0 has a null id to test a client without one. The other ids hold a slash, which
        // would split the path of the flow request unless it is encoded.
        auto clientRows = [](int from, int count) {
            Json rows = Json::array();
            for (int i = from; i < from + count; ++i)
                rows.push_back({{"id", i == 0 ? Json() : Json("c/" + std::to_string(i))}, {"name", "客户" + std::to_string(i)},
                                {"phone", "138" + std::to_string(i)}, {"card_count", 2}, {"consume_total", "1,000"},
                                {"cumulativeRecharge", 300.5}, {"created_at", "2024-03-05T01:07:33Z"}});
            return rows;
        };
        f.server.on("GET", QStringLiteral("/admin/clients"), pagedList("items", 45, 20, clientRows));
        auto *page = f.show(new ShopClientListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 20);
        // This list sends its search even when it is empty, whereas the card list leaves it out.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/clients")).first().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("skey=&page=1&page_size=20"));
        QCOMPARE(labelText(page, "clientsCount"), QStringLiteral("已加载 20/45"));
        scrollToEndUntil(page, 45);
        QTRY_COMPARE(labelText(page, "clientsFooter"), QStringLiteral("已加载全部"));
        QCOMPARE(labelText(page, "clientsCount"), QStringLiteral("已加载 45/45"));
        QCOMPARE(f.server.count(QStringLiteral("/admin/clients")), 3);
        const QStringList shown = AdminFixture::labels(page);
        QVERIFY(shown.contains(QStringLiteral("2024-03-05 09:07"))); // local time of the zoned value
        QVERIFY(shown.contains(QStringLiteral("1000.00")));
        f.screenshot(page, QStringLiteral("shop_client_list"));

        // The row without an id offers no flows: its request would name the collection itself.
        page->scrollArea()->verticalScrollBar()->setValue(0);
        // Rows are built as they come into view, so the first ones do not exist until the list has
        // reacted to the scroll.
        QTRY_VERIFY(AdminFixture::labels(page).contains(QStringLiteral("客户0")));
        // The rows built are those near the top now, in row order.
        auto flowsButton = [page](int row) { return page->rowList()->builtRows().at(row)->findChild<QPushButton *>("clientsFlows"); };
        QVERIFY(!flowsButton(0)->isEnabled());
        QVERIFY(flowsButton(1)->isEnabled());

        // Sorting: consume desc, asc, none; then recharge desc.
        auto sortQuery = [&] {
            const RecordedRequest r = f.server.requestsTo(QStringLiteral("/admin/clients")).last();
            // A parameter that is absent reads as empty, so a request without sorting gives a bare
            // "/".
            return r.queryValue("sort_by") + QLatin1Char('/') + r.queryValue("sort_order");
        };
        QStringList sorts;
        for (int i = 0; i < 3; ++i) {
            // Waiting for one request more than before makes sure that sortQuery reads the request
            // of this click and not the one before it.
            const int before = f.server.count(QStringLiteral("/admin/clients"));
            AdminFixture::click(page, "clientsSortConsume");
            QTRY_COMPARE(f.server.count(QStringLiteral("/admin/clients")), before + 1);
            sorts << sortQuery();
            QTRY_VERIFY(!page->state().loading);
        }
        QCOMPARE(sorts, (QStringList{"consume/desc", "consume/asc", "/"}));
        // After the three clicks nothing is sorted. This click sets consume to descending again,
        // so that the next one tests the change from one active key to another.
        AdminFixture::click(page, "clientsSortConsume");
        QTRY_VERIFY(!page->state().loading);
        AdminFixture::click(page, "clientsSortRecharge");
        QTRY_COMPARE(sortQuery(), QStringLiteral("recharge/desc"));
        QTRY_VERIFY(!page->state().loading);

        // 客户明细 opens the flow log with the row's id (percent-encoded in the path), name and phone.
        f.server.on("GET", QStringLiteral("/admin/clients/c%2F1/flows"), FakeResponse::data(Json{{"flows", Json::array()}, {"total", 0}}));
        QTest::mouseClick(flowsButton(1), Qt::LeftButton);
        QTRY_VERIFY(f.window->findChild<CustomerFlowLogPage *>());
        auto *log = f.window->findChild<CustomerFlowLogPage *>();
        // The page keeps the raw id; the encoding belongs to the request path alone, where "c/1"
        // becomes c%2F1.
        QCOMPARE(log->clientId(), QStringLiteral("c/1"));
        QTRY_COMPARE(labelText(log, "flowsEmpty"), QStringLiteral("暂无流水记录"));
        QCOMPARE(labelText(log, "flowsTitle"), QStringLiteral("客户明细 - 客户1"));
        QCOMPARE(labelText(log, "flowsCount"), QStringLiteral("共 0"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/clients/c%2F1/flows")).first().queryValue("page_size"), QStringLiteral("50"));
        AdminFixture::click(log, "flowsBack");
        QTRY_VERIFY(!f.window->findChild<CustomerFlowLogPage *>());
        // The 20 rows are those of the last sorted load. Opening and closing the flow log leaves
        // the list as it was.
        QCOMPARE(int(page->state().rows.size()), 20);
    }

    // Only the rows in or near view exist; a page appended at the end keeps those already built.
    void listBuildsOnlyTheRowsInView()
    {
        AdminFixture f;
        auto clientRows = [](int from, int count) {
            Json rows = Json::array();
            for (int i = from; i < from + count; ++i)
                rows.push_back({{"id", i + 1}, {"name", "客户" + std::to_string(i)}, {"phone", "138"}});
            return rows;
        };
        // Page 1 returns 200 rows whatever page size was asked for. That makes a list much longer
        // than the window at once, without scrolling through ten pages.
        f.server.on("GET", QStringLiteral("/admin/clients"), [&](const RecordedRequest &request) {
            const bool first = request.queryValue("page") == QStringLiteral("1");
            return FakeResponse::data(Json{{"items", first ? clientRows(0, 200) : clientRows(200, 20)}, {"total", 220}});
        });
        auto *page = f.show(new ShopClientListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 200);
        LazyRowList *list = page->rowList();
        QTRY_VERIFY(!list->builtRows().isEmpty());
        QCOMPARE(list->rowCount(), 200);
        // The limit is loose on purpose, as the number of rows near the view depends on window and
        // row height; it only has to be far below 200.
        QVERIFY2(list->builtRows().size() < 60, qPrintable(QString::number(list->builtRows().size())));
        QStringList shown = AdminFixture::labels(page);
        QVERIFY(shown.contains(QStringLiteral("客户0")));
        QVERIFY(!shown.contains(QStringLiteral("客户199")));

        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum()); // asks for page 2
        QTRY_VERIFY(page->state().loadingMore);
        // A QPointer turns null when its widget is deleted. The rows can therefore be checked
        // after the page has landed, while a plain pointer to a deleted row would give no sign.
        QList<QPointer<QWidget>> before; // the rows on screen
        // Rows that are built but lie outside the viewport are left out, since the list is free to
        // drop those when its length changes.
        for (QWidget *row : list->builtRows())
            if (row->geometry().intersects(list->viewport()->rect()))
                before << row;
        // Without enough rows here the loop below would pass having checked nothing.
        QVERIFY(before.size() > 5);
        QTRY_COMPARE(int(page->state().rows.size()), 220);
        QTRY_VERIFY(AdminFixture::labels(page).contains(QStringLiteral("客户199")));
        for (const QPointer<QWidget> &row : before)
            QVERIFY2(row, "a row built before the page landed was built again");
        QVERIFY(list->builtRows().size() < 60);
        // The first rows have been dropped after the move to the end, so the number of widgets
        // does not grow with the distance scrolled.
        QVERIFY(!AdminFixture::labels(page).contains(QStringLiteral("客户0")));
    }

    void clientListWithoutTotalEndsAndFailureToasts()
    {
        AdminFixture f;
        auto rows = [](int from, int count) {
            Json out = Json::array();
            for (int i = from; i < from + count; ++i)
                out.push_back({{"id", i + 1}, {"name", "客户"}});
            return out;
        };
        // The hard case for a missing total: the page is full, 20 of 20, so its length does not
        // show that the list is over. Without a total the rows loaded count as the whole list.
        f.server.on("GET", QStringLiteral("/admin/clients"), pagedList("items", 20, 20, rows, Json::object(), false));
        auto *page = f.show(new ShopClientListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 20);
        QCOMPARE(labelText(page, "clientsCount"), QStringLiteral("已加载 20/20"));
        QTRY_COMPARE(labelText(page, "clientsFooter"), QStringLiteral("已加载全部"));
        page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
        QCOMPARE(f.server.count(QStringLiteral("/admin/clients")), 1);

        // This answers the next request only. The rows are a map where a list is expected, so the
        // request succeeds and the reading of it fails.
        f.server.answerNext(QStringLiteral("/admin/clients"), FakeResponse::data(Json{{"items", Json{{"a", 1}}}}));
        // The plus sign and the inner blank must both arrive as typed. An unencoded plus in a
        // query is commonly read as a blank.
        AdminFixture::type(page, "clientsSearch", "+86 1380");
        AdminFixture::click(page, "clientsQuery");
        // Six characters are the fixed start of the failure line; the reason after it is checked
        // in the table of failures further down.
        QTRY_COMPARE(labelText(page, "clientsError").left(6), QStringLiteral("加载失败: "));
        QCOMPARE(f.toast(), QStringLiteral("加载门店客户失败"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/clients")).last().queryValue("skey"), QStringLiteral("+86 1380"));
    }

    // --- flow log -------------------------------------------------------------------------------

    void flowLogPagesByFifty()
    {
        AdminFixture f;
        auto flowRows = [](int from, int count) {
            Json rows = Json::array();
            for (int i = from; i < from + count; ++i)
                rows.push_back({{"client_name", "李四"}, {"client_phone", "139"}, {"card_number", "K1"}, {"created_at", "2024-03-05T09:07:33"},
                                {"type", i % 2 ? "会员卡充值" : "消费扣款"}, {"payment_type", "微信"}, {"content", "第" + std::to_string(i) + "条"}});
            return rows;
        };
        // 120 flows in pages of 50 come as 50, 50 and 20, hence three requests.
        f.server.on("GET", QStringLiteral("/admin/clients/42/flows"), pagedList("flows", 120, 50, flowRows));
        auto *page = f.show(new CustomerFlowLogPage(f.env, QStringLiteral("42"), QStringLiteral("李四"), QStringLiteral("-")));
        QTRY_COMPARE(int(page->state().rows.size()), 50);
        // While rows are still missing, the line names both the loaded number and the total; once
        // they are equal, it shrinks to the one number.
        QCOMPARE(labelText(page, "flowsCount"), QStringLiteral("共 50 / 总计 120 条"));
        QTRY_VERIFY(AdminFixture::labels(page).contains(QStringLiteral("2024-03-05 09:07:33")));
        f.screenshot(page, QStringLiteral("customer_flow_log"));
        scrollToEndUntil(page, 120);
        QCOMPARE(f.server.count(QStringLiteral("/admin/clients/42/flows")), 3);
        QCOMPARE(labelText(page, "flowsCount"), QStringLiteral("共 120"));
        QTRY_COMPARE(labelText(page, "flowsFooter"), QStringLiteral("已加载全部"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/clients/42/flows")).last().queryValue("page"), QStringLiteral("3"));

        // A failed reload keeps nothing to show: the failure with a retry.
        f.server.failNext(QStringLiteral("/admin/clients/42/flows"), 500);
        AdminFixture::click(page, "flowsRefresh");
        QTRY_VERIFY(labelText(page, "flowsError").startsWith(QStringLiteral("加载失败: ")));
        QCOMPARE(f.toast(), QStringLiteral("加载客户明细失败"));
        // The retry starts over at page 1, so 50 rows are held afterwards and not the 120 from
        // before the failure.
        AdminFixture::click(page, "flowsRetry");
        QTRY_COMPARE(int(page->state().rows.size()), 50);
    }

    void flowLogFiftyWithoutTotalEnds()
    {
        AdminFixture f;
        // Each flow has nothing but a null type. Such rows must still be counted and shown instead
        // of failing the load.
        auto rows = [](int from, int count) {
            Json out = Json::array();
            for (int i = from; i < from + count; ++i)
                out.push_back({{"type", nullptr}});
            return out;
        };
        // Exactly one full page without a total: as in the client list, this ends the list and
        // does not ask for a second page.
        f.server.on("GET", QStringLiteral("/admin/clients/7/flows"), pagedList("flows", 50, 50, rows, Json::object(), false));
        auto *page = f.show(new CustomerFlowLogPage(f.env, QStringLiteral("7"), QStringLiteral("王五"), QStringLiteral("137")));
        QTRY_COMPARE(int(page->state().rows.size()), 50);
        QCOMPARE(labelText(page, "flowsCount"), QStringLiteral("共 50"));
        QTRY_COMPARE(labelText(page, "flowsFooter"), QStringLiteral("已加载全部"));
        QVERIFY(!page->state().hasMore);
    }

    // What a list shows of a failure is Chinese: the program's own refusal, an answer it cannot read.
    void failuresShowChineseTexts_data()
    {
        QTest::addColumn<QString>("list");    // which page
        QTest::addColumn<QString>("answer");  // JSON of the payload; empty: no route (nothing may be asked)
        QTest::addColumn<QString>("shown");   // the failure line
        QTest::addColumn<QString>("toast");
        // The expected text is built from the constant the program itself uses, so a new wording
        // needs no change in this table.
        const QString unreadable = QStringLiteral("加载失败: ") + QString::fromUtf8(kUnreadableAnswerText);
        // No route is set for this row, because the page has to refuse before it sends anything: a
        // blank id would leave a gap in the request path.
        QTest::newRow("flow log of a blank client id") << "flows-blank" << "" << "加载失败: 缺少记录编号，请求未发送" << "加载客户明细失败";
        QTest::newRow("flows not a list") << "flows" << R"({"flows": {"a": 1}})" << unreadable << "加载客户明细失败";
        // The list itself is well formed here and one element is not, which tests the reading of
        // single rows.
        QTest::newRow("a flow not a map") << "flows" << R"({"flows": [1]})" << unreadable << "加载客户明细失败";
        QTest::newRow("clients not a list") << "clients" << R"({"items": {"a": 1}})" << unreadable << "加载门店客户失败";
        QTest::newRow("clients answer a list") << "clients" << R"([1, 2])" << unreadable << "加载门店客户失败";
        QTest::newRow("cards not a list") << "cards" << R"({"items": "x"})" << unreadable << "加载门店卡失败";
    }

    void failuresShowChineseTexts()
    {
        QFETCH(QString, list);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(QString, toast);
        AdminFixture f;
        // Both flow cases fall through to the last path. In the blank one it serves no purpose,
        // since no route is registered then.
        const QString path = list == QLatin1String("clients") ? QStringLiteral("/admin/clients")
                             : list == QLatin1String("cards") ? QStringLiteral("/admin/cards")
                                                              : QStringLiteral("/admin/clients/9/flows");
        if (!answer.isEmpty())
            f.server.on("GET", path, FakeResponse::data(Json::parse(answer.toStdString())));
        PagedListPage *page = nullptr;
        if (list == QLatin1String("clients"))
            page = f.show(new ShopClientListPage(f.env));
        else if (list == QLatin1String("cards"))
            page = f.show(new MemberCardListPage(f.env));
        else
            page = f.show(new CustomerFlowLogPage(f.env, list == QLatin1String("flows") ? QStringLiteral("9") : QStringLiteral("  "),
                                                  QStringLiteral("-"), QStringLiteral("-")));
        QTRY_VERIFY(page->state().error.has_value());
        // The label name comes from the part before the dash: "flows-blank" gives "flows" and so
        // flowsError, the same label as the plain flows case.
        QTRY_COMPARE(labelText(page, (list.section('-', 0, 0) + QStringLiteral("Error")).toLatin1().constData()), shown);
        QCOMPARE(f.toast(), toast);
        if (answer.isEmpty()) {
            QVERIFY(f.server.sentinel());
            // The prefix catches a request for the collection as well as one for a client's flows,
            // so an id lost from the path would also be noticed.
            for (const RecordedRequest &request : f.server.requests())
                QVERIFY2(!request.route.startsWith(QStringLiteral("/admin/clients")), qPrintable(request.path));
        }
    }

    // --- top customers ------------------------------------------------------------------------

    void topCustomersQueriesTheLastSevenDays()
    {
        AdminFixture f;
        // The time has to be set before the dialog is created, as its first range is worked out
        // from today. The clock is declared ahead of the ScopedClock that refers to it and is
        // therefore destroyed after it.
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2024, 3, 7), QTime(15, 30)));
        ScopedClock scoped(clock);
        Json consume = Json::array();
        // Two rows are special: row 0 has a total as text with a comma, which reads as 0.00, and
        // row 1 has a name of 40 wide letters that cannot fit on its line. The other totals are
        // 1234.5 less the index.
        for (int i = 0; i < 7; ++i)
            consume.push_back({{"name", i == 1 ? std::string(40, 'W') : "客户" + std::to_string(i)}, {"phone", "138"},
                               {"total", i == 0 ? Json("1,234.50") : Json(1234.5 - i)}});
        f.server.on("GET", QStringLiteral("/admin/clients/flow-top"), FakeResponse::data(Json{{"consume_top", consume}}));
        auto *dialog = new TopCustomersDialog(f.env);
        QSignalSpy loaded(dialog, &TopCustomersDialog::loadFinished);
        // Overlay and dialog are passed as parameters, not captured: the lambda object is gone at
        // the end of this statement, while parameters live on in the coroutine's frame. The local
        // `shown` likewise keeps the task alive during the wait.
        spawnGuarded([](Overlay *o, QWidget *d) -> QCoro::Task<> {
            auto shown = o->showDialog(d);
            co_await shown;
        }(f.overlay, dialog));
        QTRY_COMPARE(loaded.count(), 1);
        const RecordedRequest first = f.server.requestsTo(QStringLiteral("/admin/clients/flow-top")).first();
        // Today counts as one of the seven days, so the range runs from 1 to 7 March. This request
        // carries dates without times, unlike that of the card list.
        QCOMPARE(first.query.toString(QUrl::FullyDecoded), QStringLiteral("stime=2024-03-01&etime=2024-03-07"));
        QCOMPARE(AdminFixture::button(dialog, "topStart")->text(), QStringLiteral("03-01"));
        QCOMPARE(labelText(dialog, "topCaption"), QStringLiteral("03-01 ~ 03-07 （累计消费最高的前 5 位客户）"));
        QTRY_COMPARE(dialog->findChildren<QLabel *>("topAmount").size(), 7);
        QCOMPARE(dialog->findChildren<QLabel *>("topAmount").first()->text(), QStringLiteral("0.00"));
        // Row 1 has 1234.5 - 1 = 1233.5, shown with two decimals.
        QCOMPARE(dialog->findChildren<QLabel *>("topAmount").at(1)->text(), QStringLiteral("1233.50"));
        f.screenshot(dialog, QStringLiteral("top_customers"));
        // A long name keeps to its one line and ends in "…".
        const QList<ElidedLabel *> names = dialog->findChildren<ElidedLabel *>(QStringLiteral("topName"));
        QCOMPARE(names.size(), 7);
        QCOMPARE(names.at(1)->shownLines().size(), 1);
        QVERIFY(names.at(1)->shownLines().first().endsWith(QStringLiteral("…")));
        QCOMPARE(names.at(2)->shownLines(), QStringList{QStringLiteral("客户2")});

        AdminFixture::click(dialog, "topModeRecharge");
        QTRY_COMPARE(labelText(dialog, "topEmpty"), QStringLiteral("该时间段内暂无数据"));
        QCOMPARE(labelText(dialog, "topCaption"), QStringLiteral("03-01 ~ 03-07 （累计充值最高的前 5 位客户）"));
        // The number of requests is still 1: one answer serves both rankings, and switching
        // between them reads what is already held. The answer had no recharge ranking, which
        // counts as empty and not as a failure.
        QCOMPARE(f.server.count(QStringLiteral("/admin/clients/flow-top")), 1);

        // A start 61 days before the end is refused; the start still moves, the rankings stay.
        f.overlay->presetAnswerValue(QDate(2024, 1, 6));
        // 6 January is 61 days before 7 March, one more than is allowed. The check happens before
        // the request, so the count stays at 1.
        AdminFixture::click(dialog, "topStart");
        QTRY_COMPARE(f.toast(), QStringLiteral("查询区间最长 60 天"));
        QCOMPARE(AdminFixture::button(dialog, "topStart")->text(), QStringLiteral("01-06"));
        QCOMPARE(dialog->consumeRanking().size(), size_t(7));
        QCOMPARE(f.server.count(QStringLiteral("/admin/clients/flow-top")), 1);
        // 60 days before an end that carries today's time of day is queried.
        f.overlay->presetAnswerValue(QDate(2024, 1, 7));
        AdminFixture::click(dialog, "topStart");
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/clients/flow-top")), 2);
        // There are three ends of loading for two requests: the first load, the refused range,
        // which also reports that it has finished, and the query just made.
        QTRY_COMPARE(loaded.count(), 3);
        // A start after the end moves the end to it.
        f.overlay->presetAnswerValue(QDate(2024, 3, 8));
        // 8 March lies after the end of 7 March. Moving the end along gives a range of one day,
        // where keeping it would bring the refusal for an end before its start.
        dialog->findChild<QPushButton *>("topStart")->click();
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/clients/flow-top")), 3);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/clients/flow-top")).last().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("stime=2024-03-08&etime=2024-03-08"));
    }

    void topCustomersDateBoundsAndFailure()
    {
        AdminFixture f;
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2024, 3, 7), QTime(9, 0)));
        ScopedClock scoped(clock);
        // The message of the server's error is what the dialog shows after its own prefix, so this
        // text returns in the check below.
        f.server.on("GET", QStringLiteral("/admin/clients/flow-top"), FakeResponse::error(500, "INTERNAL", "统计失败"));
        auto *dialog = new TopCustomersDialog(f.env);
        QSignalSpy loaded(dialog, &TopCustomersDialog::loadFinished);
        spawnGuarded([](Overlay *o, QWidget *d) -> QCoro::Task<> {
            auto shown = o->showDialog(d);
            co_await shown;
        }(f.overlay, dialog));
        QTRY_COMPARE(labelText(dialog, "topError"), QStringLiteral("加载失败: 统计失败"));
        QVERIFY(f.toast().isEmpty());
        AdminFixture::click(dialog, "topEnd");
        QTRY_VERIFY(qobject_cast<CalendarPickerDialog *>(f.topDialog()));
        // A reference into the open picker, valid only until the overlay is dismissed; both bounds
        // have to be read before that.
        const auto &state = qobject_cast<CalendarPickerDialog *>(f.topDialog())->state();
        // The range that can be picked ends today and begins 365 days earlier. 29 February 2024
        // lies in between, so that is 8 March 2023 and not the 7th.
        QCOMPARE(state.minDate(), std::optional<QDate>(QDate(2023, 3, 8)));
        QCOMPARE(state.maxDate(), QDate(2024, 3, 7));
        f.overlay->dismissOverlay();
        // Closing the picker without a choice must not start a load, so the failed request is
        // still the only one.
        QCOMPARE(f.server.count(QStringLiteral("/admin/clients/flow-top")), 1);
        // The route is replaced before the retry is clicked. An answer with neither ranking is
        // valid and shows the empty text in place of the error.
        f.server.on("GET", QStringLiteral("/admin/clients/flow-top"), FakeResponse::data(Json::object()));
        AdminFixture::click(dialog, "topRetry");
        QTRY_COMPARE(labelText(dialog, "topEmpty"), QStringLiteral("该时间段内暂无数据"));
    }
};

// Supplies main with the application object that widgets need. The moc output has to be included
// after it, because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestClientReports)
#include "test_client_reports.moc"
