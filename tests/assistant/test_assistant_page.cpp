// The 助手 tab on the offscreen platform over the fake server and a fake host audio channel,
// driven by clicks and keys; screenshots go to <build>/artifacts/screenshots/.
#include "assistant/assistant_chat_widgets.h"
#include "assistant/assistant_input_bar.h"
#include "assistant/assistant_look.h"
#include "assistant/assistant_page.h"
#include "assistant/assistant_panel_widgets.h"
#include "assistant/voice_settings_dialog.h"
#include "assistant_fixture.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "testkit/screenshots.h"
#include "testkit/late_answers.h"
#include "ui/overlay.h"

#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

namespace {

void flush()
{
    flushWidgetEvents();
}

void shoot(QWidget *window, const QString &name)
{
    saveScreenshot(window, name, 20);
}

// Elided texts are appended after all the label texts, so the list does not follow the order on
// screen. Callers should test it with contains() and not by position.
QStringList visibleTexts(QWidget *root)
{
    QStringList out = visibleLabelTexts(root);
    for (ElidedText *text : root->findChildren<ElidedText *>())
        if (text->isVisibleTo(root))
            out << text->text();
    return out;
}

// Pending widget events are handled before the search, so a widget that has just been shown or
// hidden is judged by its new state. The first visible match wins, and null means that none is
// visible. Without a name, every child of type T is considered.
template <typename T>
T *visibleChild(QWidget *root, const QString &name = {})
{
    flush();
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

// Chinese text arrives from the input method as committed strings, the rest as key presses.
void typeInto(QWidget *w, const QString &text)
{
    // The loop goes by UTF-16 unit, so a character outside the basic plane would be committed as
    // two separate halves. The texts used here stay within the plane. sendEvent() delivers at
    // once, which is why the event can live on the stack.
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(w, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QCoreApplication::sendEvent(w, &commit);
        }
    }
}

// A tap on the dimmed background of the top dialog.
void tapBeside(Overlay *overlay)
{
    // The dialog's parent widget is taken to be the dimmed layer. A dialog must already be open,
    // so callers first wait for topDialog(). The corner point works only as long as the dialog
    // does not reach it.
    QWidget *layer = overlay->topDialog()->parentWidget();
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
}

void click(QWidget *w)
{
    // A failed check leaves only this helper: the test is marked as failed, but the calling slot
    // goes on with its next line. This is also what catches a null from visibleChild(), tool() or
    // findChild().
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    flush();
}

Json turn(const char *reply, const char *session, const char *stage, Json extra = Json::object())
{
    Json out{{"reply", reply}, {"session_id", session}, {"session", Json{{"stage", stage}}}};
    // Extra keys are set at the top level and replace whole values, without merging. A
    // "card_switch" is added beside the three standard keys, while an extra "session" would drop
    // the stage passed as an argument.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

// Member order matters. Members are destroyed from the last to the first, so the window goes first
// and takes the page, its child, with it while the controller in rig and the elder notifier still
// exist. Both page and overlay are plain pointers that must not be used after that.
struct PageFixture {
    AssistantRig rig;
    ElderModeNotifier elder;
    std::unique_ptr<QWidget> window;
    AssistantPage *page = nullptr;
    Overlay *overlay = nullptr;

    explicit PageFixture(int height = 800, bool tts = false)
    {
        // Set before the page is built, so the first tool labels already reflect it.
        rig.settings->setTtsEnabled(tts);
        window = std::make_unique<QWidget>();
        window->resize(1180, height);
        overlay = Overlay::install(window.get());
        page = new AssistantPage(*rig.controller, &elder, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Waits until the page's own first session lookup has reached the server. Tests that count
        // requests or set desk.restored afterwards start from this known point.
        QTRY_COMPARE(rig.desk.server.count(QStringLiteral("/assistant/session")), 1);
        flush();
    }

    QLineEdit *field() const { return page->inputBar()->field(); }
    // Sends the text with Return but does not wait for the answer, so a test can look at the
    // waiting state first and call idle() when it wants the result.
    void type(const QString &text)
    {
        field()->setFocus();
        typeInto(field(), text);
        QTest::keyClick(field(), Qt::Key_Return);
        flush();
    }
    PanelIconButton *tool(const char *name) const { return visibleChild<PanelIconButton>(page, QString::fromLatin1(name)); }
    // This only waits for busy to drop. It is useful once the action has already set busy; called
    // earlier, it would pass at once and the checks after it would see the old state.
    void idle() const { QTRY_VERIFY(!rig.controller->state().busy); flush(); }
};

// The figures agree with each other. The coat costs (60 + 7) × 0.8 = 53.6 and the trousers have a
// fixed 25 without discount, so the payable sum is 78.6. The raw 90 is the two list prices, 60 +
// 30, without the adjustment of 7.
Json draft()
{
    return Json::parse(R"({"card": {"discount": 0.8},
        "lines": [{"name": "羽绒服", "color": "白色", "details": ["毛领"], "effects": ["去渍"], "amount": 53.6,
                   "list_price": 60, "adjust_price": 7},
                  {"name": "西裤", "color": "黑色", "amount": 25, "list_price": 30, "kind": "fixed"}],
        "derived": {"items_count": 2, "payable_estimate": 78.6, "payable_raw": 90}})");
}

} // namespace

// The slots share no members. Each one that needs a page or a rig builds its own, so settings,
// scripted replies and request counts cannot leak from one test into the next.
class TestAssistantPage : public QObject {
    Q_OBJECT
private slots:
    void panelScale_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("large");
        QTest::addColumn<double>("scale");
        QTest::newRow("1000") << 1000 << false << 1.25;
        QTest::newRow("700") << 700 << false << 1.0;
        QTest::newRow("1300") << 1300 << false << 1.5;
        // Large print multiplies the scale by 1.3 after the height has been taken into account:
        // 1.5 × 1.3 = 1.95, above the 1.5 of the same height in normal print.
        QTest::newRow("1300 large print") << 1300 << true << 1.95;
    }
    void panelScale()
    {
        QFETCH(int, height);
        QFETCH(bool, large);
        QFETCH(double, scale);
        // QCOMPARE compares doubles with a small relative tolerance, so a product such as 1.5 ×
        // 1.3 need not match to the last bit.
        QCOMPARE(assistant_look::panelScale(height, large), scale);
    }

