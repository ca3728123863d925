// The views of the intake tab over plain inputs: the card panel's values, layouts and copy
// actions, the line table in both modes, the totals band with its walk-in switch, the work
// area's buttons and the photo-upload banner.
#include "intake_tab/card_panel.h"
#include "intake_tab/fit_label.h"
#include "catalogue/picker_icons.h"
#include "intake_tab/intake_icons.h"
#include "intake_tab/intake_work_area.h"
#include "intake_tab/order_line_table.h"
#include "intake_tab/order_totals_panel.h"
#include "intake_tab/photo_upload_banner.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Feeds small JSON texts to the views of the intake tab and checks what a clerk would see or
// trigger: values, label texts, tool tips, clipboard, toasts and callbacks. Functions ending in
// _data fill a table, and Qt Test runs the function of the same name once per row. Around each run
// init() builds a fresh window with its overlay and cleanup() destroys it, while show() places the
// view under test in that window. The helpers here turn the compact texts of the tables into Json
// and row lists, so that one row of a table reads as one case.
Json parse(const char *text)
{
    // Null or empty text gives a null Json and does not reach the parser, which would reject it.
    // The tables use this for "no card" and "no organisation context".
    return text && *text ? Json::parse(text) : Json();
}

// Gathers the texts of the labels at any depth under root. QLabels come first and FitLabels after
// them, and hidden labels are included, so the list says nothing about screen order or visibility;
// callers should test it with contains().
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (FitLabel *label : root->findChildren<FitLabel *>())
        texts << label->text();
    return texts;
}

using Rows = QList<std::pair<QString, QString>>;

// Reads expected rows written as "label=value;label=value": "总件数=2 件;总额=80.00" becomes the pairs
// (总件数, 2 件) and (总额, 80.00). The first "=" splits a pair and later ones stay in the value, but a
// ";" can stand in neither part.
Rows rowsFrom(const QString &text)
{
    Rows rows;
    for (const QString &pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        rows.append({pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1)});
    return rows;
}

} // namespace

class IntakeViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Belongs to the window of the current run: init() sets it again each time and cleanup() does
    // not clear it, so use it only between the two.
    Overlay *m_overlay = nullptr;

    // Puts a widget into the test window, makes it visible and returns it with its own type. The
    // window becomes the parent and therefore the owner, so a test need not delete what it shows.
    template <typename T>
    T *show(T *widget)
    {
        // setParent() hides a widget, so show() has to come after it. The events are then
        // processed so that the layout has settled before a test clicks or takes a picture.
        widget->setParent(m_window.get());
        widget->resize(m_window->width(), widget->sizeHint().height() + 40);
        widget->show();
        QCoreApplication::processEvents();
        return widget;
    }

