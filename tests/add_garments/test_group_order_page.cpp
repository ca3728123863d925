// "团单收衣" driven by clicks and typing: the search, taps on garments, the selection's steps and
// the lines it hands back, or nothing.
#include "add_garments/group_order_intake_page.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Three shapes of input: text id and numeric price, numeric id 2 with the price as text, and a
// garment with neither an id nor a readable price. The tests expect the second to come back as id
// "2" at 45.5 and the third to cost 0.
Json garments()
{
    return Json::array({{{"id", "g1"}, {"name", "工装衬衫"}, {"price", 30}, {"unit", "件"}, {"style", "上衣"},
                         {"stuff", "衬衫"}, {"code", "WS01"}, {"pccode", "PC-01"}},
                        {{"id", 2}, {"name", "Winter Coat"}, {"price", "45.5"}, {"unit", "件"}, {"code", "wc02"}},
                        {{"name", "无编号"}, {"price", "not a number"}}});
}

QString dump(const Json &json)
{
    return QString::fromStdString(json.dump());
}

} // namespace

class GroupOrderPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // The outer optional tells whether the page has finished, the inner one whether it handed back
    // lines. A cancelled page therefore leaves an outer value that holds nullopt.
    std::optional<std::optional<CartLines>> m_outcome;
    // Becomes null by itself when the page is deleted, so cleanup can delete it whether or not the
    // page is still there.
    QPointer<GroupOrderIntakePage> m_page;

    QCoro::Task<> run(Json products, QSet<QString> ids)
    {
        auto opened = GroupOrderIntakePage::open(m_window.get(), Json{{"organization_name", "蓝天物业"}},
                                                 std::move(products), std::move(ids), false);
        m_outcome = co_await opened;
    }

    // The old outcome is cleared first, or a later wait could succeed on the result of an earlier
    // page. The task from run is dropped: it runs at once up to its co_await, by which time the
    // page can be found under the window, and later fills m_outcome.
    GroupOrderIntakePage *open(Json products, QSet<QString> ids = {})
    {
        m_outcome.reset();
        run(std::move(products), std::move(ids));
        m_page = m_window->findChild<GroupOrderIntakePage *>();
        return m_page;
    }

    // A failed QVERIFY leaves this helper but not the calling test.
    void tapRow(int position)
    {
        QWidget *row = m_page->garmentRow(position);
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        // Clicks sent directly do not return to the event loop, where deleteLater takes effect.
        // Flushing the deletions here keeps replaced widgets from being found by the next lookup.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void press(int entry, const char *which)
    {
        QPushButton *button = m_page->entryButton(entry, QString::fromLatin1(which));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void init()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1024, 768);
        Overlay::install(m_window.get());
        m_window->show();
    }
    void cleanup()
    {
        // The page goes before the window that holds it; deleting a null pointer does nothing when
        // the page is already gone.
        delete m_page.data();
        m_window.reset();
    }

    void pickingAndReturningLines()
    {
        // The set names the cart's garments by text id, and "2" has to match the coat, whose id is
        // the number 2.
        GroupOrderIntakePage *page = open(garments(), {QStringLiteral("2")});
        QCOMPARE(page->leftHeading(), QStringLiteral("团单固定价衣物（3）"));
        QCOMPARE(page->rightEmptyText(), QStringLiteral("点击左侧衣物加入清单"));
        QVERIFY(!page->confirmButton()->isEnabled());
        QCOMPARE(page->garmentStatus(0), QStringLiteral("团单价"));
        QCOMPARE(page->garmentStatus(1), QStringLiteral("清单中已有 点此再加"));

        // The search ignores case in the name, code and pccode; blanks only show all.
        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("WINTER"));
        // shownGarments gives indices into the full list, not positions on screen: the coat stays
        // 1 although it is the sole match.
        QCOMPARE(page->shownGarments(), (std::vector<int>{1}));
        page->searchField()->lineEdit()->clear();
        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("pc-0"));
        QCOMPARE(page->shownGarments(), (std::vector<int>{0}));
        page->searchField()->lineEdit()->clear();
        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("zz"));
        QCOMPARE(page->leftEmptyText(), QStringLiteral("无匹配衣物"));
        QCOMPARE(page->leftHeading(), QStringLiteral("团单固定价衣物（0）"));
        page->searchField()->lineEdit()->clear();
        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("   "));
        QCOMPARE(int(page->shownGarments().size()), 3);

        // Three taps on one garment make one entry of three; one on the coat in the cart.
        tapRow(0);
        tapRow(0);
        tapRow(0);
        tapRow(1);
        // Three taps and one tap give two entries with 3 + 1 = 4 pieces, and the first entry's
        // subtotal is 3 x 30 = 90.
        QCOMPARE(int(page->selection().entries().size()), 2);
        QCOMPARE(page->garmentStatus(0), QStringLiteral("已在清单"));
        QCOMPARE(page->garmentStatus(1), QStringLiteral("已在清单"));
        QCOMPARE(page->rightHeading(), QStringLiteral("已选清单（4 件）"));
        QCOMPARE(page->entrySubtotal(0), QStringLiteral("小计 ") + formatMoney(90));
        press(0, "minus");
        QCOMPARE(page->selection().entries()[0].quantity, 2);
        // A garment without an id never merges and is priced 0.
        tapRow(2);
        tapRow(2);
        // The two taps append entries 2 and 3 behind the existing pair. They are taken out from
        // the back, so index 2 still means the same entry after entry 3 has gone.
        QCOMPARE(int(page->selection().entries().size()), 4);
        QCOMPARE(page->garmentStatus(2), QStringLiteral("团单价"));
        press(3, "minus"); // quantity 1: the entry goes
        press(2, "remove");
        QCOMPARE(int(page->selection().entries().size()), 2);
        // Two shirts and one coat remain: 2 x 30 + 45.5 = 105.5 for three pieces.
        QCOMPARE(page->totalText(), QStringLiteral("合计（3 件）\n") + formatMoney(105.5));

        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(m_outcome.has_value());
        const std::optional<CartLines> lines = *m_outcome;
        QVERIFY(lines);
        QCOMPARE(int(lines->size()), 2);
        // Comparing the serialised text also pins the number types: 30 and 30.0 are equal as JSON
        // values but print differently, so quantity must stay an integer and the amounts must stay
        // floating point.
        QCOMPARE(dump((*lines)[0]), dump(Json::parse(R"({"id":"g1","name":"工装衬衫","is_adv_wash":false,
            "base_price":30.0,"adjust_price":0.0,"price":30.0,"unit":"件","priceType":"团单价","is_free_times":false,
            "is_fixed_price":true,"quantity":2,"color":"","details":"","parts":"","effects":"","tagAmount":60.0,
            "discount":0.0,"actualAmount":60.0,"surcharges":[],"remark":""})")));
        QCOMPARE((*lines)[1]["id"], Json("2"));
        QCOMPARE((*lines)[1]["tagAmount"], Json(45.5));
        QCOMPARE((*lines)[1]["actualAmount"], Json(45.5));
    }

    void anOrganisationWithoutGarments()
    {
        GroupOrderIntakePage *page = open(Json::array());
        QCOMPARE(page->leftHeading(), QStringLiteral("团单固定价衣物（0）"));
        QCOMPARE(page->leftEmptyText(), QStringLiteral("该组织暂无固定价衣物"));
        QVERIFY(!page->confirmButton()->isEnabled());
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(m_outcome.has_value());
        QCOMPARE(*m_outcome, std::nullopt);
    }

    void cancellingAfterChoosingReturnsNothing()
    {
        GroupOrderIntakePage *page = open(garments());
        tapRow(0);
        // One tap and one plus make the quantity 2, so there is a real selection for the cancel to
        // throw away.
        press(0, "plus");
        QCOMPARE(page->selection().totalQuantity(), 2);
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(m_outcome.has_value());
        QCOMPARE(*m_outcome, std::nullopt);
    }
};

QTEST_MAIN(GroupOrderPageTest)
#include "test_group_order_page.moc"