    void conversationWithChoicesAndDraft()
    {
        PageFixture f;
        // An empty chat shows the welcome view and the two always-present tools.
        QVERIFY(visibleChild<AssistantWelcomeTips>(f.page));
        QCOMPARE(f.page->toolLabels(), (QStringList{QStringLiteral("历史会话"), QStringLiteral("麦克风设备"),
                                                     QStringLiteral("语音设置（播报已关）")}));
        QVERIFY(visibleTexts(f.page).contains(QStringLiteral("点「点击说话」开录，或直接输入指令")));
        shoot(f.window.get(), QStringLiteral("assistant_welcome.png"));

        // Enter in a field of spaces sends nothing and keeps it.
        f.type(QStringLiteral("   "));
        // The text must be left exactly as typed, not trimmed or cleared, and the test clears it
        // by hand so the spaces do not end up in front of the next message.
        QCOMPARE(f.field()->text(), QStringLiteral("   "));
        f.field()->clear();

        f.rig.desk.reply(turn("好的，请问是哪位客户？", "s-1", "collect",
                              Json{{"choices", Json::parse(R"([{"label": "张女士（尾号 8821）", "send": "张女士",
                                                                "choice": {"group": "client", "id": "c-8821"}},
                                                               {"label": "新客户", "send": "新客户"}])")}}),
                         400);
        // Focus is dropped and given back so that the highlight is seen both going and coming.
        // Without the first step, a highlight that is permanently on would pass.
        f.field()->clearFocus();
        QTRY_VERIFY(!f.page->inputBar()->highlighted());
        f.field()->setFocus();
        QTRY_VERIFY(f.page->inputBar()->highlighted());
        f.type(QStringLiteral("收衣"));
        // The field is emptied on sending, not when the reply arrives. The scripted reply is held
        // back by 400 ms, which leaves time for all the checks up to idle() to see the waiting
        // state.
        QCOMPARE(f.field()->text(), QString());
        QVERIFY(!f.page->inputBar()->highlighted()); // a locked bar never shows it
        // While the reply is awaited: the user's message and the typing row; the bar is locked.
        QVERIFY(visibleChild<TypingIndicator>(f.page));
        QVERIFY(!visibleChild<AssistantWelcomeTips>(f.page));
        QVERIFY(!f.field()->isEnabled());
        QVERIFY(!f.page->inputBar()->scanButton()->isEnabled());
        QCOMPARE(f.page->inputBar()->sendButton()->label(), QStringLiteral("处理中"));
        QVERIFY(f.page->inputBar()->talkButton()->isEnabled());
        QVERIFY(visibleTexts(f.page).contains(QStringLiteral("收衣")));
        f.idle();
        QVERIFY(!visibleChild<TypingIndicator>(f.page));
        QCOMPARE(f.page->inputBar()->sendButton()->label(), QStringLiteral("发送"));
        QVERIFY(visibleTexts(f.page).contains(QStringLiteral("当前会话进行中，需要做什么直接说")));
        // The first three labels are the ones checked on the welcome view. A running conversation
        // adds its two tools behind them, so mid(3) looks at the additions alone.
        QCOMPARE(f.page->toolLabels().mid(3), (QStringList{QStringLiteral("开新对话"), QStringLiteral("清空当前对话")}));

        // The chips under the newest assistant message send their choice.
        QList<ChoiceChip *> chips;
        // Only visible chips are collected, because findChildren() also returns hidden ones and
        // the count below is about what the user can tap.
        for (ChoiceChip *chip : f.page->findChildren<ChoiceChip *>())
            if (chip->isVisibleTo(f.page))
                chips << chip;
        QCOMPARE(chips.size(), 2);
        f.rig.desk.reply(turn("已按张女士的会员卡（8 折）算好价格，请核对后确认。", "s-1", "confirm_create",
                              Json{{"card", draft()}}));
        click(chips.first());
        f.idle();
        // The chip's "choice" object has to arrive unchanged. The server gets the group and id and
        // need not work out the client from the label.
        QCOMPARE(f.rig.desk.to("/assistant/message").last().json()["choice"], Json::parse(R"({"group": "client", "id": "c-8821"})"));
        // Older choices are never shown again.
        QVERIFY(!visibleChild<ChoiceChip>(f.page));

        // The draft card and the confirmation bar.
        QVERIFY(visibleChild<DraftConfirmCard>(f.page));
        const QStringList shown = visibleTexts(f.page);
        // Each text comes from a different rule: details and effects are joined with "、", the
        // discounted line spells out its sum, the fixed line shows the list price turning into 25,
        // and the totals are written with two decimals, 90 as ¥90.00 and 78.6 as ¥78.60.
        for (const char *text : {"请确认本单衣物", "共 2 件", "羽绒服", "白色", "毛领、去渍", "¥60 + ¥7 × 8折 = ¥53.6",
                                 "¥53.60", "一口价", "¥30 → 一口价 ¥25", "¥90.00", "¥78.60", "实付合计", "待确认"})
            QVERIFY2(shown.contains(QString::fromUtf8(text)), text);
        QPushButton *bar = visibleChild<ConfirmBar>(f.page);
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("确认执行"));
        QVERIFY(!f.page->toolLabels().contains(QStringLiteral("开新对话"))); // hidden while pending
        // Retried because the scroll range changes only after the new card has been laid out. The
        // list must end at the bottom, with the newest message in view.
        QTRY_COMPARE(f.page->chatList()->verticalScrollBar()->value(), f.page->chatList()->verticalScrollBar()->maximum());
        shoot(f.window.get(), QStringLiteral("assistant_tab.png"));

        // Confirming turns the draft into an order number.
        f.rig.desk.confirms.push_back(FakeResponse::data(Json{{"reply", "已开单，共 2 件，应付 78.60 元。"},
                                                              {"order", Json{{"order_number", "A01-20241216-7"}}},
                                                              {"session", Json{{"stage", "done"}}}},
                                                         200)
                                          .after(300));
        // The scripted confirmation takes 300 ms, so the next line really looks at the page while
        // the request is running. Hiding the bar in that time keeps a second tap from confirming
        // the order twice.
        click(bar);
        QVERIFY(!visibleChild<ConfirmBar>(f.page)); // gone while the request runs
        f.idle();
        // The order number is not part of the reply text. It is taken from the "order" object and
        // added as a second line of the same message.
        QVERIFY(visibleTexts(f.page).contains(QStringLiteral("已开单，共 2 件，应付 78.60 元。\n订单号：A01-20241216-7")));
        QVERIFY(!visibleChild<ConfirmBar>(f.page));
        QVERIFY(!visibleChild<PendingConfirmBadge>(f.page));
        shoot(f.window.get(), QStringLiteral("assistant_order_confirmed.png"));
    }

