// Paying an order again with another card ("换卡支付") over the fake server: the candidate list,
// the preview of the chosen card, the three decisions and the transfer body they make, the cash
// confirmation, and what the cashier sees when a step fails. Also the start of the collect/refund
// dialog's state.
#include "payment_rig.h"

#include "payment/change_card_payment_dialog.h"
#include "server/api_client.h"
#include "core/error_handlers.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/late_answers.h"
#include "tests/testkit/screenshots.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace payment_test;

namespace {

// The fixture's answers and the request counts in the tests share these paths, so a changed route
// has to be changed only here.
const QString kCards = QStringLiteral("/orders/transfer/cards");
const QString kPreview = QStringLiteral("/orders/transfer/preview");
const QString kTransfer = QStringLiteral("/orders/transfer");

// A null `shopId` leaves the key out, while an empty text keeps it as "". The discount is a Json
// value so that tests can pass a number, a text or null.
Json card(const char *id, const char *number, Json shopId, Json discount = 1, double funds = 0, double bonus = 0)
{
    Json c{{"id", id}, {"number", number}, {"discount", discount}, {"funds", funds}, {"bonus_funds", bonus}};
    if (!shopId.is_null())
        c["shop_id"] = shopId;
    return c;
}

// Paid and auto-recharged, so the refund section is shown by default. "OWN" is the number of the
// first card in twoCards(), and 120 is the old amount that the fixture's previews repeat.
Json paidOrder()
{
    return Json{{"card_number", "OWN"},   {"shop_id", "S1"},         {"status", "已支付"},
                {"has_auto_recharge", true}, {"client_name", "王女士"}, {"client_phone", "13800001234"},
                {"order_number", "XD0001"}, {"card_discount", 0.85},   {"total_amount_paid", 120}};
}

// The first card is the one that paid the order and is filtered out by its number. That leaves B
// of the order's shop and C of another shop, whose discount is given as text on purpose.
Json twoCards()
{
    return Json::array({card("own", "OWN", "S1", 0.85, 50), card("B", "1002", "S1", 0.8, 100, 20),
                        card("C", "2003", "S2", "0.9", 300)});
}

// The difference is old minus new, so it is positive when the new card pays less: 120 − 107.5 =
// 12.5 for card B, and 120 − 123 = −3 for card C.
Json previewOf(const char *number, Json discount, double oldPaid, double newPaid)
{
    return Json{{"summary", {{"old_total_amount_paid", oldPaid}, {"new_total_amount_paid", newPaid}, {"diff", oldPaid - newPaid}}},
                {"card", {{"number", number}, {"discount", discount}}}};
}

// A JSON value as its text, for comparing.
QString dumped(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// A missing label gives a text naming it, so the comparison fails with a readable message instead
// of crashing on null.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// isVisible() also needs every parent to be shown, so a widget inside a hidden section counts as
// not shown. A misspelt name gives false too, so a check that something is hidden cannot tell the
// two apart.
bool shownOnScreen(QWidget *root, const char *name)
{
    auto *w = root->findChild<QWidget *>(QString::fromLatin1(name));
    return w && w->isVisible();
}

// The page over the rig's fake server, opened as the orders tab will open it.
class ChangeCardFixture {
public:
    // The routes are registered before open(), because the page asks for its cards as soon as it
    // opens. A test may register a route again afterwards to replace the answer given here.
    explicit ChangeCardFixture(Json order = paidOrder(), Json cards = twoCards())
    {
        serveCards(std::move(order), std::move(cards));
        // The answer depends on the card asked for: B costs less than the 120 paid, and any other
        // id gets the dearer preview of card 2003.
        rig.server().on("POST", kPreview, [](const RecordedRequest &r) {
            const std::string id = r.json().value("new_card_id", std::string());
            if (id == "B")
                return FakeResponse::data(previewOf("1002", 0.8, 120, 107.5));
            return FakeResponse::data(previewOf("2003", "0.9", 120, 123));
        });
        rig.server().on("POST", kTransfer, FakeResponse::data(Json{{"success", true}, {"order_number", "XD0002"}}));
    }

    void serveCards(Json order, Json cards)
    {
        rig.server().on("GET", kCards, FakeResponse::data(Json{{"order", std::move(order)}, {"cards", std::move(cards)}}));
    }

    // Gives null when the page does not appear or is still loading after five seconds. A failed
    // load ends the loading as well, so the page is returned then too and the test has to look at
    // loadError.
    ChangeCardPaymentDialog *open()
    {
        // The fixture is passed as a parameter, not captured, since the lambda object is gone by
        // the time the coroutine resumes after the page closes.
        spawnGuarded([](ChangeCardFixture *f) -> QCoro::Task<> {
            ChangeCardPaymentEnv env;
            env.api = &f->rig.api();
            auto opened = openChangeCardPayment(&f->rig.window(), env, QStringLiteral("O1"));
            co_await opened;
            f->closed = true;
        }(this));
        // Searched for right after the start, which relies on the page being created before the
        // coroutine first suspends.
        page = rig.window().findChild<ChangeCardPaymentDialog *>();
        if (!page || !QTest::qWaitFor([this] { return !page->state().loadingCards; }, 5000))
            return nullptr;
        flushWidgetEvents();
        return page;
    }

    // Chooses the card in the drop-down as the cashier does; does not wait for its preview.
    bool choose(const QString &cardId)
    {
        QComboBox *combo = page->cardCombo();
        const int index = combo->findData(cardId);
        // findData() gives -1 for a card that is not offered, and a hidden drop-down could not be
        // used by the cashier either.
        if (index < 0 || !combo->isVisible())
            return false;
        combo->setCurrentIndex(index);
        // setCurrentIndex() alone does not emit activated(), the signal QComboBox keeps for
        // choices made by the user.
        emit combo->activated(index);
        return true;
    }

    // True once a new preview request has reached the server and the page is no longer waiting for
    // it. That holds for a refused preview as well, so success has to be checked separately.
    bool chooseAndWait(const QString &cardId)
    {
        // Taken before choosing, so that previews from earlier choices do not satisfy the wait.
        const int before = rig.server().count(kPreview);
        return choose(cardId) && QTest::qWaitFor([&] {
                   return rig.server().count(kPreview) > before && !page->state().previewing;
               }, 5000);
    }

    // Clicks confirm and waits until the transfer was sent and answered; true does not mean that
    // it succeeded. It fails at once when the button is disabled, and after five seconds when
    // something holds the request back, such as an unanswered cash confirmation.
    bool confirmAndWait()
    {
        const int before = rig.server().count(kTransfer);
        if (!page->confirmButton()->isEnabled())
            return false;
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        // `closed` is tested first because a successful transfer closes the page, after which
        // `page` may be null and its state must not be read.
        return QTest::qWaitFor([&] { return rig.server().count(kTransfer) > before && (closed || !page->state().submitting); },
                               5000);
    }

    QStringList comboLabels() const
    {
        QStringList labels;
        for (int i = 0; i < page->cardCombo()->count(); ++i)
            labels << page->cardCombo()->itemText(i);
        return labels;
    }

    // Null before the first transfer, so a comparison then fails instead of reading an empty list.
    Json lastTransferBody()
    {
        const auto sent = rig.server().requestsTo(kTransfer);
        return sent.isEmpty() ? Json() : sent.last().json();
    }

    PaymentRig rig;
    // Becomes null by itself when the dialog is destroyed, so tests that expect the page to stay
    // can check it.
    QPointer<ChangeCardPaymentDialog> page;
    // Set when the coroutine started by open() resumes, that is, after the page has closed.
    bool closed = false;
};

} // namespace

// Tests that need the page build their own fixture, so registered answers, toasts and request
// counts do not carry over from one to the next.
class TestChangeCardPayment : public QObject {
    Q_OBJECT
private slots:
    void textHelpers_data();
    void textHelpers();
    void cardOptionLabels();
    void candidatesFilteredAndGrouped();
    void candidateEdgeCases();
    void onlyOwnCardShowsNotice();
    void loadFailureAndRetry();
    void previewShownForChosenCard();
    void previewFailure();
    void changingCardDropsPreviousPreview();
    void refundAndCreditSections_data();
    void refundAndCreditSections();
    void transferBodyKeyByKey();
    void keepOriginalSkipsCashConfirmation();
    void cashConfirmationDeclinedSendsNothing();
    void cashConfirmationDialog();
    void transferOutcomes_data();
    void transferOutcomes();
    void screenshot();
};

void TestChangeCardPayment::textHelpers_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("value"); // JSON text
    QTest::addColumn<QString>("expected");
    // The factor times ten, with trailing zeros dropped: 0.85 gives 8.5, 0.9 gives 9 and 0.888
    // gives 8.88.
    QTest::newRow("discount 0.85") << "discount" << "0.85" << "8.5折卡";
    QTest::newRow("discount text 0.9") << "discount" << "\"0.9\"" << "9折卡";
    QTest::newRow("discount 0.888") << "discount" << "0.888" << "8.88折卡";
    QTest::newRow("discount 1") << "discount" << "1" << "10折卡";
    QTest::newRow("discount 0.8") << "discount" << "0.8" << "8折卡";
    // A missing or unreadable discount counts as none, which is the factor 1 and so reads 10折.
    QTest::newRow("discount missing") << "discount" << "null" << "10折卡";
    QTest::newRow("discount not a number") << "discount" << "\"八折\"" << "10折卡";
    QTest::newRow("amount missing") << "amount" << "null" << "0.00";
    QTest::newRow("amount number") << "amount" << "12.5" << "12.50";
    // Text amounts are trimmed and then shown with two decimals, so " 7.1 " becomes 7.10.
    QTest::newRow("amount text") << "amount" << "\" 7.1 \"" << "7.10";
    QTest::newRow("amount not a number") << "amount" << "\"abc\"" << "0.00";
    // A flag is not taken as the number 1.
    QTest::newRow("amount flag") << "amount" << "true" << "0.00";
    QTest::newRow("diff pays less") << "diff" << "12.5" << "差价 ¥12.50（少付）";
    QTest::newRow("diff pays more") << "diff" << "-3" << "差价 +¥3.00（多付）";
    // Zero is the odd case: it carries the plus sign of a dearer card but the wording of a cheaper
    // one. The sign is left out only above zero, while the wording changes only below it.
    QTest::newRow("diff zero") << "diff" << "0" << "差价 +¥0.00（少付）";
}

