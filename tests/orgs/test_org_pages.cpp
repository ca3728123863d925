// The organisation list, its edit dialog and the garments page over the fake server: what the
// rows show, the search, the status toggle, the field rules and the bodies sent.
#include "../admin/admin_fixture.h"

#include "core/error_handlers.h"
#include "orgs/org_edit_dialog.h"
#include "orgs/org_garments_page.h"
#include "orgs/org_list_page.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"

#include "tests/testkit/late_answers.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using fake::FakeResponse;

namespace {

// The tests reach these organisations by row position, so order and count are part of the
// contract: row 0 is id 7, row 1 the id "a/b", row 2 the disabled id 9, row 3 the one with
// unreadable funds. A new entry belongs at the end, and the checks for four rows must then change
// too.
Json sampleOrgs()
{
    // Counts and funds are sent partly as numbers and partly as text ("card_count" 12 beside
    // "product_count" "2"), so the page has to read both forms.
    return Json::array({
        {{"id", 7}, {"name", "星辰科技"}, {"status", "正常"}, {"billing_mode", "per_card"}, {"payment_mode", "prepaid"},
         {"number_prefix", "xc"}, {"contact", "王经理"}, {"phone", "021-5566"}, {"remark", "每周一送洗"}, {"card_count", 12},
         {"product_count", "2"}},
        // No status and no modes at all; a count sent as a decimal text.
        {{"id", "a/b"}, {"name", "无状态组织"}, {"card_count", "3.0"}},
        {{"id", 9}, {"name", "明德学校"}, {"status", "停用"}, {"billing_mode", "org_account"}, {"payment_mode", "postpaid"},
         {"funds", "12.5"}, {"contact", "李老师"}},
        {{"id", 10}, {"name", "坏账户"}, {"billing_mode", "org_account"}, {"funds", "12,5x"}},
    });
}

// Collects the texts of all labels below the row that share one object name, in the order
// findChildren returns them. Callers compare whole lists, so a missing, extra or moved caption
// fails the test. No match gives an empty list.
QStringList rowTexts(QWidget *row, const QString &name)
{
    QStringList out;
    for (QLabel *l : row->findChildren<QLabel *>(name))
        out << l->text();
    return out;
}

// isVisible() is false for a widget that is hidden itself or sits in a hidden parent, so the
// result holds what the user could see and not leftovers still in the object tree. It is a
// snapshot: the pointers must not be used once the list has been rebuilt.
QList<QWidget *> rows(QWidget *page, const QString &name)
{
    QList<QWidget *> out;
    for (QWidget *w : page->findChildren<QWidget *>(name))
        if (w->isVisible())
            out << w;
    return out;
}

// The JSON body of the last request of this method to the route.
Json lastBody(const FakeServer &server, const QByteArray &method, const QString &route)
{
    // Each match overwrites the one before, which leaves the latest. With no match the default
    // value stays, and its dump differs from that of an expected object, so the caller's
    // comparison fails.
    Json body;
    for (const RecordedRequest &r : server.requestsTo(route))
        if (r.method == method)
            body = r.json();
    return body;
}

// The index-th shown row, waiting for a rebuilt list to show; an empty widget when it never does,
// so that clicking into it fails instead of crashing.
QWidget *rowAt(QWidget *page, const QString &name, int index)
{
    // Static, so that the returned address outlives the call. It is built at the first call, when
    // the application object needed by a QWidget already exists.
    static QWidget none;
    // The index counts from zero, so index 2 needs at least three shown rows before the wait ends.
    if (!QTest::qWaitFor([&] { return rows(page, name).size() > index; }, 5000))
        return &none;
    // The rows are looked up again after the wait, so the pointer comes from the list as it stands
    // now.
    return rows(page, name)[index];
}

// A missing label and a hidden one both give an empty string, which lets QTRY_COMPARE poll this
// before the page has created its hint.
QString hintText(QWidget *page, const QString &name)
{
    auto *label = page->findChild<QLabel *>(name);
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

// Every test that shows a page builds its own AdminFixture, so request counts, data versions and
// dialogs start fresh and the order of the tests does not matter.
class OrgPagesTest : public QObject {
    Q_OBJECT
private slots:
    void listShowsRowsAndFiltersLocally();
    void listEmptyLoadingAndFailure();
    void statusToggleAsksAndReloads();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per data
    // row, so the two names must change together.
    void orgFieldRules_data();
    void orgFieldRules();
    void createSendsModesAndEditDoesNot();
    void saveFailureKeepsDialogOpenAndBusyBlocksButtons();
    void garmentsPageListsAndTogglesWithVersionRaise();
    void lateListsAreDropped();
    void garmentFieldRules_data();
    void garmentFieldRules();
    void garmentDialogCreatesAndEdits();
};

// Checks one load from request to rows, then narrows the same rows by typing. The request count at
// the end ties both halves together: it must still be the single request of the first load.
void OrgPagesTest::listShowsRowsAndFiltersLocally()
{
    AdminFixture f;
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", sampleOrgs()}}));
    auto *page = f.show(new OrgListPage(f.env));
    // A spy records only what is emitted after it was made, and wait() needs an emission during
    // the wait. The page's own first load must therefore still be open at this point.
    QSignalSpy loaded(page, &OrgListPage::orgsLoaded);
    QVERIFY(loaded.wait());
    const auto sent = f.server.requestsTo(QStringLiteral("/orgs"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].queryValue(QStringLiteral("page")), QStringLiteral("1"));
    QCOMPARE(sent[0].queryValue(QStringLiteral("page_size")), QStringLiteral("200"));
    // Retried, because the rows are not taken to be visible at the very moment the signal arrives.
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 4);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("orgCount"))->text(), QStringLiteral("共 4 个"));

    // These pointers serve only until the search is used. After that the rows are looked up afresh
    // each time.
    const auto shown = rows(page, QStringLiteral("orgRow"));
    // The count sent as the text "2" is shown as 2项, and the remark comes last without a prefix.
    // This organisation is charged per card, so no balance caption appears among the six.
    QCOMPARE(rowTexts(shown[0], QStringLiteral("orgCaption")),
             (QStringList{"卡号前缀: xc", "团单卡 12张", "固定价衣物 2项", "联系人: 王经理", "电话: 021-5566", "每周一送洗"}));
    // Defaults: "正常", per card, prepaid, no balance; "3.0" is no count.
    QCOMPARE(rowTexts(shown[1], QStringLiteral("orgStatusTag")), QStringList{"正常"});
    QCOMPARE(rowTexts(shown[1], QStringLiteral("orgBillingTag")), QStringList{"按卡扣费"});
    QCOMPARE(rowTexts(shown[1], QStringLiteral("orgPaymentTag")), QStringList{"预付款"});
    QCOMPARE(rowTexts(shown[1], QStringLiteral("orgCaption")), (QStringList{"团单卡 0张", "固定价衣物 0项"}));
    // The tooltip names what a press will do, not the current state: an organisation in 正常 offers
    // 停用, and the disabled one in row 2 offers 启用.
    QCOMPARE(shown[1]->findChild<QPushButton *>(QStringLiteral("orgToggle"))->toolTip(), QStringLiteral("停用"));
    QCOMPARE(rowTexts(shown[2], QStringLiteral("orgBillingTag")), QStringList{"组织账户"});
    QCOMPARE(rowTexts(shown[2], QStringLiteral("orgPaymentTag")), QStringList{"后付款"});
    // Funds arrive as the text "12.5" and are shown with two decimals. Only organisations with
    // billing mode org_account are expected to show a balance.
    QVERIFY(rowTexts(shown[2], QStringLiteral("orgCaption")).contains(QStringLiteral("账户余额 ¥12.50")));
    QCOMPARE(shown[2]->findChild<QPushButton *>(QStringLiteral("orgToggle"))->toolTip(), QStringLiteral("启用"));
    // "12,5x" is not a number. The row still shows a balance, as zero, and neither drops the
    // caption nor takes over the leading 12.
    QVERIFY(rowTexts(shown[3], QStringLiteral("orgCaption")).contains(QStringLiteral("账户余额 ¥0.00")));
    // Every row's buttons stay usable, the disabled organisation's (row 2) too.
    for (QWidget *row : shown)
        for (const char *button : {"orgEdit", "orgToggle", "orgCards", "orgGarments"})
            QVERIFY2(row->findChild<QPushButton *>(QLatin1String(button))->isEnabled(), button);
    f.screenshot(page, QStringLiteral("org_list"));

    // Capitals find the lower-case prefix; blanks show everything; the count follows the filter.
    AdminFixture::type(page, QStringLiteral("orgSearch"), QStringLiteral("XC"));
    // Only id 7 has the prefix "xc", so one row proves that case is ignored.
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 1);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("orgCount"))->text(), QStringLiteral("共 1 个"));
    // This text occurs only as the contact of id 9, so the search has to cover the contact as well
    // as the name and the prefix.
    AdminFixture::type(page, QStringLiteral("orgSearch"), QStringLiteral("李老师"));
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 1);
    AdminFixture::type(page, QStringLiteral("orgSearch"), QStringLiteral("   "));
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 4);
    AdminFixture::type(page, QStringLiteral("orgSearch"), QStringLiteral("zzz"));
    // A search without a match has its own hint, different from the one for a shop that has no
    // organisations yet.
    QTRY_COMPARE(hintText(page, QStringLiteral("orgEmpty")), QStringLiteral("无匹配结果"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("orgCount"))->text(), QStringLiteral("共 0 个"));
    QCOMPARE(f.server.count(QStringLiteral("/orgs")), 1); // the filter never reaches the server
}