    void cardQuestionAndExamples()
    {
        PageFixture f;
        // An example sends exactly its title.
        ExampleChip *pickup = nullptr;
        // If no chip has this title, pickup stays null and the check in click() reports it.
        for (ExampleChip *chip : f.page->findChildren<ExampleChip *>())
            if (chip->example().title == QStringLiteral("取衣"))
                pickup = chip;
        f.rig.desk.reply(turn("请扫小票条码，或者说单号、手机尾号。", "s-1", "pickup"));
        click(pickup);
        f.idle();
        QCOMPARE(f.rig.desk.to("/assistant/message").last().json()["text"], Json("取衣"));

        // A proposed card switch is asked in the assistant's dialog; "继续" starts again.
        f.rig.desk.reply(turn("换卡吗", "s-1", "", Json{{"card_switch", Json{{"client_name", "王先生"}, {"tail", "0427"}}}}));
        // Two replies are queued for one typed message: the first brings the card question, the
        // second answers the same text when it is sent again after the user agrees. The new
        // session id "s-2" shows which reply was used.
        f.rig.desk.reply(turn("好的，已换到王先生的卡", "s-2", ""));
        f.type(QStringLiteral("换王先生的卡"));
        QTRY_VERIFY(f.overlay->topDialog());
        auto *dialog = qobject_cast<AssistantConfirmDialog *>(f.overlay->topDialog());
        QVERIFY(dialog);
        QVERIFY(visibleTexts(dialog).contains(QStringLiteral("检测到更换会员卡：王先生（尾号0427），是否继续？")));
        shoot(f.window.get(), QStringLiteral("assistant_card_question.png"));
        click(dialog->findChild<QPushButton *>(QStringLiteral("confirmAccept")));
        f.idle();
        // Agreeing must close the old conversation under its own id, "s-1", before the state moves
        // on to "s-2".
        QCOMPARE(f.rig.desk.to("/assistant/session/close").last().json()["session_id"], Json("s-1"));
        QCOMPARE(f.rig.controller->state().sessionId, QStringLiteral("s-2"));
        // This list is taken before the long message and is used again further down, where the
        // absence of "取衣" shows that the messages of the old conversation are gone, while the text
        // that caused the switch has been carried over.
        QStringList texts = visibleTexts(f.page);
        QVERIFY(texts.contains(QStringLiteral("换王先生的卡")));
        // However long the text, a bubble stays within 52 % of the window's width.
        f.rig.desk.reply(turn("好", "s-2", ""));
        f.type(QString(200, QChar(0x8863)));
        f.idle();
        // With a window 1180 wide the limit is 613.6, and the extra 1 allows for rounding to whole
        // pixels. Only user bubbles are measured, since the 200 characters were typed by the user.
        for (ChatBubble *bubble : f.page->findChildren<ChatBubble *>())
            if (bubble->message().role == QLatin1String("user"))
                QVERIFY(bubble->bubble()->width() <= f.window->width() * 0.52 + 1);
        QVERIFY(!texts.contains(QStringLiteral("取衣")));

        // "清空当前对话" asks first; a tap beside the dialog counts as no.
        click(f.tool("clearChatButton"));
        QTRY_VERIFY(f.overlay->topDialog());
        tapBeside(f.overlay);
        QTRY_VERIFY(!f.overlay->topDialog());
        flush();
        // The conversation must survive the refused question. The same button is then pressed
        // again and accepted, so both answers are tried on the same state.
        QVERIFY(hasConversation(f.rig.controller->state()));
        click(f.tool("clearChatButton"));
        QTRY_VERIFY(f.overlay->topDialog());
        click(f.overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("confirmAccept")));
        QTRY_COMPARE(f.overlay->currentToastText(), QStringLiteral("已开新对话"));
        QTRY_VERIFY(visibleChild<AssistantWelcomeTips>(f.page));
    }

    void sessionsRestoredAndFromHistory()
    {
        // A window 1000 high gives the scale 1.25 from the table test. Elder mode must then change
        // it on the living page, to 1.25 × 1.3 = 1.625, and back again.
        auto owner = std::make_unique<PageFixture>(1000);
        PageFixture *f = owner.get();
        QCOMPARE(f->page->panelScale(), 1.25);
        f->elder.setValue(true);
        QCOMPARE(f->page->panelScale(), 1.625);
        f->elder.setValue(false);
        QCOMPARE(f->page->panelScale(), 1.25);
        // Set only after the fixture's first lookup, so the page starts empty and the conversation
        // can only come from the second one.
        f->rig.desk.restored = Json::parse(R"({"session_id": "s-7", "stage": "retrieval",
            "messages": [{"role": "user", "text": "扫码：A01-3"}, {"role": "assistant", "text": "订单 A01-3 共 2 件，取走后点确认"}]})");
        // The server keeps a conversation waiting for a pick-up: selecting the tab looks again.
        spawnGuarded(f->rig.controller->ensureSession());
        QTRY_COMPARE(f->rig.controller->state().sessionId, QStringLiteral("s-7"));
        flush();
        QVERIFY(visibleTexts(f->page).contains(QStringLiteral("订单 A01-3 共 2 件，取走后点确认")));
        // The stage alone decides the bar: "retrieval" brings the pick-up wording, whereas
        // "confirm_create" in the draft test brings "确认执行".
        QCOMPARE(visibleChild<ConfirmBar>(f->page)->text(), QStringLiteral("取完确认"));

        // An empty history says so.
        click(f->tool("historyButton"));
        QTRY_VERIFY(visibleChild<SessionHistorySheet>(f->page));
        QVERIFY(visibleTexts(f->page).contains(QStringLiteral("暂无历史会话")));
        click(f->tool("historyButton"));
        QTRY_VERIFY(!visibleChild<SessionHistorySheet>(f->page));

        f->rig.desk.sessions = Json::parse(R"([
            {"session_id": "s-7", "status": "active", "created_at": "2024-03-05T09:07:00", "first_message": "扫码：A01-3"},
            {"session_id": "s-5", "status": "closed", "created_at": "", "first_message": ""}])");
        // The list entry holds no messages. They are fetched by id when the entry is tapped, so
        // the closed conversation needs its own scripted body.
        f->rig.desk.sessionsById["s-5"] = Json::parse(R"({"session_id": "s-5", "stage": "done",
            "messages": [{"role": "user", "text": "给张女士充500"}, {"role": "assistant", "text": "已充值 500 元"}]})");
        click(f->tool("historyButton"));
        QTRY_VERIFY(visibleChild<SessionHistorySheet>(f->page));
        QVERIFY(f->tool("historyButton")->active());
        const QStringList texts = visibleTexts(f->page);
        // The time loses its "T" and its seconds: 2024-03-05T09:07:00 becomes 2024-03-05 09:07. An
        // empty value in the second entry shows as "--", and the two statuses become 进行中 and 已结束.
        for (const char *text : {"最近会话", "2024-03-05 09:07", "进行中", "--", "已结束", "扫码：A01-3"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        QList<SessionTile *> tiles = f->page->findChildren<SessionTile *>();
        QCOMPARE(tiles.size(), 2);
        // The tiles are in the order of the server's list, and the selected one is the
        // conversation now open, "s-7".
        QVERIFY(tiles[0]->selected());
        QVERIFY(!tiles[1]->selected());
        shoot(f->window.get(), QStringLiteral("assistant_history.png"));
        // A tap inside the panel but on no entry keeps it open; a tap on the dimmed area closes it.
        SessionHistorySheet *sheet = visibleChild<SessionHistorySheet>(f->page);
        QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(sheet->panel()->width() / 2, 8));
        flush();
        QVERIFY(f->rig.controller->state().historyShown);
        // This click goes to the sheet itself, near its bottom right corner, while the one before
        // went to its panel.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() - 5, sheet->height() - 5));
        QTRY_VERIFY(!f->rig.controller->state().historyShown);
        click(f->tool("historyButton"));
        QTRY_VERIFY(visibleChild<SessionHistorySheet>(f->page));
        // The tiles are looked up again because the sheet has been closed and reopened since, so
        // the earlier pointers may no longer be valid.
        click(f->page->findChildren<SessionTile *>()[1]);
        f->idle();
        QCOMPARE(f->rig.desk.to("/assistant/session").last().queryValue(QStringLiteral("session_id")), QStringLiteral("s-5"));
        QVERIFY(!visibleChild<SessionHistorySheet>(f->page));
        QVERIFY(visibleTexts(f->page).contains(QStringLiteral("已充值 500 元")));
        QVERIFY(!visibleChild<ConfirmBar>(f->page));
    }

    void scannedOrder()
    {
        PageFixture f;
        // Cancelled: nothing is sent.
        click(f.page->inputBar()->scanButton());
        QTRY_VERIFY(qobject_cast<ScanOrderDialog *>(f.overlay->topDialog()));
        auto *dialog = qobject_cast<ScanOrderDialog *>(f.overlay->topDialog());
        QTRY_VERIFY(dialog->field()->hasFocus()); // a scanner types without a click
        click(dialog->findChild<QPushButton *>(QStringLiteral("scanCancel")));
        QTRY_VERIFY(!f.overlay->topDialog());
        // The count of zero is taken only after the sentinel has succeeded. Read straight after
        // the click, it would also be zero for a request still on its way.
        QVERIFY(f.rig.desk.server.sentinel());
        QCOMPARE(f.rig.desk.server.count(QStringLiteral("/assistant/message")), 0);

        click(f.page->inputBar()->scanButton());
        QTRY_VERIFY(qobject_cast<ScanOrderDialog *>(f.overlay->topDialog()));
        dialog = qobject_cast<ScanOrderDialog *>(f.overlay->topDialog());
        QTRY_VERIFY(dialog->field()->hasFocus());
        shoot(f.window.get(), QStringLiteral("assistant_scan_dialog.png"));
        f.rig.desk.reply(turn("订单 A01-20241216-3 共 2 件衣物已找到，顾客取走后点「取完确认」。", "s-1", "retrieval"));
        typeInto(dialog->field(), QStringLiteral("  A01-20241216-3 "));
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        f.idle();
        // The code is trimmed and travels in "scan" with an empty "text". The chat shows it to the
        // user with the prefix "扫码：", which is not sent.
        QCOMPARE(f.rig.desk.to("/assistant/message").last().json(), Json::parse(R"({"text": "", "scan": "A01-20241216-3"})"));
        QVERIFY(visibleTexts(f.page).contains(QStringLiteral("扫码：A01-20241216-3")));
        QCOMPARE(visibleChild<ConfirmBar>(f.page)->text(), QStringLiteral("取完确认"));

        // A dialog of spaces only sends nothing.
        click(f.page->inputBar()->scanButton());
        QTRY_VERIFY(qobject_cast<ScanOrderDialog *>(f.overlay->topDialog()));
        dialog = qobject_cast<ScanOrderDialog *>(f.overlay->topDialog());
        typeInto(dialog->field(), QStringLiteral("   "));
        click(dialog->findChild<QPushButton *>(QStringLiteral("scanConfirm")));
        QTRY_VERIFY(!f.overlay->topDialog());
        flush();
        // The one message is the scan from before, so the dialog of spaces has added nothing.
        QCOMPARE(f.rig.desk.server.count(QStringLiteral("/assistant/message")), 1);
    }

    void pushToTalkButton()
    {
        PageFixture f;
        f.rig.desk.transcript = QStringLiteral("帮张女士收衣，一件白色羽绒服");
        f.rig.desk.reply(turn("好的，张女士的羽绒服，还有别的吗？", "s-1", "collect"));
        PushToTalkButton *talk = f.page->inputBar()->talkButton();
        QCOMPARE(talk->label(), QStringLiteral("点击说话"));
        click(talk);
        // Recording starts some time after the click, so the phase is awaited before the widgets
        // that depend on it are looked up.
        QTRY_COMPARE(f.rig.controller->state().voicePhase, AssistantVoicePhase::recording);
        flush();
        RecordingStatus *status = visibleChild<RecordingStatus>(f.page);
        QVERIFY(status);
        QCOMPARE(status->title(), QStringLiteral("正在聆听，再点一下结束"));
        QCOMPARE(talk->label(), QStringLiteral("结束并发送"));
        QCOMPARE(talk->toolTip(), QStringLiteral("点击结束并发送"));
        QVERIFY(!f.field()->isEnabled());
        QVERIFY(!f.page->inputBar()->sendButton()->isEnabled());
        shoot(f.window.get(), QStringLiteral("assistant_recording.png"));
        click(talk);
        // The transcription becomes a turn once the server's conversation has been looked at.
        QTRY_COMPARE(f.rig.controller->state().messages.size(), size_t(2));
        f.idle();
        QCOMPARE(f.rig.controller->state().voicePhase, AssistantVoicePhase::idle);
        flush();
        QVERIFY(!visibleChild<RecordingStatus>(f.page));
        QCOMPARE(f.rig.desk.server.count(QStringLiteral("/assistant/transcribe")), 1);
        QVERIFY(visibleTexts(f.page).contains(QStringLiteral("帮张女士收衣，一件白色羽绒服")));
        QVERIFY(f.field()->isEnabled());
    }

    void voiceSettings()
    {
        PageFixture f(800, true);
        f.rig.settings->setTtsVoice(QStringLiteral("retired"));
        f.rig.desk.voices = Json::parse(R"({"voices": [{"id": "xiaoyun", "name": "晓云", "gender": "female"},
            {"id": "xiaogang", "name": "晓刚", "gender": "male"}, {"id": "xiaomei", "name": "晓梅（温柔）"}],
            "default": "xiaoyun"})");
        // Answers just the next request for the list, 300 ms late, so the loading state can be
        // seen. The same list stays in desk.voices for requests after it.
        f.rig.desk.server.answerNext(QStringLiteral("/assistant/tts/voices"), FakeResponse::data(f.rig.desk.voices).after(300));
        flush();
        click(f.tool("voiceButton"));
        QTRY_VERIFY(qobject_cast<VoiceSettingsDialog *>(f.overlay->topDialog()));
        auto *dialog = qobject_cast<VoiceSettingsDialog *>(f.overlay->topDialog());
        // Drawn loading first, then the voices; the retired choice falls back to the default.
        QVERIFY(dialog->loading());
        QVERIFY(visibleTexts(dialog).contains(QStringLiteral("音色加载中…")));
        QTRY_VERIFY(!dialog->loading());
        flush();
        // The fallback is not only shown but saved, so both the running settings and the store
        // have to hold the new id.
        QCOMPARE(f.rig.settings->voice(), QStringLiteral("xiaoyun"));
        QCOMPARE(f.rig.store->getString(QStringLiteral("assistant_tts_voice")), std::optional<QString>(QStringLiteral("xiaoyun")));
        QList<VoiceTile *> tiles = dialog->findChildren<VoiceTile *>();
        QTRY_COMPARE(tiles.size(), 3);
        tiles = dialog->findChildren<VoiceTile *>();
        QVERIFY(tiles[0]->selected());
        // The default is marked behind the gender. The third voice has no "gender" at all and is
        // shown as female, so a missing value does not leave the line empty.
        QCOMPARE(tiles[0]->genderText(), QStringLiteral("女声 · 默认"));
        QCOMPARE(tiles[1]->genderText(), QStringLiteral("男声"));
        QCOMPARE(tiles[2]->genderText(), QStringLiteral("女声"));
        QVERIFY(visibleTexts(dialog).contains(QStringLiteral("每条回复自动朗读")));
        shoot(f.window.get(), QStringLiteral("assistant_voice_settings.png"));

        // A tap chooses and previews the voice.
        click(tiles[1]);
        QTRY_COMPARE(f.rig.host.played.size(), 1);
        QCOMPARE(f.rig.settings->voice(), QStringLiteral("xiaogang"));
        // The preview reads a fixed sentence in the voice just tapped and is marked as a preview.
        // No chat message is involved.
        QCOMPARE(f.rig.desk.to("/assistant/tts").last().json(),
                 Json::parse(R"({"text": "你好，我是洗衣语音助手，请问需要什么帮助？", "voice": "xiaogang", "preview": true})"));
        flush();
        QVERIFY(dialog->findChildren<VoiceTile *>()[1]->selected());

        // Reading aloud off: tiles are disabled but still answer a tap, with a hint only.
        click(dialog->findChild<QWidget *>(QStringLiteral("ttsSwitch")));
        QTRY_VERIFY(!f.rig.settings->ttsEnabled());
        flush();
        QVERIFY(visibleTexts(dialog).contains(QStringLiteral("已关闭：只显示文字，不朗读")));
        QVERIFY(visibleTexts(dialog).contains(QStringLiteral("打开播报后可选择")));
        tiles = dialog->findChildren<VoiceTile *>();
        // disabled() is the tile's own flag. A widget disabled through Qt would not receive the
        // mouse click, and the hint checked below could not appear.
        QVERIFY(tiles[0]->disabled());
        click(tiles[0]);
        QCOMPARE(f.overlay->currentToastText(), QStringLiteral("先打开语音播报"));
        QCOMPARE(f.rig.settings->voice(), QStringLiteral("xiaogang"));
        click(dialog->findChild<QPushButton *>(QStringLiteral("voiceDone")));
        QTRY_VERIFY(!f.overlay->topDialog());
        flush();
        QVERIFY(f.page->toolLabels().contains(QStringLiteral("语音设置（播报已关）")));

        // A failed list offers a retry; an empty list says the server offers none.
        f.rig.desk.server.failNext(QStringLiteral("/assistant/tts/voices"), 500);
        click(f.tool("voiceButton"));
        QTRY_VERIFY(qobject_cast<VoiceSettingsDialog *>(f.overlay->topDialog()));
        dialog = qobject_cast<VoiceSettingsDialog *>(f.overlay->topDialog());
        QTRY_VERIFY(dialog->failed());
        // Only one request was set to fail, so the retry gets this empty list. Success with
        // nothing in it is a third state, which is why both loading and failed have to be off
        // below.
        f.rig.desk.voices = Json::parse(R"({"voices": []})");
        QPushButton *retry = visibleChild<QPushButton>(dialog, QStringLiteral("voiceRetry"));
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("音色列表加载失败，点击重试"));
        click(retry);
        QTRY_VERIFY(!dialog->loading() && !dialog->failed());
        QTRY_VERIFY(visibleTexts(dialog).contains(QStringLiteral("服务端未配置可选音色")));
        f.overlay->dismissOverlay();
        QTRY_VERIFY(!f.overlay->topDialog());
    }

    void voiceDialogClosedBeforeTheList()
    {
        AssistantRig rig;
        rig.settings->setTtsVoice(QStringLiteral("retired"));
        rig.desk.voices = Json::parse(R"({"voices": [{"id": "a", "name": "A"}], "default": "a"})");
        rig.desk.server.answerNext(QStringLiteral("/assistant/tts/voices"), FakeResponse::data(rig.desk.voices).after(300));
        {
            // The inner scope destroys the dialog while its list is still 300 ms away, so the
            // answer arrives with no dialog to receive it.
            VoiceSettingsDialog dialog(*rig.controller);
            QVERIFY(dialog.loading());
        }
        // A request sent after the list's and answered later than it: once it is back, so is the list.
        QVERIFY(probeAnswered(rig.desk.server, *rig.client, 500));
        // In the voiceSettings test the same unknown voice is replaced once the list arrives. Here
        // the dialog is gone by then, so the late answer must leave the user's setting alone.
        QCOMPARE(rig.settings->voice(), QStringLiteral("retired"));
        // Without a default on the server a chosen voice stays, and no tile shows it.
        rig.desk.voices = Json::parse(R"({"voices": [{"id": "a", "name": "A"}, {"id": "b", "name": "B"}]})");
        VoiceSettingsDialog open(*rig.controller);
        QTRY_VERIFY(!open.loading());
        QCOMPARE(rig.settings->voice(), QStringLiteral("retired"));
        for (VoiceTile *tile : open.findChildren<VoiceTile *>())
            QVERIFY(!tile->selected());
        // The three calls show the order of choice when the user has picked nothing: the server's
        // default if there is one, otherwise the first voice listed, and an empty id when the list
        // is empty, even with a default.
        QCOMPARE(effectiveVoiceId(QString(), QString(), open.voices()), QStringLiteral("a"));
        QCOMPARE(effectiveVoiceId(QString(), QStringLiteral("b"), open.voices()), QStringLiteral("b"));
        QCOMPARE(effectiveVoiceId(QString(), QStringLiteral("b"), {}), QString());
    }

    void microphonePicker()
    {
        PageFixture f;
        f.rig.host.devices = {QStringLiteral("内置麦克风"), QStringLiteral("USB 麦克风")};
        click(f.tool("micButton"));
        QTRY_VERIFY(qobject_cast<MicDevicePicker *>(f.overlay->topDialog()));
        QWidget *picker = f.overlay->topDialog();
        QStringList rows;
        QWidget *usb = nullptr;
        for (QWidget *row : picker->findChildren<QWidget *>(QStringLiteral("micRow"))) {
            // A star marks the chosen row, so one comparison checks the names, their order and the
            // selection together.
            rows << row->findChild<ElidedText *>()->text() + (row->property("chosen").toBool() ? "*" : "");
            // Device ids are positions in the host's list counted from 0 and kept as text, so "1"
            // is the second device, the USB microphone. The system default row comes before them
            // and has no such number.
            if (row->property("deviceId").toString() == QLatin1String("1"))
                usb = row;
        }
        QCOMPARE(rows, (QStringList{QStringLiteral("系统默认设备*"), QStringLiteral("内置麦克风"), QStringLiteral("USB 麦克风")}));
        shoot(f.window.get(), QStringLiteral("assistant_mic_picker.png"));
        click(usb);
        QTRY_VERIFY(!f.overlay->topDialog());
        QCOMPARE(f.rig.settings->micDevice(), QStringLiteral("1"));
        QCOMPARE(f.rig.store->getString(QStringLiteral("assistant_mic_device_id")), std::optional<QString>(QStringLiteral("1")));

        // No devices: the default row and the hint; a tap beside it changes nothing.
        f.rig.host.devices.clear();
        click(f.tool("micButton"));
        QTRY_VERIFY(qobject_cast<MicDevicePicker *>(f.overlay->topDialog()));
        QVERIFY(visibleTexts(f.overlay->topDialog()).contains(QStringLiteral("未检测到其他输入设备（将使用系统默认）")));
        for (QWidget *row : f.overlay->topDialog()->findChildren<QWidget *>(QStringLiteral("micRow")))
            QVERIFY(!row->property("chosen").toBool()); // the stored id matches no row
        tapBeside(f.overlay);
        QTRY_VERIFY(!f.overlay->topDialog());
        // The stored device is kept although it is not connected now, so looking at the picker
        // without choosing does not reset it.
        QCOMPARE(f.rig.settings->micDevice(), QStringLiteral("1"));
    }
};

// The test class is declared in a .cpp file, so the code generated for its Q_OBJECT has to be
// included below, after the class definition.
QTEST_MAIN(TestAssistantPage)
#include "test_assistant_page.moc"
