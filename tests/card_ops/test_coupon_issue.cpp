// The coupon issue to a member by clicks and keys over the fake server: the plans as loaded, the
// body for a card or the client alone with the typed overrides, and what each answer shows.
#include "card_ops_rig.h"

#include "card_ops/coupon_issue_dialog.h"
#include "tests/testkit/screenshots.h"

#include <QLabel>
#include <QRadioButton>
#include <QTest>

namespace {

// The two plans differ in what they leave out: p1 has a name, a summary and a condition, while p2
// has no name and an empty condition. Issuing p2 therefore sends an empty code_name, and its tile
// has to be recognised by the summary.
Json plans()
{
    return Json::array({Json{{"id", "p1"}, {"name", "洗衣8折券"}, {"summary", "全单8折"}, {"conditions", "单笔满50元可用"}},
                        Json{{"id", "p2"}, {"summary", "满100减20元"}, {"conditions", ""}}});
}

Json issued(Json coupons) { return Json{{"coupons", std::move(coupons)}}; }

} // namespace

// Before each test init builds a new rig that already serves two plans and a successful issue. A
// test replaces an answer before the request that needs it, opens the dialog, waits for the plan
// radios where it wants to choose one, and then reads the rig's result, toasts and recorded
// requests. The result stays empty while the dialog is open, is true after an issue and false
// after a cancel or a close.
class TestCouponIssue : public QObject {
    Q_OBJECT
    std::unique_ptr<CardOpsRig> rig;

    // Without a card the coupon goes to the client alone: the body then carries client_id in place
    // of card_id.
    void open(std::optional<MemberCard> card)
    {
        rig->open(rig->dialogs->issueCoupon(rig->host, demoClient(), std::move(card)));
    }
    QList<QRadioButton *> radios() const { return rig->dialog()->findChildren<QRadioButton *>(QStringLiteral("couponPlanRadio")); }
    QString title() const { return rig->in<QLabel>(QStringLiteral("cardDialogTitle"))->text(); }
    // isVisibleTo asks whether the widget would show if the dialog did, so it does not depend on
    // the window being on screen. A widget that is not found counts as not shown, so a negated
    // check cannot tell hidden from absent.
    bool shown(const QString &name) const
    {
        QWidget *w = rig->in<QWidget>(name);
        return w && w->isVisibleTo(rig->dialog());
    }

private slots:
    void init()
    {
        rig = std::make_unique<CardOpsRig>();
        rig->server().on("GET", QStringLiteral("/coupons/plans"), FakeResponse::data(plans()));
        // Two coupons come back although the body asks for a count of 1; the success toast is
        // expected to name the first, CP00007.
        rig->server().on("POST", QStringLiteral("/coupons"),
                         FakeResponse::data(issued(Json::array({Json{{"code", "CP00007"}, {"summary", "全单8折"}},
                                                                Json{{"code", "CP00008"}, {"summary", "x"}}}))));
    }
    void cleanup() { rig.reset(); }