// Walks one page through its states in turn: first load, empty list, filled list, failed reload
// and no shop. Each step builds on what the step before left on the page.
void OrgPagesTest::listEmptyLoadingAndFailure()
{
    AdminFixture f;
    // The delay of 400 keeps the first load open long enough to see the progress ring and the
    // blocked add button.
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", Json::array()}}).after(400));
    auto *page = f.show(new OrgListPage(f.env));
    // The first load: only the progress ring, and no adding meanwhile.
    QTRY_VERIFY(page->findChild<ProgressRing *>(QStringLiteral("orgLoading")));
    QVERIFY(!AdminFixture::button(page, QStringLiteral("orgAdd"))->isEnabled());
    QTRY_COMPARE(hintText(page, QStringLiteral("orgEmpty")), QStringLiteral("暂无团单组织，点击右上角新增"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("orgCount"))->text(), QStringLiteral("共 0 个"));
    QVERIFY(AdminFixture::button(page, QStringLiteral("orgAdd"))->isEnabled());

    // A failed reload keeps what was shown.
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", sampleOrgs()}}));
    // One spy serves both reloads below. Each wait() needs a new emission, so the second cannot be
    // satisfied by the signal of the first.
    QSignalSpy loaded(page, &OrgListPage::orgsLoaded);
    spawnGuarded(page->loadOrgs());
    QVERIFY(loaded.wait());
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 4);
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::error(500, QStringLiteral("E"), QStringLiteral("服务器忙")));
    spawnGuarded(page->loadOrgs());
    // orgsLoaded is expected after a failed load too. Were it emitted only on success, this wait
    // would time out.
    QVERIFY(loaded.wait());
    // Compared without a retry: the toast must already be up when the signal has been received.
    QCOMPARE(f.toast(), QStringLiteral("加载团单组织失败: 服务器忙"));
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 4);
    QVERIFY(!page->loading());

    // Without a shop nothing is asked.
    f.clearShop();
    // Earlier steps have used this route already, so the check compares with the count taken here
    // and not with a fixed number.
    const int before = f.server.count(QStringLiteral("/orgs"));
    auto task = page->loadOrgs();
    QCOMPARE(f.server.count(QStringLiteral("/orgs")), before);
}

