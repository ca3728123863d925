// The messenger between the application and the host: plain values travel unchanged, errors
// keep code, message and details, a missing handler or method answers not-implemented, and a
// call is awaited without blocking the event loop.
#include "embedding/method_channel.h"

#include <QCoro/QCoroTimer>
#include <QTest>

#include <memory>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Answers "echo" with the arguments as they came and gives a not-implemented result for any other
// method, so one handler serves the round trips as well as the unknown-method cases.
MethodHandler echoHandler()
{
    // Method and arguments are taken by value, so they live in the coroutine's own frame and stay
    // valid however long the task runs.
    return [](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
        if (method == QLatin1String("echo"))
            co_return MethodResult::success(arguments);
        co_return MethodResult::notImplemented();
    };
}

// Runs the call to completion and reports what the caller saw.
struct Outcome {
    QVariant value;
    // At most one of error and notImplemented is set per call. When either is, value stays an
    // invalid QVariant, because the throw skips its assignment.
    std::optional<MethodError> error;
    bool notImplemented = false;
};

// Turns the two exceptions into plain fields that a test can compare after waitFor; an exception
// of another type still leaves the task. The channel is held by reference, so it must live until
// the task ends.
QCoro::Task<Outcome> callCatching(const MethodChannel &channel, QString method, QVariant args)
{
    Outcome out;
    try {
        out.value = co_await channel.invokeMethod(std::move(method), std::move(args));
    } catch (const MethodError &e) {
        out.error = e;
    } catch (const MethodNotImplemented &) {
        out.notImplemented = true;
    }
    co_return out;
}

} // namespace