private slots:
    // Each card panel and order line built asks for its icons again: one pixmap per look, so that
    // the buttons' icons find their entries in Qt's pixmap cache again, and none of the pickers'.
    void intakeIconsAreKeptPerLook()
    {
        const QColor red(Qt::red);
        const QPixmap remove = intakeIcon(IntakeIcon::remove, 20, red);
        // Equal cache keys mean that both calls returned the same pixmap data, not just two
        // drawings that look alike.
        QCOMPARE(intakeIcon(IntakeIcon::remove, 20, red).cacheKey(), remove.cacheKey());
        // Here the pictures are compared and not the keys, because a QIcon may hand out a pixmap
        // of its own with another key.
        QCOMPARE(intakeIconSet(IntakeIcon::remove, 20, red).pixmap(20).toImage(), remove.toImage());
        // Size and colour are the same on both sides, so the key has to tell the two icon families
        // apart by something else.
        QVERIFY(intakeIcon(IntakeIcon::person, 20, red).cacheKey() != pickerIcon(PickerIcon::search, 20, red).cacheKey());
        QVERIFY(intakeIcon(IntakeIcon::add, 20, red).cacheKey() != remove.cacheKey());
    }

    // Runs before each test function and, for table-driven ones, before each row. The screen size
    // is fixed before a widget is built, so sizes that depend on it do not vary with the machine
    // running the tests.
    void init()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window.get());
        // The window has to be shown too, since a child is not visible while its parent is hidden.
        m_window->show();
    }
    // Also runs after a failed check, which leaves the test function early. Deleting the window
    // then deletes the views that the test had put into it.
    void cleanup()
    {
        m_window.reset();
    }

    // The text gives the tenths of the price still to pay: 0.85 is 8.5折, so 100 becomes 85. Rates
    // are held within 0 to 1, which turns 1.2 into 10折 and -0.1 into 0折. Decimals appear as far as
    // needed: 9折, 8.5折, 9.55折.
    void discountText_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.85") << 0.85 << QStringLiteral("8.5折");
        QTest::newRow("0.9") << 0.9 << QStringLiteral("9折");
        QTest::newRow("1") << 1.0 << QStringLiteral("10折");
        QTest::newRow("0.955") << 0.955 << QStringLiteral("9.55折");
        QTest::newRow("above 1") << 1.2 << QStringLiteral("10折");
        QTest::newRow("below 0") << -0.1 << QStringLiteral("0折");
    }
    void discountText()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(CardPanel::discountText(rate), text);
    }

    // Each row: card, context, whether a holder action is given, then the values expected.
    void cardValues_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("context");
        QTest::addColumn<bool>("setCustomer");
        QTest::addColumn<QString>("holder");  // name|phone
        QTest::addColumn<QString>("cardName");
        QTest::addColumn<bool>("premium");
        QTest::addColumn<QString>("money");   // balance|bonus|discount text
        QTest::addColumn<QString>("group");   // label|balance|note, or empty for no group card
        QTest::addColumn<bool>("offer");

        // Shows the fallbacks together: without a client the holder is 未知客户 with an empty phone,
        // without name and type the card is called 标准卡, and without a discount the full price,
        // 10折, applies.
        QTest::newRow("no client, no name, no type")
            << R"({"number":"A1"})" << "" << true << "未知客户|" << "标准卡" << false << "0|0|10折" << "" << false;
        QTest::newRow("type stands in for a missing name")
            << R"({"type":"标准卡","client":{"name":"王芳","phone":"13800001111"},"discount":0.85})" << "" << false
            << "王芳|13800001111" << "标准卡" << false << "0|0|8.5折" << "" << false;
        // A client that is null is treated like a missing one.
        QTest::newRow("VIP金卡 looks premium")
            << R"({"name":"VIP金卡","client":null})" << "" << false << "未知客户|" << "VIP金卡" << true << "0|0|10折" << ""
            << false;
        // The search for VIP in the name minds the case, so this card keeps the plain look.
        QTest::newRow("lower-case vip does not")
            << R"({"name":"vip"})" << "" << false << "未知客户|" << "vip" << false << "0|0|10折" << "" << false;
        QTest::newRow("钻石卡 looks premium")
            << R"({"name":"钻石卡"})" << "" << false << "未知客户|" << "钻石卡" << true << "0|0|10折" << "" << false;
        // Numbers may arrive as text: "88.8" is read as 88.8. A discount that cannot be read, such
        // as "abc", falls back to the full price and not to 0, which would make the order free.
        QTest::newRow("funds as text, gift funds for missing bonus")
            << R"({"funds":"88.8","gift_funds":20,"discount":"abc"})" << "" << false << "未知客户|" << "标准卡" << false
            << "88.8|20|10折" << "" << false;
        QTest::newRow("null bonus funds count as absent")
            << R"({"funds":10,"bonus_funds":null,"gift_funds":5})" << "" << false << "未知客户|" << "标准卡" << false
            << "10|5|10折" << "" << false;
        // A bonus of 0 is a value, so the 5 gift funds must not take its place. A fallback that
        // tested for zero and not for absence would pass the row before this one and fail here.
        QTest::newRow("bonus funds win over gift funds")
            << R"({"bonus_funds":0,"gift_funds":5})" << "" << false << "未知客户|" << "标准卡" << false << "0|0|10折" << ""
            << false;
        // Three balances compete here. With per_card billing the group balance is card_funds, 300,
        // and neither the organisation's 9000 nor the card's own 5. The note has the limit left,
        // 1000 - 250.5 = 749.50, followed by the debt of 12, which counts because the account is
        // postpaid.
        QTest::newRow("per-card billing with limit and debt")
            << R"({"organization_id":"org-1","funds":5})"
            << R"({"organization_name":"蓝天物业","billing_mode":"per_card","card_funds":300,"funds":9000,"quota_amount":1000,"quota_used":250.5,"payment_mode":"postpaid","debt":12})"
            << true << "未知客户|" << "标准卡" << false << "5|0|10折" << "子卡余额|300|限额剩余 749.50 · 欠款 12.00" << false;
        // With org_account billing the balance is the organisation's funds, 9000, even when sent
        // as text. The note stays empty for two reasons: a quota of 0 gives no limit to report,
        // and the debt of 12 is left out because the account is prepaid. The organisation's id may
        // be a number.
        QTest::newRow("organisation account, texts for numbers")
            << R"({"organization_id":7})"
            << R"({"organization_name":"蓝天物业","billing_mode":"org_account","card_funds":300,"funds":"9000","quota_amount":"0","payment_mode":"prepaid","debt":12})"
            << true << "未知客户|" << "标准卡" << false << "0|0|10折" << "组织余额|9000|" << false;
        QTest::newRow("postpaid without debt: no note")
            << R"({"organization_id":"org-1"})" << R"({"billing_mode":"org_account","payment_mode":"postpaid","debt":0})"
            << true << "未知客户|" << "标准卡" << false << "0|0|10折" << "组织余额|0|" << false;
        // The organisation's id alone does not make a group card: until the context arrives the
        // panel shows the card's own balance, as for an ordinary card.
        QTest::newRow("group card without its context yet")
            << R"({"organization_id":"org-1","funds":5})" << "" << true << "未知客户|" << "标准卡" << false << "5|0|10折"
            << "" << false;
        QTest::newRow("an empty context counts as none")
            << R"({"organization_id":"org-1"})" << "{}" << true << "未知客户|" << "标准卡" << false << "0|0|10折" << ""
            << false;
        // Holder details are offered when the card still carries the organisation's own phone and
        // an action is given. The three rows below take away one condition at a time. Without a
        // billing_mode the label falls back to 组织余额.
        QTest::newRow("card phone equal to the organisation's: holder details offered")
            << R"({"organization_id":"org-1"})" << R"({"card_phone":"021-555","org_phone":"021-555"})" << true
            << "未知客户|" << "标准卡" << false << "0|0|10折" << "组织余额|0|" << true;
        QTest::newRow("equal phones but no action given")
            << R"({"organization_id":"org-1"})" << R"({"card_phone":"021-555","org_phone":"021-555"})" << false
            << "未知客户|" << "标准卡" << false << "0|0|10折" << "组织余额|0|" << false;
        QTest::newRow("different phones")
            << R"({"organization_id":"org-1"})" << R"({"card_phone":"139","org_phone":"021-555"})" << true
            << "未知客户|" << "标准卡" << false << "0|0|10折" << "组织余额|0|" << false;
        // Two empty phones are equal as texts, but they must not count as a match.
        QTest::newRow("empty card phone")
            << R"({"organization_id":"org-1"})" << R"({"card_phone":"","org_phone":""})" << true << "未知客户|"
            << "标准卡" << false << "0|0|10折" << "组织余额|0|" << false;
    }
    void cardValues()
    {
        QFETCH(QString, card);
        QFETCH(QString, context);
        QFETCH(bool, setCustomer);
        QFETCH(QString, holder);
        QFETCH(QString, cardName);
        QFETCH(bool, premium);
        QFETCH(QString, money);
        QFETCH(QString, group);
        QFETCH(bool, offer);
        CardPanelInputs inputs;
        inputs.card = parse(card.toUtf8().constData());
        inputs.orgContext = parse(context.toUtf8().constData());
        // Only the presence of the action matters for the values, so an empty lambda is enough;
        // without it the member stays an empty function.
        if (setCustomer)
            inputs.onSetCustomer = [] {};
        const CardPanelValues v = cardPanelValues(inputs);
        // Name and phone are joined into one text so that a failure reports both.
        QCOMPARE(v.holderName + QLatin1Char('|') + v.holderPhone, holder);
        QCOMPARE(v.cardName, cardName);
        QCOMPARE(v.premium, premium);
        // QString::number() writes six significant digits, so 88.8 prints as "88.8" and the
        // comparison is free of binary rounding noise.
        QCOMPARE(QString::number(v.storedBalance) + QLatin1Char('|') + QString::number(v.bonusFunds) + QLatin1Char('|')
                     + v.discountText,
                 money);
        // An empty group text stands for "not a group card". The label, balance and note are
        // compared only for group cards, as the table has no expected values for them otherwise.
        QCOMPARE(v.groupCard, !group.isEmpty());
        if (v.groupCard)
            QCOMPARE(v.groupBalanceLabel + QLatin1Char('|') + QString::number(v.groupBalance) + QLatin1Char('|') + v.groupNote,
                     group);
        QCOMPARE(v.offerHolderDetails, offer);
    }

    // The fraction is cut and not rounded, so 4.7 leaves 4 uses and a customer is not shown a use
    // that is not fully there. A missing or unreadable number gives 0, while the card still counts
    // as a count card by its type.
    void countCardUsesAreWholeNumbers_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<long long>("uses");
        QTest::newRow("integer") << R"({"type":"计次卡","free_times":5})" << 5LL;
        QTest::newRow("real, cut") << R"({"type":"计次卡","free_times":4.7})" << 4LL;
        QTest::newRow("text") << R"({"type":"计次卡","free_times":"3"})" << 3LL;
        QTest::newRow("absent") << R"({"type":"计次卡"})" << 0LL;
        QTest::newRow("unreadable") << R"({"type":"计次卡","free_times":"x"})" << 0LL;
    }
    void countCardUsesAreWholeNumbers()
    {
        QFETCH(QString, card);
        QFETCH(long long, uses);
        CardPanelInputs inputs;
        inputs.card = parse(card.toUtf8().constData());
        const CardPanelValues v = cardPanelValues(inputs);
        QVERIFY(v.countCard);
        QCOMPARE(v.remainingUses, uses);
    }

    // The two layouts differ in their short texts; both show the count-card block beside the
    // stored value, and the close control drops the card.
    void cardPanelLayouts()
    {
        // The name differs from the type, so the count-card block cannot depend on the name shown.
        // The numbers also bring out the formats: 88.8 becomes "88.80" as a balance, while the
        // cost and the gift funds have one decimal.
        const Json card = parse(R"({"type":"计次卡","name":"洗衣次卡","number":"C-9","free_times":5,"cost_per_free_time":12.5,
                                   "funds":"88.8","gift_funds":20,"discount":0.9,"client":{"name":"李雷","phone":"13800002222"}})");
        for (bool large : {false, true}) {
            // Declared before the panel and captured by reference; the panel is deleted at the end
            // of the pass, before the counter goes.
            int cancelled = 0;
            CardPanelInputs inputs;
            inputs.card = card;
            inputs.largePrint = large;
            inputs.onCancel = [&] { ++cancelled; };
            auto *panel = show(new CardPanel(inputs));
            const QStringList texts = labelTexts(panel);
            // On failure the message lists the texts that were found, which tells a missing block
            // from a changed wording.
            QVERIFY2(texts.contains(QStringLiteral("剩余次数")), qPrintable(texts.join(',')));
            QVERIFY(texts.contains(QStringLiteral("5 次")));
            QVERIFY(texts.contains(QStringLiteral("储值余额")));
            QVERIFY(texts.contains(QStringLiteral("88.80")));
            QVERIFY(texts.contains(QStringLiteral("9折")));
            QVERIFY(texts.contains(QStringLiteral("洗衣次卡")));
            QVERIFY(texts.contains(large ? QStringLiteral("成本 12.5") : QStringLiteral("成本:12.5")));
            QVERIFY(texts.contains(large ? QStringLiteral("赠 20.0") : QStringLiteral("赠:20.0")));
            // BalanceTile belongs to the large layout alone, so its count shows that the flag
            // really chose another layout.
            QCOMPARE(panel->findChildren<BalanceTile *>().size(), large ? 2 : 0);
            auto *close = panel->findChild<QToolButton *>(QStringLiteral("cardCancel"));
            QVERIFY(close);
            // The standard layout leaves the close control without a hint; large print names the
            // action.
            QCOMPARE(close->toolTip(), large ? QStringLiteral("取消选卡") : QString());
            QTest::mouseClick(close, Qt::LeftButton);
            QCOMPARE(cancelled, 1);
            // No organisation and no action were given, so the control for holder details must not
            // be created. The panel can still be searched after the click because this handler
            // just counts.
            QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("cardSetCustomer")));
            // Removes the panel before the next pass, so that the second one does not lie over a
            // leftover first one.
            delete panel;
        }
    }

    void groupCardShowsItsOrganisation()
    {
        for (bool large : {false, true}) {
            int setCalls = 0;
            CardPanelInputs inputs;
            inputs.card = parse(R"({"organization_id":"org-1","funds":5,"bonus_funds":3})");
            // The phones are equal, so holder details are offered. The balance has to come from
            // card_funds, 300, and the limit left is 1000 - 250.5 = 749.50; the card's own 5 and 3
            // are there to be ignored.
            inputs.orgContext = parse(R"({"organization_name":"蓝天物业","billing_mode":"per_card","card_funds":300,
                "quota_amount":1000,"quota_used":250.5,"card_phone":"021-555","org_phone":"021-555"})");
            inputs.largePrint = large;
            inputs.onSetCustomer = [&] { ++setCalls; };
            auto *panel = show(new CardPanel(inputs));
            const QStringList texts = labelTexts(panel);
            QVERIFY(texts.contains(QStringLiteral("团单 · 蓝天物业")));
            QVERIFY(texts.contains(QStringLiteral("子卡余额")));
            QVERIFY(texts.contains(QStringLiteral("300.00")));
            QVERIFY(texts.contains(QStringLiteral("限额剩余 749.50")));
            // The group balance replaces the stored value. Showing both would suggest that the
            // card has two sums to spend.
            QVERIFY(!texts.contains(QStringLiteral("储值余额")));
            auto *set = panel->findChild<QToolButton *>(QStringLiteral("cardSetCustomer"));
            QVERIFY(set);
            // The same action is a written button in standard print and carries its name as a tool
            // tip in large print, so the test has to look in a different place.
            if (large)
                QCOMPARE(set->toolTip(), QStringLiteral("设置客户资料"));
            else
                QCOMPARE(set->text(), QStringLiteral("设置客户资料"));
            QTest::mouseClick(set, Qt::LeftButton);
            QCOMPARE(setCalls, 1);
            delete panel;
        }
    }

    void copyActions()
    {
        // A known text in the clipboard makes "copies nothing" testable: any copy would overwrite
        // it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        CardPanelInputs inputs;
        // The spaces around the number must be gone both from the text shown and from the text
        // copied. The client has no phone key at all.
        inputs.card = parse(R"({"number":"  A0001 ","client":{"name":"王芳"}})");
        auto *panel = show(new CardPanel(inputs));
        auto *number = panel->findChild<CopyableText *>(QStringLiteral("cardNumber"));
        auto *phone = panel->findChild<CopyableText *>(QStringLiteral("cardHolderPhone"));
        QVERIFY(number && phone);
        QCOMPARE(number->shownText(), QStringLiteral("A0001"));
        QCOMPARE(number->toolTip(), QStringLiteral("点击复制客户卡号"));

        // No phone: the placeholder, no hint, and a tap copies nothing.
        QCOMPARE(phone->shownText(), QStringLiteral("无手机号"));
        QVERIFY(phone->toolTip().isEmpty());
        // The tap lands near the left edge and not in the centre, so it does not depend on how
        // wide the layout made the widget.
        QTest::mouseClick(phone, Qt::LeftButton, {}, QPoint(5, phone->height() / 2));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // Has to be checked before the number is tapped, because that tap raises a toast of its
        // own.
        QVERIFY(m_overlay->currentToastText().isEmpty());

        QTest::mouseClick(number, Qt::LeftButton, {}, QPoint(5, number->height() / 2));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A0001"));
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("客户卡号已复制: A0001"));

        // The first panel is still in the window, so the phone is looked up under the new panel.
        // The leading space of the number checks the trimming for phones, and the new toast must
        // have replaced the earlier one.
        CardPanelInputs withPhone;
        withPhone.card = parse(R"({"client":{"phone":" 13800001111"}})");
        withPhone.largePrint = true;
        auto *large = show(new CardPanel(withPhone));
        auto *largePhone = large->findChild<CopyableText *>(QStringLiteral("cardHolderPhone"));
        QTest::mouseClick(largePhone, Qt::LeftButton, {}, QPoint(5, largePhone->height() / 2));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("13800001111"));
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("客户手机号已复制: 13800001111"));
    }

    // The parts present are joined by " | " in the order details, parts, effects. A part that is
    // missing, null or empty is skipped along with its separator, and if nothing remains the cell
    // shows "-" so that it does not look unloaded.
    void detailText_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << R"({"name":"衬衫"})" << "-";
        QTest::newRow("details and effects") << R"({"details":"污渍","effects":"柔顺"})" << "细节:污渍 | 效果:柔顺";
        QTest::newRow("all three, null parts") << R"({"details":"污渍","parts":null,"effects":"柔顺"})"
                                               << "细节:污渍 | 效果:柔顺";
        QTest::newRow("parts only") << R"({"parts":"腰带"})" << "配件:腰带";
        QTest::newRow("empty texts") << R"({"details":"","parts":"","effects":""})" << "-";
    }
    void detailText()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QCOMPARE(orderLineDetailText(parse(line.toUtf8().constData())), text);
    }

    void lineTableStandard()
    {
        // Records the indexes passed to the callback; the lines themselves are not changed by this
        // test.
        QList<int> deleted;
        auto *table = show(new OrderLineTable([&](int index) { deleted << index; }, false));
        // show() took the height from the hint of a table without lines, so room is made here for
        // the rows that are clicked and pictured later.
        table->resize(1000, 500);
        QCOMPARE(table->headerTitles(), QStringList({"衣物名称", "价格类型", "数量", "颜色", "细节/配件/效果", "标签金额", "优惠",
                                                     "实收", "操作"}));
        table->setLines({});
        QVERIFY(table->showsEmptyText());
        QCOMPARE(table->emptyText(), QStringLiteral("暂无衣物，请点击上方按钮添加"));

        // The first line has each field the columns use, the second lacks type, quantity, colour
        // and details, and the third sends an amount as text.
        const CartLines lines = {
            parse(R"({"name":"衬衫","priceType":"标准价","quantity":2,"color":"白色","details":"污渍","effects":"柔顺",
                     "tagAmount":40,"discount":5,"actualAmount":35})"),
            parse(R"({"name":"西裤","tagAmount":30,"discount":0,"actualAmount":30})"),
            parse(R"({"name":"大衣","quantity":1,"tagAmount":"120.5","actualAmount":120.5})")};
        table->setLines(lines);
        QVERIFY(!table->showsEmptyText());
        QCOMPARE(table->rowCount(), 3);
        // One text per column, in the order of the header. The last is empty because that column
        // holds the delete button.
        QCOMPARE(table->rowTexts(0), QStringList({"衬衫", "标准价", "2", "白色", "细节:污渍 | 效果:柔顺", "40.00", "5.00", "35.00", ""}));
        // A missing quantity counts as 1, since a line stands for at least one garment. Missing
        // type and colour stay blank, while the detail column shows its "-".
        QCOMPARE(table->rowTexts(1), QStringList({"西裤", "", "1", "", "-", "30.00", "0.00", "30.00", ""}));
        QCOMPARE(table->rowTexts(2)[5], QStringLiteral("120.50"));
        QCOMPARE(table->deleteButton(1)->toolTip(), QStringLiteral("删除"));
        // Odd rows are shaded: the second row's background differs from the first's.
        const QImage picture = table->grab().toImage();
        // A point two pixels inside the corner of the row meets the background and not a text.
        // mapTo() turns it into the table's coordinates, which are those of the picture.
        const QPoint inFirst = table->rowWidget(0)->mapTo(table, QPoint(2, 2));
        const QPoint inSecond = table->rowWidget(1)->mapTo(table, QPoint(2, 2));
        // A grabbed picture is measured in device pixels, so on a scaled screen the points must be
        // multiplied by the ratio or both could fall into the wrong row.
        QVERIFY(picture.pixelColor(inFirst * picture.devicePixelRatio()) != picture.pixelColor(inSecond * picture.devicePixelRatio()));

        // The callback gets the zero-based index of the line, so the second row reports 1.
        QTest::mouseClick(table->deleteButton(1), Qt::LeftButton);
        QCOMPARE(deleted, QList<int>({1}));
    }

    // Large print has seven columns where standard print has nine: price type and details move
    // into the name cell, on lines of their own.
    void lineTableLargePrint()
    {
        QList<int> deleted;
        auto *table = show(new OrderLineTable([&](int index) { deleted << index; }, true));
        table->resize(1000, 600);
        QCOMPARE(table->headerTitles(), QStringList({"衣物名称", "数量", "颜色", "标签金额", "优惠", "实收", "删除"}));
        table->setLines({});
        QCOMPARE(table->emptyText(), QStringLiteral("暂无衣物，请点上方按钮添加"));
        table->setLines({parse(R"({"name":"衬衫","priceType":"标准价","details":"污渍","effects":"柔顺","tagAmount":40,
                                   "discount":5,"actualAmount":35})"),
                         parse(R"({"name":"西裤","color":"黑色","quantity":3,"tagAmount":30,"actualAmount":30})")});
        // The absent colour shows "-" here, unlike the blank cell of the standard table.
        QCOMPARE(table->rowTexts(0), QStringList({"衬衫\n标准价\n细节:污渍\n效果:柔顺", "1", "-", "40.00", "5.00", "35.00", ""}));
        // Without type and details the cell holds just the name, with no empty line and no "-".
        // The missing discount is shown as 0.00.
        QCOMPARE(table->rowTexts(1), QStringList({"西裤", "3", "黑色", "30.00", "0.00", "30.00", ""}));
        QAbstractButton *remove = table->deleteButton(0);
        QCOMPARE(remove->size(), QSize(wpx(62), hpx(50)));
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(deleted, QList<int>({0}));
    }

    // The expected rows are compared as a whole list, so their order and the absence of a row
    // matter as much as the amounts.
    void totals_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("discountVoid");
        QTest::addColumn<QString>("rows");

        // A positive balance brings the deduction row even when there is nothing to deduct, so the
        // clerk sees -0.00.
        QTest::newRow("empty cart, balance 100")
            << "[]" << R"({"funds":100})" << false << "总件数=0 件;总额=0.00;总优惠=-0.00;卡内余额抵扣=-0.00;实付现金=0.00";
        // The amounts belong to the whole line: a quantity of 2 raises the piece count to 2 but
        // leaves the total at 80 and the discount at 10, which makes 70 to pay.
        QTest::newRow("no card")
            << R"([{"tagAmount":80,"discount":10,"quantity":2}])" << "" << false
            << "总件数=2 件;总额=80.00;总优惠=-10.00;实付现金=70.00";
        // A balance of 0 gives no deduction row, the same as having no card.
        QTest::newRow("card with balance 0")
            << R"([{"tagAmount":80}])" << R"({"funds":0,"bonus_funds":0})" << false
            << "总件数=1 件;总额=80.00;总优惠=-0.00;实付现金=80.00";
        QTest::newRow("payable equals the balance")
            << R"([{"tagAmount":100,"discount":20}])" << R"({"funds":80})" << false
            << "总件数=1 件;总额=100.00;总优惠=-20.00;卡内余额抵扣=-80.00;实付现金=0.00";
        // Funds and bonus are spent together: 80 + 20 = 100 of the 150 comes from the card and 50
        // remains in cash.
        QTest::newRow("short: funds and bonus")
            << R"([{"tagAmount":150}])" << R"({"funds":80,"bonus_funds":20})" << false
            << "总件数=1 件;总额=150.00;总优惠=-0.00;卡内余额抵扣=-100.00;实付现金=50.00";
        // Gift funds stand in for the absent bonus, so 80 + 30 = 110 is deducted and 40 is left to
        // pay.
        QTest::newRow("gift funds for missing bonus")
            << R"([{"tagAmount":150}])" << R"({"funds":80,"gift_funds":30})" << false
            << "总件数=1 件;总额=150.00;总优惠=-0.00;卡内余额抵扣=-110.00;实付现金=40.00";
        // A card in debt (-20): no deduction row, and the cash settles the debt with the order.
        QTest::newRow("balance -20, payable 100")
            << R"([{"tagAmount":100}])" << R"({"funds":-30,"bonus_funds":10})" << false
            << "总件数=1 件;总额=100.00;总优惠=-0.00;实付现金=120.00";
        // Uses are counted by quantity: 2 + 1 = 3. The third line has the text "true" and not the
        // boolean, so it uses none, but it still counts as one piece, which makes 4.
        QTest::newRow("count-card uses and pieces")
            << R"([{"tagAmount":0,"quantity":2,"is_free_times":true},{"tagAmount":0,"quantity":1,"is_free_times":true},
                  {"tagAmount":25,"is_free_times":"true"}])"
            << R"({"type":"计次卡"})" << false << "总件数=4 件;总额=25.00;总优惠=-0.00;计次抵扣=3 次;实付现金=25.00";
        // This card has no type, so the row for uses follows from the lines and not from the card.
        // The notice about the void discount stands between the uses and the deduction, and 150 -
        // 10 = 140 is left in cash.
        QTest::newRow("void discount after the count-card row")
            << R"([{"tagAmount":50,"quantity":1,"is_free_times":true},{"tagAmount":100}])" << R"({"funds":10})" << true
            << "总件数=2 件;总额=150.00;总优惠=-0.00;计次抵扣=1 次;折扣=卡余额不足，按原价;卡内余额抵扣=-10.00;实付现金=140.00";
    }
    void totals()
    {
        QFETCH(QString, lines);
        QFETCH(QString, card);
        QFETCH(bool, discountVoid);
        QFETCH(QString, rows);
        auto *panel = show(new OrderTotalsPanel);
        OrderTotalsInputs inputs;
        // The cart is written as a JSON array and passed on line by line; "[]" leaves it empty.
        for (const Json &line : parse(lines.toUtf8().constData()))
            inputs.lines.push_back(line);
        inputs.card = parse(card.toUtf8().constData());
        inputs.discountVoid = discountVoid;
        // Without a submit action the panel hides its button, so one is given although it does
        // nothing.
        inputs.onSubmit = [](bool) {};
        panel->setInputs(inputs);
        QCOMPARE(panel->shownRows(), rowsFrom(rows));
        QCOMPARE(panel->submitButton()->isEnabled(), !inputs.lines.empty());
        // The cash and the card deduction are those of the order that is posted.
        const Json body = orderBody(inputs.card, inputs.lines, orderAmounts(inputs.lines, inputs.card), false);
        // Relies on the cash being the last row, which the comparison with the table has just
        // confirmed.
        QCOMPARE(panel->shownRows().last().second, formatMoney(body["total_amount_paid"].get<double>()));
        // The row is looked up by its label because carts without a positive card balance do not
        // have it. The order carries the deduction as a plain amount, and the minus sign belongs
        // to the display.
        for (const auto &[label, value] : panel->shownRows())
            if (label == QStringLiteral("卡内余额抵扣"))
                QCOMPARE(value, QStringLiteral("-") + formatMoney(body["card_deduction"].get<double>()));
    }

    void walkInSwitchAndSubmit()
    {
        auto *panel = show(new OrderTotalsPanel);
        QList<bool> submitted;
        const CartLines one = {parse(R"({"tagAmount":10})")};
        // Builds a fresh set of inputs for each update, as the tab would. The callback records the
        // state of the switch it is given, so the list shows both how often the button fired and
        // with which value.
        auto inputsOf = [&](CartLines lines, bool submitting = false) {
            OrderTotalsInputs in;
            in.lines = std::move(lines);
            in.onSubmit = [&](bool walkIn) { submitted << walkIn; };
            in.submitting = submitting;
            return in;
        };
        panel->setInputs(inputsOf(one));
        QCOMPARE(panel->walkInBox()->isChecked(), false);
        // One button for the panel's life: a press after an update reaches the new inputs.
        const QPointer<QPushButton> button = panel->submitButton();
        panel->setInputs(inputsOf(one));
        QCOMPARE(panel->submitButton(), button.data());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(submitted, QList<bool>({false}));
        submitted.clear();
        // Aims at the drawn box itself, as the centre of the widget may lie outside it.
        QTest::mouseClick(panel->walkInBox(), Qt::LeftButton, {}, panel->walkInBox()->boxRect().center());
        QVERIFY(panel->walkIn());
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(submitted, QList<bool>({true}));

        // A failed submission keeps the cart: the switch stays; "提交中..." while sending.
        panel->setInputs(inputsOf(one, true));
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("提交中..."));
        QVERIFY(!panel->submitButton()->isEnabled());
        // The sending flag goes back to false with the line still in the cart, which is how a
        // failed submission looks to the panel.
        panel->setInputs(inputsOf(one));
        QVERIFY(panel->walkIn());
        QVERIFY(panel->walkInBox()->isChecked());

        // The cart empties: off. Set again on the empty cart, it stays until lines come and go.
        panel->setInputs(inputsOf({}));
        QVERIFY(!panel->walkIn());
        // A tap on the label has to work like one on the box.
        QTest::mouseClick(panel->walkInLabel(), Qt::LeftButton);
        QVERIFY(panel->walkIn());
        // Going from empty to empty is no change. The panel must look at its previous inputs for
        // this, because switching off at each empty update would undo the clerk's choice at the
        // next refresh.
        panel->setInputs(inputsOf({}));
        QVERIFY(panel->walkIn());
        panel->setInputs(inputsOf(one));
        QVERIFY(panel->walkIn());
        panel->setInputs(inputsOf({}));
        QVERIFY(!panel->walkIn());

        // Without a submit action there is nothing to send, so both the button and the walk-in
        // switch disappear.
        OrderTotalsInputs noSubmit;
        noSubmit.lines = one;
        panel->setInputs(noSubmit);
        // isVisibleTo() tells whether the widget itself is hidden within the panel, whatever the
        // state of the window around it.
        QVERIFY(!panel->submitButton()->isVisibleTo(panel));
        QVERIFY(!panel->walkInBox()->isVisibleTo(panel));

        OrderTotalsInputs large = inputsOf(one);
        large.largePrint = true;
        panel->setInputs(large);
        QVERIFY(panel->submitButton()->isVisibleTo(panel));
        // The change of layout and the hiding before it must both keep the one button.
        QCOMPARE(panel->submitButton(), button.data());
        QCOMPARE(panel->walkInLabel()->text(), QStringLiteral("散客"));
    }

    void workAreaButtons()
    {
        auto *area = show(new IntakeWorkArea);
        area->resize(1000, 600);
        int edits = 0;
        int groups = 0;
        QList<int> deleted;
        IntakeWorkAreaInputs inputs;
        inputs.lines = {parse(R"({"name":"衬衫","tagAmount":10,"actualAmount":10})"),
                        parse(R"({"name":"西裤","tagAmount":20,"actualAmount":20})")};
        // onGroupIntake is left unset at first, and that is what hides the group button below.
        inputs.onEditLines = [&] { ++edits; };
        inputs.onDeleteLine = [&](int index) { deleted << index; };
        inputs.onSubmit = [](bool) {};
        area->setInputs(inputs);
        QVERIFY(!area->groupButton()->isVisibleTo(area));
        QCOMPARE(area->addButton()->height(), 46);
        QTest::mouseClick(area->addButton(), Qt::LeftButton);
        QCOMPARE(edits, 1);
        QTest::mouseClick(area->table()->deleteButton(1), Qt::LeftButton);
        QCOMPARE(deleted, QList<int>({1}));
        // The same lines must reach the totals as well as the table: 10 + 20 = 30.
        QCOMPARE(area->totals()->totals().amounts.totalPrice, 30.0);

        // The inputs are changed in this local copy and take effect with the next setInputs().
        inputs.onGroupIntake = [&] { ++groups; };
        inputs.largePrint = true;
        area->setInputs(inputs);
        QVERIFY(area->groupButton()->isVisibleTo(area));
        QVERIFY(area->table()->isLargePrint());
        // Standard print uses the plain height 46, large print one that goes through hpx().
        QCOMPARE(area->addButton()->height(), hpx(72));
        QTest::mouseClick(area->groupButton(), Qt::LeftButton);
        QCOMPARE(groups, 1);
        // The table is asked for again after the switch. Its print size is given at construction,
        // so a pointer kept from before might not be the table now in use.
        QTest::mouseClick(area->table()->deleteButton(0), Qt::LeftButton);
        QCOMPARE(deleted, QList<int>({1, 0}));
    }

    // The banner appears while an upload runs or photos wait; failures alone do not bring it up.
    // Failures are named in the waiting text but left out while running, so 3 waiting and 1 failed
    // reads as 3 being uploaded.
    void uploadBanner_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("failed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0 << 0 << false << false << "拍照收衣：0 张待上传";
        QTest::newRow("failed only, nothing waits") << 0 << 2 << false << false << "拍照收衣：0 张待上传（2 张失败）";
        QTest::newRow("running, none waiting") << 0 << 0 << true << true << "拍照收衣：正在后台上传 0 张…";
        QTest::newRow("running with failures") << 3 << 1 << true << true << "拍照收衣：正在后台上传 3 张…";
        QTest::newRow("waiting and failed") << 2 << 1 << false << true << "拍照收衣：2 张待上传（1 张失败）";
        QTest::newRow("waiting") << 4 << 0 << false << true << "拍照收衣：4 张待上传";
    }
    void uploadBanner()
    {
        QFETCH(int, pending);
        QFETCH(int, failed);
        QFETCH(bool, running);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        int retries = 0;
        auto *banner = show(new PhotoUploadBanner([&] { ++retries; }));
        // Comes after show(), which made the banner visible, so a state with nothing to report has
        // to hide it again.
        banner->setState(PhotoUploadState{pending, failed, running}, false);
        QCOMPARE(banner->isVisibleTo(m_window.get()), shown);
        // The text is kept up to date even when the banner is hidden.
        QCOMPARE(banner->text(), text);
        // Retrying makes no sense during an upload, so the button goes away while one runs.
        QCOMPARE(banner->retryButton()->isVisibleTo(banner), !running);
        // The click is left out where the banner or its button is hidden, since a user could not
        // make it.
        if (shown && !running) {
            QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
            QCOMPARE(retries, 1);
        }
    }
};

// Supplies main() with the application object that widgets need, and runs the private slots as
// tests. The class is defined in a .cpp file, so its moc output is included below it.
QTEST_MAIN(IntakeViewsTest)
#include "test_intake_views.moc"