// Two loads of the organisation list and of the garments page: the first answers last and is
// dropped.
void OrgPagesTest::lateListsAreDropped()
{
    AdminFixture f;
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", sampleOrgs()}}));
    auto *list = f.show(new OrgListPage(f.env));
    QTRY_COMPARE(rows(list, QStringLiteral("orgRow")).size(), 4);
    // answerNext applies to a single request, after which the standing answer is used again. The
    // slow reload thus gets one organisation after 300, the following one gets all four at once.
    // If the late answer were taken, the page would end with one row and not four.
    f.server.answerNext(QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", Json::array({sampleOrgs()[0]})}}).after(300));
    spawnGuarded(list->loadOrgs());
    // The slow request must have reached the server before the second load starts. Otherwise the
    // second load could take the delayed answer and the order under test would be reversed.
    QTRY_COMPARE(f.server.count(QStringLiteral("/orgs")), 2);
    // Made while the slow load is still open, so the spy covers the end of both loads. Exactly one
    // emission shows that the dropped load does not announce itself.
    QSignalSpy listed(list, &OrgListPage::orgsLoaded);
    spawnGuarded(list->loadOrgs());
    QVERIFY(listed.wait());
    // The 400 here lies above the delay of 300, so the late answer has had its time before the
    // counts are read. Checking straight after wait() would pass even if the late answer were
    // applied later.
    QVERIFY(probeAnswered(f.server, *f.client, 400));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(rows(list, QStringLiteral("orgRow")).size(), 4);

    const Json garments = Json::array({{{"id", 301}, {"name", "工装套装"}, {"price", 25}}, {{"id", 302}, {"name", "衬衫"}, {"price", 8}}});
    const QString route = QStringLiteral("/orgs/7/products");
    f.server.on("GET", route, FakeResponse::data(Json{{"products", garments}}));
    auto *page = f.show(new OrgGarmentsPage(f.env, sampleOrgs()[0]));
    QTRY_COMPARE(rows(page, QStringLiteral("garmentRow")).size(), 2);
    // Here the late answer is an empty list, so applying it would clear both garment rows.
    f.server.answerNext(route, FakeResponse::data(Json{{"products", Json::array()}}).after(300));
    spawnGuarded(page->loadOrgGarments());
    QTRY_COMPARE(f.server.count(route), 2);
    QSignalSpy loaded(page, &OrgGarmentsPage::garmentsLoaded);
    spawnGuarded(page->loadOrgGarments());
    QVERIFY(loaded.wait());
    QVERIFY(probeAnswered(f.server, *f.client, 400));
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(rows(page, QStringLiteral("garmentRow")).size(), 2);
    // Dropping a late answer must not leave the page marked as loading.
    QVERIFY(!page->loading());
}

// Three presses on different rows: declined, confirmed with success, confirmed with a server
// error. Only the second may cause a reload.
void OrgPagesTest::statusToggleAsksAndReloads()
{
    AdminFixture f;
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", sampleOrgs()}}));
    // The pattern takes whatever stands between /orgs/ and /status, slashes included, so a wrongly
    // built path would be answered too. The exact path is therefore checked separately below.
    f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/.+/status$")), [](const RecordedRequest &) {
        return FakeResponse::data(Json::object());
    });
    auto *page = f.show(new OrgListPage(f.env));
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 4);
    // Counts over the whole request log and for all organisations, so a post sent for the wrong
    // row is noticed as well. The comparison adds 1 for each match and 0 otherwise.
    auto postsOfStatus = [&f] {
        int n = 0;
        for (const RecordedRequest &r : f.server.requests())
            n += r.method == "POST" && r.path.endsWith(QStringLiteral("/status"));
        return n;
    };

    // Declined: nothing is sent.
    AdminFixture::click(rowAt(page, QStringLiteral("orgRow"), 0), QStringLiteral("orgToggle"));
    // Polled, as the dialog opens some time after the press. The first half of the condition
    // guards the second, because topDialog() is null while nothing is open.
    QTRY_VERIFY(f.topDialog() && f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")));
    QCOMPARE(f.topDialog()->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("确认停用"));
    QCOMPARE(f.topDialog()->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
             QStringLiteral("确定停用组织「星辰科技」吗？停用后团单卡不可继续消费。"));
    QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
    // The dialog has to be gone before the posts are counted; by then the answer "no" has been
    // handled.
    QTRY_VERIFY(!f.topDialog());
    QCOMPARE(postsOfStatus(), 0);

    // Confirmed on the organisation whose id holds a slash: one segment, reload once.
    const int loads = f.server.count(QStringLiteral("/orgs"));
    AdminFixture::click(rowAt(page, QStringLiteral("orgRow"), 1), QStringLiteral("orgToggle"));
    QTRY_VERIFY(f.topDialog() && f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")));
    QCOMPARE(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"))->text(), QStringLiteral("停用"));
    QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")), Qt::LeftButton);
    QTRY_COMPARE(f.toast(), QStringLiteral("已停用"));
    QCOMPARE(postsOfStatus(), 1);
    // The id "a/b" must travel as a%2Fb. Sent raw it would give /orgs/a/b/status, which has one
    // segment too many and yet still matches the pattern above.
    bool encoded = false;
    for (const RecordedRequest &r : f.server.requests())
        encoded = encoded || r.path.endsWith(QStringLiteral("/orgs/a%2Fb/status"));
    QVERIFY(encoded);
    QTRY_COMPARE(f.server.count(QStringLiteral("/orgs")), loads + 1);

    // Enabling a disabled one; a failure reloads nothing.
    f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/.+/status$")), [](const RecordedRequest &) {
        return FakeResponse::error(409, QStringLiteral("C"), QStringLiteral("组织有欠款"));
    });
    // The successful toggle has just reloaded the list, so the row is fetched through rowAt and
    // not from an older pointer.
    AdminFixture::click(rowAt(page, QStringLiteral("orgRow"), 2), QStringLiteral("orgToggle"));
    QTRY_VERIFY(f.topDialog() && f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")));
    // Enabling asks a shorter question, without the warning about cards that can no longer be
    // used.
    QCOMPARE(f.topDialog()->findChild<QLabel *>(QStringLiteral("confirmText"))->text(), QStringLiteral("确定启用组织「明德学校」吗？"));
    QCOMPARE(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"))->text(), QStringLiteral("启用"));
    QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")), Qt::LeftButton);
    QTRY_COMPARE(f.toast(), QStringLiteral("操作失败: 组织有欠款"));
    // Still only the one reload caused by the successful toggle.
    QCOMPARE(f.server.count(QStringLiteral("/orgs")), loads + 1);
}

// Each row breaks at most one field and expects an empty message for the other, so a rule that
// spills over to the wrong field is caught.
void OrgPagesTest::orgFieldRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("nameError");
    QTest::addColumn<QString>("phoneError");
    const QString ok = QStringLiteral("021-5566 7788");
    // The character lies outside ASCII and takes one QChar but three bytes in UTF-8. Fifty of them
    // are 150 bytes, so a limit counted in bytes would refuse this name.
    QTest::newRow("fifty characters pass") << QString(50, QChar(0x4E00)) << ok << "" << "";
    QTest::newRow("fifty-one characters") << QString(51, QChar(0x4E00)) << ok << "组织名称不能超过50个字" << "";
    QTest::newRow("blank name") << "   " << ok << "组织名称不能为空" << "";
    QTest::newRow("empty phone") << "甲" << "  " << "" << "联系电话不能为空";
    // Four digits are too few, while the five of "12345" are accepted by the dialog in the save
    // failure test; the lower limit lies between them.
    QTest::newRow("four digits") << "甲" << "1234" << "" << "联系电话格式不正确";
    QTest::newRow("a letter") << "甲" << "12345a" << "" << "联系电话格式不正确";
    QTest::newRow("a bracket") << "甲" << "(021)55667788" << "" << "联系电话格式不正确";
    // The outer blanks do not count against the number. What remains, "+86 138-0000 0000", has 17
    // characters.
    QTest::newRow("plus, spaces and hyphens") << "甲" << "  +86 138-0000 0000  " << "" << "";
    QTest::newRow("twenty-one characters") << "甲" << QString(21, QLatin1Char('1')) << "" << "联系电话格式不正确";
}

void OrgPagesTest::orgFieldRules()
{
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QString, nameError);
    QFETCH(QString, phoneError);
    const auto errors = validateOrgFields({name, QString(), phone, QString()});
    // value() gives an empty string for a key that is not in the map, so an empty expectation
    // means that the field has no error.
    QCOMPARE(errors.value(QStringLiteral("name")), nameError);
    QCOMPARE(errors.value(QStringLiteral("phone")), phoneError);
}