// Each test builds its own Messenger, so no handler carries over from one test to the next.
class TestMessenger : public QObject {
    Q_OBJECT
private slots:
    void valueKindsRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("bool") << QVariant(true);
        // This is 2^53 + 1, the first whole number a double cannot hold: a trip through a double
        // would bring back ...992.
        QTest::newRow("integer") << QVariant(qint64(9007199254740993LL));
        QTest::newRow("real") << QVariant(0.1 + 0.2);
        QTest::newRow("text") << QVariant(QStringLiteral("收银台 ✓"));
        // The length is given because the third byte is zero; without it the array would end after
        // two bytes. 0xFF never occurs in UTF-8, so a detour through text would damage the value.
        QTest::newRow("bytes") << QVariant(QByteArray("\xFF\xD8\x00\x01", 4));
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("a"), QVariantList{false}, QVariant()});
        QTest::newRow("map") << QVariant(QVariantMap{
            {QStringLiteral("jpeg"), QByteArray("\x00\x01", 2)},
            {QStringLiteral("size"), QVariantMap{{QStringLiteral("width"), qint64(640)}}},
        });
    }

    void valueKindsRoundTrip()
    {
        QFETCH(QVariant, value);
        Messenger messenger;
        // Two channel objects share only the messenger and the name. The handler set on one must
        // be found by a call on the other.
        MethodChannel host(messenger, QStringLiteral("com.qiv.pos/test"));
        host.setMethodCallHandler(echoHandler());
        MethodChannel app(messenger, QStringLiteral("com.qiv.pos/test"));
        const Outcome out = QCoro::waitFor(callCatching(app, QStringLiteral("echo"), value));
        QVERIFY(!out.error && !out.notImplemented);
        // The type is compared on its own because QVariant equality converts between numbers: an
        // integer that came back as a double would pass the next line.
        QCOMPARE(out.value.metaType(), value.metaType());
        QCOMPARE(out.value, value);
    }

    void errorsKeepCodeMessageAndDetails()
    {
        Messenger messenger;
        MethodChannel channel(messenger, QStringLiteral("com.qiv.pos/printer"));
        const QVariantMap details{{QStringLiteral("printer"), QStringLiteral("XP-80")}, {QStringLiteral("win32"), qint64(1801)}};
        channel.setMethodCallHandler([details](QString method, QVariant) -> QCoro::Task<MethodResult> {
            if (method == QLatin1String("returned"))
                co_return MethodResult::error(QStringLiteral("open_drawer_failed"), QStringLiteral("打开钱箱失败"), details);
            // The co_return above makes this lambda a coroutine, so the exception is kept in the
            // task and rethrown to whoever awaits it. The caller must see it just like a returned
            // error.
            throw MethodError(QStringLiteral("bad_args"), QStringLiteral("参数错误"));
        });

        const Outcome returned = QCoro::waitFor(callCatching(channel, QStringLiteral("returned"), {}));
        QVERIFY(returned.error);
        QCOMPARE(returned.error->code(), QStringLiteral("open_drawer_failed"));
        QCOMPARE(returned.error->message(), QStringLiteral("打开钱箱失败"));
        QCOMPARE(returned.error->details(), QVariant(details));

        const Outcome thrown = QCoro::waitFor(callCatching(channel, QStringLiteral("thrown"), {}));
        QVERIFY(thrown.error);
        QCOMPARE(thrown.error->code(), QStringLiteral("bad_args"));
        QCOMPARE(thrown.error->message(), QStringLiteral("参数错误"));
        QVERIFY(!thrown.error->details().isValid());
    }

    // The steps build on each other: the handler set for the second case is still registered for
    // the third, and the last one removes it.
    void notImplementedAnswers()
    {
        Messenger messenger;
        MethodChannel channel(messenger, QStringLiteral("com.qiv.pos/audio"));
        // No handler at all.
        QVERIFY(QCoro::waitFor(callCatching(channel, QStringLiteral("echo"), 1)).notImplemented);
        // A handler that does not know the method.
        channel.setMethodCallHandler(echoHandler());
        QVERIFY(QCoro::waitFor(callCatching(channel, QStringLiteral("playWav"), 1)).notImplemented);
        // The same handler does answer a method it knows, so the result above came from the
        // method's name and not from a failed registration.
        QCOMPARE(QCoro::waitFor(callCatching(channel, QStringLiteral("echo"), 1)).value, QVariant(1));
        // Another channel's handler does not answer for this one.
        MethodChannel other(messenger, QStringLiteral("com.qiv.pos/camera"));
        QVERIFY(QCoro::waitFor(callCatching(other, QStringLiteral("echo"), 1)).notImplemented);
        // Removed again.
        channel.setMethodCallHandler({});
        // An empty handler must take the entry out, not register an empty function under the name.
        QVERIFY(!messenger.hasHandler(QStringLiteral("com.qiv.pos/audio")));
        QVERIFY(QCoro::waitFor(callCatching(channel, QStringLiteral("echo"), 1)).notImplemented);
    }

    // A channel that outlives its host's messenger answers not-implemented instead of reaching
    // the freed messenger.
    void aGoneMessengerAnswersNotImplemented()
    {
        auto messenger = std::make_unique<Messenger>();
        MethodChannel channel(*messenger, QStringLiteral("com.qiv.pos/audio"));
        channel.setMethodCallHandler(echoHandler());
        messenger.reset();
        QVERIFY(QCoro::waitFor(callCatching(channel, QStringLiteral("echo"), 1)).notImplemented);
        // Setting a handler on the orphaned channel must have no effect; there is nothing to
        // compare, the test only has to get past this call.
        channel.setMethodCallHandler(echoHandler());
    }

    // A handler that finishes later: the caller is suspended, not blocked, and two calls in
    // flight finish in the order their work completes.
    void awaitedFromCoroutine()
    {
        Messenger messenger;
        MethodChannel channel(messenger, QStringLiteral("com.qiv.pos/camera"));
        channel.setMethodCallHandler([](QString, QVariant arguments) -> QCoro::Task<MethodResult> {
            // The argument doubles as the delay in milliseconds and as the answer, so each result
            // tells which call it belongs to.
            co_await QCoro::sleepFor(std::chrono::milliseconds(arguments.toInt()));
            co_return MethodResult::success(arguments);
        });

        QStringList finished;
        // The lambda captures by reference and its coroutines read those captures after resuming.
        // It is declared before both tasks and the event loop runs inside this function, so it is
        // still there when they finish.
        auto caller = [&](int delayMs) -> QCoro::Task<> {
            const QVariant v = co_await channel.invokeMethod(QStringLiteral("captureFrame"), delayMs);
            finished << QString::number(v.toInt());
        };
        // A QCoro task starts running when it is created, so both calls are under way before the
        // event loop turns.
        QCoro::Task<> slow = caller(80);
        QCoro::Task<> fast = caller(10);
        QVERIFY(finished.isEmpty()); // nothing ran to completion synchronously
        // The macro keeps the event loop turning while it waits. Handling the calls one after the
        // other would give 80, 10.
        QTRY_COMPARE(finished, (QStringList{QStringLiteral("10"), QStringLiteral("80")}));
    }
};

QTEST_GUILESS_MAIN(TestMessenger)
#include "test_messenger.moc"