void TestChangeCardPayment::textHelpers()
{
    QFETCH(QString, helper);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // The value column is parsed as JSON so that one text column can carry numbers, quoted texts,
    // flags and null.
    const Json v = Json::parse(value.toStdString());
    if (helper == QLatin1String("discount"))
        QCOMPARE(cardDiscountLabel(v), expected);
    else if (helper == QLatin1String("amount"))
        QCOMPARE(amountText(v), expected);
    else
        QCOMPARE(transferDiffText(v), expected);
}

void TestChangeCardPayment::cardOptionLabels()
{
    const std::optional<QString> s1 = QStringLiteral("S1");
    // The balance shown is funds plus bonus: 100 + 20 = 120.00.
    QCOMPARE(cardOptionLabel(card("A", "V100", "S1", 0.85, 100, 20), s1), QStringLiteral("V100（8.5折卡，余额 ¥120.00）"));
    // A null discount reads 10折, and the missing bonus counts as zero, so the balance is 5.50.
    Json other = card("B", "V200", "S2", Json(), 5.5);
    other["shop_name"] = "二号店";
    QCOMPARE(cardOptionLabel(other, s1), QStringLiteral("V200（10折卡，余额 ¥5.50）  发卡门店：二号店"));
    // The card still belongs to another shop, so the suffix stays and a dash stands in for the
    // missing name.
    other.erase("shop_name");
    QCOMPARE(cardOptionLabel(other, s1), QStringLiteral("V200（10折卡，余额 ¥5.50）  发卡门店：-"));
    // Without the order's shop, or without the card's, no card counts as another shop's.
    QCOMPARE(cardOptionLabel(other, std::nullopt), QStringLiteral("V200（10折卡，余额 ¥5.50）"));
    // An empty shop id is treated like a missing one.
    QCOMPARE(cardOptionLabel(card("C", "V300", "", 1, 1), s1), QStringLiteral("V300（10折卡，余额 ¥1.00）"));
}

