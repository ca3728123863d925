// Group card opening and the group recharge over the fake server: member entry and import, the
// field rules, the bodies key by key, the result, the card-by-card run with its failures, the
// reading of every card before a run and the retry that never charges a card twice.
#include "../admin/admin_fixture.h"

#include "core/error_handlers.h"
#include "orgs/group_card_open_dialog.h"
#include "orgs/group_recharge_dialog.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <map>

using fake::FakeResponse;

// QTest columns and QFETCH carry their values through the meta-type system, so Json has to be
// declared before it can be used in the data tables.
Q_DECLARE_METATYPE(Json)

namespace {

// The two billing modes drive different dialogs. This one also has a number prefix, while the
// account organisation has none and so shows the "自动生成" text in the number rule.
const Json kPerCardOrg{{"id", 7}, {"name", "星辰科技"}, {"billing_mode", "per_card"}, {"number_prefix", "XC"}};
const Json kAccountOrg{{"id", 8}, {"name", "明德学校"}, {"billing_mode", "org_account"}};

// A null status omits the key, which lets a row tell a type without a status from one that is
// stopped.
Json cardType(int id, const char *status, double discount = 0.8)
{
    Json t{{"id", id}, {"name", "员工卡" + std::to_string(id)}, {"discount", discount}};
    if (status)
        t["status"] = status;
    return t;
}

// Texts come back in the order findChildren returns them, and a name without labels gives an empty
// list. The list comparisons therefore check order and count as well as wording.
QStringList labelTexts(QWidget *root, const QString &name)
{
    QStringList out;
    // Widgets of a rebuilt view are taken out of it at once; the new ones show a moment later.
    for (QLabel *l : root->findChildren<QLabel *>(name))
        out << l->text();
    return out;
}

// The organisation's cards as the server keeps them, paged like the server, and the charge of
// one card. `bookButLose` cards are charged but their answer is lost; `refuse` cards fail.
struct FakeCards {
    // The order here is the order in which the pages list the cards, and so the order in which a
    // run is expected to charge them.
    std::vector<Json> cards;
    QSet<QString> bookButLose;
    QSet<QString> refuse;
    // When set, each request gets page 1 again, still cut to page_size, while "total" keeps
    // reporting the full count. This imitates a server that does not know the page parameter.
    bool ignorePaging = false;
    std::map<QString, int> charges; // card id -> charges booked

    // Ids start at 101, so card i has id 100 + i and sits at index i - 1: ten cards are 101 to
    // 110. Each starts out active with the same balance.
    explicit FakeCards(int count, double funds = 10)
    {
        for (int i = 1; i <= count; ++i)
            cards.push_back({{"id", 100 + i}, {"number", "XC" + std::to_string(i)}, {"status", "正常"}, {"funds", funds}});
    }
    // The pointer goes into the vector, so it holds only until cards are added or removed. The
    // charge handler writes the new balance through it.
    Json *find(const QString &id)
    {
        for (Json &c : cards)
            if (QString::number(c["id"].get<int>()) == id)
                return &c;
        return nullptr;
    }
    // Both handlers capture this, so the object has to outlive the requests. They look at the sets
    // and flags on each request, which is why a test can clear "refuse" between a run and its
    // retry.
    void install(FakeServer &server, const QString &orgId)
    {
        server.on("GET", QStringLiteral("/orgs/") + orgId + QStringLiteral("/cards"), [this](const RecordedRequest &r) {
            // A missing or unreadable page converts to 0 and is raised to 1, so a request without
            // paging still gets the first page.
            const int page = ignorePaging ? 1 : std::max(1, r.queryValue(QStringLiteral("page")).toInt());
            const int size = std::max(1, r.queryValue(QStringLiteral("page_size")).toInt());
            Json list = Json::array();
            // For 205 cards and a page size of 200, page 2 covers the indexes 200 to 204; a page
            // past the end gives an empty list.
            for (int i = (page - 1) * size; i < static_cast<int>(cards.size()) && i < page * size; ++i)
                list.push_back(cards[static_cast<size_t>(i)]);
            return FakeResponse::data(Json{{"cards", list}, {"total", cards.size()}});
        });
        server.on("POST", QStringLiteral("/cards/charge"), [this](const RecordedRequest &r) {
            const Json body = r.json();
            const QString id = QString::fromStdString(body.value("card_id", ""));
            // Refusal comes before the booking, so a refused card keeps its balance and adds
            // nothing to "charges".
            if (refuse.contains(id))
                return FakeResponse::error(400, QStringLiteral("E"), QStringLiteral("卡已冻结"));
            Json *card = find(id);
            if (!card)
                return FakeResponse::error(404, QStringLiteral("N"), QStringLiteral("卡不存在"));
            (*card)["funds"] = (*card)["funds"].get<double>() + body.value("funds", 0.0);
            ++charges[id];
            // By now the balance is raised and the charge counted, so the 504 hides a booking that
            // did happen. The client cannot tell this from a real failure without reading the
            // balance again.
            if (bookButLose.contains(id)) {
                bookButLose.remove(id); // the next answer arrives
                return FakeResponse::error(504, QStringLiteral("TIMEOUT"), QStringLiteral("请求超时"));
            }
            return FakeResponse::data(Json{{"card", *card}});
        });
    }
};

// Waits up to five seconds for a dialog of the wanted class to be on top; a different dialog there
// does not count. Callers check the result with QVERIFY before using it.
template <class Dialog> Dialog *openedDialog(AdminFixture &f)
{
    // The dialog is shown from a started task; null when it never appears.
    if (!QTest::qWaitFor([&f] { return qobject_cast<Dialog *>(f.topDialog()) != nullptr; }, 5000))
        return nullptr;
    return qobject_cast<Dialog *>(f.topDialog());
}

} // namespace

