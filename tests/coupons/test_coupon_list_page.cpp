// The coupon list over the fake server: its start with and without a shop, a change of shop
// during a load, paging, the filters, the row texts, voiding, printing and the failure states.

#include "admin/management_center.h"
#include "coupons/coupon_table.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "coupons/coupon_create_dialog.h"
#include "coupons/coupon_list_page.h"
#include "coupons/coupon_list_rows.h"
#include "coupons/coupon_uses_view.h"
#include "server/api_error.h"
#include "ui/elided_label.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/admin/admin_fixture.h"
#include "tests/testkit/late_answers.h"
#include "testkit/screenshots.h"

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

using Query = QList<QPair<QString, QString>>;

// Comparing the result with a literal Query checks the order of the parameters as well as their
// values, and fails on an extra one. An exact match on "page" and "page_size" therefore also shows
// that no filter was sent.
Query queryOf(const RecordedRequest &r) { return r.query.queryItems(QUrl::FullyDecoded); }

// Ids and code numbers start at 1, so the coupon at index k carries the number k + 1: with prefix
// "V", list[21] is V22. The records are active and unredeemed, so their rows can be voided until a
// test changes the status.
Json numberedCoupons(const QString &prefix, int count)
{
    Json list = Json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back(Json{{"id", i}, {"code", (prefix + QString::number(i)).toStdString()}, {"name", "洗衣券"},
                            {"template_name", "洗衣8折券"}, {"summary", "全单8折"}, {"status", "active"},
                            {"redeemed_count", 0}, {"created_at", "2024-05-01 09:30:00"}});
    return list;
}

// The coupons the demo shop starts with.
Json demoCoupons()
{
    // The four records differ in what the row texts depend on: an empty, a filled and an absent
    // serial number, "redeemed_units" as a number and as text, a card number on one only, and an
    // empty summary. Two are active, one is exhausted and one voided, so exactly two rows offer
    // voiding. Tests address them by index, so their order matters.
    return Json::array(
        {Json{{"id", 1}, {"code", "A8K2Q7"}, {"serial_no", ""}, {"name", "洗衣8折券"}, {"template_name", "洗衣8折券"},
              {"summary", "全单8折"}, {"status", "active"}, {"redeemed_count", 0}, {"redeemed_units", 0},
              {"legacy", false}, {"origin", "manual"}, {"created_at", "2024-05-01 09:30:00"}},
         Json{{"id", 2}, {"code", "M100R20"}, {"serial_no", "0012"}, {"name", "满100减20"}, {"template_name", "满100减20"},
              {"summary", "满100减20元，周末与节假日通用，不与其他优惠同享"}, {"status", "active"}, {"max_units", 5},
              {"redeemed_count", 2}, {"redeemed_units", 2}, {"legacy", false}, {"origin", "recharge"},
              {"created_at", "2024-05-02 10:00:00"}},
         Json{{"id", 3}, {"code", "KK3001"}, {"name", "开卡礼"}, {"template_name", "开卡礼"}, {"summary", "赠送3次免费清洗"},
              {"status", "exhausted"}, {"max_units", 1}, {"redeemed_count", 1}, {"redeemed_units", "1"},
              {"legacy", false}, {"origin", "card_open"}, {"card_number", "VIP0001"}, {"created_at", "2024-05-03 15:20:00"}},
         Json{{"id", 4}, {"code", "OLD0815"}, {"name", "洗衣8折券"}, {"template_name", "洗衣8折券"}, {"summary", ""},
              {"status", "voided"}, {"redeemed_count", 0}, {"legacy", true}, {"origin", "manual"},
              {"created_at", "2023-08-15 08:00:00"}}});
}

// The first plan's name begins with the shop id, which lets a test tell whose plans the page
// holds. The second name is long on purpose: the plan choice has to shorten it.
Json plansOf(const QString &shop)
{
    return Json::array({Json{{"id", 1}, {"name", (shop + QStringLiteral("洗衣8折券")).toStdString()}, {"summary", "全单8折"}},
                        Json{{"id", 2}, {"name", "满100减20超长名称的优惠方案一二三四五六七八九十"}, {"summary", "满100减20元"}}});
}

// The page of `list` that a request asks for, as the server answers it.
Json pageOf(const Json &list, int page)
{
    Json items = Json::array();
    // Pages count from 1 and hold 20 items whatever "page_size" says. With 41 coupons page 3 runs
    // from index 40 up to min(60, 41) = 41 and holds one item; a page past the end comes out
    // empty. A page below 1 must not be passed, as the index would start negative.
    for (int i = (page - 1) * 20; i < std::min<int>(page * 20, static_cast<int>(list.size())); ++i)
        items.push_back(list[static_cast<size_t>(i)]);
    // "total" counts the whole list and not this page, since the page count in the pager is worked
    // out from it.
    return Json{{"items", items}, {"total", list.size()}, {"page", page}};
}

Shop shopNamed(const QString &id, const QString &name)
{
    Shop s;
    s.id = id;
    s.name = name;
    return s;
}

// One fake shop world for each test: the admin fixture with its server, the coupon routes and the
// data they answer from. The route handlers capture this object's address, so it has to stay where
// it was built and must not be copied or moved. Tests change the public members while the page is
// open, and the next request sees the change.
struct CouponWorld {
    AdminFixture f;
    QHash<QString, Json> coupons; // by shop id
    std::function<FakeResponse(const RecordedRequest &)> couponAnswer; // in place of the list's pages
    std::function<void(const RecordedRequest &)> onCouponRequest;      // sees each list request

    CouponWorld()
    {
        // Coupons are stored for "s1" alone. Another shop gets an empty list until a test inserts
        // one for it.
        coupons.insert(QStringLiteral("s1"), demoCoupons());
        // The shop id is read when the request is handled, so after a change of shop the same
        // route answers with the new shop's plans.
        f.server.on("GET", QStringLiteral("/coupons/plans"),
                    [this](const RecordedRequest &) { return FakeResponse::data(plansOf(f.shop.shopId())); });
        f.server.on("GET", QStringLiteral("/coupons/uses"),
                    FakeResponse::data(Json{{"items", Json::array()}, {"total", 0}, {"page", 1}}));
        f.server.on("GET", QStringLiteral("/coupons"), [this](const RecordedRequest &r) {
            // The observer runs before any answer is built and also when couponAnswer is set, so
            // it sees the page as it stood when the request came in.
            if (onCouponRequest)
                onCouponRequest(r);
            // A set couponAnswer takes over the whole reply. The stored coupons and the paging are
            // then bypassed, and the test has to supply "items", "total" and "page" itself or
            // leave them out deliberately.
            if (couponAnswer)
                return couponAnswer(r);
            return FakeResponse::data(pageOf(coupons.value(f.shop.shopId(), Json::array()), r.queryValue("page").toInt()));
        });
    }

