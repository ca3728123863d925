// Pictures of the intake tab for review: a member card with a cart of six lines, in standard and
// large print, and an organisation's card with its account.
#include "tab_rig.h"

#include "intake_tab/card_panel.h"
#include "intake_tab/intake_work_area.h"
#include "intake_tab/order_line_table.h"
#include "testkit/screenshots.h"

#include <QTest>

// Puts the intake tab of a TabRig into a chosen state and saves a picture of its window for people
// to look at. The checks before a picture confirm that the state has been reached; no pixels are
// compared. Both tests build their own rig, so no card or cart passes between them.
class IntakeTabScreenshots : public QObject {
    Q_OBJECT

private slots:
    void memberCardWithSixLines()
    {
        TabRig rig;
        rig.selectCardWithLines(sixLines());
        QCOMPARE(rig.tab->workArea()->table()->rowCount(), 6);
        saveScreenshot(rig.f->window.get(), QStringLiteral("intake_tab_member_cart.png"), 40);
        rig.elder.setValue(true);
        QVERIFY(rig.tab->cardPanel()->isLargePrint());
        saveScreenshot(rig.f->window.get(), QStringLiteral("intake_tab_member_cart_large.png"), 40);
    }

    void organisationCard()
    {
        TabRig rig;
        Json card = orgCard();
        card["client"] = {{"name", "蓝天物业"}, {"phone", "02088880000"}};
        // The replies have to be registered before the search that asks for them.
        rig.f->server.on("GET", QStringLiteral("/cards"), FakeResponse::data({{"cards", Json::array({card})}}));
        Json context = orgContextReply();
        context["context"]["card_phone"] = "02088880000";
        context["context"]["org_phone"] = "02088880000";
        context["context"]["quota_amount"] = 2000;
        context["context"]["quota_used"] = 350;
        rig.f->server.on("GET", QStringLiteral("/org-card-context"), FakeResponse::data(context));
        rig.search(QStringLiteral("G0009"));
        // The replies may take a while, so the check is retried, with the panel pointer tested
        // first because it may still be null.
        QTRY_VERIFY(rig.tab->cardPanel() && rig.tab->cardPanel()->values().groupCard);
        saveScreenshot(rig.f->window.get(), QStringLiteral("intake_tab_group_card.png"), 20);
    }
};

QTEST_MAIN(IntakeTabScreenshots)
#include "test_intake_tab_screenshots.moc"