// QTest runs the private slots as test functions and pairs each one with the slot of the same name
// ending in "_data", so the two names must stay in step. The class keeps no state: tests that need
// a window or a server create their own fixture.
class GroupCardDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void cardTypeChoice_data();
    void cardTypeChoice();
    void pastedLines_data();
    void pastedLines();
    void membersAreAddedImportedAndRemoved();
    void perCardOpeningSendsBodyAndShowsResult();
    void accountOpeningSendsCapAndCash();
    void openingRefusals_data();
    void openingRefusals();
    void failedOpeningKeepsMembers();
    void resultLines_data();
    void resultLines();
    void perCardRunChargesEveryCardInOrder();
    void runReadsEveryPageAndRefusesAShortList();
    void failuresAreListedAndRetriedWithTheRunAmount();
    void retrySkipsACardWhoseChargeWasBooked();
    void accountRechargeAndRefusals();
};

// Only types whose status is "正常" are offered; stopped ones and those without a status are left
// out. The label shows the discount times ten with one decimal, so 0.85 reads 8.5折 and 1 reads
// 10.0折.
void GroupCardDialogsTest::cardTypeChoice_data()
{
    QTest::addColumn<Json>("types");
    QTest::addColumn<QString>("preselected");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("one active among others") << Json::array({cardType(1, "停用"), cardType(2, "正常", 0.85), cardType(3, nullptr)})
                                             << "2" << QStringList{"员工卡2（8.5折）"};
    // With two usable types nothing is preselected, so that the choice has to be made by hand.
    QTest::newRow("two active") << Json::array({cardType(1, "正常", 0.9), cardType(2, "正常", 1)}) << ""
                                << QStringList{"员工卡1（9.0折）", "员工卡2（10.0折）"};
    // No usable type gives an empty list, and the confirm button then answers with the same
    // request to choose a type.
    QTest::newRow("none") << Json::array({cardType(1, "停用")}) << "" << QStringList{};
}

void GroupCardDialogsTest::cardTypeChoice()
{
    QFETCH(Json, types);
    QFETCH(QString, preselected);
    QFETCH(QStringList, options);
    AdminFixture f;
    openGroupCardOpenDialog(f.window.get(), f.env, kPerCardOrg, types, [] {});
    auto *dialog = openedDialog<GroupCardOpenDialog>(f);
    QVERIFY(dialog);
    QCOMPARE(dialog->selectedCardTypeId(), preselected);
    auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("openCardType"));
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, options);
    // These rows go on to press confirm: the missing choice must be reported by a toast and
    // stopped before a request leaves the dialog.
    if (preselected.isEmpty()) {
        AdminFixture::click(dialog, QStringLiteral("openConfirm"));
        QTRY_COMPARE(f.toast(), QStringLiteral("请选择卡种"));
        QCOMPARE(f.server.requests().size(), 0);
    }
}

// Each row gives pasted text and the members it should yield. Comma, tab and the various spaces
// all separate name from phone, while a line that cannot be read as a member is dropped without
// stopping the others.
void GroupCardDialogsTest::pastedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("members"); // "name|phone"
    QTest::newRow("ascii comma") << "张三,13800000001" << QStringList{"张三|13800000001"};
    QTest::newRow("full-width comma") << "张三，13800000001" << QStringList{"张三|13800000001"};
    QTest::newRow("tab") << "张三\t13800000001" << QStringList{"张三|13800000001"};
    QTest::newRow("spaces") << "  张三   13800000001  " << QStringList{"张三|13800000001"};
    QTest::newRow("full-width space") << QString::fromUtf8("张三\u300013800000001") << QStringList{"张三|13800000001"};
    QTest::newRow("no-break space") << QString::fromUtf8("张三\u00a013800000001") << QStringList{"张三|13800000001"};
    // The wide space would split the name here, leaving 娜 where the phone belongs, and the
    // expected result is no member at all.
    QTest::newRow("full-width space inside a name") << QString::fromUtf8("欧阳\u3000娜,13800000001") << QStringList{};
    // A line with a single field has its text taken as the name, even when it looks like a phone,
    // and the phone stays empty.
    QTest::newRow("phone alone becomes the name") << "13800000001" << QStringList{"13800000001|"};
    QTest::newRow("name with a space is skipped") << "欧阳 娜,13800000001" << QStringList{};
    QTest::newRow("short phone skipped") << "李四,12345" << QStringList{};
    QTest::newRow("plus sign skipped") << "李四,+8613800000001" << QStringList{};
    // Five lines give three members: the blank one adds nothing, 乙 has no phone, the third field
    // after 丙's phone is ignored, and 丁 is dropped because "abc" is not a phone.
    QTest::newRow("three good one bad, blank lines")
        << "甲,13800000001\n\n乙\n丙 13800000003 多余\n丁,abc" << QStringList{"甲|13800000001", "乙|", "丙|13800000003"};
}

// Flattens each member to "name|phone" so that lists can be compared as text; an empty phone
// leaves a bar at the end.
void GroupCardDialogsTest::pastedLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, members);
    QStringList got;
    for (const GroupMember &m : parseMemberLines(text))
        got << m.name + QLatin1Char('|') + m.phone;
    QCOMPARE(got, members);
}