// Runs the same dialog twice, first for a new organisation and then for an existing one. The modes
// are part of the body only in the first case.
void OrgPagesTest::createSendsModesAndEditDoesNot()
{
    AdminFixture f;
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", sampleOrgs()}}));
    f.server.on("POST", QStringLiteral("/orgs"), FakeResponse::data(Json{{"id", 99}}));
    // [^/]+ admits a single path segment, so a PUT to a deeper path gets no answer from here.
    f.server.onPattern("PUT", QRegularExpression(QStringLiteral("^/orgs/[^/]+$")), [](const RecordedRequest &) {
        return FakeResponse::data(Json::object());
    });
    auto *page = f.show(new OrgListPage(f.env));
    QTRY_COMPARE(rows(page, QStringLiteral("orgRow")).size(), 4);

    AdminFixture::click(page, QStringLiteral("orgAdd"));
    QTRY_VERIFY(qobject_cast<OrgEditDialog *>(f.topDialog()));
    // This pointer is valid only for the creating dialog; it is set again after the edit dialog
    // has opened.
    QWidget *dialog = f.topDialog();
    // Nothing is checked while typing; an empty save shows both messages and sends nothing.
    AdminFixture::click(dialog, QStringLiteral("orgEditSave"));
    QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("orgNameError")));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("orgNameError"))->text(), QStringLiteral("组织名称不能为空"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("orgPhoneError"))->text(), QStringLiteral("联系电话不能为空"));
    QCOMPARE(f.server.count("POST", QStringLiteral("/orgs")), 0);

    // A new organisation starts with charging per card, and the hint has to say so before a button
    // is pressed.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("billingHint"))->text(), QStringLiteral("金额冲入每一张卡，各卡独立扣费"));
    AdminFixture::click(dialog, QStringLiteral("billing_org_account"));
    QTRY_COMPARE(dialog->findChild<QLabel *>(QStringLiteral("billingHint"))->text(),
                 QStringLiteral("钱集中在组织账户，卡设最高限额，余额由组织账户统一体现"));
    AdminFixture::click(dialog, QStringLiteral("payment_postpaid"));
    QTRY_COMPARE(qobject_cast<OrgEditDialog *>(dialog)->paymentMode(), QStringLiteral("postpaid"));
    // Blanks around the name and the phone are cut off before sending, but those inside the phone
    // number stay.
    AdminFixture::type(dialog, QStringLiteral("orgName"), QStringLiteral("  新组织 "));
    AdminFixture::type(dialog, QStringLiteral("orgPhone"), QStringLiteral(" +86 138-0000 0000 "));
    AdminFixture::click(dialog, QStringLiteral("orgEditSave"));
    QTRY_COMPARE(f.server.count("POST", QStringLiteral("/orgs")), 1);
    // The untouched contact and remark are sent as empty strings and not left out.
    const Json expected{{"name", "新组织"}, {"contact", ""}, {"phone", "+86 138-0000 0000"}, {"remark", ""},
                        {"billing_mode", "org_account"}, {"payment_mode", "postpaid"}};
    // Comparing the dumped text covers the whole body: a missing key, an extra key or a number
    // sent as text would all show.
    QCOMPARE(lastBody(f.server, "POST", QStringLiteral("/orgs")).dump(), expected.dump());
    QTRY_COMPARE(f.toast(), QStringLiteral("创建成功"));
    QTRY_VERIFY(!f.topDialog());
    // One GET from opening the page and one from the reload after saving. GET and POST share the
    // route, so the method has to be part of the count.
    QTRY_COMPARE(f.server.count("GET", QStringLiteral("/orgs")), 2);

    // Editing: no mode choice, and exactly the four contact keys whatever the map holds.
    AdminFixture::click(rowAt(page, QStringLiteral("orgRow"), 2), QStringLiteral("orgEdit"));
    QTRY_VERIFY(qobject_cast<OrgEditDialog *>(f.topDialog()));
    dialog = f.topDialog();
    // The mode buttons must not exist at all in the edit dialog; a merely hidden button would
    // still be found here.
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("billing_per_card")));
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("payment_prepaid")));
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("orgName"))->text(), QStringLiteral("明德学校"));
    AdminFixture::type(dialog, QStringLiteral("orgPhone"), QStringLiteral("13700001111"));
    AdminFixture::type(dialog, QStringLiteral("orgRemark"), QStringLiteral(" 月结 "));
    AdminFixture::click(dialog, QStringLiteral("orgEditSave"));
    QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/orgs/9")), 1);
    // The sample organisation also carries its modes, status and funds, none of which may be sent
    // back. The contact was not touched and is taken over from the loaded data.
    const Json edited{{"name", "明德学校"}, {"contact", "李老师"}, {"phone", "13700001111"}, {"remark", "月结"}};
    QCOMPARE(lastBody(f.server, "PUT", QStringLiteral("/orgs/9")).dump(), edited.dump());
    QTRY_COMPARE(f.toast(), QStringLiteral("修改成功"));
    QTRY_VERIFY(!f.topDialog());
}

