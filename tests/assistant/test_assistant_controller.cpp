// The assistant controller over the fake server and a fake host audio channel: turns, switches,
// drafts, confirmations, sessions, spoken replies with their generation counter, the settings,
// and push-to-talk.
#include "assistant/assistant_wav.h"
#include "assistant_fixture.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/folders.h"

#include "../core/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

// Flattens the chat to "role:text" entries, so one comparison checks who spoke, what was said and
// in what order.
QStringList texts(const AssistantUiState &state)
{
    QStringList out;
    for (const AssistantMessage &m : state.messages)
        out << m.role + QStringLiteral(":") + m.text;
    return out;
}

// Builds a turn answer that suggests the voice `v-server`. Keys in `extra` are added last and
// replace those of the same name, so a test can override even the stage by passing its own
// `session`.
Json turn(const char *reply, const char *session, const char *stage, Json extra = Json::object())
{
    Json out{{"reply", reply}, {"session_id", session}, {"session", Json{{"stage", stage}}}, {"voice", "v-server"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

// The numbers agree with each other: (30 - 5) × 0.8 = 20 for the first line, 20 + 39 = 59 payable,
// 30 + 45 = 75 before reductions. `items_count` is 3 although there are two lines, so a test can
// tell the server's count from a count of the lines.
Json twoLineDraft()
{
    return Json::parse(R"({"card": {"discount": 0.8},
        "lines": [{"name": "羽绒服", "color": "白色", "details": ["毛领"], "parts": ["帽子"], "effects": ["去渍"],
                   "amount": 20, "list_price": 30, "adjust_price": -5},
                  {"name": "西裤", "amount": 39, "list_price": 45, "kind": "fixed", "original_amount": 45}],
        "derived": {"items_count": 3, "payable_estimate": 59, "payable_raw": 75}})");
}

// Runs `task` and marks its end.
QCoro::Task<> ended(QCoro::Task<> task, bool *done)
{
    // If the task throws, the flag stays false. `done` is written after the caller has moved on,
    // so it must point to something that outlives the task.
    co_await std::move(task);
    *done = true;
}

// The first `send` has spaces around it and the second is only spaces and has no `choice`, for the
// trimming and the blank case.
Json twoChoices()
{
    return Json::parse(R"([{"label": "张女士", "send": " 张女士 ", "choice": {"group": "client", "id": "c1"}},
                           {"label": "空", "send": "  "}])");
}

} // namespace

