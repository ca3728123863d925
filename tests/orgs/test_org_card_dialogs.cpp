// The card dialogs of the organisation cards page over the fake server, opened from the page and
// driven by clicks and keys: validation, the request bodies key by key, and what the page does
// when a dialog reports success.
#include "org_cards_world.h"

#include "core/error_handlers.h"
#include "orgs/batch_renew_dialogs.h"
#include "orgs/bind_cards_dialog.h"
#include "orgs/org_card_holder_dialog.h"
#include "orgs/org_card_type_dialog.h"
#include "orgs/org_cards_page.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

// The pointers are parameters, so they are copied into the coroutine frame and can still be read
// after the first suspension. A lambda's captures would go away with the lambda object.
QCoro::Task<> showIn(Overlay *overlay, QWidget *dialog)
{
    auto shown = overlay->showDialog(dialog);
    co_await shown;
}

QString dump(const Json &value) { return QString::fromStdString(value.dump()); }

// Polls until the top dialog casts to the wanted class, since a click may open it only after some
// events have run. If the wait times out, the failure is recorded and the result is null.
template <class Dialog> Dialog *topAs(OrgCardsWorld &w)
{
    Dialog *dialog = nullptr;
    // QTRY_VERIFY leaves its function with a plain return, which does not fit a function that
    // returns a pointer, so it sits in a lambda that returns nothing. The assignment inside the
    // condition is repeated on every poll.
    [&] { QTRY_VERIFY((dialog = qobject_cast<Dialog *>(w.f.topDialog()))); }();
    return dialog;
}

// Clicks the checkbox of the visible row whose cardId property equals id. Pending widget events
// are flushed first so that the search sees the current rows. A missing row fails the test, but
// QFAIL only leaves this helper and the caller runs on.
void tick(QWidget *page, const QString &id)
{
    flushWidgetEvents();
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("orgCardRow")))
        if (row->isVisible() && row->property("cardId").toString() == id) {
            auto *box = row->findChild<QCheckBox *>(QStringLiteral("orgCardCheck"));
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
            return;
        }
    QFAIL("no such card row");
}

// Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent by
// hand to reach code that listens for it. The handler may move the index again, as the renewal
// dialog does for its first entry.
void choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Returns the texts in display order, so one comparison checks the order and also that nothing
// extra is offered.
QStringList comboTexts(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

} // namespace

