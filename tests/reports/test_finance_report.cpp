// The financial report: periods and metrics found through the answer's keys in order, cell
// values from the matrix before the per-period maps, the amount and bound texts, and the page
// over the fake server (no shop, failures with and without an earlier report).
#include "../admin/admin_fixture.h"

#include "reports/finance_report_page.h"
#include "reports/finance_report_rules.h"
#include "ui/overlay.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

using fake::FakeResponse;

namespace {

// Text of the first visible label with this object name, or a null string if there is none. Hidden
// labels are skipped, so a section that has just been rebuilt may not be found yet; callers poll
// with QTRY where that matters.
QString labelText(QWidget *root, const char *name)
{
    for (QLabel *label : root->findChildren<QLabel *>(QString::fromLatin1(name)))
        if (label->isVisible())
            return label->text();
    return {};
}

// Texts of the matrix cells in child order, which the page test expects row by row: one metric
// across its periods, then the next metric. Unlike labelText it takes hidden labels too, so it can
// be read as soon as a load has finished.
QStringList cellTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(QStringLiteral("financeCell")))
        out << label->text();
    return out;
}

} // namespace

class TestFinanceReport : public QObject {
    Q_OBJECT
private slots:
    // The bound ending in Z in boundsColoursAndWidths is expected in local time, so its result
    // holds only at this offset.
    void initTestCase() { QVERIFY2(QDateTime(QDate(2024, 3, 5), QTime(12, 0)).offsetFromUtc() == 8 * 3600, "tests run at UTC+8"); }

