// The coupon issue dialog over the fake server: the checks and the issue body (keys in order and
// with their JSON types), the client search, the payment-type block, the result view with copy
// and print, and answers that arrive after the dialog has gone.
#include "admin/admin_fixture.h"

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "coupons/coupon_api.h"
#include "coupons/coupon_create_dialog.h"
#include "coupons/coupon_issue_result.h"
#include "testkit/screenshots.h"
#include "tests/core/run_task.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>
#include <stdexcept>

using fake::FakeResponse;

namespace {

// Tests pick these by position. The first has an integer id, a summary to trim and no funds; the
// second has a text id, no conditions and funds of 50; the third lacks a name, has an empty
// summary and gives its funds as text. Changing the order breaks the "plan=N" steps and the
// expected bodies.
const std::vector<Json> kPlans{
    Json{{"id", 7}, {"name", "满减券"}, {"summary", " 满100减20 "}, {"conditions", "仅限洗衣"}, {"bonus_funds", 0}},
    Json{{"id", "p8"}, {"name", "充值礼"}, {"summary", "送50元"}, {"bonus_funds", 50}},
    Json{{"id", 9}, {"summary", ""}, {"bonus_funds", "80"}},
};

// The dialog's answer, filled in when it closes.
struct Outcome {
    // Set after the answer, so a test that has waited for closed can read the answer at once.
    bool closed = false;
    // True after Done, false after Cancel, and empty when the dialog was dismissed without a
    // choice.
    std::optional<bool> answer;
};

// The parameters are taken by value because the coroutine outlives the call that starts it. The
// shared outcome stays valid even if the rig goes first.
QCoro::Task<> openRecorded(QWidget *context, CouponDialogEnv env, std::vector<Json> plans, std::shared_ptr<Outcome> out)
{
    auto shown = openCouponCreateDialog(context, std::move(env), std::move(plans));
    // Suspends here for as long as the dialog is open; the two writes to the outcome happen only
    // once it has closed.
    out->answer = co_await shown;
    out->closed = true;
}

// Releases every slip print that waits on it.
class PrintGate : public QObject {
    Q_OBJECT
signals:
    // One emit resumes all prints waiting at that moment, so a test ends them together.
    void released();
};

// Holds the texts exactly as the dialog passed them on, after its trimming and its default name.
struct PrintCall {
    QString name, code, content;
};

// Stands in for the printer. A QCoro task starts running as soon as it is called, so the call is
// recorded before the click returns, and tests can check the number of calls without waiting.
QCoro::Task<> gatedPrint(PrintGate *gate, std::shared_ptr<std::vector<PrintCall>> calls, QString name, QString code,
                         QString content)
{
    // Recorded before the throw and before the wait, so a print that fails or never ends still
    // counts as a call.
    calls->push_back({name, code, content});
    // The exception is kept in the task and thrown again where the caller awaits it, which is how
    // the dialog comes to its failure toast.
    if (code == QLatin1String("BROKEN"))
        throw std::runtime_error("打印机卡纸");
    auto released = qCoro(gate, &PrintGate::released);
    // There is no time limit: the slip stays in print until the test emits released.
    co_await released;
}

// Sets up window, fake server and open dialog for one test. The handlers and the print callback
// capture this and read the fields when they run, so a test may change issuedAnswer or clients at
// any time before the request that uses them.
class Rig {
public:
    // By default the dialog gets the three plans and a printer. Passing no printer leaves
    // printSlip unset, and a null elder means no notifier for the large-print mode.
    explicit Rig(std::vector<Json> plans = kPlans, bool withPrinter = true, const ElderModeNotifier *elder = nullptr)
    {
        // The environment is copied when the dialog opens below, so everything in it has to be set
        // before that; a later change to env would not reach the dialog.
        env.elder = elder;
        f.server.on("POST", QStringLiteral("/coupons"), [this](const fake::RecordedRequest &) {
            return FakeResponse::data(Json{{"coupons", issuedAnswer}});
        });
        f.server.on("GET", QStringLiteral("/coupons/clients"), [this](const fake::RecordedRequest &) {
            return FakeResponse::data(Json{{"items", clients}});
        });
        // Asks the fixture for its client at each call and hands out a plain pointer, so the
        // fixture remains the owner.
        env.client = [this] { return f.client.get(); };
        if (withPrinter)
            env.printSlip = [this](QString name, QString code, QString content, PrintReporter) {
                return gatedPrint(&gate, calls, std::move(name), std::move(code), std::move(content));
            };
        spawnGuarded(openRecorded(f.window.get(), env, std::move(plans), outcome));
        // Relies on the dialog being on top as soon as spawnGuarded returns. The cast gives null
        // when the top dialog is of another type, which some tests check first.
        dialog = qobject_cast<CouponCreateDialog *>(f.topDialog());
    }

    // The coupon list and the issue share the route /coupons, so only the POST requests are
    // counted as issues.
    QList<fake::RecordedRequest> issues() const
    {
        QList<fake::RecordedRequest> out;
        for (const auto &r : f.server.requestsTo(QStringLiteral("/coupons")))
            if (r.method == "POST")
                out << r;
        return out;
    }
    // The body as sent: key order and integer-versus-real kept.
    QString lastIssueBody() const
    {
        // Parsing and dumping evens out white space but keeps 100.0 apart from 100, so the
        // expected text also checks the number types. The result is empty when nothing was issued.
        const auto all = issues();
        return all.isEmpty() ? QString() : QString::fromStdString(Json::parse(all.last().body.toStdString()).dump());
    }
    void confirm() { AdminFixture::click(dialog, QStringLiteral("couponConfirm")); }
    // All chips of a group share one object name, so the visible text tells them apart. Returns
    // null when none matches, which tests use to show that a chip is gone.
    QPushButton *chip(const QString &name, const QString &text) const
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>(name))
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Waits for the chip to be on screen, then looks it up again for the click instead of keeping
    // a pointer across the wait.
    void clickChip(const QString &name, const QString &text)
    {
        QTRY_VERIFY2(chip(name, text) && chip(name, text)->isVisible(), qPrintable(text));
        QTest::mouseClick(chip(name, text), Qt::LeftButton);
    }
    QLabel *label(const QString &name) const { return dialog->findChild<QLabel *>(name); }
    // False both for a missing widget and for a hidden one. A field inside a hidden block also
    // counts as not shown, since isVisible() needs visible parents.
    bool shown(const QString &name) const
    {
        auto *w = dialog->findChild<QWidget *>(name);
        return w && w->isVisible();
    }
    // Types the keyword, presses Return and waits for the search to end. The signal also comes
    // after a failed search, which the 500 answer in clientSearchKeepsOrClearsTheChoice depends
    // on.
    void search(const QString &keyword)
    {
        // Created before the key press, so the signal cannot be emitted before anyone listens.
        QSignalSpy done(dialog, &CouponCreateDialog::searchFinished);
        AdminFixture::type(dialog, QStringLiteral("couponClientKeyword"), keyword);
        // The key goes to the line edit inside the field, because that inner widget handles the
        // typing.
        QTest::keyClick(dialog->findChild<PosTextField *>(QStringLiteral("couponClientKeyword"))->lineEdit(), Qt::Key_Return);
        QVERIFY(done.wait(5000));
    }