// Each slot builds its own OrgCardsWorld and registers its handlers on that world's server, so a
// test can change cards or types without preparing them for the next one.
class TestOrgCardDialogs : public QObject {
    Q_OBJECT
private slots:
    // Walks one dialog through three refused saves, a server error and a successful create, then
    // opens the edit form. Each refused save corrects the previous fault and leaves a different
    // one, so the toast shows which rule stopped it.
    void cardTypeCreateAndEdit()
    {
        OrgCardsWorld w;
        w.f.server.on("POST", OrgCardsWorld::route(QStringLiteral("/sys-cards")), FakeResponse::data(Json::object()));
        w.f.server.on("PUT", OrgCardsWorld::route(QStringLiteral("/sys-cards/11")), FakeResponse::data(Json::object()));
        auto *page = w.open();
        page->tabs()->setCurrentIndex(1);
        AdminFixture::click(page, QStringLiteral("orgAddCardType"));
        auto *dialog = topAs<OrgCardTypeDialog>(w);
        QVERIFY(AdminFixture::labels(dialog).contains(QStringLiteral("新增卡种")));
        QCOMPARE(AdminFixture::button(dialog, QStringLiteral("cardTypeSave"))->text(), QStringLiteral("创建"));
        AdminFixture::click(dialog, QStringLiteral("cardTypeSave"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("卡种名称不能为空且不超过30个字"));
        AdminFixture::type(dialog, QStringLiteral("cardType_name"), QStringLiteral("  团单VIP "));
        // A discount is a factor above 0 and at most 1, so 1.5 is refused while 0.85 passes later.
        AdminFixture::type(dialog, QStringLiteral("cardType_discount"), QStringLiteral("1.5"));
        AdminFixture::click(dialog, QStringLiteral("cardTypeSave"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("折扣必须大于0且不超过1（如 0.9 表示九折）"));
        AdminFixture::type(dialog, QStringLiteral("cardType_discount"), QStringLiteral(" 0.85 "));
        // 30.5 is a number but not a whole count of days. The padded discount typed just before is
        // already accepted here, as the toast has moved on to the validity period.
        AdminFixture::type(dialog, QStringLiteral("cardType_valid_days"), QStringLiteral("30.5"));
        AdminFixture::click(dialog, QStringLiteral("cardTypeSave"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("有效期必须是整数天数"));
        // Covers all three refused saves at once: validation must stop them before any request
        // goes out.
        QCOMPARE(w.f.server.count("POST", OrgCardsWorld::route(QStringLiteral("/sys-cards"))), 0);

        AdminFixture::type(dialog, QStringLiteral("cardType_valid_days"), QStringLiteral("90"));
        // An emptied minimum is not an error; the body below carries it as 0.0.
        AdminFixture::type(dialog, QStringLiteral("cardType_minimum_funds"), QString());
        // Makes one save fail. The dialog has to stay open with its input, because the next click
        // sends the same fields again without retyping.
        w.f.server.failNext(OrgCardsWorld::route(QStringLiteral("/sys-cards")), 500);
        AdminFixture::click(dialog, QStringLiteral("cardTypeSave"));
        QTRY_VERIFY(w.f.toast().startsWith(QStringLiteral("操作失败: ")));
        QCOMPARE(w.f.topDialog(), static_cast<QWidget *>(dialog));
        // A click on a disabled button does nothing, so the retry has to wait until the button is
        // usable again after the error.
        QTRY_VERIFY(AdminFixture::button(dialog, QStringLiteral("cardTypeSave"))->isEnabled());
        // Taken just before the successful save, so that loads + 1 further down counts only the
        // page's reload after success.
        const int loads = w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account")));
        AdminFixture::click(dialog, QStringLiteral("cardTypeSave"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("创建成功"));
        // Shows the conversions: the padded name is trimmed, " 0.85 " becomes the number 0.85,
        // "90" becomes the integer 90, and the blank remark is still sent as an empty string.
        QCOMPARE(dump(w.lastBody("POST", OrgCardsWorld::route(QStringLiteral("/sys-cards")))),
                 QStringLiteral(R"({"name":"团单VIP","discount":0.85,"minimum_funds":0.0,"minimum_recharge":0.0,"valid_days":90,"remark":""})"));
        QTRY_VERIFY(!w.f.topDialog());
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 1);

        AdminFixture::click(page, QStringLiteral("orgCardTypeEdit"), 0);
        dialog = topAs<OrgCardTypeDialog>(w);
        QVERIFY(AdminFixture::labels(dialog).contains(QStringLiteral("编辑卡种")));
        // The form starts from the stored card type with numbers as plain text, such as 0.9 and
        // 200 without trailing zeros. The extra parentheses below keep the macro from splitting
        // the braced lists at their commas.
        const OrgCardTypeFields f = dialog->fields();
        QCOMPARE((QStringList{f.name, f.discount, f.minimumFunds, f.minimumRecharge, f.validDays, f.remark}),
                 (QStringList{"团单标准卡", "0.9", "200", "100", "365", ""}));
        // Only one field changes, yet the PUT carries all six keys, so the untouched values must
        // come through the form unaltered.
        AdminFixture::type(dialog, QStringLiteral("cardType_minimum_recharge"), QStringLiteral("120"));
        AdminFixture::click(dialog, QStringLiteral("cardTypeSave"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("修改成功"));
        QCOMPARE(dump(w.lastBody("PUT", OrgCardsWorld::route(QStringLiteral("/sys-cards/11")))),
                 QStringLiteral(R"({"name":"团单标准卡","discount":0.9,"minimum_funds":200.0,"minimum_recharge":120.0,"valid_days":365,"remark":""})"));
        QTRY_VERIFY(!w.f.topDialog());
    }

    void holderIsSetOnceAfterTheServerConfirmsTheRule()
    {
        OrgCardsWorld w;
        // The organisation id is "o/1"; its slash is encoded as %2F so that it stays one path
        // segment. The handler stores the new phone in the first card, which lets the page's next
        // load see the change.
        w.f.server.onPattern("PUT", QRegularExpression(QStringLiteral("^/orgs/o%2F1/cards/[^/]+/phone$")), [&](const RecordedRequest &r) {
            w.cards[0]["client_phone"] = r.json()["phone"];
            return FakeResponse::data(Json::object());
        });
        auto *page = w.open();
        // Looks the row up afresh on each call, because a reload may replace the row widgets and
        // leave an old button pointer dangling. It returns null while no visible row has that id,
        // so callers that wait must test for null first.
        auto holderOf = [&](const QString &id) -> QPushButton * {
            flushWidgetEvents();
            for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("orgCardRow")))
                if (row->isVisible() && row->property("cardId").toString() == id)
                    return row->findChild<QPushButton *>(QStringLiteral("orgCardHolder"));
            return nullptr;
        };
        QTest::mouseClick(holderOf(QStringLiteral("1")), Qt::LeftButton);
        auto *dialog = topAs<CardHolderOnceDialog>(w);
        QCOMPARE(dialog->nameField()->text(), QString()); // "团单成员" is no name
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("holderNote"))->text(),
                 QStringLiteral("卡号 HD0001，当前手机号 = 组织预留 4008001000"));
        // Too short, spaces inside the number, and 21 digits. Each must leave the dialog open for
        // correction.
        for (const QString &bad : {QStringLiteral("12345"), QStringLiteral("139 1234 5678"), QString(21, QLatin1Char('1'))}) {
            AdminFixture::type(dialog, QStringLiteral("holderPhone"), bad);
            AdminFixture::click(dialog, QStringLiteral("holderConfirm"));
            QTRY_COMPARE(w.f.toast(), QStringLiteral("请输入正确的手机号"));
            QCOMPARE(w.f.topDialog(), static_cast<QWidget *>(dialog));
        }
        AdminFixture::type(dialog, QStringLiteral("holderName"), QStringLiteral("赵六"));
        // Spaces around the number are accepted and trimmed, unlike the inner spaces refused
        // above; the confirmation text already shows the trimmed form.
        AdminFixture::type(dialog, QStringLiteral("holderPhone"), QStringLiteral(" 13912345678 "));
        AdminFixture::click(dialog, QStringLiteral("holderConfirm"));
        QTRY_COMPARE(w.confirmText(), QStringLiteral("卡 HD0001 的手机号将改为 13912345678，此项仅可设置一次，之后需到管理端修改。"));
        // Declining must send nothing and bring the same dialog back. The next click confirms
        // without retyping, so the fields have to survive the refusal.
        w.answerConfirm(false);
        QTRY_COMPARE(w.f.topDialog(), static_cast<QWidget *>(dialog));
        QCOMPARE(w.f.server.count("PUT", OrgCardsWorld::route(QStringLiteral("/cards/1/phone"))), 0);

        AdminFixture::click(dialog, QStringLiteral("holderConfirm"));
        w.answerConfirm(true);
        QTRY_COMPARE(w.f.toast(), QStringLiteral("客户资料已绑定"));
        // The card was read again, by its number, right before the change.
        const auto reads = w.f.server.requestsTo(OrgCardsWorld::route(QStringLiteral("/cards")));
        // Other reads of the same route may be in the list, so one request with the card number as
        // keyword is enough.
        QVERIFY(std::any_of(reads.begin(), reads.end(), [](const RecordedRequest &r) {
            return r.queryValue(QStringLiteral("keyword")) == QStringLiteral("HD0001");
        }));
        QCOMPARE(dump(w.lastBody("PUT", OrgCardsWorld::route(QStringLiteral("/cards/1/phone")))),
                 QStringLiteral(R"({"name":"赵六","phone":"13912345678"})"));
        QTRY_VERIFY(!w.f.topDialog());
        // The reload brings back the phone stored by the PUT handler, and with it the button must
        // be disabled. The loading and null checks come first, as the row may be absent while the
        // page refreshes.
        QTRY_VERIFY(!page->state().loading && holderOf(QStringLiteral("1")) && !holderOf(QStringLiteral("1"))->isEnabled());

        // Another till bound card 4 after the page loaded it: the dialog refuses before sending.
        QTRY_VERIFY(!page->state().loading && holderOf(QStringLiteral("4")));
        QTest::mouseClick(holderOf(QStringLiteral("4")), Qt::LeftButton);
        dialog = topAs<CardHolderOnceDialog>(w);
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("王五"));
        // Changes the server's copy after the dialog opened, so page and dialog still hold the old
        // phone. Only the fresh read after confirmation can notice the difference.
        w.cards[3]["client_phone"] = "13700000000";
        AdminFixture::type(dialog, QStringLiteral("holderPhone"), QStringLiteral("13812345678"));
        AdminFixture::click(dialog, QStringLiteral("holderConfirm"));
        w.answerConfirm(true);
        QTRY_COMPARE(w.f.toast(), QStringLiteral("已改绑过，需到管理端修改"));
        QCOMPARE(w.f.server.count("PUT", OrgCardsWorld::route(QStringLiteral("/cards/4/phone"))), 0);
        QTRY_VERIFY(AdminFixture::button(dialog, QStringLiteral("holderConfirm"))->isEnabled());
        QCOMPARE(w.f.topDialog(), static_cast<QWidget *>(dialog));

