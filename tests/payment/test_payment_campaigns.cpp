// Coupons and campaigns on the payment page over the fake server: the automatic coupon and the
// coupon list, the campaign section with eligible and refused campaigns, and the rule that an
// order uses a campaign or a promo code, down to the payment request.
#include "payment_rig.h"
#include "promo_test_tools.h"

#include "campaigns/campaign_eligibility_provider.h"
#include "core/clock.h"
#include "core/data_version.h"
#include "payment/campaign_section.h"
#include "payment/order_payment_page.h"
#include "payment/payment_promotions.h"
#include "server/current_shop_provider.h"
#include "ui/money_format.h"

#include "tests/testkit/screenshots.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTest>

using namespace payment_test;

namespace {

// Opens the order payment page against canned server answers and checks that a coupon or promo
// code and a campaign never both hold, by reading widgets, page state, recorded requests and the
// payment body. Every slot gets a fresh rig, routes and campaign provider from init(), adjusts the
// answers, then opens the page through openPage(). The campaign route reads campaignList and
// campaignDelayMs at request time, so a slot can change them between fetches and provoke a reload
// by bumping the campaign refresh tick. Answers arrive asynchronously, so the first check after a
// request waits with a QTRY_ macro and plain comparisons follow it.
const Json kLines = Json::parse(R"([{"id": "L1", "product_name": "大衣", "quantity": 1}])");

// The delta is what the campaign adds to the payable amount, so it is negative or zero and the
// discount is its opposite: -20 gives a discount of 20 and turns an order of 100 into 80.
Json campaign(const char *id, const char *name, bool eligible, double delta, bool selected)
{
    return Json{{"campaign_id", id}, {"name", name}, {"eligible", eligible}, {"discount", -delta},
                {"payable_delta", delta}, {"selected", selected}};
}

// 满100减20 (the server's pick), 周三八折 with the card-path hint, and two that do not apply.
Json offeredCampaigns()
{
    Json full = campaign("CP1", "满100减20", true, -20, true);
    full["rule_label"] = "满100减20";
    full["explanation"] = "订单满100元立减20元，与会员卡折扣不叠加";
    Json wednesday = campaign("CP2", "周三八折", true, -15, false);
    wednesday["rule_label"] = "8折";
    // These two fields feed the card hint: its 25 is larger than this campaign's own discount of
    // 15, and the hint text quotes both amounts.
    wednesday["card_path_better"] = true;
    wednesday["card_path_discount"] = 25;
    // Carries a code and a readable text for the refusal; the dropdown is expected to show the
    // text.
    Json newClient = campaign("CP3", "新客立减", false, 0, false);
    newClient["reason"] = "not_new_client";
    newClient["reason_text"] = "仅限新客户";
    // Has a reason but no reason_text, so the dropdown has to fall back to the reason itself.
    Json night = campaign("CP4", "夜间特惠", false, 0, false);
    night["reason"] = "不在活动时间";
    return Json::array({full, wednesday, newClient, night});
}

// Texts of the dropdown's entries with their value and whether they can be chosen.
QStringList entries(QComboBox *box)
{
    QStringList out;
    // The enabled flag of an entry is read from the item model, as QComboBox has no getter for it.
    // With a model of another class the cast gives null and no entry is marked as disabled.
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    for (int i = 0; i < box->count(); ++i) {
        QString line = box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString();
        // itemData(i) above reads Qt::UserRole, the value; the role after it holds the second
        // line. Entries without one return an invalid variant and get no slash, so a refused
        // campaign reads "新客立减=CP3/仅限新客户 (disabled)" and a plain one ends at its value.
        const QVariant second = box->itemData(i, Qt::UserRole + 1);
        if (second.isValid())
            line += QLatin1Char('/') + second.toString();
        if (model && !(model->item(i)->flags() & Qt::ItemIsEnabled))
            line += QStringLiteral(" (disabled)");
        out << line;
    }
    return out;
}

} // namespace

