// The exports and the recharge and consumption records: the server's files saved byte for byte
// where the chosen path says (the recharge CSV behind its byte-order mark), a cancelled save that
// writes nothing and reports no success, error answers in place of a file, the 31-day range, the
// paged record tables and their cell rules.
#include "../admin/admin_fixture.h"

#include "core/clock.h"
#include "core/display_flags.h"
#include "reports/detail_records_rules.h"
#include "reports/export_files.h"
#include "reports/report_export_page.h"
#include "reports/shop_detail_records_page.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/overlay.h"
#include "ui/progress_ring.h"

#include "tests/testkit/real_save_dialog.h"
#include "testkit/temp_home.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

using fake::FakeResponse;

namespace {

// The path is taken by value so that it lives in the coroutine's own frame; a reference could
// dangle by the time the answer is awaited. No path means the user cancelled.
QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> path) { co_return path; }

// The save dialog of a test: answers with `path` (none: cancelled) and notes what it was offered.
struct SaveDialogScript {
    // Read each time a dialog is asked for, so a test can change the answer between two clicks.
    std::optional<QString> path;
    // Gains one entry per dialog, so an empty list proves that no dialog was asked for.
    QStringList offeredNames;
    QList<QList<FileTypeGroup>> offeredGroups;

    // Installs itself as the program-wide picker. The lambda holds `this`, so the object has to
    // stay in place until its destructor runs.
    SaveDialogScript()
    {
        setSaveLocationPicker([this](QList<FileTypeGroup> groups, QString name) {
            offeredNames << name;
            offeredGroups << groups;
            return answerWith(path);
        });
    }
    // Takes the picker out again before `this` becomes invalid. exportsThroughTheRealSaveDialog
    // depends on no script being installed.
    ~SaveDialogScript() { setSaveLocationPicker({}); }
};

// A file that cannot be opened reads as empty. The tests compare with bytes that are never empty,
// so a missing file still fails them.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that are no text: a zip header, a NUL and a byte that is never UTF-8.
QByteArray workbookBytes(const char *tag)
{
    // The tag at the end differs from export to export, so bytes saved from the wrong answer are
    // noticed. The NUL is appended on its own because a C string would end at it.
    QByteArray bytes("PK\x03\x04", 4);
    bytes.append('\0').append(char(0xFF)).append(tag);
    return bytes;
}

// Builds count records numbered upwards from `from`, with a mix of value types: a UTC time, whole
// and real amounts, and an amount sent as text.
Json consumeRows(int from, int count)
{
    Json rows = Json::array();
    for (int i = from; i < from + count; ++i) {
        Json row = {{"order_number", "NO" + std::to_string(i)}, {"card_number", "K1"}, {"created_at", "2024-03-05T06:07:08Z"},
                    {"client_name", "张三"}, {"client_phone", "138"}, {"consume_type", "会员"}, {"items", "衬衫x2"},
                    {"total_qty", 2}, {"现金", 12.5}, {"其他", "3"}};
        // Only the even records carry this additional amount, so the table has to gather its
        // columns from all the rows and cope with rows that lack one.
        if (i % 2 == 0)
            row["优惠券"] = 5;
        rows.push_back(row);
    }
    return rows;
}

// Answers like a server holding `total` records, by the page number asked for. Without withPage
// the answer does not name its page, and the records page has to go by the one it requested.
fake::Handler pagedRecords(int total, bool withPage = true)
{
    return [=](const RecordedRequest &request) {
        const int page = request.queryValue(QStringLiteral("page")).toInt();
        // The 20 is the page size the program sends as page_size. With 45 records, page 3 starts
        // at 40 and holds min(20, 5) = 5 rows.
        const int from = (page - 1) * 20;
        // The max keeps a page past the end at zero rows: page 4 of 45 would otherwise come to
        // -15.
        Json body = {{"list", consumeRows(from, std::max(0, std::min(20, total - from)))}, {"total", total}};
        if (withPage)
            body["page"] = page;
        return FakeResponse::data(body);
    };
}

