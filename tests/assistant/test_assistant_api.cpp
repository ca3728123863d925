// The assistant's server calls and the lenient reading of their answers, over the fake server.
#include "assistant/assistant_api.h"
#include "assistant_fixture.h"
#include "server/api_error.h"

#include "../core/run_task.h"

#include <QTest>

// The first three tests read JSON by hand with no server; the last two make calls through a rig
// without a controller, so the only requests the desk sees are their own.
class TestAssistantApi : public QObject {
    Q_OBJECT
private slots:
    // One answer carries many odd values at once, and a bad value costs only its own field: the
    // rest of the answer must still be read.
    void replyReading()
    {
        const AssistantReply r = AssistantReply::fromJson(Json::parse(R"({
            "reply": "好的", "session_id": 12, "session": {"stage": "confirm_create"}, "voice": null,
            "confirm_hint": "true",
            "card": {"card": {"discount": "0.8"},
                     "lines": [{"name": "羽绒服", "details": ["毛领", "", null], "amount": "53.6", "kind": "fixed",
                                "list_price": {"x": 1}}, 7],
                     "derived": {"items_count": 2.9, "payable_estimate": 78.6}},
            "choices": [{"label": "张女士", "send": "张女士", "choice": {"group": "client", "index": 1.7}}, "bad"],
            "card_switch": {"client_name": "", "tail": 427},
            "intent_switch": "pickup"})"));
        QCOMPARE(r.reply, QStringLiteral("好的"));
        // A number is taken as text here: 12 becomes "12", as the numeric `tail` 427 does below.
        QCOMPARE(r.sessionId, QStringLiteral("12"));
        QCOMPARE(r.stage, QStringLiteral("confirm_create"));
        QCOMPARE(r.voice, QString());
        QVERIFY(!r.confirmHint); // only the JSON value true counts
        QVERIFY(r.card);
        // `discount` arrived as the text "0.8" and `amount` as "53.6"; real numbers are accepted
        // in either form.
        QCOMPARE(r.card->discount, std::optional<double>(0.8));
        // The stray 7 keeps its place as a line, so the count is 2 and not 1.
        QCOMPARE(r.card->lines.size(), size_t(2));
        // Blank and null details are dropped, leaving one of three.
        QCOMPARE(r.card->lines[0].details, QStringList{QStringLiteral("毛领")});
        QCOMPARE(r.card->lines[0].amount, std::optional<double>(53.6));
        QVERIFY(!r.card->lines[0].listPrice);
        QCOMPARE(r.card->lines[1].name, QString()); // a non-object line is an empty line
        // 2.9 is cut to 2, and the choice index 1.7 to 1 in the same way; neither is rounded.
        QCOMPARE(r.card->derived->itemsCount, 2);
        QVERIFY(!r.card->derived->payableRaw);
        QCOMPARE(r.choices.size(), size_t(2));
        QCOMPARE(r.choices[0].choice->index, std::optional<qint64>(1));
        QCOMPARE(r.choices[1].label, QString());
        QVERIFY(!r.choices[1].choice);
        QCOMPARE(r.cardSwitch->tail, QStringLiteral("427"));
        // `intent_switch` was a bare string; without an object there is no switch to offer.
        QVERIFY(!r.intentSwitch);

        // A "card" that is not an object gives no draft; an inner card missing gives no discount.
        QVERIFY(!AssistantReply::fromJson(Json::parse(R"({"card": [1]})")).card);
        const AssistantReply noDiscount = AssistantReply::fromJson(Json::parse(R"({"card": {"lines": []}, "session": 3})"));
        QVERIFY(noDiscount.card && !noDiscount.card->discount);
        // A `session` of 3 has no stage to read, which gives an empty one and not a failure.
        QCOMPARE(noDiscount.stage, QString());
        QVERIFY(AssistantReply::fromJson(Json::parse(R"({"confirm_hint": true})")).confirmHint);
    }