// Follows one dialog through single entry, batch import and removal. The steps build on each
// other: the member added by hand is still there when the import appends three more.
void GroupCardDialogsTest::membersAreAddedImportedAndRemoved()
{
    AdminFixture f;
    openGroupCardOpenDialog(f.window.get(), f.env, kPerCardOrg, Json::array({cardType(1, "正常")}), [] {});
    auto *dialog = openedDialog<GroupCardOpenDialog>(f);
    QVERIFY(dialog);
    QCOMPARE(labelTexts(dialog, QStringLiteral("openNumberRule")),
             QStringList{"卡号规则：组织卡号 XC + 4 位顺序号（0001~9999，服务端自动分配）"});

    AdminFixture::click(dialog, QStringLiteral("openAddMember"));
    QTRY_COMPARE(f.toast(), QStringLiteral("请填写姓名或手机号"));
    // A letter among the digits must be refused, and the member list stays empty.
    AdminFixture::type(dialog, QStringLiteral("openMemberPhone"), QStringLiteral("12a45678"));
    AdminFixture::click(dialog, QStringLiteral("openAddMember"));
    QTRY_COMPARE(f.toast(), QStringLiteral("手机号格式不正确"));
    QCOMPARE(dialog->members().size(), size_t(0));
    // Spaces around the phone are trimmed before the check. A phone without a name is enough for a
    // member, which is then listed with a placeholder for the name.
    AdminFixture::type(dialog, QStringLiteral("openMemberPhone"), QStringLiteral(" 13800000001 "));
    AdminFixture::click(dialog, QStringLiteral("openAddMember"));
    QTRY_COMPARE(labelTexts(dialog, QStringLiteral("openMemberRow")), QStringList{"（未命名） · 13800000001"});
    // The field is emptied after a successful add, ready for the next member.
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("openMemberPhone"))->text(), QString());

    AdminFixture::click(dialog, QStringLiteral("openBatchToggle"));
    QTRY_VERIFY(dialog->findChild<PosTextField *>(QStringLiteral("openBatchText")));
    QCOMPARE(AdminFixture::button(dialog, QStringLiteral("openBatchToggle"))->text(), QStringLiteral("收起批量导入"));
    dialog->findChild<PosTextField *>(QStringLiteral("openBatchText"))->setText(QStringLiteral("坏行,123"));
    AdminFixture::click(dialog, QStringLiteral("openParseLines"));
    // When no line can be used, the text stays in the field so that it can be corrected and not
    // pasted again.
    QTRY_COMPARE(f.toast(), QStringLiteral("未解析到有效成员，请按「姓名,手机号」每行一人"));
    QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("openBatchText"))->text(), QStringLiteral("坏行,123"));
    // Three of the four lines are usable, so the toast reports 3 and the list holds 1 + 3 = 4
    // members. A successful import also closes the batch field.
    dialog->findChild<PosTextField *>(QStringLiteral("openBatchText"))->setText(QStringLiteral("甲,13800000002\n乙\n丙\t13800000003\n丁,1"));
    AdminFixture::click(dialog, QStringLiteral("openParseLines"));
    QTRY_COMPARE(f.toast(), QStringLiteral("已导入 3 名成员"));
    QTRY_VERIFY(!dialog->findChild<PosTextField *>(QStringLiteral("openBatchText")));
    QCOMPARE(labelTexts(dialog, QStringLiteral("openMemberCount")), QStringList{"成员名单（4 人）"});
    QCOMPARE(labelTexts(dialog, QStringLiteral("openMemberRow")),
             (QStringList{"（未命名） · 13800000001", "甲 · 13800000002", "乙", "丙 · 13800000003"}));

    // Removing the second row removes exactly that member.
    QTest::mouseClick(AdminFixture::buttons(dialog, QStringLiteral("openRemoveMember"))[1], Qt::LeftButton);
    QTRY_COMPARE(labelTexts(dialog, QStringLiteral("openMemberRow")), (QStringList{"（未命名） · 13800000001", "乙", "丙 · 13800000003"}));
}

// Runs the per-card opening from entry to the result dialog, checking the request body as text and
// that the callback waits for the result to be confirmed.
void GroupCardDialogsTest::perCardOpeningSendsBodyAndShowsResult()
{
    AdminFixture f;
    // The amount arrives as a string and still has to be shown as ¥300.00; the zero quota must not
    // produce a line of its own.
    f.server.on("POST", QStringLiteral("/orgs/7/cards/batch-open"),
                FakeResponse::data(Json{{"numbers", {"XC0001", "XC0002", "XC0003"}}, {"total_amount", "300"}, {"total_quota", 0}}));
    int done = 0;
    openGroupCardOpenDialog(f.window.get(), f.env, kPerCardOrg, Json::array({cardType(5, "正常"), cardType(6, "正常")}), [&done] { ++done; });
    auto *dialog = openedDialog<GroupCardOpenDialog>(f);
    QVERIFY(dialog);
    auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("openCardType"));
    // Two active types leave the combo without a choice, so the test picks index 1, the type with
    // id 6.
    combo->setCurrentIndex(1);
    QCOMPARE(dialog->selectedCardTypeId(), QStringLiteral("6"));
    // The name 甲 is entered twice on purpose: equal members are not merged, so three cards are
    // opened.
    for (const char *name : {"甲", "甲", "乙"}) {
        AdminFixture::type(dialog, QStringLiteral("openMemberName"), QString::fromUtf8(name));
        AdminFixture::click(dialog, QStringLiteral("openAddMember"));
    }
    QTRY_COMPARE(dialog->members().size(), size_t(3));
    // An empty amount counts as zero in the total, which is worked out again as soon as the field
    // changes: 3 × 100 = 300.
    QCOMPARE(labelTexts(dialog, QStringLiteral("openTotal")), QStringList{"合计：3 张 × ¥0.00 = ¥0.00"});
    AdminFixture::type(dialog, QStringLiteral("openAmount"), QStringLiteral("100"));
    QCOMPARE(labelTexts(dialog, QStringLiteral("openTotal")), QStringList{"合计：3 张 × ¥100.00 = ¥300.00"});
    dialog->findChild<QComboBox *>(QStringLiteral("openPayment"))->setCurrentText(QStringLiteral("微信"));
    f.screenshot(dialog, QStringLiteral("group_card_open_dialog"));
    AdminFixture::click(dialog, QStringLiteral("openConfirm"));
    QTRY_COMPARE(f.server.count("POST", QStringLiteral("/orgs/7/cards/batch-open")), 1);
    // The comparison uses the dumped text because it is stricter than comparing values: 100.0 and
    // 100 are equal as JSON numbers but print differently. The type id is sent as a string
    // although the type list holds it as a number.
    const Json expected{{"sys_card_id", "6"},
                        {"members", {{{"name", "甲"}, {"phone", ""}}, {{"name", "甲"}, {"phone", ""}}, {{"name", "乙"}, {"phone", ""}}}},
                        {"amount", 100.0},
                        {"quota_amount", 0},
                        {"payment_type", "微信"},
                        {"remark", "团单开卡"}};
    QCOMPARE(f.server.requestsTo(QStringLiteral("/orgs/7/cards/batch-open"))[0].json().dump(), expected.dump());
    QTRY_VERIFY(f.overlay->isShown(QStringLiteral("groupCardOpenResult")));
    QVERIFY(!f.overlay->isLoadingShown());
    QWidget *result = f.topDialog();
    // Several numbers are shortened to the first and the last of the reply.
    QCOMPARE(labelTexts(result, QStringLiteral("openResultLine")), (QStringList{"共 3 张", "XC0001 ~ XC0003", "初始充值合计 ¥300.00"}));
    QCOMPARE(done, 0); // not before the result has been seen
    AdminFixture::click(result, QStringLiteral("openResultOk"));
    QTRY_COMPARE(done, 1);
    QTRY_COMPARE(f.overlay->dialogCount(), 0);
}

