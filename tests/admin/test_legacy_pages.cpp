// The pages of the data carried over from the old system, over the fake server.
#include "admin_fixture.h"

#include "admin/legacy_import_dialog.h"
#include "admin/legacy_pages.h"
#include "ui/pos_text_field.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using fake::FakeResponse;

// Exercises the former-system member list, its import dialog and the former-system order list over
// a fake server. The member test follows one long path through paging, search, rollback and
// import, where each step relies on the list left by the one before. The dialog tests open the
// dialog directly with a record of their own, so they need no list. Bad input is mixed in with
// good rows, and request counts show what must not be sent.
class TestLegacyPages : public QObject {
    Q_OBJECT
private slots:
    void legacyMembersPageImportAndRollback()
    {
        AdminFixture f;
        // Builds a record from its number: id 2 gives 会员2 with phone 13800001002. The balance is a
        // string here, as a case of a number arriving as text.
        auto member = [](int id, bool imported) {
            return Json{{"id", id}, {"name", "会员" + std::to_string(id)}, {"phone", "1380000" + std::to_string(1000 + id)},
                        {"total_balance", "100"}, {"points", 12}, {"imported", imported ? "yes" : "0"}, {"legacy_card_no", "C1"}};
        };
        f.server.on("GET", QStringLiteral("/admin/legacy/members"), [&](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            Json rows = Json::array();
            // Pages 1 and 2 hold 20 rows and page 3 holds 5, which adds up to the total of 45. The
            // second row of each page is marked as imported, that is ids 2, 22 and 42.
            const int n = page < 3 ? 20 : 5;
            for (int i = 0; i < n; ++i)
                rows.push_back(member((page - 1) * 20 + i + 1, i == 1));
            // Only the first row of page 1 gets an id that is no number; other pages keep theirs.
            rows[0]["id"] = page == 1 ? Json("abc") : rows[0]["id"];
            return FakeResponse::data(Json{{"list", rows}, {"total", 45}});
        });
        f.server.on("POST", QStringLiteral("/admin/legacy/members/check"), FakeResponse::data(Json{
            {"checked_phone", "13800001003"}, {"suggested_import", {{"name", "会员三"}, {"discount", 0.88}}}}));
        f.server.on("POST", QStringLiteral("/admin/legacy/members/import"), FakeResponse::data(Json::object()));
        f.server.on("POST", QStringLiteral("/admin/legacy/members/rollback"), FakeResponse::data(Json::object()));
        auto *page = f.show(new LegacyMemberListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 20);
        QCOMPARE(page->state().total, 45);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/legacy/members")).first().queryValue("page_size"), QStringLiteral("20"));
        // A row whose id is no positive number offers no import.
        QVERIFY(!AdminFixture::button(page, "legacyImport", 0)->isEnabled());
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        // The comma expression scrolls to the end again at each try. New rows move the maximum, so
        // scrolling once would load just one more page.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), int(page->state().rows.size()) == 45), 15000);
        QVERIFY(!page->state().hasMore);
        // One request for each page: scrolling repeatedly must not ask for a page twice.
        QCOMPARE(f.server.count(QStringLiteral("/admin/legacy/members")), 3);
        AdminFixture::type(page, "legacySearch", "1380");
        AdminFixture::click(page, "legacyQuery");
        QTRY_COMPARE(f.server.requestsTo(QStringLiteral("/admin/legacy/members")).last().queryValue("skey"), QStringLiteral("1380"));
        // Going from 45 rows back to 20 shows that a search replaces the list and starts at the
        // first page.
        QTRY_COMPARE(int(page->state().rows.size()), 20);

        // Rollback of an imported row, after its confirmation.
        AdminFixture::click(page, "legacyRollback", 0);
        QTRY_VERIFY(f.confirmText().startsWith(QStringLiteral("将回滚 会员2 / 13800001002 的导入卡")));
        f.confirm();
        QTRY_COMPARE(f.toast(), QStringLiteral("回滚成功"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/legacy/members/rollback")).last().json(), (Json{{"legacy_member_id", 2}}));

        // Import: check, then a discount out of range is refused, then the import goes through.
        QTRY_VERIFY(AdminFixture::button(page, "legacyImport", 1));
        // Import button 0 belongs to the row with the unusable id. The imported member 2 shows a
        // rollback button instead, so button 1 is member 3, as the body below confirms.
        AdminFixture::click(page, "legacyImport", 1);
        QTRY_VERIFY(qobject_cast<LegacyMemberImportDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<LegacyMemberImportDialog *>(f.topDialog());
        // Nothing can be imported before a check has been answered.
        QVERIFY(!AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("legacyCheckHint")));
        AdminFixture::click(dialog, "legacyCheck");
        QTRY_VERIFY(dialog->checkedPhone());
        QCOMPARE(dialog->field("name")->text(), QStringLiteral("会员三"));
        // The discount is shown with three decimals, so 0.88 reads 0.880.
        QCOMPARE(dialog->field("discount")->text(), QStringLiteral("0.880"));
        // The suggestion is the whole form: what it leaves out is emptied, not the record's.
        QCOMPARE(dialog->field("total_balance")->text(), QStringLiteral("0.00"));
        QCOMPARE(dialog->field("points")->text(), QStringLiteral("0"));
        // The two fields emptied by the suggestion are filled by hand, to give the import body
        // values that can be recognised.
        dialog->field("total_balance")->setText(QStringLiteral("100"));
        dialog->field("points")->setText(QStringLiteral("12"));
        // With a comma in it the discount is refused. The button is enabled all the same, so the
        // refusal comes on the click.
        dialog->field("discount")->setText(QStringLiteral("0,88"));
        QTRY_VERIFY(AdminFixture::button(dialog, "legacyImportConfirm") && AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
        AdminFixture::click(dialog, "legacyImportConfirm");
        QTRY_COMPARE(dialog->errorText().value_or(QString()), QStringLiteral("新卡折扣必须大于 0 且不超过 1"));
        QVERIFY(f.server.sentinel());
        // A refusal inside the dialog must not reach the server.
        QCOMPARE(f.server.count(QStringLiteral("/admin/legacy/members/import")), 0);
        dialog->field("discount")->setText(QStringLiteral("0.88"));
        QTRY_VERIFY(AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
        // Taken just before the import, so that the reload after it can be told from the loads of
        // the earlier steps.
        const int loads = f.server.count(QStringLiteral("/admin/legacy/members"));
        AdminFixture::click(dialog, "legacyImportConfirm");
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/legacy/members/import")), 1);
        const Json body = f.server.requestsTo(QStringLiteral("/admin/legacy/members/import")).last().json();
        // Form texts go out as numbers: "100" as 100.0 and "12" as 12.
        QCOMPARE(body["legacy_member_id"], Json(3));
        QCOMPARE(body["discount"], Json(0.88));
        QCOMPARE(body["total_balance"], Json(100.0));
        QCOMPARE(body["points"], Json(12));
        QTRY_VERIFY(!f.topDialog());
        QTRY_VERIFY(f.server.count(QStringLiteral("/admin/legacy/members")) > loads);
    }

    // A check answer without "suggested_import" empties every field; the import waits for a name.
    void legacyCheckWithoutASuggestion()
    {
        AdminFixture f;
        f.server.on("POST", QStringLiteral("/admin/legacy/members/check"), FakeResponse::data(Json{{"checked_phone", "13800001003"}}));
        // The record has values of its own in most of the fields, so finding them empty after the
        // check shows that the answer overrides the record.
        const Json record{{"id", 3},           {"name", "会员三"},     {"phone", "13800001003"}, {"address", "幸福路 1 号"},
                          {"total_balance", 100}, {"total_actual_recharge", 80}, {"total_bonus_recharge", 20},
                          {"points", 12},        {"import_note", "老卡"}};
        auto *dialog = f.show(new LegacyMemberImportDialog(f.env, record, false, nullptr));
        QSignalSpy checked(dialog, &LegacyMemberImportDialog::checkFinished);
        AdminFixture::click(dialog, "legacyCheck");
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(dialog->checkedPhone(), std::optional<QString>(QStringLiteral("13800001003")));
        // The phone is the exception: it holds the checked number while the other fields are
        // cleared.
        QCOMPARE(dialog->field("phone")->text(), QStringLiteral("13800001003"));
        for (const char *key : {"name", "address", "birthdate", "import_note"})
            QVERIFY2(dialog->field(key)->text().isEmpty(), key);
        // Cleared number fields show a formatted zero: three decimals for the discount, two for
        // amounts and none for points.
        QCOMPARE(dialog->field("discount")->text(), QStringLiteral("0.000"));
        for (const char *key : {"total_balance", "total_actual_recharge", "total_bonus_recharge"})
            QCOMPARE(dialog->field(key)->text(), QStringLiteral("0.00"));
        QCOMPARE(dialog->field("points")->text(), QStringLiteral("0"));
        QTRY_VERIFY(AdminFixture::button(dialog, "legacyImportConfirm"));
        QVERIFY(!AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
        // The name alone enables the button, although the discount still reads 0.000. The
        // discount's range is not part of this condition.
        dialog->field("name")->setText(QStringLiteral("会员三"));
        QTRY_VERIFY(AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
    }

    // 检查 on a record the server cannot name tells why, and asks nothing.
    void legacyCheckWithoutAUsableId_data()
    {
        QTest::addColumn<QString>("id"); // JSON of the record's "id"; empty: none
        QTest::newRow("no id") << "";
        QTest::newRow("null") << "null";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-3";
        // The quotes belong to the value, so it parses as a JSON string; a bare abc would not
        // parse at all.
        QTest::newRow("not a number") << R"("abc")";
    }

    void legacyCheckWithoutAUsableId()
    {
        QFETCH(QString, id);
        AdminFixture f;
        Json record = {{"name", "会员"}, {"phone", "13800001003"}};
        // An empty column leaves the key out, which is a different case from an id of null.
        if (!id.isEmpty())
            record["id"] = Json::parse(id.toStdString());
        auto *dialog = f.show(new LegacyMemberImportDialog(f.env, record, false, nullptr));
        QSignalSpy checked(dialog, &LegacyMemberImportDialog::checkFinished);
        AdminFixture::click(dialog, "legacyCheck");
        // checkFinished is sent even when the check is refused before a request, so it can serve
        // as the end of the wait here too.
        QTRY_COMPARE(checked.count(), 1);
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("legacyImportError"));
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("该记录缺少有效的 ID，无法检查"));
        // No phone counts as checked after a refusal, so the record is not treated as checked.
        QVERIFY(!dialog->checkedPhone());
        QVERIFY(f.server.sentinel());
        QCOMPARE(f.server.count(QStringLiteral("/admin/legacy/members/check")), 0);
    }

    void legacyOrdersComplete()
    {
        AdminFixture f;
        // Four orders, one case each: 31 has money owed, 32 a negative amount given as text, the
        // third an id of 0, and 34 has been picked up already.
        f.server.on("GET", QStringLiteral("/admin/legacy/orders"), FakeResponse::data(Json{{"legacyOrders", {
            {{"id", 31}, {"serial_no", "L001"}, {"item_name", "大衣"}, {"accounts_receivable", 35.5}, {"status", "ready"},
             {"original_price", "1,280"}, {"ordered_at", "2024-03-05T10:20:00"}},
            {{"id", 32}, {"serial_no", "L002"}, {"item_name", "衬衫"}, {"accounts_receivable", "-3"}, {"status", "washing"}},
            {{"id", 0}, {"serial_no", "L003"}, {"status", "received"}},
            {{"id", 34}, {"serial_no", "L004"}, {"accounts_receivable", 10}, {"status", "picked_up"}}}}, {"total", 4}}));
        // The pattern takes an id of whatever form, so a request for the wrong order would be
        // answered, and only the counts below would show it.
        f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/admin/legacy/orders/.+/complete$")),
                           [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = f.show(new LegacyOrderListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 4);
        QVERIFY(!page->state().hasMore);
        // The price "1,280" is read with its thousands comma and shown with two decimals.
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("1280.00")));
        // The time of day is left out of the shown date.
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("2024-03-05")));
        QCOMPARE(page->findChildren<QLabel *>(QStringLiteral("legacyOwed")).first()->text(), QStringLiteral("¥35.50"));
        const auto completes = AdminFixture::buttons(page, "legacyComplete");
        // Four orders give three buttons, because the one picked up has nothing left to complete.
        QCOMPARE(completes.size(), 3);
        QVERIFY(!completes[2]->isEnabled()); // id 0
        AdminFixture::click(page, "legacyComplete", 0);
        // With 35.5 owed the question warns of the open amount, and its button makes the user
        // confirm the payment.
        QTRY_VERIFY(f.confirmText().contains(QStringLiteral("该订单有未收款 ¥35.50，请确认已收款后再标记取衣！")));
        QCOMPARE(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"))->text(), QStringLiteral("确认已收款"));
        f.confirm();
        QTRY_COMPARE(f.toast(), QStringLiteral("已标记为完成"));
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/legacy/orders/31/complete")), 1);
        AdminFixture::click(page, "legacyComplete", 1);
        // An amount of -3 is not money owed, so the plain wording is used.
        QTRY_COMPARE(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"))->text(), QStringLiteral("确认"));
        QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(!f.topDialog());
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/legacy/orders/32/complete")), 0);
    }

    void ordersWithoutAShop()
    {
        AdminFixture f;
        // The shop is cleared before the page is built, so its first load already finds none.
        f.clearShop();
        auto *orders = f.show(new LegacyOrderListPage(f.env));
        QTRY_VERIFY(orders->findChild<QLabel *>(QStringLiteral("legacyError")));
        QCOMPARE(orders->findChild<QLabel *>(QStringLiteral("legacyError"))->text(), QStringLiteral("加载失败: 未选择门店"));
        // Requests to /catalog are allowed for, however many there are. The totals being equal
        // means that nothing else was asked. The cast gives QCOMPARE the same type on both sides.
        QCOMPARE(f.server.requests().size(), qsizetype(f.server.count(QStringLiteral("/catalog"))));
    }
};

QTEST_MAIN(TestLegacyPages)
#include "test_legacy_pages.moc"