// Covers the time between pressing save and the server's refusal, then the state the user is left
// in: same dialog, same text, buttons usable again.
void OrgPagesTest::saveFailureKeepsDialogOpenAndBusyBlocksButtons()
{
    AdminFixture f;
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", Json::array()}}));
    // The delayed answer keeps the dialog in its saving state while the buttons and the ring are
    // checked.
    f.server.on("POST", QStringLiteral("/orgs"), FakeResponse::error(400, QStringLiteral("B"), QStringLiteral("名称已存在")).after(400));
    auto *page = f.show(new OrgListPage(f.env));
    // Adding is blocked during the first load, so a press before this point would do nothing.
    QTRY_VERIFY(AdminFixture::button(page, QStringLiteral("orgAdd"))->isEnabled());
    AdminFixture::click(page, QStringLiteral("orgAdd"));
    QTRY_VERIFY(qobject_cast<OrgEditDialog *>(f.topDialog()));
    QWidget *dialog = f.topDialog();
    AdminFixture::type(dialog, QStringLiteral("orgName"), QStringLiteral("重名"));
    AdminFixture::type(dialog, QStringLiteral("orgPhone"), QStringLiteral("12345"));
    AdminFixture::click(dialog, QStringLiteral("orgEditSave"));
    QTRY_VERIFY(qobject_cast<OrgEditDialog *>(dialog)->saving());
    QVERIFY(!AdminFixture::button(dialog, QStringLiteral("orgEditSave"))->isEnabled());
    QVERIFY(!AdminFixture::button(dialog, QStringLiteral("orgEditCancel"))->isEnabled());
    QVERIFY(dialog->findChild<ProgressRing *>(QStringLiteral("busyRing")));
    // A second press while the first save is open. The single POST counted below shows that it was
    // ignored.
    QTest::mouseClick(AdminFixture::button(dialog, QStringLiteral("orgEditSave")), Qt::LeftButton);
    QTRY_COMPARE(f.toast(), QStringLiteral("操作失败: 名称已存在"));
    QCOMPARE(f.server.count("POST", QStringLiteral("/orgs")), 1);
    // The same dialog object must still be on top, not a new one opened in its place, because the
    // typed name has to survive the refusal.
    QCOMPARE(f.topDialog(), dialog);
    QTRY_VERIFY(AdminFixture::button(dialog, QStringLiteral("orgEditSave"))->isEnabled());
    QCOMPARE(AdminFixture::button(dialog, QStringLiteral("orgEditSave"))->text(), QStringLiteral("创建"));
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("orgName"))->text(), QStringLiteral("重名"));
    // Only the page's first load is counted: a refused save changes nothing on the server, so no
    // reload follows.
    QCOMPARE(f.server.count("GET", QStringLiteral("/orgs")), 1);
}