        // A card that no longer carries the organisation's phone is refused without asking.
        auto *direct = new CardHolderOnceDialog(w.f.env, QStringLiteral("o/1"), w.cards[1], QStringLiteral("4008001000"), [] {});
        // Started without waiting for its end, so that the test can type and click while the
        // dialog is up.
        spawnGuarded(showIn(w.f.overlay, direct));
        AdminFixture::type(direct, QStringLiteral("holderPhone"), QStringLiteral("13812345678"));
        AdminFixture::click(direct, QStringLiteral("holderConfirm"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("已改绑过，需到管理端修改"));
        QCOMPARE(w.f.topDialog(), static_cast<QWidget *>(direct));
    }

    // Follows the numbers from preview to binding. Any edit makes the preview void, and the
    // confirm button works only while every previewed card can be bound.
    void bindSendsExactlyWhatWasPreviewed()
    {
        OrgCardsWorld w;
        int changed = 0;
        // The handler captures items and duringPreview by reference, so assigning to them later
        // changes what the next preview answers or does.
        Json items;
        std::function<void()> duringPreview;
        w.f.server.on("POST", OrgCardsWorld::route(QStringLiteral("/cards/bind")), [&](const RecordedRequest &r) {
            const Json body = r.json();
            // One route serves both steps, told apart by dry_run. The real bind reports as many
            // updates as numbers received, so A001 and A003 give 2.
            if (!body["dry_run"].get<bool>())
                return FakeResponse::data(Json{{"updated", body["numbers"].size()}});
            // Runs while the server is still working out its answer, that is, after the dialog has
            // sent its numbers and before it gets the reply.
            if (duringPreview)
                duringPreview();
            return FakeResponse::data(Json{{"items", items}, {"numbers", body["numbers"]}});
        });
        auto *page = w.open([&] { ++changed; });
        AdminFixture::click(page, QStringLiteral("orgBindAction"));
        auto *dialog = topAs<BindCardsDialog>(w);
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("bindCardType"));
        // The one active card type is chosen at once; the disabled one is not offered.
        QCOMPARE(comboTexts(types), QStringList{QStringLiteral("团单标准卡（9折 · 最低续费 ¥100）")});
        QCOMPARE(dialog->selectedCardTypeId(), QStringLiteral("11"));
        QVERIFY(!AdminFixture::button(dialog, QStringLiteral("bindConfirm"))->isEnabled());