void TestChangeCardPayment::candidatesFilteredAndGrouped()
{
    // Listed first in the answer although it belongs to another shop, so the test can see it move
    // behind the order's own shop.
    Json a = card("A", "1001", "S2", 0.85, 100, 20);
    a["shop_name"] = "城西店";
    const Json cards = Json::array({a, card("B", "1002", "S1"), card("OWN-ID", "OWN", "S1"), card("C", "1003", nullptr),
                                    card("D", "1004", "S1")});
    ChangeCardFixture f(paidOrder(), cards);
    QVERIFY(f.open());
    QCOMPARE(f.rig.server().requestsTo(kCards).last().queryValue(QStringLiteral("order_id")), QStringLiteral("O1"));
    QStringList ids;
    for (int i = 0; i < f.page->cardCombo()->count(); ++i)
        ids << f.page->cardCombo()->itemData(i).toString();
    // OWN is dropped as the order's card. B and D of shop S1 come first, then the rest, each group
    // in the order of the answer. C has no shop and so joins the second group, yet it is not
    // marked as another shop's.
    QCOMPARE(ids, (QStringList{"B", "D", "A", "C"}));
    const QStringList labels = f.comboLabels();
    QCOMPARE(labels[2], QStringLiteral("1001（8.5折卡，余额 ¥120.00）  发卡门店：城西店"));
    QCOMPARE(labels[3], QStringLiteral("1003（10折卡，余额 ¥0.00）"));
    // Only the other shop's card is drawn in deep orange.
    QCOMPARE(f.page->cardCombo()->itemData(2, Qt::ForegroundRole).value<QColor>(), QColor(QStringLiteral("#E65100")));
    // An invalid variant means that no colour was set at all, so the drop-down draws these entries
    // in its usual colour.
    QVERIFY(!f.page->cardCombo()->itemData(0, Qt::ForegroundRole).isValid());
    QVERIFY(!f.page->cardCombo()->itemData(3, Qt::ForegroundRole).isValid());
    // No card is chosen in advance, which leaves the placeholder visible and makes the cashier
    // decide.
    QCOMPARE(f.page->cardCombo()->currentIndex(), -1);
    QCOMPARE(f.page->cardCombo()->placeholderText(), QStringLiteral("请选择新卡"));
    QVERIFY(!shownOnScreen(f.page, "noCandidateNotice"));
    QCOMPARE(labelText(f.page, "clientText"), QStringLiteral("王女士（13800001234）"));
    QCOMPARE(labelText(f.page, "originalHeading"), QStringLiteral("原订单信息  订单号 XD0001"));
    QCOMPARE(labelText(f.page, "originalCardNumber"), QStringLiteral("OWN"));
    QCOMPARE(labelText(f.page, "originalCardDiscount"), QStringLiteral("8.5折卡"));
    QCOMPARE(labelText(f.page, "originalAmount"), QStringLiteral("¥120.00"));
    QVERIFY(!shownOnScreen(f.page, "newInfo"));
}