    void integerReading_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("text") << R"("3")" << 3;
        QTest::newRow("real cut") << "2.9" << 2;
        QTest::newRow("negative real cut towards zero") << "-2.9" << -2;
        QTest::newRow("unparsable") << R"("abc")" << 0;
        // Text counts only if it is a whole number, so "2.9" gives 0 where the bare 2.9 gives 2.
        QTest::newRow("real as text") << R"("2.9")" << 0;
        QTest::newRow("null") << "null" << 0;
        QTest::newRow("flag") << "true" << 0;
    }
    void integerReading()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // `value` is pasted in as raw JSON, which is why the text rows bring their own quotes: "3"
        // makes {"items_count": "3"}.
        const Json derived = Json::parse(QStringLiteral(R"({"items_count": %1})").arg(value).toStdString());
        QCOMPARE(DraftSummary::fromJson(derived).itemsCount, expected);
        QCOMPARE(DraftSummary::fromJson(Json::object()).itemsCount, 0);
    }

    void otherRecords()
    {
        const ConfirmReply c = ConfirmReply::fromJson(Json::parse(
            R"({"reply": "已开单", "order": {"order_number": "A-7"}, "error": "", "session": {"stage": "done"}})"));
        QCOMPARE(c.orderNumber, QStringLiteral("A-7"));
        QCOMPARE(c.stage, QStringLiteral("done"));
        // An `order` that is text is not searched for a number.
        QCOMPARE(ConfirmReply::fromJson(Json::parse(R"({"order": "A-7"})")).orderNumber, QString());

        const SessionSummary s = SessionSummary::fromJson(Json::parse(
            R"({"session_id": "s", "status": "active", "created_at": "2024-03-05T09:07:00+08:00", "first_message": "收衣"})"));
        QVERIFY(s.createdAt);
        // 09:07 at +08:00 is 01:07 UTC; comparing in UTC keeps the test independent of the
        // machine's time zone.
        QCOMPARE(s.createdAt->toUTC(), QDateTime(QDate(2024, 3, 5), QTime(1, 7), Qt::UTC));
        QVERIFY(!SessionSummary::fromJson(Json::parse(R"({"created_at": ""})")).createdAt);
        QVERIFY(!SessionSummary::fromJson(Json::parse(R"({"created_at": "yesterday"})")).createdAt);

        const VoiceList noVoices = VoiceList::fromJson(Json::parse(R"({"default": "v1"})"));
        QVERIFY(noVoices.voices.empty());
        QCOMPARE(noVoices.defaultVoice, QStringLiteral("v1"));

        ChoiceValue v;
        v.group = QStringLiteral("g");
        // Fields that were not set are left out.
        QCOMPARE(v.toJson(), Json::parse(R"({"group": "g"})"));
        v.id = QStringLiteral("7");
        v.index = 0;
        v.value = QStringLiteral("x");
        // An index of 0 is written, so it is being set that counts and not its value. The dumped
        // text also shows `id` as a string and `index` as a number.
        QCOMPARE(v.toJson().dump(), std::string(R"({"group":"g","id":"7","index":0,"value":"x"})"));
    }

    void requests()
    {
        AssistantRig rig(false);
        AssistantApi api = rig.api();

        // A scanned code alone sends an empty text; an empty session id is not sent.
        runTask(api.sendAssistantMessage(QString(), QString(), QStringLiteral("A01-7"), std::nullopt));
        QCOMPARE(rig.desk.to("/assistant/message").last().json(), Json::parse(R"({"text": "", "scan": "A01-7"})"));
        ChoiceValue choice;
        choice.group = QStringLiteral("client");
        choice.id = QStringLiteral("c-1");
        runTask(api.sendAssistantMessage(QStringLiteral("张女士"), QStringLiteral("s-1"), QString(), choice));
        QCOMPARE(rig.desk.to("/assistant/message").last().json(),
                 Json::parse(R"({"text": "张女士", "session_id": "s-1", "choice": {"group": "client", "id": "c-1"}})"));

        runTask(api.closeAssistantSession(QString()));
        // An empty id ends the call before any request; the same call with `s-1` is what reaches
        // the desk.
        QCOMPARE(rig.desk.server.count(QStringLiteral("/assistant/session/close")), 0);
        runTask(api.closeAssistantSession(QStringLiteral("s-1")));
        QCOMPARE(rig.desk.to("/assistant/session/close").last().json(), Json::parse(R"({"session_id": "s-1"})"));

        runTask(api.fetchAssistantSession());
        QVERIFY(!rig.desk.to("/assistant/session").last().query.hasQueryItem(QStringLiteral("session_id")));
        // The space and the slash must survive the query's encoding and decoding.
        runTask(api.fetchAssistantSession(QStringLiteral("s 1/2")));
        QCOMPARE(rig.desk.to("/assistant/session").last().queryValue(QStringLiteral("session_id")), QStringLiteral("s 1/2"));

        rig.desk.sessions = Json::parse(R"([{"session_id": "a", "status": "active"}, 5, {"session_id": "b"}])");
        const auto sessions = runTask(api.listAssistantSessions());
        // The 5 is skipped, unlike a stray draft line: three entries give two sessions, and `b`
        // moves up to index 1.
        QCOMPARE(sessions.size(), size_t(2));
        QCOMPARE(sessions[1].sessionId, QStringLiteral("b"));

        const QByteArray wav = toneWav(100, 300);
        rig.desk.transcript = QStringLiteral("  收衣 ");
        QCOMPARE(runTask(api.transcribeSpeech(wav, QStringLiteral("assistant-voice-1.wav"))), QStringLiteral("收衣"));
        const auto parts = rig.desk.to("/assistant/transcribe").last().formParts();
        // Three form parts: the audio, its format and its sample rate. They are looked up by name,
        // so their order is free.
        QCOMPARE(parts.size(), size_t(3));
        QHash<QString, fake::FormPart> byName;
        for (const auto &p : parts)
            byName.insert(p.name, p);
        QCOMPARE(byName[QStringLiteral("file")].body, wav);
        QCOMPARE(byName[QStringLiteral("file")].fileName, std::optional<QString>(QStringLiteral("assistant-voice-1.wav")));
        QCOMPARE(byName[QStringLiteral("format")].body, QByteArray("wav"));
        QCOMPARE(byName[QStringLiteral("sample_rate")].body, QByteArray("16000"));

        rig.desk.transcript = QStringLiteral("   ");
        try {
            runTask(api.transcribeSpeech(wav, QStringLiteral("a.wav")));
            QFAIL("an empty transcription must fail");
        } catch (const ApiError &e) {
            // The desk answered normally, so this error is raised on the client's side: it has a
            // code and a message but no HTTP status.
            QCOMPARE(e.code, QStringLiteral("INVALID_PARAMS"));
            QCOMPARE(e.message, QStringLiteral("未能识别到语音内容，请重试"));
            QVERIFY(!e.statusCode);
        }

        const QByteArray spoken = runTask(api.synthesizeSpeech(QStringLiteral("你好"), QString(), true));
        QVERIFY(spoken.startsWith("RIFF"));
        // An empty voice is still sent, and `preview` appears only when asked for, as the next
        // request shows.
        QCOMPARE(rig.desk.to("/assistant/tts").last().json(), Json::parse(R"({"text": "你好", "voice": "", "preview": true})"));
        runTask(api.synthesizeSpeech(QStringLiteral("你好"), QStringLiteral("v2")));
        QCOMPARE(rig.desk.to("/assistant/tts").last().json(), Json::parse(R"({"text": "你好", "voice": "v2"})"));
    }

    void failures()
    {
        AssistantRig rig(false);
        AssistantApi api = rig.api();
        // `answerNext` goes before the desk's own handler, which would have echoed the text.
        rig.desk.server.answerNext(QStringLiteral("/assistant/message"),
                                   FakeResponse::error(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("太快了")));
        try {
            runTask(api.sendAssistantMessage(QStringLiteral("x"), QString(), QString(), std::nullopt));
            QFAIL("expected an error");
        } catch (const ApiError &e) {
            QCOMPARE(e.code, QStringLiteral("RATE_LIMITED"));
        }
        // An answer of the wrong shape fails like the server's errors do.
        rig.desk.sessions = Json::object();
        QVERIFY_THROWS_EXCEPTION(std::exception, runTask(api.listAssistantSessions()));
        rig.desk.server.answerNext(QStringLiteral("/assistant/tts"),
                                   FakeResponse::error(429, QStringLiteral("RATE_LIMITED"), QStringLiteral("稍后")));
        // Here the type matters: a 429 on speech must arrive as `RateLimitedError`, not only as an
        // error with a code.
        QVERIFY_THROWS_EXCEPTION(RateLimitedError, runTask(api.synthesizeSpeech(QStringLiteral("x"), QString())));
    }
};

QTEST_GUILESS_MAIN(TestAssistantApi)
#include "test_assistant_api.moc"