// Goes through the real path from the list to the garments page, because the toggle must also
// reach back: the list underneath has to reload its own counts.
void OrgPagesTest::garmentsPageListsAndTogglesWithVersionRaise()
{
    AdminFixture f;
    f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", sampleOrgs()}}));
    f.server.on("GET", QStringLiteral("/orgs/7/products"), FakeResponse::data(Json{{"products", Json::array()}}));
    auto *list = f.show(new OrgListPage(f.env));
    QTRY_COMPARE(rows(list, QStringLiteral("orgRow")).size(), 4);
    Overlay *pages = Overlay::of(list);
    AdminFixture::click(rowAt(list, QStringLiteral("orgRow"), 0), QStringLiteral("orgGarments"));
    QTRY_VERIFY(qobject_cast<OrgGarmentsPage *>(pages->topPage()));
    auto *page = qobject_cast<OrgGarmentsPage *>(pages->topPage());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("garmentsTitle"))->text(), QStringLiteral("衣物管理 - 星辰科技"));
    QTRY_COMPARE(hintText(page, QStringLiteral("garmentsEmpty")), QStringLiteral("暂无固定价衣物，点击右上角新增"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("garmentsCount"))->text(), QStringLiteral("固定价衣物 0 项"));

    // The first garment has no unit and is shown with 件; the second has an empty unit, which is
    // kept and ends its caption at the slash. A fine-wash price of 0 gives no caption, while "40"
    // sent as text does.
    const Json garments = Json::array({
        {{"id", 301}, {"name", "工装套装"}, {"code", "GZ01"}, {"price", 25}, {"adv_price", "40"}, {"style", "套装"}, {"stuff", "工装"}},
        {{"id", 302}, {"name", "衬衫"}, {"status", "停用"}, {"price", "8"}, {"adv_price", 0}, {"unit", ""}},
    });
    f.server.on("GET", QStringLiteral("/orgs/7/products"), FakeResponse::data(Json{{"products", garments}}));
    f.server.on("POST", QStringLiteral("/orgs/7/products/301/status"), FakeResponse::data(Json::object()));
    QSignalSpy loaded(page, &OrgGarmentsPage::garmentsLoaded);
    spawnGuarded(page->loadOrgGarments());
    QVERIFY(loaded.wait());
    QTRY_COMPARE(rows(page, QStringLiteral("garmentRow")).size(), 2);
    const auto shown = rows(page, QStringLiteral("garmentRow"));
    QCOMPARE(rowTexts(shown[0], QStringLiteral("garmentCaption")),
             (QStringList{"编码: GZ01", "固定价 ¥25.00/件", "精洗 ¥40.00", "大类: 套装", "中类: 工装"}));
    QCOMPARE(rowTexts(shown[1], QStringLiteral("garmentCaption")), QStringList{"固定价 ¥8.00/"});
    QCOMPARE(rowTexts(shown[0], QStringLiteral("garmentStatusTag")), QStringList{"正常"});
    QCOMPARE(shown[1]->findChild<QPushButton *>(QStringLiteral("garmentToggle"))->toolTip(), QStringLiteral("启用"));

    // One press, no confirmation: toast, version raised, reloaded, and the list reloads its counts.
    const int version = f.versions.value(QStringLiteral("products:s1"));
    const int listLoads = f.server.count(QStringLiteral("/orgs"));
    const int garmentLoads = f.server.count(QStringLiteral("/orgs/7/products"));
    // The pointers from before are still good here, as nothing has reloaded since. After this
    // press they are not, which is why the next press uses rowAt.
    AdminFixture::click(shown[0], QStringLiteral("garmentToggle"));
    QTRY_COMPARE(f.toast(), QStringLiteral("操作成功"));
    QCOMPARE(f.server.count("POST", QStringLiteral("/orgs/7/products/301/status")), 1);
    // No retry: the version must already be raised by the time the toast is seen. The two reloads
    // may come later and are polled.
    QCOMPARE(f.versions.value(QStringLiteral("products:s1")), version + 1);
    QTRY_COMPARE(f.server.count(QStringLiteral("/orgs/7/products")), garmentLoads + 1);
    QTRY_COMPARE(f.server.count(QStringLiteral("/orgs")), listLoads + 1);

    // A failed change reloads nothing and raises nothing.
    f.server.on("POST", QStringLiteral("/orgs/7/products/301/status"), FakeResponse::error(500, QStringLiteral("E"), QStringLiteral("忙")));
    QTRY_COMPARE(rows(page, QStringLiteral("garmentRow")).size(), 2);
    AdminFixture::click(rowAt(page, QStringLiteral("garmentRow"), 0), QStringLiteral("garmentToggle"));
    QTRY_COMPARE(f.toast(), QStringLiteral("操作失败: 忙"));
    QCOMPARE(f.versions.value(QStringLiteral("products:s1")), version + 1);
    QCOMPARE(f.server.count(QStringLiteral("/orgs/7/products")), garmentLoads + 1);

    // The back button leaves the page.
    AdminFixture::click(page, QStringLiteral("garmentsBack"));
    // The organisation list is not counted among the overlay's pages, so leaving the garments page
    // brings the count to zero.
    QTRY_COMPARE(pages->pageCount(), 0);
}