// The members depend on each other through raw pointers and references: coupons works on the rig's
// server, campaigns on the rig's client and shop and on versions, and the page's environment on
// campaigns. A new member with such a link needs its place in both init() and cleanup().
class PaymentCampaignsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PaymentRig> rig;
    std::unique_ptr<CouponRoutes> coupons;
    std::unique_ptr<DataVersionProvider> versions;
    std::unique_ptr<CampaignEligibilityProvider> campaigns;
    ManualTicks ticks;
    Json campaignList[2];            // the answer for coupon_selected "0" and "1"
    // Milliseconds by which each campaign answer is held back, read anew for every request.
    int campaignDelayMs = 0;

    // Holds the requests for both values of coupon_selected in the order they came, so last()
    // tells which list the page asked for most recently.
    QList<RecordedRequest> campaignFetches() { return rig->server().requestsTo(QStringLiteral("/campaigns/eligible")); }

    // The order "O1" of 100 with a balance of 200, card "K1" and, unless told otherwise, client "C9".
    OrderPaymentDialog *openPage(bool withCardAndClient = true)
    {
        // The served order repeats the 100 and 200 of the inputs below, so loading the detail does
        // not shift the amounts the tests compare.
        Json detail{{"total_amount_paid", 100}, {"balance", 200}, {"order_lines", kLines}};
        // The client here and the card below go together: without both, the page sends no
        // auto-select request, which keeps coupons out of the tests that are about campaigns
        // alone.
        if (withCardAndClient)
            detail["client_id"] = "C9";
        rig->serveOrder(detail);
        OrderPaymentInputs in = PaymentRig::inputs(100, 200);
        if (withCardAndClient)
            in.cardId = QStringLiteral("K1");
        return rig->open(in);
    }

    void answerAutoSelect(const Json &answer, int delayMs = 0)
    {
        // Registering the route again replaces the empty answer from init(). Call it before
        // openPage(), because the page asks for its coupon on opening.
        rig->server().on("POST", QStringLiteral("/coupons/auto-select"), FakeResponse::data(answer).after(delayMs));
    }

    static QComboBox *campaignBox(QWidget *page) { return page->findChild<QComboBox *>(QStringLiteral("campaignDropdown")); }
    static QComboBox *couponBox(QWidget *page) { return page->findChild<QComboBox *>(QStringLiteral("couponDropdown")); }
    // Uses isVisibleTo() so that the answer depends on the widget and its parents up to the page,
    // not on whether the window is on screen. A widget that does not exist counts as not shown.
    static bool sectionShown(QWidget *page, const char *name)
    {
        auto *w = page->findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisibleTo(page);
    }
    // Acts like a cashier picking an entry. setCurrentIndex() alone does not emit activated(),
    // which Qt reserves for user choices, so the signal is sent by hand. A value that is not in
    // the list is reported as a failure before anything changes.
    static void choose(QComboBox *box, const QString &value)
    {
        const int index = box->findData(value);
        QVERIFY2(index >= 0, qPrintable(value));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

private slots:
    // QTest runs this before every slot and every data row, so no answer, delay or recorded
    // request carries over from the previous one.
    void init()
    {
        rig = std::make_unique<PaymentRig>();
        coupons = std::make_unique<CouponRoutes>(rig->server());
        versions = std::make_unique<DataVersionProvider>();
        // The provider gets the client through a callback that captures this plain pointer, so it
        // can fetch only while the rig exists.
        ApiClient *api = &rig->api();
        campaigns = std::make_unique<CampaignEligibilityProvider>([api] { return api; }, &rig->shop(), versions.get());
        campaignList[0] = offeredCampaigns();
        // By default no campaign goes with a coupon; tests that need the section to stay beside a
        // code fill this list themselves.
        campaignList[1] = Json::array();
        campaignDelayMs = 0;
        rig->server().on("GET", QStringLiteral("/campaigns/eligible"), [this](const RecordedRequest &r) {
            // Only the exact value "1" selects the second list; "0" and a missing parameter both
            // get the first.
            const bool withCoupon = r.queryValue(QStringLiteral("coupon_selected")) == QLatin1String("1");
            return FakeResponse::data(campaignList[withCoupon ? 1 : 0]).after(campaignDelayMs);
        });
        // No options and a null best coupon: unless a test says otherwise, the coupon list stays
        // out of the page.
        answerAutoSelect(Json{{"options", Json::array()}, {"best", nullptr}});
        ticks = ManualTicks();
        // Has to be set before openPage(), since it puts the hand-driven ticker and the campaign
        // provider into the page's environment.
        rig->configureEnv = [this](OrderPaymentEnv &env) {
            env.reserveTicker = ticks.factory();
            env.campaigns = campaigns.get();
        };
    }
    // The order matters: the coupon routes refer to the rig's server and go first, the rig goes
    // before the provider whose pointer its page was given, and versions goes last because the
    // provider points to it.
    void cleanup()
    {
        coupons.reset();
        rig.reset();
        campaigns.reset();
        versions.reset();
    }

    void autoSelectedCouponIsFilledInAndChecked()
    {
        // A selected campaign would keep the best coupon out of the field, so this list offers one
        // without selecting it.
        campaignList[0] = Json::array({campaign("CP2", "周三八折", true, -15, false)}); // none selected
        // The second option has an empty name and summary and no discount, so its entry shrinks to
        // the bare code, while the first one joins name, summary and amount.
        answerAutoSelect(Json::parse(R"({"options": [
            {"code": "SAVE10", "name": "满减券10元", "summary": "全场通用", "discount_amount": 10},
            {"code": "VIP20", "name": "", "summary": "", "discount_amount": 0}],
            "best": {"code": "SAVE10"}})"));
        coupons->pass(QStringLiteral("SAVE10"), 90, 10);
        auto *page = openPage();
        QVERIFY(page);
        // Nothing has been clicked so far: the one check comes from the page filling in the best
        // coupon by itself.
        QTRY_COMPARE(coupons->checksSent().size(), 1);
        QTRY_VERIFY(page->state().promoValid);
        const auto selects = rig->server().requestsTo(QStringLiteral("/coupons/auto-select"));
        QCOMPARE(selects.size(), 1);
        compareKeys(selects.first().json(), Json{{"order_id", "O1"}, {"card_id", "K1"}, {"client_id", "C9"}});
        QCOMPARE(promoEdit(page)->text(), QStringLiteral("SAVE10"));
        QCOMPARE(*page->state().bestCouponCode, QStringLiteral("SAVE10"));
        // The order of 100 less the coupon's 10.
        QCOMPARE(page->state().payableAmount(), 90.0);
        QVERIFY(sectionShown(page, "couponSection"));
        QVERIFY(!sectionShown(page, "couponLoading"));
        QComboBox *box = couponBox(page);
        QCOMPARE(entries(box), (QStringList{QStringLiteral("不使用优惠券=__none__"),
                                            QStringLiteral("满减券10元 · 全场通用 · 优惠 ¥10.00=SAVE10"),
                                            QStringLiteral("VIP20=VIP20")}));
        QCOMPARE(box->currentData().toString(), QStringLiteral("SAVE10"));
        QVERIFY(box->isEnabled());
        // The best coupon's reservation says where it came from.
        QTest::mouseClick(buttonNamed(page, "promoConfirmButton"), Qt::LeftButton);
        QTRY_COMPARE(coupons->reservesSent().size(), 1);
        // A missing key would give the empty default and fail the comparison instead of throwing.
        QCOMPARE(coupons->reservesSent().first().json().value("source", std::string()), std::string("auto"));
        // The checked coupon asks for the campaigns that go with a coupon.
        QTRY_VERIFY(!campaignFetches().isEmpty() && campaignFetches().last().queryValue("coupon_selected") == "1");
        QCOMPARE(campaignFetches().last().queryValue(QStringLiteral("order_id")), QStringLiteral("O1"));
    }

    void noCardAndNoClientNoAutoSelection()
    {
        auto *page = openPage(false);
        QVERIFY(page);
        // That a request was not sent cannot be waited for. The campaign fetch and the sentinel
        // come first, so an auto-select request would have been recorded by the time the count is
        // taken.
        QTRY_VERIFY(!campaignFetches().isEmpty());
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/auto-select")), 0);
        QVERIFY(!sectionShown(page, "couponSection"));
        QVERIFY(!sectionShown(page, "couponLoading"));
    }

    void failedAutoSelectionOnlyLogs()
    {
        rig->server().on("POST", QStringLiteral("/coupons/auto-select"),
                         FakeResponse::error(500, QStringLiteral("SERVER"), QStringLiteral("服务繁忙")));
        auto *page = openPage();
        QVERIFY(page);
        // The log line is the only trace of the failure, so it serves as the signal that the
        // answer was handled; the checks below then show that the page and the toasts stay quiet.
        QTRY_VERIFY(std::any_of(rig->log.begin(), rig->log.end(),
                                [](const QString &line) { return line.startsWith(QLatin1String("0xCD1: auto-select error: ")); }));
        QVERIFY(!page->state().loadingCoupons);
        QVERIFY(!sectionShown(page, "couponSection"));
        QVERIFY(!sectionShown(page, "couponLoading"));
        QCOMPARE(rig->toasts, QStringList());
    }

    void selectedCampaignKeepsTheBestCouponOut()
    {
        // The campaigns arrive first; with a coupon the server picks no campaign.
        answerAutoSelect(Json::parse(R"({"options": [{"code": "SAVE10", "name": "满减券10元"}], "best": {"code": "SAVE10"}})"),
                         300);
        campaignList[1] = offeredCampaigns();
        // Once a coupon is checked the page fetches this second list. If CP1 were still selected
        // in it, the reload would bring the campaign back against the coupon just chosen.
        campaignList[1][0]["selected"] = false;
        auto *page = openPage();
        QVERIFY(page);
        // Waits for the campaign before the coupon section, which follows the 300 ms delay, so the
        // coupon arrives when CP1 is already in force.
        QTRY_VERIFY(page->state().effectiveCampaign().has_value());
        QTRY_VERIFY(sectionShown(page, "couponSection"));
        // The best coupon is listed but neither filled in nor checked, unlike in the test where no
        // campaign is selected.
        QCOMPARE(coupons->checksSent().size(), 0);
        QCOMPARE(promoEdit(page)->text(), QString());
        QComboBox *box = couponBox(page);
        QCOMPARE(box->currentData().toString(), QStringLiteral("__none__"));
        QVERIFY(!box->isEnabled());
        // 100 less the 20 of CP1; the coupon's discount must not be taken on top.
        QCOMPARE(page->state().payableAmount(), 80.0);
        QVERIFY(!promoEdit(page)->isEnabled());
        QVERIFY(!buttonNamed(page, "promoCheckButton")->isEnabled());
        QCOMPARE(shownText(page, "promoLockText"),
                 QStringLiteral("本单已使用活动「满100减20」：活动与优惠码同单二选一，优惠码已锁定。要改用券，请先在上面的活动里选「不使用活动」。"));

        // "不使用活动", then the coupon from the list: filled in, checked, and the campaigns lock.
        choose(campaignBox(page), QStringLiteral("__none__"));
        QVERIFY(box->isEnabled());
        QCOMPARE(page->state().payableAmount(), 100.0);
        // The answer is registered before the choice, because choosing a coupon sends its check
        // without a further click.
        coupons->pass(QStringLiteral("SAVE10"), 90, 10);
        choose(box, QStringLiteral("SAVE10"));
        QTRY_VERIFY(page->state().promoValid);
        QCOMPARE(promoEdit(page)->text(), QStringLiteral("SAVE10"));
        // The check changes coupon_selected to 1, which makes the page fetch the other list; the
        // lock text is read only after that.
        QTRY_COMPARE(campaignFetches().last().queryValue(QStringLiteral("coupon_selected")), QStringLiteral("1"));
        QTRY_COMPARE(shownText(page, "campaignLockText"),
                     QStringLiteral("已输入优惠码「SAVE10」：活动与优惠码同单二选一，活动已锁定（要改成用活动请先清空优惠码）"));
        QCOMPARE(campaignBox(page)->currentData().toString(), QStringLiteral("__none__"));
        QVERIFY(!campaignBox(page)->isEnabled());
        QCOMPARE(page->state().payableAmount(), 90.0);

        // "不使用优惠券" empties the field and the check goes with it; the campaigns are free again.
        choose(box, QStringLiteral("__none__"));
        // No waiting here: clearing the field, dropping the check and freeing the campaigns happen
        // within the choice itself.
        QCOMPARE(promoEdit(page)->text(), QString());
        QVERIFY(!page->state().promoValid && !page->state().checkedPromo);
        QVERIFY(campaignBox(page)->isEnabled());
        QCOMPARE(shownText(page, "campaignLockText"), QString());
        // A code typed by hand that no coupon carries leaves the list on its hint.
        typePromo(page, QStringLiteral("XYZ"));
        // An index of -1 means no entry is current, and only then does a combo box show its
        // placeholder text.
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(box->placeholderText(), QStringLiteral("自动匹配最优券"));
    }

    // The entries' second line is 85 % of the first, in the unit the style sheet set: pixels
    // here, where a point size of -1 once became -0.85 and a warning at every entry drawn.
    void secondLineOfAnEntry_data()
    {
        QTest::addColumn<bool>("pixels");
        // Runs the test once per unit, since a QFont holds its size either in pixels or in points
        // and reports -1 for the other.
        QTest::newRow("pixel font") << true;
        QTest::newRow("point font") << false;
    }
    void secondLineOfAnEntry()
    {
        QFETCH(bool, pixels);
        // Any warning from QFont during this test counts as a failure, so a size computed from the
        // -1 is caught even where the result looks right.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QFont::")));
        QFont big;
        if (pixels)
            big.setPixelSize(20);
        else
            big.setPointSizeF(20);
        const QFont small = TwoLineItemDelegate::secondLineFont(big);
        // 85 % of 20 is 17 in either unit; the size has to be read in the unit it was set in.
        QCOMPARE(pixels ? small.pixelSize() : small.pointSizeF(), 17.0);
        QStandardItemModel model;
        auto *item = new QStandardItem(QStringLiteral("新客立减"));
        item->setData(QStringLiteral("仅限新客户"), TwoLineItemDelegate::kSecondLineRole);
        model.appendRow(item);
        TwoLineItemDelegate delegate;
        QStyleOptionViewItem option;
        option.font = big;
        // The height is the two lines in their own fonts plus 6 pixels, so an entry with a second
        // line never gets the height of a single one.
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).height(),
                 QFontMetrics(big).height() + QFontMetrics(small).height() + 6);
    }

    void campaignSectionOffersAndRefuses()
    {
        // Set before the page opens so that it also covers the painting of the popup further down.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QFont::setPointSizeF")));
        auto *page = openPage(false);
        QVERIFY(page);
        QTRY_VERIFY(sectionShown(page, "campaignDropdown"));
        const auto fetch = campaignFetches().first();
        QCOMPARE(fetch.queryValue(QStringLiteral("order_id")), QStringLiteral("O1"));
        QCOMPARE(fetch.queryValue(QStringLiteral("coupon_selected")), QStringLiteral("0"));
        QComboBox *box = campaignBox(page);
        QCOMPARE(entries(box), (QStringList{QStringLiteral("不使用活动=__none__"),
                                            QStringLiteral("满100减20 · 满100减20 · 优惠 ¥20.00=CP1"),
                                            QStringLiteral("周三八折 · 8折 · 优惠 ¥15.00=CP2"),
                                            QStringLiteral("新客立减=CP3/仅限新客户 (disabled)"),
                                            QStringLiteral("夜间特惠=CP4/不在活动时间 (disabled)")}));
        // The open list draws the refused entries with their reason below.
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        const QAbstractItemModel *listed = box->view()->model();
        // Row 3 is CP3 with its reason on a second line, row 0 is the single-line "不使用活动", so the
        // delegate must give row 3 more height.
        QVERIFY(box->view()->visualRect(listed->index(3, 0)).height() > box->view()->visualRect(listed->index(0, 0)).height());
        box->hidePopup();
        // CP1 is current without any choice because the server marked it as selected.
        QCOMPARE(box->currentData().toString(), QStringLiteral("CP1"));
        QCOMPARE(shownText(page, "campaignExplanation"), QStringLiteral("订单满100元立减20元，与会员卡折扣不叠加"));
        QCOMPARE(shownText(page, "campaignCardPathHint"), QString());
        QCOMPARE(page->state().payableAmount(), 80.0);
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/auto-select")), 0);

        choose(box, QStringLiteral("CP2"));
        // The amounts do not add up: CP2 replaces CP1, so 100 less 15 is due and not 100 less 35.
        QCOMPARE(page->state().payableAmount(), 85.0);
        // CP2 carries no explanation, so the text of CP1 has to disappear with it.
        QCOMPARE(shownText(page, "campaignExplanation"), QString());
        QCOMPARE(shownText(page, "campaignCardPathHint"),
                 QStringLiteral("纯卡折扣更划算：卡折扣 ¥25.00 > 活动 ¥15.00（仅提示，不改选择）"));
        QCOMPARE(box->currentData().toString(), QStringLiteral("CP2"));

        // The hand-chosen campaign no longer applies after a reload: nothing takes its place.
        Json reloaded = offeredCampaigns();
        // Only the eligibility changes; payable_delta is still -15. The 100 expected below
        // therefore shows that a refused campaign's delta is not applied.
        reloaded[1]["eligible"] = false;
        reloaded[1]["reason_text"] = "今日非周三";
        campaignList[0] = reloaded;
        // The key names the campaign data of shop S1. Bumping it makes the provider fetch again
        // while the page stays open.
        versions->bumpRefreshTick(scopeKey(QStringLiteral("campaign"), QStringLiteral("S1")));
        QTRY_COMPARE(campaignFetches().size(), 2);
        QTRY_VERIFY(!page->state().effectiveCampaign());
        QCOMPARE(page->state().payableAmount(), 100.0);
        // The dropdown keeps pointing at the cashier's choice, now disabled, although no campaign
        // is in effect. CP1 is still marked as selected by the server and must not step in.
        QCOMPARE(box->currentData().toString(), QStringLiteral("CP2"));
        QVERIFY(entries(box).contains(QStringLiteral("周三八折=CP2/今日非周三 (disabled)")));

        // Paying without a campaign sends neither key.
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->payCount(), 1);
        QVERIFY(!rig->lastPayBody().contains("campaign_id"));
        QVERIFY(!rig->lastPayBody().contains("promo_code"));
    }

    void onlyRefusedCampaignsShowNoneChosen()
    {
        Json refused = offeredCampaigns();
        // Erasing index 0 twice removes CP1 and CP2, as CP2 moves to the front after the first
        // call. CP3 and CP4, both refused, remain.
        refused.erase(0);
        refused.erase(0);
        campaignList[0] = refused;
        auto *page = openPage(false);
        QVERIFY(page);
        QTRY_VERIFY(sectionShown(page, "campaignDropdown"));
        QCOMPARE(campaignBox(page)->currentData().toString(), QStringLiteral("__none__"));
        // The entry for no campaign and the two refused ones.
        QCOMPARE(campaignBox(page)->count(), 3);
        QVERIFY(!page->state().selectedCampaign());
    }

    void emptyOrFailedListLeavesNoSection()
    {
        campaignList[0] = Json::array();
        // Long enough for the loading row to be seen before the empty answer removes the section.
        campaignDelayMs = 800;
        auto *page = openPage(false);
        QVERIFY(page);
        QTRY_VERIFY(sectionShown(page, "campaignLoading"));
        QCOMPARE(labelText(page, "campaignLoadingText"), QStringLiteral("试算活动中..."));
        QTRY_VERIFY(!sectionShown(page, "campaignSection"));
        // The provider's key is the order and the coupon_selected value. An empty answer still
        // counts as a list, which tells it apart from one that has not arrived.
        QVERIFY(campaigns->entry(QStringLiteral("O1|0"))->hasList());

        // Replaces the whole route, so neither campaignList nor the delay plays a part in the
        // answers from here on.
        rig->server().on("GET", QStringLiteral("/campaigns/eligible"),
                         FakeResponse::error(500, QStringLiteral("SERVER"), QStringLiteral("服务繁忙")));
        versions->bumpRefreshTick(scopeKey(QStringLiteral("campaign"), QStringLiteral("S1")));
        QTRY_VERIFY(campaigns->entry(QStringLiteral("O1|0"))->error().has_value());
        QVERIFY(!sectionShown(page, "campaignSection"));
        QVERIFY(!page->state().effectiveCampaign());
    }

    // A refresh that fails leaves the campaign the cashier was shown, and its discount, in place.
    void failedRefreshKeepsTheOfferedCampaign()
    {
        auto *page = openPage(false);
        QVERIFY(page);
        QTRY_VERIFY(sectionShown(page, "campaignDropdown"));
        QCOMPARE(page->state().payableAmount(), 80.0);
        rig->server().on("GET", QStringLiteral("/campaigns/eligible"),
                         FakeResponse::error(500, QStringLiteral("SERVER"), QStringLiteral("服务繁忙")));
        versions->bumpRefreshTick(scopeKey(QStringLiteral("campaign"), QStringLiteral("S1")));
        // The error is recorded next to the kept list, so waiting for it proves that the refresh
        // has ended before the page is examined.
        QTRY_VERIFY(campaigns->entry(QStringLiteral("O1|0"))->error().has_value());
        QVERIFY(rig->server().sentinel()); // the page has had its turns after the change
        QVERIFY(sectionShown(page, "campaignDropdown"));
        QCOMPARE(campaignBox(page)->currentData().toString(), QStringLiteral("CP1"));
        QCOMPARE(page->state().effectiveCampaign()->campaignId, QStringLiteral("CP1"));
        QCOMPARE(page->state().payableAmount(), 80.0);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->payCount(), 1);
        // The campaign is kept down to the request: the payment still names CP1 after the failed
        // refresh.
        QCOMPARE(rig->lastPayBody().value("campaign_id", std::string()), std::string("CP1"));
    }

    // A hand choice empties a typed code; a list that arrives with a selected campaign while a
    // code is typed removes the code with a toast.
    void campaignWinsOverATypedCode()
    {
        // The list takes 700 ms and the check below 1400 ms. The code is therefore typed and being
        // checked when CP1 arrives as selected, and the check answers after the code is gone.
        campaignDelayMs = 700;
        auto *page = openPage(false);
        QVERIFY(page);
        coupons->pass(QStringLiteral("SAVE10"), 90, 10, 1400);
        typePromo(page, QStringLiteral("SAVE10"));
        QTest::mouseClick(buttonNamed(page, "promoCheckButton"), Qt::LeftButton);
        // The longer timeout leaves room for the delays set above.
        QTRY_VERIFY_WITH_TIMEOUT(campaigns->entry(QStringLiteral("O1|0"))->hasList(), 3000);
        QTRY_COMPARE(promoEdit(page)->text(), QString());
        QCOMPARE(rig->toasts.last(), QStringLiteral("活动与优惠码同单二选一：已优先使用活动「满100减20」"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->state().checkingPromo, 3000);
        // The check of the removed code answered late and was dropped.
        QVERIFY(!page->state().promoValid && !page->state().promoResult);
        QCOMPARE(page->state().payableAmount(), 80.0);
        QVERIFY(!rig->toasts.contains(QStringLiteral("优惠码可用，请确认后使用")));
        // Later reloads answer without delay; the handler reads this value at the next request.
        campaignDelayMs = 0;

        // With "不使用活动" chosen a typed code stays through a reload.
        choose(campaignBox(page), QStringLiteral("__none__"));
        typePromo(page, QStringLiteral("ABC"));
        QVERIFY(!campaignBox(page)->isEnabled());
        versions->bumpRefreshTick(scopeKey(QStringLiteral("campaign"), QStringLiteral("S1")));
        // Counts answers and not requests, because the code could still be removed while the
        // answer is on its way.
        QTRY_COMPARE(rig->server().answered(QStringLiteral("/campaigns/eligible")), 2);
        QVERIFY(rig->server().sentinel()); // the reload's answer has reached the page
        QCOMPARE(promoEdit(page)->text(), QStringLiteral("ABC"));

        // Choosing a campaign once the code is cleared by hand; a later typed code loses it.
        promoEdit(page)->clear();
        // Emptying the field is enough to unlock the campaigns; no reload takes place in between.
        QVERIFY(campaignBox(page)->isEnabled());
        choose(campaignBox(page), QStringLiteral("CP2"));
        QCOMPARE(page->state().payableAmount(), 85.0);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->payCount(), 1);
        QCOMPARE(rig->lastPayBody().value("campaign_id", std::string()), std::string("CP2"));
        QVERIFY(!rig->lastPayBody().contains("promo_code"));
    }

    void handChoiceEmptiesATypedCode()
    {
        // CP2 is offered but not selected, so the typed code survives the arrival of the list.
        campaignList[0] = Json::array({campaign("CP2", "周三八折", true, -15, false)});
        auto *page = openPage(false);
        QVERIFY(page);
        QTRY_VERIFY(sectionShown(page, "campaignDropdown"));
        typePromo(page, QStringLiteral("ABC"));
        QVERIFY(!campaignBox(page)->isEnabled());
        // A choice that lands while a code is in the field (filled in by the automatic coupon while
        // the list was open): the campaign wins.
        page->findChild<PaymentPromotions *>()->onCampaignChosen(QStringLiteral("CP2"));
        // The code gives way at once, and without the dropdown, which is locked at this moment and
        // could not deliver the choice.
        QCOMPARE(promoEdit(page)->text(), QString());
        QCOMPARE(page->state().effectiveCampaign()->campaignId, QStringLiteral("CP2"));
        QCOMPARE(page->state().supplementField()->text(), QStringLiteral("0.00"));
    }

    void staleListIsFetchedAgainOnTheNextOpening()
    {
        // The clock stands still unless the test moves it, so the age of the list is exactly what
        // the advanceMillis() calls add up to.
        ManualClock clock(1'700'000'000'000'000);
        ScopedClock scoped(clock);
        {
            auto *page = openPage(false);
            QVERIFY(page);
            QTRY_COMPARE(campaignFetches().size(), 1);
            page->closePage();
        }
        // The first page has to be gone before the next one opens, otherwise the second opening
        // would not be a new visit.
        QTRY_VERIFY(rig->pageClosed());
        // The limit is inclusive: at 120000 ms the list is still used, and one more millisecond
        // below, 120001 in all, causes the second fetch. Opening the page in between does not
        // renew the age.
        clock.advanceMillis(120'000);
        auto *again = openPage(false);
        QVERIFY(again);
        QTRY_VERIFY(sectionShown(again, "campaignDropdown")); // the kept list, at once
        QVERIFY(rig->server().sentinel());
        QCOMPARE(campaignFetches().size(), 1);
        again->closePage();
        QTRY_VERIFY(rig->pageClosed());

        clock.advanceMillis(1);
        auto *third = openPage(false);
        QVERIFY(third);
        QTRY_COMPARE(campaignFetches().size(), 2);
    }

    void screenshotPromoCountingDownWithCampaignOffered()
    {
        // The list that goes with a coupon offers the same campaigns with none selected, so the
        // section stays visible and locked beside the code.
        campaignList[1] = offeredCampaigns();
        for (Json &c : campaignList[1])
            c["selected"] = false;
        // Written straight into the check answers so that it can carry the unit counts and
        // category names.
        coupons->checks[QStringLiteral("SAVE10")] = FakeResponse::data(Json::parse(
            R"({"valid": true, "payable_amount": 90, "discount_amount": 10, "required_units": 1,
                "remaining_units": 9, "total_units": 10, "eligible_category_names": ["大衣", "衬衫"]})"));
        auto *page = openPage();
        QVERIFY(page);
        QTRY_VERIFY(sectionShown(page, "campaignDropdown"));
        // CP1 arrives selected and locks the promo field, so it has to be given up before a code
        // can be typed.
        choose(campaignBox(page), QStringLiteral("__none__")); // the cashier takes the code instead
        page->state().remarkField()->setText(QStringLiteral("袖口有污渍，请重点处理"));
        typePromo(page, QStringLiteral("SAVE10"));
        QTest::mouseClick(buttonNamed(page, "promoCheckButton"), Qt::LeftButton);
        QTRY_VERIFY(page->state().promoValid);
        QTest::mouseClick(buttonNamed(page, "promoConfirmButton"), Qt::LeftButton);
        QTRY_VERIFY(page->state().hasPromoReservation());
        // Twenty-three ticks fired by hand take the countdown from 120 to the 97 seconds checked
        // below, with no real time passing.
        ticks.fire(23);
        QTRY_VERIFY(sectionShown(page, "campaignDropdown"));
        QCOMPARE(shownText(page, "promoCountdown"), QStringLiteral("占用释放倒计时: 97s"));
        QVERIFY(!shownText(page, "campaignLockText").isEmpty());
        // A fixed size keeps the picture the same from run to run, whatever size the window had.
        rig->window().resize(1280, 860);
        saveScreenshot(&rig->window(), QStringLiteral("payment_page_promo_campaign.png"), 16);
    }
};

// Provides main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(PaymentCampaignsTest)
#include "test_payment_campaigns.moc"