// Opens cards for an organisation that pays from its own account. Here each card needs a yearly
// limit in place of a first recharge, so the form and the body differ from the per-card case.
void GroupCardDialogsTest::accountOpeningSendsCapAndCash()
{
    AdminFixture f;
    // The reply names one card although two members are sent, which shows that the result lines
    // are taken from the reply and not from the form.
    f.server.on("POST", QStringLiteral("/orgs/8/cards/batch-open"), FakeResponse::data(Json{{"numbers", {"MD0001"}}, {"total_quota", 1000}}));
    int done = 0;
    openGroupCardOpenDialog(f.window.get(), f.env, kAccountOrg, Json::array({cardType(9, "正常")}), [&done] { ++done; });
    auto *dialog = openedDialog<GroupCardOpenDialog>(f);
    QVERIFY(dialog);
    QCOMPARE(labelTexts(dialog, QStringLiteral("openNumberRule")),
             QStringList{"卡号规则：组织卡号 自动生成 + 4 位顺序号（0001~9999，服务端自动分配）"});
    // The payment and amount fields do not exist in this mode, yet the body still carries "现金" and
    // an amount of 0.
    QVERIFY(!dialog->findChild<QComboBox *>(QStringLiteral("openPayment")));
    QVERIFY(!dialog->findChild<PosTextField *>(QStringLiteral("openAmount")));
    for (const char *phone : {"13800000001", "13800000002"}) {
        AdminFixture::type(dialog, QStringLiteral("openMemberPhone"), QString::fromLatin1(phone));
        AdminFixture::click(dialog, QStringLiteral("openAddMember"));
    }
    // Both members are valid, so the missing yearly limit is what holds the opening back.
    AdminFixture::click(dialog, QStringLiteral("openConfirm"));
    QTRY_COMPARE(f.toast(), QStringLiteral("组织账户模式必须设置子卡年消费上限"));
    AdminFixture::type(dialog, QStringLiteral("openQuota"), QStringLiteral("500"));
    // Two cards at 500 give a total limit of 1000, and the line points out that the money itself
    // stays in the organisation's account.
    QCOMPARE(labelTexts(dialog, QStringLiteral("openTotal")), QStringList{"合计：2 张 × 年限额 ¥500.00 = ¥1000.00（资金在组织账户）"});
    AdminFixture::click(dialog, QStringLiteral("openConfirm"));
    QTRY_COMPARE(f.server.count("POST", QStringLiteral("/orgs/8/cards/batch-open")), 1);
    // The amount is the integer 0 while the limit is the floating-point 500.0; the dumped text
    // keeps the two apart.
    const Json expected{{"sys_card_id", "9"},
                        {"members", {{{"name", ""}, {"phone", "13800000001"}}, {{"name", ""}, {"phone", "13800000002"}}}},
                        {"amount", 0},
                        {"quota_amount", 500.0},
                        {"payment_type", "现金"},
                        {"remark", "团单开卡"}};
    QCOMPARE(f.server.requestsTo(QStringLiteral("/orgs/8/cards/batch-open"))[0].json().dump(), expected.dump());
    QTRY_VERIFY(f.overlay->isShown(QStringLiteral("groupCardOpenResult")));
    QCOMPARE(labelTexts(f.topDialog(), QStringLiteral("openResultLine")), (QStringList{"共 1 张", "MD0001", "年上限合计 ¥1000.00"}));
    AdminFixture::click(f.topDialog(), QStringLiteral("openResultOk"));
    QTRY_COMPARE(done, 1);
}

// Each row breaks a single rule and keeps the rest valid, so that the toast can only come from
// that rule. The first row, for example, has a good amount but no member.
void GroupCardDialogsTest::openingRefusals_data()
{
    QTest::addColumn<bool>("withMember");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("toast");
    QTest::newRow("no member") << false << "10" << "请至少录入一名成员";
    QTest::newRow("negative recharge") << true << "-1" << "初始充值金额不能为负";
    // A typing slip must not open the cards without a recharge.
    QTest::newRow("unreadable recharge") << true << "1OO" << "初始充值金额格式不正确";
}