// An empty "field" marks a valid row. In the others it holds the key under which the message is
// expected, named as in the request body.
void OrgPagesTest::garmentFieldRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("adv");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("valid, fine-wash empty") << "西装" << "25" << "" << "" << "";
    QTest::newRow("thirty characters pass") << QString(30, QChar(0x4E00)) << "1" << "0" << "" << "";
    QTest::newRow("thirty-one characters") << QString(31, QChar(0x4E00)) << "1" << "0" << "name" << "衣物名称不能超过30个字";
    QTest::newRow("blank name") << "  " << "1" << "0" << "name" << "衣物名称不能为空";
    QTest::newRow("price zero") << "西装" << "0" << "0" << "price" << "固定价格必须大于0";
    QTest::newRow("price negative") << "西装" << "-3" << "0" << "price" << "固定价格必须大于0";
    QTest::newRow("price unreadable") << "西装" << "abc" << "0" << "price" << "固定价格必须大于0";
    QTest::newRow("price empty") << "西装" << "" << "0" << "price" << "固定价格必须大于0";
    // Zero and empty are both fine for this price, unlike the fixed price, which must be above
    // zero; only a negative or unreadable value is refused.
    QTest::newRow("fine-wash negative") << "西装" << "5" << "-1" << "adv_price" << "精洗价格不能为负";
    // A typing slip is refused, not sent as "no fine-wash price".
    QTest::newRow("fine-wash unreadable") << "西装" << "5" << "4O" << "adv_price" << "精洗价格格式不正确";
}

void OrgPagesTest::garmentFieldRules()
{
    QFETCH(QString, name);
    QFETCH(QString, price);
    QFETCH(QString, adv);
    QFETCH(QString, field);
    QFETCH(QString, message);
    const auto errors = validateOrgGarment({name, price, adv, QString(), QString(), QString()});
    // A valid row demands that the map is entirely empty and prints the messages if it is not. A
    // refused row looks up the one key it names.
    if (field.isEmpty())
        QVERIFY2(errors.isEmpty(), qPrintable(errors.values().join(QLatin1Char(','))));
    else
        QCOMPARE(errors.value(field), message);
}