    // Declared first, so it exists before the other members and is destroyed after them.
    AdminFixture f;
    CouponDialogEnv env;
    Json issuedAnswer = Json::array();
    Json clients = Json::array();
    PrintGate gate;
    // Shared with each running print, so the list stays valid for a coroutine that is still
    // suspended when the rig goes away.
    std::shared_ptr<std::vector<PrintCall>> calls = std::make_shared<std::vector<PrintCall>>();
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    // Not owned here. It dangles once the dialog has been deleted, so a test that looks at the
    // dialog after closing needs a QPointer.
    CouponCreateDialog *dialog = nullptr;
};

} // namespace

// There are no fields: each test builds its own Rig on the stack, so dialog, server and answers
// start fresh for each function and data row.
class TestCouponCreateDialog : public QObject {
    Q_OBJECT
private slots:
    // Each row: steps on the form ("field=text" types into that field, "plan=N" picks a plan,
    // "mode=serial", "pay=现金" picks a payment type), then either the refusal or the body sent.
    void checksAndIssueBody_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("body");
        // The start of the body for the first plan, left open so that each row adds its own keys
        // and the closing brace. The integer id 7 goes out as the text "7", and an empty name is
        // still sent.
        const QString base = QStringLiteral(R"({"template_id":"7","code_name":"",)");
        QTest::newRow("empty count issues one") << QStringList{"couponCount="} << QString()
                                                << base + R"("count":1})";
        // The text 2.5 is treated like an empty field and gives 1; it is neither rounded nor
        // refused.
        QTest::newRow("count that is no whole number issues one") << QStringList{"couponCount=2.5"} << QString()
                                                                  << base + R"("count":1})";
        QTest::newRow("count 200 is the most") << QStringList{"couponCount=200"} << QString() << base + R"("count":200})";
        QTest::newRow("count 201 refused") << QStringList{"couponCount=201"} << QStringLiteral("数量需在 1-200 之间")
                                           << QString();
        // Zero is a readable whole number, so it is refused rather than replaced by 1 as empty
        // text is.
        QTest::newRow("count 0 refused") << QStringList{"couponCount=0"} << QStringLiteral("数量需在 1-200 之间") << QString();
        QTest::newRow("serial needs a start") << QStringList{"mode=serial"} << QStringLiteral("请输入起始序列号") << QString();
        // Without an end the count alone sets the length of the range, so 0 is refused here with a
        // message that also offers the end number as a way out.
        QTest::newRow("serial without end needs a count")
            << QStringList{"mode=serial", "couponSerialStart=0001", "couponSerialCount=0"}
            << QStringLiteral("请输入数量（或填写结束序列号）") << QString();
        // The limit of 200 holds for plain codes only, so 500 passes in serial mode. The spaces
        // around the start are trimmed.
        QTest::newRow("serial without end sends 500 and an empty end")
            << QStringList{"mode=serial", "couponSerialStart= 0001 ", "couponSerialCount=500"} << QString()
            << base + R"("serial_start":"0001","serial_end":"","count":500})";
        // The end number wins over the count: the typed 30 is ignored and 0 is sent, leaving start
        // and end to set the range.
        QTest::newRow("serial with end sends count 0")
            << QStringList{"mode=serial", "couponSerialStart=0001", "couponSerialEnd=0100", "couponSerialCount=30"} << QString()
            << base + R"("serial_start":"0001","serial_end":"0100","count":0})";
        // Both bounds are excluded, so 1 and, in the next row, 0 are refused.
        QTest::newRow("discount 1 refused") << QStringList{"couponDiscount=1"} << QStringLiteral("折扣率需在 0 与 1 之间")
                                            << QString();
        QTest::newRow("discount 0 refused") << QStringList{"couponDiscount=0"} << QStringLiteral("折扣率需在 0 与 1 之间")
                                            << QString();
        // Both fields are wrong here, and only the first check in order speaks. This row and the
        // next one fix the order count, discount, threshold.
        QTest::newRow("discount checked before threshold")
            << QStringList{"couponDiscount=2", "couponThreshold=-1"} << QStringLiteral("折扣率需在 0 与 1 之间") << QString();
        QTest::newRow("count checked before discount") << QStringList{"couponCount=300", "couponDiscount=2"}
                                                       << QStringLiteral("数量需在 1-200 之间") << QString();
        // A typed 0 is a value of its own and goes out as 0.0, while an empty threshold would be
        // left out of the body.
        QTest::newRow("discount real, threshold 0 sent")
            << QStringList{"couponDiscount=0.85", "couponThreshold=0"} << QString()
            << base + R"("count":1,"discount":0.85,"threshold":0.0})";
        // For the threshold and the three fields after it, 0 is allowed and only values below it
        // are refused.
        QTest::newRow("negative threshold") << QStringList{"couponThreshold=-1"} << QStringLiteral("门槛不能小于 0") << QString();
        QTest::newRow("negative reduction") << QStringList{"couponReduction=-0.5"} << QStringLiteral("减免金额不能小于 0")
                                            << QString();
        QTest::newRow("negative free times") << QStringList{"couponFreeTimes=-1"} << QStringLiteral("赠送次数不能小于 0")
                                             << QString();
        QTest::newRow("negative bonus funds") << QStringList{"couponBonusFunds=-5"} << QStringLiteral("充入资金不能小于 0")
                                              << QString();
        // An optional field that cannot be read as a whole number is dropped without a message,
        // and the issue goes ahead.
        QTest::newRow("free times 2.5 left out") << QStringList{"couponFreeTimes=2.5"} << QString() << base + R"("count":1})";
        // The words nan and inf can be read as doubles by Qt, so they need handling of their own
        // to count as unreadable and stay out of the body.
        QTest::newRow("unreadable amounts left out")
            << QStringList{"couponDiscount=abc", "couponThreshold=nan", "couponBonusFunds=inf"} << QString()
            << base + R"("count":1})";
        // Typed amounts become reals, so 100 is sent as 100.0, while the free times stay the
        // integer 2. The payment step must come after the bonus step, because the chips are shown
        // only while there are funds to pay in.
        QTest::newRow("every override in order and type")
            << QStringList{"couponName= 夏季券 ", "couponDiscount=0.9", "couponThreshold=100", "couponReduction=20",
                           "couponFreeTimes=2", "couponBonusFunds=100", "pay=现金"}
            << QString()
            << QStringLiteral(R"({"template_id":"7","code_name":"夏季券","count":1,"discount":0.9,"threshold":100.0,)"
                              R"("reduction":20.0,"free_times":2,"bonus_funds":100.0,"payment_type":"现金"})");
        // The typed value replaces the plan's funds even when it is 0, so the 50 no longer counts
        // and 0.0 is sent.
        QTest::newRow("bonus 0 over a plan's 50 needs no payment type")
            << QStringList{"plan=1", "couponBonusFunds=0"} << QString()
            << QStringLiteral(R"({"template_id":"p8","code_name":"","count":1,"bonus_funds":0.0})");
        // The bonus field is empty, so the plan's own 50 decides that a payment type is needed.
        QTest::newRow("plan's 50 needs a payment type") << QStringList{"plan=1"}
                                                        << QStringLiteral("充入资金大于 0 时，请选择入账方式") << QString();
        // Only the payment type is added; the plan's 50 is not repeated in the body because nobody
        // typed it.
        QTest::newRow("plan's 50 with a payment type") << QStringList{"plan=1", "pay=微信"} << QString()
                                                       << QStringLiteral(R"({"template_id":"p8","code_name":"","count":1,"payment_type":"微信"})");
        // The funds "80" are text, not a number, and are taken as none, so no payment type is
        // asked for.
        QTest::newRow("a plan's funds sent as text count as none") << QStringList{"plan=2"} << QString()
                                                                   << QStringLiteral(R"({"template_id":"9","code_name":"","count":1})");
        // The chosen payment type may stay behind in the hidden block; what counts is that
        // clearing the field falls back to the plan's 0 and the key is left out.
        QTest::newRow("payment type not sent once the funds are gone")
            << QStringList{"couponBonusFunds=20", "pay=银行卡", "couponBonusFunds="} << QString() << base + R"("count":1})";
    }

    // Plays the steps on a fresh form, confirms once, and then follows one of two paths: a refusal
    // that sends nothing, or a single request with the exact body.
    void checksAndIssueBody()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, refusal);
        QFETCH(QString, body);
        Rig rig;
        QVERIFY(rig.dialog);
        for (const QString &step : steps) {
            const QString key = step.section(QLatin1Char('='), 0, 0);
            // Takes everything after the first "=", untrimmed. "couponCount=" therefore types an
            // empty text, and " 0001 " keeps its spaces for the trimming checks.
            const QString value = step.section(QLatin1Char('='), 1);
            if (key == QLatin1String("plan"))
                rig.dialog->findChild<QComboBox *>(QStringLiteral("couponPlanCombo"))->setCurrentIndex(value.toInt());
            else if (key == QLatin1String("mode"))
                AdminFixture::click(rig.dialog, QStringLiteral("couponModeSerial"));
            else if (key == QLatin1String("pay"))
                rig.clickChip(QStringLiteral("couponPaymentChip"), value);
            else
                AdminFixture::type(rig.dialog, key, value);
        }
        rig.confirm();
        // The toast is read without waiting, since the checks run within the click, before any
        // request could start.
        if (!refusal.isEmpty()) {
            QCOMPARE(rig.f.toast(), refusal);
            QCOMPARE(rig.issues().size(), 0);
            QVERIFY(!rig.dialog->submitting());
            return;
        }
        // The request goes out through the event loop, so its arrival has to be awaited.
        QTRY_COMPARE(rig.issues().size(), 1);
        QCOMPARE(rig.lastIssueBody(), body);
        // The rig's default answer is an empty coupon list, which is why a successful issue
        // reports 0 codes here.
        QTRY_COMPARE(rig.f.toast(), QStringLiteral("已发放 0 张"));
    }

    // Follows one client through refusal, search, choice and two issues, and shows that the choice
    // survives an issue with an empty answer.
    void issuingToAClient()
    {
        Rig rig;
        AdminFixture::click(rig.dialog, QStringLiteral("couponTargetClient"));
        QVERIFY(rig.shown(QStringLiteral("couponClientNote")));
        rig.confirm();
        QCOMPARE(rig.f.toast(), QStringLiteral("请先搜索并选择要发给的客户"));

        // The second client has no name or phone. Its chip reads "-" for the name and nothing
        // after the separator, instead of being left out.
        rig.clients = Json::array({Json{{"id", 31}, {"name", "王芳"}, {"phone", "13800000001"}}, Json{{"id", "32"}}});
        rig.search(QStringLiteral(" 王 "));
        const auto searched = rig.f.server.requestsTo(QStringLiteral("/coupons/clients"));
        QCOMPARE(searched.size(), 1);
        QCOMPARE(searched.last().queryValue(QStringLiteral("keyword")), QStringLiteral("王"));
        QVERIFY(rig.chip(QStringLiteral("couponClientChip"), QStringLiteral("- · ")));
        rig.clickChip(QStringLiteral("couponClientChip"), QStringLiteral("王芳 · 13800000001"));
        // Looks the chip up again at each try, so a chip replaced after the click is still found.
        QTRY_VERIFY(rig.chip(QStringLiteral("couponClientChip"), QStringLiteral("王芳 · 13800000001"))
                    && rig.chip(QStringLiteral("couponClientChip"), QStringLiteral("王芳 · 13800000001"))->isChecked());

        // An empty answer keeps the form, so the same client gets a serial range next.
        rig.confirm();
        QTRY_COMPARE(rig.issues().size(), 1);
        // The integer id 31 is sent as text, between the name and the count.
        QCOMPARE(rig.lastIssueBody(), QStringLiteral(R"({"template_id":"7","code_name":"","client_id":"31","count":1})"));
        QTRY_COMPARE(rig.f.toast(), QStringLiteral("已发放 0 张"));
        // A new issue is refused while one is running, so the second confirm further down has to
        // wait for this.
        QTRY_VERIFY(!rig.dialog->submitting());
        QVERIFY(rig.shown(QStringLiteral("couponCreateForm")));
        QCOMPARE(rig.label(QStringLiteral("couponCreateTitle"))->text(), QStringLiteral("创建优惠码"));

        // Used for the next request on this route only. An answer without the "coupons" key counts
        // as 0 issued codes and not as a failure.
        rig.f.server.answerNext(QStringLiteral("/coupons"), FakeResponse::data(Json::object())); // no "coupons"
        AdminFixture::click(rig.dialog, QStringLiteral("couponModeSerial"));
        AdminFixture::type(rig.dialog, QStringLiteral("couponSerialStart"), QStringLiteral("A01"));
        rig.confirm();
        QTRY_COMPARE(rig.issues().size(), 2);
        // The client is still in the body although it was not chosen again. The count falls back
        // to 1 because no end number was given.
        QCOMPARE(rig.lastIssueBody(),
                 QStringLiteral(R"({"template_id":"7","code_name":"","client_id":"31","serial_start":"A01","serial_end":"","count":1})"));
        QTRY_COMPARE(rig.f.toast(), QStringLiteral("已发放 0 张"));
    }

    // Runs five searches in a row: the choice outlives a failure and a result that contains the
    // client, and ends with a result that does not.
    void clientSearchKeepsOrClearsTheChoice()
    {
        Rig rig;
        AdminFixture::click(rig.dialog, QStringLiteral("couponTargetClient"));
        rig.clients = Json::array({Json{{"id", 31}, {"name", "王芳"}, {"phone", "138"}}, Json{{"id", 32}, {"name", "李雷"}, {"phone", "139"}}});
        rig.search(QStringLiteral("1"));
        rig.clickChip(QStringLiteral("couponClientChip"), QStringLiteral("李雷 · 139"));
        QTRY_VERIFY(rig.dialog->selectedClient());

        // A failed search empties the results but keeps the chosen client.
        rig.f.server.answerNext(QStringLiteral("/coupons/clients"), FakeResponse::error(500, QStringLiteral("E"), QStringLiteral("服务繁忙")));
        rig.search(QStringLiteral("2"));
        QCOMPARE(rig.f.toast(), QStringLiteral("搜索客户失败: 服务繁忙"));
        QVERIFY(rig.dialog->clientResults().empty());
        // The choice is held apart from the results, so it remains although no chip is left to
        // show it.
        QCOMPARE(rig.dialog->selectedClient()->value("id", 0), 32);
        QVERIFY(!rig.chip(QStringLiteral("couponClientChip"), QStringLiteral("李雷 · 139")));

        // Results that still hold the client keep it; results without it clear it.
        rig.clients = Json::array({Json{{"id", "32"}, {"name", "李雷"}, {"phone", "139"}}});
        rig.search(QStringLiteral("3"));
        // The id was the integer 32 when chosen and is now the text "32". Both mean the same
        // client, so ids have to be compared in one form.
        QVERIFY(rig.dialog->selectedClient());
        QTRY_VERIFY(rig.chip(QStringLiteral("couponClientChip"), QStringLiteral("李雷 · 139"))->isChecked());
        rig.clients = Json::array({Json{{"id", 31}, {"name", "王芳"}, {"phone", "138"}}});
        rig.search(QStringLiteral("4"));
        QVERIFY(!rig.dialog->selectedClient());

        rig.clients = Json::array();
        rig.search(QStringLiteral("5"));
        // An empty result is reported in words, and the block of chips is hidden instead of
        // standing empty.
        QCOMPARE(rig.f.toast(), QStringLiteral("没找到客户，换个关键词试试"));
        QVERIFY(!rig.shown(QStringLiteral("couponClientChips")));
    }

    // Switching to the shop-wide target forgets the client for good, so that a hidden choice can
    // never slip into a later issue.
    void shopWideTargetDropsTheClient()
    {
        Rig rig;
        AdminFixture::click(rig.dialog, QStringLiteral("couponTargetClient"));
        rig.clients = Json::array({Json{{"id", 31}, {"name", "王芳"}, {"phone", "138"}}});
        rig.search(QStringLiteral("王"));
        rig.clickChip(QStringLiteral("couponClientChip"), QStringLiteral("王芳 · 138"));
        QTRY_VERIFY(rig.dialog->selectedClient());
        AdminFixture::click(rig.dialog, QStringLiteral("couponTargetShop"));
        QVERIFY(!rig.shown(QStringLiteral("couponClientNote")));
        QVERIFY(!rig.dialog->selectedClient());
        // Going back to the client target must not bring the old choice back; the refusal that
        // follows proves that it is gone.
        AdminFixture::click(rig.dialog, QStringLiteral("couponTargetClient"));
        rig.confirm();
        QCOMPARE(rig.f.toast(), QStringLiteral("请先搜索并选择要发给的客户"));
        QCOMPARE(rig.issues().size(), 0);
    }

    // Moves between the plans and the bonus field and checks the blocks that depend on both: the
    // conditions come from the plan, the payment block from the typed funds or else from the plan.
    void planChoiceAndPaymentBlockFollowTheFields()
    {
        Rig rig;
        auto *combo = rig.dialog->findChild<QComboBox *>(QStringLiteral("couponPlanCombo"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("满减券（满100减20）"));
        // The third plan has no name and an empty summary, and each of the two is replaced by a
        // dash.
        QCOMPARE(combo->itemText(2), QStringLiteral("-（-）"));
        QCOMPARE(rig.label(QStringLiteral("couponPlanSummary"))->text(), QStringLiteral("方案权益：满100减20"));
        QVERIFY(rig.shown(QStringLiteral("couponPlanConditions")));
        QVERIFY(!rig.shown(QStringLiteral("couponPaymentBlock")));

        combo->setCurrentIndex(1);
        QCOMPARE(rig.dialog->selectedPlanId(), QStringLiteral("p8"));
        // The second plan has no conditions, so that line disappears, while its funds of 50 bring
        // up the payment block and the note that a choice is missing.
        QVERIFY(!rig.shown(QStringLiteral("couponPlanConditions")));
        QVERIFY(rig.shown(QStringLiteral("couponPaymentBlock")));
        QVERIFY(rig.shown(QStringLiteral("couponPaymentMissing")));

        // Each keystroke counts: "0" switches the block off, "0." and "0.5" on again.
        auto *bonus = rig.dialog->findChild<PosTextField *>(QStringLiteral("couponBonusFunds"))->lineEdit();
        QTest::keyClick(bonus, Qt::Key_0);
        QVERIFY(!rig.shown(QStringLiteral("couponPaymentBlock")));
        QTest::keyClicks(bonus, QStringLiteral(".5"));
        QVERIFY(rig.shown(QStringLiteral("couponPaymentBlock")));
        rig.clickChip(QStringLiteral("couponPaymentChip"), QStringLiteral("支付宝"));
        QVERIFY(!rig.shown(QStringLiteral("couponPaymentMissing")));
        QVERIFY(rig.chip(QStringLiteral("couponPaymentChip"), QStringLiteral("支付宝"))->isChecked());
        // The choice is exclusive, so checking one chip leaves the others unchecked.
        QVERIFY(!rig.chip(QStringLiteral("couponPaymentChip"), QStringLiteral("现金"))->isChecked());

        combo->setCurrentIndex(0);
        // With the first plan and an empty field both sources give no funds, so the block goes
        // away despite the payment type picked before.
        AdminFixture::type(rig.dialog, QStringLiteral("couponBonusFunds"), QString());
        QVERIFY(!rig.shown(QStringLiteral("couponPaymentBlock")));
        QVERIFY(rig.dialog->findChild<QPushButton *>(QStringLiteral("couponConfirm"))->isEnabled());
    }

    // Whole-number fields offer digits only, the others a decimal point too; neither refuses text.
    void numberFieldKeyboards()
    {
        Rig rig;
        // Reads the hints from the inner line edit, the widget that has the input focus for an
        // on-screen keyboard.
        auto hints = [&](const char *name) {
            return rig.dialog->findChild<PosTextField *>(QString::fromLatin1(name))->lineEdit()->inputMethodHints();
        };
        for (const char *whole : {"couponCount", "couponSerialCount", "couponFreeTimes"})
            QVERIFY2(hints(whole) & Qt::ImhDigitsOnly, whole);
        for (const char *decimal : {"couponDiscount", "couponThreshold", "couponReduction", "couponBonusFunds"})
            QVERIFY2((hints(decimal) & Qt::ImhFormattedNumbersOnly) && !(hints(decimal) & Qt::ImhDigitsOnly), decimal);
        // Hints only steer the keyboard and filter nothing, so "x2" stays in the field. Unreadable
        // text is dealt with when the body is built.
        AdminFixture::type(rig.dialog, QStringLiteral("couponFreeTimes"), QStringLiteral("x2"));
        QCOMPARE(rig.dialog->findChild<PosTextField *>(QStringLiteral("couponFreeTimes"))->text(), QStringLiteral("x2"));
        // Both count fields show one value.
        AdminFixture::type(rig.dialog, QStringLiteral("couponCount"), QStringLiteral("12"));
        QCOMPARE(rig.dialog->findChild<PosTextField *>(QStringLiteral("couponSerialCount"))->text(), QStringLiteral("12"));
    }

    // Fills the form until it has its client chips and payment block, checks the width and saves a
    // picture of the lower part.
    void formScreenshot()
    {
        Rig rig;
        AdminFixture::click(rig.dialog, QStringLiteral("couponTargetClient"));
        rig.clients = Json::array({Json{{"id", 31}, {"name", "王芳"}, {"phone", "13800000001"}},
                                   Json{{"id", 32}, {"name", "李雷"}, {"phone", "13900000002"}},
                                   Json{{"id", 33}, {"name", "韩梅梅"}, {"phone", "13700000003"}}});
        rig.search(QStringLiteral("1"));
        rig.clickChip(QStringLiteral("couponClientChip"), QStringLiteral("李雷 · 13900000002"));
        AdminFixture::type(rig.dialog, QStringLiteral("couponBonusFunds"), QStringLiteral("100"));
        QVERIFY(rig.shown(QStringLiteral("couponPaymentBlock")));
        auto *scroll = rig.dialog->findChild<QScrollArea *>(QStringLiteral("dialogFrameScroll"));
        QVERIFY(scroll);
        // Lets pending layout work finish first; otherwise the width and the scroll range read
        // below could be those of an unfinished layout.
        flushWidgetEvents();
        QCOMPARE(rig.dialog->width(), 560);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        saveScreenshot(rig.f.window.get(), QStringLiteral("coupon_create_dialog.png"), 16);
    }

    // With no plan there is nothing to issue, and both the button and the submit method have to
    // hold that back.
    void noPlansNoIssue()
    {
        // The type is written out so that an empty list is passed; leaving the argument away would
        // open the dialog with kPlans.
        Rig rig(std::vector<Json>{});
        QVERIFY(!rig.dialog->selectedPlan());
        QVERIFY(!rig.dialog->findChild<QPushButton *>(QStringLiteral("couponConfirm"))->isEnabled());
        QVERIFY(!rig.shown(QStringLiteral("couponPlanSummary")));
        // The disabled button cannot be clicked, so the method is called directly to reach its own
        // check.
        spawnGuarded(rig.dialog->submitCouponIssue());
        QCOMPARE(rig.f.toast(), QStringLiteral("请先选择优惠方案"));
        QCOMPARE(rig.issues().size(), 0);
    }

    void issueInFlightAndFailure()
    {
        Rig rig;
        // The delay keeps the request open long enough to look at the busy state before the error
        // arrives.
        rig.f.server.answerNext(QStringLiteral("/coupons"),
                                FakeResponse::error(400, QStringLiteral("TEMPLATE_OFF"), QStringLiteral("方案已停用")).after(300));
        AdminFixture::type(rig.dialog, QStringLiteral("couponName"), QStringLiteral("A"));
        rig.confirm();
        auto *confirm = rig.dialog->findChild<QPushButton *>(QStringLiteral("couponConfirm"));
        QCOMPARE(confirm->text(), QStringLiteral("发放中..."));
        QVERIFY(!confirm->isEnabled());
        QVERIFY(!rig.dialog->findChild<QPushButton *>(QStringLiteral("couponCancel"))->isEnabled());
        spawnGuarded(rig.dialog->submitCouponIssue()); // refused while one runs
        // Created after the refused call, so only signals emitted from here on count towards the
        // end of the first issue.
        QSignalSpy finished(rig.dialog, &CouponCreateDialog::issueFinished);
        QVERIFY(finished.wait(5000));
        // Still one request: the second submit sent nothing while the first was running.
        QCOMPARE(rig.issues().size(), 1);
        QCOMPARE(rig.f.toast(), QStringLiteral("发放失败: 方案已停用"));
        QCOMPARE(confirm->text(), QStringLiteral("确认发放"));
        QVERIFY(confirm->isEnabled());
        // A failure keeps what was typed, so the user can try again without filling in the form
        // once more.
        QCOMPARE(rig.dialog->findChild<PosTextField *>(QStringLiteral("couponName"))->text(), QStringLiteral("A"));
        QVERIFY(rig.shown(QStringLiteral("couponCreateForm")));
    }

    // A switch of the large-print mode while the dialog is open redraws it at the other sizes over
    // the same choices and texts, which are then sent as before; the issued codes stay shown, a
    // slip in print too.
    void largePrintSwitchKeepsTheFormAndTheResult()
    {
        // Declared before the rig and so destroyed after it, because the dialog's environment
        // holds a plain pointer to it.
        ElderModeNotifier elder;
        Rig rig(kPlans, true, &elder);
        QVERIFY(rig.dialog);
        QVERIFY(!rig.dialog->largePrint());
        // Finds the field at each call, as a redraw may have replaced it. Polishing first applies
        // the style, so the font read is the one really in use.
        auto namePx = [&rig] {
            QLineEdit *edit = rig.dialog->findChild<PosTextField *>(QStringLiteral("couponName"))->lineEdit();
            edit->ensurePolished();
            return QFontInfo(edit->font()).pixelSize();
        };
        const int normalWidth = rig.dialog->width();
        const int normalPx = namePx();
        // The second plan brings funds of 50, which makes the payment chips available further down
        // without typing a bonus.
        rig.dialog->findChild<QComboBox *>(QStringLiteral("couponPlanCombo"))->setCurrentIndex(1);
        AdminFixture::type(rig.dialog, QStringLiteral("couponName"), QStringLiteral("春季券"));
        AdminFixture::click(rig.dialog, QStringLiteral("couponTargetClient"));
        rig.clients = Json::array({Json{{"id", 31}, {"name", "王芳"}, {"phone", "13800000001"}}});
        rig.search(QStringLiteral("王"));
        rig.clickChip(QStringLiteral("couponClientChip"), QStringLiteral("王芳 · 13800000001"));
        QTRY_VERIFY(rig.dialog->selectedClient());
        AdminFixture::click(rig.dialog, QStringLiteral("couponModeSerial"));
        AdminFixture::type(rig.dialog, QStringLiteral("couponSerialStart"), QStringLiteral("0001"));
        rig.clickChip(QStringLiteral("couponPaymentChip"), QStringLiteral("现金"));

        elder.setValue(true);
        // The redraw may come later than the change of the value, so the width is polled.
        QTRY_VERIFY(rig.dialog->width() > normalWidth);
        QVERIFY(rig.dialog->largePrint());
        QVERIFY(namePx() >= 18 && namePx() > normalPx);
        // Exactly one combo means that the old form is gone and not just hidden; with two,
        // findChild could return the stale one and the checks below would prove nothing.
        QCOMPARE(rig.dialog->findChildren<QComboBox *>(QStringLiteral("couponPlanCombo")).size(), 1);
        QCOMPARE(rig.dialog->findChild<QComboBox *>(QStringLiteral("couponPlanCombo"))->currentIndex(), 1);
        QCOMPARE(rig.dialog->findChild<PosTextField *>(QStringLiteral("couponName"))->lineEdit()->text(), QStringLiteral("春季券"));
        QVERIFY(rig.shown(QStringLiteral("couponSerialStart")));
        // The mode is kept as well: the serial fields are shown and the plain count field stays
        // hidden.
        QVERIFY(!rig.shown(QStringLiteral("couponCount")));
        QVERIFY(rig.chip(QStringLiteral("couponClientChip"), QStringLiteral("王芳 · 13800000001"))->isChecked());
        QVERIFY(rig.chip(QStringLiteral("couponPaymentChip"), QStringLiteral("现金"))->isChecked());
        QVERIFY(!rig.shown(QStringLiteral("couponPaymentMissing")));
        saveScreenshot(rig.f.window.get(), QStringLiteral("coupon_create_dialog_large.png"), 16);

        // Set before the confirm, because a list with at least one code is what leads to the
        // result view instead of back to the form.
        rig.issuedAnswer = Json::array({Json{{"code", "S0001"}, {"serial_no", "0001"}}});
        rig.confirm();
        QTRY_VERIFY(rig.shown(QStringLiteral("couponCreateResult")));
        // All values were entered before the switch. The funds came from the plan, so the body has
        // the payment type but no bonus_funds.
        QCOMPARE(rig.lastIssueBody(),
                 QStringLiteral(R"({"template_id":"p8","code_name":"春季券","client_id":"31","serial_start":"0001",)"
                                R"("serial_end":"","count":1,"payment_type":"现金"})"));
        // Kept to show later that the codes shrink again once the mode is switched off.
        const int largeCodePx = rig.label(QStringLiteral("couponResultCode"))->font().pixelSize();
        // A slip in print keeps its ring over the redraw, and the redrawn button ends it.
        QTest::mouseClick(rig.dialog->findChild<QPushButton *>(QStringLiteral("couponPrint")), Qt::LeftButton);
        QCOMPARE(rig.calls->size(), size_t(1));

        // Switched while the slip is still waiting on the gate, so the redraw meets a print in
        // progress.
        elder.setValue(false);
        QTRY_COMPARE(rig.dialog->width(), normalWidth);
        QCOMPARE(AdminFixture::buttons(rig.dialog, QStringLiteral("couponPrint")).size(), 1);
        // Fetched after the redraw, since a pointer taken before it could belong to a deleted
        // button.
        auto *print = rig.dialog->findChild<QPushButton *>(QStringLiteral("couponPrint"));
        QVERIFY(!print->isEnabled());
        QVERIFY(print->findChild<ProgressRing *>(QStringLiteral("couponPrintRing"))->isVisible());
        // The print began under the old button, and its end has to enable the new one and empty
        // the set of printing codes.
        emit rig.gate.released();
        QTRY_VERIFY(print->isEnabled());
        QVERIFY(rig.dialog->result()->printingCodes().isEmpty());
        QVERIFY(rig.shown(QStringLiteral("couponCreateResult")));
        QVERIFY(!rig.shown(QStringLiteral("couponCreateForm")));
        QVERIFY(rig.shown(QStringLiteral("couponDone")));
        QCOMPARE(rig.label(QStringLiteral("couponCreateTitle"))->text(), QStringLiteral("发放结果"));
        QCOMPARE(rig.dialog->findChildren<QLabel *>(QStringLiteral("couponResultCode")).size(), 1);
        QCOMPARE(rig.label(QStringLiteral("couponResultCode"))->text(), QStringLiteral("S0001"));
        QVERIFY(rig.label(QStringLiteral("couponResultCode"))->font().pixelSize() < largeCodePx);
        AdminFixture::click(rig.dialog, QStringLiteral("couponDone"));
        QTRY_VERIFY(rig.outcome->closed);
        QCOMPARE(rig.outcome->answer, std::optional<bool>(true));
    }

    // Goes from the issue answer to the list of codes, the copy button and Done, which closes the
    // dialog with true.
    void resultViewCopyAndDone()
    {
        Rig rig;
        // Three elements give two codes, because the text "stray" is not a map and is skipped. The
        // spaces around the serial number are there to be trimmed.
        rig.issuedAnswer = Json::array({Json{{"code", "K7Q2"}, {"serial_no", " 0001 "}, {"name", "夏季券"}, {"summary", "满100减20"}},
                                        Json{{"code", "M3X9"}}, "stray"});
        rig.confirm();
        QTRY_VERIFY(rig.shown(QStringLiteral("couponCreateResult")));
        QCOMPARE(rig.f.toast(), QStringLiteral("已发放 2 张"));
        QCOMPARE(rig.label(QStringLiteral("couponCreateTitle"))->text(), QStringLiteral("发放结果"));
        QCOMPARE(rig.label(QStringLiteral("couponResultCount"))->text(), QStringLiteral("已发放 2 张"));
        QVERIFY(!rig.shown(QStringLiteral("couponCreateForm")));
        QVERIFY(!rig.shown(QStringLiteral("couponConfirm")));
        QStringList codes, details;
        for (QLabel *l : rig.dialog->findChildren<QLabel *>(QStringLiteral("couponResultCode")))
            codes << l->text();
        for (QLabel *l : rig.dialog->findChildren<QLabel *>(QStringLiteral("couponResultDetail")))
            details << l->text();
        QCOMPARE(codes, (QStringList{"K7Q2", "M3X9"}));
        // One entry for two codes: the parts present are joined with a dot, and a code with none
        // of them gets no detail label.
        QCOMPARE(details, QStringList{QStringLiteral("#0001 · 夏季券 · 满100减20")});
        QVERIFY(rig.dialog->findChild<QLabel *>(QStringLiteral("couponResultCode"))->textInteractionFlags()
                & Qt::TextSelectableByMouse);
        QCOMPARE(rig.dialog->findChild<QPushButton *>(QStringLiteral("couponPrint"))->toolTip(), QStringLiteral("打印"));
        saveScreenshot(rig.f.window.get(), QStringLiteral("coupon_create_result.png"), 16);

        AdminFixture::click(rig.dialog, QStringLiteral("couponCopyAll"));
        // One code per line in the order of the answer, with no line break at the end.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("K7Q2\nM3X9"));
        QCOMPARE(rig.f.toast(), QStringLiteral("已复制全部券码"));

        AdminFixture::click(rig.dialog, QStringLiteral("couponDone"));
        QTRY_VERIFY(rig.outcome->closed);
        QCOMPARE(rig.outcome->answer, std::optional<bool>(true));
    }

    // Cancel is an answer, false, while Escape and a click on the background close the dialog
    // without any.
    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer"); // -1: none
        QTest::newRow("cancel") << QStringLiteral("cancel") << 0;
        QTest::newRow("escape") << QStringLiteral("escape") << -1;
        QTest::newRow("background") << QStringLiteral("background") << -1;
    }

    void answers()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        Rig rig;
        if (how == QLatin1String("cancel"))
            AdminFixture::click(rig.dialog, QStringLiteral("couponCancel"));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(rig.dialog->parentWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(rig.dialog->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(rig.outcome->closed);
        QCOMPARE(rig.outcome->answer.has_value(), answer >= 0);
        if (answer >= 0)
            QCOMPARE(*rig.outcome->answer, answer == 1);
    }

    // Prints are guarded per code: the same code cannot be printed twice at once, different codes
    // can, and a failure frees its button again.
    void printingIssuedCodes()
    {
        Rig rig;
        // The three coupons cover texts to trim with no name, a name with no summary, and the code
        // that makes gatedPrint throw.
        rig.issuedAnswer = Json::array({Json{{"code", " K7Q2 "}, {"summary", " 满100减20 "}},
                                        Json{{"code", "M3X9"}, {"name", "夏季券"}},
                                        Json{{"code", "BROKEN"}}});
        rig.confirm();
        QTRY_VERIFY(rig.shown(QStringLiteral("couponCreateResult")));
        auto prints = AdminFixture::buttons(rig.dialog, QStringLiteral("couponPrint"));
        QCOMPARE(prints.size(), 3);
        // All signs have to agree: the button is disabled, the ring is visible, and the icon has
        // made room for it.
        auto busy = [&](int i) {
            auto *ring = prints[i]->findChild<ProgressRing *>(QStringLiteral("couponPrintRing"));
            return !prints[i]->isEnabled() && ring && ring->isVisible() && prints[i]->icon().isNull();
        };

        QTest::mouseClick(prints[0], Qt::LeftButton);
        QCOMPARE(rig.calls->size(), size_t(1));
        QVERIFY(busy(0));
        QVERIFY(!busy(1));
        // Calls the method directly, since the button is disabled by now; the method itself has to
        // refuse a code that is already printing.
        spawnGuarded(rig.dialog->result()->printIssuedCoupon(rig.dialog->result()->issued()[0])); // the same code again
        QCOMPARE(rig.calls->size(), size_t(1));

        QTest::mouseClick(prints[1], Qt::LeftButton);
        QCOMPARE(rig.calls->size(), size_t(2));
        QVERIFY(busy(0) && busy(1));
        QCOMPARE(rig.calls->at(0).code, QStringLiteral("K7Q2"));
        // The first coupon has no name and gets the default one. A missing summary is passed on as
        // empty content for the second.
        QCOMPARE(rig.calls->at(0).name, QStringLiteral("优惠码"));
        QCOMPARE(rig.calls->at(0).content, QStringLiteral("满100减20"));
        QCOMPARE(rig.calls->at(1).name, QStringLiteral("夏季券"));
        QCOMPARE(rig.calls->at(1).content, QString());

        emit rig.gate.released();
        // Both prints waited on the same gate, so the one emit ends both, and the icons return.
        QTRY_VERIFY(!busy(0) && !busy(1));
        QVERIFY(rig.dialog->result()->printingCodes().isEmpty());
        QVERIFY(!prints[0]->icon().isNull());

        QTest::mouseClick(prints[2], Qt::LeftButton);
        // The throw comes before any wait, so the toast is there as soon as the click returns.
        QCOMPARE(rig.f.toast(), QStringLiteral("打印失败: 打印机卡纸"));
        QVERIFY(!busy(2));
    }

    // Without a print callback the codes are still shown, but no button is offered, and a direct
    // call starts no print.
    void noPrinterNoPrintButtons()
    {
        Rig rig(kPlans, false);
        rig.issuedAnswer = Json::array({Json{{"code", "K7Q2"}}});
        rig.confirm();
        QTRY_VERIFY(rig.shown(QStringLiteral("couponCreateResult")));
        QVERIFY(AdminFixture::buttons(rig.dialog, QStringLiteral("couponPrint")).isEmpty());
        spawnGuarded(rig.dialog->result()->printIssuedCoupon(rig.dialog->result()->issued()[0]));
        QVERIFY(rig.dialog->result()->printingCodes().isEmpty());
    }

    // Closes the dialog while its issue is on the way, then makes sure that the late answer
    // touches nothing.
    void answersAfterClosingAreDropped()
    {
        Rig rig;
        rig.issuedAnswer = Json::array({Json{{"code", "K7Q2"}}});
        // The answer holds a code and would lead to a toast and the result view if it were still
        // handled, so their absence means something.
        rig.f.server.answerNext(QStringLiteral("/coupons"), FakeResponse::data(Json{{"coupons", rig.issuedAnswer}}).after(200));
        rig.confirm();
        // The request has to have reached the server before the dialog goes; otherwise there would
        // be no late answer to test.
        QTRY_COMPARE(rig.issues().size(), 1);
        // Turns null by itself when the dialog is deleted, whereas rig.dialog would keep the old
        // address.
        QPointer<CouponCreateDialog> dialog = rig.dialog;
        rig.f.overlay->dismissOverlay();
        QTRY_VERIFY(rig.outcome->closed);
        QVERIFY(!rig.outcome->answer);
        // A later request that comes back after the issue answer has been delivered.
        rig.f.server.on("GET", QStringLiteral("/coupons/plans"), FakeResponse::data(Json::array()).after(500));
        // A separate api object over the same client, so this request does not depend on the
        // closed dialog.
        CouponApi api(rig.env.client);
        // Runs the event loop until the answer delayed by 500 is in, by which time the issue
        // answer delayed by 200 has arrived too.
        runTask(api.fetchCouponPlans());
        QVERIFY(!dialog);
        QCOMPARE(rig.f.toast(), QString());
        QCOMPARE(rig.f.overlay->dialogCount(), 0);
    }
};

// Starts a full widget application, which the dialogs, the clipboard and the screenshots need; the
// guiless variant would not do here.
QTEST_MAIN(TestCouponCreateDialog)
#include "test_coupon_create_dialog.moc"