// A refusal is decided in the dialog: no request reaches the server, and the dialog must not be
// left in its submitting state, which would block the next attempt.
void GroupCardDialogsTest::openingRefusals()
{
    QFETCH(bool, withMember);
    QFETCH(QString, amount);
    QFETCH(QString, toast);
    AdminFixture f;
    openGroupCardOpenDialog(f.window.get(), f.env, kPerCardOrg, Json::array({cardType(1, "正常")}), [] {});
    auto *dialog = openedDialog<GroupCardOpenDialog>(f);
    QVERIFY(dialog);
    if (withMember) {
        AdminFixture::type(dialog, QStringLiteral("openMemberName"), QStringLiteral("甲"));
        AdminFixture::click(dialog, QStringLiteral("openAddMember"));
    }
    AdminFixture::type(dialog, QStringLiteral("openAmount"), amount);
    AdminFixture::click(dialog, QStringLiteral("openConfirm"));
    QTRY_COMPARE(f.toast(), toast);
    QCOMPARE(f.server.requests().size(), 0);
    QVERIFY(!dialog->submitting());
}

// A rejected opening must leave the form as it was, so that pressing confirm again sends the same
// request.
void GroupCardDialogsTest::failedOpeningKeepsMembers()
{
    AdminFixture f;
    // The delay of 300 ms keeps the request open long enough to observe the loading text, the
    // submitting state and the disabled cancel button.
    f.server.on("POST", QStringLiteral("/orgs/7/cards/batch-open"),
                FakeResponse::error(409, QStringLiteral("FULL"), QStringLiteral("卡号已用尽")).after(300));
    int done = 0;
    openGroupCardOpenDialog(f.window.get(), f.env, kPerCardOrg, Json::array({cardType(1, "正常")}), [&done] { ++done; });
    auto *dialog = openedDialog<GroupCardOpenDialog>(f);
    QVERIFY(dialog);
    AdminFixture::type(dialog, QStringLiteral("openMemberName"), QStringLiteral("甲"));
    AdminFixture::click(dialog, QStringLiteral("openAddMember"));
    AdminFixture::click(dialog, QStringLiteral("openConfirm"));
    QTRY_VERIFY(f.overlay->isLoadingShown());
    QCOMPARE(f.overlay->loadingText(), QStringLiteral("正在开卡..."));
    QVERIFY(dialog->submitting());
    // Cancel is locked while the request is under way, since its outcome is not yet known.
    QVERIFY(!AdminFixture::button(dialog, QStringLiteral("openCancel"))->isEnabled());
    QTRY_COMPARE(f.toast(), QStringLiteral("开卡失败: 卡号已用尽"));
    QVERIFY(!f.overlay->isLoadingShown());
    QTRY_VERIFY(!dialog->submitting());
    QCOMPARE(labelTexts(dialog, QStringLiteral("openMemberRow")), QStringList{"甲"});
    QCOMPARE(done, 0);
    // Keeps the first body so that the second can be compared byte for byte. The server still
    // answers 409, which does not matter here because only what is sent is checked.
    const QByteArray first = f.server.requests()[0].body;
    AdminFixture::click(dialog, QStringLiteral("openConfirm"));
    QTRY_COMPARE(f.server.count("POST", QStringLiteral("/orgs/7/cards/batch-open")), 2);
    QCOMPARE(f.server.requests()[1].body, first);
}

// Rows for the result text. The count line is always expected, while amount and limit get a line
// only when they can be read as a number other than zero.
void GroupCardDialogsTest::resultLines_data()
{
    QTest::addColumn<Json>("reply");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("no numbers") << Json::object() << QStringList{"共 0 张"};
    // A single number is shown without a range, and the unreadable amount "abc" drops its line.
    QTest::newRow("one number") << Json{{"numbers", {"XC0007"}}, {"total_amount", "abc"}} << QStringList{"共 1 张", "XC0007"};
    // Card numbers may also arrive as JSON numbers and a limit as text: "12.5" is shown as ¥12.50.
    QTest::newRow("numbers as numbers") << Json{{"numbers", {1001, 1002}}, {"total_amount", 0}, {"total_quota", "12.5"}}
                                        << QStringList{"共 2 张", "1001 ~ 1002", "年上限合计 ¥12.50"};
}

// The function under test turns a reply into lines without a dialog, so no fixture is needed.
void GroupCardDialogsTest::resultLines()
{
    QFETCH(Json, reply);
    QFETCH(QStringList, lines);
    QCOMPARE(groupCardOpenResultLines(reply), lines);
}