// Gives an empty text for a label that is absent or hidden, so QTRY_COMPARE can wait for it to
// appear. A label on the tab that is not selected counts as hidden, which is why the tests select
// the tab first.
QString labelText(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

// Nothing is shared between the tests: each sets up its own fixture, and where needed its own
// clock, folder and save dialog. The rule tests call plain functions. The page tests register
// their routes, show a page, click its buttons and wait for its finished signal before they look
// at files, toasts and requests.
class TestReportExports : public QObject {
    Q_OBJECT
private slots:
    // The expected times are written for UTC+8, such as 14:07:08 for 06:07:08Z; in another zone
    // the tests would fail for no fault of the program.
    void initTestCase() { QVERIFY2(QDateTime(QDate(2024, 3, 5), QTime(12, 0)).offsetFromUtc() == 8 * 3600, "tests run at UTC+8"); }

    // --- rules --------------------------------------------------------------------------------

    void threeMonthsBeforeCarriesPastMonthEnds_data()
    {
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QDate>("earliest");
        // Three months back is 31 February, which carries over: with 29 days in February 2024,
        // that is 2 March. QDate::addMonths would stop at 29 February instead.
        QTest::newRow("31 May") << QDate(2024, 5, 31) << QDate(2024, 3, 2);
        QTest::newRow("into last year") << QDate(2024, 1, 15) << QDate(2023, 10, 15);
        // December has a 31st, so nothing is carried.
        QTest::newRow("31 March") << QDate(2024, 3, 31) << QDate(2023, 12, 31);
        // 30 February is one day past the leap month's end, hence 1 March.
        QTest::newRow("30 May, leap February") << QDate(2024, 5, 30) << QDate(2024, 3, 1);
    }
    void threeMonthsBeforeCarriesPastMonthEnds()
    {
        QFETCH(QDate, end);
        QFETCH(QDate, earliest);
        QCOMPARE(threeMonthsBefore(end), earliest);
    }

    void errorAnswersInPlaceOfAFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // An export counts as an error only if it is a JSON object with an "error" that is not
        // null; all the other rows have to be saved as files.
        QTest::newRow("text error") << QByteArray(R"({"error":"无权限导出"})") << "无权限导出";
        // An error that is no text is still shown, written out as text.
        QTest::newRow("number error") << QByteArray(R"({"error":42})") << "42";
        QTest::newRow("null error is a file") << QByteArray(R"({"error":null})") << QString();
        QTest::newRow("no error member") << QByteArray(R"({"ok":true})") << QString();
        // The error sits inside a list, not at the top level, so the bytes are a file.
        QTest::newRow("a list") << QByteArray(R"([{"error":"x"}])") << QString();
        // The byte 0xFF is never valid UTF-8, so this is no JSON in spite of its look.
        QTest::newRow("not UTF-8") << QByteArray("{\"error\":\"\xff\"}") << QString();
        QTest::newRow("workbook") << workbookBytes("x") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void errorAnswersInPlaceOfAFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // An empty text in the table stands for "no error found".
        QCOMPARE(exportErrorText(bytes).value_or(QString()), error);
    }

    void recordRangeRule_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("refusal");
        const QDateTime jan1(QDate(2024, 1, 1), QTime(0, 0));
        // From 1 January to 1 February is exactly 31 days, the longest range allowed.
        QTest::newRow("31 days") << jan1 << QDateTime(QDate(2024, 2, 1), QTime(0, 0)) << QString();
        QTest::newRow("32 days") << jan1 << QDateTime(QDate(2024, 2, 2), QTime(0, 0)) << "查询范围不能超过31天";
        // Whole days are counted, so the 14 hours on top of 31 days do not break the limit.
        QTest::newRow("31 days and hours") << jan1 << QDateTime(QDate(2024, 2, 1), QTime(14, 0)) << QString();
        // A reversed range has its own message and is not let through as a short one.
        QTest::newRow("reversed") << QDateTime(QDate(2024, 2, 1), QTime(0, 0)) << jan1 << "开始时间不能晚于结束时间";
        QTest::newRow("missing start") << QDateTime() << jan1 << "请选择开始和结束时间";
        QTest::newRow("missing end") << jan1 << QDateTime() << "请选择开始和结束时间";
    }
    void recordRangeRule()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QString, refusal);
        // A table cell cannot be empty, so an invalid QDateTime stands for a date not chosen and
        // is turned into nullopt here.
        auto opt = [](const QDateTime &d) { return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt; };
        QCOMPARE(recordRangeError(opt(start), opt(end)).value_or(QString()), refusal);
    }

    void recordCells_data()
    {
        // The value is written as JSON source, so quotes decide between a text and a number: 12.5
        // and "12.5" are different rows.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("shortId");
        QTest::newRow("whole") << "12" << "12" << "-" << "12";
        QTest::newRow("real") << "12.5" << "12.50" << "-" << "12.5";
        // As an amount the text is read as a number and gets two decimals. As a time it cannot be
        // read and is shown as it came.
        QTest::newRow("text real") << "\"12.5\"" << "12.50" << "12.5" << "12.5";
        // A real without a fraction is shown as a whole amount, but as an id it keeps its ".0".
        QTest::newRow("whole real") << "12.0" << "12" << "-" << "12.0";
        QTest::newRow("absent") << "null" << "0" << "-" << "-";
        QTest::newRow("no number") << "\"abc\"" << "0" << "abc" << "abc";
        // Seven characters are cut to the first five and an ellipsis.
        QTest::newRow("long id") << "1234567" << "1234567" << "-" << "12345…";
        // The zone mark moves 06:07:08 to 14:07:08. As an id the text is cut after five
        // characters, which here include the first hyphen.
        QTest::newRow("zoned time") << "\"2024-03-05T06:07:08Z\"" << "0" << "2024-03-05 14:07:08" << "2024-…";
        QTest::newRow("plain time") << "\"2024-03-05 14:07:08\"" << "0" << "2024-03-05 14:07:08" << "2024-…";
        QTest::newRow("empty text") << "\"\"" << "0" << "-" << "-";
    }
    void recordCells()
    {
        QFETCH(QString, value);
        QFETCH(QString, number);
        QFETCH(QString, time);
        QFETCH(QString, shortId);
        const Json v = Json::parse(value.toStdString());
        QCOMPARE(formatRecordNumber(v), number);
        // The time is compared for texts only; in the rows with numbers or null the dash in the
        // time column plays no part.
        if (v.is_string())
            QCOMPARE(formatRecordTime(v), time);
        QCOMPARE(shortRecordId(v), shortId);
    }

    void consumeColumnsAddNumericKeysBeforeOther()
    {
        // Two keys should become columns of their own: 积分抵扣 and 优惠券, which are unknown and hold
        // numbers. 现金 has its fixed column already, "券" holds a text and "flag" a boolean.
        const Json rows = Json::parse(R"([{"order_number": "A", "积分抵扣": 1.5, "现金": 3},
                                           {"优惠券": 5, "券": "5", "flag": true}])");
        const auto columns = consumeColumns(rows);
        QStringList headers;
        for (const auto &c : columns)
            headers << c.header;
        // The 14 fixed columns come first and 其他 stays last. The added keys are not in order of
        // appearance: 优惠券 is found only in the second row, yet stands before 积分抵扣 from the first.
        QCOMPARE(headers.mid(14), (QStringList{"优惠券", "积分抵扣", "其他"}));
        // 14 fixed columns, 2 added ones and 其他.
        QCOMPARE(headers.size(), 17);
        // The first row has no 优惠券, and a missing amount reads as 0, not as a dash.
        QCOMPARE(recordCellText(columns[14], rows[0]), QStringLiteral("0"));
        QCOMPARE(recordCellText(columns[15], rows[0]), QStringLiteral("1.50"));
        // Without rows nothing is added, which leaves the 14 fixed columns and 其他.
        QCOMPARE(consumeColumns(Json::array()).size(), size_t(15));
        QCOMPARE(rechargeColumns().size(), size_t(19));
        // Pages of 20 are rounded up: 41 records need 3 pages and 40 need 2. No records still make
        // one page, so the pager never reads "1/0".
        QCOMPARE(recordPageCount(41), 3);
        QCOMPARE(recordPageCount(0), 1);
        QCOMPARE(recordPageCount(40), 2);
        QCOMPARE(recordPagerText(45, 2), QStringLiteral("共 45 条，第 2/3 页"));
    }

    void csvGetsItsByteOrderMark()
    {
        const QByteArray bytes = csvWithByteOrderMark(QStringLiteral("订单号,金额\n1,12.5\n"));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Behind the three bytes of the mark the text has to follow unchanged.
        QCOMPARE(bytes.mid(3), QStringLiteral("订单号,金额\n1,12.5\n").toUtf8());
        QCOMPARE(exportFileName(QStringLiteral("当前在店衣物"), QStringLiteral("xlsx"), QDate(2024, 6, 15)),
                 QStringLiteral("当前在店衣物_20240615.xlsx"));
    }

    // --- report export page ---------------------------------------------------------------------

    void exportPageSavesTheServersBytes()
    {
        AdminFixture f;
        ManualClock clock;
        // The clock is set before the page is built, because the page takes its first range from
        // it: the first of the month up to today. The date in the file names comes from it too.
        clock.setLocal(QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        SaveDialogScript dialog;
        dialog.path = dir.filePath(QStringLiteral("saved.xlsx"));
        // Each kind gets an answer tagged with its own type, which shows that a button fetches its
        // own report. The temporary from toUtf8() lives until the end of the statement, long
        // enough for the tag to be copied.
        for (const auto &kind : reportExportKinds())
            f.server.on("GET", QStringLiteral("/admin/reports/export/") + kind.type,
                        FakeResponse::raw(workbookBytes(kind.type.toUtf8().constData()), 200,
                                          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
        auto *page = f.show(new ReportExportPage(f.env));
        // The button's text ends with the date, so only the last ten characters are compared.
        QCOMPARE(AdminFixture::button(page, "exportStart")->text().right(10), QStringLiteral("2024-06-01"));
        QCOMPARE(AdminFixture::button(page, "exportEnd")->text().right(10), QStringLiteral("2024-06-15"));
        // Set up before the click so that no signal is missed.
        QSignalSpy finished(page, &ReportExportPage::downloadFinished);
        AdminFixture::click(page, "exportDownload_flow");
        QTRY_COMPARE(finished.count(), 1);
        // The NUL and the 0xFF would not survive a detour through text, so equal bytes prove that
        // the file was written as it came.
        QCOMPARE(readAll(*dialog.path), workbookBytes("flow"));
        QCOMPARE(f.toast(), QStringLiteral("导出成功"));
        QCOMPARE(dialog.offeredNames.last(), QStringLiteral("流水报表_20240615.xlsx"));
        QCOMPARE(dialog.offeredGroups.last().size(), 1);
        QCOMPARE(dialog.offeredGroups.last().first().label, QStringLiteral("Excel 文件"));
        QCOMPARE(dialog.offeredGroups.last().first().extensions, QStringList{QStringLiteral("xlsx")});
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/export/flow")).first().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("stime=2024-06-01&etime=2024-06-15"));
        f.screenshot(page, QStringLiteral("report_export"));

        // The in-store garments are named after their download label, not the card title.
        AdminFixture::click(page, "exportDownload_in-store-clothes");
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(dialog.offeredNames.last(), QStringLiteral("当前在店衣物_20240615.xlsx"));
        QCOMPARE(readAll(*dialog.path), workbookBytes("in-store-clothes"));

        // A cancelled save writes nothing and reports no success.
        f.overlay->hideToast();
        // The old file is removed so that its presence afterwards can only mean a new write.
        QVERIFY(QFile::remove(*dialog.path));
        const QString kept = *dialog.path;
        // From here on the script answers "cancelled"; kept holds the path that has to stay free.
        dialog.path.reset();
        AdminFixture::click(page, "exportDownload_income");
        // The finished signal comes after a cancelled save as well, which is what frees the button
        // again.
        QTRY_COMPARE(finished.count(), 3);
        QVERIFY(!QFile::exists(kept));
        QVERIFY(f.toast().isEmpty());
        QVERIFY(AdminFixture::button(page, "exportDownload_income")->isEnabled());
    }

    // Through the program's own save dialog, answered by keyboard: every export of the reports
    // writes its file and finishes, and a dialog closed with Escape finishes without a file.
    void exportsThroughTheRealSaveDialog_data()
    {
        // Each row names the page, the button to click, the file name the dialog should offer and
        // whether the dialog is closed with Escape.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("report export") << "reports" << "exportDownload_flow" << "流水报表_20240305.xlsx" << false;
        QTest::newRow("report export cancelled") << "reports" << "exportDownload_flow" << "流水报表_20240305.xlsx" << true;
        QTest::newRow("recharge records") << "records" << "recordsExportRecharge" << "充值明细_20240305.csv" << false;
        QTest::newRow("consumption records") << "records" << "recordsExportConsume" << "消费明细_20240305.xlsx" << false;
        QTest::newRow("consumption records cancelled") << "records" << "recordsExportConsume" << "消费明细_20240305.xlsx" << true;
    }
    void exportsThroughTheRealSaveDialog()
    {
        QFETCH(QString, page);
        QFETCH(QString, button);
        QFETCH(QString, offered);
        QFETCH(bool, cancel);
        AdminFixture f;
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        // Sent without a byte-order mark, so a mark in the saved file can only come from the
        // program.
        const QByteArray csv("\xE8\xAE\xA2\xE5\x8D\x95,1\n");
        f.server.on("GET", QStringLiteral("/admin/reports/export/flow"), FakeResponse::raw(workbookBytes("flow")));
        f.server.on("GET", QStringLiteral("/admin/reports/export/detail-recharge"), FakeResponse::raw(csv, 200, "text/csv"));
        f.server.on("GET", QStringLiteral("/admin/reports/export/detail-consume"), FakeResponse::raw(workbookBytes("consume")));
        // The records page loads both tables as soon as it is shown, so these two routes are
        // needed although only the export is tested.
        f.server.on("GET", QStringLiteral("/admin/reports/detail-consume"), pagedRecords(0));
        f.server.on("GET", QStringLiteral("/admin/reports/detail-recharge"), pagedRecords(0));
        // The two pages have different types and different signals; behind these two variables the
        // rest of the test is the same for both.
        QWidget *shown = nullptr;
        std::unique_ptr<QSignalSpy> finished;
        if (page == QLatin1String("reports")) {
            auto *p = f.show(new ReportExportPage(f.env));
            finished = std::make_unique<QSignalSpy>(p, &ReportExportPage::downloadFinished);
            shown = p;
        } else {
            auto *p = f.show(new ShopDetailRecordsPage(f.env));
            // The export button belongs to one tab, which has to be selected for the click to
            // reach it.
            p->selectTab(button.contains(QLatin1String("Recharge")) ? ShopDetailRecordsPage::Recharge
                                                                     : ShopDetailRecordsPage::Consume);
            finished = std::make_unique<QSignalSpy>(p, &ShopDetailRecordsPage::exportFinished);
            shown = p;
        }
        // The dialog is answered by keyboard, and key presses go to the active window.
        f.window->activateWindow();
        AdminFixture::click(shown, button);
        QFileDialog *dialog = real_save_dialog::waitShown();
        QVERIFY(dialog);
        QCOMPARE(real_save_dialog::offeredName(dialog), offered);
        // It opens in the user's documents, not the working folder (the install folder on Windows).
        QCOMPARE(dialog->directory().absolutePath(), QDir(f.home->documents()).absolutePath());
        // The chosen name differs from the offered one and keeps only its extension, so the file
        // has to land where the user said and not under the suggestion.
        const QString path = dir.filePath(QStringLiteral("chosen.") + offered.section(QLatin1Char('.'), -1));
        if (cancel)
            real_save_dialog::cancel(dialog);
        else
            QVERIFY(real_save_dialog::accept(dialog, path));
        // Both ways out of the dialog have to finish the export, otherwise the button would stay
        // busy.
        QTRY_COMPARE(finished->count(), 1);
        QVERIFY(AdminFixture::button(shown, button)->isEnabled());
        QVERIFY(!real_save_dialog::shown());
        if (cancel) {
            // The temporary folder was empty at the start, so any file in it would come from the
            // cancelled save.
            QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
            return;
        }
        // Only the recharge CSV gets the mark in front; the two workbooks are expected exactly as
        // served.
        const QByteArray expected = button == QLatin1String("recordsExportRecharge") ? QByteArray("\xEF\xBB\xBF") + csv
                                    : button == QLatin1String("recordsExportConsume") ? workbookBytes("consume")
                                                                                       : workbookBytes("flow");
        QCOMPARE(readAll(path), expected);
        QCOMPARE(f.toast(), QStringLiteral("导出成功"));
    }

    void exportPageErrorsAndConcurrentDownloads()
    {
        AdminFixture f;
        QTemporaryDir dir;
        SaveDialogScript dialog;
        dialog.path = dir.filePath(QStringLiteral("out.xlsx"));
        // The first failure arrives as a successful answer whose body is an error object; its text
        // is shown alone. The second is a real status 500, and its message gets the 导出失败 prefix.
        f.server.on("GET", QStringLiteral("/admin/reports/export/flow"), FakeResponse::raw(R"({"error":"该时段无数据"})", 200, "application/json"));
        f.server.on("GET", QStringLiteral("/admin/reports/export/income"), FakeResponse::error(500, "INTERNAL", "导出服务异常"));
        auto *page = f.show(new ReportExportPage(f.env));
        QSignalSpy finished(page, &ReportExportPage::downloadFinished);
        AdminFixture::click(page, "exportDownload_flow");
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(f.toast(), QStringLiteral("该时段无数据"));
        // The answer is looked at before the save dialog opens, so the user is not asked to place
        // a file that does not exist.
        QVERIFY(dialog.offeredNames.isEmpty());
        AdminFixture::click(page, "exportDownload_income");
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(f.toast(), QStringLiteral("导出失败: 导出服务异常"));
        QVERIFY(dialog.offeredNames.isEmpty());

        // An unwritable path fails the save.
        f.server.on("GET", QStringLiteral("/admin/reports/export/revenue"), FakeResponse::raw(workbookBytes("r")));
        // The parent folders do not exist, so the file cannot be created. The test expects a
        // failure toast and a finished download, not folders made on the way.
        dialog.path = dir.filePath(QStringLiteral("missing/folder/out.xlsx"));
        AdminFixture::click(page, "exportDownload_revenue");
        QTRY_COMPARE(finished.count(), 3);
        QVERIFY(f.toast().startsWith(QStringLiteral("导出失败: ")));

        // Two downloads at once: each button is busy on its own and comes back on its own.
        dialog.path = dir.filePath(QStringLiteral("two.xlsx"));
        // The 300 ms between the two answers leave time to see one button free while the other is
        // still busy.
        f.server.on("GET", QStringLiteral("/admin/reports/export/revenue"), FakeResponse::raw(workbookBytes("r")).after(300));
        f.server.on("GET", QStringLiteral("/admin/reports/export/balance-summary"), FakeResponse::raw(workbookBytes("b")).after(600));
        AdminFixture::click(page, "exportDownload_revenue");
        AdminFixture::click(page, "exportDownload_balance-summary");
        // Checked right after the clicks, while both answers are being held back.
        QVERIFY(page->busy(QStringLiteral("revenue")) && page->busy(QStringLiteral("balance-summary")));
        QCOMPARE(page->findChild<QLabel *>("exportCaption_revenue")->text(), QStringLiteral("下载中..."));
        QVERIFY(page->findChild<ProgressRing *>("exportBusy_revenue")->isVisible());
        QVERIFY(!AdminFixture::button(page, "exportDownload_revenue")->isEnabled());
        QTRY_VERIFY(!page->busy(QStringLiteral("revenue")));
        // The end of the first download must not clear the busy state of the second.
        QVERIFY(page->busy(QStringLiteral("balance-summary")));
        QTRY_VERIFY(!page->busy(QStringLiteral("balance-summary")));
        QCOMPARE(page->findChild<QLabel *>("exportCaption_balance-summary")->text(), QStringLiteral("⇩ 下载"));
        QVERIFY(!page->findChild<ProgressRing *>("exportBusy_balance-summary")->isVisible());

        f.server.clearRequests();
        // Without a shop the click gives a toast and no request. The requests are cleared first so
        // that the count at the end belongs to this click alone.
        f.clearShop();
        AdminFixture::click(page, "exportDownload_flow");
        QTRY_COMPARE(f.toast(), QStringLiteral("未选择门店"));
        QCOMPARE(f.server.requests().size(), 0);
    }

    void exportDateDialogsKeepTheirBounds()
    {
        AdminFixture f;
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
        ScopedClock scoped(clock);
        auto *page = f.show(new ReportExportPage(f.env));
        // The end is put on 31 May so that the three-month bound carries over, as in the first
        // rule test.
        page->setRange(QDate(2024, 5, 1), QDate(2024, 5, 31));
        AdminFixture::click(page, "exportStart");
        // The dialog opens through the event loop, so the test waits for it instead of reading it
        // right after the click.
        QTRY_VERIFY(qobject_cast<CalendarPickerDialog *>(f.topDialog()));
        auto *picker = qobject_cast<CalendarPickerDialog *>(f.topDialog());
        // The start may go back three months from the end, to 2 March, and no further forward than
        // the end itself.
        QCOMPARE(picker->state().minDate(), std::optional<QDate>(QDate(2024, 3, 2)));
        QCOMPARE(picker->state().maxDate(), QDate(2024, 5, 31));
        // The signal is sent by hand; the test is about the bounds and the taking over of the
        // date, not about clicking in the calendar.
        emit picker->confirmed(QDate(2024, 3, 2));
        QTRY_COMPARE(page->start(), QDate(2024, 3, 2));
        AdminFixture::click(page, "exportEnd");
        QTRY_VERIFY(qobject_cast<CalendarPickerDialog *>(f.topDialog()));
        picker = qobject_cast<CalendarPickerDialog *>(f.topDialog());
        // The end may not lie before the start just chosen, and its upper bound is today by the
        // set clock, not the old end.
        QCOMPARE(picker->state().minDate(), std::optional<QDate>(QDate(2024, 3, 2)));
        QCOMPARE(picker->state().maxDate(), QDate(2024, 6, 15));
        emit picker->confirmed(QDate(2024, 6, 14));
        QTRY_COMPARE(page->end(), QDate(2024, 6, 14));
        // Now more than three months apart: the start dialog opens on its earliest day.
        AdminFixture::click(page, "exportStart");
        QTRY_VERIFY(qobject_cast<CalendarPickerDialog *>(f.topDialog()));
        picker = qobject_cast<CalendarPickerDialog *>(f.topDialog());
        // Three months before 14 June is 14 March. The start, 2 March, lies before that, so the
        // dialog shows the bound in its place.
        QCOMPARE(picker->state().selectedDate(), QDate(2024, 3, 14));
        emit picker->cancelled();
        QTRY_VERIFY(!f.topDialog());
        // The moved date belonged to the dialog only; cancelling leaves the page's own start as it
        // was.
        QCOMPARE(page->start(), QDate(2024, 3, 2));
    }

    // --- recharge and consumption records -----------------------------------------------------------

    void recordsLoadBothTabsAndPage()
    {
        AdminFixture f;
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2024, 3, 5), QTime(14, 0)));
        ScopedClock scoped(clock);
        // The answers name no page number, so the pager texts below come from the page the program
        // asked for.
        f.server.on("GET", QStringLiteral("/admin/reports/detail-consume"), pagedRecords(45, false));
        // This answer has no total and holds a bare 5 among its rows; both matter when the
        // recharge tab is read further down.
        f.server.on("GET", QStringLiteral("/admin/reports/detail-recharge"),
                    FakeResponse::data(Json{{"list", Json::parse(R"([{"id": 1234567, "funds": 100, "现金": 100}, 5])")}}));
        auto *page = f.show(new ShopDetailRecordsPage(f.env));
        QSignalSpy loaded(page, &ShopDetailRecordsPage::loadFinished);
        // One load for each tab, although only one of them is visible.
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/detail-consume")).first().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("stime=2024-03-05&etime=2024-03-05&page=1&page_size=20"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/detail-recharge")).first().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("stime=2024-03-05&etime=2024-03-05&include_auto_recharge=false&page=1&page_size=20"));
        QTRY_COMPARE(labelText(page, "consumePager"), QStringLiteral("共 45 条，第 1/3 页"));
        const QStringList shown = AdminFixture::labels(page);
        // The column exists only because the even rows carry that key.
        QVERIFY(shown.contains(QStringLiteral("优惠券")));
        QVERIFY(shown.contains(QStringLiteral("2024-03-05 14:07:08")));
        QVERIFY(shown.contains(QStringLiteral("12.50")));
        f.screenshot(page, QStringLiteral("shop_detail_records"));
        QVERIFY(!AdminFixture::button(page, "consumePrev")->isEnabled());
        AdminFixture::click(page, "consumeNext");
        // Turning the page reloads this tab alone, so the count rises by one and not by two.
        QTRY_COMPARE(loaded.count(), 3);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/detail-consume")).last().queryValue("page"), QStringLiteral("2"));
        QTRY_COMPARE(labelText(page, "consumePager"), QStringLiteral("共 45 条，第 2/3 页"));

        // The recharge tab: the non-map entry is skipped, the total is the rows, ids are cut.
        page->selectTab(ShopDetailRecordsPage::Recharge);
        QTRY_COMPARE(labelText(page, "rechargePager"), QStringLiteral("共 1 条，第 1/1 页"));
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("12345…")));
        f.server.clearRequests();
        // The switch concerns recharges only: it reloads that table at once, without the query
        // button, and leaves the consumption table alone.
        page->findChild<QCheckBox *>("recordsAutoRecharge")->setChecked(true);
        QTRY_COMPARE(loaded.count(), 4);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/detail-recharge")).last().queryValue("include_auto_recharge"),
                 QStringLiteral("true"));
        QVERIFY(f.server.sentinel());
        QCOMPARE(f.server.count(QStringLiteral("/admin/reports/detail-consume")), 0);

        // A customer kind goes out as its Chinese word; "all" sends none.
        page->selectTab(ShopDetailRecordsPage::Consume);
        AdminFixture::click(page, "recordsKind_retail");
        // Choosing a kind reloads at once too.
        QTRY_COMPARE(loaded.count(), 5);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/detail-consume")).last().queryValue("consume_type"), QStringLiteral("散户"));
        AdminFixture::click(page, "recordsKind_all");
        QTRY_COMPARE(loaded.count(), 6);
        QVERIFY(!f.server.requestsTo(QStringLiteral("/admin/reports/detail-consume")).last().query.hasQueryItem("consume_type"));

        // A cleared date refuses the query with a toast and sends nothing.
        f.server.clearRequests();
        AdminFixture::click(page, "recordsClearStart");
        AdminFixture::click(page, "recordsQuery");
        QTRY_COMPARE(f.toast(), QStringLiteral("请选择开始和结束时间"));
        QCOMPARE(f.server.requests().size(), 0);
        // The refused query leaves the old table in place. It reads page 1, not 2, because the
        // change of kind had gone back to the first page.
        QTRY_COMPARE(labelText(page, "consumePager"), QStringLiteral("共 45 条，第 1/3 页"));
    }

    void recordsFailureShapeAndShopRules()
    {
        AdminFixture f;
        // A "list" that holds a map is the wrong shape and has to show as a failure, not as an
        // empty table.
        f.server.on("GET", QStringLiteral("/admin/reports/detail-consume"), FakeResponse::data(Json{{"list", Json{{"a", 1}}}}));
        f.server.on("GET", QStringLiteral("/admin/reports/detail-recharge"), FakeResponse::error(500, "INTERNAL", "数据库忙"));
        auto *page = f.show(new ShopDetailRecordsPage(f.env));
        QSignalSpy loaded(page, &ShopDetailRecordsPage::loadFinished);
        // A load that failed reports itself as finished as well, so two signals are expected here
        // too.
        QTRY_COMPARE(loaded.count(), 2);
        QVERIFY(labelText(page, "consumeError").startsWith(QStringLiteral("加载消费数据失败: ")));
        page->selectTab(ShopDetailRecordsPage::Recharge);
        QTRY_COMPARE(labelText(page, "rechargeError"), QStringLiteral("加载充值数据失败: 数据库忙"));
        // The route is replaced before the retry, so the same button now meets an answer that
        // works, with no rows in it.
        f.server.on("GET", QStringLiteral("/admin/reports/detail-recharge"), FakeResponse::data(Json{{"list", Json::array()}}));
        AdminFixture::click(page, "rechargeRetry");
        QTRY_COMPARE(labelText(page, "rechargeEmpty"), QStringLiteral("暂无充值数据"));
        delete page;

        // A shop sent without an id loads nothing by itself; 查询 still loads.
        f.server.clearRequests();
        Shop blank;
        blank.name = QStringLiteral("无编号门店");
        f.shop.set(blank);
        page = f.show(new ShopDetailRecordsPage(f.env));
        QCoreApplication::processEvents(); // the first frame's shop check
        QCoreApplication::processEvents();
        // There is no signal to wait for when nothing should happen, hence the two turns of the
        // event loop before this count.
        QCOMPARE(f.server.requests().size(), 0);
        AdminFixture::click(page, "recordsQuery");
        // The button loads both tabs, one request each.
        QTRY_COMPARE(f.server.requests().size(), 2);
        delete page;

        f.clearShop();
        page = f.show(new ShopDetailRecordsPage(f.env));
        QTRY_COMPARE(labelText(page, "recordsNoShop"), QStringLiteral("未选择门店，请先登录并选择门店"));
        // Choosing a shop loads both tabs.
        f.server.clearRequests();
        Shop shop;
        shop.id = QStringLiteral("s2");
        f.shop.set(shop);
        // Setting the shop is enough; no button is pressed, and the page already on show has to
        // notice the change by itself.
        QTRY_COMPARE(f.server.requests().size(), 2);
    }

    // Large print changes sizes only: the same requests, larger chips and rows.
    void recordsInLargePrint()
    {
        AdminFixture f;
        ElderModeNotifier elder;
        // Set before the page is built, so that it starts in large print; the switch back at the
        // end tests a change while it is shown.
        elder.setValue(true);
        f.server.on("GET", QStringLiteral("/admin/reports/detail-consume"), pagedRecords(3));
        f.server.on("GET", QStringLiteral("/admin/reports/detail-recharge"), pagedRecords(0));
        auto *page = f.show(new ShopDetailRecordsPage(f.env, &elder));
        QTRY_COMPARE(labelText(page, "consumePager"), QStringLiteral("共 3 条，第 1/1 页"));
        QCOMPARE(AdminFixture::button(page, "recordsKind_all")->height(), 56);
        QTRY_VERIFY(page->findChild<QWidget *>("recordsRow")->height() >= 68);
        // No clock is set in this test, so the two dates depend on the day it runs; section()
        // drops them and keeps the paging.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/detail-consume")).first().query.toString(QUrl::FullyDecoded).section('&', 2),
                 QStringLiteral("page=1&page_size=20"));
        elder.setValue(false);
        // The page has to follow the switch without being built again.
        QTRY_VERIFY(AdminFixture::button(page, "recordsKind_all")->height() < 56);
    }

    void recordsExportsWriteTheFiles()
    {
        AdminFixture f;
        ManualClock clock;
        clock.setLocal(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        SaveDialogScript dialog;
        dialog.path = dir.filePath(QStringLiteral("records.csv"));
        f.server.on("GET", QStringLiteral("/admin/reports/detail-consume"), pagedRecords(0));
        f.server.on("GET", QStringLiteral("/admin/reports/detail-recharge"), pagedRecords(0));
        const QString csv = QStringLiteral("订单号,充值金额\n123,100\n");
        f.server.on("GET", QStringLiteral("/admin/reports/export/detail-recharge"), FakeResponse::raw(csv.toUtf8(), 200, "text/csv; charset=utf-8"));
        f.server.on("GET", QStringLiteral("/admin/reports/export/detail-consume"), FakeResponse::raw(workbookBytes("consume")));
        auto *page = f.show(new ShopDetailRecordsPage(f.env));
        QSignalSpy exported(page, &ShopDetailRecordsPage::exportFinished);
        page->selectTab(ShopDetailRecordsPage::Recharge);
        AdminFixture::click(page, "recordsExportRecharge");
        QTRY_COMPARE(exported.count(), 1);
        // The server sent no mark; the page puts it in front of the text when saving.
        QCOMPARE(readAll(*dialog.path), QByteArray("\xEF\xBB\xBF") + csv.toUtf8());
        QCOMPARE(dialog.offeredNames.last(), QStringLiteral("充值明细_20240305.csv"));
        QCOMPARE(dialog.offeredGroups.last().first().label, QStringLiteral("CSV 文件"));
        QCOMPARE(f.toast(), QStringLiteral("导出成功"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/export/detail-recharge")).last().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("stime=2024-03-05&etime=2024-03-05&include_auto_recharge=false"));

        page->selectTab(ShopDetailRecordsPage::Consume);
        // The kind is chosen to show that it filters the table only: the export's query below
        // carries the two dates and no consume_type.
        AdminFixture::click(page, "recordsKind_member");
        dialog.path = dir.filePath(QStringLiteral("records.xlsx"));
        AdminFixture::click(page, "recordsExportConsume");
        QTRY_COMPARE(exported.count(), 2);
        QCOMPARE(readAll(*dialog.path), workbookBytes("consume"));
        QCOMPARE(dialog.offeredNames.last(), QStringLiteral("消费明细_20240305.xlsx"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/reports/export/detail-consume")).last().query.toString(QUrl::FullyDecoded),
                 QStringLiteral("stime=2024-03-05&etime=2024-03-05"));

        // Cancelled: nothing written, no success.
        f.overlay->hideToast();
        dialog.path.reset();
        AdminFixture::click(page, "recordsExportConsume");
        QTRY_COMPARE(exported.count(), 3);
        QVERIFY(f.toast().isEmpty());
        // The two files are records.csv and records.xlsx from the exports above; a third would
        // come from the cancelled one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

        // A range past 31 days is refused before anything is asked for.
        f.server.clearRequests();
        // From 1 January to 2 February is 32 days, one more than allowed.
        page->setRange(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QDateTime(QDate(2024, 2, 2), QTime(0, 0)));
        AdminFixture::click(page, "recordsExportConsume");
        QTRY_COMPARE(f.toast(), QStringLiteral("查询范围不能超过31天"));
        QCOMPARE(f.server.requests().size(), 0);
    }
};

// The tests show real widgets, so they need a full QApplication, unlike the tests of the report
// service.
QTEST_MAIN(TestReportExports)
#include "test_report_exports.moc"