        // A space, a full-width comma, a full-width semicolon and a newline are all separators, so
        // no number remains and no request may go out.
        AdminFixture::type(dialog, QStringLiteral("bindNumbers"), QStringLiteral(" ，；\n"));
        AdminFixture::click(dialog, QStringLiteral("bindPreview"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("请输入至少一个卡号"));
        QCOMPARE(w.f.server.count("POST", OrgCardsWorld::route(QStringLiteral("/cards/bind"))), 0);

        // A002 carries the text "true" instead of the boolean, along with a reason. It must count
        // as refused, which gives the 1 in the toast and in the label.
        items = Json::array({{{"number", "A001"}, {"bindable", true}, {"funds", 20}},
                             {{"number", "A002"}, {"bindable", "true"}, {"reason", "已属其他组织"}},
                             {{"number", "A003"}, {"bindable", true}}});
        // Mixed separators with A001 given twice: the repeat is dropped and the first order kept,
        // so three numbers are sent.
        AdminFixture::type(dialog, QStringLiteral("bindNumbers"), QStringLiteral("A001，A002；A003 A001"));
        // The spy exists before the click so that no signal is missed. Each wait() needs a new
        // emission, which lets one spy serve every preview below.
        QSignalSpy previewed(dialog, &BindCardsDialog::previewFinished);
        AdminFixture::click(dialog, QStringLiteral("bindPreview"));
        QVERIFY(previewed.wait());
        QCOMPARE(dump(w.lastBody("POST", OrgCardsWorld::route(QStringLiteral("/cards/bind")))),
                 QStringLiteral(R"({"sys_card_id":"11","numbers":["A001","A002","A003"],"dry_run":true})"));
        QCOMPARE(w.f.toast(), QStringLiteral("1 张卡不可绑入，请查看原因"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("bindUnbindableCount"))->text(), QStringLiteral("1 张不可绑入"));
        flushWidgetEvents();
        QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("bindPreviewRow")).size(), 3);
        // A single refused card blocks the whole bind, even though the other two are fine.
        QVERIFY(!AdminFixture::button(dialog, QStringLiteral("bindConfirm"))->isEnabled());
        AdminFixture::click(dialog, QStringLiteral("bindPreview")); // preview again while refused: same rows
        QVERIFY(previewed.wait());
        QCOMPARE(w.f.toast(), QStringLiteral("1 张卡不可绑入，请查看原因"));
        dialog->findChild<PosTextField *>(QStringLiteral("bindNumbers"))->setText(QStringLiteral("A001 A003"));
        QVERIFY(dialog->previewRows().empty());
        QCOMPARE(w.f.toast(), QString()); // the refused count went with its preview
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("bindUnbindableCount"))->isVisible());
        QVERIFY(!AdminFixture::button(dialog, QStringLiteral("bindConfirm"))->isEnabled());

        // The numbers change while the preview is on its way: its answer is dropped.
        items = Json::array({{{"number", "A001"}, {"bindable", true}}, {{"number", "A003"}, {"bindable", true}}});
        // The request asked for A001 and A003, but by the time the answer arrives the field also
        // holds A009. Showing those rows would allow a confirm that does not match the field. The
        // signal still fires, so the test can wait for the dropped answer.
        duringPreview = [&] { dialog->numbersField()->setText(QStringLiteral("A001 A003 A009")); };
        AdminFixture::click(dialog, QStringLiteral("bindPreview"));
        QVERIFY(previewed.wait());
        QVERIFY(dialog->previewRows().empty());
        QVERIFY(!AdminFixture::button(dialog, QStringLiteral("bindConfirm"))->isEnabled());

        // Without clearing the hook, the next preview would be edited in flight and dropped as
        // well.
        duringPreview = {};
        // Lines ending in \r\n must split cleanly, with no stray \r left in a number.
        dialog->numbersField()->setText(QStringLiteral("A001\r\nA003"));
        AdminFixture::click(dialog, QStringLiteral("bindPreview"));
        QVERIFY(previewed.wait());
        QCOMPARE(AdminFixture::button(dialog, QStringLiteral("bindConfirm"))->text(), QStringLiteral("确认绑入 2 张"));
        QVERIFY(AdminFixture::button(dialog, QStringLiteral("bindConfirm"))->isEnabled());
        QVERIFY(!w.f.toast().contains(QStringLiteral("不可绑入")));
        w.f.screenshot(w.f.window.get(), QStringLiteral("org_bind_cards_dialog"));

        // Fails the real bind, not a preview. The loading cover must go away and both rows must
        // stay, so that confirm can be pressed again without a new preview.
        w.f.server.failNext(OrgCardsWorld::route(QStringLiteral("/cards/bind")), 500);
        QSignalSpy bound(dialog, &BindCardsDialog::bindFinished);
        AdminFixture::click(dialog, QStringLiteral("bindConfirm"));
        QVERIFY(bound.wait());
        QVERIFY(w.f.toast().startsWith(QStringLiteral("绑入失败: ")));
        QVERIFY(!w.f.overlay->isLoadingShown());
        QCOMPARE(dialog->previewRows().size(), size_t(2));

        const int loads = w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account")));
        AdminFixture::click(dialog, QStringLiteral("bindConfirm"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("已绑入 2 张"));
        // The body repeats the previewed card type and numbers, with only dry_run turned to false.
        QCOMPARE(dump(w.lastBody("POST", OrgCardsWorld::route(QStringLiteral("/cards/bind")))),
                 QStringLiteral(R"({"sys_card_id":"11","numbers":["A001","A003"],"dry_run":false})"));
        QTRY_VERIFY(!w.f.topDialog());
        // The callback given to the page runs once, for the successful bind; the previews and the
        // failed attempt do not count.
        QCOMPARE(changed, 1);
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 1);
    }

    void bindNeedsACardTypeWhenSeveralAreActive()
    {
        OrgCardsWorld w;
        // Makes the second card type active as well. With two to choose from, the dialog must not
        // pick one by itself.
        w.types[1]["status"] = "正常";
        auto *page = w.open();
        AdminFixture::click(page, QStringLiteral("orgBindAction"));
        auto *dialog = topAs<BindCardsDialog>(w);
        QCOMPARE(dialog->selectedCardTypeId(), QString());
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("bindCardType"))->count(), 2);
        // The number is valid, so the missing card type is the only thing left to stop the
        // preview.
        AdminFixture::type(dialog, QStringLiteral("bindNumbers"), QStringLiteral("A001"));
        AdminFixture::click(dialog, QStringLiteral("bindPreview"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("请选择卡种"));
        choose(dialog->findChild<QComboBox *>(QStringLiteral("bindCardType")), 1);
        QCOMPARE(dialog->selectedCardTypeId(), QStringLiteral("12"));
    }

    // Covers renewal with and without a change of card type, and a failed request that must leave
    // the selection in place for a retry.
    void batchRenewal()
    {
        OrgCardsWorld w;
        w.f.server.on("POST", OrgCardsWorld::route(QStringLiteral("/cards/operate")), FakeResponse::data(Json{{"updated", 2}}));
        auto *page = w.open();
        // Card 2 is ticked before card 1 on purpose: selection and request keep the order of
        // ticking, so card_ids is ["2","1"].
        tick(page, QStringLiteral("2"));
        tick(page, QStringLiteral("1"));
        AdminFixture::click(page, QStringLiteral("orgBatchRenew"));
        auto *dialog = topAs<BatchRenewDialog>(w);
        QVERIFY(AdminFixture::labels(dialog).contains(QStringLiteral("批量续期（已选 2 张）")));
        QCOMPARE(dialog->daysField()->text(), QStringLiteral("365"));
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("renewCardType"));
        QCOMPARE(comboTexts(types), (QStringList{"不换绑", "团单标准卡"}));
        // Nothing is selected at first. The entry for keeping the card type sits at index 0 but
        // acts as a reset, so the combo rests at -1.
        QCOMPARE(types->currentIndex(), -1);

        QSignalSpy finished(dialog, &BatchRenewDialog::finished);
        // Only whole numbers above zero pass. finished is emitted for refused input too, so each
        // click is counted once and the spy cleared. Polling the count also works if the signal
        // fires during the click, which wait() would miss.
        for (const QString &bad : {QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("30.5"), QStringLiteral("abc"), QString()}) {
            AdminFixture::type(dialog, QStringLiteral("renewDays"), bad);
            AdminFixture::click(dialog, QStringLiteral("renewConfirm"));
            QTRY_COMPARE(finished.count(), 1);
            finished.clear();
            QCOMPARE(w.f.toast(), QStringLiteral("续期天数必须大于0"));
        }
        QCOMPARE(w.f.server.count("POST", OrgCardsWorld::route(QStringLiteral("/cards/operate"))), 0);

        AdminFixture::type(dialog, QStringLiteral("renewDays"), QStringLiteral(" 90 "));
        choose(types, 1);
        choose(types, 0); // "不换绑" again: no card type is sent
        QCOMPARE(types->currentIndex(), -1);
        w.f.server.failNext(OrgCardsWorld::route(QStringLiteral("/cards/operate")), 500);
        AdminFixture::click(dialog, QStringLiteral("renewConfirm"));
        QVERIFY(finished.wait());
        QVERIFY(w.f.toast().startsWith(QStringLiteral("续期失败: ")));
        QCOMPARE(w.f.topDialog(), static_cast<QWidget *>(dialog));
        QCOMPARE(page->state().selected, (QStringList{"2", "1"}));
        // " 90 " is sent as the number 90, and the sys_card_id key is left out altogether, not
        // sent empty.
        QCOMPARE(dump(w.lastBody("POST", OrgCardsWorld::route(QStringLiteral("/cards/operate")))),
                 QStringLiteral(R"({"card_ids":["2","1"],"valid_days":90})"));

        // Index 1 is the first real card type, and it adds sys_card_id "11" to the same request.
        choose(types, 1);
        const int loads = w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account")));
        AdminFixture::click(dialog, QStringLiteral("renewConfirm"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("续期成功"));
        QCOMPARE(dump(w.lastBody("POST", OrgCardsWorld::route(QStringLiteral("/cards/operate")))),
                 QStringLiteral(R"({"card_ids":["2","1"],"valid_days":90,"sys_card_id":"11"})"));
        QTRY_VERIFY(!w.f.topDialog());
        // Success clears the selection, while the failed attempt above kept it.
        QVERIFY(page->state().selected.isEmpty());
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 1);
    }

    // Unlike the renewal days, zero is valid here: it lifts the limit. That is why the refused
    // values are a negative number, a word and an empty field, but not 0.
    void annualCap()
    {
        OrgCardsWorld w;
        w.f.server.on("POST", OrgCardsWorld::route(QStringLiteral("/cards/quota")), FakeResponse::data(Json::object()));
        auto *page = w.open();
        tick(page, QStringLiteral("3"));
        AdminFixture::click(page, QStringLiteral("orgAnnualCap"));
        auto *dialog = topAs<AnnualCapDialog>(w);
        QVERIFY(AdminFixture::labels(dialog).contains(QStringLiteral("设置年消费上限（已选 1 张）")));
        QSignalSpy finished(dialog, &AnnualCapDialog::finished);
        for (const QString &bad : {QStringLiteral("-1"), QStringLiteral("abc"), QString()}) {
            AdminFixture::type(dialog, QStringLiteral("capAmount"), bad);
            AdminFixture::click(dialog, QStringLiteral("capConfirm"));
            QTRY_COMPARE(finished.count(), 1);
            finished.clear();
            QCOMPARE(w.f.toast(), QStringLiteral("请输入年消费上限（0 = 取消限额）"));
        }
        QCOMPARE(w.f.server.count("POST", OrgCardsWorld::route(QStringLiteral("/cards/quota"))), 0);
        AdminFixture::type(dialog, QStringLiteral("capAmount"), QStringLiteral("0"));
        AdminFixture::click(dialog, QStringLiteral("capConfirm"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("年消费上限已更新"));
        // The cap goes out as a decimal number even when it is zero, so the text reads 0.0.
        QCOMPARE(dump(w.lastBody("POST", OrgCardsWorld::route(QStringLiteral("/cards/quota")))),
                 QStringLiteral(R"({"card_ids":["3"],"quota_amount":0.0})"));
        QTRY_VERIFY(!w.f.topDialog());
        QVERIFY(page->state().selected.isEmpty());

        // The first cap emptied the selection, so the second request must name card 1 alone and
        // not card 3 again.
        tick(page, QStringLiteral("1"));
        AdminFixture::click(page, QStringLiteral("orgAnnualCap"));
        dialog = topAs<AnnualCapDialog>(w);
        AdminFixture::type(dialog, QStringLiteral("capAmount"), QStringLiteral("1000.5"));
        AdminFixture::click(dialog, QStringLiteral("capConfirm"));
        // Waits for the dialog to close instead of for the toast, since the first cap already
        // produced the same success text. The fraction in 1000.5 must reach the body unrounded.
        QTRY_VERIFY(!w.f.topDialog());
        QCOMPARE(dump(w.lastBody("POST", OrgCardsWorld::route(QStringLiteral("/cards/quota")))),
                 QStringLiteral(R"({"card_ids":["1"],"quota_amount":1000.5})"));
    }
};

// Supplies main() with an application object and runs the private slots as tests. The class with
// Q_OBJECT lives in this source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestOrgCardDialogs)
#include "test_org_card_dialogs.moc"