// A run without failures: one charge per card in the listed order, a success toast, a single
// callback and a dialog that closes by itself.
void GroupCardDialogsTest::perCardRunChargesEveryCardInOrder()
{
    AdminFixture f;
    FakeCards cards(10);
    cards.install(f.server, QStringLiteral("7"));
    int done = 0;
    QStringList ids;
    for (const Json &c : cards.cards)
        ids << QString::number(c["id"].get<int>());
    openGroupRechargeDialog(f.window.get(), f.env, kPerCardOrg, ids, 10, [&done] { ++done; });
    auto *dialog = openedDialog<GroupRechargeDialog>(f);
    QVERIFY(dialog);
    // Pressing start with an empty amount has to ask for one before the run begins.
    AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
    QTRY_COMPARE(f.toast(), QStringLiteral("请输入单卡充值金额"));
    AdminFixture::type(dialog, QStringLiteral("rechargePerCard"), QStringLiteral("50"));
    QCOMPARE(labelTexts(dialog, QStringLiteral("rechargeTotalBox")), QStringList{"总额：10 张 × ¥50.00 = ¥500.00"});
    QSignalSpy finished(dialog, &GroupRechargeDialog::runFinished);
    QStringList progress;
    // The progress line is sampled whenever the server receives a request, because it changes too
    // quickly to be polled. It shows the cards already finished, so the first charge sees 0 / 10
    // and the tenth sees 9 / 10. With the dialog as context object, the connection ends when the
    // dialog is destroyed.
    QObject::connect(&f.server, &FakeServer::requestReceived, dialog, [dialog, &progress](const RecordedRequest &) {
        if (auto *line = dialog->findChild<QLabel *>(QStringLiteral("rechargeProgressLine")))
            progress << line->text();
    });
    AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 10000);
    QCOMPARE(f.toast(), QStringLiteral("充值完成：成功 10 张"));
    QTRY_COMPARE(f.overlay->dialogCount(), 0);
    QVERIFY(progress.contains(QStringLiteral("正在逐卡充值：0 / 10")));
    QVERIFY(progress.contains(QStringLiteral("正在逐卡充值：9 / 10")));
    // One charge per card, in order, without bonus and with an empty password.
    const auto charges = f.server.requestsTo(QStringLiteral("/cards/charge"));
    QCOMPARE(charges.size(), 10);
    // Compares by position, so a charge sent out of order fails just as a wrong field would. The
    // amount typed as "50" has to go out as 50.0.
    for (int i = 0; i < 10; ++i) {
        const Json expected{{"card_id", ids[i].toStdString()}, {"funds", 50.0}, {"payment_type", "现金"}, {"password", ""}};
        QCOMPARE(charges[i].json().dump(), expected.dump());
    }
}

// Three cases on what a run does with the list it reads: several pages, a list that stays shorter
// than its total, and a list without an active card. Each has its own fixture so that request
// counts do not mix.
void GroupCardDialogsTest::runReadsEveryPageAndRefusesAShortList()
{
    AdminFixture f;
    // More cards than one page holds; the page gave only the first two ids.
    FakeCards cards(205);
    // Index 3 is card 104 and index 4 is card 105. Both must be left out, which makes 205 - 2 =
    // 203 charges.
    cards.cards[3]["status"] = "禁用";
    cards.cards[4].erase("status"); // no status: not active
    cards.install(f.server, QStringLiteral("7"));
    int done = 0;
    // The dialog is told of two ids and a count of 2, yet the run is expected to charge each
    // active card the server lists.
    openGroupRechargeDialog(f.window.get(), f.env, kPerCardOrg, {QStringLiteral("101"), QStringLiteral("102")}, 2, [&done] { ++done; });
    auto *dialog = openedDialog<GroupRechargeDialog>(f);
    QVERIFY(dialog);
    AdminFixture::type(dialog, QStringLiteral("rechargePerCard"), QStringLiteral("1"));
    AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
    QTRY_COMPARE_WITH_TIMEOUT(done, 1, 30000);
    QCOMPARE(f.toast(), QStringLiteral("充值完成：成功 203 张"));
    QCOMPARE(f.server.count("POST", QStringLiteral("/cards/charge")), 203);
    QCOMPARE(cards.charges.count(QStringLiteral("104")), size_t(0));
    QCOMPARE(cards.charges.count(QStringLiteral("105")), size_t(0));
    // Card 305 is the last of the 205 and appears only on page 2, so its charge proves that the
    // second page was used.
    QCOMPARE(cards.charges[QStringLiteral("305")], 1);
    const auto pages = f.server.requestsTo(QStringLiteral("/orgs/7/cards"));
    // Two requests cover the list: 200 cards on the first page and 5 on the second.
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[1].queryValue(QStringLiteral("page")), QStringLiteral("2"));
    QCOMPARE(pages[1].queryValue(QStringLiteral("page_size")), QStringLiteral("200"));
    // A keyword would narrow the list, and the run would then pass over cards without noticing.
    QVERIFY(!pages[0].query.hasQueryItem(QStringLiteral("keyword")));

    // A server that does not page: the run is refused before any charge.
    AdminFixture g;
    // Page 2 would repeat the first 200 cards, so 50 of the 250 can never be read. The run has to
    // notice the gap against "total" and stop, since charging only a part would look like a
    // complete run.
    FakeCards unpaged(250);
    unpaged.ignorePaging = true;
    unpaged.install(g.server, QStringLiteral("7"));
    int doneToo = 0;
    openGroupRechargeDialog(g.window.get(), g.env, kPerCardOrg, {}, 0, [&doneToo] { ++doneToo; });
    auto *second = openedDialog<GroupRechargeDialog>(g);
    QVERIFY(second);
    AdminFixture::type(second, QStringLiteral("rechargePerCard"), QStringLiteral("5"));
    AdminFixture::click(second, QStringLiteral("rechargeStart"));
    QTRY_COMPARE(g.toast(), QStringLiteral("读取团单卡失败: 团单卡共 250 张，只读到 200 张，未充值"));
    QCOMPARE(g.server.count("POST", QStringLiteral("/cards/charge")), 0);
    // After the refusal the dialog is free again and the callback has not run, so a new start
    // remains possible.
    QTRY_VERIFY(!second->busy());
    QCOMPARE(doneToo, 0);

    // An organisation without an active card.
    AdminFixture h;
    // The list is complete here, but its one card is disabled. This gets a message of its own,
    // distinct from a failed read.
    FakeCards none(1);
    none.cards[0]["status"] = "禁用";
    none.install(h.server, QStringLiteral("7"));
    openGroupRechargeDialog(h.window.get(), h.env, kPerCardOrg, {}, 0, [] {});
    auto *third = openedDialog<GroupRechargeDialog>(h);
    QVERIFY(third);
    AdminFixture::type(third, QStringLiteral("rechargePerCard"), QStringLiteral("5"));
    AdminFixture::click(third, QStringLiteral("rechargeStart"));
    QTRY_COMPARE(h.toast(), QStringLiteral("该组织暂无正常状态的团单卡"));
    QCOMPARE(h.server.count("POST", QStringLiteral("/cards/charge")), 0);
}