void TestChangeCardPayment::candidateEdgeCases()
{
    // Works on the state alone, without page or server. The same object is filled several times,
    // so each call also shows that nothing of the previous answer remains.
    ChangeCardPaymentDialogState s;
    // An order without "shop_id" keeps the answer's order; no card is another shop's.
    s.applyTransferCards(Json{{"card_number", "X"}},
                         Json::array({card("A", "1", "S2"), card("B", "2", "S1"), "junk", card("C", "X", "S1")}));
    // The text "junk" is skipped because it is no object, and card C because its number X is the
    // order's own.
    QCOMPARE(s.candidateCards.size(), size_t(2));
    const auto offered = s.offeredCards();
    QCOMPARE(dumped(offered[0]["id"]), dumped(Json("A")));
    QCOMPARE(dumped(offered[1]["id"]), dumped(Json("B")));
    // Card A has a shop, but without the order's shop there is nothing to compare it with.
    QVERIFY(!isOtherShopCard(offered[0], s.orderShopId()));
    QVERIFY(!s.loadingCards);

    // Without the order's card number every card with a number is offered, one without is not.
    Json nameless{{"id", "N"}};
    s.applyTransferCards(Json{{"shop_id", "S1"}}, Json::array({card("A", "1", "S1"), nameless, card("B", "2", "S1")}));
    QCOMPARE(s.candidateCards.size(), size_t(2));
    // Were the card without a number kept, it would stand in this second place.
    QCOMPARE(dumped(s.candidateCards[1]["id"]), dumped(Json("B")));

    // An "order" that is no object leaves no order; "cards" that is no list leaves no candidates.
    s.applyTransferCards(Json::array(), Json::object());
    // The order of the call before is cleared, not kept, when the new answer has none.
    QVERIFY(!s.orderInfo);
    QVERIFY(s.candidateCards.empty());
    // A numeric card number matches the order's number given as text.
    s.applyTransferCards(Json{{"card_number", "1001"}}, Json::array({Json{{"id", "A"}, {"number", 1001}}}));
    // The numbers are compared as text, so 1001 and "1001" are the same card and the order's own
    // card is left out.
    QVERIFY(s.candidateCards.empty());
}

void TestChangeCardPayment::onlyOwnCardShowsNotice()
{
    Json order = paidOrder();
    // An order without a card discount shows a dash, unlike a candidate card without one, which
    // reads 10折.
    order.erase("card_discount");
    // The customer's single card is the one that paid, so filtering leaves nothing to offer
    // although the answer was not empty.
    ChangeCardFixture f(order, Json::array({card("own", "OWN", "S1", 1, 99)}));
    QVERIFY(f.open());
    QCOMPARE(labelText(f.page, "originalCardDiscount"), QStringLiteral("-"));
    QVERIFY(shownOnScreen(f.page, "noCandidateNotice"));
    QVERIFY(!f.page->cardCombo()->isVisible());
    QVERIFY(visibleLabelTexts(f.page).contains(QStringLiteral("该客户名下没有可用（有余额、非计次卡）的会员卡")));
    QVERIFY(!f.page->confirmButton()->isEnabled());
}

void TestChangeCardPayment::loadFailureAndRetry()
{
    ChangeCardFixture f;
    // Answers one request only; the later loads get the next queued answer or, when there is none,
    // the fixture's usual one.
    f.rig.server().answerNext(kCards, FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("查询失败")));
    // open() succeeds here because a failed load also ends the loading state.
    QVERIFY(f.open());
    QCOMPARE(f.page->state().loadError, std::optional<QString>(QStringLiteral("加载失败：AppException(INTERNAL): 查询失败")));
    QVERIFY(shownOnScreen(f.page, "changeCardError"));
    QCOMPARE(labelText(f.page, "changeCardErrorText"), QStringLiteral("加载失败：AppException(INTERNAL): 查询失败"));
    QVERIFY(!shownOnScreen(f.page, "newCardCombo"));
    // The failure is logged once, with the same error text that the page shows.
    QVERIFY(f.rig.log.filter(QStringLiteral("0xE11: getTransferCards error: AppException(INTERNAL): 查询失败")).size() == 1);
    // The page can still be left although nothing was loaded.
    QVERIFY(f.page->closeButton()->isEnabled());
    QVERIFY(f.page->cancelButton()->isEnabled());

    // An answer that is not an object is a failed load as well.
    f.rig.server().answerNext(kCards, FakeResponse::data(Json::array({1, 2})));
    auto *retry = f.page->findChild<QPushButton *>(QStringLiteral("changeCardRetry"));
    QTest::mouseClick(retry, Qt::LeftButton);
    // The count shows that the retry reached the server; only then does the end of loading belong
    // to this request.
    QTRY_COMPARE(f.rig.server().count(kCards), 2);
    QTRY_VERIFY(!f.page->state().loadingCards);
    QVERIFY(f.page->state().loadError && f.page->state().loadError->startsWith(QStringLiteral("加载失败：FormatException")));

    // Nothing is queued this time, so the fixture's two cards arrive and the page recovers.
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(f.rig.server().count(kCards), 3);
    QTRY_VERIFY(shownOnScreen(f.page, "newCardCombo"));
    // A successful load also clears the error of the attempts before.
    QVERIFY(!f.page->state().loadError);
    QCOMPARE(f.page->cardCombo()->count(), 2);
}