// Creates one garment and edits another on the same page, while a shared log records the order of
// the steps around each save.
void OrgPagesTest::garmentDialogCreatesAndEdits()
{
    AdminFixture f;
    // The blank in the id is deliberate: it makes the encoding visible in the path of the later
    // PUT.
    const Json garments = Json::array({{{"id", "g 1"}, {"name", "衬衫"}, {"price", 8}, {"unit", "件"}}});
    f.server.on("GET", QStringLiteral("/orgs/7/products"), FakeResponse::data(Json{{"products", garments}}));
    f.server.on("POST", QStringLiteral("/orgs/7/products"), FakeResponse::data(Json::object()));
    f.server.onPrefix("PUT", QStringLiteral("/orgs/7/products/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
    // What each step of a save saw of the ones before it: the toast, then the raised products
    // version, then the page's reload and its onChanged.
    int changed = 0;
    QStringList steps;
    // The slot runs during the raise itself, so the recorded toast is the one on screen at that
    // moment. This proves that the toast comes before the version is raised.
    QObject::connect(&f.versions, &DataVersionProvider::changed, &f.versions,
                     [&](const QString &key) { steps << QStringLiteral("bump %1 after %2").arg(key, f.toast()); });
    // The callback notes the version it finds. Were it called before the raise, the log would hold
    // the old number.
    auto *page = f.show(new OrgGarmentsPage(f.env, Json{{"id", 7}, {"name", "星辰科技"}}, [&] {
        ++changed;
        steps << QStringLiteral("saved at version %1").arg(f.versions.value(QStringLiteral("products:s1")));
    }));
    QTRY_COMPARE(rows(page, QStringLiteral("garmentRow")).size(), 1);

    AdminFixture::click(page, QStringLiteral("garmentAdd"));
    QTRY_VERIFY(qobject_cast<OrgGarmentDialog *>(f.topDialog()));
    QWidget *dialog = f.topDialog();
    // A new garment starts with the unit 件 and with both prices empty, so an untouched price is
    // not mistaken for a typed zero.
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("garment_unit"))->text(), QStringLiteral("件"));
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("garment_price"))->text(), QString());
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("garment_adv_price"))->text(), QString());
    AdminFixture::type(dialog, QStringLiteral("garment_name"), QStringLiteral(" 西装套装 "));
    // The second character is the letter O. The price must be refused as a whole and not read as
    // 4.
    AdminFixture::type(dialog, QStringLiteral("garment_price"), QStringLiteral("4O"));
    AdminFixture::click(dialog, QStringLiteral("garmentSave"));
    QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("garment_priceError")));
    QCOMPARE(f.server.count("POST", QStringLiteral("/orgs/7/products")), 0);
    AdminFixture::type(dialog, QStringLiteral("garment_price"), QStringLiteral("25.5"));
    AdminFixture::type(dialog, QStringLiteral("garment_style"), QStringLiteral("套装"));
    // The preset unit is cleared on purpose: the body must carry the empty string and not fall
    // back to 件.
    AdminFixture::type(dialog, QStringLiteral("garment_unit"), QString());
    const int version = f.versions.value(QStringLiteral("products:s1"));
    AdminFixture::click(dialog, QStringLiteral("garmentSave"));
    QTRY_COMPARE(f.server.count("POST", QStringLiteral("/orgs/7/products")), 1);
    // The price goes out as the number 25.5 and not as text, and the fine-wash price left empty
    // becomes 0.0.
    const Json created{{"name", "西装套装"}, {"style", "套装"}, {"stuff", ""}, {"unit", ""}, {"price", 25.5}, {"adv_price", 0.0}};
    QCOMPARE(lastBody(f.server, "POST", QStringLiteral("/orgs/7/products")).dump(), created.dump());
    QTRY_COMPARE(f.toast(), QStringLiteral("创建成功"));
    QTRY_VERIFY(!f.topDialog());
    QCOMPARE(f.versions.value(QStringLiteral("products:s1")), version + 1);
    QTRY_COMPARE(changed, 1);
    // The whole log is compared, so a second raise or a second callback for one save would fail
    // here as well.
    QCOMPARE(steps, (QStringList{QStringLiteral("bump products:s1 after 创建成功"),
                                 QStringLiteral("saved at version %1").arg(version + 1)}));
    QTRY_COMPARE(f.server.count("GET", QStringLiteral("/orgs/7/products")), 2);

    // Editing a garment without a fine-wash price shows "0"; the id goes into the path encoded.
    AdminFixture::click(rowAt(page, QStringLiteral("garmentRow"), 0), QStringLiteral("garmentEdit"));
    QTRY_VERIFY(qobject_cast<OrgGarmentDialog *>(f.topDialog()));
    dialog = f.topDialog();
    // The loaded garment has no fine-wash price, and the edit dialog shows that as "0", where the
    // dialog for a new garment leaves the field empty.
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("garment_adv_price"))->text(), QStringLiteral("0"));
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("garment_price"))->text(), QStringLiteral("8"));
    QCOMPARE(AdminFixture::button(dialog, QStringLiteral("garmentSave"))->text(), QStringLiteral("保存"));
    AdminFixture::type(dialog, QStringLiteral("garment_adv_price"), QStringLiteral("12"));
    AdminFixture::click(dialog, QStringLiteral("garmentSave"));
    QTRY_COMPARE(f.toast(), QStringLiteral("修改成功"));
    // Takes the first PUT in the log, which is also the only one expected so far. Without one, the
    // default request has no matching path and the next check fails cleanly.
    const RecordedRequest put = [&f] {
        for (const RecordedRequest &r : f.server.requests())
            if (r.method == "PUT")
                return r;
        return RecordedRequest{};
    }();
    QVERIFY(put.path.endsWith(QStringLiteral("/orgs/7/products/g%201")));
    // Style and stuff are missing from the loaded garment and are sent as empty strings. The price
    // was not touched and still goes out as a number.
    const Json edited{{"name", "衬衫"}, {"style", ""}, {"stuff", ""}, {"unit", "件"}, {"price", 8.0}, {"adv_price", 12.0}};
    QCOMPARE(put.json().dump(), edited.dump());
    QTRY_COMPARE(changed, 2);
    // The first two entries belong to the creation and are skipped. The version was read before
    // that save, so after the second one it is two higher.
    QCOMPARE(steps.mid(2), (QStringList{QStringLiteral("bump products:s1 after 修改成功"),
                                        QStringLiteral("saved at version %1").arg(version + 2)}));
}

// Supplies main() with the application object the widgets need. The include after it is required
// because the Q_OBJECT class is defined in a source file, so its generated code has to be compiled
// here.
QTEST_MAIN(OrgPagesTest)
#include "test_org_pages.moc"