    // Returns without waiting for any load, for tests that look at the start itself or expect the
    // first load to fail.
    CouponListPage *open(CouponSlipPrint print = {}, const ElderModeNotifier *elder = nullptr)
    {
        auto *page = f.show(new CouponListPage(f.env, std::move(print), elder));
        return page;
    }
    // Opens the page and waits for its first list.
    CouponListPage *openLoaded(CouponSlipPrint print = {}, const ElderModeNotifier *elder = nullptr)
    {
        auto *page = open(std::move(print), elder);
        // QTRY_VERIFY leaves its function with a plain return when it fails, which does not
        // compile in a function that returns a pointer; the lambda gives it a void one. After a
        // failure the page is still returned, with the test already marked as failed. shownShop()
        // is part of the condition because both loading flags can still be false before the first
        // load has begun.
        [&] { QTRY_VERIFY(page->shownShop() && !page->loading() && !page->plansLoading()); }();
        return page;
    }
    // The coupon routes asked for, in order.
    QStringList couponRoutes() const
    {
        QStringList routes;
        // The prefix takes in the plans, the redemption records and the void route besides the
        // list itself, so the result shows in which order the page used them.
        for (const RecordedRequest &r : f.server.requests())
            if (r.route.startsWith(QStringLiteral("/coupons")))
                routes << r.route;
        return routes;
    }
    // Holds requests to the plain list route alone; plan loads and voidings do not count. The
    // tests compare its size before and after an action to prove how many reloads the action
    // caused.
    QList<RecordedRequest> listRequests() const { return f.server.requestsTo(QStringLiteral("/coupons")); }
    // Needs at least one list request to have arrived, because last() must not be called on an
    // empty list.
    Query lastListQuery() const { return queryOf(listRequests().last()); }
};

// A missing or hidden pager gives an empty text instead of a crash, so a waiting comparison can go
// on polling while the page rebuilds it.
QString pagerText(QWidget *page)
{
    auto *label = page->findChild<QLabel *>(QStringLiteral("couponPager"));
    return label && label->isVisible() ? label->text() : QString();
}

// What the page draws at its current sizes: the first coupon row, a cell text, a button, a field.
struct PageLook {
    int rowHeight = 0;
    int cellPx = 0;
    int queryHeight = 0;
    int fieldPx = 0;
    QStringList rowTexts; // the first cell of every row shown
};

// Built to be polled: without a table, or with nothing but the header row, it returns the zero
// sizes and no texts, and the caller's waiting check tries again.
PageLook lookOf(CouponListPage *page)
{
    PageLook look;
    CouponTable *table = page->table();
    if (!table)
        return look;
    const auto rows = table->widget()->findChildren<CouponTableRowWidget *>();
    // Row 0 is the header, so two row widgets are the least that include a coupon; the reads of
    // rows.at(1) below depend on this.
    if (rows.size() < 2)
        return look;
    look.rowHeight = rows.at(1)->height();
    look.cellPx = rows.at(1)->cell(1)->font().pixelSize();
    for (CouponTableRowWidget *row : rows.mid(1))
        look.rowTexts << qobject_cast<ElidedLabel *>(row->cell(0))->text();
    look.queryHeight = AdminFixture::button(page, QStringLiteral("couponQuery"))->height();
    QLineEdit *field = page->findChild<PosTextField *>(QStringLiteral("couponKeyword"))->lineEdit();
    // A style sheet's font reaches a widget only when the widget is polished. Without this call a
    // field not yet drawn could report its default font size.
    field->ensurePolished();
    look.fieldPx = QFontInfo(field->font()).pixelSize();
    return look;
}

// The codes and creation times that the table draws cut, as "row: text".
QStringList cutCodesAndDates(CouponListPage *page)
{
    QStringList cut;
    // Pending layout and paint events have to run first, since the lines a label shows depend on
    // the width it has been given.
    flushWidgetEvents();
    const auto rows = page->table()->widget()->findChildren<CouponTableRowWidget *>();
    for (qsizetype r = 1; r < rows.size(); ++r)
        for (int column : {0, 6}) {
            auto *cell = qobject_cast<ElidedLabel *>(rows[r]->cell(column));
            // A text counts as whole only if it is drawn as one line equal to the full text, so
            // both shortening and wrapping are reported. A time broken after its date in row 3
            // would appear as "3: 2024-05-03|15:20".
            if (cell->shownLines() != QStringList{cell->text()})
                cut << QStringLiteral("%1: %2").arg(r).arg(cell->shownLines().join(u'|'));
        }
    return cut;
}

// The pixel size of a line edit's text as drawn.
int fieldPx(QWidget *root, const QString &name)
{
    // The named field must exist, as the result of findChild is used unchecked. Polishing comes
    // before the font is read for the same reason as in lookOf().
    QLineEdit *edit = root->findChild<PosTextField *>(name)->lineEdit();
    edit->ensurePolished();
    return QFontInfo(edit->font()).pixelSize();
}

