// The screens' one failure path: the toast of a caught failure, and the end of a request that
// clears the busy state and redraws, unless the screen has gone meanwhile.
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Lets the test decide when the awaited request ends, and how.
class Gate : public QObject {
    Q_OBJECT
signals:
    void released();
};

enum class Outcome { success, serverError, localError };

// What a screen's request touched; kept outside the screen, so it can be read after the screen
// is gone.
struct Touched {
    bool busy = false;
    int redraws = 0;
    int ends = 0; // the lines after a true end()
};

// The shape of a screen's coroutine, as the screens write it.
QCoro::Task<> saveOn(QWidget *screen, Gate *gate, Outcome outcome, LoadingLayer loading, Touched *touched)
{
    touched->busy = true;
    ScreenBusy busy(screen, touched->busy, [touched] { ++touched->redraws; });
    try {
        auto released = qCoro(gate, &Gate::released);
        co_await released;
        if (outcome == Outcome::serverError)
            throw ConflictError(QStringLiteral("订单状态已变化"));
        if (outcome == Outcome::localError)
            throw std::runtime_error("Exception: 打印机未连接");
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("保存失败: "), error, loading);
    }
    if (!busy.end())
        co_return;
    ++touched->ends;
}

// The same with the window's loading layer shown by the block; `returnEarly` leaves before end(),
// as a screen does that stops on an answer it refuses.
QCoro::Task<> blockingSaveOn(QWidget *screen, Gate *gate, Outcome outcome, bool returnEarly, Touched *touched)
{
    touched->busy = true;
    ScreenBusy busy(screen, touched->busy, [touched] { ++touched->redraws; });
    busy.showLoading(QStringLiteral("正在保存..."));
    try {
        auto released = qCoro(gate, &Gate::released);
        co_await released;
        if (outcome == Outcome::serverError)
            throw ConflictError(QStringLiteral("订单状态已变化"));
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("保存失败: "), error);
        co_return;
    }
    if (returnEarly)
        co_return;
    if (!busy.end())
        co_return;
    ++touched->ends;
}

} // namespace

class TestFailure : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;
    Overlay *m_overlay = nullptr;
    Gate m_gate;

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_overlay = Overlay::install(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void aRequestEnds_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("toast");
        QTest::newRow("success") << int(Outcome::success) << QString();
        QTest::newRow("server error") << int(Outcome::serverError) << QStringLiteral("保存失败: 订单状态已变化");
        QTest::newRow("local error") << int(Outcome::localError) << QStringLiteral("保存失败: 打印机未连接");
    }

    void aRequestEnds()
    {
        QFETCH(int, outcome);
        QFETCH(QString, toast);
        auto *screen = new QWidget(m_window.get());
        Touched touched;
        QCoro::Task<> saving = saveOn(screen, &m_gate, Outcome(outcome), LoadingLayer::untouched, &touched);
        QVERIFY(touched.busy);
        QCOMPARE(touched.redraws, 0);
        emit m_gate.released();
        QTRY_COMPARE(touched.ends, 1);
        QCOMPARE(m_overlay->currentToastText(), toast);
        QVERIFY(!touched.busy);
        QCOMPARE(touched.redraws, 1);
    }

    // The loading layer blocks the whole window: it goes before the failure is shown.
    void theLoadingLayerCanGoFirst()
    {
        auto *screen = new QWidget(m_window.get());
        Touched touched;
        m_overlay->showLoading(QStringLiteral("正在提交..."));
        QCoro::Task<> saving = saveOn(screen, &m_gate, Outcome::serverError, LoadingLayer::hidden, &touched);
        emit m_gate.released();
        QTRY_COMPARE(touched.ends, 1);
        QVERIFY(!m_overlay->isLoadingShown());
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("保存失败: 订单状态已变化"));
    }

    // A screen closed while its request runs is not touched when the request ends; the failure
    // still shows on the window's overlay.
    void aScreenGoneMeanwhileIsNotTouched()
    {
        QPointer<QWidget> screen = new QWidget(m_window.get());
        Touched touched;
        QCoro::Task<> saving = saveOn(screen, &m_gate, Outcome::serverError, LoadingLayer::untouched, &touched);
        delete screen;
        emit m_gate.released();
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("保存失败: 订单状态已变化"));
        QVERIFY(touched.busy);
        QCOMPARE(touched.redraws, 0);
        QCOMPARE(touched.ends, 0);
    }

    // The loading layer blocks every click of the window and outlives the screen: it goes on every
    // way out, the screen there or gone.
    void theLoadingLayerGoesOnEveryWayOut_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("returnEarly");
        QTest::addColumn<bool>("screenGone");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("ends");
        for (const bool gone : {false, true}) {
            const char *where = gone ? ", the screen gone" : "";
            QTest::addRow("success%s", where) << int(Outcome::success) << false << gone << QString() << (gone ? 0 : 1);
            QTest::addRow("failure%s", where) << int(Outcome::serverError) << false << gone
                                              << QStringLiteral("保存失败: 订单状态已变化") << 0;
            QTest::addRow("a return before the end%s", where) << int(Outcome::success) << true << gone << QString() << 0;
        }
    }
    void theLoadingLayerGoesOnEveryWayOut()
    {
        QFETCH(int, outcome);
        QFETCH(bool, returnEarly);
        QFETCH(bool, screenGone);
        QFETCH(QString, toast);
        QFETCH(int, ends);
        QPointer<QWidget> screen = new QWidget(m_window.get());
        Touched touched;
        QCoro::Task<> saving = blockingSaveOn(screen, &m_gate, Outcome(outcome), returnEarly, &touched);
        QCOMPARE(m_overlay->loadingText(), QStringLiteral("正在保存..."));
        if (screenGone)
            delete screen;
        emit m_gate.released();
        QTRY_VERIFY(saving.isReady());
        QVERIFY(!m_overlay->isLoadingShown());
        QCOMPARE(m_overlay->currentToastText(), toast);
        QCOMPARE(touched.ends, ends);
    }

    void aFailureWithoutAnOverlayGoesNowhere()
    {
        showFailure(nullptr, QStringLiteral("删除失败: "), std::make_exception_ptr(std::runtime_error("x")));
        showFailure(m_overlay, QStringLiteral("删除失败: "), std::make_exception_ptr(42));
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("删除失败: 操作失败"));
    }
};

QTEST_MAIN(TestFailure)
#include "test_failure.moc"