// Goes through a run with many failures, a retry that still leaves one, and a last retry that
// clears it.
void GroupCardDialogsTest::failuresAreListedAndRetriedWithTheRunAmount()
{
    AdminFixture f;
    FakeCards cards(10);
    // Eight of ten cards are refused, so only 101 and 103 are charged in the run. A refusal does
    // not stop the cards after it.
    for (int i : {2, 4, 5, 6, 7, 8, 9, 10})
        cards.refuse.insert(QString::number(100 + i));
    cards.install(f.server, QStringLiteral("7"));
    int done = 0;
    openGroupRechargeDialog(f.window.get(), f.env, kPerCardOrg, {}, 10, [&done] { ++done; });
    auto *dialog = openedDialog<GroupRechargeDialog>(f);
    QVERIFY(dialog);
    AdminFixture::type(dialog, QStringLiteral("rechargePerCard"), QStringLiteral("20"));
    AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
    QTRY_COMPARE_WITH_TIMEOUT(f.toast(), QStringLiteral("充值完成：成功 2 张，失败 8 张"), 10000);
    QCOMPARE(f.server.count("POST", QStringLiteral("/cards/charge")), 10);
    // The heading counts all eight failures, but only the first five are listed one by one.
    QCOMPARE(labelTexts(dialog, QStringLiteral("rechargeFailureHead")), QStringList{"失败 8 张："});
    QCOMPARE(labelTexts(dialog, QStringLiteral("rechargeFailureLine")),
             (QStringList{"· 102：卡已冻结", "· 104：卡已冻结", "· 105：卡已冻结", "· 106：卡已冻结", "· 107：卡已冻结"}));
    // While failures remain the callback is held back and the dialog stays on top, because closing
    // it would lose the list needed for the retry.
    QCOMPARE(done, 0);
    QCOMPARE(f.topDialog(), dialog);

    // The cashier changes the amount and switches mode: the retry still charges the run's 20,
    // card by card, and its progress counts against the run's ten cards.
    cards.refuse.clear();
    // Card 110 keeps failing, so the first retry books seven of the eight cards and leaves one.
    cards.refuse.insert(QStringLiteral("110"));
    AdminFixture::type(dialog, QStringLiteral("rechargePerCard"), QStringLiteral("99"));
    AdminFixture::click(dialog, QStringLiteral("rechargeMode_org_account"));
    QTRY_COMPARE(dialog->mode(), QStringLiteral("org_account"));
    QTRY_VERIFY(AdminFixture::button(dialog, QStringLiteral("rechargeRetry")));
    QStringList progress;
    QObject::connect(&f.server, &FakeServer::requestReceived, dialog, [dialog, &progress](const RecordedRequest &) {
        if (auto *line = dialog->findChild<QLabel *>(QStringLiteral("rechargeProgressLine")))
            progress << line->text();
    });
    AdminFixture::click(dialog, QStringLiteral("rechargeRetry"));
    // The retry sends the eight failed cards again: 10 + 8 = 18 requests, and the two booked cards
    // are not among them.
    QTRY_COMPARE_WITH_TIMEOUT(f.server.count("POST", QStringLiteral("/cards/charge")), 18, 10000);
    QTRY_VERIFY(!dialog->busy());
    QVERIFY(progress.contains(QStringLiteral("正在充值...")));
    const auto charges = f.server.requestsTo(QStringLiteral("/cards/charge"));
    // Indexes 0 to 9 belong to the first run, so the retry starts at 10. Each of its charges must
    // carry 20 and not the 99 typed since.
    for (int i = 10; i < 18; ++i)
        QCOMPARE(charges[i].json()["funds"].get<double>(), 20.0);
    // Failures remain: no toast of its own, the box and the retry stay.
    QCOMPARE(labelTexts(dialog, QStringLiteral("rechargeFailureHead")), QStringList{"失败 1 张："});
    QVERIFY(AdminFixture::button(dialog, QStringLiteral("rechargeRetry")));
    QCOMPARE(done, 0);
    // With nothing refused any more, the last retry sends just card 110, the nineteenth request,
    // and then the callback runs for the first time.
    cards.refuse.clear();
    AdminFixture::click(dialog, QStringLiteral("rechargeRetry"));
    QTRY_COMPARE(done, 1);
    QCOMPARE(f.toast(), QStringLiteral("重试成功"));
    QCOMPARE(f.server.count("POST", QStringLiteral("/cards/charge")), 19);
}