void TestChangeCardPayment::previewShownForChosenCard()
{
    ChangeCardFixture f;
    QVERIFY(f.open());
    // Confirming needs a preview, so the button stays disabled until a card has been chosen and
    // priced.
    QVERIFY(!f.page->confirmButton()->isEnabled());
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    const Json body = f.rig.server().requestsTo(kPreview).last().json();
    // Comparing the whole text fixes the order of the keys and shows that nothing else is sent.
    QCOMPARE(QString::fromStdString(body.dump()), QStringLiteral(R"({"order_id":"O1","new_card_id":"B"})"));
    // Lets pending widget events run, so that the labels and sections are compared after the page
    // has updated.
    flushWidgetEvents();
    QVERIFY(shownOnScreen(f.page, "newInfo"));
    QCOMPARE(labelText(f.page, "newCardNumber"), QStringLiteral("1002"));
    QCOMPARE(labelText(f.page, "newCardDiscount"), QStringLiteral("8折卡"));
    // 107.50 is the new total of card B's preview; against the 120 paid before, the line below
    // shows 12.50 less.
    QCOMPARE(labelText(f.page, "newAmount"), QStringLiteral("¥107.50"));
    QCOMPARE(labelText(f.page, "diffText"), QStringLiteral("差价 ¥12.50（少付）"));
    QVERIFY(f.page->confirmButton()->isEnabled());

    // The other card costs more; a preview without a discount reads 10折卡.
    f.rig.server().on("POST", kPreview,
                      FakeResponse::data(Json{{"summary", {{"old_total_amount_paid", 120}, {"new_total_amount_paid", 123}, {"diff", -3}}},
                                              {"card", {{"number", "2003"}}}}));
    // This replaced answer ignores the card id, so it is the choice of C that matches it, not the
    // route.
    QVERIFY(f.chooseAndWait(QStringLiteral("C")));
    flushWidgetEvents();
    QCOMPARE(labelText(f.page, "newCardDiscount"), QStringLiteral("10折卡"));
    QCOMPARE(labelText(f.page, "diffText"), QStringLiteral("差价 +¥3.00（多付）"));

    // A preview without a "summary" object shows nothing on the right, yet counts as loaded.
    f.rig.server().on("POST", kPreview, FakeResponse::data(Json{{"card", {{"number", "1002"}}}}));
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    flushWidgetEvents();
    // Neither the amounts nor the busy sign is left: the request is finished, there is just
    // nothing to show.
    QVERIFY(!shownOnScreen(f.page, "newInfo"));
    QVERIFY(!shownOnScreen(f.page, "previewBusy"));
}

void TestChangeCardPayment::previewFailure()
{
    ChangeCardFixture f;
    QVERIFY(f.open());
    // Only the next preview fails, so choosing the same card again later gets the fixture's normal
    // answer.
    f.rig.server().answerNext(kPreview, FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("卡已禁用")));
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    QTRY_VERIFY(f.rig.toasts.contains(QStringLiteral("预览失败：AppException(INVALID_PARAMS): 卡已禁用")));
    QVERIFY(!f.page->state().preview);
    // Without a preview the amount is unknown, so the button stays disabled even though a card is
    // chosen.
    QVERIFY(!f.page->confirmButton()->isEnabled());
    QCOMPARE(f.rig.log.filter(QStringLiteral("0xE12: previewTransfer error: ")).size(), 1);
    // Confirming anyway is refused with its own message.
    spawnGuarded(f.page->transferOrder());
    QTRY_VERIFY(f.rig.toasts.contains(QStringLiteral("金额预览尚未加载，请稍候")));
    // Choosing the card again retries.
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    // The same card can be chosen twice: the page asks again instead of ignoring an unchanged
    // choice.
    QVERIFY(f.page->state().preview);
    QVERIFY(f.page->confirmButton()->isEnabled());
    // The refused attempt above ended before any transfer was sent.
    QCOMPARE(f.rig.server().count(kTransfer), 0);
}

void TestChangeCardPayment::changingCardDropsPreviousPreview()
{
    ChangeCardFixture f;
    QVERIFY(f.open());
    // Card C's preview answers late, B's at once.
    f.rig.server().on("POST", kPreview, [](const RecordedRequest &r) {
        // The delays, 400 ms for C and 50 ms for B, make the answers of two quick choices come
        // back in reverse order.
        if (r.json().value("new_card_id", std::string()) == "C")
            return FakeResponse::data(previewOf("2003", "0.9", 120, 123)).after(400);
        return FakeResponse::data(previewOf("1002", 0.8, 120, 107.5)).after(50);
    });

    // C's preview shown, then B chosen: nothing of C stays confirmable while B's preview runs.
    QVERIFY(f.chooseAndWait(QStringLiteral("C")));
    QVERIFY(f.page->confirmButton()->isEnabled());
    // Does not wait, so the checks that follow see the page while B's preview is still running.
    QVERIFY(f.choose(QStringLiteral("B")));
    // The old preview is dropped at the moment of choosing. Otherwise the cashier could confirm B
    // while looking at C's amounts.
    QVERIFY(!f.page->state().preview);
    QVERIFY(!f.page->confirmButton()->isEnabled());
    flushWidgetEvents();
    QVERIFY(!shownOnScreen(f.page, "newInfo"));
    QVERIFY(shownOnScreen(f.page, "previewBusy"));
    QTRY_VERIFY(f.page->state().preview);
    QCOMPARE(labelText(f.page, "newCardNumber"), QStringLiteral("1002"));

    // Two quick choices, C then B: C's late answer must not replace B's preview.
    QVERIFY(f.choose(QStringLiteral("C")));
    QVERIFY(f.choose(QStringLiteral("B")));
    // Four requests in all: C and B from the first part, then C and B again. Both of the quick
    // choices were therefore really sent.
    QTRY_COMPARE(f.rig.server().count(kPreview), 4);
    QTRY_VERIFY(f.page->state().preview && !f.page->state().previewing);
    // A request sent after C's and answered later than it: once it is back, so is C's answer.
    QVERIFY(probeAnswered(f.rig.server(), f.rig.api(), 500));
    flushWidgetEvents();
    // C's answer has arrived by now and was ignored, so the chosen card and the preview still
    // belong together.
    QCOMPARE(f.page->state().newCardId, std::optional<QString>(QStringLiteral("B")));
    QCOMPARE(dumped(f.page->state().preview->at("card").at("number")), dumped(Json("1002")));
    QCOMPARE(labelText(f.page, "newCardNumber"), QStringLiteral("1002"));
    QCOMPARE(labelText(f.page, "diffText"), QStringLiteral("差价 ¥12.50（少付）"));

    // The transfer has to name the card whose amounts are on screen.
    QVERIFY(f.confirmAndWait());
    QCOMPARE(dumped(f.lastTransferBody()["new_card_id"]), dumped(Json("B")));
}