// Reads the records the page holds, not the drawn rows, so it can be called at any moment, even
// from inside a request handler. A record without a code gives an empty text.
QStringList codesShown(CouponListPage *page)
{
    QStringList codes;
    for (const Json &coupon : page->items())
        codes << QString::fromStdString(coupon.value("code", ""));
    return codes;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and rowTexts_data() feeds rowTexts(). The
// tests that need a page build their own CouponWorld, so requests, coupons and overlay answers do
// not carry over from one to the next and the slots may run in any order or singly.
class TestCouponListPage : public QObject {
    Q_OBJECT
private slots:
    void startsOnlyOnceAShopIsSelected()
    {
        CouponWorld w;
        w.f.clearShop();
        // A page closed before its first frame loads nothing.
        delete w.open();
        auto *page = w.open();
        QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("couponNoShop"))->isVisible());
        // The comparison is with the complete list of labels, so the message has to stand alone:
        // no header, filter or pager may show beside it.
        QCOMPARE(AdminFixture::labels(page), QStringList{QStringLiteral("未选择门店，请先登录并选择门店")});

        w.f.shop.set(shopNamed(QStringLiteral("s1"), QStringLiteral("测试门店")));
        // Waiting for the items comes first, because the loading flags alone could be read before
        // the new shop has started anything.
        QTRY_COMPARE(page->items().size(), size_t(4));
        QTRY_VERIFY(!page->loading() && !page->plansLoading());
        // One plan load, then one list load of page 1 without filters: nothing ran before the shop.
        QCOMPARE(w.f.server.count("GET", QStringLiteral("/coupons/plans")), 1);
        QCOMPARE(w.listRequests().size(), 1);
        QCOMPARE(w.couponRoutes(), (QStringList{"/coupons/plans", "/coupons"}));
        QCOMPARE(w.lastListQuery(), (Query{{"page", "1"}, {"page_size", "20"}}));
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("当前门店：测试门店")));
        QCOMPARE(page->plans().size(), size_t(2));
        QCOMPARE(page->table()->rowCount(), 4);

        // The same shop set again (a new login) starts nothing over.
        w.f.shop.set(shopNamed(QStringLiteral("s1"), QStringLiteral("测试门店")));
        // Checked directly after the set, without letting events run. A reload started by the shop
        // signal would show in one of the flags here.
        QVERIFY(!page->loading() && !page->plansLoading());
        // Leaving the shop empties the page down to its message.
        w.f.clearShop();
        // These checks do not wait either: the page has to drop the old shop's records while the
        // shop change is being handled, not at some later redraw.
        QVERIFY(page->items().empty());
        QVERIFY(page->plans().empty());
        QCOMPARE(page->errorText(), std::optional<QString>(QStringLiteral("未选择门店，请先登录并选择门店")));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("couponNoShop"))->isVisible());
    }

    void aShopSwitchDropsTheOldShopsAnswer()
    {
        CouponWorld w;
        w.coupons.insert(QStringLiteral("s2"), numberedCoupons(QStringLiteral("B"), 3));
        auto *page = w.openLoaded();
        auto *plan = page->findChild<QComboBox *>(QStringLiteral("couponPlan"));
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
        // user. The signal is therefore emitted by hand, so that the page takes the choice as its
        // filter.
        plan->setCurrentIndex(1);
        emit plan->activated(1);
        QCOMPARE(page->planFilter(), std::optional<QString>(QStringLiteral("1")));

        // The first shop's answer comes late; the new shop's plans take longer still, so that
        // the old answer has arrived when the new shop's list is asked for.
        std::optional<QStringList> shownWhenAsked;
        w.couponAnswer = [&w](const RecordedRequest &) {
            // The delays set the order of events. The old shop's list comes after 50 ms and the
            // new shop's plans after 400 ms; the new list is asked for once those plans are in, so
            // the old answer has about 350 ms in which it could wrongly be shown.
            if (w.f.shop.shopId() == QStringLiteral("s1"))
                return FakeResponse::data(pageOf(numberedCoupons(QStringLiteral("S"), 2), 1)).after(50);
            return FakeResponse::data(pageOf(w.coupons.value(QStringLiteral("s2")), 1));
        };
        w.f.server.on("GET", QStringLiteral("/coupons/plans"),
                      [&w](const RecordedRequest &) { return FakeResponse::data(plansOf(w.f.shop.shopId())).after(400); });
        // Records what the page holds at the moment the new shop's list is requested. Had the late
        // answer been accepted, this would be S1 and S2 instead of the demo codes.
        w.onCouponRequest = [&](const RecordedRequest &) {
            if (w.f.shop.shopId() == QStringLiteral("s2"))
                shownWhenAsked = codesShown(page);
        };
        AdminFixture::click(page, QStringLiteral("couponQuery"));
        // The request must have reached the server before the shop changes. Otherwise there would
        // be no answer under way for the page to drop.
        QTRY_COMPARE(w.listRequests().size(), 2);
        QCOMPARE(w.lastListQuery().first(), (QPair<QString, QString>{"template_id", "1"}));
        w.f.shop.set(shopNamed(QStringLiteral("s2"), QStringLiteral("二号店")));
        // A plan id has a meaning only within its shop, so the filter has to be gone as soon as
        // the shop changes, before the new plans arrive.
        QVERIFY(!page->planFilter());

        QTRY_COMPARE(codesShown(page), (QStringList{"B1", "B2", "B3"}));
        QTRY_VERIFY(!page->loading());
        QVERIFY(shownWhenAsked);
        // The first shop's late answer was dropped: the page still held what it showed before.
        QCOMPARE(*shownWhenAsked, (QStringList{"A8K2Q7", "M100R20", "KK3001", "OLD0815"}));
        QCOMPARE(w.lastListQuery(), (Query{{"page", "1"}, {"page_size", "20"}})); // no plan filter
        QCOMPARE(QString::fromStdString(page->plans()[0]["name"]), QStringLiteral("s2洗衣8折券"));
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("当前门店：二号店")));
        // The three requests are the first load, the query in the old shop and one load for the
        // new shop. A fourth would mean that the change of shop started two loads.
        QCOMPARE(w.listRequests().size(), 3);
    }

    // "含老券" on, then off at once: the list with the old coupons answers last and is dropped;
    // the page shows the list of the setting the chip shows.
    void theChipsLatestListWins()
    {
        CouponWorld w;
        auto *page = w.openLoaded();
        // The delay depends on the query: the list with old coupons takes 300 ms and the other one
        // answers at once. The answers thus arrive in the reverse order of the clicks.
        w.couponAnswer = [](const RecordedRequest &r) {
            if (r.queryValue("include_legacy") == QLatin1String("true"))
                return FakeResponse::data(pageOf(numberedCoupons(QStringLiteral("OLD"), 3), 1)).after(300);
            return FakeResponse::data(pageOf(numberedCoupons(QStringLiteral("NEW"), 2), 1));
        };
        const int before = static_cast<int>(w.listRequests().size());
        auto *chip = AdminFixture::button(page, QStringLiteral("couponLegacy"));
        // No events are processed between the clicks by the test itself, so the second request
        // goes out long before the first one's answer is due.
        QTest::mouseClick(chip, Qt::LeftButton);
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(static_cast<int>(w.listRequests().size()), before + 2);
        QTRY_COMPARE(codesShown(page), (QStringList{"NEW1", "NEW2"}));
        // The list already shows the NEW codes here, but the slow answer may still be on its way.
        // The wait of 400 is longer than its 300 ms, so the comparison below runs after that
        // answer could have replaced the rows.
        QVERIFY(probeAnswered(w.f.server, *w.f.client, 400));
        QVERIFY(!chip->isChecked());
        QCOMPARE(codesShown(page), (QStringList{"NEW1", "NEW2"}));
        QVERIFY(!page->loading());
    }

    void pagesOfTwenty()
    {
        CouponWorld w;
        // 41 is the smallest count that needs a third page: two full pages of 20 and a single
        // coupon left over. This covers the first, a middle and the last page.
        w.coupons.insert(QStringLiteral("s1"), numberedCoupons(QStringLiteral("C"), 41));
        auto *page = w.openLoaded();
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 1/3 页"));
        QVERIFY(!AdminFixture::button(page, QStringLiteral("couponPrev"))->isEnabled());
        AdminFixture::click(page, QStringLiteral("couponNext"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 2/3 页"));
        AdminFixture::click(page, QStringLiteral("couponNext"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 3/3 页"));
        QCOMPARE(w.lastListQuery(), (Query{{"page", "3"}, {"page_size", "20"}}));
        QCOMPARE(page->table()->rowCount(), 1);
        QVERIFY(!AdminFixture::button(page, QStringLiteral("couponNext"))->isEnabled());
        AdminFixture::click(page, QStringLiteral("couponPrev"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 2/3 页"));

        // Without "total" the items received are all there is; without "page" the one asked for.
        w.couponAnswer = [](const RecordedRequest &) {
            // The reply holds exactly one full page. The page must not conclude from 20 items that
            // more follow: it takes 20 as the total, shows 1/1 and keeps the next button off. The
            // query was pressed on page 2, so the 1 also shows that it starts again at the first
            // page.
            return FakeResponse::data(Json{{"items", numberedCoupons(QStringLiteral("D"), 20)}});
        };
        AdminFixture::click(page, QStringLiteral("couponQuery"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 20 条，第 1/1 页"));
        QVERIFY(!AdminFixture::button(page, QStringLiteral("couponNext"))->isEnabled());
        // The table is as wide as the page, and never narrower than 760: it scrolls sideways.
        QTRY_VERIFY(page->table()->widget()->width() >= page->table()->viewport()->width() - 1);
        // 600 lies below the table's smallest width, so its content has to stay at 760 and extend
        // beyond the visible part instead of squeezing the columns.
        page->resize(600, page->height());
        QTRY_COMPARE(page->table()->widget()->width(), 760);
    }

    void filtersWaitForTheQueryAndTheOldCouponChipReloadsAtOnce()
    {
        CouponWorld w;
        w.coupons.insert(QStringLiteral("s1"), numberedCoupons(QStringLiteral("C"), 41));
        auto *page = w.openLoaded();
        // Starting from page 2 makes the return to page 1 visible in the later queries; from page
        // 1 it could not be told apart from an unchanged page.
        AdminFixture::click(page, QStringLiteral("couponNext"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 2/3 页"));
        const int before = static_cast<int>(w.listRequests().size());

        auto *status = page->findChild<QComboBox *>(QStringLiteral("couponStatus"));
        status->setFocus();
        // A key press is a user's choice, so the combo box emits activated() by itself here,
        // unlike the programmatic change of the plan below.
        QTest::keyClick(status, Qt::Key_Down); // 可用
        QCOMPARE(page->statusFilter(), QStringLiteral("active"));
        auto *plan = page->findChild<QComboBox *>(QStringLiteral("couponPlan"));
        // Index 0 is the entry for all plans, so index 2 is the second plan, whose id 2 is
        // expected as "template_id".
        plan->setCurrentIndex(2);
        emit plan->activated(2);
        // The blanks around the keyword and after the start time are there to be trimmed: " A8 "
        // has to be sent as "A8".
        AdminFixture::type(page, QStringLiteral("couponKeyword"), QStringLiteral(" A8 "));
        AdminFixture::type(page, QStringLiteral("couponStart"), QStringLiteral("2024-05-01 00:00:00 "));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 2/3 页"));

        AdminFixture::click(page, QStringLiteral("couponQuery"));
        QTRY_COMPARE(static_cast<int>(w.listRequests().size()), before + 1); // the choices loaded nothing
        // The order of the parameters is part of the check: the filters first, then the page. The
        // empty end time and the chip that is off leave no parameter behind, not even an empty
        // one.
        QCOMPARE(w.lastListQuery(), (Query{{"template_id", "2"}, {"status", "active"}, {"keyword", "A8"},
                                           {"stime", "2024-05-01 00:00:00"}, {"page", "1"}, {"page_size", "20"}}));
        QTRY_VERIFY(!page->loading());

        // The chip reloads from page 1 at once, and sends "include_legacy" only while it is on.
        AdminFixture::click(page, QStringLiteral("couponNext"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 2/3 页"));
        auto *chip = AdminFixture::button(page, QStringLiteral("couponLegacy"));
        QTest::mouseClick(chip, Qt::LeftButton);
        QVERIFY(page->includeLegacy());
        // Counted from "before": the query was the first request, the next button the second and
        // the chip the third. An extra reload from any of them would shift each later count.
        QTRY_COMPARE(static_cast<int>(w.listRequests().size()), before + 3);
        Query query = w.lastListQuery();
        QVERIFY(query.contains({"include_legacy", "true"}));
        QVERIFY(query.contains({"page", "1"}));
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(static_cast<int>(w.listRequests().size()), before + 4);
        QCOMPARE(w.f.server.requestsTo(QStringLiteral("/coupons")).last().queryValue("include_legacy"), QString());
        QTRY_VERIFY(!page->loading());

        // Clearing empties every filter and asks again.
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(static_cast<int>(w.listRequests().size()), before + 5);
        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, QStringLiteral("couponClear"));
        QTRY_COMPARE(static_cast<int>(w.listRequests().size()), before + 6);
        QCOMPARE(w.lastListQuery(), (Query{{"page", "1"}, {"page_size", "20"}}));
        QCOMPARE(status->currentText(), QStringLiteral("全部"));
        QCOMPARE(plan->currentText(), QStringLiteral("全部方案"));
        QVERIFY(!chip->isChecked());
        QCOMPARE(page->keyword()->text(), QString());
        QCOMPARE(page->startTime()->text(), QString());
    }

    void planChoicesAreCutToTheirWidth()
    {
        CouponWorld w;
        auto *page = w.openLoaded();
        auto *plan = page->findChild<QComboBox *>(QStringLiteral("couponPlan"));
        // Three entries: the one for all plans and the two plans of the shop. Each plan's id is
        // kept as text in the item data, which is where the filter value comes from.
        QCOMPARE(plan->count(), 3);
        QCOMPARE(plan->itemText(0), QStringLiteral("全部方案"));
        QCOMPARE(plan->itemData(1).toString(), QStringLiteral("1"));
        // The shortened name ends in an ellipsis character, and the full name has to stay
        // available as the tooltip.
        QVERIFY(plan->itemText(2).endsWith(QChar(0x2026)));
        QCOMPARE(plan->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("满100减20超长名称的优惠方案一二三四五六七八九十"));
    }

    void rowTexts_data()
    {
        // The record is JSON text and not a built object, so a row can state exactly how a value
        // is typed: 2, "2" and 1.0 reach the code under test as different JSON values.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("voidable");
        QTest::newRow("no status counts as active")
            << R"({"redeemed_count": 2, "redeemed_units": "2", "max_units": 5})" << "已用 2/5" << "#2e7d32" << "手动" << true;
        // A count of "0" given as text has to be read as zero, with the same result as the absent
        // count in the next row.
        QTest::newRow("never redeemed") << R"({"status": "active", "redeemed_count": "0"})" << "未使用" << "#ef6c00"
                                        << "手动" << true;
        QTest::newRow("count absent") << R"({"status": "active"})" << "未使用" << "#ef6c00" << "手动" << true;
        // Usage text and voidability come from different facts. Nothing was redeemed, so the text
        // says unused, yet the status is not active, so voiding is off.
        QTest::newRow("exhausted but never redeemed")
            << R"({"status": "exhausted", "redeemed_count": 0})" << "未使用" << "#ef6c00" << "手动" << false;
        QTest::newRow("exhausted") << R"({"status": "exhausted", "redeemed_count": 1, "origin": "card_open"})" << "已用完"
                                   << "#2e7d32" << "开卡赠" << false;
        // The voided status wins over the count: three redemptions still give the voided text and
        // its colour.
        QTest::newRow("voided") << R"({"status": "voided", "redeemed_count": 3})" << "已作废" << "#d32f2f" << "手动" << false;
        // A maximum that is not a number counts as no limit, and a count of 1.0 is accepted like
        // 1, which gives 1 of unlimited.
        QTest::newRow("no maximum") << R"({"redeemed_count": 1.0, "redeemed_units": 1, "max_units": "x"})" << "已用 1/不限"
                                    << "#2e7d32" << "手动" << true;
        QTest::newRow("legacy adds nothing")
            << R"({"legacy": true, "origin": "recharge", "card_number": "VIP1"})" << "未使用" << "#ef6c00" << "老券" << true;
        // Only a JSON true makes a coupon an old one. With "true" as text the origin is read
        // normally, and the card number loses its blanks: " VIP9 " becomes VIP9 behind the
        // recharge origin.
        QTest::newRow("legacy as text is not legacy")
            << R"({"legacy": "true", "origin": "recharge", "card_number": " VIP9 "})" << "未使用" << "#ef6c00"
            << "充值赠 · 卡VIP9" << true;
        // An unknown origin falls back to the manual text, and a card number made of blanks adds
        // no card part.
        QTest::newRow("blank card number") << R"({"origin": "other", "card_number": "  "})" << "未使用" << "#ef6c00" << "手动"
                                           << true;
    }

    void rowTexts()
    {
        QFETCH(QString, record);
        QFETCH(QString, usage);
        QFETCH(QString, colour);
        QFETCH(QString, origin);
        QFETCH(bool, voidable);
        const Json coupon = Json::parse(record.toStdString());
        const CouponTableRow row = couponListRow(coupon, {});
        QCOMPARE(row.cells.size(), size_t(8));
        // The cells are variants, and std::get throws when a cell holds the other kind. A change
        // in the order of the columns therefore shows up here: 4 is the usage, 5 the origin and 7
        // the actions.
        const auto &used = std::get<CouponTableCell>(row.cells[4]);
        QCOMPARE(used.text, usage);
        QCOMPARE(used.colour->name(), colour);
        QCOMPARE(std::get<CouponTableCell>(row.cells[5]).text, origin);
        QCOMPARE(std::get<CouponRowActions>(row.cells[7]).active, voidable);
    }

    void rowCellsOfTheDemoCoupons()
    {
        const Json coupons = demoCoupons();
        // The serial number follows the code behind "#" only when it is not blank. The first
        // coupon's is empty, so its code stands alone; the last case has a serial but no code, so
        // a dash takes the code's place.
        QCOMPARE(couponCodeText(coupons[0]), QStringLiteral("A8K2Q7"));
        QCOMPARE(couponCodeText(coupons[1]), QStringLiteral("M100R20 #0012"));
        QCOMPARE(couponCodeText(Json{{"serial_no", " 7 "}}), QStringLiteral("- #7"));
        QCOMPARE(couponSummaryText(coupons[3]), QStringLiteral("-"));
        const CouponTableRow row = couponListRow(coupons[2], {});
        QStringList texts;
        // The loop stops one short of the end because the last cell holds the row's buttons and
        // has no text.
        for (size_t i = 0; i + 1 < row.cells.size(); ++i)
            texts << std::get<CouponTableCell>(row.cells[i]).text;
        // The creation time is shown without its seconds: 2024-05-03 15:20:00 becomes 2024-05-03
        // 15:20.
        QCOMPARE(texts, (QStringList{"KK3001", "开卡礼", "开卡礼", "赠送3次免费清洗", "已用完", "开卡赠 · 卡VIP0001",
                                     "2024-05-03 15:20"}));
        QVERIFY(std::get<CouponTableCell>(row.cells[0]).emphasised);
        QCOMPARE(std::get<CouponTableCell>(row.cells[3]).maxLines, 2);
        QStringList headers;
        int flex = 0;
        for (const auto &cell : couponListHeader().cells) {
            headers << std::get<CouponTableCell>(cell).text;
            QVERIFY(std::get<CouponTableCell>(cell).header);
            flex += std::get<CouponTableCell>(cell).flex;
        }
        QCOMPARE(headers, (QStringList{"优惠码", "名称", "方案", "券内容", "核销", "来源", "创建时间", "操作"}));
        // The header cells' flex values are shares of the table's width, and their sum is fixed
        // here. A change to one column alone fails this check; two changes that cancel out would
        // pass it.
        QCOMPARE(flex, 19);
    }

    void voidingAsksFirstAndReloadsTheSamePage()
    {
        CouponWorld w;
        // 25 coupons leave V21 to V25 on page 2, so a reload of page 2 can be told from a return
        // to page 1.
        Json list = numberedCoupons(QStringLiteral("V"), 25);
        w.coupons.insert(QStringLiteral("s1"), list);
        // Stays empty until the void route is called. It thus serves twice: empty proves that no
        // request went out, and afterwards it holds the overlay's text as it was while the request
        // ran.
        std::optional<QString> loadingDuringVoid;
        QString voidAnswer = QStringLiteral("ok");
        w.f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/coupons/[^/]+/void$")), [&](const RecordedRequest &) {
            loadingDuringVoid = w.f.overlay->loadingText();
            if (voidAnswer == QStringLiteral("fail"))
                return FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("券已核销"));
            return FakeResponse::data(Json{{"status", "voided"}});
        });
        auto *page = w.openLoaded();
        AdminFixture::click(page, QStringLiteral("couponNext"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 25 条，第 2/2 页"));
        const int loads = static_cast<int>(w.listRequests().size());

        // Refused: nothing is sent.
        QSignalSpy finished(page, &CouponListPage::actionFinished);
        // Button 1 on page 2 belongs to the second row there, which is index 20 + 1 = 21 in the
        // whole list and so V22.
        AdminFixture::click(page, QStringLiteral("couponVoid"), 1);
        QTRY_VERIFY(w.f.topDialog());
        QCOMPARE(w.f.topDialog()->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("确认作废优惠码"));
        QCOMPARE(w.f.topDialog()->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
                 QStringLiteral("确定要作废优惠码 [V22] 吗？"));
        QCOMPARE(AdminFixture::button(w.f.topDialog(), QStringLiteral("confirmOk"))->text(), QStringLiteral("确认作废"));
        AdminFixture::click(w.f.topDialog(), QStringLiteral("confirmCancel"));
        // actionFinished comes after a refusal too. Waiting for it makes sure the action has ended
        // before the test checks that nothing was sent.
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!loadingDuringVoid);

        // Confirmed: the code is voided under the loading overlay and the same page comes again.
        list[21]["status"] = "voided";
        w.coupons.insert(QStringLiteral("s1"), list);
        w.f.overlay->presetAnswer(true);
        AdminFixture::click(page, QStringLiteral("couponVoid"), 1);
        QTRY_COMPARE(finished.size(), 2);
        // The last two coupon requests have to be the voiding and then the list. The other way
        // round, the reload would still show the coupon as active.
        QCOMPARE(w.couponRoutes().mid(w.couponRoutes().size() - 2), (QStringList{"/coupons/V22/void", "/coupons"}));
        QCOMPARE(loadingDuringVoid, std::optional<QString>(QStringLiteral("正在作废优惠码...")));
        QVERIFY(!w.f.overlay->isLoadingShown());
        QCOMPARE(w.f.toast(), QStringLiteral("作废成功"));
        QCOMPARE(static_cast<int>(w.listRequests().size()), loads + 1);
        QCOMPARE(w.lastListQuery(), (Query{{"page", "2"}, {"page_size", "20"}}));
        // Five rows are shown and V22 no longer offers voiding, which leaves four buttons. This
        // also proves that the reloaded data was drawn.
        QCOMPARE(AdminFixture::buttons(page, QStringLiteral("couponVoid")).size(), 4);

        // A failure keeps the list as it was.
        voidAnswer = QStringLiteral("fail");
        w.f.overlay->presetAnswer(true);
        AdminFixture::click(page, QStringLiteral("couponVoid"), 0);
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(w.f.toast(), QStringLiteral("作废失败: 券已核销"));
        QVERIFY(!w.f.overlay->isLoadingShown());
        // The count is the same as after the successful voiding, so the failed one caused no
        // reload.
        QCOMPARE(static_cast<int>(w.listRequests().size()), loads + 1);
        QCOMPARE(page->items().size(), size_t(5));

        // A coupon without a code is refused before asking.
        spawnGuarded(page->voidCouponOf(Json{{"code", "  "}}));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("优惠码不能为空"));
    }

    void printingHandsNameCodeAndContentToTheSlip()
    {
        CouponWorld w;
        Json list = demoCoupons();
        // The list now has six entries: the four demo coupons at 0 to 3, one with a blank code at
        // 4 and ERR1 at 5. The blank name must be replaced by the general word for a coupon code.
        list[0]["name"] = "  ";
        list.push_back(Json{{"id", 9}, {"code", " "}, {"summary", "x"}});
        list.push_back(Json{{"id", 10}, {"code", "ERR1"}, {"summary", " - "}});
        w.coupons.insert(QStringLiteral("s1"), list);
        QList<QStringList> printed;
        // Stands in for the real slip printer. The texts are taken by value, so the coroutine's
        // frame owns them and does not depend on the caller's strings.
        CouponSlipPrint print = [&printed](QString name, QString code, QString content,
                                           PrintReporter report) -> QCoro::Task<> {
            // Recorded before the error is thrown, so the texts handed over for ERR1 can be
            // checked although its printing fails.
            printed.append({name, code, content});
            if (code == QStringLiteral("ERR1"))
                throw NetworkError();
            PrintReport sent;
            sent.text = QStringLiteral("优惠码已发送打印");
            deliverPrintReport(report, sent);
            // There is nothing to wait for, but without a co_return this lambda would not be a
            // coroutine and could not yield a QCoro::Task.
            co_return;
        };
        auto *page = w.openLoaded(print);
        QSignalSpy finished(page, &CouponListPage::actionFinished);
        AdminFixture::click(page, QStringLiteral("couponPrint"), 0);
        // Index 3 is the voided coupon: its row cannot be voided, but it can still be printed.
        AdminFixture::click(page, QStringLiteral("couponPrint"), 3);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(printed, (QList<QStringList>{{"优惠码", "A8K2Q7", "全单8折"}, {"洗衣8折券", "OLD0815", ""}}));
        // The slip's report shows on the page's overlay.
        QCOMPARE(w.f.toast(), QStringLiteral("优惠码已发送打印"));

        AdminFixture::click(page, QStringLiteral("couponPrint"), 4);
        QTRY_COMPARE(w.f.toast(), QStringLiteral("优惠码为空，无法打印"));
        // The count is unchanged, so the blank code was turned away before the print function was
        // called.
        QCOMPARE(printed.size(), 2);

        AdminFixture::click(page, QStringLiteral("couponPrint"), 5);
        QTRY_COMPARE(finished.size(), 3);
        // The coupon has no name, so the general word is used, and its summary " - " is nothing
        // but a placeholder dash, which is handed over as an empty text.
        QCOMPARE(printed.last(), (QStringList{"优惠码", "ERR1", ""}));
        QCOMPARE(w.f.toast(), QStringLiteral("打印失败: 网络连接不可用，请检查网络后重试"));
    }

    void failedLoadsShowTheirMessageWithRetry()
    {
        CouponWorld w;
        w.couponAnswer = [](const RecordedRequest &) {
            return FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("数据库繁忙"));
        };
        // Registered after the world's constructor and before the page opens, so this answer takes
        // the place of the normal one for the very first load.
        w.f.server.on("GET", QStringLiteral("/coupons/plans"), FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("方案服务异常")));
        auto *page = w.open();
        // The two failures are shown in different places: the plans' in a toast, the list's on the
        // page itself. Both appear, so a failed plan load does not keep the list from being
        // requested.
        QTRY_COMPARE(w.f.toast(), QStringLiteral("加载优惠方案失败: 方案服务异常"));
        QTRY_COMPARE(page->errorText(), std::optional<QString>(QStringLiteral("加载优惠码列表失败: 数据库繁忙")));
        QTRY_VERIFY(AdminFixture::labels(page).contains(QStringLiteral("加载优惠码列表失败: 数据库繁忙")));
        QVERIFY(page->plans().empty());
        QCOMPARE(page->total(), qint64(0));

        // A successful reply without "items" counts as a failed load. There is no server message
        // to add, so the text ends without a colon, and the total of 3 must not be taken over.
        w.couponAnswer = [](const RecordedRequest &) { return FakeResponse::data(Json{{"total", 3}}); };
        AdminFixture::click(page, QStringLiteral("couponRetry"));
        QTRY_VERIFY(AdminFixture::labels(page).contains(QStringLiteral("加载优惠码列表失败")));
        QCOMPARE(page->total(), qint64(0));

        // An empty "items" array is a valid answer, unlike a missing one: the page shows its empty
        // text and clears the error.
        w.couponAnswer = [](const RecordedRequest &) { return FakeResponse::data(Json{{"items", Json::array()}, {"total", 0}}); };
        AdminFixture::click(page, QStringLiteral("couponRetry"));
        QTRY_VERIFY(AdminFixture::labels(page).contains(QStringLiteral("暂无优惠码")));
        QVERIFY(!page->errorText());
    }

    void theScreenWithTheDemoCoupons()
    {
        CouponWorld w;
        auto *page = w.openLoaded();
        QTRY_COMPARE(page->table()->rowCount(), 4);
        const QStringList shown = AdminFixture::labels(page);
        for (const char *text : {"优惠码", "当前门店：测试门店", "关键字", "状态", "方案筛选", "开始时间", "结束时间"})
            QVERIFY2(shown.contains(QString::fromUtf8(text)), text);
        QVERIFY(shown.contains(QStringLiteral(
            "优惠码已经全面升级为 2.0！我们强烈建议开优惠码直接去客户的卡开！在结算的时候可以自动匹配最优惠的优惠码，"
            "不需复杂输入搜索！另外老优惠码也依然可以使用。如果要查询，请点击「含老券」。")));
        // Two of the four demo coupons are active; the exhausted and the voided one offer no
        // voiding.
        QCOMPARE(AdminFixture::buttons(page, QStringLiteral("couponVoid")).size(), 2);
        QVERIFY(AdminFixture::button(page, QStringLiteral("couponUses"))->isEnabled());
        QVERIFY(AdminFixture::button(page, QStringLiteral("couponRefresh"))->isEnabled());
        QCOMPARE(cutCodesAndDates(page), QStringList());
        w.f.screenshot(w.f.window.get(), QStringLiteral("coupon_list_page"));

        // "刷新" loads plans, then page 1.
        const int plans = w.f.server.count("GET", QStringLiteral("/coupons/plans"));
        AdminFixture::click(page, QStringLiteral("couponRefresh"));
        // Read right after the click, before the server's answers can be handled, so this is the
        // state during the load.
        QVERIFY(!AdminFixture::button(page, QStringLiteral("couponRefresh"))->isEnabled());
        QVERIFY(!AdminFixture::button(page, QStringLiteral("couponUses"))->isEnabled());
        // The number of requests is part of the condition, as the flags may both be false for a
        // moment between the plan load and the list load.
        QTRY_VERIFY(!page->loading() && !page->plansLoading() && w.listRequests().size() == 2);
        QCOMPARE(w.f.server.count("GET", QStringLiteral("/coupons/plans")), plans + 1);
    }

    void redemptionRecordsOpenForOneCouponOrAll()
    {
        CouponWorld w;
        auto *page = w.openLoaded();
        QSignalSpy finished(page, &CouponListPage::actionFinished);
        // Index 1 is the coupon with id 2 and code M100R20. Both values go into the request, so
        // the view opens limited to this coupon.
        AdminFixture::click(page, QStringLiteral("couponUsage"), 1);
        QTRY_VERIFY(qobject_cast<CouponUsesView *>(w.f.topDialog()));
        QTRY_COMPARE(w.f.server.count("GET", QStringLiteral("/coupons/uses")), 1);
        const RecordedRequest forOne = w.f.server.requestsTo(QStringLiteral("/coupons/uses")).last();
        QCOMPARE(forOne.queryValue(QStringLiteral("coupon_id")), QStringLiteral("2"));
        QCOMPARE(forOne.queryValue(QStringLiteral("code")), QStringLiteral("M100R20"));
        w.f.overlay->dismissOverlay();
        QTRY_COMPARE(finished.size(), 1);

        AdminFixture::click(page, QStringLiteral("couponUses"));
        QTRY_COMPARE(w.f.server.count("GET", QStringLiteral("/coupons/uses")), 2);
        const RecordedRequest forAll = w.f.server.requestsTo(QStringLiteral("/coupons/uses")).last();
        // The parameters have to be absent, not empty, when the records of all coupons are asked
        // for.
        QVERIFY(!forAll.query.hasQueryItem(QStringLiteral("coupon_id")));
        QVERIFY(!forAll.query.hasQueryItem(QStringLiteral("code")));
        w.f.overlay->dismissOverlay();
        QTRY_COMPARE(finished.size(), 2);
        // Closing it changes nothing on the page.
        QCOMPARE(w.listRequests().size(), 1);

        // A shop without an id opens nothing.
        w.f.shop.set(shopNamed(QString(), QStringLiteral("无编号门店")));
        AdminFixture::click(page, QStringLiteral("couponUses"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("未选择门店"));
        QVERIFY(!w.f.topDialog());
    }

    void issuingLoadsMissingPlansFirstAndReloadsPageOne()
    {
        CouponWorld w;
        w.coupons.insert(QStringLiteral("s1"), numberedCoupons(QStringLiteral("C"), 41));
        // The first plan load fails and later ones succeed. The counter also shows how often plans
        // are asked for: twice in the whole test, once at the start and once for the first dialog.
        int planLoads = 0;
        w.f.server.on("GET", QStringLiteral("/coupons/plans"), [&](const RecordedRequest &) {
            ++planLoads;
            if (planLoads == 1)
                return FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("方案服务异常"));
            return FakeResponse::data(plansOf(QStringLiteral("s1")));
        });
        // openLoaded() waits for the loads to end, not to succeed, so it returns here with no
        // plans held.
        auto *page = w.openLoaded();
        QVERIFY(page->plans().empty());
        // Page 2 is shown first, so that the load of page 1 after issuing differs from a reload of
        // the page on screen.
        AdminFixture::click(page, QStringLiteral("couponNext"));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 2/3 页"));
        const int loads = static_cast<int>(w.listRequests().size());
        QSignalSpy finished(page, &CouponListPage::actionFinished);

        // Without plans they are loaded before the dialog opens with them; "取消" reloads nothing.
        AdminFixture::click(page, QStringLiteral("couponCreate"));
        QTRY_VERIFY(qobject_cast<CouponCreateDialog *>(w.f.topDialog()));
        QCOMPARE(planLoads, 2);
        QCOMPARE(page->plans().size(), size_t(2));
        AdminFixture::click(w.f.topDialog(), QStringLiteral("couponCancel"));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(static_cast<int>(w.listRequests().size()), loads);

        // Closed with yes, page 1 is loaded; the plans held are not asked for again.
        w.f.overlay->presetAnswer(true);
        AdminFixture::click(page, QStringLiteral("couponCreate"));
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(planLoads, 2);
        QCOMPARE(static_cast<int>(w.listRequests().size()), loads + 1);
        QCOMPARE(w.lastListQuery(), (Query{{"page", "1"}, {"page_size", "20"}}));
        QTRY_COMPARE(pagerText(page), QStringLiteral("共 41 条，第 1/3 页"));

        // Dismissed any other way, nothing is reloaded.
        w.f.overlay->presetAnswer(std::nullopt);
        AdminFixture::click(page, QStringLiteral("couponCreate"));
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(static_cast<int>(w.listRequests().size()), loads + 1);
    }

    // The large-print mode: a switch while the page is shown redraws the same rows, filters and
    // typed texts at the large sizes without asking the server again; the dialogs the page opens
    // come up in large print too, and the switch back restores the screen-scaled sizes.
    void largePrintRedrawsInPlaceAndReachesTheDialogs()
    {
        CouponWorld w;
        ElderModeNotifier elder;
        auto *page = w.openLoaded({}, &elder);
        // The normal sizes may be taken only once all four rows are drawn; from an unfinished
        // table lookOf() would give zeros, and each later comparison with them would be
        // meaningless.
        QTRY_COMPARE(lookOf(page).rowTexts.size(), 4);
        const PageLook normal = lookOf(page);
        QVERIFY(!page->largePrint());
        // The typed keyword and the chosen status are not yet queried. They live in controls that
        // the switch replaces, so they would be lost if the page did not carry them over.
        AdminFixture::type(page, QStringLiteral("couponKeyword"), QStringLiteral("A8"));
        auto *status = page->findChild<QComboBox *>(QStringLiteral("couponStatus"));
        status->setCurrentIndex(1);
        emit status->activated(1);
        const qsizetype requests = w.f.server.requests().size();

        elder.setValue(true);
        // The growing row height is the sign that the redraw has happened. Until then lookOf() may
        // return the old sizes or, while no rows exist, zero, and neither satisfies the condition.
        QTRY_VERIFY(lookOf(page).rowHeight > normal.rowHeight);
        const PageLook large = lookOf(page);
        QCOMPARE(large.rowTexts, normal.rowTexts);
        // Both bounds are needed: at least 18 pixels for large print, and larger than before, in
        // case the normal size already reaches 18 on this screen.
        QVERIFY(large.cellPx >= 18 && large.cellPx > normal.cellPx);
        QVERIFY(large.queryHeight > normal.queryHeight);
        QVERIFY(large.fieldPx >= 18 && large.fieldPx > normal.fieldPx);
        QVERIFY(w.f.server.sentinel());
        // Counts the requests to every route, so neither a plan load nor a list load may have gone
        // out with the redraw.
        QCOMPARE(w.f.server.requests().size(), requests);
        QCOMPARE(page->findChild<PosTextField *>(QStringLiteral("couponKeyword"))->lineEdit()->text(), QStringLiteral("A8"));
        QCOMPARE(page->findChild<QComboBox *>(QStringLiteral("couponStatus"))->currentText(), QStringLiteral("可用"));
        QCOMPARE(page->statusFilter(), QStringLiteral("active"));
        // Finding one control shows that the old one was removed and not left behind the new one
        // under the same name.
        QCOMPARE(page->findChildren<QComboBox *>(QStringLiteral("couponStatus")).size(), 1);
        // The rebuilt controls still act: "查询" asks with the kept filters.
        AdminFixture::click(page, QStringLiteral("couponQuery"));
        QTRY_COMPARE(w.listRequests().size(), 2);
        QCOMPARE(w.lastListQuery(), (Query{{"status", "active"}, {"keyword", "A8"}, {"page", "1"}, {"page_size", "20"}}));
        QTRY_VERIFY(!page->loading());
        // Larger letters need wider columns, so the codes and times are checked again for being
        // cut at this size.
        QCOMPARE(cutCodesAndDates(page), QStringList());
        w.f.screenshot(page, QStringLiteral("coupon_list_page_large"));

        AdminFixture::click(page, QStringLiteral("couponUses"));
        QTRY_VERIFY(qobject_cast<CouponUsesView *>(w.f.topDialog()));
        auto *uses = qobject_cast<CouponUsesView *>(w.f.topDialog());
        QVERIFY(uses->largePrint());
        QVERIFY(fieldPx(uses, QStringLiteral("couponUsesCode")) >= 18);
        // The overlay has to be empty again before the next dialog opens, or topDialog() could
        // still return the one being closed.
        w.f.overlay->dismissOverlay();
        QTRY_VERIFY(!w.f.topDialog());

        AdminFixture::click(page, QStringLiteral("couponCreate"));
        QTRY_VERIFY(qobject_cast<CouponCreateDialog *>(w.f.topDialog()));
        auto *create = qobject_cast<CouponCreateDialog *>(w.f.topDialog());
        QVERIFY(create->largePrint());
        QVERIFY(fieldPx(create, QStringLiteral("couponName")) >= 18);
        w.f.overlay->dismissOverlay();
        QTRY_VERIFY(!w.f.topDialog());

        elder.setValue(false);
        // The sizes have to equal the first measurement exactly, so going to large print and back
        // leaves no rounding or leftover scaling.
        QTRY_COMPARE(lookOf(page).rowHeight, normal.rowHeight);
        QCOMPARE(lookOf(page).cellPx, normal.cellPx);
        QCOMPARE(lookOf(page).fieldPx, normal.fieldPx);
    }

    void theManagementCentreTileOpensThePage()
    {
        CouponWorld w;
        // As the composition root registers the tile.
        ManagementPageRegistry::instance().setPage(QStringLiteral("coupons"), [](const AdminEnv &e) {
            return new CouponListPage(e, {});
        });
        auto *centre = w.f.show(new ManagementCenterPage(w.f.env));
        ManagementTile *tile = nullptr;
        // The tiles appear some time after the centre is shown, so the search below has to wait
        // until there are some.
        QTRY_VERIFY(!centre->tileWidgets().empty());
        for (ManagementTile *t : centre->tileWidgets())
            if (t->info().key == QStringLiteral("coupons"))
                tile = t;
        // Stops the test when no tile has the key; the pointer is used directly afterwards.
        QVERIFY(tile);
        QCOMPARE(tile->info().title, QStringLiteral("优惠码"));
        QTest::mouseClick(tile, Qt::LeftButton);
        // The page opens on the overlay that belongs to the centre, and it is searched for inside
        // that overlay's top page because it may be wrapped in other widgets.
        Overlay *pages = Overlay::of(centre);
        QTRY_COMPARE(pages->pageCount(), 1);
        auto *page = pages->topPage()->findChild<CouponListPage *>();
        QVERIFY(page);
        // The four demo coupons show that the page was built with the environment handed to the
        // registered function and really loads from this world's server.
        QTRY_COMPARE(page->items().size(), size_t(4));
        // The registry is one object for the whole process, so the entry is taken out again to
        // keep it from reaching other tests.
        ManagementPageRegistry::instance().removePage(QStringLiteral("coupons"));
    }
};

// Supplies main(), which creates the application object and runs the slots. The moc file is
// included below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCouponListPage)
#include "test_coupon_list_page.moc"