    // Each fallback is taken only when the key before it gives nothing.
    void periodsAndMetricsWalkTheKeysInOrder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("periods");
        QTest::addColumn<QStringList>("metrics");
        // Null and empty entries are dropped from the list, and neither matrix nor by_period is
        // consulted once the lists have given something.
        QTest::newRow("lists win") << R"({"periods": ["本月", null, "", "上月"], "metrics": ["现金"],
            "matrix": {"充值": {}}, "by_period": {"今日": {"微信": 1}}})"
                                   << QStringList{"本月", "上月"} << QStringList{"现金"};
        // A list holding only null counts as empty, just like []. Periods then come from the keys
        // of by_period and metrics from the keys of matrix.
        QTest::newRow("empty lists fall back") << R"({"periods": [], "metrics": [null], "matrix": {"充值": {}, "核销": {}},
            "by_period": {"今日": {"微信": 1}, "本周": {}}})"
                                               << QStringList{"今日", "本周"} << QStringList{"充值", "核销"};
        // Metrics come from the first period alone, so 银联 from the second is not added. 支付宝 stays
        // ahead of 余额, which sorting by code point would reverse: the order of the answer is kept.
        QTest::newRow("metrics from the first period") << R"({"by_period": {"本周": {"支付宝": 1, "余额": 2}, "本月": {"银联": 3}}})"
                                                       << QStringList{"本周", "本月"} << QStringList{"支付宝", "余额"};
        // A matrix that is not an object is passed over, and the metrics come from by_period.
        QTest::newRow("matrix of another shape") << R"({"matrix": [1], "by_period": {"本周": {"现金": 1}}})"
                                                 << QStringList{"本周"} << QStringList{"现金"};
        // The search stops at the first period even when it has no metrics; 现金 in the second is
        // not picked up.
        QTest::newRow("first period empty") << R"({"by_period": {"本周": [], "本月": {"现金": 1}}})"
                                            << QStringList{"本周", "本月"} << QStringList{};
        QTest::newRow("nothing") << R"({"success": true})" << QStringList{} << QStringList{};
        // Numbers in the list are turned into text, not dropped.
        QTest::newRow("periods as numbers") << R"({"periods": [2024, "Q2"]})" << QStringList{"2024", "Q2"} << QStringList{};
    }
    void periodsAndMetricsWalkTheKeysInOrder()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, periods);
        QFETCH(QStringList, metrics);
        const Json report = Json::parse(answer.toStdString());
        QCOMPARE(financePeriods(report), periods);
        QCOMPARE(financeMetrics(report), metrics);
    }

    // Once the matrix has a row for the metric, by_period is ignored for it: 充值 gives null for 本周
    // although by_period says 100, and "1,200.5" for 本月 instead of 9. 核销 has no row, so its -80
    // comes from by_period, and its missing 本月 gives null. Values come back as sent, text
    // included.
    void cellValuesPreferTheMatrixRowEvenWhenNull()
    {
        const Json report = Json::parse(R"({"matrix": {"充值": {"本周": null, "本月": "1,200.5"}},
            "by_period": {"本周": {"充值": 100, "核销": "-80"}, "本月": {"充值": 9}}})");
        QVERIFY(financeCellValue(report, "充值", "本周").is_null());
        QCOMPARE(financeCellValue(report, "充值", "本月"), Json("1,200.5"));
        QCOMPARE(financeCellValue(report, "核销", "本周"), Json("-80"));
        QVERIFY(financeCellValue(report, "核销", "本月").is_null());
        // The minus sign goes before the currency sign, thousands are grouped, and there are two
        // decimals, so 1234567.891 loses its last digit.
        QCOMPARE(financeAmountText(1234.5), QStringLiteral("¥1,234.50"));
        QCOMPARE(financeAmountText(-80), QStringLiteral("-¥80.00"));
        QCOMPARE(financeAmountText(0), QStringLiteral("¥0.00"));
        QCOMPARE(financeAmountText(1234567.891), QStringLiteral("¥1,234,567.89"));
    }

    void boundsColoursAndWidths()
    {
        QCOMPARE(formatPeriodBound(Json("2024-06-01T08:30:00")), QStringLiteral("2024-06-01 08:30:00"));
        QCOMPARE(formatPeriodBound(Json("2024-06-01")), QStringLiteral("2024-06-01 00:00:00"));
        // 16:00 UTC on 31 May plus eight hours is midnight on 1 June, so the date moves as well.
        // The bounds without a zone above keep their clock time.
        QCOMPARE(formatPeriodBound(Json("2024-05-31T16:00:00Z")), QStringLiteral("2024-06-01 00:00:00")); // local time
        QCOMPARE(formatPeriodBound(Json("later")), QStringLiteral("--"));
        QCOMPARE(formatPeriodBound(Json()), QStringLiteral("--"));
        // A missing end and a range that is not an object both fall back to "--", each side on its
        // own.
        const Json report = Json::parse(R"({"period_ranges": {"本月": {"start": "2024-06-01T08:30:00"}, "本周": 5}})");
        QCOMPARE(financePeriodRangeText(report, "本月"), QStringLiteral("2024-06-01 08:30:00 ~ --"));
        QCOMPARE(financePeriodRangeText(report, "本周"), QStringLiteral("-- ~ --"));
        // The name has to match exactly: a longer name or a leading space gets the default colour.
        QCOMPARE(financeMetricColor("微信"), QColor(0x16A34A));
        QCOMPARE(financeMetricColor("微信支付"), QColor(0x334155));
        QCOMPARE(financeMetricColor(" 现金"), QColor(0x334155));
        // The expected widths fit (width - 112) / periods held between 70 and 118. For 800 and 3
        // that is 229.3, cut to 118; for 400 and 3 it is 96, kept; for 300 and 6 it is 31.3,
        // raised to 70.
        QCOMPARE(financePeriodColumnWidth(800, 3), 118.0);
        QCOMPARE(financePeriodColumnWidth(400, 3), (400.0 - (12 + 76 + 24)) / 3);
        QCOMPARE(financePeriodColumnWidth(300, 6), 70.0);
        // Only a JSON boolean true counts as success; the text "true" and the number 1 do not.
        QVERIFY(!financeAnswerSucceeded(Json::parse(R"({"success": "true"})")));
        QVERIFY(!financeAnswerSucceeded(Json::parse(R"({"success": 1})")));
        // An error that is not text is still shown, as its digits; a null one gives the general
        // message.
        QCOMPARE(financeFailureText(Json::parse(R"({"success": false, "error": 403})")), QStringLiteral("403"));
        QCOMPARE(financeFailureText(Json::parse(R"({"success": false, "error": null})")), QStringLiteral("财务报告请求失败"));
    }

    // Takes one page through a good load, an answer that reports failure and an HTTP error. The
    // good load must come first, because the banner belongs to a page that still has a report to
    // show.
    void pageShowsTheMatrixAndKeepsItAfterAFailure()
    {
        AdminFixture f;
        // The empty periods list sends the page to the keys of by_period, and amounts are mixed
        // numbers and text to show that both are formatted.
        const Json report = Json::parse(R"({"success": true, "periods": [], "by_period": {
            "本周": {"充值": 100, "核销": -80, "微信": "3,000"}, "本月": {"充值": "1,200.5", "核销": 0, "微信": 12}},
            "period_ranges": {"本周": {"start": "2024-06-03T00:00:00", "end": "2024-06-09T23:59:59"},
                              "本月": {"start": "2024-06-01"}}})");
        f.server.on("GET", QStringLiteral("/admin/reports/financial"), FakeResponse::data(report));
        auto *page = f.show(new FinanceReportPage(f.env));
        QSignalSpy loaded(page, &FinanceReportPage::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(cellTexts(page), (QStringList{"¥100.00", "¥1,200.50", "-¥80.00", "¥0.00", "¥3,000.00", "¥12.00"}));
        // Rebuilt sections are shown a moment later.
        QTRY_VERIFY(AdminFixture::labels(page).contains(QStringLiteral("2024-06-03 00:00:00 ~ 2024-06-09 23:59:59")));
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("2024-06-01 00:00:00 ~ --")));
        QVERIFY(labelText(page, "financeSubtitle").startsWith(QStringLiteral("门店：测试门店  ·  更新时间：20")));
        // Checks both directions: a negative cell is red, and a cell that is not negative, ¥0.00
        // included, is not.
        for (QLabel *cell : page->findChildren<QLabel *>(QStringLiteral("financeCell")))
            QCOMPARE(cell->styleSheet().contains(QStringLiteral("#D32F2F")), cell->text().startsWith(QLatin1Char('-')));
        f.screenshot(page, QStringLiteral("finance_report"));
        // Kept to prove that the failed reload below does not move the update time.
        const QString updated = labelText(page, "financeSubtitle");

        // A failing reload keeps the table under a warning and the time of the last success.
        f.server.on("GET", QStringLiteral("/admin/reports/financial"), FakeResponse::data(Json{{"success", false}, {"error", "统计中"}}));
        AdminFixture::click(page, "financeRefresh");
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(f.toast(), QStringLiteral("统计中"));
        QTRY_COMPARE(labelText(page, "financeBanner"), QStringLiteral("最近一次请求失败：统计中"));
        QCOMPARE(cellTexts(page).size(), 6);
        QCOMPARE(labelText(page, "financeSubtitle"), updated);
        f.screenshot(page, QStringLiteral("finance_report_warning"));

        // Now the request itself fails. The toast is a fixed text and the detail goes to the
        // banner, of which only the start is compared.
        f.server.failNext(QStringLiteral("/admin/reports/financial"), 503);
        AdminFixture::click(page, "financeRefresh");
        QTRY_COMPARE(loaded.count(), 3);
        QCOMPARE(f.toast(), QStringLiteral("财务报告加载失败"));
        QTRY_VERIFY(labelText(page, "financeBanner").startsWith(QStringLiteral("最近一次请求失败：加载失败: ")));
    }

    // With no earlier report the failure fills the error panel instead of a banner, and retrying
    // from there loads the matrix. The second half covers a page opened without a shop.
    void pageWithoutReportShowsTheErrorPanel()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/admin/reports/financial"), FakeResponse::data(Json{{"success", "true"}}));
        auto *page = f.show(new FinanceReportPage(f.env));
        QSignalSpy loaded(page, &FinanceReportPage::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        QTRY_COMPARE(labelText(page, "financeError"), QStringLiteral("财务报告请求失败"));
        QCOMPARE(f.toast(), QStringLiteral("财务报告请求失败"));
        f.server.on("GET", QStringLiteral("/admin/reports/financial"),
                    FakeResponse::data(Json::parse(R"({"success": true, "periods": ["今日"], "matrix": {"充值": {"今日": 5}}})")));
        AdminFixture::click(page, "financeRetry");
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(cellTexts(page), QStringList{"¥5.00"});
        delete page;

        // The old page is deleted and the toast and request log are emptied before the shop is
        // cleared, so what is checked below can only come from the new page.
        f.overlay->hideToast();
        f.server.clearRequests();
        f.clearShop();
        page = f.show(new FinanceReportPage(f.env));
        // loadFinished is emitted even though nothing is requested, which gives the test a point
        // to wait for before it counts zero requests.
        QSignalSpy noShop(page, &FinanceReportPage::loadFinished);
        QTRY_COMPARE(noShop.count(), 1);
        QTRY_COMPARE(labelText(page, "financeError"), QStringLiteral("未选择门店，无法加载财务报告"));
        QCOMPARE(labelText(page, "financeSubtitle"), QStringLiteral("门店：未选择门店  ·  更新时间：尚未更新"));
        QVERIFY(f.toast().isEmpty());
        QCOMPARE(f.server.requests().size(), 0);
    }

    // Fourteen columns of at least 70 pixels need 980 or more, enough to overflow the view and
    // give the scroll bar a range.
    void wideMatrixScrollsSidewaysByTheWheel()
    {
        AdminFixture f;
        Json byPeriod = Json::object();
        for (int i = 0; i < 14; ++i)
            byPeriod["第" + std::to_string(i) + "期"] = Json{{"现金", i * 1000}};
        f.server.on("GET", QStringLiteral("/admin/reports/financial"), FakeResponse::data(Json{{"success", true}, {"by_period", byPeriod}}));
        auto *page = f.show(new FinanceReportPage(f.env));
        QSignalSpy loaded(page, &FinanceReportPage::loadFinished);
        QTRY_COMPARE(loaded.count(), 1);
        // Polls for the scroll area as well as its range, since both depend on the matrix having
        // been built and laid out.
        QTRY_VERIFY(page->matrixScroll() && page->matrixScroll()->horizontalScrollBar()->maximum() > 0);
        QScrollBar *bar = page->matrixScroll()->horizontalScrollBar();
        QWidget *viewport = page->matrixScroll()->viewport();
        // One notch of an ordinary vertical wheel, with no pixel delta. It is expected to move the
        // bar 120 to the right, or to its end if the overflow is smaller.
        QWheelEvent down(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &down);
        QCOMPARE(bar->value(), std::min(120, bar->maximum()));
        // Far more than the distance scrolled, to check that the bar stops at 0.
        QWheelEvent back(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 4000), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &back);
        QCOMPARE(bar->value(), 0);
    }
};

QTEST_MAIN(TestFinanceReport)
#include "test_finance_report.moc"