void TestChangeCardPayment::refundAndCreditSections_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("autoRecharge");
    QTest::addColumn<QString>("creditKey"); // "" none, or the key that makes it a credit order
    QTest::addColumn<bool>("refundShown");
    QTest::addColumn<bool>("creditShown");
    // The refund section needs a paid order with auto recharge that is not on credit; the next
    // rows each break one of these conditions.
    QTest::newRow("paid with auto recharge") << "已支付" << true << "" << true << false;
    QTest::newRow("waiting with auto recharge") << "待支付" << true << "" << false << false;
    QTest::newRow("paid without auto recharge") << "已支付" << false << "" << false << false;
    // Credit wins: this order would show the refund section if it were not for the flag.
    QTest::newRow("credit flag") << "已支付" << true << "is_credit" << false << true;
    // An amount owed marks a credit order as well, whatever its status and without the flag.
    QTest::newRow("credit amount") << "待支付" << false << "credit_amount" << false << true;
}

void TestChangeCardPayment::refundAndCreditSections()
{
    QFETCH(QString, status);
    QFETCH(bool, autoRecharge);
    QFETCH(QString, creditKey);
    QFETCH(bool, refundShown);
    QFETCH(bool, creditShown);
    // Starts from the paid order and changes only what the row names, so the credit keys are
    // absent unless asked for.
    Json order = paidOrder();
    order["status"] = status.toStdString();
    order["has_auto_recharge"] = autoRecharge;
    if (creditKey == QLatin1String("is_credit"))
        order["is_credit"] = true;
    else if (creditKey == QLatin1String("credit_amount"))
        order["credit_amount"] = "35.5";
    ChangeCardFixture f(order);
    QVERIFY(f.open());
    QCOMPARE(shownOnScreen(f.page, "refundSection"), refundShown);
    QCOMPARE(shownOnScreen(f.page, "creditNotice"), creditShown);
    if (refundShown)
        QVERIFY(visibleLabelTexts(f.page).contains(QStringLiteral("只有已支付金额的10折卡用户可以直接退款，会员卡只能退入卡内/提现。")));
    if (creditShown)
        QVERIFY(visibleLabelTexts(f.page).contains(QStringLiteral("赊账订单换卡后，欠款将由新卡余额直接支付，原订单不产生退款。")));

    // "保留原订单" hides both; "取消原订单" brings them back.
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("keepOriginalTile")), Qt::LeftButton);
    // A kept original order is neither refunded nor settled, so neither section applies.
    QVERIFY(!shownOnScreen(f.page, "refundSection"));
    QVERIFY(!shownOnScreen(f.page, "creditNotice"));
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("cancelOriginalTile")), Qt::LeftButton);
    // Going back restores exactly what the order showed at first, so the choice hides the sections
    // without forgetting them.
    QCOMPARE(shownOnScreen(f.page, "refundSection"), refundShown);
    QCOMPARE(shownOnScreen(f.page, "creditNotice"), creditShown);

    // Without the refund choice the body always carries the card refund.
    if (!refundShown) {
        // Sent here after the tiles were used, so the body also shows that switching back and
        // forth left the refund at its default.
        QVERIFY(f.chooseAndWait(QStringLiteral("B")));
        QVERIFY(f.confirmAndWait());
        QCOMPARE(dumped(f.lastTransferBody()["refund_method"]), dumped(Json("card")));
    }
}

