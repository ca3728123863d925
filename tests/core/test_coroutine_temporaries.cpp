// The g++ 12 coroutine miscompile behind the co_await rule of docs/DEVELOPING.md, pinned down.
//
// g++ 12.2 (at -O0, -O1 and -O2 alike; clang 14 is fine) destroys twice the members of an
// object that is aggregate-initialised inside a statement holding a co_await: a braced or
// designated struct, a `{...}` argument for a struct parameter, and the by-copy captures of a
// lambda (a closure is initialised like an aggregate). Where it stands in the statement does not
// matter. Measured with the Owner below, each of these counts two destructions of one object:
//
//     co_await readParcel(Parcel{Owner{}, 2});          // braced struct as argument
//     co_await readParcel({.owner = {}, .count = 2});   // designated, `{}` for the parameter
//     co_await ReadyAwaiter{Owner{}};                   // braced awaiter
//     co_await callIt([o = Owner{}] { return o.owns; }); // lambda capturing by copy
//     int n = Parcel{Owner{}, 1}.count + co_await one(); // elsewhere in the statement
//     Parcel p{Owner{}, co_await one()};                 // a named struct built around an await
//
// With a QString, a Json or a shared pointer as the member that is a double free, so those
// forms stay out of this binary. Build it with -DDRAVIX_PROBE_GCC12_AWAIT_TEMPORARIES to add
// them as expected failures (an unexpected pass means the compiler no longer needs the rule).
// A std::initializer_list in such a statement (Json{{"k", v}}, QStringList{a, b}) does not even
// compile under g++ 12 ("array used as initializer").
//
// What is safe, and asserted here: building the object in a statement of its own and passing
// the name, and temporaries of classes with constructors, the task itself included, so
// `co_await client.request(request)` needs no rewrite.

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTest>

#include <chrono>
#include <set>

using namespace std::chrono_literals;

namespace {

struct Tally {
    int destroyed = 0;               // destructions of an object that still owned its resource
    int twice = 0;                   // destructions of an object that was already gone
    std::multiset<const void *> live;
};
Tally tally;

// Owns a resource; moving passes it on, so one Owner{} means exactly one owning destruction.
struct Owner {
    bool owns = true;
    Owner() { tally.live.insert(this); }
    Owner(Owner &&other) noexcept : owns(other.owns)
    {
        other.owns = false;
        tally.live.insert(this);
    }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    ~Owner()
    {
        const auto it = tally.live.find(this);
        if (it == tally.live.end())
            ++tally.twice;
        else
            tally.live.erase(it);
        if (owns)
            ++tally.destroyed;
    }
};

struct Parcel { // an aggregate
    Owner owner;
    int count = 0;
};

struct ReadyAwaiter { // an aggregate awaiter
    Owner owner;
    bool await_ready() const noexcept { return true; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    bool await_resume() const noexcept { return owner.owns; }
};

// Every callee really suspends, as the server calls do.
QCoro::Task<> later()
{
    co_await QCoro::sleepFor(1ms);
}

QCoro::Task<int> readParcel(Parcel parcel)
{
    co_await later();
    co_return parcel.count;
}

QCoro::Task<bool> readOwner(Owner owner)
{
    co_await later();
    co_return owner.owns;
}

template <class F> QCoro::Task<bool> callIt(F f)
{
    co_await later();
    co_return f();
}

Parcel makeParcel()
{
    return Parcel{Owner{}, 3};
}

// ---- the safe forms

// Each form gives whether the value came through (no QTest macro may return from a coroutine).
QCoro::Task<bool> namedStruct()
{
    Parcel parcel{Owner{}, 2};
    const int count = co_await readParcel(std::move(parcel));
    co_return count == 2;
}

QCoro::Task<bool> namedLambda()
{
    auto f = [o = Owner{}] { return o.owns; };
    const bool owned = co_await callIt(std::move(f));
    co_return owned;
}

QCoro::Task<bool> namedAwaiter()
{
    ReadyAwaiter awaiter{Owner{}};
    const bool owned = co_await std::move(awaiter); // QCoro's await_transform takes it by value
    co_return owned;
}

QCoro::Task<bool> namedTask()
{
    auto task = readParcel(Parcel{Owner{}, 2}); // no co_await in this statement
    const int count = co_await std::move(task);
    co_return count == 2;
}

QCoro::Task<bool> classTemporaryInsideAwait()
{
    const bool owned = co_await readOwner(Owner{}); // Owner has constructors: not an aggregate
    co_return owned;
}

QCoro::Task<bool> callResultInsideAwait()
{
    const int count = co_await readParcel(makeParcel());
    co_return count == 3;
}

#ifdef DRAVIX_PROBE_GCC12_AWAIT_TEMPORARIES
// ---- the forms that g++ 12 miscompiles (undefined behaviour there; never in a normal build)

QCoro::Task<int> one()
{
    co_await later();
    co_return 1;
}

QCoro::Task<bool> bracedStructInsideAwait()
{
    const int count = co_await readParcel(Parcel{Owner{}, 2});
    co_return count == 2;
}

QCoro::Task<bool> bracedAwaiterInsideAwait()
{
    const bool owned = co_await ReadyAwaiter{Owner{}};
    co_return owned;
}

QCoro::Task<bool> capturingLambdaInsideAwait()
{
    const bool owned = co_await callIt([o = Owner{}] { return o.owns; });
    co_return owned;
}

QCoro::Task<bool> bracedStructElsewhereInTheStatement()
{
    const int sum = Parcel{Owner{}, 1}.count + co_await one();
    co_return sum == 2;
}
#endif

using Form = QCoro::Task<bool> (*)();

} // namespace

Q_DECLARE_METATYPE(Form)

class CoroutineTemporariesTest : public QObject {
    Q_OBJECT

private slots:
    void init() { tally = Tally{}; }

    void eachObjectIsDestroyedOnce_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<bool>("miscompiled");
        QTest::newRow("named struct, then passed") << Form(namedStruct) << false;
        QTest::newRow("named lambda, then passed") << Form(namedLambda) << false;
        QTest::newRow("named awaiter") << Form(namedAwaiter) << false;
        QTest::newRow("named task holding a braced struct") << Form(namedTask) << false;
        QTest::newRow("class temporary inside co_await") << Form(classTemporaryInsideAwait) << false;
        QTest::newRow("call result inside co_await") << Form(callResultInsideAwait) << false;
#ifdef DRAVIX_PROBE_GCC12_AWAIT_TEMPORARIES
        QTest::newRow("braced struct inside co_await") << Form(bracedStructInsideAwait) << true;
        QTest::newRow("braced awaiter") << Form(bracedAwaiterInsideAwait) << true;
        QTest::newRow("capturing lambda inside co_await") << Form(capturingLambdaInsideAwait) << true;
        QTest::newRow("braced struct elsewhere in the statement") << Form(bracedStructElsewhereInTheStatement) << true;
#endif
    }

    void eachObjectIsDestroyedOnce()
    {
        QFETCH(Form, form);
        QFETCH(bool, miscompiled);
        QVERIFY(QCoro::waitFor(form()));
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
        if (miscompiled)
            QEXPECT_FAIL("", "g++ 12 destroys aggregate members in a co_await statement twice", Abort);
#else
        Q_UNUSED(miscompiled);
#endif
        QCOMPARE(tally.twice, 0);
        QCOMPARE(tally.destroyed, 1);
        QVERIFY(tally.live.empty());
    }
};

QTEST_GUILESS_MAIN(CoroutineTemporariesTest)
#include "test_coroutine_temporaries.moc"