    void bodies_data()
    {
        QTest::addColumn<bool>("withCard");
        QTest::addColumn<int>("plan");
        QTest::addColumn<QStringList>("typed"); // discount, threshold, reduction, free times, bonus funds
        QTest::addColumn<QByteArray>("body");
        const QStringList none{"", "", "", "", ""};
        // How the dialog fills the body (the overrides' rules are test_card_ops_rules's rows).
        QTest::newRow("client alone, plan without a name")
            << false << 1 << none << QByteArray(R"({"template_id":"p2","count":1,"client_id":"c1","code_name":""})");
        // The blanks around 0.85 must be gone from the body. The whole-number entry 100 is sent as
        // 100.0, while 3 free times stay an integer. The payment_type appears in this row, which
        // has bonus funds, and not in the one above.
        QTest::newRow("every override")
            << true << 0 << QStringList{" 0.85 ", "100", "20.5", "3", "50"}
            << QByteArray(R"({"template_id":"p1","count":1,"card_id":"k1","code_name":"洗衣8折券","discount":0.85,)"
                          R"("threshold":100.0,"reduction":20.5,"free_times":3,"bonus_funds":50.0,"payment_type":"现金"})");
    }
    void bodies()
    {
        QFETCH(bool, withCard);
        QFETCH(int, plan);
        QFETCH(QStringList, typed);
        QFETCH(QByteArray, body);
        open(withCard ? std::optional<MemberCard>(demoCard()) : std::nullopt);
        QTRY_COMPARE(radios().size(), 2);
        // Until a plan is chosen there is nothing to submit, and the override fields are hidden.
        QVERIFY(!rig->in<QPushButton>(QStringLiteral("couponSubmit"))->isEnabled());
        QVERIFY(!shown(QStringLiteral("couponDiscount")));
        // Typed under one plan, kept when another is chosen.
        QTest::mouseClick(radios().at(1 - plan), Qt::LeftButton, {}, QPoint(5, 5));
        // In the order of the typed column, since both are read with the same index; a field added
        // here needs a value in each row too.
        const char *fields[] = {"couponDiscount", "couponThreshold", "couponReduction", "couponFreeTimes", "couponBonusFunds"};
        for (int i = 0; i < 5; ++i)
            rig->type(QString::fromLatin1(fields[i]), typed[i]);
        // A click without a position goes to the widget's centre, which in a wide radio button can
        // lie beyond its label, where Qt ignores it; (5, 5) is near the top left corner.
        QTest::mouseClick(radios().at(plan), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(radios().at(plan)->isChecked());
        rig->press(QStringLiteral("couponSubmit"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        // The dumped text is compared, so the order of the keys and the form of the numbers count
        // as well: 100 in place of 100.0 would fail.
        QCOMPARE(QByteArray::fromStdString(rig->lastBody(QStringLiteral("/coupons")).dump()), body);
        QCOMPARE(rig->toasts, QStringList{QStringLiteral("已发券 CP00007（全单8折）")});
    }

    void titlesAndTiles()
    {
        open(demoCard());
        // Read without waiting for the plans, so the title may not depend on their loading.
        QCOMPARE(title(), QStringLiteral("发券 - 王女士 (8001)"));
        QTRY_COMPARE(radios().size(), 2);
        // Only labels visible within the dialog are gathered, so a text held by a hidden label
        // does not satisfy the check below.
        const QStringList texts = [&] {
            QStringList out;
            for (QLabel *label : rig->dialog()->findChildren<QLabel *>())
                if (label->isVisibleTo(rig->dialog()))
                    out << label->text();
            return out;
        }();
        QVERIFY2(texts.contains(QStringLiteral("单笔满50元可用")) && texts.contains(QStringLiteral("满100减20元")),
                 qPrintable(texts.join('|')));
        // A tap on the tile, not only its radio button, chooses the plan.
        QWidget *tile = radios().at(1)->parentWidget();
        // Ten pixels from the tile's right edge, away from the radio's label. The tile is found as
        // the radio's direct parent, so a widget put between them would change what is clicked.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() - 10, 10));
        QVERIFY(radios().at(1)->isChecked());
        QVERIFY(shown(QStringLiteral("couponDiscount")));
        saveScreenshot(rig->host, QStringLiteral("coupon_issue_dialog.png"), 8);
        rig->press(QStringLiteral("couponCancel"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(!*rig->result);

        open(std::nullopt);
        QCOMPARE(title(), QStringLiteral("发券 - 王女士（绑客户，不绑卡）"));
    }

    void plansNotShown_data()
    {
        QTest::addColumn<bool>("shop");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The answer and status of this row are only fillers: with no shop the plans are not
        // requested at all, which the request count in the test confirms.
        QTest::newRow("no shop") << false << QByteArray("{}") << 200 << "未选择门店";
        QTest::newRow("fails") << true << QByteArray(R"({"error":{"code":"x","message":"方案服务维护中"}})") << 500
                               << "加载优惠方案失败: 方案服务维护中";
        QTest::newRow("no plans") << true << QByteArray(R"({"data":[]})") << 200
                                  << "暂无可用优惠方案（门店端可联系总部配置，或在本机管理页新建）";
    }
    void plansNotShown()
    {
        QFETCH(bool, shop);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        if (!shop)
            rig->print->currentShop().set(std::nullopt);
        // Takes the place of the answer set in init, and has to do so before open(), which starts
        // the loading.
        rig->server().on("GET", QStringLiteral("/coupons/plans"), FakeResponse::raw(answer, status, "application/json"));
        open(demoCard());
        QTRY_VERIFY(shown(QStringLiteral("couponPlansMessage")));
        QCOMPARE(rig->in<QLabel>(QStringLiteral("couponPlansMessage"))->text(), message);
        QVERIFY(radios().isEmpty());
        QVERIFY(!rig->in<QPushButton>(QStringLiteral("couponSubmit"))->isEnabled());
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/plans")), shop ? 1 : 0);
    }

    void issueAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast");
        // This row and the next are answered with status 200 and still count as failures: it is a
        // created coupon that makes an issue succeed, not the status.
        QTest::newRow("none created") << QByteArray(R"({"data":{"coupons":[]}})") << 200 << "发放失败";
        QTest::newRow("no list") << QByteArray(R"({"data":{}})") << 200 << "发放失败";
        // A coupon without a summary is still issued; the brackets in the toast just stay empty.
        QTest::newRow("no summary") << QByteArray(R"({"data":{"coupons":[{"code":"Q1"}]}})") << 200 << "已发券 Q1（）";
        QTest::newRow("refused") << QByteArray(R"({"error":{"code":"x","message":"方案已停用"}})") << 400 << "发放失败: 方案已停用";
    }
    void issueAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, toast);
        rig->server().on("POST", QStringLiteral("/coupons"), FakeResponse::raw(answer, status, "application/json"));
        open(demoCard());
        QTRY_COMPARE(radios().size(), 2);
        QTest::mouseClick(radios().at(0), Qt::LeftButton, {}, QPoint(5, 5));
        rig->press(QStringLiteral("couponSubmit"));
        QTRY_COMPARE(rig->toasts.value(0), toast);
        // The loading overlay must be gone after a success and after a failure alike.
        QVERIFY(!rig->print->overlay().isLoadingShown());
        // The expected toast divides the rows: the one that starts with 已发券 closes the dialog, the
        // others go on to the checks below.
        if (toast.startsWith(QStringLiteral("已发券"))) {
            QTRY_VERIFY(rig->result.has_value());
            return;
        }
        // After a failure the dialog stays open with the plan still chosen and the button enabled
        // again, so the user can retry without starting over.
        QVERIFY(rig->dialog() && !rig->result);
        QVERIFY(radios().at(0)->isChecked());
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("couponSubmit"))->isEnabled());
    }

    // Closed while the plans are on their way: the late answer changes nothing.
    void closedWhileLoading()
    {
        // The delay lets the press on close come before the plans arrive; with the immediate
        // answer from init the order would be open to chance.
        rig->server().on("GET", QStringLiteral("/coupons/plans"), FakeResponse::data(plans()).after(300));
        open(demoCard());
        rig->press(QStringLiteral("cardDialogClose"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(!*rig->result);
        // Waits until the answer has gone out, since checking earlier would prove nothing about a
        // late one.
        QTRY_COMPARE(rig->server().answered(QStringLiteral("/coupons/plans")), 1);
        QVERIFY(rig->server().sentinel()); // the late answer has reached the till
        QVERIFY(rig->toasts.isEmpty());
        QCOMPARE(rig->print->overlay().dialogCount(), 0);
    }
};

QTEST_MAIN(TestCouponIssue)
#include "test_coupon_issue.moc"