// A charge can be booked although its answer never arrives, and sending it again would charge the
// card twice. The retry is expected to recognise such a card and count it as done.
void GroupCardDialogsTest::retrySkipsACardWhoseChargeWasBooked()
{
    AdminFixture f;
    FakeCards cards(5);
    cards.bookButLose.insert(QStringLiteral("103")); // charged, but its answer is a time-out
    cards.refuse.insert(QStringLiteral("104"));      // really refused
    cards.install(f.server, QStringLiteral("7"));
    int done = 0;
    openGroupRechargeDialog(f.window.get(), f.env, kPerCardOrg, {}, 5, [&done] { ++done; });
    auto *dialog = openedDialog<GroupRechargeDialog>(f);
    QVERIFY(dialog);
    AdminFixture::type(dialog, QStringLiteral("rechargePerCard"), QStringLiteral("30"));
    AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
    // Both kinds of failure look alike at first: 103 timed out after booking and 104 was refused,
    // which leaves three successes out of five.
    QTRY_COMPARE_WITH_TIMEOUT(f.toast(), QStringLiteral("充值完成：成功 3 张，失败 2 张"), 10000);
    QCOMPARE(labelTexts(dialog, QStringLiteral("rechargeFailureLine")), (QStringList{"· 103：请求超时", "· 104：卡已冻结"}));
    cards.refuse.clear();
    AdminFixture::click(dialog, QStringLiteral("rechargeRetry"));
    QTRY_COMPARE(done, 1);
    QCOMPARE(f.toast(), QStringLiteral("重试成功"));
    // Card 103 carries the charge once; only 104 was sent again.
    QCOMPARE(cards.charges[QStringLiteral("103")], 1);
    QCOMPARE(cards.charges[QStringLiteral("104")], 1);
    // The starting balance of 10 plus one charge of 30 gives 40; a second charge would have made
    // it 70.
    QCOMPARE(cards.find(QStringLiteral("103"))->value("funds", 0.0), 40.0);
    const auto charges = f.server.requestsTo(QStringLiteral("/cards/charge"));
    // Five charges from the run and one from the retry make six, and the last one is for card 104.
    QCOMPARE(charges.size(), 6);
    QCOMPARE(QString::fromStdString(charges.last().json()["card_id"].get<std::string>()), QStringLiteral("104"));

    // When the balances cannot be read again, nothing is charged and the failures stay.
    AdminFixture g;
    FakeCards again(2);
    again.bookButLose.insert(QStringLiteral("102"));
    again.install(g.server, QStringLiteral("7"));
    openGroupRechargeDialog(g.window.get(), g.env, kPerCardOrg, {}, 2, [] {});
    auto *second = openedDialog<GroupRechargeDialog>(g);
    QVERIFY(second);
    AdminFixture::type(second, QStringLiteral("rechargePerCard"), QStringLiteral("30"));
    AdminFixture::click(second, QStringLiteral("rechargeStart"));
    QTRY_COMPARE_WITH_TIMEOUT(g.toast(), QStringLiteral("充值完成：成功 1 张，失败 1 张"), 10000);
    // Replaces the list route after the run, so the first read succeeded and the read made by the
    // retry fails.
    g.server.on("GET", QStringLiteral("/orgs/7/cards"), FakeResponse::error(500, QStringLiteral("E"), QStringLiteral("忙")));
    AdminFixture::click(second, QStringLiteral("rechargeRetry"));
    QTRY_COMPARE(g.toast(), QStringLiteral("读取团单卡失败: 忙"));
    // The count stays at the two charges of the run: without fresh balances there is no way to
    // tell whether card 102 was booked, so nothing is sent.
    QCOMPARE(g.server.count("POST", QStringLiteral("/cards/charge")), 2);
    QTRY_VERIFY(!second->busy());
    // The failure has to stay in the list, so that a later retry can still settle it.
    QCOMPARE(second->failures().size(), 1);
}

// Recharges the organisation's account with one request instead of one per card. Bad amounts are
// refused first, then a server error is shown, then the same form succeeds.
void GroupCardDialogsTest::accountRechargeAndRefusals()
{
    AdminFixture f;
    f.server.on("POST", QStringLiteral("/orgs/8/account/recharge"), FakeResponse::error(500, QStringLiteral("E"), QStringLiteral("账户冻结")));
    int done = 0;
    openGroupRechargeDialog(f.window.get(), f.env, kAccountOrg, {}, 0, [&done] { ++done; });
    auto *dialog = openedDialog<GroupRechargeDialog>(f);
    QVERIFY(dialog);
    QCOMPARE(dialog->mode(), QStringLiteral("org_account"));
    QCOMPARE(labelTexts(dialog, QStringLiteral("rechargeExplain")), QStringList{"资金充入组织账户，子卡按已设年上限消费"});
    QCOMPARE(AdminFixture::button(dialog, QStringLiteral("rechargeStart"))->text(), QStringLiteral("确认充值"));
    // Empty, unreadable, zero and negative totals all get the same message.
    for (const char *bad : {"", "abc", "0", "-5"}) {
        AdminFixture::type(dialog, QStringLiteral("rechargeTotal"), QString::fromLatin1(bad));
        // The message is the same on each pass, so the old toast is removed first; otherwise it
        // would satisfy the check without a new refusal.
        f.overlay->hideToast();
        AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
        QTRY_COMPARE(f.toast(), QStringLiteral("请输入充值总额"));
    }
    QCOMPARE(f.server.requests().size(), 0);
    AdminFixture::type(dialog, QStringLiteral("rechargeTotal"), QStringLiteral("2000"));
    dialog->findChild<QComboBox *>(QStringLiteral("rechargePayment"))->setCurrentText(QStringLiteral("微信"));
    AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
    QTRY_COMPARE(f.toast(), QStringLiteral("充值失败: 账户冻结"));
    QTRY_VERIFY(!dialog->busy());
    // A failed recharge leaves the dialog open with its total and payment type, so the next
    // attempt needs no new input.
    QCOMPARE(f.topDialog(), dialog);
    // Registering the route again replaces the error answer, so the second click on the unchanged
    // form succeeds.
    f.server.on("POST", QStringLiteral("/orgs/8/account/recharge"), FakeResponse::data(Json::object()));
    AdminFixture::click(dialog, QStringLiteral("rechargeStart"));
    QTRY_COMPARE(done, 1);
    QCOMPARE(f.toast(), QStringLiteral("充值成功"));
    const Json expected{{"amount", 2000.0}, {"payment_type", "微信"}, {"remark", "团单组织账户充值"}};
    // The failed attempt was recorded too, so the body of the successful one is the last for this
    // path.
    QCOMPARE(f.server.requestsTo(QStringLiteral("/orgs/8/account/recharge")).last().json().dump(), expected.dump());
    QTRY_COMPARE(f.overlay->dialogCount(), 0);
}

// Supplies main() with the application object that the widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(GroupCardDialogsTest)
#include "test_group_card_dialogs.moc"