void TestChangeCardPayment::transferBodyKeyByKey()
{
    ChangeCardFixture f;
    // Refused, so that the page stays for the next choices.
    f.rig.server().on("POST", kTransfer, FakeResponse::data(Json{{"success", false}}));
    QVERIFY(f.open());
    QVERIFY(f.chooseAndWait(QStringLiteral("C")));
    QVERIFY(f.confirmAndWait());
    // These are the defaults of a page where only the card was chosen: cancel the original, refund
    // to the card, keep the shelf.
    QCOMPARE(QString::fromStdString(f.lastTransferBody().dump()),
             QStringLiteral(R"({"order_id":"O1","new_card_id":"C","keep_original":false,"refund_method":"card","shelf_mode":"keep"})"));

    // The shelf chips and the original-order tiles change their keys only.
    for (const char *mode : {"release", "auto"}) {
        // The chips share one object name, so the "mode" property is what tells them apart.
        for (auto *chip : f.page->findChildren<QPushButton *>(QStringLiteral("shelfChip")))
            if (chip->property("mode").toString() == QLatin1String(mode))
                QTest::mouseClick(chip, Qt::LeftButton);
        // Can be repeated in the loop because the refused transfer leaves the page open with its
        // button enabled.
        QVERIFY(f.confirmAndWait());
        QCOMPARE(dumped(f.lastTransferBody()["shelf_mode"]), dumped(Json(mode)));
    }
    // The chips exclude each other: after the loop only the last one clicked, "auto", is marked as
    // chosen.
    for (auto *chip : f.page->findChildren<QPushButton *>(QStringLiteral("shelfChip")))
        QCOMPARE(chip->property("chosen").toBool(), chip->property("mode").toString() == QLatin1String("auto"));
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("keepOriginalTile")), Qt::LeftButton);
    QVERIFY(f.confirmAndWait());
    // The shelf mode chosen earlier is still sent, and the refund method stays in the body
    // although a kept order has no refund.
    QCOMPARE(QString::fromStdString(f.lastTransferBody().dump()),
             QStringLiteral(R"({"order_id":"O1","new_card_id":"C","keep_original":true,"refund_method":"card","shelf_mode":"auto"})"));
}

void TestChangeCardPayment::keepOriginalSkipsCashConfirmation()
{
    ChangeCardFixture f;
    QVERIFY(f.open());
    int asked = 0;
    // Replaces the dialog with a refusal. Had the page asked, the transfer would have been held
    // back, so both the counter and the sent request would show it.
    f.page->confirmCashRefund = [&asked](QString) -> QCoro::Task<std::optional<bool>> {
        ++asked;
        co_return false;
    };
    // Cash is chosen first, while the refund section is still visible; keeping the original then
    // hides that section.
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("refundCashTile")), Qt::LeftButton);
    QCOMPARE(f.page->state().refundMethod, QStringLiteral("cash"));
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("keepOriginalTile")), Qt::LeftButton);
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    QVERIFY(f.confirmAndWait());
    QCOMPARE(asked, 0);
    const Json body = f.lastTransferBody();
    QCOMPARE(dumped(body["keep_original"]), dumped(Json(true)));
    // The hidden choice is still sent as it was made; it is `keep_original` that makes the
    // confirmation unnecessary.
    QCOMPARE(dumped(body["refund_method"]), dumped(Json("cash")));
}

void TestChangeCardPayment::cashConfirmationDeclinedSendsNothing()
{
    ChangeCardFixture f;
    QVERIFY(f.open());
    QStringList amounts;
    // The three possible outcomes in turn: declined, closed without an answer, and confirmed. No
    // answer has to count as a refusal, because the cash may not have been handed over.
    std::deque<std::optional<bool>> answers{false, std::nullopt, true};
    f.page->confirmCashRefund = [&](QString amount) -> QCoro::Task<std::optional<bool>> {
        amounts << amount;
        const std::optional<bool> answer = answers.front();
        answers.pop_front();
        co_return answer;
    };
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("refundCashTile")), Qt::LeftButton);
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(f.page->confirmButton(), Qt::LeftButton);
        // One question per click, so waiting for the next amount shows that this round's
        // confirmation was asked.
        QTRY_COMPARE(amounts.size(), i + 1);
        QVERIFY(!f.page->state().submitting);
        // A refusal leaves the page ready for another try instead of stuck in submitting.
        QVERIFY(f.page->confirmButton()->isEnabled());
    }
    QCOMPARE(f.rig.server().count(kTransfer), 0);
    QVERIFY(f.confirmAndWait());
    // Each question names the full 120.00 paid with the old card, which is the cash to hand back,
    // not the 12.50 difference or the new 107.50.
    QCOMPARE(amounts, (QStringList{"120.00", "120.00", "120.00"}));
    QCOMPARE(dumped(f.lastTransferBody()["refund_method"]), dumped(Json("cash")));
    QCOMPARE(dumped(f.lastTransferBody()["keep_original"]), dumped(Json(false)));
}

