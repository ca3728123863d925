// The line shelf dialog over the fake server, by keys and clicks: the lookup after a pause in
// typing, late answers of an older number, candidates, the confirmation and its answer; the sheet
// on the lower edge that rises with an on-screen keyboard; and the request the shelf chip builds.

#include "core/error_handlers.h"
#include "server/api_client.h"
#include "shelving/line_shelf.h"
#include "shelving/line_shelf_dialog.h"
#include "shelving/shelf_service.h"
#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using fake::FakeResponse;
using fake::RecordedRequest;

namespace {

// QCoro tasks start at once, so the dialog is shown before the first suspension and the caller can
// look it up right after the call. The nested optional tells two endings apart: the outer one
// stays empty while the dialog is open, the inner one is empty when it closed without a choice.
// out must outlive the dialog.
QCoro::Task<> keepChoice(QWidget *context, LineShelfRequest request, ShelfService *service,
                         std::optional<std::optional<ShelfChoice>> *out)
{
    auto showing = showLineShelfDialog(context, std::move(request), service);
    *out = co_await showing;
}

// A garment that already hangs at position 5, which puts the dialog in move mode. The result is
// dereferenced unchecked because both ids are non-empty; with an empty id the builder returns
// nothing.
LineShelfRequest moveRequest()
{
    return *buildLineShelfRequest(QStringLiteral("L1"), QStringLiteral("O1"), QStringLiteral("大衣"), 1,
                                  Json::parse(R"([{"id": "s5", "position": 5, "status": "已上架"}])"));
}

} // namespace

// QTest calls init() before and cleanup() after each private slot, so every test has its own
// server, client, service and window, and request counts start from zero.
class TestLineShelfDialog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<ShelfService> m_service;
    std::unique_ptr<QWidget> m_window;
    // Points to the overlay installed on m_window by init(); the pointer owns nothing and is only
    // good while that window lives.
    Overlay *m_overlay = nullptr;
    // Written by keepChoice() when the dialog ends; open() empties it first, so has_value() means
    // that the latest dialog has closed.
    std::optional<std::optional<ShelfChoice>> m_outcome;
    // Milliseconds before the server answers for position 123. The handler reads it when a request
    // comes in, so a test sets it before typing.
    int m_delay123 = 0;

    // Relies on the dialog being on top of the overlay by the time spawnGuarded() returns. If the
    // top dialog is of another type or there is none, the cast gives null.
    LineShelfDialog *open(LineShelfRequest request)
    {
        m_outcome.reset();
        spawnGuarded(keepChoice(m_window.get(), std::move(request), m_service.get(), &m_outcome));
        return qobject_cast<LineShelfDialog *>(m_overlay->topDialog());
    }

    // Counts by the number asked for, where the server's own count takes all lookups together.
    // That lets a test wait for the request for 12 separately from the one for 123.
    int lookupsOf(int position) const
    {
        int count = 0;
        for (const RecordedRequest &r : m_server->requestsTo(QStringLiteral("/shelves/position")))
            count += r.queryValue(QStringLiteral("position")) == QString::number(position);
        return count;
    }