// A test builds its own rig where it needs one, and the order inside a test matters: chat, session
// id, message ids and counts of requests carry over from step to step. `run` waits for a task to
// end, `spawnGuarded` starts one and goes on, and the `QTRY_` checks turn the event loop until
// what was started has shown its effect.
class TestAssistantController : public QObject {
    Q_OBJECT
    QStringList m_lines;
    std::unique_ptr<DebugConsoleCapture> m_capture;

private slots:
    void init()
    {
        m_lines.clear();
        m_capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { m_lines << line; });
    }
    void cleanup() { m_capture.reset(); }

    void typedTurnsAndBusy()
    {
        AssistantRig rig;
        // The 300 ms delay keeps the turn open while the next instructions are tried.
        rig.desk.reply(turn("好的，请问是哪位客户？", "s-1", ""), 300);
        spawnGuarded(rig.controller->sendAssistantText(QStringLiteral("  收衣  ")));
        QVERIFY(rig.controller->state().busy);
        QCOMPARE(rig.controller->state().messages.front().id, QStringLiteral("chat-msg-1"));
        // A second instruction while the reply is awaited is refused and not added.
        run(rig.controller->sendAssistantText(QStringLiteral("取衣")));
        QCOMPARE(rig.toasts, QStringList{QStringLiteral("上一条还在处理")});
        // Blank text is dropped; the single request counted below covers both this and the refused
        // one.
        run(rig.controller->sendAssistantText(QStringLiteral("   ")));
        QTRY_VERIFY(!rig.controller->state().busy);
        QCOMPARE(rig.desk.to("/assistant/message").size(), 1);
        QCOMPARE(rig.desk.to("/assistant/message").first().json()["text"], Json("收衣"));
        QCOMPARE(texts(rig.controller->state()),
                 (QStringList{QStringLiteral("user:收衣"), QStringLiteral("assistant:好的，请问是哪位客户？")}));
        QCOMPARE(rig.controller->state().sessionId, QStringLiteral("s-1"));

        // A reply from another server session starts the chat again with the cashier's words.
        rig.desk.reply(turn("新的会话", "s-2", ""));
        run(rig.controller->sendAssistantText(QStringLiteral("换一个")));
        // The request still names `s-1`: the change is known only once the reply carries `s-2`.
        QCOMPARE(rig.desk.to("/assistant/message").last().json()["session_id"], Json("s-1"));
        QCOMPARE(texts(rig.controller->state()),
                 (QStringList{QStringLiteral("user:换一个"), QStringLiteral("assistant:新的会话")}));
        // The first turn used ids 1 and 2. These words were first added as 3, then the chat was
        // emptied and they were added again as 4; the counter did not start over.
        QCOMPARE(rig.controller->state().messages.front().id, QStringLiteral("chat-msg-4"));

        // A failed turn becomes a warning in the chat and clears the pending confirmation.
        rig.desk.reply(turn("请确认", "s-2", "retrieval"));
        run(rig.controller->sendAssistantText(QStringLiteral("取衣")));
        QVERIFY(rig.controller->state().confirmPending);
        rig.desk.turns.push_back(FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("助手暂时不可用")));
        run(rig.controller->sendScannedCode(QStringLiteral(" A01-9 ")));
        // The code is trimmed and travels as `scan` with an empty `text`; the words 扫码： belong to
        // the chat line only.
        QCOMPARE(rig.desk.to("/assistant/message").last().json(), Json::parse(R"({"text": "", "session_id": "s-2", "scan": "A01-9"})"));
        const QStringList shown = texts(rig.controller->state());
        QCOMPARE(shown.mid(shown.size() - 2),
                 (QStringList{QStringLiteral("user:扫码：A01-9"), QStringLiteral("assistant:⚠️ 助手暂时不可用")}));
        QVERIFY(!rig.controller->state().confirmPending);
        QVERIFY(!rig.controller->state().busy);
    }

    void draftsChoicesAndConfirmation()
    {
        AssistantRig rig;
        // Reading aloud is off so that these replies start no synthesis of their own.
        rig.settings->setTtsEnabled(false);
        // A draft with lines shows the card and no choices.
        rig.desk.reply(turn("请核对", "s-1", "confirm_create", Json{{"card", twoLineDraft()}, {"choices", twoChoices()}}));
        run(rig.controller->sendAssistantText(QStringLiteral("收衣")));
        const AssistantMessage sheet = rig.controller->state().messages.back();
        // The same stage gives a plain text message further down when `lines` is empty, so the
        // lines decide and not the stage alone.
        QCOMPARE(sheet.kind, AssistantMessageKind::sheet);
        QCOMPARE(printableName(sheet.kind), QStringLiteral("AssistantMessageKind.sheet"));
        QVERIFY(sheet.choices.empty());
        QCOMPARE(sheet.text, QStringLiteral("请核对"));
        QCOMPARE(sheet.payableText, QStringLiteral("59.00"));
        QCOMPARE(sheet.rawPayableText, QStringLiteral("75.00"));
        // Taken from `items_count`; counting the lines would give 2.
        QCOMPARE(sheet.itemCountText, QStringLiteral("3"));
        QCOMPARE(sheet.lines.size(), size_t(2));
        // Details, parts and effects are joined in that order; the colour 白色 is not among them.
        QCOMPARE(sheet.lines[0].tagsText, QStringLiteral("毛领、帽子、去渍"));
        // The discount 0.8 is written as 8折, and the steps read from left to right: 30 - 5 = 25,
        // and 25 × 0.8 = 20.
        QCOMPARE(sheet.lines[0].formulaText, QStringLiteral("¥30 - ¥5 × 8折 = ¥20"));
        QCOMPARE(sheet.lines[0].amountText, QStringLiteral("20.00"));
        QCOMPARE(sheet.lines[1].kindLabel, QStringLiteral(" · 一口价"));
        QCOMPARE(sheet.lines[1].formulaText, QString()); // an original amount is shown instead
        QCOMPARE(sheet.lines[1].originalAmountText, QStringLiteral("45.00"));
        QVERIFY(rig.controller->state().confirmPending);
        QCOMPARE(rig.controller->state().confirmLabel, QStringLiteral("确认执行"));

        // The same stage with no lines shows the text with its choices.
        rig.desk.reply(turn("还差衣物", "s-1", "confirm_create",
                            Json{{"card", Json{{"lines", Json::array()}}}, {"choices", twoChoices()}}));
        run(rig.controller->sendAssistantText(QStringLiteral("收衣")));
        const AssistantMessage text = rig.controller->state().messages.back();
        QCOMPARE(text.kind, AssistantMessageKind::text);
        QCOMPARE(text.choices.size(), size_t(2));

        // A chip sends its send text trimmed with its value; a blank one sends nothing.
        run(rig.controller->sendChoice(text.choices[1]));
        // Still the two typed turns: the blank chip reached no request.
        QCOMPARE(rig.desk.to("/assistant/message").size(), 2);
        run(rig.controller->sendChoice(text.choices[0]));
        QCOMPARE(rig.desk.to("/assistant/message").last().json()["text"], Json("张女士"));
        QCOMPARE(rig.desk.to("/assistant/message").last().json()["choice"], Json::parse(R"({"group": "client", "id": "c1"})"));

        // A refused confirmation: warning, reply and error in full-width brackets, pending cleared.
        rig.desk.reply(turn("请确认", "s-1", "confirm_create", Json{{"card", twoLineDraft()}}));
        run(rig.controller->sendAssistantText(QStringLiteral("好")));
        // The refusal comes as a normal answer with an `error`, not as an HTTP failure. Its stage
        // is still `confirm_create`, yet the pending confirmation must go.
        rig.desk.confirms.push_back(FakeResponse::data(
            Json{{"reply", "开单失败"}, {"error", "余额不足"}, {"session", Json{{"stage", "confirm_create"}}}}));
        run(rig.controller->confirmFromBar());
        QCOMPARE(rig.desk.to("/assistant/confirm").last().json(), Json::parse(R"({"session_id": "s-1"})"));
        QCOMPARE(rig.controller->state().messages.back().text, QStringLiteral("⚠️ 开单失败（余额不足）"));
        QVERIFY(!rig.controller->state().confirmPending);

        // A confirmed draft: the order number on a second line.
        rig.desk.confirms.push_back(FakeResponse::data(Json{{"reply", "已开单"}, {"session_id", "s-9"},
                                                            {"order", Json{{"order_number", "A01-7"}}},
                                                            {"session", Json{{"stage", "done"}}}}));
        // This goes through although the refusal has cleared `confirmPending`: the method does not
        // depend on that flag.
        run(rig.controller->confirmPendingAction());
        QCOMPARE(rig.controller->state().messages.back().text, QStringLiteral("已开单\n订单号：A01-7"));
        // The session id of a confirmation's answer replaces the old one, here `s-1`.
        QCOMPARE(rig.controller->state().sessionId, QStringLiteral("s-9"));
        QVERIFY(!rig.controller->state().busy);
    }

    // `confirm_hint` leads to a confirmation without a tap only in the second turn, which also has
    // the stage `confirm_create` and a draft with lines; at `retrieval` the hint sends nothing.
    void immediateConfirmation()
    {
        AssistantRig rig;
        rig.settings->setTtsEnabled(false);
        rig.desk.reply(turn("取走吗", "s-1", "retrieval", Json{{"confirm_hint", true}}));
        run(rig.controller->sendAssistantText(QStringLiteral("取衣")));
        QCOMPARE(rig.desk.to("/assistant/confirm").size(), 0);
        QCOMPARE(rig.controller->state().confirmLabel, QStringLiteral("取完确认"));
        rig.desk.reply(turn("这句不显示", "s-1", "confirm_create", Json{{"confirm_hint", true}, {"card", twoLineDraft()}}));
        run(rig.controller->sendAssistantText(QStringLiteral("就这样")));
        // One request without a call to either confirm method: the turn itself went on to confirm.
        QCOMPARE(rig.desk.to("/assistant/confirm").size(), 1);
        QVERIFY(!texts(rig.controller->state()).contains(QStringLiteral("assistant:这句不显示")));
        QCOMPARE(rig.controller->state().messages.back().text, QStringLiteral("已完成"));
        QVERIFY(!rig.controller->state().busy);
    }

    // With `answers` empty the rig says no, so the first switch is refused; the second finds one
    // true in the queue.
    void switchQuestions()
    {
        AssistantRig rig;
        rig.settings->setTtsEnabled(false);
        rig.desk.reply(turn("请确认", "s-1", "retrieval"));
        run(rig.controller->sendAssistantText(QStringLiteral("取衣")));
        // Refused: only the refusal is shown, session and pending confirmation stay.
        rig.desk.reply(turn("换卡吗", "s-2", "", Json{{"card_switch", Json{{"client_name", ""}, {"tail", "0427"}}},
                                                      {"intent_switch", Json{{"from", "取衣"}, {"to", "收衣"}}}}));
        run(rig.controller->sendAssistantText(QStringLiteral("用尾号0427的卡")));
        // The reply offers both switches but one question is asked: the card goes first. An empty
        // `client_name` reads as 新客户.
        QCOMPARE(rig.questions, QStringList{QStringLiteral("切换卡将清空当前会话|检测到更换会员卡：新客户（尾号0427），是否继续？")});
        QCOMPARE(rig.controller->state().messages.back().text, QStringLiteral("好的，已忽略换卡指令，继续当前对话。"));
        // The refused reply came with `s-2`, which must not be adopted.
        QCOMPARE(rig.controller->state().sessionId, QStringLiteral("s-1"));
        QVERIFY(rig.controller->state().confirmPending);

        // Confirmed: the old session is closed and the same words open a new conversation.
        rig.answers.push_back(true);
        // Two answers are queued because the words are sent twice: the first answer asks for the
        // switch, the second greets the new conversation.
        rig.desk.reply(turn("切换吗", "s-1", "", Json{{"intent_switch", Json{{"from", "取衣"}, {"to", "收衣"}}}}));
        rig.desk.reply(turn("好的，收衣", "s-3", "collect"));
        run(rig.controller->sendAssistantText(QStringLiteral("我要收衣")));
        QCOMPARE(rig.questions.last(), QStringLiteral("切换场景将清空当前会话|检测到你要从取衣切换到收衣，是否继续？"));
        QCOMPARE(rig.desk.to("/assistant/session/close").last().json(), Json::parse(R"({"session_id": "s-1"})"));
        const Json again = rig.desk.to("/assistant/message").last().json();
        // Sent again without a `session_id`, so that the server opens a new conversation.
        QCOMPARE(again, Json::parse(R"({"text": "我要收衣"})"));
        // The earlier chat, with the refused switch, is gone; the question itself is not a
        // message.
        QCOMPARE(texts(rig.controller->state()),
                 (QStringList{QStringLiteral("user:我要收衣"), QStringLiteral("assistant:好的，收衣")}));
        QCOMPARE(rig.controller->state().sessionId, QStringLiteral("s-3"));
        QVERIFY(!rig.controller->state().confirmPending);
    }

    // Each row is one draft line, the draft's discount and the text expected; an empty text means
    // that no formula is shown. A discount of 0.0 stands for none.
    void formulas_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("discount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("adjust and discount") << R"({"list_price": 30, "adjust_price": -5, "amount": 20})" << 0.8
                                             << "¥30 - ¥5 × 8折 = ¥20";
        // (30 + 5.5) × 0.9 = 31.95. The sign comes from the adjustment and the amount after it is
        // shown positive.
        QTest::newRow("positive adjust, 9折") << R"({"list_price": 30, "adjust_price": 5.5, "amount": 31.95})" << 0.9
                                             << "¥30 + ¥5.5 × 9折 = ¥31.95";
        QTest::newRow("fixed below list") << R"({"kind": "fixed", "list_price": 45, "amount": 39})" << 0.8
                                          << "¥45 → 一口价 ¥39";
        // A fixed price ignores the surcharge of 5, and with list and amount equal there is no
        // arrow.
        QTest::newRow("fixed at list") << R"({"kind": "fixed", "list_price": 39, "amount": 39, "surcharge_total": 5})"
                                       << 0.0 << "¥39 一口价";
        QTest::newRow("metered") << R"({"kind": "metered", "amount": 12.5})" << 0.8 << "¥12.5/次";
        QTest::newRow("surcharge only") << R"({"list_price": 30, "surcharge_total": 10, "amount": 40})" << 0.0
                                        << "¥30 + 增值费 ¥10 = ¥40";
        // The discount applies before the surcharge: 50 × 0.8 = 40, then 40 + 10 = 50. Discounting
        // the sum would give 48.
        QTest::newRow("surcharge with discount") << R"({"list_price": 50, "surcharge_total": 10, "amount": 50})" << 0.8
                                                 << "¥50 × 8折 = ¥40 + 增值费 ¥10 = ¥50";
        // 0.004 rounds to nothing at two decimals, and the formula leaves it out.
        QTest::newRow("tiny surcharge ignored") << R"({"list_price": 30, "surcharge_total": 0.004, "amount": 30})" << 0.0
                                                << "¥30";
        QTest::newRow("no list price") << R"({"amount": 30})" << 0.8 << "";
        QTest::newRow("no amount") << R"({"list_price": 30})" << 0.8 << "";
        QTest::newRow("original amount stated") << R"({"list_price": 30, "amount": 20, "original_amount": 30})" << 0.8
                                                << "";
    }
    void formulas()
    {
        QFETCH(QString, line);
        QFETCH(double, discount);
        QFETCH(QString, expected);
        QCOMPARE(formatDraftLinePrice(DraftLine::fromJson(Json::parse(line.toStdString())), discount), expected);
    }

    void draftDiscountOnlyBetweenZeroAndOne()
    {
        AssistantRig rig;
        rig.settings->setTtsEnabled(false);
        // 1.0 and 0.0 are the two ends, and both must count as no discount.
        for (double d : {1.0, 0.0}) {
            Json draft = twoLineDraft();
            draft["card"]["discount"] = d;
            // Without `derived` the totals have to come from elsewhere: a dash for the payable
            // sum, not a sum of the lines.
            draft.erase("derived");
            rig.desk.reply(turn("核对", "s-1", "confirm_create", Json{{"card", draft}}));
            run(rig.controller->sendAssistantText(QStringLiteral("收衣")));
            const AssistantMessage m = rig.controller->state().messages.back();
            // The last figure is the line's stated `amount`. 30 - 5 would be 25, so the 20 shows
            // that the formula is not recalculated.
            QCOMPARE(m.lines[0].formulaText, QStringLiteral("¥30 - ¥5 = ¥20"));
            QCOMPARE(m.payableText, QStringLiteral("—"));
            QCOMPARE(m.itemCountText, QStringLiteral("2")); // no totals: the number of lines
        }
        QCOMPARE(trimNumberText(12.5), QStringLiteral("12.5"));
        QCOMPARE(trimNumberText(12.0), QStringLiteral("12"));
        QCOMPARE(trimNumberText(0.8 * 10), QStringLiteral("8"));
        // Too small to leave a digit, and the result is a bare 0, not 0.00.
        QCOMPARE(trimNumberText(0.001), QStringLiteral("0"));
    }

    void spokenReplies()
    {
        AssistantRig rig;
        // 80 characters is the longest reply that is spoken, as the 81 below show. In UTF-8 they
        // take 240 bytes, so the limit counts characters.
        const QString eighty(80, QChar(0x597D));
        rig.desk.reply(turn(eighty.toUtf8().constData(), "s-1", ""));
        run(rig.controller->sendAssistantText(QStringLiteral("说")));
        QTRY_COMPARE(rig.host.played.size(), 1);
        QCOMPARE(rig.desk.to("/assistant/tts").last().json()["voice"], Json("v-server"));
        QVERIFY(rig.host.playedBytes.first().startsWith("RIFF"));
        QVERIFY(QFileInfo(rig.host.played.first()).fileName().startsWith(QLatin1String("assistant-tts-")));
        // 81 characters, the switches' questions and warnings stay silent.
        rig.desk.reply(turn((eighty + QChar(0x597D)).toUtf8().constData(), "s-1", ""));
        run(rig.controller->sendAssistantText(QStringLiteral("说")));
        rig.desk.turns.push_back(FakeResponse::error(500, QStringLiteral("X"), QStringLiteral("坏了")));
        run(rig.controller->sendAssistantText(QStringLiteral("说")));
        // The chosen voice goes before the server's suggestion.
        rig.settings->setTtsVoice(QStringLiteral("v-mine"));
        rig.desk.reply(turn("好", "s-1", ""));
        run(rig.controller->sendAssistantText(QStringLiteral("说")));
        QTRY_COMPARE(rig.host.played.size(), 2);
        // Four turns but two requests: the long reply and the warning asked for no synthesis.
        QCOMPARE(rig.desk.to("/assistant/tts").size(), 2);
        QCOMPARE(rig.desk.to("/assistant/tts").last().json()["voice"], Json("v-mine"));
        // The previous reply's file is deleted when the next one plays.
        QTRY_VERIFY(!QFile::exists(rig.host.played.first()));

        // Off: nothing is synthesized.
        run(rig.controller->toggleTtsEnabled());
        rig.desk.reply(turn("好", "s-1", ""));
        run(rig.controller->sendAssistantText(QStringLiteral("说")));
        QVERIFY(rig.desk.server.sentinel());
        QCOMPARE(rig.desk.to("/assistant/tts").size(), 2);
    }

    void newerSpeechWins()
    {
        AssistantRig rig;
        // The first synthesis answers last; it is never played.
        rig.desk.ttsDelays = {500, 0};
        bool firstEnded = false;
        spawnGuarded(ended(rig.controller->speakReply(QStringLiteral("第一句"), QString()), &firstEnded));
        // Wait for the first request to arrive so that it takes the 500 ms delay; otherwise the
        // second could take it and the test would prove nothing.
        QTRY_COMPARE(rig.desk.to("/assistant/tts").size(), 1);
        spawnGuarded(rig.controller->speakReply(QStringLiteral("第二句"), QString()));
        QTRY_COMPARE(rig.host.played.size(), 1);
        QTRY_COMPARE(rig.desk.server.count(QStringLiteral("/assistant/tts")), 2);
        QTRY_VERIFY(firstEnded); // its synthesis has come back
        // The first sentence is finished but nothing was added, so a result is checked for being
        // current after synthesis and before playing.
        QCOMPARE(rig.host.played.size(), 1);
        QCOMPARE(rig.desk.to("/assistant/tts").last().json()["text"], Json("第二句"));

        // Switching reading aloud off during a preview's synthesis drops that preview.
        rig.desk.ttsDelays = {300};
        bool previewEnded = false;
        spawnGuarded(ended(rig.controller->previewVoice(QStringLiteral("v1")), &previewEnded));
        // The preview must be waiting on the server before reading aloud is switched off, or the
        // early refusal tested below would be met instead.
        QTRY_COMPARE(rig.desk.to("/assistant/tts").size(), 3);
        QCOMPARE(rig.desk.to("/assistant/tts").last().json()["preview"], Json(true));
        run(rig.controller->toggleTtsEnabled());
        QTRY_VERIFY(previewEnded);
        QCOMPARE(rig.host.played.size(), 1);
        // Off, a preview only explains itself.
        run(rig.controller->previewVoice(QStringLiteral("v1")));
        QCOMPARE(rig.toasts.last(), QStringLiteral("先打开语音播报"));
        run(rig.controller->toggleTtsEnabled());
        rig.desk.server.answerNext(QStringLiteral("/assistant/tts"),
                                   FakeResponse::error(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("太快")));
        run(rig.controller->previewVoice(QStringLiteral("v1")));
        // The fixed words for a rate limit are shown, not the server's 太快.
        QCOMPARE(rig.toasts.last(), QStringLiteral("请稍后再试"));
    }

    void sessionsAtStartAndFromHistory()
    {
        // No controller yet: `restored` has to be on the desk before the start-up look happens.
        AssistantRig rig(false);
        rig.desk.restored = Json::parse(R"({"session_id": "s-7", "stage": "retrieval",
            "messages": [{"role": "user", "text": "取衣"}, {"role": "bot", "text": "请扫码"}]})");
        rig.makeController();
        // The start-up look restores the conversation; two looks at once share one request.
        QCOMPARE(rig.desk.server.count(QStringLiteral("/assistant/session")), 1);
        spawnGuarded(rig.controller->ensureSession());
        run(rig.controller->ensureSession());
        // One look at start and one shared by the two calls: 2, not 3.
        QCOMPARE(rig.desk.server.count(QStringLiteral("/assistant/session")), 2);
        const AssistantUiState s = rig.controller->state();
        QCOMPARE(s.sessionId, QStringLiteral("s-7"));
        QCOMPARE(texts(s), (QStringList{QStringLiteral("user:取衣"), QStringLiteral("assistant:请扫码")}));
        // Restored messages are numbered from 0 by position under their own prefix, apart from the
        // `chat-msg-` counter.
        QCOMPARE(s.messages[1].id, QStringLiteral("restored-1"));
        // The pending state and its label come back from the stage, just as after a live turn.
        QVERIFY(s.confirmPending);
        QCOMPARE(s.confirmLabel, QStringLiteral("取完确认"));
        // The next look starts a new request; the same session changes nothing.
        run(rig.controller->ensureSession());
        QCOMPARE(rig.desk.server.count(QStringLiteral("/assistant/session")), 3);
        QCOMPARE(rig.controller->state().messages.front().id, QStringLiteral("restored-0"));
        // A finished conversation on the server clears the chat.
        rig.desk.restored = Json::parse(R"({"session_id": "s-7", "stage": "done", "messages": []})");
        run(rig.controller->ensureSession());
        QVERIFY(!hasConversation(rig.controller->state()));
        QCOMPARE(rig.controller->state().confirmLabel, QStringLiteral("确认执行"));

        // The history list: opened with what the server lists, closed on the second tap.
        rig.desk.sessions = Json::parse(R"([{"session_id": "s-5", "status": "done", "first_message": "充值"}])");
        rig.desk.sessionsById["s-5"] = Json::parse(R"({"session_id": "s-5", "stage": "",
            "messages": [{"role": "user", "text": "充值"}, {"role": "assistant", "text": "充多少？"}]})");
        run(rig.controller->toggleSessionHistory());
        QVERIFY(rig.controller->state().historyShown);
        QCOMPARE(rig.controller->state().sessions.size(), size_t(1));
        run(rig.controller->toggleSessionHistory());
        QVERIFY(!rig.controller->state().historyShown);
        // Opened again so that the restore below can be seen to close it.
        run(rig.controller->toggleSessionHistory());
        run(rig.controller->restoreChosenSession(QStringLiteral("s-5")));
        QVERIFY(!rig.controller->state().historyShown);
        QCOMPARE(rig.desk.to("/assistant/session").last().queryValue(QStringLiteral("session_id")), QStringLiteral("s-5"));
        QCOMPARE(texts(rig.controller->state()).last(), QStringLiteral("assistant:充多少？"));
        QVERIFY(!rig.controller->state().busy);
        // Failures of the list and of a restore are toasts.
        rig.desk.server.failNext(QStringLiteral("/assistant/sessions"), 500);
        run(rig.controller->toggleSessionHistory());
        QVERIFY(!rig.controller->state().historyShown);
        QCOMPARE(rig.toasts.size(), 1);
        rig.desk.server.failNext(QStringLiteral("/assistant/session"), 404);
        run(rig.controller->restoreChosenSession(QStringLiteral("gone")));
        QCOMPARE(rig.toasts.size(), 2);
        QCOMPARE(rig.controller->state().sessionId, QStringLiteral("s-5"));
        // A failed start-up look changes nothing and says nothing.
        rig.desk.server.failNext(QStringLiteral("/assistant/session"), 500);
        run(rig.controller->ensureSession());
        QCOMPARE(rig.toasts.size(), 2);
        QCOMPARE(rig.controller->state().sessionId, QStringLiteral("s-5"));
    }

    void newAndClearedConversations()
    {
        AssistantRig rig;
        rig.settings->setTtsEnabled(false);
        run(rig.controller->clearConversation());
        QVERIFY(rig.questions.isEmpty()); // nothing to clear
        // The stage `retrieval` sets a pending confirmation, so the check at the end can show that
        // clearing removes it.
        rig.desk.reply(turn("好", "s-1", "retrieval"));
        run(rig.controller->sendAssistantText(QStringLiteral("取衣")));
        run(rig.controller->clearConversation()); // answered no
        QCOMPARE(rig.questions, QStringList{QStringLiteral("清空当前对话？|将结束当前会话并从头开始")});
        QVERIFY(hasConversation(rig.controller->state()));
        rig.answers.push_back(true);
        run(rig.controller->clearConversation());
        QCOMPARE(rig.desk.to("/assistant/session/close").last().json()["session_id"], Json("s-1"));
        QCOMPARE(rig.toasts.last(), QStringLiteral("已开新对话"));
        QVERIFY(!hasConversation(rig.controller->state()));
        QVERIFY(!rig.controller->state().confirmPending);
        // Ids go on after a new conversation.
        run(rig.controller->sendAssistantText(QStringLiteral("再来")));
        // The first turn took ids 1 and 2, so this one starts at 3.
        QCOMPARE(rig.controller->state().messages.front().id, QStringLiteral("chat-msg-3"));
        run(rig.controller->startNewConversation());
        // The second close: the desk's default echo has given the chat `s-1` again, so there is a
        // session to end.
        QCOMPARE(rig.desk.server.count(QStringLiteral("/assistant/session/close")), 2);
    }

    void settingsStored()
    {
        TempHome home;
        std::unique_ptr<KVStore> store = BoxKVStore::open(home.documents());
        {
            // The first object is gone before `later` is made, so the values can reach it only
            // through the store.
            AssistantSettings fresh(store.get());
            fresh.load(); // the read it would make on the next turn: an empty store gives the defaults
            QVERIFY(fresh.ttsEnabled());
            QCOMPARE(fresh.voice(), QString());
            QCOMPARE(fresh.micDevice(), QString());
            fresh.setTtsEnabled(false);
            fresh.setTtsVoice(QStringLiteral("v2"));
            fresh.setMicDevice(QStringLiteral("1"));
        }
        AssistantSettings later(store.get());
        QVERIFY(later.ttsEnabled()); // until the stored values are read
        // The stored values are read after construction, once the event loop turns. The spy is
        // attached before that, so the signal cannot be missed.
        QSignalSpy changed(&later, &AssistantSettings::changed);
        QVERIFY(changed.wait(1000));
        QVERIFY(!later.ttsEnabled());
        QCOMPARE(later.voice(), QStringLiteral("v2"));
        QCOMPARE(later.micDevice(), QStringLiteral("1"));
        QCOMPARE(store->getBool(QStringLiteral("assistant_tts_enabled")), std::optional<bool>(false));
        QCOMPARE(store->getString(QStringLiteral("assistant_mic_device_id")), std::optional<QString>(QStringLiteral("1")));
        // Without a settings box the value changes and the store's failure reaches the caller.
        KVStore::resetForTesting();
        AssistantSettings unbacked;
        QVERIFY_THROWS_EXCEPTION(KVStoreStateError, unbacked.setTtsVoice(QStringLiteral("v3")));
        // The member is set before the write is tried, and the exception does not take it back.
        QCOMPARE(unbacked.voice(), QStringLiteral("v3"));
    }

    void microphones()
    {
        AssistantRig rig;
        rig.host.devices = {QStringLiteral("内置麦克风"), QString(), QStringLiteral("USB 麦克风")};
        const std::vector<RecordDevice> devices = runTask(rig.controller->listMicDevices());
        // An empty name gets a label counted from 1, so index 1 becomes 设备 2. Its id stays 1, its
        // position in the host's list.
        QCOMPARE(devices, (std::vector<RecordDevice>{{QStringLiteral("0"), QStringLiteral("内置麦克风")},
                                                      {QStringLiteral("1"), QStringLiteral("设备 2")},
                                                      {QStringLiteral("2"), QStringLiteral("USB 麦克风")}}));
        // No host: an empty list and a debug line.
        AssistantAudio lonely(nullptr);
        QVERIFY(runTask(lonely.listRecordDevices()).empty());
        QVERIFY(m_lines.join('\n').contains(QStringLiteral("[assistant] 枚举录音设备失败：")));
    }

    // The first tap starts a recording. The second stops it, trims and transcribes the audio and
    // sends the text as a typed instruction would be, all before `run` returns.
    void pushToTalkRoundTrip()
    {
        AssistantRig rig;
        rig.settings->setTtsEnabled(false);
        rig.desk.transcript = QStringLiteral("帮张女士收衣");
        rig.desk.reply(turn("好的", "s-1", ""));
        run(rig.controller->togglePushToTalk());
        QCOMPARE(rig.controller->state().voicePhase, AssistantVoicePhase::recording);
        QVERIFY(rig.controller->recordingTimerActive());
        // A reply that was being spoken stops before the microphone opens.
        QCOMPARE(rig.host.methods().mid(0, 2), (QStringList{QStringLiteral("stop"), QStringLiteral("startRecord")}));
        // `calls[0]` is the `stop`, so the arguments of the start are in `calls[1]`.
        const QVariantMap start = rig.host.calls[1].second.toMap();
        // No microphone is chosen in the settings, which is sent as -1, the system default.
        QCOMPARE(start.value(QStringLiteral("device")).toInt(), -1);
        const QString path = start.value(QStringLiteral("path")).toString();
        QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("assistant-voice-")));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(privateScratchPath()).absoluteFilePath());

        run(rig.controller->togglePushToTalk());
        QCOMPARE(rig.controller->state().voicePhase, AssistantVoicePhase::idle);
        const auto parts = rig.desk.to("/assistant/transcribe").last().formParts();
        const auto file = std::find_if(parts.begin(), parts.end(), [](const auto &p) { return p.name == QLatin1String("file"); });
        QVERIFY(file != parts.end());
        QCOMPARE(file->fileName, std::optional<QString>(QFileInfo(path).fileName()));
        // The silence around the tone was cut before sending.
        QCOMPARE(file->body, trimSilence(rig.host.recording).wav);
        QVERIFY(file->body.size() < rig.host.recording.size());
        // The recording is 1000 ms quiet, 1000 ms tone and 1000 ms quiet. Cutting 1660 ms of the
        // 2000 quiet ones leaves about 340 ms beside the tone, so the trimming keeps a margin and
        // does not clip the speech.
        QVERIFY(m_lines.join('\n').contains(
            QStringLiteral("[assistant] 裁剪首尾静音 1660ms：%1B → %2B").arg(rig.host.recording.size()).arg(file->body.size())));
        // No session yet: the server's conversation is looked at first, then the text is sent.
        QCOMPARE(rig.desk.server.count(QStringLiteral("/assistant/session")), 2);
        QCOMPARE(texts(rig.controller->state()),
                 (QStringList{QStringLiteral("user:帮张女士收衣"), QStringLiteral("assistant:好的")}));
        QVERIFY(QFile::exists(path)); // removed later by the clean-up

        // Too short: nothing is sent.
        rig.host.recording = toneWav(0, 10);
        // 10 ms are 160 samples, or 320 bytes after the header. The length can be judged only
        // after the second tap, when the host has written the file.
        run(rig.controller->togglePushToTalk());
        run(rig.controller->togglePushToTalk());
        QCOMPARE(rig.toasts.last(), QStringLiteral("说话太短啦"));
        QCOMPARE(rig.desk.server.count(QStringLiteral("/assistant/transcribe")), 1);

        // An empty transcription is a toast, not a chat message.
        rig.host.recording = toneWav(1000, 1000);
        rig.desk.transcript = QStringLiteral(" ");
        run(rig.controller->togglePushToTalk());
        run(rig.controller->togglePushToTalk());
        QCOMPARE(rig.toasts.last(), QStringLiteral("未能识别到语音内容，请重试"));
        // The two messages of the first round: neither failed attempt added one.
        QCOMPARE(rig.controller->state().messages.size(), size_t(2));
        QCOMPARE(rig.controller->state().voicePhase, AssistantVoicePhase::idle);
    }

    void pushToTalkEdges()
    {
        AssistantRig rig;
        // A saved microphone that has gone: the default records and the choice is cleared.
        rig.settings->setMicDevice(QStringLiteral("2"));
        // The code `record_failed` is the same as in the next failure, where nothing is retried,
        // so it does not tell the two apart; the difference is in the message.
        rig.host.startErrors.insert(2, MethodError(QStringLiteral("record_failed"), QStringLiteral("input device not found")));
        run(rig.controller->togglePushToTalk());
        QCOMPARE(rig.controller->state().voicePhase, AssistantVoicePhase::recording);
        QCOMPARE(rig.settings->micDevice(), QString());
        QCOMPARE(rig.toasts.last(), QStringLiteral("原麦克风不可用，已切回系统默认设备"));
        run(rig.controller->audio().cancelRecording());
        rig.controller->setRecordingLimitMs(200);

        // Another failure is shown and nothing else is tried.
        AssistantRig failing;
        failing.settings->setMicDevice(QStringLiteral("1"));
        failing.host.startErrors.insert(1, MethodError(QStringLiteral("record_failed"), QStringLiteral("录音启动失败：请检查麦克风是否可用、是否被其他程序占用")));
        run(failing.controller->togglePushToTalk());
        QCOMPARE(failing.toasts.last(), QStringLiteral("录音启动失败：请检查麦克风是否可用、是否被其他程序占用"));
        QCOMPARE(failing.host.methods().count(QStringLiteral("startRecord")), 1);
        QCOMPARE(failing.controller->state().voicePhase, AssistantVoicePhase::idle);
        // A failed start must clear this flag too, or the controller would go on reporting a start
        // under way.
        QVERIFY(!failing.controller->recordingStarting());

        // Two quick taps before the host has started: the start is cancelled and its file goes.
        AssistantRig quick;
        quick.host.startDelayMs = 300;
        spawnGuarded(quick.controller->togglePushToTalk());
        // The host logs the call before its 300 ms wait, so the second tap falls inside that wait.
        QTRY_VERIFY(quick.host.methods().contains(QStringLiteral("startRecord")));
        run(quick.controller->togglePushToTalk());
        QVERIFY(quick.host.methods().contains(QStringLiteral("cancelRecord")));
        // Two cancels are needed. The first arrives while the host has not yet set its path, so it
        // removes nothing; the start then finishes and leaves a file, and the second cancel
        // removes it.
        QTRY_COMPARE(quick.host.methods().count(QStringLiteral("cancelRecord")), 2);
        QCOMPARE(quick.controller->state().voicePhase, AssistantVoicePhase::idle);
        QVERIFY(!QFile::exists(quick.host.calls[1].second.toMap().value(QStringLiteral("path")).toString()));

        // A recording ends and is sent by itself at the time limit; busy keeps it from starting.
        AssistantRig timed;
        timed.settings->setTtsEnabled(false);
        // The limit is what ends this recording, with no second tap. The host's canned 3 seconds
        // are written at the stop, however short the real wait was.
        timed.controller->setRecordingLimitMs(300);
        run(timed.controller->togglePushToTalk());
        QTRY_COMPARE(timed.desk.server.count(QStringLiteral("/assistant/transcribe")), 1);
        QTRY_COMPARE(timed.controller->state().messages.size(), size_t(2));
        QTRY_VERIFY(!timed.controller->state().busy);
        timed.desk.reply(turn("慢", "s-1", ""), 400);
        spawnGuarded(timed.controller->sendAssistantText(QStringLiteral("说")));
        // The slow reply holds `busy` for about 400 ms, and the tap falls into it.
        run(timed.controller->togglePushToTalk());
        QCOMPARE(timed.controller->state().voicePhase, AssistantVoicePhase::idle);
        QCOMPARE(timed.host.methods().count(QStringLiteral("startRecord")), 1);
        QTRY_VERIFY(!timed.controller->state().busy);
    }

    void tempFilesCleaned()
    {
        AssistantRig rig;
        const QString temp = privateScratchPath();
        // Makes a file whose last change lies `ageSeconds` back. It is written and closed first,
        // because writing would set the time to now again.
        const auto make = [&](const QString &name, int ageSeconds) {
            const QString path = temp + QLatin1Char('/') + name;
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("x");
            f.close();
            QFile touched(path);
            touched.open(QIODevice::ReadWrite);
            touched.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
            return path;
        };
        const QString oldVoice = make(QStringLiteral("assistant-voice-1.wav"), 7200);
        // 3601 seconds is old enough to be removed and 60 is not, which spares files that a
        // recording or a reply may still use.
        const QString oldTts = make(QStringLiteral("assistant-tts-1.wav"), 3601);
        const QString fresh = make(QStringLiteral("assistant-tts-2.wav"), 60);
        // As old as `oldVoice` but without the assistant's prefixes, so it is left alone.
        const QString other = make(QStringLiteral("other-1.wav"), 7200);
        rig.audio->cleanAssistantTempFiles();
        QVERIFY(!QFile::exists(oldVoice));
        QVERIFY(!QFile::exists(oldTts));
        QVERIFY(QFile::exists(fresh));
        QVERIFY(QFile::exists(other));
        // Not again within 6 hours.
        const QString later = make(QStringLiteral("assistant-voice-2.wav"), 7200);
        // `now` is replaced to move the clock. At 5 hours the file is old enough to go, but the
        // clean-up is not yet due, so it stays.
        rig.audio->now = [] { return QDateTime::currentDateTime().addSecs(5 * 3600); };
        rig.audio->cleanAssistantTempFiles();
        QVERIFY(QFile::exists(later));
        // 6 hours and 5 seconds after the first pass; the 5 seconds keep the check clear of the
        // boundary.
        rig.audio->now = [] { return QDateTime::currentDateTime().addSecs(6 * 3600 + 5); };
        rig.audio->cleanAssistantTempFiles();
        QVERIFY(!QFile::exists(later));
    }
};

QTEST_MAIN(TestAssistantController)
#include "test_assistant_controller.moc"