void TestChangeCardPayment::cashConfirmationDialog()
{
    // Here confirmCashRefund is left alone, so the page's own dialog is shown and operated by its
    // buttons.
    ChangeCardFixture f;
    QVERIFY(f.open());
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("refundCashTile")), Qt::LeftButton);
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    // confirmAndWait() cannot be used here: no transfer is sent until the dialog is answered.
    QTest::mouseClick(f.page->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(f.rig.overlay().isShown(QStringLiteral("cashRefundConfirm")));
    QWidget *dialog = f.rig.overlay().topDialog();
    QCOMPARE(labelText(dialog, "cashRefundTitle"), QStringLiteral("确认现金提现"));
    QCOMPARE(labelText(dialog, "cashRefundText"), QStringLiteral("请确认已将 ¥120.00 元现金退还给客户，再继续换卡支付。"));
    saveScreenshot(f.rig.overlay().host(), QStringLiteral("change_card_cash_confirm.png"), 8);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cashRefundCancel")), Qt::LeftButton);
    // Waits for the dialog to go, so that the second round below finds a new one and not the one
    // just cancelled.
    QTRY_VERIFY(!f.rig.overlay().isShown(QStringLiteral("cashRefundConfirm")));
    QVERIFY(!f.page->state().submitting);

    QTest::mouseClick(f.page->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(f.rig.overlay().isShown(QStringLiteral("cashRefundConfirm")));
    QTest::mouseClick(f.rig.overlay().topDialog()->findChild<QPushButton *>(QStringLiteral("cashRefundContinue")),
                      Qt::LeftButton);
    // Exactly one transfer after two clicks on confirm: the cancelled round sent none.
    QTRY_COMPARE(f.rig.server().count(kTransfer), 1);
    QTRY_VERIFY(f.closed);
}

void TestChangeCardPayment::transferOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer"); // JSON of the payload, or the error message
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("closes");
    QTest::newRow("success") << 200 << R"({"success": true, "order_number": "XD0002"})" << "换卡支付成功，新订单 XD0002" << true;
    // A missing order number does not turn a success into a failure; the message just ends after
    // the blank.
    QTest::newRow("success without number") << 200 << R"({"success": true})" << "换卡支付成功，新订单 " << true;
    // A refusal shows the fixed text: the server's own message is not passed on to the cashier.
    QTest::newRow("refused") << 200 << R"({"success": false, "message": "余额不足"})" << "换卡支付失败" << false;
    // An answer of the wrong shape is reported as a failure even though the request itself
    // succeeded.
    QTest::newRow("not an object") << 200 << R"(["ok"])" << "换卡支付失败：FormatException: expected an object, got array"
                                   << false;
    QTest::newRow("server error") << 409 << "订单状态已变化" << "换卡支付失败：AppException(CONFLICT): 订单状态已变化" << false;
}

void TestChangeCardPayment::transferOutcomes()
{
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, toast);
    QFETCH(bool, closes);
    ChangeCardFixture f;
    // The same column holds a JSON payload for status 200 and a plain error message otherwise, so
    // it may be parsed only here.
    if (status == 200)
        f.rig.server().on("POST", kTransfer, FakeResponse::data(Json::parse(answer.toStdString())));
    else
        f.rig.server().on("POST", kTransfer, FakeResponse::error(status, QStringLiteral("CONFLICT"), answer));
    QVERIFY(f.open());
    // A choice other than the default, so the end of the test can tell a kept choice from a page
    // that was reset.
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("keepOriginalTile")), Qt::LeftButton);
    QVERIFY(f.chooseAndWait(QStringLiteral("C")));
    QVERIFY(f.confirmAndWait());
    QTRY_VERIFY(f.rig.toasts.contains(toast));
    if (closes) {
        QTRY_VERIFY(f.closed);
        return;
    }
    // The QPointer is tested first, as it would be null had the failure closed and destroyed the
    // page.
    QVERIFY(f.page && f.page->isVisible());
    QCOMPARE(f.closed, false);
    // The page keeps every choice and can be confirmed again.
    QVERIFY(!f.page->state().submitting);
    QVERIFY(f.page->state().keepOriginal);
    QCOMPARE(f.page->state().newCardId, std::optional<QString>(QStringLiteral("C")));
    QVERIFY(f.page->confirmButton()->isEnabled());
    // The full-width colon appears only in failure texts that carry an exception. Those are logged
    // once, while a plain refusal is an ordinary answer and leaves no log line.
    QCOMPARE(f.rig.log.filter(QStringLiteral("0xE13: transferOrder error: ")).size(), toast.contains(QStringLiteral("：")) ? 1 : 0);
}

void TestChangeCardPayment::screenshot()
{
    Json order = paidOrder();
    ChangeCardFixture f(order, Json::array({card("own", "OWN", "S1"), card("B", "1002", "S1", 0.8, 100, 20),
                                            [] {
                                                // card() has no parameter for the shop's name, so it
                                                // is added here, inside the list.
                                                Json c = card("C", "2003", "S2", "0.9", 300);
                                                c["shop_name"] = "城西店";
                                                return c;
                                            }()}));
    f.rig.window().resize(1024, 768);
    QVERIFY(f.open());
    QVERIFY(f.chooseAndWait(QStringLiteral("B")));
    // Chosen before the picture is taken, so that it shows the refund choice in its less usual
    // state.
    QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("refundCashTile")), Qt::LeftButton);
    saveScreenshot(&f.rig.window(), QStringLiteral("change_card_payment.png"), 16);
    // A card of another shop, drawn in deep orange in the closed drop-down as well.
    QVERIFY(f.chooseAndWait(QStringLiteral("C")));
    // The colour set on the list entry does not reach the closed drop-down, which draws its text
    // from the palette, so the page has to set that as well.
    QCOMPARE(f.page->cardCombo()->palette().color(QPalette::ButtonText), QColor(QStringLiteral("#E65100")));
    saveScreenshot(&f.rig.window(), QStringLiteral("change_card_payment_other_shop.png"), 16);
}

QTEST_MAIN(TestChangeCardPayment)
#include "test_change_card_payment.moc"