private slots:
    // Builds from the server upwards: the client needs the server's base address, and the service
    // fetches the client through a callback on use.
    void init()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        m_server = std::make_unique<fake::FakeServer>();
        QVERIFY(m_server->listen());
        m_delay123 = 0;
        // The number typed selects the scenario: 12 is free but slow, 40 fails with a server
        // error, 123 is busy with one shelf entry, and anything else is free at once. So 124
        // answers free with the text "124 空着". Tests depend on these numbers, so changing a case
        // here changes what they check.
        m_server->on("GET", QStringLiteral("/shelves/position"), [this](const RecordedRequest &r) {
            const int position = r.queryValue(QStringLiteral("position")).toInt();
            if (position == 12)
                return FakeResponse::data(Json{{"free", true}, {"status_text", "12 空着"}}).after(600);
            if (position == 40)
                return FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("货架服务不可用"));
            if (position == 123)
                return FakeResponse::data(Json{{"free", false}, {"detail", "123 上有 1 件"}, {"shelf_id", "s123"},
                                               {"items", Json::array({Json{{"product_name", "衬衫"}, {"quantity", 2},
                                                                           {"client_name", "王女士"},
                                                                           {"order_number", "20240501009"},
                                                                           {"line_status", "已上架"}}})}})
                    .after(m_delay123);
            return FakeResponse::data(Json{{"free", true}, {"status_text", QString::number(position).toStdString() + " 空着"}});
        });
        m_client = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [] { return QStringLiteral("s1"); });
        m_service = std::make_unique<ShelfService>([this] { return m_client.get(); });
        m_window = std::make_unique<QWidget>();
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window.get());
        m_window->show();
    }

    void cleanup()
    {
        // Users go before what they use: the window takes the dialog with it, then the service,
        // the client and last the server.
        m_window.reset();
        m_service.reset();
        m_client.reset();
        m_server.reset();
    }

    void requestFromTheChip()
    {
        // A quantity of 0 is shown as ×1. Of the four entries, 12 is named once though two carry
        // it, the second is shown by its name, and the one with neither position nor name reads
        // "规则挂架".
        const auto move = buildLineShelfRequest(QStringLiteral("L1"), QStringLiteral("O1"), QStringLiteral("大衣"), 0,
                                                Json::parse(R"([{"position": 12, "status": "已上架"}, {"name": "衬衣", "status": "待上架"},
                                                               {"status": "需协商"}, {"position": 12, "status": "已打包"}])"));
        QCOMPARE(move->mode, ShelfAssignMode::move);
        QCOMPARE(move->title, QStringLiteral("大衣 ×1 · 现在挂在 12 号架 / 衬衣 / 规则挂架"));
        // An entry whose status is "已完成" does not count as hanging, so despite its position 3 the
        // request is to assign and not to move.
        const auto assign = buildLineShelfRequest(QStringLiteral("L1"), QStringLiteral("O1"), QStringLiteral("大衣"), 2,
                                                  Json::parse(R"([{"position": 3, "status": "已完成"}])"));
        QCOMPARE(assign->mode, ShelfAssignMode::assign);
        QCOMPARE(assign->title, QStringLiteral("大衣 ×2 · 还没分货位，挂到一个位号上"));
        // Without a line id or an order id there is no request at all, and callers have to check
        // for that.
        QVERIFY(!buildLineShelfRequest(QString(), QStringLiteral("O1"), QStringLiteral("x"), 1, Json::array()));
        QVERIFY(!buildLineShelfRequest(QStringLiteral("L1"), QString(), QStringLiteral("x"), 1, Json::array()));
    }

    void oneLookupAfterTyping()
    {
        LineShelfDialog *dialog = open(moveRequest());
        QVERIFY(dialog);
        QCOMPARE(dialog->headerText(), QStringLiteral("换货位"));
        // The three keys come faster than the typing pause, so neither 1 nor 12 is asked for. The
        // confirm button keeps its prompt until the answer is in.
        QTest::keyClicks(dialog->positionField(), QStringLiteral("123"));
        QVERIFY(dialog->lookupPending());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("请输入位号"));
        QTRY_VERIFY(dialog->lookupDone());
        // The total of one and the count for 123 belong together: the first rules out extra
        // lookups, the second shows that the single one carried the full number.
        QCOMPARE(m_server->count(QStringLiteral("/shelves/position")), 1);
        QCOMPARE(lookupsOf(123), 1);
        QCOMPARE(dialog->lookupStatus(), PositionLookupStatus::busy);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lookupStatusText"))->text(), QStringLiteral("123 上有 1 件"));
        // A busy position offers the way to other positions and still lets the user confirm.
        QVERIFY(dialog->otherButton()->isVisible());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("挪到 123 号位"));
        saveScreenshot(m_window.get(), QStringLiteral("shelving_line_shelf_dialog.png"));
        // Digits only, four at most.
        QTest::keyClicks(dialog->positionField(), QStringLiteral("4a5"));
        QCOMPARE(dialog->positionField()->text(), QStringLiteral("1234"));
    }

    // The sheet stands on the window's lower edge, rises by the keyboard's height, and with a long
    // list of candidates stays within 85 % of the window and the room above the keyboard.
    void sheetRisesWithTheKeyboard()
    {
        Json candidates = Json::array();
        // Eight candidates, 200 to 207, with the even numbers free: enough rows to press the sheet
        // against its height limits.
        for (int i = 0; i < 8; ++i)
            candidates.push_back(Json{{"position", 200 + i}, {"free", i % 2 == 0}, {"detail", "附近的位"}});
        m_server->on("GET", QStringLiteral("/shelves/candidates"), FakeResponse::data(Json{{"candidates", candidates}}));
        LineShelfDialog *dialog = open(moveRequest());
        QVERIFY(dialog);
        // Pending layout and move events are flushed before measuring, otherwise the rectangle
        // could be the one from before the last change. The position is mapped to the window so it
        // can be compared with the window's edges.
        const auto frame = [&] {
            flushWidgetEvents();
            return QRect(dialog->mapTo(m_window.get(), QPoint(0, 0)), dialog->size());
        };
        // QRect::bottom() is top + height - 1, hence the + 1. In the 768 high window the sheet
        // ends at 768, and with the inset of 300 at 468.
        QCOMPARE(frame().bottom() + 1, m_window->height());
        QCOMPARE(frame().left(), (m_window->width() - dialog->width()) / 2);
        m_overlay->setKeyboardInset(300);
        QCOMPARE(frame().bottom() + 1, m_window->height() - 300);
        QTest::keyClicks(dialog->positionField(), QStringLiteral("123"));
        QTRY_VERIFY(dialog->otherButton()->isVisible());
        QTest::mouseClick(dialog->otherButton(), Qt::LeftButton);
        // 207 is the last candidate, so once its tile exists the whole list is in and the sheet
        // has its full content when it is measured.
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("candidate_207")));
        QCOMPARE(frame().bottom() + 1, m_window->height() - 300);
        QVERIFY2(frame().top() >= 0, qPrintable(QString::number(frame().top())));
        QVERIFY(dialog->height() <= m_window->height() - 300);
        m_overlay->setKeyboardInset(0);
        QCOMPARE(frame().bottom() + 1, m_window->height());
        // In integers 768 * 85 / 100 is 652, the limit once the keyboard is gone. With the
        // keyboard up, the 468 pixels above it were the tighter limit.
        QVERIFY(dialog->height() <= m_window->height() * 85 / 100);
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("candidatesBack"))->isVisible());
    }

    void zeroAndClearLookNothingUp()
    {
        LineShelfDialog *dialog = open(moveRequest());
        // 0 is a digit the field accepts but no valid position, so it must not start the wait for
        // a lookup. Deleting it leaves an empty field, which must not start one either.
        QTest::keyClicks(dialog->positionField(), QStringLiteral("0"));
        QVERIFY(!dialog->lookupPending());
        QTest::keyClick(dialog->positionField(), Qt::Key_Backspace);
        QVERIFY(!dialog->lookupPending());
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/shelves/position")), 0);
        // Confirming before a lookup is refused.
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("请输入 1-9999 的位号"));
    }

    void lateAnswerOfAnOlderNumberIsDropped()
    {
        // 12 answers after 600 ms, while 123 (asked later) takes 1.2 s: the answer for 12 arrives
        // while the field reads 123, and changes nothing.
        m_delay123 = 1200;
        LineShelfDialog *dialog = open(moveRequest());
        QTest::keyClicks(dialog->positionField(), QStringLiteral("12"));
        // The request for 12 has to reach the server before the 3 is typed. Typed sooner, the key
        // would fall within the pause and 12 would never be asked for, leaving no late answer to
        // test.
        QTRY_COMPARE(lookupsOf(12), 1);
        QTest::keyClicks(dialog->positionField(), QStringLiteral("3"));
        QTRY_COMPARE(lookupsOf(123), 1);
        // lookupDone() has to stay false when the answer for 12 comes in. If that answer were
        // taken, the wait would end early and the next lines would find a free status and "12 空着".
        QTRY_VERIFY_WITH_TIMEOUT(dialog->lookupDone(), 5000);
        QCOMPARE(dialog->lookupStatus(), PositionLookupStatus::busy);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lookupStatusText"))->text(), QStringLiteral("123 上有 1 件"));
    }

    void failedLookupRefusesConfirmation()
    {
        LineShelfDialog *dialog = open(moveRequest());
        QTest::keyClicks(dialog->positionField(), QStringLiteral("40"));
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("货架服务不可用"));
        // A failed lookup shows the server's message but does not count as done. Confirming is
        // therefore refused, with another message than for an empty field, and nothing is posted.
        QVERIFY(!dialog->lookupDone());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("还在查这个位号，稍等一下"));
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/shelves/adjust-line")), 0);
    }

    void candidatesAndAssign()
    {
        m_server->on("GET", QStringLiteral("/shelves/candidates"),
                     FakeResponse::data(Json{{"candidates", Json::array({Json{{"position", 124}, {"free", true}, {"detail", "空位"}},
                                                                         Json{{"position", 122}, {"free", false}, {"detail", "有 1 件"}}})}}));
        // Echoes the position from the request, so the 124 in the final choice shows what the
        // dialog really sent.
        m_server->on("POST", QStringLiteral("/shelves/adjust-line"), [](const RecordedRequest &r) {
            return FakeResponse::data(Json{{"shelf", Json{{"id", "s124"}, {"name", "124号"}, {"position", r.json()["target_position"]},
                                                          {"status", "待上架"}}},
                                           {"line", Json{{"id", "L2"}, {"status", "已支付"}, {"shelf_no", "124"}}}});
        });
        // No shelves yet, so this is an assignment: the header and the confirm button read
        // differently from the move tests, for the same busy position 123.
        const auto request = *buildLineShelfRequest(QStringLiteral("L2"), QStringLiteral("O1"), QStringLiteral("衬衫"), 1, Json::array());
        LineShelfDialog *dialog = open(request);
        QCOMPARE(dialog->headerText(), QStringLiteral("选位挂架"));
        QTest::keyClicks(dialog->positionField(), QStringLiteral("123"));
        QTRY_VERIFY(dialog->lookupDone());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("依然挂这里"));
        QTest::mouseClick(dialog->otherButton(), Qt::LeftButton);
        QVERIFY(dialog->candidatesShown());
        QCOMPARE(dialog->headerText(), QStringLiteral("换一个位号"));
        QPushButton *tile = nullptr;
        // The assignment sits inside the retried condition, so tile is looked up anew on each pass
        // until the candidates have arrived. The doubled parentheses mark the assignment as
        // intended.
        QTRY_VERIFY((tile = dialog->findChild<QPushButton *>(QStringLiteral("candidate_124"))));
        const RecordedRequest asked = m_server->requestsTo(QStringLiteral("/shelves/candidates")).last();
        QCOMPARE(asked.queryValue(QStringLiteral("order_id")), QStringLiteral("O1"));
        QCOMPARE(asked.queryValue(QStringLiteral("limit")), QStringLiteral("8"));
        QTest::mouseClick(tile, Qt::LeftButton);
        // Picked: filled in and looked up at once.
        QCOMPARE(dialog->positionField()->text(), QStringLiteral("124"));
        QVERIFY(!dialog->candidatesShown());
        // 124 falls to the handler's general case and comes back free, which changes the confirm
        // button from "依然挂这里" to "挂到 124".
        QTRY_VERIFY(dialog->lookupDone());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("挂到 124"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(m_outcome.has_value());
        QVERIFY(m_outcome->has_value());
        const ShelfChoice &choice = **m_outcome;
        QCOMPARE(choice.position, 124);
        // The server's shelf has no quantity, so the 1 in the map does not come from the answer.
        QCOMPARE(choice.toMap(), Json::parse(R"({"id": "s124", "name": "124号", "position": 124, "status": "待上架", "quantity": 1})"));
        // The updated order line from the answer travels with the choice, so the opener can read
        // the new shelf number from it.
        QCOMPARE(choice.line->value("shelf_no", std::string()), std::string("124"));
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("已挂到 124 号位"));
        const Json body = m_server->requestsTo(QStringLiteral("/shelves/adjust-line")).last().json();
        QVERIFY(!body.contains("target_shelf_id")); // a free position has no shelf yet
    }

    void alreadyThereAndRefusal()
    {
        int calls = 0;
        // The first call is refused and later ones succeed. The refusal is an error object sent
        // through FakeResponse::json(), unlike the lookup for 40, which uses error() with status
        // 500.
        m_server->on("POST", QStringLiteral("/shelves/adjust-line"), [&calls](const RecordedRequest &) {
            if (++calls == 1)
                return FakeResponse::json(Json{{"error", Json{{"code", "CONFLICT"}, {"message", "该位号已锁定"}}}});
            return FakeResponse::data(Json{{"shelf", Json{{"id", "s123"}, {"position", 123}}}, {"already_there", true}});
        });
        LineShelfDialog *dialog = open(moveRequest());
        QTest::keyClicks(dialog->positionField(), QStringLiteral("123"));
        QTRY_VERIFY(dialog->lookupDone());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("该位号已锁定"));
        // A refusal keeps the dialog open with no outcome and takes the loading indicator away, so
        // the user can try again.
        QVERIFY(!m_outcome);
        QVERIFY(!m_overlay->isLoadingShown());
        // The id comes from shelf_id in the lookup's answer: an occupied position is sent with its
        // shelf, a free one without.
        QCOMPARE(m_server->requestsTo(QStringLiteral("/shelves/adjust-line")).last().json()["target_shelf_id"], Json("s123"));
        // The same lookup still serves for a second attempt. An answer with already_there also
        // ends the dialog, only with its own message.
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(m_outcome.has_value());
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("已经挂在 123 号位上了"));
    }

    void emptyCandidatesAndBack()
    {
        m_server->on("GET", QStringLiteral("/shelves/candidates"), FakeResponse::data(Json{{"candidates", Json::array()}}));
        LineShelfDialog *dialog = open(moveRequest());
        QTest::keyClicks(dialog->positionField(), QStringLiteral("123"));
        QTRY_VERIFY(dialog->lookupDone());
        // Loads the candidates by a direct call, without the click on the other button that
        // candidatesAndAssign() uses.
        spawnGuarded(dialog->loadCandidatePositions());
        QTRY_VERIFY(!dialog->findChildren<QLabel *>().isEmpty());
        bool shown = false;
        // The macro runs the lambda again on each retry, so shown is reset at the start of each
        // pass and the labels are collected afresh; the hint appears only after the empty answer
        // has arrived.
        QTRY_VERIFY([&] {
            shown = false;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                shown = shown || label->text() == QStringLiteral("附近没有可选的位号了，直接手输一个也行");
            return shown;
        }());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("candidatesBack")), Qt::LeftButton);
        QVERIFY(!dialog->candidatesShown());
        QCOMPARE(dialog->headerText(), QStringLiteral("换货位"));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included below,
// after the class.
QTEST_MAIN(TestLineShelfDialog)
#include "test_line_shelf_dialog.moc"
